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
#include "core/model/Lookups.h"
#include "services/library/MaterialService.h"
#include "services/retrieval/CitationLink.h"
#include "tests/desktop/app/DesktopProcess.h"
#include "tests/support/FileTesting.h"

namespace velto::testing {

// The app started with its standard error in the same pipe as its standard output.
inline ChildProcess launchReporting(const std::vector<std::string>& arguments) {
    return ChildProcess::start(velto::testing::builtPath(VELTO_DESKTOP_BINARY).string(), arguments,
                               true);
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

// One diagnostic render: a name for its picture and the launch that makes it.
struct Render {
    std::string name;
    std::vector<std::string> arguments;
    std::filesystem::path picture;
};

// Starts every render at once (each on a library of its own) and waits for all of them.
inline std::vector<FinishedRun> runAll(const std::vector<Render>& renders) {
    std::vector<ChildProcess> apps;
    for (const Render& render : renders) apps.push_back(launchReporting(render.arguments));
    std::vector<FinishedRun> runs;
    for (ChildProcess& app : apps) {
        FinishedRun run;
        run.exitCode = app.exitCodeWithin(kAppTimeout);
        if (!run.exitCode) {
            app.kill(SIGKILL);
            app.wait();
        }
        run.report = reportLines(app.readAllLines());
        runs.push_back(std::move(run));
    }
    return runs;
}

// A link to the whole text of the first handout of the library's first class.
inline std::string linkToFirstHandout(const std::filesystem::path& root) {
    ContextRepository repository(root);
    const ContextState& state = repository.state();
    for (const SourceMaterial& material : state.materials) {
        if (material.classID != state.classes.front().id) continue;
        const MaterialRevision& revision = *findRevision(state, *material.currentRevisionID);
        return CitationLink::url(makeCitation(material.classID, kMaterialSourceKind, material.id,
                                              revision.id, revision.text->sha256.str(),
                                              SourceLocator::whole(), material.title.str()));
    }
    return {};
}

// The renders of every main page of the demo library, named "<page>-<look>": the first demo
// start shows the first class's page and seeds `folder/seed`; each further page starts on a
// copy of that library with the page remembered in its window context (the export review and
// the source reader through their own launch options). `lookOptions` picks the look.
struct RenderedPage {
    Render render;
    FinishedRun run;
};

inline std::vector<RenderedPage> renderDemoPages(const std::filesystem::path& folder,
                                                 const std::filesystem::path& pictures,
                                                 const std::string& look,
                                                 const std::vector<std::string>& lookOptions) {
    const std::filesystem::path seed = folder / ("seed-" + look);
    auto render = [&](const std::string& page, const std::filesystem::path& library,
                      std::vector<std::string> extra) {
        const std::filesystem::path picture = pictures / ("app-" + page + "-" + look + ".png");
        std::vector<std::string> arguments{"--profile-root", library.string(), "--demo",
                                           "--render-preview", picture.string()};
        arguments.insert(arguments.end(), lookOptions.begin(), lookOptions.end());
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return Render{page, arguments, picture};
    };

    std::vector<RenderedPage> pages{{render("class", seed, {}), {}}};
    pages.front().run = runAll({pages.front().render}).front();
    if (pages.front().run.exitCode != 0) return pages;

    auto copyOfSeed = [&](const std::string& page) {
        const std::filesystem::path copy = folder / (page + "-" + look);
        std::filesystem::copy(seed, copy, std::filesystem::copy_options::recursive);
        return copy;
    };
    const std::vector<std::pair<std::string, WorkspaceRoute>> routes = {
        {"home", WorkspaceRoute::welcome()},
        {"capture", WorkspaceRoute::capture()},
        {"university-connections", WorkspaceRoute::universityConnections()},
        {"connections", WorkspaceRoute::connections()},
        {"review", WorkspaceRoute::review()},
    };
    std::vector<Render> later;
    for (const auto& [page, route] : routes) {
        const std::filesystem::path library = copyOfSeed(page);
        rememberPage(library, route);
        later.push_back(render(page, library, {}));
    }
    later.push_back(
        render("export-review", copyOfSeed("export-review"), {"--review-context-share"}));
    const std::filesystem::path cited = copyOfSeed("reader");
    later.push_back(render("reader", cited, {"--wait-for-citation", linkToFirstHandout(cited)}));
    const std::vector<FinishedRun> runs = runAll(later);
    for (std::size_t i = 0; i < later.size(); ++i) pages.push_back({later[i], runs[i]});
    return pages;
}

}  // namespace velto::testing

namespace velto::testing {

// A page render ended by itself with its preview line, and its picture has the expected size
// (a window page) or is a sheet narrower than the window, is opaque and not one colour.
inline void expectRendered(const RenderedPage& page, QSize windowSize) {
    SCOPED_TRACE(page.render.name);
    EXPECT_EQ(page.run.exitCode, 0);
    ASSERT_FALSE(page.run.report.empty());
    EXPECT_EQ(page.run.report.back(),
              "Velto synthetic native preview: " + page.render.picture.string());
    const PictureFacts facts = inspectPicture(page.render.picture);
    const bool sheet = page.render.name == "export-review" || page.render.name == "reader";
    if (sheet) {
        EXPECT_LT(facts.size.width(), windowSize.width());
        EXPECT_GT(facts.size.width(), 300);
    } else {
        EXPECT_EQ(facts.size, windowSize);
    }
    EXPECT_TRUE(facts.opaque);
    EXPECT_FALSE(facts.uniform);
}

}  // namespace velto::testing
