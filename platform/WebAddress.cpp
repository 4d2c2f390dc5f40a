#include "platform/WebAddress.h"

#include <curl/curl.h>

#include <memory>

namespace velto {

std::optional<WebAddress> WebAddress::parse(std::string_view text) {
    if (text.empty()) return std::nullopt;
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7F) return std::nullopt;  // spaces and controls never parse
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
    if (!url) return std::nullopt;
    std::string copy(text);
    if (curl_url_set(url.get(), CURLUPART_URL, copy.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    return WebAddress{copy};
}

}  // namespace velto
