// A switch between light and dark while a view is open, in the real window over a real library:
// the sheets and the page that keep a palette of their own take on the new look in place, with
// no colour of the look they were opened in left on them.

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QLineEdit>
#include <QPalette>
#include <QTest>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Velto_Desktop/classes/CitationReaderView.h"
#include "Velto_Desktop/common/WorkspacePalette.h"
#include "Velto_Desktop/model/UniversityEnvironment.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/shell/Presenter.h"
#include "Velto_Desktop/shell/WorkspaceView.h"
#include "Velto_Desktop/shell/WorkspaceWindow.h"
#include "Velto_Desktop/university/ConnectionsOverviewView.h"
#include "Velto_Desktop/university/UniversityConnectionManager.h"
#include "services/library/MaterialService.h"
#include "services/retrieval/RetrievalService.h"
#include "tests/desktop/shell/WorkspaceWindowTesting.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/FakeSecretStore.h"
#include "tests/support/FileTesting.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/RepositoryTesting.h"
#include "tests/support/ScreenLooks.h"

namespace velto {
namespace look_switch_test {

// Shared by the cases below: SetUp stores this class before the workspace opens, the class editor
// is opened on it, and the cited material is imported into it.
const Uuid kClassID = fixtures::uuid(1);

// How many pixels of the picture are exactly one of the app's colours in `appearance`: the
// backgrounds, the text, the icons and the links all paint in these.
int pixelsOfLook(const QImage& image, Appearance appearance) {
    std::vector<QRgb> colours;
    for (auto role : {WorkspacePalette::Role::canvas, WorkspacePalette::Role::surface,
                      WorkspacePalette::Role::ink, WorkspacePalette::Role::muted,
                      WorkspacePalette::Role::accent, WorkspacePalette::Role::line})
        colours.push_back(WorkspacePalette::color(role, appearance).rgb());
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // QColor::rgb() gives a colour with its alpha at 0xFF, so the pixel's alpha is set to
            // match before comparing: 0x00112233 is compared as 0xFF112233. The match is exact, so
            // a blended pixel at the edge of a letter counts only if it happens to equal one of
            // the colours.
            const QRgb pixel = image.pixel(x, y) | 0xFF000000u;
            // A pixel adds one for each role it equals, so two roles sharing a colour count it
            // twice. The callers ask only whether the sum is zero.
            for (QRgb colour : colours) count += pixel == colour;
        }
    }
    return count;
}

// Each opener returns the widget to be pictured, or null when it could not be brought up, which
// the test turns into a failure of the named case.
class LookSwitchTest : public testing::WorkspaceWindowFixture<>, public ::testing::Test {
  protected:
    void SetUp() override {
        testing::addClass(library_.repository(), kClassID);
        environment_->secrets = std::make_shared<testing::FakeSecretStore>();
        ASSERT_TRUE(openWorkspace());
        model_->setUniversityEnvironment(environment_);
    }

    // The palette belongs to the whole application, so without this a test that stopped while dark
    // would hand its look on to the next test.
    void TearDown() override { QApplication::setPalette(palette_); }

    Presenter& presenter() { return view().presenter(); }
    // Dereferenced unchecked, so this may be called only once the window is open with a
    // WorkspaceView as its central widget.
    WorkspaceView& view() { return *qobject_cast<WorkspaceView*>(window_->centralWidget()); }

    QWidget* presentEditor(WorkspaceEditor editor) {
        model_->setPresentedEditor(std::move(editor));
        // The sheet is waited for while events run, as it need not exist when setPresentedEditor
        // returns.
        if (!testing::pumpUntil([&] { return presenter().editorSheet() != nullptr; }))
            return nullptr;
        return exposed(presenter().editorSheet());
    }

    QWidget* showConnections() {
        model_->setSelection(WorkspaceRoute::universityConnections());
        // Pending events and deletions run first, so the page returned is the one the selection
        // settled on.
        settle();
        return view().page();
    }

    // The reader over a short text material, once it shows the passage.
    QWidget* presentCitation() {
        const std::filesystem::path file = library_.folder() / "files" / "Entropy.txt";
        std::filesystem::create_directories(file.parent_path());
        testing::writeFile(file, "Entropy counts the arrangements that agree with what we see.");
        const SourceMaterial material =
            MaterialService(library_.repository())
                .importMaterial(file, kClassID, std::nullopt, "document");
        // The import went to the repository, not through the model, so the model has to read it
        // again before the loop below can find the new revision.
        testing::refreshAndWait(*model_);
        const MaterialRevision* revision = nullptr;
        for (const MaterialRevision& candidate : model_->state().materialRevisions)
            if (candidate.id == material.currentRevisionID) revision = &candidate;
        if (!revision) return nullptr;
        // The ids and the text's digest all come from the revision just found, so the citation
        // names exactly the text that was imported.
        model_->setPresentedCitation(RetrievalService::citation(
            kClassID, kMaterialSourceKind, revision->materialID, revision->id,
            revision->text->sha256, SourceLocator::whole(), "Entropy, whole"));
        auto* reader = qobject_cast<CitationReaderView*>(presenter().citationSheet());
        // The reader resolves its citation while events run. A picture taken before the body
        // leaves resolving would show a reader still at work.
        if (!reader || !testing::pumpUntil(
                           [&] { return reader->body() != CitationReaderView::Body::resolving; }))
            return nullptr;
        return exposed(reader);
    }

    // Null passes straight through, so callers can hand over the result of a lookup or cast
    // unchecked. A window not exposed before Qt's wait runs out also gives null.
    static QWidget* exposed(QWidget* widget) {
        return widget && QTest::qWaitForWindowExposed(widget) ? widget : nullptr;
    }

    // processEvents leaves deferred deletions alone, so they are sent by hand, for all objects.
    // Handling one round can post another, such as a repaint after a palette change, hence several
    // passes.
    static void settle() {
        for (int pass = 0; pass < 3; ++pass) {
            QApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    std::shared_ptr<UniversityEnvironment> environment_ = std::make_shared<UniversityEnvironment>();
    // Read when the fixture is built, before a test changes it. The test uses it as the light
    // look.
    QPalette palette_ = QApplication::palette();
};

// Each view is opened once in the starting palette, then switched to dark and back to light while
// it stays open, so both directions are tried on the same widget.
TEST_F(LookSwitchTest, AnOpenViewTakesOnALookSwitchedToAndKeepsNoColourOfTheOldOne) {
    struct Case {
        std::string name;
        std::function<QWidget*()> open;
    };
    // The name also ends up in the saved picture's file name, so each must be unique and fit for
    // one. The openers run only when the loop reaches them.
    const std::vector<Case> cases = {
        {"class-editor",
         [this] { return presentEditor(WorkspaceEditor(WorkspaceEditor::EditClass{kClassID})); }},
        {"new-agent-grant",
         [this] { return presentEditor(WorkspaceEditor(WorkspaceEditor::NewAgentGrant{})); }},
        {"connections", [this] { return showConnections(); }},
        {"connection-panel",
         [this]() -> QWidget* {
             auto* page = qobject_cast<ConnectionsOverviewView*>(showConnections());
             if (!page) return nullptr;
             page->manage(UniversitySource::canvas);
             return exposed(page->panel());
         }},
        {"citation-reader", [this] { return presentCitation(); }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        QApplication::setPalette(palette_);
        settle();
        QWidget* shown = test.open();
        // This ends the whole test, not just the case: later views are not tried once one fails to
        // open.
        ASSERT_NE(shown, nullptr);
        for (const Appearance now : {Appearance::dark, Appearance::light}) {
            const Appearance before =
                now == Appearance::dark ? Appearance::light : Appearance::dark;
            QApplication::setPalette(now == Appearance::dark ? testing::darkDesktopPalette()
                                                             : palette_);
            // The widgets learn of the new palette through events, so these must run before the
            // picture is taken.
            settle();
            const char* look = now == Appearance::dark ? "dark" : "light";
            testing::saveScreen(*shown, "look-switched-to-" + std::string(look) + "-" + test.name);
            const QImage picture = shown->grab().toImage();
            // Guards the check after it: a blank picture would also hold none of the old colours.
            EXPECT_GT(pixelsOfLook(picture, now), 0) << "switched to " << look;
            // This can hold only while the two looks share none of the six colours. One used by
            // both would be counted as left over wherever it is painted.
            EXPECT_EQ(pixelsOfLook(picture, before), 0) << "switched to " << look;
            // Text a view shows in its own palette (not painted by a style sheet) reads in the
            // new look's ink.
            for (const QWidget* part : shown->findChildren<QWidget*>()) {
                const bool showsText = qobject_cast<const QAbstractScrollArea*>(part) ||
                                       qobject_cast<const QLineEdit*>(part);
                // Parts hidden within the view are skipped, as they show no text to read.
                if (!showsText || !part->isVisibleTo(shown)) continue;
                EXPECT_EQ(part->palette().color(QPalette::Text),
                          WorkspacePalette::color(WorkspacePalette::Role::ink, now))
                    << "switched to " << look << ": " << part->metaObject()->className();
            }
        }
        // Whichever view was open is dismissed, and settling lets its deletion run, so the next
        // case starts from the welcome page. The shown pointer must not be used after this.
        model_->setPresentedEditor(std::nullopt);
        model_->setPresentedCitation(std::nullopt);
        model_->setSelection(WorkspaceRoute::welcome());
        settle();
    }
}

}  // namespace look_switch_test
}  // namespace velto
