#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Url.h"
#include "platform/WebAddress.h"

namespace velto {

// The link rules of the Canvas client: which query items betray a secret, and which outside
// links may be kept as an item's address. One list serves every rule, so a name that one
// rule treats as a secret is a secret to all of them.

// One query item of an address: its name and value with percent escapes decoded, and the
// item exactly as the address writes it.
struct CanvasQueryItem {
    std::string name;
    std::string value;
    std::string written;
};

// The query items of the address in order ("a=1&&b" gives "a", "" and "b"); none when a
// name or value holds a malformed percent escape or does not decode to UTF-8 text.
std::optional<std::vector<CanvasQueryItem>> canvasQueryItems(const Url& address);

// True for a query item name that carries a credential or a signed-request secret:
// "access_token", "auth", "password", "secret", "signature", "sig", "token", "verifier",
// and every name beginning with "x-amz-" or "x-goog-", in any letter case.
bool isSecretQueryItemName(std::string_view decodedName);

// The address with its query replaced by these items as written (no query part at all when
// the list is empty); path, port and fragment stay as they are.
std::optional<Url> withQueryItems(const Url& address, const std::vector<CanvasQueryItem>& items);

// An outside link Canvas names (a module's external link, a calendar event's page): kept
// only when it is at most 8,192 bytes, an https address with a host, without user name,
// password or fragment, and without any secret query item.
std::optional<WebAddress> checkedExternalLink(std::string_view text);

// The same rule for an address already parsed (without the length bound).
std::optional<WebAddress> sanitizedExternalLink(const Url& address);

}  // namespace velto
