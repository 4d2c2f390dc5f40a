// A sheet saves what its date fields show, with real keys on the real sheets over a real library:
// a typed text that is no date stays in its field with a sentence saying what is wrong with it,
// and neither Return, Enter nor Save stores anything until a date is typed there; an unfinished
// date stays as typed, never completed from the date shown before; a whole date typed where
// Shift+Tab brings the keyboard is stored as typed; a field the sheet hides holds nothing back.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPointer>
#include <algorithm>
#include <cctype>

#include "tests/desktop/shell/DateSheets.h"
#include "tests/support/HeardAnnouncements.h"

namespace velto {
namespace date_field_save_test {

using namespace date_sheets;

using DateFieldSaveTest = DateSheetTest;

// A text field of `sheet` other than the date field's own, where the keyboard can go.
QLineEdit* anotherField(EditorFrame& sheet, DatePicker& picker) {
    for (QLineEdit* each : sheet.findChildren<QLineEdit*>()) {
        if (each != picker.textEditor() && each->isVisibleTo(&sheet) && each->isEnabled() &&
            !qobject_cast<DatePicker*>(each->parentWidget()))
            return each;
    }
    return nullptr;
}

TEST_F(DateFieldSaveTest, ATextThatIsNoDateStaysWithItsReasonAndNothingIsSavedUntilADateIsTyped) {
    struct Case {
        std::string sheet;
        QString typed;  // over the whole text selected
        Press how;
        QString sentence;
    };
    const std::vector<Case> cases = {
        {"Add Coursework, Due Date (date only)", "2031-13-45", Press::returnKey,
         "“2031-13-45” is not a date. There is no month 13."},
        {"Add Coursework, Due Date (date only)", "2027-02-30", Press::tabThenSaveClicked,
         "“2027-02-30” is not a date. February 2027 has 28 days."},
        {"Add Coursework, Due (exact time)", "2031-07-04 24:00", Press::enterKey,
         "“2031-07-04 24:00” is not a date and time. 24:00 is not a time of day."},
        {"Log an Entry, Happened", "2031-13-45 99:99", Press::returnKey,
         "“2031-13-45 99:99” is not a date and time. There is no month 13."},
        {"Log an Entry, Happened", "2031-07-04 99:99", Press::saveWhileTyping,
         "“2031-07-04 99:99” is not a date and time. 99:99 is not a time of day."},
        {"New Term, Ends", "x", Press::returnKey, "“x” is not a date. Type it as YYYY-MM-DD."},
        {"New Term, Starts", "2026-04-31", Press::tabThenSaveClicked,
         "“2026-04-31” is not a date. April 2026 has 30 days."},
        {"New Term, Ends", "2031-00-10", Press::enterKey,
         "“2031-00-10” is not a date. There is no month 0."},
        {"Create Scoped Agent Access, From", "2026-06-31 10:00", Press::returnKey,
         "“2026-06-31 10:00” is not a date and time. June 2026 has 30 days."},
        {"Create Scoped Agent Access, From", "2026/06/30", Press::saveWhileTyping,
         "“2026/06/30” is not a date and time. Type it as YYYY-MM-DD HH:MM."},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.sheet + ", \"" + str(each.typed) + "\", " + nameOf(each.how));
        const DateSheet dateSheet = sheetNamed(each.sheet);
        std::unique_ptr<EditorFrame> sheet = open(dateSheet);
        DatePicker* picker = dateSheet.field(*sheet);
        const std::string before = stored(dateSheet);
        ASSERT_TRUE(sheet->saveButton()->isEnabled()) << "the sheet is ready to save";

        QTest::keyClick(picker, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(picker, each.typed);
        EXPECT_FALSE(sheet->saveButton()->isEnabled()) << "Save is on over a text that is no date";
        press(each.how, *sheet, picker);
        testing::waitForLibraryWork(*model_);
        EXPECT_TRUE(sheet->isVisible()) << "the sheet closed";
        EXPECT_EQ(stored(dateSheet), before) << "something was saved";
        EXPECT_EQ(str(picker->text()), str(each.typed)) << "the field shows another text";
        EXPECT_FALSE(sheet->saveButton()->isEnabled());
        // (Save pressed while the text is typed is off: the text is read when the student is
        // done with it.)
        if (each.how != Press::saveWhileTyping) {
            EXPECT_EQ(str(sentenceBeside(picker)), str(each.sentence));
        }

        // Return from the field saves nothing either, and says why.
        picker->setFocus(Qt::TabFocusReason);
        QTest::keyClick(picker, Qt::Key_Return);
        testing::waitForLibraryWork(*model_);
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_EQ(stored(dateSheet), before);
        EXPECT_EQ(str(picker->text()), str(each.typed));
        EXPECT_EQ(str(sentenceBeside(picker)), str(each.sentence));

        // Return from another field of the sheet says why nothing is saved, too.
        if (each.how != Press::saveWhileTyping) {
            if (QLineEdit* other = anotherField(*sheet, *picker)) {
                testing::HeardAnnouncements heard;
                other->setFocus(Qt::TabFocusReason);
                QTest::keyClick(other, Qt::Key_Return);
                testing::waitForLibraryWork(*model_);
                EXPECT_TRUE(sheet->isVisible());
                EXPECT_EQ(heard.count(str(each.sentence)), 1) << "Return in another field was met "
                                                                 "with silence";
            }
        }

        // A date typed over it is taken, and the same key or button saves exactly that date.
        QTest::keyClicks(picker, dateSheet.date);
        EXPECT_TRUE(sheet->saveButton()->isEnabled()) << "the field shows a date again";
        const QPointer<EditorFrame> open = sheet.get();
        press(each.how, *sheet, picker);
        testing::waitForLibraryWork(*model_);
        EXPECT_FALSE(open && open->isVisible()) << "the sheet did not save";
        EXPECT_EQ(str(sentenceBeside(picker)), "");
        EXPECT_EQ(stored(dateSheet), str(dateSheet.date));
    }
}

TEST_F(DateFieldSaveTest, AWholeDateTypedWhereShiftTabBringsTheKeyboardIsSavedAsTyped) {
    for (const DateSheet& each : dateSheets()) {
        SCOPED_TRACE(each.name);
        std::unique_ptr<EditorFrame> sheet = open(each);
        DatePicker* picker = each.field(*sheet);
        // To the next control and back: the keyboard comes back on the field's last part.
        QTest::keyClick(picker, Qt::Key_Tab);
        ASSERT_FALSE(keyboardIn(picker));
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        ASSERT_TRUE(keyboardIn(picker));

        QTest::keyClicks(picker, each.date);
        EXPECT_EQ(str(picker->text()), str(each.date));
        QTest::keyClick(picker, Qt::Key_Return);
        testing::waitForLibraryWork(*model_);
        EXPECT_EQ(str(sentenceBeside(picker)), "");
        EXPECT_EQ(stored(each), str(each.date));
    }
}

// The unfinished dates a student typed, each once saved as a date nobody typed: the digits the
// field showed before completed it. Typed from the field's start (Tab brings the keyboard there)
// it is the whole text; typed over a part the arrows reached, it is that part's.
TEST_F(DateFieldSaveTest, AnUnfinishedDateIsRefusedAsTypedNeverCompletedFromTheDateShown) {
    struct Case {
        std::string sheet;
        int rights;  // Right presses to the part typed over; none: from the field's start
        QString typed;
        Press how;
        QString lacking;  // what the sentence says is missing
    };
    const std::vector<Case> cases = {
        {"Add Coursework, Due Date (date only)", 0, "2027-03-1", Press::returnKey,
         "The day is unfinished."},
        {"Add Coursework, Due (exact time)", 0, "2027-01-20 23:5", Press::saveWhileTyping,
         "The minute is unfinished."},
        {"New Term, Ends", 0, "2031-12-2", Press::enterKey, "The day is unfinished."},
        {"Log an Entry, Happened", 3, "03:0", Press::returnKey, "The minute is unfinished."},
        {"Create Scoped Agent Access, Until", 3, "00:0", Press::tabThenSaveClicked,
         "The minute is unfinished."},
        {"New Term, Starts", 0, "2031-1", Press::returnKey, "The month is unfinished."},
        {"Add Coursework, Due Date (date only)", 0, "2027-02-3", Press::tabThenSaveClicked,
         "The day is unfinished."},
        {"Create Scoped Agent Access, From", 0, "2026-07-04", Press::enterKey,
         "The time of day is missing."},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.sheet + ", \"" + str(each.typed) + "\", " + nameOf(each.how));
        const DateSheet dateSheet = sheetNamed(each.sheet);
        std::unique_ptr<EditorFrame> sheet = open(dateSheet);
        DatePicker* picker = dateSheet.field(*sheet);
        const std::string before = stored(dateSheet);
        const QString shownBefore = picker->text();
        ASSERT_TRUE(sheet->saveButton()->isEnabled()) << "the sheet is ready to save";

        for (int n = 0; n < each.rights; ++n) QTest::keyClick(picker, Qt::Key_Right);
        // The part reached keeps what is before it; typed from the start, nothing is.
        const int partStart = each.rights == 0 ? 0 : int(shownBefore.indexOf(QLatin1Char(' '))) + 1;
        const QString expected = shownBefore.left(partStart) + each.typed;
        QString typedSoFar;
        for (const QChar character : each.typed) {
            QTest::keyClicks(picker, QString(character));
            typedSoFar += character;
            // Typed from the start, the field shows nothing else ("2027-02-3" never reads
            // "2027-02-38").
            if (each.rights == 0 && picker->textEditor()->text() != typedSoFar) {
                ADD_FAILURE() << "after \"" << str(typedSoFar) << "\" the field shows \""
                              << str(picker->textEditor()->text()) << "\"";
            }
        }
        EXPECT_FALSE(sheet->saveButton()->isEnabled()) << "Save is on over an unfinished date";
        press(each.how, *sheet, picker);
        testing::waitForLibraryWork(*model_);
        EXPECT_TRUE(sheet->isVisible()) << "the sheet closed";
        EXPECT_EQ(stored(dateSheet), before) << "something was saved";
        EXPECT_EQ(str(picker->textEditor()->text()), str(expected));
        EXPECT_FALSE(sheet->saveButton()->isEnabled());
        const QString notA = dateSheet.date.size() > 10
                                 ? QStringLiteral(" is not a date and time. ")
                                 : QStringLiteral(" is not a date. ");
        const QString form = dateSheet.date.size() > 10 ? QStringLiteral("YYYY-MM-DD HH:MM")
                                                        : QStringLiteral("YYYY-MM-DD");
        // (Save pressed while the text is typed is off: the text is said wrong once the student
        // is done with it.)
        if (each.how == Press::saveWhileTyping) QTest::keyClick(picker, Qt::Key_Tab);
        EXPECT_EQ(str(sentenceBeside(picker)),
                  str(QChar(0x201C) + expected + QChar(0x201D) + notA + each.lacking +
                      QStringLiteral(" Type it as ") + form + QLatin1Char('.')));
        // Its look, the sentence beside the field or under its row.
        std::string screen = "date-unfinished-" + each.sheet;
        std::replace_if(
            screen.begin(), screen.end(), [](char c) { return !std::isalnum(c); }, '-');
        EXPECT_FALSE(testing::saveScreen(*sheet, screen).empty());
    }
}

// A date field the sheet hides (the choice it belongs to not taken) is not what the sheet saves:
// a refused exact time, then no deadline chosen, holds Save back no more.
TEST_F(DateFieldSaveTest, ADateFieldTheSheetHidesHoldsNothingBack) {
    const DateSheet exactTime = sheetNamed("Add Coursework, Due (exact time)");
    std::unique_ptr<EditorFrame> sheet = open(exactTime);
    auto& coursework = as<CourseworkEditor>(*sheet);
    DatePicker* picker = exactTime.field(*sheet);
    QTest::keyClicks(picker, "2027-01-20 23:5");
    QTest::keyClick(picker, Qt::Key_Tab);
    ASSERT_FALSE(sentenceBeside(picker).isEmpty());
    ASSERT_FALSE(sheet->saveButton()->isEnabled());

    coursework.deadlinePicker()->setCurrentIndex(0);  // "Unknown / None"
    ASSERT_FALSE(picker->isVisibleTo(sheet.get()));
    EXPECT_TRUE(sheet->saveButton()->isEnabled()) << "a hidden refused field holds Save back";
    coursework.titleField()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(coursework.titleField(), Qt::Key_Return);
    testing::waitForLibraryWork(*model_);
    EXPECT_EQ(stored(exactTime), "(no deadline)");
}

}  // namespace date_field_save_test
}  // namespace velto
