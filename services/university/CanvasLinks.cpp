#include "services/university/CanvasLinks.h"

#include <array>

#include "platform/Text.h"
#include "platform/Url.h"

namespace velto {

namespace {

constexpr std::size_t kMaximumExternalLinkBytes = 8'192;

constexpr std::array<std::string_view, 8> kSecretNames = {
    "access_token", "auth", "password", "secret", "signature", "sig", "token", "verifier",
};
constexpr std::array<std::string_view, 2> kSecretPrefixes = {"x-amz-", "x-goog-"};

}  // namespace

std::optional<std::vector<CanvasQueryItem>> canvasQueryItems(const Url& address) {
    std::vector<CanvasQueryItem> items;
    auto query = address.query();
    if (!query) return items;
    std::string_view rest = *query;
    for (;;) {
        std::size_t end = rest.find('&');
        std::string_view written = rest.substr(0, end);
        std::size_t equals = written.find('=');
        auto name = percentDecodedText(written.substr(0, equals));
        auto value = percentDecodedText(
            equals == std::string_view::npos ? std::string_view() : written.substr(equals + 1));
        if (!name || !value) return std::nullopt;
        items.push_back({std::move(*name), std::move(*value), std::string(written)});
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return items;
}

bool isSecretQueryItemName(std::string_view decodedName) {
    // Full case folding rather than ASCII lower-casing: a name that any reader could take
    // for one of these (such as one written with the Kelvin sign for "k") counts as it.
    std::string folded = foldCase(decodedName);
    for (std::string_view name : kSecretNames)
        if (folded == name) return true;
    for (std::string_view prefix : kSecretPrefixes)
        if (folded.starts_with(prefix)) return true;
    return false;
}

std::optional<Url> withQueryItems(const Url& address, const std::vector<CanvasQueryItem>& items) {
    // A query cannot hold "#" and nothing before it can hold "?", so the first "#" starts the
    // fragment and the first "?" before it starts the query.
    std::string text = address.absoluteString();
    std::size_t fragmentStart = text.find('#');
    std::string fragment =
        fragmentStart == std::string::npos ? std::string() : text.substr(fragmentStart);
    std::string head = text.substr(0, fragmentStart);
    head = head.substr(0, head.find('?'));
    for (std::size_t index = 0; index < items.size(); ++index) {
        head += index == 0 ? '?' : '&';
        head += items[index].written;
    }
    return Url::parse(head + fragment);
}

std::optional<WebAddress> sanitizedExternalLink(const Url& address) {
    if (address.scheme() != "https") return std::nullopt;
    auto host = address.host();
    if (!host || host->empty()) return std::nullopt;
    if (address.user() || address.password() || address.fragment()) return std::nullopt;
    auto items = canvasQueryItems(address);
    if (!items) return std::nullopt;
    for (const CanvasQueryItem& item : *items)
        if (isSecretQueryItemName(item.name)) return std::nullopt;
    return address.webAddress();
}

std::optional<WebAddress> checkedExternalLink(std::string_view text) {
    if (text.size() > kMaximumExternalLinkBytes) return std::nullopt;
    // An empty fragment ("...#") is still a fragment.
    if (text.find('#') != std::string_view::npos) return std::nullopt;
    auto address = Url::parse(text);
    if (!address) return std::nullopt;
    return sanitizedExternalLink(*address);
}

}  // namespace velto
