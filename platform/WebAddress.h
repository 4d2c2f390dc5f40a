#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velto {

// An absolute web address, kept as the text it was given. Parsing (on libcurl's URL parser,
// loaded on first use) only decides whether the text is an address at all.
struct WebAddress {
    std::string absoluteString;

    static std::optional<WebAddress> parse(std::string_view text);

    friend bool operator==(const WebAddress&, const WebAddress&) = default;
};

}  // namespace velto
