#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "platform/Text.h"
#include "platform/WebAddress.h"
#include "services/university/UniversityHTTP.h"
#include "services/university/UniversityResults.h"

namespace velto {

// The registrar's terms; each is named by the registrar's two-character term code.
enum class ZanticTerm {
    winter,
    spring,
    summer1,
    summer10,
    summerMedicine,
    summer2,
    fall,
    springLaw,
    fallLaw,
};

// Every term, in the order the term picker shows them.
inline constexpr std::array<ZanticTerm, 9> kAllZanticTerms = {
    ZanticTerm::winter,   ZanticTerm::spring,         ZanticTerm::summer1,
    ZanticTerm::summer10, ZanticTerm::summerMedicine, ZanticTerm::summer2,
    ZanticTerm::fall,     ZanticTerm::springLaw,      ZanticTerm::fallLaw,
};

// The registrar's code of the term ("92" for fall).
std::string_view rawValue(ZanticTerm term);
// The term's name as the picker shows it ("Fall").
std::string_view label(ZanticTerm term);
// The term of exactly this code (case-sensitive: "0s" is no term).
std::optional<ZanticTerm> zanticTermFromRawValue(std::string_view code);

// One lookup of a course in the registrar's schedule of classes: what the student typed,
// normalised and validated, the registrar's addresses for it, and the fetch of its
// plain-text listing.
struct ZanticRegistrarQuery {
    Text department;    // upper case, single blanks, at most 20 characters
    Text courseNumber;  // upper case
    std::int64_t year = 0;
    ZanticTerm term = ZanticTerm::fall;

    // Normalises and validates; throws UniversityServiceError with "Enter a Zantic department
    // code and one course number, such as T&Q ARTS and 46." for any invalid input.
    ZanticRegistrarQuery(std::string_view department, std::string_view courseNumber,
                         std::int64_t year, ZanticTerm term);

    // "T&Q ARTS 46 · Fall 2025 schedule"
    Text title() const;
    // "2025-92/T&Q ARTS/46"
    Text remoteID() const;
    // The listing's address: the plain-text form, or the same listing as a web page.
    WebAddress url(bool text) const;

    // Fetches the plain-text listing through `http` and checks that it really lists
    // sections. Transport failures pass through unchanged.
    UniversityDocument load(const UniversityHTTP& http, std::stop_token stop = {}) const;
    // The document of a fetched reply of this type and these bytes, once the checks load()
    // makes have passed; throws UniversityServiceError otherwise.
    UniversityDocument document(const std::optional<std::string>& mimeType,
                                std::string_view body) const;

    bool operator==(const ZanticRegistrarQuery&) const = default;
};

}  // namespace velto
