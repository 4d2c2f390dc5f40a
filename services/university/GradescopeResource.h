#pragma once

#include <filesystem>
#include <string_view>

#include "platform/WebAddress.h"
#include "services/university/UniversityResults.h"

namespace velto {

// A Gradescope course, assignment or submission address the student pasted, validated and
// rebuilt on Gradescope's www host. Gradescope is never fetched: a graded copy is a PDF the
// student downloaded, read here from disk.
struct GradescopeResource {
    WebAddress url;
    // True when the address names an assignment (or a submission of one).
    bool isAssignment = false;

    // Throws UniversityServiceError with "Paste the HTTPS address of a Gradescope course,
    // assignment, or submission." for any other text.
    explicit GradescopeResource(std::string_view address);

    // Reads the graded PDF the student chose into a document whose source is this address.
    // The file is opened without following a symbolic link and checked on the open file:
    // a regular file of 1 byte to 32 MiB with a ".pdf" extension (any letter case), read
    // whole, still the same size, with "%PDF-" in its first 1,024 bytes, that opens as a PDF
    // with at least one page or is a locked encrypted PDF. Refusals are
    // UniversityServiceError sentences; failures to read the file's attributes, open it or
    // read it are the platform's file errors.
    UniversityDocument gradedPDF(const std::filesystem::path& file) const;

    bool operator==(const GradescopeResource&) const = default;
};

}  // namespace velto
