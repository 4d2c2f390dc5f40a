#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/WebAddress.h"

namespace velto {

// Header fields in the order they were set or received. Names compare ignoring ASCII case.
using UniversityHTTPHeaders = std::vector<std::pair<std::string, std::string>>;

// A request as a client prepares it for UniversityHTTP::send.
struct UniversityHTTPRequest {
    std::string method = "GET";
    std::optional<WebAddress> url;
    UniversityHTTPHeaders headers;
    std::string body;
    // The longest wait for the next bytes of this request; the transport's own limit applies
    // when it is shorter.
    std::optional<std::chrono::milliseconds> timeout;

    // The value of the first field named `name`, if any.
    std::optional<std::string> value(std::string_view name) const;
    // Replaces every field named `name` by one field with this value.
    void setValue(std::string_view name, std::string value);
    // Removes every field named `name`.
    void removeValue(std::string_view name);

    bool operator==(const UniversityHTTPRequest&) const = default;
};

// The head of an accepted reply.
struct UniversityHTTPResponse {
    WebAddress url;  // the address that answered (after redirects)
    std::int64_t statusCode = 0;
    UniversityHTTPHeaders headers;
    // The length the reply announced, or -1 when it announced none.
    std::int64_t expectedContentLength = -1;

    // The values of every field named `name`, joined with ", ", or none when it is absent.
    std::optional<std::string> value(std::string_view name) const;
    // The media type of the Content-Type field: the part before any ";" parameter, without
    // surrounding blanks, in lower case ("text/plain"); none without the field.
    std::optional<std::string> mimeType() const;

    bool operator==(const UniversityHTTPResponse&) const = default;
};

// The body of an accepted reply and its head.
struct UniversityHTTPResult {
    std::string body;
    UniversityHTTPResponse response;

    bool operator==(const UniversityHTTPResult&) const = default;
};

// True when two header names are the same name (ASCII letters compared without case).
bool sameHeaderName(std::string_view a, std::string_view b);

// The text without the spaces and tabs around it, as a header line's name and value are read.
std::string_view trimBlanks(std::string_view text);

}  // namespace velto
