// Days and hours the clocks skip, on real sheets over a real library. A day-only field names a
// calendar day: a day whose midnight the clocks skip (the start of summer time in Santiago,
// Cairo, Beirut, Havana) is saved as that day, not refused for a time of day the field never
// shows. A date and time the clocks skip (02:30 as Los Angeles goes forward) is refused in every
// field with the sentence the fields give a skipped time, never moved to 03:00 and saved: in the
// system's zone for the fields that read it, in the deadline's own zone for an exact deadline.

#include <gtest/gtest.h>

#include <QPointer>

#include "tests/desktop/shell/DateSheets.h"
#include "tests/support/ScopedEnvironment.h"

namespace velto {
namespace date_field_clocks_test {

using namespace date_sheets;

using DateFieldClocksTest = DateSheetTest;

TEST_F(DateFieldClocksTest, ADayWhoseMidnightTheClocksSkipIsSavedAsThatDay) {
    struct SkippedMidnight {
        const char* zone;
        QString day;
    };
    const SkippedMidnight days[] = {{"America/Santiago", "2026-09-06"},
                                    {"Africa/Cairo", "2026-04-24"},
                                    {"Asia/Beirut", "2026-03-29"},
                                    {"America/Havana", "2026-03-08"}};
    for (const SkippedMidnight& each : days) {
        testing::ScopedEnvironment zone("TZ", std::string(each.zone));
        ASSERT_FALSE(QDateTime(QDate::fromString(each.day, kDayForm), QTime(0, 0)).isValid())
            << "the clocks of " << each.zone << " do not skip midnight on " << str(each.day);
        for (const char* name :
             {"Add Coursework, Due Date (date only)", "New Term, Starts", "New Term, Ends"}) {
            SCOPED_TRACE(std::string(name) + " in " + each.zone + ", " + str(each.day));
            const DateSheet dateSheet = sheetNamed(name);
            std::unique_ptr<EditorFrame> sheet = open(dateSheet);
            DatePicker* picker = dateSheet.field(*sheet);
            QTest::keyClicks(picker, each.day);
            QTest::keyClick(picker, Qt::Key_Return);
            testing::waitForLibraryWork(*model_);
            EXPECT_EQ(str(sentenceBeside(picker)), "");
            EXPECT_EQ(stored(dateSheet), str(each.day));
        }
    }
}

// The time of day a day field carries for its bound instant (a new term's end keeps the hour it
// was made at) never moves the day picked into the next, on a day shorter than the others.
TEST_F(DateFieldClocksTest, ADayPickedStaysThatDayWhateverTheTimeOfDayCarried) {
    testing::ScopedEnvironment zone("TZ", std::string("America/Santiago"));
    DateField field;
    const Instant lateEvening = Instant::fromUnixSeconds(
        double(QDateTime(QDate(2026, 9, 5), QTime(23, 30)).toSecsSinceEpoch()));
    field.setInstant(lateEvening);
    QTest::keyClick(field.editor(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field.editor(), "2026-09-06");
    ASSERT_TRUE(field.editor()->finishTyping());
    EXPECT_EQ(str(dayText(localDate(field.instant()))), "2026-09-06");
}

TEST_F(DateFieldClocksTest, ADateAndTimeTheClocksSkipIsRefusedInEveryField) {
    struct Case {
        const char* systemZone;
        std::string sheet;
        Press how;
    };
    // The exact deadline reads the zone its term keeps (Los Angeles), wherever the computer is;
    // the others read the system's zone.
    const Case cases[] = {
        {"America/Los_Angeles", "Add Coursework, Due (exact time)", Press::returnKey},
        {"Asia/Tokyo", "Add Coursework, Due (exact time)", Press::tabThenSaveClicked},
        {"America/Los_Angeles", "Log an Entry, Happened", Press::enterKey},
        {"America/Los_Angeles", "Create Scoped Agent Access, From", Press::returnKey},
        {"America/Los_Angeles", "Create Scoped Agent Access, Until", Press::tabThenSaveClicked},
    };
    const QString skipped = QStringLiteral("2027-03-14 02:30");
    for (const Case& each : cases) {
        SCOPED_TRACE(each.sheet + " in " + each.systemZone + ", " + nameOf(each.how));
        testing::ScopedEnvironment zone("TZ", std::string(each.systemZone));
        const DateSheet dateSheet = sheetNamed(each.sheet);
        std::unique_ptr<EditorFrame> sheet = open(dateSheet);
        DatePicker* picker = dateSheet.field(*sheet);
        const std::string before = stored(dateSheet);
        QTest::keyClicks(picker, skipped);
        press(each.how, *sheet, picker);
        testing::waitForLibraryWork(*model_);
        EXPECT_TRUE(sheet->isVisible()) << "the sheet closed";
        EXPECT_EQ(stored(dateSheet), before) << "something was saved";
        EXPECT_EQ(str(picker->textEditor()->text()), str(skipped));
        EXPECT_EQ(str(sentenceBeside(picker)),
                  "“2027-03-14 02:30” is not a date and time. The clocks skip 02:30 that day.");
        EXPECT_FALSE(sheet->saveButton()->isEnabled());

        picker->setFocus(Qt::TabFocusReason);
        QTest::keyClicks(picker, "2027-03-14 03:30");
        const QPointer<EditorFrame> open = sheet.get();
        press(each.how, *sheet, picker);
        testing::waitForLibraryWork(*model_);
        EXPECT_FALSE(open && open->isVisible()) << "the sheet did not save";
        EXPECT_EQ(stored(dateSheet), "2027-03-14 03:30");
    }

    // A zone whose clocks go on through that night takes it.
    testing::ScopedEnvironment zone("TZ", std::string("Asia/Tokyo"));
    const DateSheet happened = sheetNamed("Log an Entry, Happened");
    std::unique_ptr<EditorFrame> sheet = open(happened);
    QTest::keyClicks(happened.field(*sheet), skipped);
    QTest::keyClick(happened.field(*sheet), Qt::Key_Return);
    testing::waitForLibraryWork(*model_);
    EXPECT_EQ(stored(happened), str(skipped));
}

// Up on the hour goes over the hour the deadline's clocks skip, as the clocks do.
TEST_F(DateFieldClocksTest, TheArrowsPassOverTheHourTheClocksSkip) {
    const DateSheet due = sheetNamed("Add Coursework, Due (exact time)");
    std::unique_ptr<EditorFrame> sheet = open(due);
    DatePicker* picker = due.field(*sheet);
    QTest::keyClicks(picker, "2027-03-14 01:30");
    QTest::keyClick(picker, Qt::Key_Tab);
    picker->setFocus(Qt::TabFocusReason);
    for (int part = 0; part < 3; ++part) QTest::keyClick(picker, Qt::Key_Right);
    QTest::keyClick(picker, Qt::Key_Up);
    EXPECT_EQ(str(picker->textEditor()->text()), "2027-03-14 03:30");
    QTest::keyClick(picker, Qt::Key_Return);
    testing::waitForLibraryWork(*model_);
    EXPECT_EQ(stored(due), "2027-03-14 03:30");
}

}  // namespace date_field_clocks_test
}  // namespace velto
