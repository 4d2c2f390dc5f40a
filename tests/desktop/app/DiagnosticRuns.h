#pragma once

// Diagnostic launches of the real program and what a check reads of them: the report lines on
// its standard streams, the receipts, the rendered PNG; and a library whose handout a citation
// link can name.

#include <QColor>
#include <QImage>
#include <QString>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Velto_Desktop/model/WorkspaceRoute.h"
#include "core/ContextRepository.h"
#include "services/library/ContextStateLookups.h"
#include "services/library/MaterialService.h"
#include "services/retrieval/CitationLink.h"
#include "tests/desktop/app/DesktopProcess.h"
#include "tests/support/FileTesting.h"

namespace velto::testing {

// The app started with its standard error in the same pipe as its standard output.
inline ChildProcess launchReporting(const std::vector<std::string>& arguments) {
    return ChildProcess::start(VELTO_DESKTOP_BINARY, arguments, true);
}

// The app's own report lines ("Velto ..."), without what Qt prints besides.
inline std::vector<std::string> reportLines(const std::vector<std::string>& lines) {
    std::vector<std::string> report;
    for (const std::string& line : lines)
        if (line.starts_with("Velto ")) report.push_back(line);
    return report;
}

// A run that ends by itself: its exit code (none when it did not end in time) and its report.
struct FinishedRun {
    std::optional<int> exitCode;
    std::vector<std::string> report;
};

inline FinishedRun runToEnd(const std::vector<std::string>& arguments) {
    ChildProcess app = launchReporting(arguments);
    FinishedRun run;
    run.exitCode = app.exitCodeWithin(kAppTimeout);
    if (!run.exitCode) {
        app.kill(SIGKILL);
        app.wait();
    }
    run.report = reportLines(app.readAllLines());
    return run;
}

// The report lines of a running app until one equals `last` or the time is up.
inline std::vector<std::string> reportUntil(ChildProcess& app, const std::string& last,
                                            std::chrono::milliseconds timeout = kAppTimeout) {
    std::vector<std::string> report;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!app.hasOutputWithin(50)) continue;
        std::optional<std::string> line = app.readLine();
        if (!line) break;
        if (!line->starts_with("Velto ")) continue;
        report.push_back(*line);
        if (*line == last) break;
    }
    return report;
}

// What a check asks of a rendered picture.
struct PictureFacts {
    QSize size;
    bool opaque = false;
    bool uniform = true;
    double darkShare = 0;  // of pixels with lightness below mid-grey
};

inline PictureFacts inspectPicture(const std::filesystem::path& file) {
    PictureFacts facts;
    QImage image(QString::fromStdString(file.string()));
    if (image.isNull()) return facts;
    facts.size = image.size();
    facts.opaque = !image.hasAlphaChannel();
    const QRgb first = image.pixel(0, 0);
    std::size_t dark = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (pixel != first) facts.uniform = false;
            if (qAlpha(pixel) != 255) facts.opaque = false;
            if (QColor(pixel).lightness() < 128) ++dark;
        }
    }
    facts.darkShare = double(dark) / double(image.width() * image.height());
    return facts;
}

// Makes the next start of the app on the library open this page.
inline void rememberPage(const std::filesystem::path& library, const WorkspaceRoute& route) {
    writeFile(library / WorkspaceModel::kWindowContextFileName, encodeWindowContext(route));
}

// A library with one class and a handout imported as the app imports files, and a link to the
// handout's whole text.
inline std::string citedLibrary(const std::filesystem::path& root) {
    const Uuid classID = fixtures::uuid(1);
    ContextRepository repository(root);
    addClass(repository, classID);
    const std::filesystem::path file = root.parent_path() / "Hash Tables.txt";
    writeFile(file, "Open addressing keeps every entry in the table itself.");
    const SourceMaterial material =
        MaterialService(repository).importMaterial(file, classID, std::nullopt, "document");
    const MaterialRevision& revision =
        *findRevision(repository.state(), *material.currentRevisionID);
    return CitationLink::url(makeCitation(classID, kMaterialSourceKind, material.id, revision.id,
                                          revision.text->sha256.str(), SourceLocator::whole(),
                                          "Hash Tables"));
}

}  // namespace velto::testing
