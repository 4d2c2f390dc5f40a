/*
 * Uses libcurl's parser purely as a yes-or-no test: the parsed handle is dropped and the caller's
 * text comes back unchanged.
 */
#include "platform/WebAddress.h"

#include <memory>

#include "platform/CurlUrlFunctions.h"

namespace velto {

std::optional<WebAddress> WebAddress::parse(std::string_view text) {
    if (text.empty()) return std::nullopt;
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7F) return std::nullopt;  // spaces and controls never parse
    const CurlUrlFunctions& curl = curlUrl();
    std::unique_ptr<CURLU, decltype(curl.cleanup)> url(curl.create(), curl.cleanup);
    if (!url) return std::nullopt;
    // A string_view need not end in a null byte, which the C call relies on.
    std::string copy(text);
    if (curl.set(url.get(), CURLUPART_URL, copy.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    return WebAddress{copy};
}

}  // namespace velto
