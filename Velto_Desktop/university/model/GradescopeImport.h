#pragma once

#include <string_view>

#include "Velto_Desktop/university/model/CampusLinkImport.h"

namespace velto {

// The Gradescope form of the campus resources: a course, assignment or submission address
// saved as a web link like the other campus links, and a graded copy the student downloaded
// from Gradescope imported as a PDF material tied to its assignment or submission address.
// Importing a newer download for the same address in the same class adds a revision to the
// same material; the same file again changes nothing.
class GradescopeImport : public CampusLinkImport {
  public:
    static constexpr std::string_view kProvider = "gradescope";
    static constexpr std::string_view kOpenPanelTitle = "Choose Downloaded Gradescope PDF";
    // The panel lists PDF documents only; the import still checks the file it is given.
    static constexpr std::string_view kPdfContentType = "application/pdf";

    GradescopeImport(WorkspaceModel& model, Uuid classID);

    // An assignment or submission address and a title that is not blank.
    bool canImportPDF() const;

    // Asks for the downloaded PDF in the host's open panel, reads and imports it, and
    // refreshes the model. Does nothing for an invalid address, without an open library or
    // when the panel is cancelled; every failure becomes the feedback.
    void importPDF();
};

}  // namespace velto
