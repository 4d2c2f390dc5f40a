/*
 * Looks up and edits header fields for requests and replies, with sameHeaderName() as the one test
 * of whether two names match. A request lookup stops at the first match, while a reply lookup
 * joins them all.
 */
#include "services/university/UniversityHTTPMessages.h"

#include "platform/Text.h"

namespace velto {

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    // The result points into the caller's text and is valid only as long as that text is.
    return text;
}

bool sameHeaderName(std::string_view a, std::string_view b) {
    return equalIgnoringASCIICase(a, b);
}

std::optional<std::string> UniversityHTTPRequest::value(std::string_view name) const {
    for (const auto& [fieldName, fieldValue] : headers)
        if (sameHeaderName(fieldName, name)) return fieldValue;
    return std::nullopt;
}

void UniversityHTTPRequest::setValue(std::string_view name, std::string value) {
    removeValue(name);
    // The new field goes to the end, even if the old one stood earlier.
    headers.emplace_back(std::string(name), std::move(value));
}

void UniversityHTTPRequest::removeValue(std::string_view name) {
    std::erase_if(headers, [&](const auto& field) { return sameHeaderName(field.first, name); });
}

std::optional<std::string> UniversityHTTPResponse::value(std::string_view name) const {
    std::optional<std::string> joined;
    for (const auto& [fieldName, fieldValue] : headers) {
        if (!sameHeaderName(fieldName, name)) continue;
        if (joined)
            *joined += ", " + fieldValue;
        else
            joined = fieldValue;
    }
    return joined;
}

std::optional<std::string> UniversityHTTPResponse::mimeType() const {
    auto contentType = value("Content-Type");
    if (!contentType) return std::nullopt;
    std::string_view type = *contentType;
    // Without a ";" find() gives npos and substr() keeps the whole text. "Text/HTML ;
    // charset=utf-8" ends as "text/html".
    type = trimBlanks(type.substr(0, type.find(';')));
    return asciiLowercase(type);
}

}  // namespace velto
