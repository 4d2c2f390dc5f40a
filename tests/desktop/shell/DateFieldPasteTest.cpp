// A date pasted into a field of a real sheet (Ctrl+V, Shift+Insert, the context menu's Paste) is
// read as typing is: a text that is no date stays as pasted, refused with its sentence, and
// nothing is saved; Qt's own reading clamped a day past the month's end, dropped a time that is
// none, or kept the old date and its hidden seconds, and the sheet saved that without a word. A
// date pasted with blanks or a line break around it is taken as the date it is.

#include <gtest/gtest.h>

#include <QPointer>
#include <algorithm>
#include <cctype>

#include "tests/desktop/shell/DateSheets.h"

namespace velto {
namespace date_field_paste_test {

using namespace date_sheets;

using DateFieldPasteTest = DateSheetTest;

TEST_F(DateFieldPasteTest, APastedTextIsRefusedAsTypedAndAPastedDateIsSavedExactly) {
    struct Case {
        std::string sheet;
        Paste how;
        QString pasted;
        Press then;
        QString sentence;
    };
    const std::vector<Case> cases = {
        {"Add Coursework, Due Date (date only)", Paste::controlV, "2027-02-30", Press::returnKey,
         "“2027-02-30” is not a date. February 2027 has 28 days."},
        {"Add Coursework, Due Date (date only)", Paste::shiftInsert, "2031-13-45",
         Press::tabThenSaveClicked, "“2031-13-45” is not a date. There is no month 13."},
        {"Log an Entry, Happened", Paste::contextMenu, "2027-02-29 10:00", Press::returnKey,
         "“2027-02-29 10:00” is not a date and time. February 2027 has 28 days."},
        {"Create Scoped Agent Access, From", Paste::controlV, "2026-02-30 10:00", Press::enterKey,
         "“2026-02-30 10:00” is not a date and time. February 2026 has 28 days."},
        {"Add Coursework, Due (exact time)", Paste::controlV, "2027-01-20 24:30",
         Press::tabThenSaveClicked,
         "“2027-01-20 24:30” is not a date and time. 24:30 is not a time of day."},
        {"Create Scoped Agent Access, Until", Paste::shiftInsert, "2027-01-20 24:30",
         Press::returnKey,
         "“2027-01-20 24:30” is not a date and time. 24:30 is not a time of day."},
        {"New Term, Ends", Paste::contextMenu, "2031-1", Press::enterKey,
         "“2031-1” is not a date. The month is unfinished. Type it as YYYY-MM-DD."},
        {"New Term, Starts", Paste::controlV, "  2031-1\n", Press::returnKey,
         "“2031-1” is not a date. The month is unfinished. Type it as YYYY-MM-DD."},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.sheet + ", \"" + str(each.pasted) + "\" by " + nameOf(each.how) +
                     ", then " + nameOf(each.then));
        const DateSheet dateSheet = sheetNamed(each.sheet);
        std::unique_ptr<EditorFrame> sheet = open(dateSheet);
        DatePicker* picker = dateSheet.field(*sheet);
        const std::string before = stored(dateSheet);
        ASSERT_TRUE(sheet->saveButton()->isEnabled()) << "the sheet is ready to save";

        paste(each.how, picker, each.pasted);
        EXPECT_EQ(str(picker->textEditor()->text()), str(each.pasted.trimmed()));
        EXPECT_FALSE(sheet->saveButton()->isEnabled()) << "Save is on over a text that is no date";
        press(each.then, *sheet, picker);
        testing::waitForLibraryWork(*model_);
        EXPECT_TRUE(sheet->isVisible()) << "the sheet closed";
        EXPECT_EQ(stored(dateSheet), before) << "something was saved";
        EXPECT_EQ(str(picker->textEditor()->text()), str(each.pasted.trimmed()));
        EXPECT_EQ(str(sentenceBeside(picker)), str(each.sentence));
        EXPECT_FALSE(sheet->saveButton()->isEnabled());
        if (each.how == Paste::contextMenu) {
            std::string screen = "date-pasted-" + each.sheet;
            std::replace_if(
                screen.begin(), screen.end(), [](char c) { return !std::isalnum(c); }, '-');
            EXPECT_FALSE(testing::saveScreen(*sheet, screen).empty());
        }

        // A date pasted over it, with the blanks and line break a copied date brings, is taken
        // and saved exactly, the same way.
        picker->setFocus(Qt::TabFocusReason);
        paste(each.how, picker, QStringLiteral(" \t") + dateSheet.date + QStringLiteral(" \n"));
        EXPECT_EQ(str(picker->textEditor()->text()), str(dateSheet.date));
        const QPointer<EditorFrame> open = sheet.get();
        press(each.then, *sheet, picker);
        testing::waitForLibraryWork(*model_);
        EXPECT_FALSE(open && open->isVisible()) << "the sheet did not save";
        EXPECT_EQ(stored(dateSheet), str(dateSheet.date));
    }
}

// A grant's window holds the minutes the fields show, and no seconds they never showed.
TEST_F(DateFieldPasteTest, APastedGrantWindowHoldsNoSecondsTheFieldsNeverShow) {
    const DateSheet from = sheetNamed("Create Scoped Agent Access, From");
    std::unique_ptr<EditorFrame> sheet = open(from);
    paste(Paste::controlV, from.field(*sheet), QStringLiteral("2026-02-28 10:00"));
    QTest::keyClick(from.field(*sheet), Qt::Key_Return);
    testing::waitForLibraryWork(*model_);
    library_.repository().refresh();
    const std::vector<AgentGrant>& grants = library_.repository().state().grants;
    ASSERT_FALSE(grants.empty());
    ASSERT_TRUE(grants.back().eventFrom);
    EXPECT_EQ(std::fmod(grants.back().eventFrom->unixSeconds(), 60.0), 0.0);
    EXPECT_EQ(str(localMinuteText(*grants.back().eventFrom)), "2026-02-28 10:00");
}

// A paste goes where typing goes: on after what was typed, over a part the arrows reached.
TEST_F(DateFieldPasteTest, APasteGoesWhereTypingGoes) {
    const DateSheet dueDate = sheetNamed("Add Coursework, Due Date (date only)");
    std::unique_ptr<EditorFrame> sheet = open(dueDate);
    DatePicker* picker = dueDate.field(*sheet);
    QTest::keyClicks(picker, "2031-");
    paste(Paste::controlV, picker, QStringLiteral("07-04"));
    EXPECT_EQ(str(picker->textEditor()->text()), "2031-07-04");
    QTest::keyClick(picker, Qt::Key_Tab);
    picker->setFocus(Qt::TabFocusReason);
    QTest::keyClick(picker, Qt::Key_Right);
    QTest::keyClick(picker, Qt::Key_Right);
    paste(Paste::shiftInsert, picker, QStringLiteral("05"));
    EXPECT_EQ(str(picker->textEditor()->text()), "2031-07-05");
    QTest::keyClick(picker, Qt::Key_Return);
    testing::waitForLibraryWork(*model_);
    EXPECT_EQ(stored(dueDate), "2031-07-05");
}

}  // namespace date_field_paste_test
}  // namespace velto
