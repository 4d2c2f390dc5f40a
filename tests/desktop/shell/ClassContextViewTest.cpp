// The class page through the real workspace window on a real library: the cover as the library
// document has it, the class actions menu, the page of each tab, and what the page keeps for
// its tabs while its class stays shown.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QSplitter>
#include <QTest>
#include <QToolButton>

#include "Velto_Desktop/capture/ClassCaptureView.h"
#include "Velto_Desktop/classes/ActivityHistoryView.h"
#include "Velto_Desktop/classes/ClassContextView.h"
#include "Velto_Desktop/classes/ClassSearchView.h"
#include "Velto_Desktop/classes/CourseSectionPicker.h"
#include "Velto_Desktop/classes/CourseworkListView.h"
#include "Velto_Desktop/classes/MaterialLibraryView.h"
#include "Velto_Desktop/common/DisclosureGroup.h"
#include "Velto_Desktop/editors/ActivityEditor.h"
#include "Velto_Desktop/editors/CourseworkEditor.h"
#include "Velto_Desktop/editors/CourseworkReviewView.h"
#include "Velto_Desktop/lectures/LectureLibraryView.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/shell/WorkspaceSidebar.h"
#include "Velto_Desktop/shell/WorkspaceView.h"
#include "Velto_Desktop/shell/WorkspaceWindow.h"
#include "core/ContextRepository.h"
#include "tests/desktop/shell/WorkspaceWindowTesting.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/HistoryTesting.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/RepositoryTesting.h"

namespace velto {
namespace class_context_view_test {

// Drives the class page by mouse clicks and model calls in a shown workspace window, and reads the
// outcome from the page's child widgets and accessors. SetUp stores a term and two classes, starts
// the model on that library and selects the first class, so each test begins on that class's page.
// Tests that change the library write through library_ and then wait for a model refresh before
// they look at the page again. The page is looked up anew on each use, because a change of
// selection or tab may replace the widgets behind it.
const Uuid kTermID = fixtures::uuid(1);
const Uuid kClassID = fixtures::uuid(11);
// Lets a test leave the first class and come back to it.
const Uuid kOtherClassID = fixtures::uuid(12);

class ClassContextViewTest : public testing::WorkspaceWindowFixture<>, public ::testing::Test {
  protected:
    // The library is filled before the model starts, so the model's first state already holds the
    // classes. A failed ASSERT here ends SetUp, and GoogleTest then skips the test body, which
    // would otherwise use a missing page.
    void SetUp() override {
        library_.update([](ContextState& state) {
            state.terms.push_back(fixtures::term(kTermID, "Fall 2026"));
            // The spaces around the code are deliberate: the badge must show them, while the
            // navigation title must come out trimmed as "CS 161".
            ClassEnrollment algorithms = fixtures::enrollment(kClassID, kTermID, " CS 161 ");
            // The ampersand and the angle brackets would be altered on screen by a label that took
            // them for a shortcut mark or markup.
            algorithms.title = "Design & Analysis of <Algorithms>";
            algorithms.instructor = "Tim Roughgarden";
            // An empty section must leave no gap or extra separator in the details line, which
            // then joins just the instructor and the location.
            algorithms.section = "";
            algorithms.location = Text("Gates B1");
            state.classes.push_back(algorithms);
            state.classes.push_back(fixtures::enrollment(kOtherClassID, kTermID, "BIO 110"));
        });
        model_ = library_.startModel(host_);
        ASSERT_TRUE(model_->isReady());
        ASSERT_TRUE(showActiveWindow());
        model_->setSelection(WorkspaceRoute::classDetail(kClassID));
    }

    // Gives null when the window shows some other kind of page, since qobject_cast checks the
    // type. The central widget is dereferenced unchecked, so it has to be a WorkspaceView.
    ClassContextView* page() const {
        auto& view = *qobject_cast<WorkspaceView*>(window_->centralWidget());
        return qobject_cast<ClassContextView*>(view.page());
    }
    // A missing label and a hidden one both give a null string, so a comparison with real text
    // fails for either. Visibility is judged relative to the page and does not depend on the state
    // of the window around it.
    QString labelText(const char* name) const {
        auto* label = page()->findChild<QLabel*>(QString::fromLatin1(name));
        return label && label->isVisibleTo(page()) ? label->text() : QString();
    }
    void pick(CourseSection section) const {
        QTest::mouseClick(page()->picker().tab(section), Qt::LeftButton);
    }
};

TEST_F(ClassContextViewTest, CoverShowsTheClassAsTheLibraryHasItNow) {
    ASSERT_NE(page(), nullptr);
    EXPECT_EQ(page()->navigationTitle(), QStringLiteral("CS 161"));
    EXPECT_EQ(page()->windowTitle(), QStringLiteral("CS 161"));
    EXPECT_EQ(labelText("courseCodeBadge"), QStringLiteral(" CS 161 ")) << "as stored";
    EXPECT_EQ(labelText("termName"), QStringLiteral("Fall 2026"));
    // The mark exists for an unarchived class too and is merely hidden; the lookup is
    // dereferenced, so leaving the widget out would crash here.
    EXPECT_FALSE(page()->findChild<QWidget*>(QStringLiteral("archivedMark"))->isVisibleTo(page()));
    EXPECT_EQ(labelText("classTitle"), QStringLiteral("Design & Analysis of <Algorithms>"));
    auto* title = page()->findChild<QLabel*>(QStringLiteral("classTitle"));
    // text() returns the same string whatever the format, so the comparison above cannot show that
    // the brackets are drawn literally. The format has to be checked by itself.
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    QAccessibleInterface* heading = QAccessible::queryAccessibleInterface(title);
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->role(), QAccessible::Heading);
    EXPECT_EQ(heading->text(QAccessible::Name),
              QStringLiteral("Design & Analysis of <Algorithms>"));
    EXPECT_EQ(labelText("classDetails"), QStringLiteral("Tim Roughgarden  \u00B7  Gates B1"));
    EXPECT_EQ(labelText("materialCount"), QStringLiteral("0 materials"));
    EXPECT_EQ(labelText("entryCount"), QStringLiteral("0 entries"));
    EXPECT_EQ(labelText("lectureCount"), QStringLiteral("0 lectures"));
    testing::saveScreen(*window_, "class-page-cover");

    // Another writer renames the term, archives the class and adds one of each record.
    ClassContextView* shown = page();
    // The page's address is kept before the library changes, so that the comparison after the
    // refresh can tell an updated page from a rebuilt one.
    ContextRepository& repository = library_.repository();
    const fixtures::MaterialWithRevision material =
        testing::storeTitledMaterial(repository, kClassID, 1, "Syllabus");
    const fixtures::RecordingWithTranscript lecture =
        fixtures::recording(kClassID, fixtures::uuid(105), fixtures::uuid(106));
    repository.storePayload(R"({"cues":[]})", std::string(kTranscriptMediaType));
    library_.update([&](ContextState& state) {
        // front() is the term and the class that SetUp pushed first, so the changes hit the class
        // on show and not the second one.
        state.terms.front().name = "Autumn 2026";
        state.classes.front().archived = true;
        state.materials.push_back(material.material);
        state.materialRevisions.push_back(material.revision);
        state.recordings.push_back(lecture.recording);
        state.transcriptRevisions.push_back(lecture.transcript);
    });
    // The entry is stored by its own helper, outside the state update above; the single refresh
    // that follows brings both writes to the page.
    testing::storeEntry(
        repository, fixtures::activity(kClassID, fixtures::uuid(103), fixtures::uuid(104)).entry);
    testing::refreshAndWait(*model_);
    ASSERT_EQ(page(), shown) << "the same class keeps its page";
    EXPECT_EQ(labelText("termName"), QStringLiteral("Autumn 2026"));
    EXPECT_TRUE(page()->findChild<QWidget*>(QStringLiteral("archivedMark"))->isVisibleTo(page()));
    // One record takes the singular form, while the zero checked earlier takes the plural.
    EXPECT_EQ(labelText("materialCount"), QStringLiteral("1 material"));
    EXPECT_EQ(labelText("entryCount"), QStringLiteral("1 entry"));
    EXPECT_EQ(labelText("lectureCount"), QStringLiteral("1 lecture"));
}

TEST_F(ClassContextViewTest, ClassActionsMenuHoldsTheClassCommandsWithoutOpen) {
    QToolButton* actions = page()->classActionsButton();
    EXPECT_EQ(actions->accessibleName(), QStringLiteral("Class actions"));
    EXPECT_EQ(actions->toolTip(), QStringLiteral("Class actions"));
    EXPECT_EQ(actions->text(), QStringLiteral("Class actions"));
    ASSERT_NE(actions->menu(), nullptr);
    // Emitting the signal makes the menu fill itself without popping it up on screen.
    emit actions->menu()->aboutToShow();
    QStringList titles;
    for (QAction* action : actions->menu()->actions())
        if (!action->isSeparator()) titles << action->text();
    // front() and back() below need at least one title.
    ASSERT_FALSE(titles.isEmpty());
    EXPECT_EQ(titles.front(), QStringLiteral("Edit Class…"));
    EXPECT_FALSE(titles.contains(QStringLiteral("Open Class")));
    EXPECT_EQ(titles.back(), QStringLiteral("Archive Class"));

    // Built again as it opens: the archive switch follows the class.
    library_.update([](ContextState& state) { state.classes.front().archived = true; });
    testing::refreshAndWait(*model_);
    emit actions->menu()->aboutToShow();
    // The actions are fetched again because the menu was rebuilt. Separators are not filtered
    // here, so the archive switch must be the very last entry.
    EXPECT_EQ(actions->menu()->actions().back()->text(), QStringLiteral("Unarchive Class"));
}

TEST_F(ClassContextViewTest, EachTabShowsItsOwnPageAndOnlyThat) {
    ASSERT_EQ(page()->selectedTab(), CourseSection::materials);
    EXPECT_NE(qobject_cast<MaterialLibraryView*>(page()->tabPage()), nullptr);
    // Materials comes last because it is the tab selected at the start: placed there, its click is
    // a real switch back from another tab.
    const struct {
        CourseSection section;
        const QMetaObject* type;
    } tabs[] = {
        {CourseSection::history, &ActivityHistoryView::staticMetaObject},
        {CourseSection::coursework, &CourseworkListView::staticMetaObject},
        {CourseSection::search, &ClassSearchView::staticMetaObject},
        {CourseSection::lectures, &LectureLibraryView::staticMetaObject},
        {CourseSection::capture, &ClassCaptureView::staticMetaObject},
        {CourseSection::materials, &MaterialLibraryView::staticMetaObject},
    };
    for (const auto& tab : tabs) {
        pick(tab.section);
        EXPECT_EQ(page()->selectedTab(), tab.section);
        ASSERT_NE(page()->tabPage(), nullptr);
        // Comparing meta objects demands the exact class, where a qobject_cast would also accept a
        // subclass.
        EXPECT_EQ(page()->tabPage()->metaObject(), tab.type);
        // findChildren searches the whole tree and finds hidden widgets too, so a search page that
        // was only hidden would still be counted once the lectures tab is picked.
        EXPECT_EQ(page()->findChildren<ClassSearchView*>().size(),
                  tab.section == CourseSection::search ? 1 : 0)
            << "the pages of other tabs are gone";
    }
}

TEST_F(ClassContextViewTest, TabValuesSurviveOtherTabsOfTheClassAndNotAnotherClass) {
    // What the tab pages write through their bindings.
    page()->materialFilter() = "lab";
    page()->expandedMaterial() = fixtures::uuid(101);
    page()->selectedRecording() = fixtures::uuid(105);
    page()->showUnassigned() = true;
    // Each pass goes to a tab and back to materials, so a failure names the tab whose visit lost
    // the filter.
    for (CourseSection section : kCourseSections) {
        pick(section);
        pick(CourseSection::materials);
        EXPECT_EQ(page()->materialFilter(), "lab") << "after " << title(section);
    }
    EXPECT_EQ(page()->expandedMaterial(), fixtures::uuid(101));
    EXPECT_EQ(page()->selectedRecording(), fixtures::uuid(105));
    EXPECT_TRUE(page()->showUnassigned());

    // Leaving from coursework makes the reset visible: had materials been selected, the check of
    // the tab after the return would prove nothing.
    pick(CourseSection::coursework);
    model_->setSelection(WorkspaceRoute::classDetail(kOtherClassID));
    model_->setSelection(WorkspaceRoute::classDetail(kClassID));
    EXPECT_EQ(page()->selectedTab(), CourseSection::materials);
    EXPECT_EQ(page()->materialFilter(), "");
    EXPECT_EQ(page()->expandedMaterial(), std::nullopt);
    EXPECT_EQ(page()->selectedRecording(), std::nullopt);
    EXPECT_FALSE(page()->showUnassigned());
}

TEST_F(ClassContextViewTest, ANarrowWindowShowsTheTabTitlesAloneOnOneLine) {
    EXPECT_TRUE(page()->picker().showsSymbols());
    // The smallest window with the sidebar dragged to its widest: the narrowest class page.
    window_->resize(window_->minimumSize());
    auto& view = *qobject_cast<WorkspaceView*>(window_->centralWidget());
    view.splitter().setSizes({WorkspaceSidebar::kMaximumWidth, window_->width()});
    // Lets pending resize and layout events run, so that the positions read below are those of the
    // narrow window.
    QApplication::processEvents();
    const CourseSectionPicker& picker = page()->picker();
    EXPECT_FALSE(picker.showsSymbols());
    for (CourseSection section : kCourseSections) {
        // Equal tops mean that no tab has wrapped to a second line.
        EXPECT_EQ(picker.tab(section)->y(), picker.tab(CourseSection::materials)->y());
        // right() is the last column inside the tab: one at x 300 that is 80 wide gives 379.
        EXPECT_LE(picker.tab(section)->geometry().right(), page()->width())
            << title(section) << " fits the page";
    }
    testing::saveScreen(*window_, "class-page-narrow");
}

TEST_F(ClassContextViewTest, SearchScopeStartsCollapsedEachTimeTheTabIsShown) {
    pick(CourseSection::search);
    auto* search = qobject_cast<ClassSearchView*>(page()->tabPage());
    ASSERT_NE(search, nullptr);
    EXPECT_FALSE(search->showScope());
    // The scope is opened first, so that finding it collapsed later shows a reset and not just the
    // untouched default.
    QTest::mouseClick(search->scopeGroup()->header(), Qt::LeftButton);
    EXPECT_TRUE(search->showScope());

    pick(CourseSection::materials);
    pick(CourseSection::search);
    // The search page went away with the switch to materials, so the old pointer must not be used
    // and the page is fetched again.
    search = qobject_cast<ClassSearchView*>(page()->tabPage());
    ASSERT_NE(search, nullptr);
    EXPECT_FALSE(search->showScope());
}

}  // namespace class_context_view_test
}  // namespace velto
