// The registrar's plain-text schedule of classes, as a course lookup receives it (Latin-1 text
// the lookup turns into a document only when it really lists sections), and the department
// and course number a student types. Anything else must fail with UniversityServiceError.
// The first line is also tried as a typed department.

#include "fuzz/FuzzInput.h"
#include "services/university/UniversityServiceError.h"
#include "services/university/ZanticRegistrarQuery.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const velto::ZanticRegistrarQuery query("T&Q ARTS", "46", 2025, velto::ZanticTerm::fall);
    const std::string_view text = velto::fuzzing::inputText(data, size);
    try {
        (void)query.document(std::string("text/plain"), text);
    } catch (const velto::UniversityServiceError&) {
    }
    try {
        const velto::ZanticRegistrarQuery typed(velto::fuzzing::firstLineAndRest(text).first, "46",
                                                2025, velto::ZanticTerm::fall);
        (void)typed.url(true);
    } catch (const velto::UniversityServiceError&) {
    }
    return 0;
}
