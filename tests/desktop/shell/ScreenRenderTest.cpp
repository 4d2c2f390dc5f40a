// The screen table: every main screen of the workspace window built over a fixture library, in
// each look (light and dark, the default and the smallest window size), saved as
// build/screens/<screen>-<scheme>-<size>.png. The checks are structural (the picture's size, that
// it is not one colour, the texts a person must find); pixels are never compared, as font
// hinting differs between machines. A view added later adds its rows here.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QTest>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/shell/Presenter.h"
#include "Velto_Desktop/shell/WorkspaceView.h"
#include "Velto_Desktop/shell/WorkspaceWindow.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/ScreenLooks.h"

namespace velto {
namespace screen_render_test {

using testing::pumpUntil;

const Uuid kCurrentTerm = fixtures::uuid(1);
const Uuid kArchivedTerm = fixtures::uuid(2);
const Uuid kAlgorithms = fixtures::uuid(12);

// Which library a screen is built over.
enum class Library {
    empty,        // a new library without classes
    allArchived,  // every class in an archived term
    populated,    // a current term, an archived one, a class without a term
    unavailable,  // a folder the app cannot open
};

// What a screen shows: the window (with the sheets over it) after `arrange`, and the texts that
// must be findable in its labels.
struct Screen {
    std::string name;
    Library library;
    std::function<void(WorkspaceModel&)> arrange;
    std::vector<std::string> texts;
};

void fill(testing::TemporaryLibrary& library, Library kind) {
    if (kind == Library::empty) return;
    if (kind == Library::unavailable) {
        std::filesystem::create_directories(library.folder());
        std::ofstream(library.root()) << "not a library";
        return;
    }
    library.update([kind](ContextState& state) {
        AcademicTerm fall = fixtures::term(kCurrentTerm, "Fall 2026");
        AcademicTerm spring = fixtures::term(kArchivedTerm, "Spring 2026");
        spring.archived = true;
        state.terms = {fall, spring};
        const Uuid current = kind == Library::allArchived ? spring.id : fall.id;
        auto add = [&](std::uint64_t n, std::optional<Uuid> term, const char* code,
                       const char* title) {
            ClassEnrollment enrollment = fixtures::enrollment(fixtures::uuid(n), term, code);
            enrollment.title = title;
            state.classes.push_back(enrollment);
        };
        add(11, current, "BIO 110", "Cell Biology");
        add(12, current, "CS 161", "Design and Analysis of Algorithms");
        if (kind == Library::populated) {
            add(14, spring.id, "HIST 201", "Modern Europe, 1789\u20131914");
            add(15, std::nullopt, "", "Reading group: Proust");
            state.proposals.push_back(fixtures::proposal(fixtures::uuid(31), kAlgorithms));
        }
    });
}

const std::vector<Screen>& screens() {
    static const std::vector<Screen> table = {
        {"home-empty", Library::empty, [](WorkspaceModel&) {}, {"Add your first class"}},
        {"home-all-archived", Library::allArchived, [](WorkspaceModel&) {}, {"Class library"}},
        {"home-populated",
         Library::populated,
         [](WorkspaceModel&) {},
         {"Class library", "3 classes"}},
        {"route-capture",
         Library::populated,
         [](WorkspaceModel& model) { model.setSelection(WorkspaceRoute::capture()); },
         {"Capture"}},
        {"route-university-connections",
         Library::populated,
         [](WorkspaceModel& model) { model.setSelection(WorkspaceRoute::universityConnections()); },
         {}},
        {"route-class",
         Library::populated,
         [](WorkspaceModel& model) {
             model.setSelection(WorkspaceRoute::classDetail(kAlgorithms));
         },
         {"CS 161"}},
        {"route-connections",
         Library::populated,
         [](WorkspaceModel& model) { model.setSelection(WorkspaceRoute::connections()); },
         {"Agent Connections"}},
        {"route-review",
         Library::populated,
         [](WorkspaceModel& model) { model.setSelection(WorkspaceRoute::review()); },
         {"Review Agent Proposals"}},
        {"library-unavailable", Library::unavailable, [](WorkspaceModel&) {}, {}},
        {"banners",
         Library::populated,
         [](WorkspaceModel& model) {
             model.setMissingPayloadCount(3);
             model.setNotice("Imported 2 materials into BIO 110.");
         },
         {"Imported 2 materials into BIO 110."}},
        {"transfer-backup",
         Library::populated,
         [](WorkspaceModel& model) { model.setLibraryTransfer(LibraryTransfer::backup); },
         {}},
        {"transfer-restore",
         Library::populated,
         [](WorkspaceModel& model) { model.setLibraryTransfer(LibraryTransfer::restore); },
         {}},
        {"error-alert-over-sheet",
         Library::populated,
         [](WorkspaceModel& model) {
             model.setPresentedEditor(WorkspaceEditor::NewClass{});
             model.setErrorMessage("A class with the course code BIO 110 already exists.");
         },
         {"A class with the course code BIO 110 already exists."}},
        {"restore-confirmation",
         Library::populated,
         [](WorkspaceModel& model) { model.setRestoreURL("/home/student/Backups/Velto 1"); },
         {}},
        {"new-agent-grant",
         Library::populated,
         [](WorkspaceModel& model) {
             model.setSelection(WorkspaceRoute::classDetail(kAlgorithms));
             model.setPresentedEditor(WorkspaceEditor::NewAgentGrant{});
         },
         {"Create Scoped Agent Access", "1 selected class(es) · all class source types"}},
        // The settings window's three tabs and the tray menu join the table once they exist.
    };
    return table;
}

// Every label text of the widget and the visible dialogs over it.
std::set<std::string> labelTexts(QWidget& window) {
    std::set<std::string> texts;
    std::vector<QWidget*> roots{&window};
    for (QWidget* topLevel : QApplication::topLevelWidgets())
        if (topLevel != &window && topLevel->isVisible()) roots.push_back(topLevel);
    for (QWidget* root : roots) {
        for (QLabel* label : root->findChildren<QLabel*>())
            if (label->isVisibleTo(root)) texts.insert(label->text().toStdString());
        if (auto* box = qobject_cast<QMessageBox*>(root)) texts.insert(box->text().toStdString());
    }
    return texts;
}

bool contains(const std::set<std::string>& texts, const std::string& wanted) {
    for (const std::string& text : texts)
        if (text.find(wanted) != std::string::npos) return true;
    return false;
}

// The window with each visible dialog drawn over it near the top, as sheets sit.
QImage composed(QWidget& window) {
    QImage image = window.grab().toImage();
    QPainter painter(&image);
    int top = 28;
    for (QWidget* topLevel : QApplication::topLevelWidgets()) {
        if (topLevel == &window || !topLevel->isVisible() || !qobject_cast<QDialog*>(topLevel))
            continue;
        const QImage sheet = topLevel->grab().toImage();
        painter.drawImage(QPoint((image.width() - sheet.width()) / 2, top), sheet);
        top += 48;
    }
    return image;
}

bool uniform(const QImage& image) {
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            if (image.pixel(x, y) != first) return false;
    return true;
}

class ScreenRenderTest : public ::testing::TestWithParam<testing::ScreenLook> {
  protected:
    void SetUp() override {
        original_ = QApplication::palette();
        if (GetParam().dark) QApplication::setPalette(testing::darkDesktopPalette());
    }
    void TearDown() override { QApplication::setPalette(original_); }

    QPalette original_;
};

TEST_P(ScreenRenderTest, EveryMainScreenRendersWithItsTexts) {
    const testing::ScreenLook& look = GetParam();
    const std::string scheme = look.dark ? "dark" : "light";
    const std::string size =
        std::to_string(look.size.width()) + "x" + std::to_string(look.size.height());
    for (const Screen& screen : screens()) {
        SCOPED_TRACE(screen.name);
        testing::TemporaryLibrary library;
        fill(library, screen.library);
        testing::FakeHost host;
        WorkspaceModel model(host, library.launch());
        model.init();
        if (screen.library != Library::unavailable) model.setErrorMessage(std::nullopt);
        WorkspaceWindow window(model);
        window.resize(look.size);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

        screen.arrange(model);
        QTest::qWait(30);
        const QImage picture = composed(window);
        testing::saveScreenImage(picture, screen.name + "-" + scheme + "-" + size);

        EXPECT_EQ(picture.size(), look.size);
        EXPECT_FALSE(uniform(picture));
        const std::set<std::string> texts = labelTexts(window);
        for (const std::string& text : screen.texts) {
            EXPECT_TRUE(contains(texts, text))
                << "\"" << text << "\" among " << ::testing::PrintToString(texts);
        }
        model.setErrorMessage(std::nullopt);
        model.setPresentedEditor(std::nullopt);
        model.setRestoreURL(std::nullopt);
        QApplication::processEvents();
    }
}

INSTANTIATE_TEST_SUITE_P(Looks, ScreenRenderTest, ::testing::ValuesIn(testing::screenLooks()),
                         testing::screenLookTestName);

}  // namespace screen_render_test
}  // namespace velto
