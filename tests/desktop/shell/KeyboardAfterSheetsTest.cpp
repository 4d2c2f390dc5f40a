// Where the keyboard is once a sheet closes: on the page a saved sheet opened ("Add a Class"),
// else back on the control that opened it, or on that control in the row that replaced its row
// meanwhile; no other control is heard getting it on the way. In plain windows, and in the real
// workspace window over a real library.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Velto_Desktop/classes/ClassContextView.h"
#include "Velto_Desktop/classes/CourseSectionPicker.h"
#include "Velto_Desktop/classes/CourseworkListView.h"
#include "Velto_Desktop/common/KeyboardAfterSheets.h"
#include "Velto_Desktop/editors/ActivityEditor.h"
#include "Velto_Desktop/editors/ClassEditor.h"
#include "Velto_Desktop/editors/CourseworkEditor.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/shell/Presenter.h"
#include "Velto_Desktop/shell/WorkspaceSidebar.h"
#include "Velto_Desktop/shell/WorkspaceView.h"
#include "Velto_Desktop/shell/WorkspaceWindow.h"
#include "tests/desktop/shell/WorkspaceWindowTesting.h"
#include "tests/support/CourseworkLibrary.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/HistoryTesting.h"
#include "tests/support/ModelFixtures.h"

namespace velto {
namespace keyboard_after_sheets_test {

// The controls that get the keyboard while `act` runs and the event loop settles, by accessible
// name (else object name, else text); a window that has no control with the keyboard for a
// moment, while a sheet closes, is not a control heard.
class KeyboardMoves {
  public:
    KeyboardMoves() {
        watch_ = QObject::connect(qApp, &QApplication::focusChanged, [this](QWidget*, QWidget* to) {
            if (to) moves_.push_back(nameOf(*to));
        });
    }
    ~KeyboardMoves() { QObject::disconnect(watch_); }
    KeyboardMoves(const KeyboardMoves&) = delete;
    KeyboardMoves& operator=(const KeyboardMoves&) = delete;

    static std::string nameOf(const QWidget& widget) {
        if (!widget.accessibleName().isEmpty()) return widget.accessibleName().toStdString();
        if (!widget.objectName().isEmpty()) return widget.objectName().toStdString();
        if (const auto* button = qobject_cast<const QAbstractButton*>(&widget))
            return button->text().toStdString();
        return widget.metaObject()->className();
    }
    const std::vector<std::string>& moves() const { return moves_; }

  private:
    QMetaObject::Connection watch_;
    std::vector<std::string> moves_;
};

// Until `sheet` is the window in front, with the keyboard. (QTest's wait for an active window
// also holds for a sheet while the window under it is still in front.)
bool inFront(QWidget* sheet) {
    return testing::pumpUntil([&] { return QApplication::activeWindow() == sheet; });
}

// Until `dialog` has closed and its window has the keyboard again.
bool closedAndBack(const QPointer<QDialog>& dialog, QWidget& window) {
    return testing::pumpUntil([&] {
        return (dialog.isNull() || !dialog->isVisible()) && window.isActiveWindow() &&
               QApplication::focusWidget();
    });
}

// A window with a page of rows, each the row of a record with an "Edit" button that opens a
// sheet over the window, and a second page to show in its place.
class RowsWindow {
  public:
    RowsWindow() {
        installKeyboardAfterSheets();
        window.resize(600, 400);
        auto* column = new QVBoxLayout(&window);
        other = new QPushButton(QStringLiteral("Elsewhere"));
        column->addWidget(other);
        secondEntry = new QPushButton(QStringLiteral("Second page"));
        column->addWidget(secondEntry);
        page = new QWidget;
        column->addWidget(page);
        rows = new QVBoxLayout(page);
        for (const char* record : {"A", "B", "C"}) rows->addWidget(makeRow(record));
        secondPage = new QWidget;
        auto* secondColumn = new QVBoxLayout(secondPage);
        secondColumn->addWidget(new QPushButton(QStringLiteral("First of the second page")));
        secondColumn->addWidget(new QPushButton(QStringLiteral("Second of the second page")));
        column->addWidget(secondPage);
        secondPage->hide();
        setShownPage(window, page, nullptr);
        window.show();
        window.activateWindow();
    }

    QWidget* makeRow(const QString& record) {
        auto* row = new QWidget;
        setRowRecord(*row, record);
        auto* line = new QHBoxLayout(row);
        auto* read = new QPushButton(QStringLiteral("Read ") + record);
        auto* edit = new QPushButton(QStringLiteral("Edit"));
        edit->setAccessibleName(QStringLiteral("Edit ") + record);
        line->addWidget(read);
        line->addWidget(edit);
        return row;
    }
    QPushButton* button(const QString& accessibleName) const {
        for (QPushButton* each : window.findChildren<QPushButton*>())
            if (each->isVisible() &&
                (each->accessibleName() == accessibleName ||
                 (each->accessibleName().isEmpty() && each->text() == accessibleName)))
                return each;
        return nullptr;
    }
    // Row `index` built again, as a list that rebuilds its rows does.
    void rebuildRow(int index, const QString& record) {
        QWidget* old = rows->itemAt(index)->widget();
        rows->removeWidget(old);
        old->hide();
        old->deleteLater();
        rows->insertWidget(index, makeRow(record));
    }
    void showSecondPage(bool withEntry) {
        page->hide();
        secondPage->show();
        setShownPage(window, secondPage, withEntry ? secondEntry : nullptr);
    }

    // Opens a sheet from the control with the keyboard, runs `meanwhile` while it is open and
    // closes it as `accepted`; the controls that got the keyboard from the closing on.
    std::vector<std::string> sheetFrom(QWidget& opener, const std::function<void()>& meanwhile,
                                       bool accepted) {
        opener.setFocus(Qt::TabFocusReason);
        auto* sheet = new QDialog(&window);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->setWindowModality(Qt::WindowModal);
        auto* field = new QLineEdit(sheet);
        sheet->open();
        EXPECT_TRUE(inFront(sheet));
        field->setFocus();
        meanwhile();
        QApplication::processEvents();
        KeyboardMoves heard;
        const QPointer<QDialog> open = sheet;
        if (accepted) {
            sheet->accept();
        } else {
            sheet->reject();
        }
        EXPECT_TRUE(closedAndBack(open, window));
        return heard.moves();
    }

    QWidget window;
    QPushButton* other = nullptr;
    QPushButton* secondEntry = nullptr;  // the control that stands for the second page
    QWidget* page = nullptr;
    QVBoxLayout* rows = nullptr;
    QWidget* secondPage = nullptr;
};

TEST(KeyboardAfterSheetsTest, TheKeyboardGoesBackToTheOpenerOrToItsRowsReplacement) {
    struct Case {
        const char* what;
        const char* opener;
        std::function<void(RowsWindow&)> meanwhile;
        bool accepted;
        std::string after;
    };
    const Case cases[] = {
        {"nothing changed", "Edit B", [](RowsWindow&) {}, false, "Edit B"},
        {"the row kept, another rebuilt", "Edit B",
         [](RowsWindow& rows) { rows.rebuildRow(0, QStringLiteral("A")); }, true, "Edit B"},
        {"the opener's row rebuilt", "Edit B",
         [](RowsWindow& rows) { rows.rebuildRow(1, QStringLiteral("B")); }, true, "Edit B"},
        {"the opener's row rebuilt, another control of it", "Read B",
         [](RowsWindow& rows) { rows.rebuildRow(1, QStringLiteral("B")); }, false, "Read B"},
        {"rows rebuilt around the opener's, in another place", "Edit C",
         [](RowsWindow& rows) {
             rows.rebuildRow(2, QStringLiteral("A"));
             rows.rebuildRow(0, QStringLiteral("C"));
         },
         true, "Edit C"},
        {"the page changed under a saved sheet", "Edit B",
         [](RowsWindow& rows) { rows.showSecondPage(true); }, true, "Second page"},
        {"the page changed under a saved sheet, nothing standing for it", "Edit B",
         [](RowsWindow& rows) { rows.showSecondPage(false); }, true, "First of the second page"},
        {"the page changed under a cancelled sheet", "Elsewhere",
         [](RowsWindow& rows) { rows.showSecondPage(true); }, false, "Elsewhere"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RowsWindow rows;
        ASSERT_TRUE(QTest::qWaitForWindowActive(&rows.window));
        QPushButton* opener = rows.button(QString::fromLatin1(c.opener));
        ASSERT_NE(opener, nullptr);
        const std::vector<std::string> heard = rows.sheetFrom(
            *opener, [&] { c.meanwhile(rows); }, c.accepted);
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        EXPECT_EQ(KeyboardMoves::nameOf(*QApplication::focusWidget()), c.after);
        EXPECT_EQ(heard, std::vector<std::string>{c.after}) << "nothing else heard";
    }
}

// The real window: "Add a Class" from the keyboard, with the keyboard on the sidebar's "Class
// Library" row.
class AddAClassTest : public testing::WorkspaceWindowFixture<>, public ::testing::Test {
  protected:
    void SetUp() override {
        library_.update([](ContextState& state) {
            state.classes.push_back(fixtures::enrollment(fixtures::uuid(7), std::nullopt, "BIO"));
        });
        model_ = library_.startModel(host_);
        ASSERT_TRUE(model_->isReady());
        ASSERT_TRUE(showActiveWindow());
    }

    WorkspaceView& view() const { return *qobject_cast<WorkspaceView*>(window_->centralWidget()); }

    // Ctrl+Shift+N typed on the "Class Library" row, and the sheet it opens.
    ClassEditor* addAClass() {
        QAbstractButton* library = view().sidebar().rowButton(WorkspaceRoute::welcome());
        library->setFocus(Qt::TabFocusReason);
        QTest::keyClick(library, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
        // A sheet closed once its save landed is let go a turn later: the one shown is the new.
        if (!testing::pumpUntil([&] {
                const QDialog* sheet = view().presenter().editorSheet();
                return sheet && sheet->isVisible();
            }))
            return nullptr;
        auto* sheet = qobject_cast<ClassEditor*>(view().presenter().editorSheet());
        if (!sheet || !inFront(sheet)) return nullptr;
        return sheet;
    }
};

// Saved, the new class's page opens, and the keyboard is on its row in the sidebar, which
// says which page opened: not on "Class Library", where the next Return would leave the page.
TEST_F(AddAClassTest, SavedTheKeyboardIsOnTheNewClassRowAndCancelledBackWhereItWas) {
    ClassEditor* sheet = addAClass();
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(sheet->focusWidget(), sheet->titleField());
    QTest::keyClicks(sheet->titleField(), "Comparative Literature");
    KeyboardMoves heard;
    QTest::keyClick(sheet->titleField(), Qt::Key_Return);
    ASSERT_TRUE(closedAndBack(sheet, *window_));

    const std::optional<WorkspaceRoute> opened = model_->selection();
    ASSERT_TRUE(opened && opened->classID());
    auto* page = qobject_cast<ClassContextView*>(view().page());
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->cover().title, "Comparative Literature");
    QAbstractButton* row = view().sidebar().rowButton(*opened);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), row)
        << "the keyboard is on " << KeyboardMoves::nameOf(*QApplication::focusWidget());
    EXPECT_EQ(heard.moves(), std::vector<std::string>{KeyboardMoves::nameOf(*row)})
        << "nothing else heard on the way";
    // Return on it keeps the page.
    QTest::keyClick(row, Qt::Key_Return);
    EXPECT_EQ(model_->selection(), opened);

    // Escape: nothing opened, and the keyboard is back on the row it was typed on.
    sheet = addAClass();
    ASSERT_NE(sheet, nullptr);
    KeyboardMoves back;
    QTest::keyClick(sheet->titleField(), Qt::Key_Escape);
    ASSERT_TRUE(closedAndBack(sheet, *window_));
    QAbstractButton* library = view().sidebar().rowButton(WorkspaceRoute::welcome());
    EXPECT_EQ(QApplication::focusWidget(), library);
    EXPECT_EQ(back.moves(), std::vector<std::string>{KeyboardMoves::nameOf(*library)});
}

// The real window: a sheet opened from a row's button, saved, while the library change it makes
// redraws the list.
class RowSheetTest : public testing::WorkspaceWindowFixture<testing::CourseworkLibrary>,
                     public ::testing::Test {
  protected:
    void SetUp() override {
        library_.update([](ContextState& state) {
            for (std::uint64_t n = 0; n < 3; ++n) {
                CourseworkItem item =
                    fixtures::courseworkItem(fixtures::uuid(40 + n), testing::kCourseworkClassID,
                                             "Problem Set " + std::to_string(n + 1));
                state.coursework.push_back(item);
            }
        });
        model_ = library_.startModel(host_);
        ASSERT_TRUE(model_->isReady());
        model_->setSelection(WorkspaceRoute::classDetail(testing::kCourseworkClassID));
        ASSERT_TRUE(showActiveWindow());
    }

    WorkspaceView& view() const { return *qobject_cast<WorkspaceView*>(window_->centralWidget()); }
    ClassContextView& classPage() const { return *qobject_cast<ClassContextView*>(view().page()); }
    QPushButton* button(const QString& accessibleName) const {
        for (QPushButton* each : view().page()->findChildren<QPushButton*>())
            if (each->isVisible() && each->accessibleName() == accessibleName) return each;
        return nullptr;
    }
    // Space on the button, and the sheet it opens, in front.
    QDialog* openFrom(QPushButton& opener) {
        opener.setFocus(Qt::TabFocusReason);
        QTest::keyClick(&opener, Qt::Key_Space);
        QDialog* sheet = nullptr;
        if (!testing::pumpUntil([&] {
                sheet = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                return sheet != nullptr;
            }))
            return nullptr;
        return inFront(sheet) ? sheet : nullptr;
    }
};

TEST_F(RowSheetTest, SavingACourseworkItemLeavesTheKeyboardOnItsEditButton) {
    classPage().picker().select(CourseSection::coursework);
    QApplication::processEvents();
    QPushButton* edit = button(QStringLiteral("Edit coursework Problem Set 2"));
    ASSERT_NE(edit, nullptr);
    auto* sheet = qobject_cast<CourseworkEditor*>(openFrom(*edit));
    ASSERT_NE(sheet, nullptr);
    sheet->titleField()->selectAll();
    QTest::keyClicks(sheet->titleField(), "Problem Set 2 (revised)");

    KeyboardMoves heard;
    QTest::keyClick(sheet->titleField(), Qt::Key_Return);
    ASSERT_TRUE(closedAndBack(sheet, *window_));
    QWidget* focused = QApplication::focusWidget();
    EXPECT_EQ(KeyboardMoves::nameOf(*focused), "Edit coursework Problem Set 2 (revised)");
    EXPECT_EQ(heard.moves(), std::vector<std::string>{"Edit coursework Problem Set 2 (revised)"})
        << "nothing else heard on the way";
    EXPECT_TRUE(model_->selection() == WorkspaceRoute::classDetail(testing::kCourseworkClassID));
}

TEST_F(RowSheetTest, SavingACorrectionLeavesTheKeyboardOnItsEntrysCorrectButton) {
    for (std::uint64_t n = 0; n < 3; ++n) {
        ActivityEntry entry =
            fixtures::activity(testing::kCourseworkClassID, fixtures::uuid(60 + 2 * n),
                               fixtures::uuid(61 + 2 * n))
                .entry;
        entry.title = Text("Reading " + std::to_string(n + 1));
        entry.eventAt = Instant{800'000'000.0 + 3'600.0 * double(n)};
        testing::storeEntry(library_.repository(), entry);
    }
    testing::refreshAndWait(*model_);
    classPage().picker().select(CourseSection::history);
    QApplication::processEvents();
    QPushButton* correct = button(QStringLiteral("Correct history entry Reading 2, revision 1"));
    ASSERT_NE(correct, nullptr);
    auto* sheet = qobject_cast<ActivityEditor*>(openFrom(*correct));
    ASSERT_NE(sheet, nullptr);
    sheet->titleField()->selectAll();
    QTest::keyClicks(sheet->titleField(), "Reading 2, corrected");

    KeyboardMoves heard;
    QTest::keyClick(sheet->titleField(), Qt::Key_Return);
    ASSERT_TRUE(closedAndBack(sheet, *window_));
    const std::string after = "Correct history entry Reading 2, corrected, revision 2";
    EXPECT_EQ(KeyboardMoves::nameOf(*QApplication::focusWidget()), after);
    EXPECT_EQ(heard.moves(), std::vector<std::string>{after}) << "nothing else heard on the way";
}

}  // namespace keyboard_after_sheets_test
}  // namespace velto
