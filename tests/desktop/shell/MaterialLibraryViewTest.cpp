// The Materials tab as a standalone page over a real library: its header and empty states,
// the filter field, the rows with their menus and histories, the two arrangements of a narrow
// page, rows built as they scroll into view, and screens in both appearances.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <memory>

#include "Velto_Desktop/classes/MaterialLibraryView.h"
#include "Velto_Desktop/common/FirstFittingLayout.h"
#include "Velto_Desktop/common/WorkspacePalette.h"
#include "Velto_Desktop/editors/CourseworkReviewView.h"
#include "Velto_Desktop/model/DisplayText.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "services/library/MaterialService.h"
#include "tests/desktop/shell/EveryListTesting.h"
#include "tests/support/CourseworkLibrary.h"
#include "tests/support/FileTesting.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/ScreenLooks.h"

namespace velto {
namespace material_library_view_test {

using testing::EveryList;
using testing::kCourseworkClassID;

// Matches the whole accessible name, so a changed title, revision number or digest gives no
// button. Hidden buttons are skipped, which lets a null result stand for "not on offer now", as
// with the relink button of a closed history. The page must be shown first: in a page not yet
// shown, isVisible() is false for its children.
QPushButton* buttonNamed(const QWidget& page, const QString& accessibleName) {
    for (QPushButton* button : page.findChildren<QPushButton*>())
        if (button->accessibleName() == accessibleName && button->isVisible()) return button;
    return nullptr;
}

// Visible in Qt's sense: a label scrolled out of the viewport still counts, one inside a hidden
// parent does not. So this reads what the page currently holds, not just what fits in the window.
QStringList labelTexts(const QWidget& widget) {
    QStringList texts;
    for (const QLabel* label : widget.findChildren<QLabel*>())
        if (label->isVisible()) texts.push_back(label->text());
    return texts;
}

// The texts of a menu, with "—" for a divider.
QStringList menuTexts(const QMenu& menu) {
    QStringList texts;
    for (const QAction* action : menu.actions())
        texts.push_back(action->isSeparator() ? QStringLiteral("—") : action->text());
    return texts;
}

// The text must match exactly, including the single "…" character that ends several entries.
// Callers trigger the result directly, so a reworded entry has to be changed here and in the
// menuTexts() expectations together.
QAction* menuAction(const QMenu& menu, const QString& text) {
    for (QAction* action : menu.actions())
        if (action->text() == text) return action;
    return nullptr;
}

// Runs a real page over a real library, with a fake host in place of the desktop. The page writes
// its filter text and open history back into filter_ and expanded_, so tests can read them, preset
// them before show(), and see them survive a page that is thrown away and made again.
class MaterialLibraryViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        model_ = library_.startModel(host_);
        // A fatal failure here keeps the test body from running, though TearDown() still runs;
        // resetting a page that was never made is harmless.
        ASSERT_TRUE(model_->isReady());
        model_->setSelection(WorkspaceRoute::classDetail(kCourseworkClassID));
    }
    void TearDown() override { page_.reset(); }

    // Makes a new page that starts from the present filter_ and expanded_. The new page is
    // constructed before the assignment destroys the old one, so tests that want only one page
    // alive set page_ to null first.
    void show(QSize size = {900, 700}, Uuid classID = kCourseworkClassID) {
        page_ = std::make_unique<MaterialLibraryView>(*model_, classID, expanded_, filter_);
        // The page has no parent here to give it colours, so it takes the palette of the current
        // appearance and paints its own background. The appearance is read at this moment: a test
        // that changes the look must do so before show().
        page_->setPalette(WorkspacePalette::qtPalette(currentAppearance()));
        page_->setAutoFillBackground(true);
        page_->resize(size);
        page_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page_.get()));
    }
    // All files share one folder, so the same name always means the same path, and a second call
    // with it writes that file again.
    std::filesystem::path file(const std::string& name, const std::string& bytes) {
        const std::filesystem::path path = library_.folder() / "files" / name;
        std::filesystem::create_directories(path.parent_path());
        testing::writeFile(path, bytes);
        return path;
    }
    // Imports through the service, past the page and its open panel, then waits until the model
    // has the result. The returned material is a copy from the time of import: its
    // currentRevisionID still names the first revision after a later file revises it.
    SourceMaterial imported(const std::string& name, const std::string& bytes,
                            std::optional<Text> title = std::nullopt) {
        SourceMaterial material = MaterialService(library_.repository())
                                      .importMaterial(file(name, bytes), kCourseworkClassID,
                                                      std::move(title), "document");
        testing::refreshAndWait(*model_);
        return material;
    }
    // Throws on a missing row so that the test fails with a message instead of following a null
    // pointer. Tests ask for the menu again at each use, since a refresh may build the row anew
    // and its texts change with the history's state.
    QMenu& menuOf(const Uuid& materialID) {
        QMenu* menu = page_->actionsMenu(materialID);
        if (!menu) throw std::logic_error("no row for the material");
        return *menu;
    }
    // Sends key events rather than setting the text, so the page reacts as it does to a user.
    // Selecting everything first makes the typing replace the old filter. Empty text needs its own
    // branch: keyClicks() with an empty string sends no key and would leave the old filter in
    // place.
    void typeFilter(const QString& text) {
        page_->filterField()->setFocus();
        page_->filterField()->selectAll();
        if (text.isEmpty()) {
            QTest::keyClick(page_->filterField(), Qt::Key_Backspace);
        } else {
            QTest::keyClicks(page_->filterField(), text);
        }
    }

    // Declared first because temporaryFolder_ reads its folder while being constructed. Members
    // are destroyed in reverse order, so the page goes first, then the state it writes to, the
    // model, the host, and the library last.
    testing::CourseworkLibrary library_;
    // An original opened for another program is copied into the temporary folder: this test's.
    testing::ScopedEnvironment temporaryFolder_{"TMPDIR", library_.folder().string()};
    testing::FakeHost host_;
    std::unique_ptr<WorkspaceModel> model_;
    // The one material whose revision history is open, or nullopt when none is. Holding a single
    // id is what limits the page to one open history.
    std::optional<Uuid> expanded_;
    std::string filter_;
    std::unique_ptr<MaterialLibraryView> page_;
};

TEST_F(MaterialLibraryViewTest, AnEmptyClassInvitesAMaterialWhateverTheFilterAndEveryWayToAddOne) {
    filter_ = "lecture";
    show();
    // With no materials at all the class counts as empty even though a filter is set: noMatches is
    // kept for a class that has materials, none of which pass.
    EXPECT_EQ(page_->content(), MaterialLibraryView::Content::noMaterials);
    EXPECT_TRUE(labelTexts(*page_).contains("Add your first material"));
    EXPECT_TRUE(labelTexts(*page_).contains(
        "Import a class file, save a web link, or choose a source from University Services."));
    EXPECT_EQ(page_->filterField()->text(), "lecture");
    EXPECT_EQ(page_->filterField()->placeholderText(), "Filter materials");
    EXPECT_EQ(page_->filterField()->accessibleName(), "Filter materials by title or source");
    EXPECT_TRUE(page_->importActions()->isVisible());
    EXPECT_TRUE(page_->driveRow()->isVisible());
    EXPECT_EQ(page_->driveStatus()->text(), "No Google Drive folder linked.");

    page_->universityServicesButton()->click();
    EXPECT_EQ(model_->presentedEditor(), WorkspaceEditor(WorkspaceEditor::UniversityServices{
                                             kCourseworkClassID, UniversitySource::canvas}));
    EXPECT_EQ(menuTexts(*page_->addMaterialMenu()),
              (QStringList{"Import Files…", "Add Web Link…"}));
    menuAction(*page_->addMaterialMenu(), "Add Web Link…")->trigger();
    EXPECT_EQ(model_->presentedEditor(),
              WorkspaceEditor(WorkspaceEditor::WebLink{kCourseworkClassID, std::nullopt}));
    model_->setPresentedEditor(std::nullopt);

    // Two files through the open panel; the list appears with them, newest first.
    filter_.clear();
    // Clearing filter_ directly does not go through the field, so the page is replaced by one that
    // starts with the empty filter.
    page_ = nullptr;
    show();
    // The fake host answers the open panel from this queue, so the choice has to be queued before
    // the menu entry is triggered. One entry is one answer, here with two files.
    host_.fileChoices.push_back({file("week1.txt", "Sorting"), file("week2.md", "# Graphs")});
    menuAction(*page_->addMaterialMenu(), "Import Files…")->trigger();
    // The import may finish after trigger() returns, so the test waits for the list to replace the
    // empty state, at most five seconds. The assertion on two rows then checks that both files
    // arrived.
    testing::pumpUntil([&] { return page_->content() == MaterialLibraryView::Content::list; },
                       std::chrono::seconds(5));
    QApplication::processEvents();
    ASSERT_EQ(page_->visibleIDs().size(), 2u);
    const std::vector<SourceMaterial>& stored = model_->state().materials;
    // Which of the two files is newer is taken from the stored times rather than assumed. If the
    // times are equal, the stored order is expected: first file, then second.
    const bool secondIsNewer = stored.at(1).createdAt > stored.at(0).createdAt;
    const std::vector<Uuid> newestFirst = secondIsNewer
                                              ? std::vector<Uuid>{stored[1].id, stored[0].id}
                                              : std::vector<Uuid>{stored[0].id, stored[1].id};
    EXPECT_EQ(page_->visibleIDs(), newestFirst);
    EXPECT_TRUE(labelTexts(*page_).contains("week1"));
    EXPECT_TRUE(labelTexts(*page_).contains("week2"));
}

TEST_F(MaterialLibraryViewTest, TheFilterNarrowsTheListAndClearsFromTheFieldOrTheEmptyState) {
    const SourceMaterial resume = imported("cv.txt", "about me", Text("Résumé notes"));
    const SourceMaterial slides = imported("slides.PDF", "%PDF-1.4 slides", Text("Lecture"));
    show();
    EXPECT_FALSE(page_->clearFilterButton()->isVisible());

    // Matches "Résumé notes" without its accents or capital. The file is called cv.txt, so only
    // the title can have matched.
    typeFilter("resume");
    EXPECT_EQ(page_->visibleIDs(), std::vector<Uuid>{resume.id});
    EXPECT_EQ(filter_, "resume") << "the filter text is the class page's";
    EXPECT_TRUE(page_->clearFilterButton()->isVisible());
    EXPECT_TRUE(page_->filterFocused());

    // The title "Lecture" does not contain "pdf", so this match comes from outside the title, and
    // it ignores the capitals of slides.PDF.
    typeFilter("pdf");
    EXPECT_EQ(page_->visibleIDs(), std::vector<Uuid>{slides.id});

    // Blanks filter nothing, so both rows stay, yet the clear button is offered because the field
    // is not empty. The list and the button judge emptiness differently, and both answers are
    // wanted.
    typeFilter("   ");
    EXPECT_EQ(page_->visibleIDs().size(), 2u);
    EXPECT_TRUE(page_->clearFilterButton()->isVisible()) << "blanks are text";
    page_->clearFilterButton()->click();
    EXPECT_EQ(page_->filterField()->text(), "");
    EXPECT_EQ(filter_, "");
    EXPECT_FALSE(page_->clearFilterButton()->isVisible());

    typeFilter("nothing like this");
    EXPECT_EQ(page_->content(), MaterialLibraryView::Content::noMatches);
    EXPECT_TRUE(labelTexts(*page_).contains("No matching materials"));
    EXPECT_TRUE(labelTexts(*page_).contains("Try another title, filename, or source."));

    // A page made anew (another tab was shown meanwhile) starts with the page's filter.
    page_ = nullptr;
    show();
    EXPECT_EQ(page_->filterField()->text(), "nothing like this");
    EXPECT_EQ(page_->content(), MaterialLibraryView::Content::noMatches);
    page_->clearFilterOfEmptyState()->click();
    EXPECT_EQ(page_->content(), MaterialLibraryView::Content::list);
    EXPECT_EQ(page_->visibleIDs().size(), 2u);
    EXPECT_EQ(filter_, "");
}

TEST_F(MaterialLibraryViewTest, RowsReadTheirRevisionAndOfferTheMenuOfTheirKind) {
    // The title holds markup on purpose: a label or tooltip that took it for rich text would drop
    // the tags and show the word in bold.
    const SourceMaterial notes = imported("notes.txt", "first draft", Text("Notes <b>&</b> more"));
    const SourceMaterial web =
        MaterialService(library_.repository())
            .addWebLink(kCourseworkClassID, "Course site", "https://cs161.zantic.edu/");
    const SourceMaterial canvas = library_.importAssignment();
    testing::refreshAndWait(*model_);
    show();

    // Plain text titles and origins, also in tooltips.
    EXPECT_TRUE(labelTexts(*page_).contains("Notes <b>&</b> more"));
    QStringList tooltips;
    for (const QLabel* label : page_->row(notes.id)->findChildren<QLabel*>())
        tooltips.push_back(label->toolTip());
    // Qt guesses whether a tooltip is rich text, so the tooltips are expected in escaped form,
    // while the label holds the title as typed.
    EXPECT_TRUE(tooltips.contains(escapedToolTip("Notes <b>&</b> more")));
    EXPECT_TRUE(tooltips.contains(escapedToolTip(QString::fromStdString(notes.origin))));
    QPushButton* read = buttonNamed(*page_, "Read Notes <b>&</b> more, revision 1");
    ASSERT_NE(read, nullptr);
    read->click();
    // Copied before the second click, which replaces the presented citation. Both clicks cite the
    // same revision but carry different ids, so reading the same passage again still counts as a
    // new request.
    const SourceCitation first = *model_->presentedCitation();
    read->click();
    EXPECT_NE(model_->presentedCitation()->id, first.id);
    EXPECT_EQ(model_->presentedCitation()->revisionID, *notes.currentRevisionID);
    EXPECT_EQ(first.label, "Notes <b>&</b> more · revision 1");

    // The kind of material decides how its content is renewed: a file takes a revised file, a web
    // link is edited, and a coursework import is fetched again. Only the last also offers a
    // review, placed above the divider with the opening entry.
    EXPECT_EQ(menuTexts(menuOf(notes.id)),
              (QStringList{"Open Original", "—", "Add Revised File…", "Show Revision History"}));
    // QAction has no accessible name of its own, so the menu keeps one as a dynamic property. It
    // names the material, which the visible text leaves out.
    EXPECT_EQ(menuAction(menuOf(notes.id), "Add Revised File…")->property("accessibleName"),
              "Add revised file for Notes <b>&</b> more");
    EXPECT_EQ(menuTexts(menuOf(web.id)),
              (QStringList{"Open Website", "—", "Edit Web Link…", "Show Revision History"}));
    EXPECT_EQ(menuTexts(menuOf(canvas.id)),
              (QStringList{"Open Original", "Review Coursework…", "—",
                           "Reimport from University Services…", "Show Revision History"}));

    menuAction(menuOf(web.id), "Edit Web Link…")->trigger();
    // Editing passes the link's current revision, where adding a link passes nullopt; that value
    // is what tells the two uses of the same editor apart.
    EXPECT_EQ(model_->presentedEditor(),
              WorkspaceEditor(WorkspaceEditor::WebLink{kCourseworkClassID, web.currentRevisionID}));
    menuAction(menuOf(canvas.id), "Reimport from University Services…")->trigger();
    EXPECT_EQ(model_->presentedEditor(), WorkspaceEditor(WorkspaceEditor::UniversityServices{
                                             kCourseworkClassID, UniversitySource::canvas}));
    menuAction(menuOf(canvas.id), "Review Coursework…")->trigger();
    ASSERT_NE(page_->reviewSheet(), nullptr);
    EXPECT_TRUE(page_->reviewSheet()->isVisible());
    page_->reviewSheet()->close();
    QApplication::processEvents();
}

TEST_F(MaterialLibraryViewTest, OneHistoryIsOpenAtATimeAndARevisedFileLeadsIt) {
    const SourceMaterial notes = imported("notes.txt", "first draft", Text("Notes"));
    const SourceMaterial syllabus = imported("syllabus.txt", "week one", Text("Syllabus"));
    show();

    menuAction(menuOf(notes.id), "Show Revision History")->trigger();
    QApplication::processEvents();
    EXPECT_EQ(expanded_, notes.id);
    EXPECT_EQ(menuTexts(menuOf(notes.id)).back(), "Hide Revision History");
    EXPECT_NE(buttonNamed(*page_, "Relink original of Notes, revision 1"), nullptr);

    // A revised file becomes the current revision and heads the open history.
    host_.fileChoices.push_back({file("notes-v2.txt", "second draft")});
    menuAction(menuOf(notes.id), "Add Revised File…")->trigger();
    QApplication::processEvents();
    // The streamed message is evaluated only when the assertion fails, so the optional is
    // dereferenced only when it holds a text.
    ASSERT_FALSE(model_->errorMessage()) << *model_->errorMessage();
    EXPECT_EQ(host_.callsTo("chooseFiles").back().arguments.at(0), "Add Revised Material");
    EXPECT_TRUE(labelTexts(*page_).contains("TXT  ·  Revision 2"));
    // Keeps the part before the first " · " of each label that starts with "Revision ". The row's
    // own line starts with "TXT" and is left out, so the list holds just the history headings in
    // the order they are found, newest first.
    QStringList headings;
    for (const QString& text : labelTexts(*page_))
        if (text.startsWith("Revision ")) headings.push_back(text.section(" · ", 0, 0));
    EXPECT_EQ(headings, (QStringList{"Revision 2", "Revision 1"}));
    EXPECT_NE(buttonNamed(*page_, "Read Notes, revision 2"), nullptr);

    // Reading an exact older revision cites that one.
    const MaterialRevision older = page_->library().revisions(notes.id).back();
    QPushButton* readOlder =
        buttonNamed(*page_, "Read Notes, exact revision 1, digest " +
                                QString::fromStdString(older.original.sha256.substr(0, 12)));
    ASSERT_NE(readOlder, nullptr);
    readOlder->click();
    EXPECT_EQ(model_->presentedCitation()->revisionID, older.id);

    // A file over the limit: the service's sentence, nothing added.
    std::filesystem::resize_file(file("large.pdf", ""), MaterialService::maximumOriginalBytes + 1);
    // The path is spelled out here because calling file() again would write the file anew and lose
    // its size.
    host_.fileChoices.push_back({library_.folder() / "files" / "large.pdf"});
    menuAction(menuOf(notes.id), "Add Revised File…")->trigger();
    EXPECT_EQ(model_->errorMessage(), "The file exceeds the 32 MiB material import limit.");
    model_->setErrorMessage(std::nullopt);

    // Relinking with other bytes: the service's sentence.
    host_.fileChoices.push_back({file("other.txt", "other bytes")});
    // Relinking accepts only the bytes the revision was made from. "other bytes" differs from
    // "first draft", so the choice is refused although the file itself is readable.
    buttonNamed(*page_, "Relink original of Notes, revision 1")->click();
    EXPECT_EQ(model_->errorMessage(),
              "The citation does not identify a valid passage in this revision.");
    EXPECT_EQ(host_.callsTo("chooseFiles").back().arguments.at(0), "Relink Exact Original");

    // Opening the second history replaces the id in expanded_, which closes the first: its relink
    // button can no longer be found. Hiding the open one then leaves nullopt.
    menuAction(menuOf(syllabus.id), "Show Revision History")->trigger();
    QApplication::processEvents();
    EXPECT_EQ(expanded_, syllabus.id);
    EXPECT_EQ(buttonNamed(*page_, "Relink original of Notes, revision 1"), nullptr);
    menuAction(menuOf(syllabus.id), "Hide Revision History")->trigger();
    QApplication::processEvents();
    EXPECT_EQ(expanded_, std::nullopt);
}

TEST_F(MaterialLibraryViewTest, OpenOriginalRevealsProgramsAndOpensDocuments) {
    struct Case {
        std::string name;
        std::string bytes;
        // True when the file is handed to openFile; otherwise it is only revealed in the file
        // manager and the model carries a notice saying so.
        bool opened;
    };
    // The first case is a launcher by its extension. The second has no extension and holds the
    // bytes of a system executable, so only its content can give it away. The third is an ordinary
    // document.
    const Case cases[] = {
        {"syllabus.desktop", "[Desktop Entry]\nType=Application\nName=Syllabus\nExec=sh\n", false},
        {"notes", testing::readFile("/bin/true"), false},
        {"slides.pdf", "%PDF-1.7\n1 0 obj\n<< /Type /Catalog >>\nendobj\n%%EOF\n", true},
    };
    show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SourceMaterial material = imported(c.name, c.bytes);
        // Calls and notice are cleared for each case, after the import, so the counts below belong
        // to this one menu entry.
        host_.calls.clear();
        model_->setNotice(std::nullopt);
        menuAction(menuOf(material.id), "Open Original")->trigger();
        EXPECT_EQ(host_.callsTo("openFile").size(), c.opened ? 1u : 0u);
        EXPECT_EQ(host_.callsTo("revealInFileManager").size(), c.opened ? 0u : 1u);
        EXPECT_EQ(model_->notice().has_value(), !c.opened);
    }
}

TEST_F(MaterialLibraryViewTest, ANarrowPageStacksTheHeaderTheDriveRowAndTheHistoryLines) {
    const SourceMaterial notes = imported("notes.txt", "first draft", Text("Notes"));
    // Set before show() so that the history line exists from the start and can be measured in both
    // widths.
    expanded_ = notes.id;
    show({1000, 600});
    // The cast is unchecked: use this only on widgets laid out by FirstFittingLayout. Arrangement
    // 0 is the first one, used when there is width enough, and 1 is the stacked one it falls back
    // to.
    auto arrangement = [](QWidget* widget) {
        return static_cast<FirstFittingLayout*>(widget->layout())->currentArrangement();
    };
    QWidget* historyLine = page_->row(notes.id)->findChild<QWidget*>(
        QString::fromStdString(notes.currentRevisionID->string()));
    ASSERT_NE(historyLine, nullptr);
    EXPECT_EQ(arrangement(page_->header()), 0);
    EXPECT_EQ(arrangement(page_->driveRow()), 0);
    EXPECT_EQ(arrangement(historyLine), 0);
    QWidget* field = page_->filterField()->parentWidget();
    // Both positions are relative to the widget's parent, so the comparison has meaning only while
    // the two share one. Side by side, the buttons start above the field's bottom edge; stacked,
    // they start below it.
    EXPECT_LT(page_->importActions()->y(), field->geometry().bottom());

    page_->resize(360, 600);
    QApplication::processEvents();
    EXPECT_EQ(arrangement(page_->header()), 1);
    EXPECT_EQ(arrangement(page_->driveRow()), 1);
    EXPECT_EQ(arrangement(historyLine), 1);
    EXPECT_GT(page_->importActions()->y(), field->geometry().bottom());
}

TEST_F(MaterialLibraryViewTest, AClassNoLongerInTheLibraryHasNoDriveRow) {
    // No class in the library has this id. The page still shows its empty state and import buttons
    // and leaves out only the row that belongs to a stored class.
    show({900, 700}, fixtures::uuid(404));
    EXPECT_FALSE(page_->driveRow()->isVisible());
    EXPECT_EQ(page_->content(), MaterialLibraryView::Content::noMaterials);
    EXPECT_TRUE(page_->importActions()->isVisible());
}

TEST_F(MaterialLibraryViewTest, RowsAreBuiltAsTheyScrollIntoViewAndKeptWhenNothingChanged) {
    library_.addMaterials(80);
    testing::refreshAndWait(*model_);
    show({900, 700});
    // builtRowCount() counts row widgets, while visibleIDs() lists every material that passes the
    // filter, built or not. That is why it gives 80 below although fewer rows exist.
    const int built = page_->builtRowCount();
    EXPECT_GT(built, 0);
    EXPECT_LT(built, 80);
    EXPECT_EQ(page_->visibleIDs().size(), 80u);

    QWidget* firstRow = page_->row(page_->visibleIDs().front());
    // An update that alters nothing still brings a refresh. Getting the same widget back shows
    // that the row was kept rather than replaced by an equal one.
    library_.update([](ContextState&) {});
    testing::refreshAndWait(*model_);
    EXPECT_EQ(page_->row(page_->visibleIDs().front()), firstRow);

    // Scrolled through, the rows near the view are built and those left behind go.
    QScrollBar* bar = page_->list()->verticalScrollBar();
    // The maximum is read again at each step because it may move as rows are built. The limit of
    // 100 steps ends the loop even if the bottom is never reached.
    for (int step = 0; step < 100 && bar->value() < bar->maximum(); ++step) {
        bar->setValue(bar->value() + bar->pageStep());
        QApplication::processEvents();
    }
    EXPECT_LT(page_->builtRowCount(), 40);
    EXPECT_TRUE(page_->row(page_->visibleIDs().back()));
    EXPECT_EQ(page_->row(page_->visibleIDs()[1]), nullptr);
}

// A refresh that adds a material above, retitles one built row and moves another to another
// class rebuilds only the retitled row: every other built row stays (its widget, and the
// keyboard focus in it), the removed one goes, and the row with the keyboard stays where it was
// on screen.
TEST_F(MaterialLibraryViewTest, ARefreshRebuildsOnlyTheBuiltRowsThatChanged) {
    library_.addMaterials(80);
    testing::refreshAndWait(*model_);
    show({900, 700});
    const std::vector<Uuid> ids = page_->visibleIDs();
    ASSERT_EQ(ids.size(), 80u);
    // The first four rows each have a part: 0 is the one partly scrolled out, 1 is retitled, 2
    // leaves the class, and 3 stays unchanged and holds the focus.
    QWidget* steady = page_->row(ids[3]);
    QWidget* retitled = page_->row(ids[1]);
    ASSERT_NE(steady, nullptr);
    ASSERT_NE(retitled, nullptr);
    auto* actions = steady->findChild<QToolButton*>(QStringLiteral("materialActions"));
    ASSERT_NE(actions, nullptr);
    actions->setFocus();
    QScrollBar* bar = page_->list()->verticalScrollBar();
    bar->setValue(60);
    // The first row in view, partly scrolled out of it.
    QWidget* firstInView = page_->row(ids[0]);
    // Measured against the page, not the list's content: a row added above moves this one down in
    // the content, and the scrolling must make up for it.
    const int steadyOnScreen = steady->mapTo(page_.get(), QPoint()).y();

    const Uuid newest = library_.addMaterials(1, "Newest").front();
    library_.update([&](ContextState& state) {
        for (SourceMaterial& material : state.materials) {
            // A creation time later than that of the other materials, so that the new one sorts to
            // the front, above the rows already built.
            if (material.id == newest) material.createdAt = Instant{9e8};
            if (material.id == ids[1]) material.title = Text("Reading 2, corrected");
        }
        // Moved to another class: it leaves this class's list.
        ClassEnrollment other = fixtures::enrollment(fixtures::uuid(9'999));
        state.classes.push_back(other);
        for (SourceMaterial& material : state.materials)
            if (material.id == ids[2]) material.classID = other.id;
    });
    testing::refreshAndWait(*model_);

    const std::vector<Uuid> now = page_->visibleIDs();
    // 80 at the start, one added and one moved away.
    ASSERT_EQ(now.size(), 80u);
    EXPECT_EQ(now.front(), newest);
    EXPECT_EQ(std::count(now.begin(), now.end(), ids[2]), 0);
    EXPECT_EQ(page_->row(ids[2]), nullptr) << "the moved material's row is gone";
    EXPECT_EQ(page_->row(ids[3]), steady) << "an unchanged row is kept";
    // Asked of the page rather than the application, this gives the focused child even while the
    // window is not the active one.
    EXPECT_EQ(page_->focusWidget(), actions) << "with the focus in it";
    ASSERT_NE(page_->row(ids[1]), nullptr);
    EXPECT_NE(page_->row(ids[1]), retitled) << "the changed row is built again";
    bool showsNewTitle = false;
    for (QLabel* label : page_->row(ids[1])->findChildren<QLabel*>())
        showsNewTitle |= label->text() == "Reading 2, corrected";
    EXPECT_TRUE(showsNewTitle);
    ASSERT_NE(page_->row(newest), nullptr);
    EXPECT_EQ(page_->row(ids[0]), firstInView);
    EXPECT_EQ(steady->mapTo(page_.get(), QPoint()).y(), steadyOnScreen)
        << "the row with the keyboard stays where it was, with the new one above it";
    // Assistive technology lists the rows in their order as children: the new and the rebuilt
    // rows are heard above the kept one, where they show.
    const QObjectList rows = steady->parentWidget()->children();
    EXPECT_LT(rows.indexOf(page_->row(newest)), rows.indexOf(steady));
    EXPECT_LT(rows.indexOf(page_->row(ids[1])), rows.indexOf(steady));
}

// A host whose open panel returns after something else happened behind it.
class BusyHost : public testing::FakeHost {
  public:
    std::function<void()> whilePanelOpen;
    std::vector<std::filesystem::path> chooseFiles(const std::string& title,
                                                   const std::string& message, bool allowsMultiple,
                                                   const std::vector<std::string>& types) override {
        // Runs before the choice is returned, so the caller still receives chosen files, but into
        // a situation that has changed. An empty function is skipped.
        if (whilePanelOpen) whilePanelOpen();
        return FakeHost::chooseFiles(title, message, allowsMultiple, types);
    }
};

TEST(MaterialLibraryViewPanels, APageClosedWhileThePanelWasOpenAddsNothing) {
    testing::CourseworkLibrary library;
    BusyHost host;
    std::unique_ptr<WorkspaceModel> model = library.startModel(host);
    const std::filesystem::path first = library.folder() / "notes.txt";
    testing::writeFile(first, "first draft");
    const SourceMaterial notes =
        MaterialService(library.repository())
            .importMaterial(first, kCourseworkClassID, std::nullopt, "document");
    testing::refreshAndWait(*model);
    const std::filesystem::path second = library.folder() / "notes-v2.txt";
    testing::writeFile(second, "second draft");

    std::optional<Uuid> expanded;
    std::string filter;
    auto page = std::make_unique<MaterialLibraryView>(*model, kCourseworkClassID, expanded, filter);
    // Destroys the page from inside its own revise() call, while that call waits for the panel.
    // After the panel returns, revise() must not touch the page's members.
    host.whilePanelOpen = [&] { page.reset(); };
    host.fileChoices.push_back({second});
    page->revise(notes.id);
    // Null only if the callback ran, so this confirms that the panel was opened. The library is
    // then read afresh and must hold just the first revision, with no error reported.
    EXPECT_EQ(page, nullptr);
    library.repository().refresh();
    EXPECT_EQ(library.repository().state().materialRevisions.size(), 1u);
    EXPECT_FALSE(model->errorMessage());
}

class MaterialLibraryScreens : public MaterialLibraryViewTest,
                               public ::testing::WithParamInterface<bool> {};

TEST_P(MaterialLibraryScreens, Render) {
    const bool dark = GetParam();
    // Stands for the whole test body, so every page below is made and saved in this look.
    const testing::ScopedLook desktop(dark);
    const std::string look = dark ? "dark" : "light";

    show({980, 660});
    testing::saveScreen(*page_, "material-library-empty-" + look);

    const SourceMaterial notes =
        imported("week-3-notes.md", "# Divide and conquer", Text("Week 3 notes: divide & conquer"));
    MaterialService(library_.repository())
        .addWebLink(kCourseworkClassID, "Course website", "https://cs161.zantic.edu/");
    library_.importAssignment();
    imported("slides.pdf", "%PDF-1.4 not really a pdf", Text("Lecture 4 slides"));
    // Gives the notes a second revision, so that the open history in the next screens has more
    // than one line. The service writes past the model, hence the refresh.
    MaterialService(library_.repository())
        .reviseMaterial(notes.id, file("week-3-notes-v2.md", "# Divide and conquer, revised"));
    testing::refreshAndWait(*model_);
    expanded_ = notes.id;
    page_ = nullptr;
    show({980, 660});
    testing::saveScreen(*page_, "material-library-" + look);
    page_->resize(420, 760);
    QApplication::processEvents();
    testing::saveScreen(*page_, "material-library-narrow-" + look);

    typeFilter("zzz");
    testing::saveScreen(*page_, "material-library-no-match-" + look);
    // The look ends with the test body, before TearDown() runs, so the page is destroyed here
    // while its look still holds.
    page_.reset();
}

INSTANTIATE_TEST_SUITE_P(Looks, MaterialLibraryScreens, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "dark" : "light"; });

}  // namespace material_library_view_test
}  // namespace velto

// ---- The list as every list

namespace velto::material_library_view_test {

// Forty materials, more than the tab shows; the changes come from another writer.
class MaterialListUnderTest : public testing::ListOnLibrary<testing::CourseworkLibrary> {
  public:
    // The materials are added before the model starts, so it has them from its first state and the
    // page is built with a full list.
    MaterialListUnderTest() {
        library_.addMaterials(40);
        startModel();
        model_->setSelection(WorkspaceRoute::classDetail(kCourseworkClassID));
        page_ =
            std::make_unique<MaterialLibraryView>(*model_, kCourseworkClassID, expanded_, filter_);
        showActive(*page_, QSize(900, 600));
    }

    RowList& list() override { return *page_->rows(); }
    // The proposal goes to another class, so the library changes while the records of this list
    // stay as they are.
    void changeElsewhere() override { proposeInto(testing::kTermlessClassID); }
    void removeRecord(std::size_t index) override {
        // Moved to another class, it leaves this one's list.
        const Uuid gone = recordAt(index);
        write([&](ContextState& state) {
            for (SourceMaterial& material : state.materials)
                if (material.id == gone) material.classID = testing::kTermlessClassID;
        });
    }

  private:
    // Declared before page_, which writes to this and to filter_, so that both outlive it.
    std::optional<Uuid> expanded_;
    std::string filter_;
    std::unique_ptr<MaterialLibraryView> page_;
};

INSTANTIATE_TEST_SUITE_P(Materials, EveryList,
                         ::testing::Values(testing::ListCase{
                             "Materials",
                             [] { return std::make_unique<MaterialListUnderTest>(); }}),
                         testing::listCaseName);

}  // namespace velto::material_library_view_test
