/*
 * Turns a typed department, course number, year and term into a checked schedule lookup, then
 * fetches and vets the registrar's plain-text listing. The constructor normalises and validates
 * the input, and title(), remoteID() and url() build their strings from the stored fields. load()
 * requests the text form of the address and hands the reply to document(), which throws unless the
 * reply is a listing with at least one section. Term codes and labels come from one table, read in
 * both directions.
 */
#include "services/university/ZanticRegistrarQuery.h"

#include <string>
#include <utility>
#include <vector>

#include "platform/Url.h"
#include "services/university/ProviderHosts.h"
#include "services/university/UniversityServiceError.h"
#include "services/university/UniversityText.h"

namespace velto {

namespace {

// The views point at string literals, so rawValue() and label() can return them without tying the
// caller to any object's lifetime.
struct TermRow {
    ZanticTerm term;
    std::string_view code;
    std::string_view label;
};

// A new term needs a row here as well as an enumerator and an entry in kAllZanticTerms. Codes are
// text, not numbers: "03" keeps its leading zero and "0S" holds a letter.
constexpr std::array<TermRow, 9> kTermRows = {{
    {ZanticTerm::winter, "03", "Winter"},
    {ZanticTerm::spring, "14", "Spring"},
    {ZanticTerm::summer1, "25", "Summer Session 1"},
    {ZanticTerm::summer10, "39", "10-week Summer"},
    {ZanticTerm::summerMedicine, "51", "Summer Quarter (COM)"},
    {ZanticTerm::summer2, "76", "Summer Session 2"},
    {ZanticTerm::fall, "92", "Fall"},
    {ZanticTerm::springLaw, "0S", "Spring Semester (Law)"},
    {ZanticTerm::fallLaw, "8F", "Fall Semester (Law)"},
}};

const TermRow& rowOf(ZanticTerm term) {
    for (const TermRow& row : kTermRows)
        if (row.term == term) return row;
    return kTermRows.back();  // unreachable: every case has a row
}

constexpr std::int64_t kFirstYear = 1900;
constexpr std::int64_t kLastYear = 2100;
constexpr std::int64_t kListingLimit = 1'048'576;
constexpr std::string_view kListingPath = "/perl/Quorvane";
// The registrar's own code for the department that students know as "TQA".
constexpr std::string_view kDepartmentAlias = "TQA";
constexpr std::string_view kAliasedDepartment = "T&Q ARTS";
constexpr std::string_view kMiddleDot = "\u00B7";

UniversityServiceError invalidQuery() {
    return UniversityServiceError::message(
        "Enter a Zantic department code and one course number, such as T&Q ARTS and 46.");
}

UniversityServiceError notTextSchedule() {
    return UniversityServiceError::message(
        "The Registrar did not return its text schedule. Open Quorvane to check availability.");
}

// Splitting and rejoining trims the ends and shrinks each run of whitespace to one blank: "  t&q
// arts " becomes "T&Q ARTS". Input of blanks alone gives an empty string, which the constructor's
// pattern refuses.
std::string normalisedDepartment(std::string_view typed) {
    std::string joined;
    for (const std::string& piece : splitAtWhitespace(typed)) {
        if (!joined.empty()) joined += ' ';
        joined += piece;
    }
    return uppercased(joined);
}

}  // namespace

std::string_view rawValue(ZanticTerm term) {
    return rowOf(term).code;
}

std::string_view label(ZanticTerm term) {
    return rowOf(term).label;
}

// The codes in the table are all different, so this exactly reverses rawValue(). An unknown code
// gives nullopt, not a default term.
std::optional<ZanticTerm> zanticTermFromRawValue(std::string_view code) {
    for (const TermRow& row : kTermRows)
        if (row.code == code) return row.term;
    return std::nullopt;
}

ZanticRegistrarQuery::ZanticRegistrarQuery(std::string_view department,
                                           std::string_view courseNumber, std::int64_t year,
                                           ZanticTerm term)
    : year(year), term(term) {
    std::string normalDepartment = normalisedDepartment(department);
    std::string normalCourse = uppercased(trimWhitespace(courseNumber));
    // Both bounds are inclusive: 1900 and 2100 pass, 1899 and 2101 throw.
    if (year < kFirstYear || year > kLastYear) throw invalidQuery();
    // One leading letter plus up to 19 further characters makes the limit of 20. "ALL" fits the
    // pattern, so it needs a test of its own.
    if (!regexFinds("^[A-Z][A-Z0-9 &-]{0,19}\\z", normalDepartment) || normalDepartment == "ALL")
        throw invalidQuery();
    // Optional letters may stand on either side of one to three digits: "46" and "10ax" pass,
    // while "1000" and "46 47" do not, which keeps a query to a single course.
    if (!regexFinds("^[A-Z]{0,3}[0-9]{1,3}[A-Z]{0,3}\\z", normalCourse)) throw invalidQuery();
    // The replacement follows uppercasing, so "tqa" and "T&Q ARTS" end up as equal queries with
    // the same address and title.
    if (normalDepartment == kDepartmentAlias) normalDepartment = kAliasedDepartment;
    this->department = std::move(normalDepartment);
    this->courseNumber = std::move(normalCourse);
}

Text ZanticRegistrarQuery::title() const {
    std::string text = department + " " + courseNumber + " ";
    text += kMiddleDot;
    text += " ";
    text += label(term);
    text += " " + std::to_string(year) + " schedule";
    return text;
}

// Validation admits no "/" in the department or course number, so the two slashes split the result
// into exactly three parts.
Text ZanticRegistrarQuery::remoteID() const {
    return std::to_string(year) + "-" + std::string(rawValue(term)) + "/" + department + "/" +
           courseNumber;
}

WebAddress ZanticRegistrarQuery::url(bool text) const {
    std::vector<std::pair<std::string, std::string>> items = {
        {"YearTerm", std::to_string(year) + "-" + std::string(rawValue(term))},
        {"Dept", department},
        {"CourseNum", courseNumber},
    };
    if (text) items.emplace_back("Submit", "Display Text Results");
    auto address = Url::build("https", ProviderHosts::kZanticRegistrar, kListingPath, items);
    // A validated query holds only letters, digits, blanks, "&" and "-", which always form
    // an address.
    return address ? address->webAddress() : WebAddress{};
}

UniversityDocument ZanticRegistrarQuery::load(const UniversityHTTP& http,
                                              std::stop_token stop) const {
    UniversityHTTPResult reply =
        http.get(url(true), std::nullopt, {std::string(ProviderHosts::kZanticRegistrar)},
                 kListingLimit, std::move(stop));
    return document(reply.response.mimeType(), reply.body);
}

UniversityDocument ZanticRegistrarQuery::document(const std::optional<std::string>& mimeType,
                                                  std::string_view body) const {
    // The comparison is exact, and a reply without a type is refused too, because an empty
    // optional never equals a string.
    if (mimeType != "text/plain") throw notTextSchedule();
    std::string text = latin1ToUTF8(body);
    if (text.find("Zantic University Office of the Registrar") == std::string::npos ||
        text.find("Schedule of Classes") == std::string::npos)
        throw notTextSchedule();
    // This runs before the count check so that an empty result gets its own message instead of the
    // general one about missing sections.
    if (containsIgnoringCase(text, "No courses matched"))
        throw UniversityServiceError::message(
            "No sections match this department, course number and term.");
    // The count must start with a nonzero digit: "12" passes and "0" fails. The (?m) flag lets ^
    // match at the start of any line, as the total does not open the listing.
    if (!regexFinds("(?m)^\\s*\\*\\*\\* Total Classes Displayed:\\s*[1-9][0-9]*\\b", text))
        throw UniversityServiceError::message(
            "The Registrar did not return course sections. Check the term and department in "
            "Quorvane.");
    // The source address is the web page form, although the data came from the text form.
    return UniversityDocument{
        .filename = title() + ".txt",
        .data = std::move(text),
        .sourceURL = url(false),
        .remoteID = std::nullopt,
        .courseworkContext = std::nullopt,
    };
}

}  // namespace velto
