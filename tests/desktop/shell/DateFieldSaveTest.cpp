// A sheet saves what its date fields show, with real keys on the real sheets over a real library:
// a typed text that is no date stays in its field with a sentence saying what is wrong with it,
// and neither Return, Enter nor Save stores anything until a date is typed there; a whole date
// typed where Shift+Tab brings the keyboard is stored as typed.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Velto_Desktop/agents/NewAgentGrantView.h"
#include "Velto_Desktop/agents/SourceScopeControls.h"
#include "Velto_Desktop/common/DatePicker.h"
#include "Velto_Desktop/editors/ActivityEditor.h"
#include "Velto_Desktop/editors/CourseworkEditor.h"
#include "Velto_Desktop/editors/DateField.h"
#include "Velto_Desktop/editors/ExactTimeField.h"
#include "Velto_Desktop/editors/TermEditor.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "core/ContextRepository.h"
#include "platform/Calendar.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/ModelFixtures.h"

namespace velto {
namespace date_field_save_test {

const Uuid kClassID = fixtures::uuid(7);
const QString kDayForm = QStringLiteral("yyyy-MM-dd");
const QString kMinuteForm = QStringLiteral("yyyy-MM-dd HH:mm");

std::string str(const QString& text) {
    return text.toStdString();
}

QString dayText(const LocalDate& day) {
    return QDate(int(day.year), int(day.month), int(day.day)).toString(kDayForm);
}

QString localMinuteText(Instant instant) {
    return QDateTime::fromSecsSinceEpoch(qint64(std::floor(instant.unixSeconds())))
        .toString(kMinuteForm);
}

// A date field of a sheet: how the sheet opens with everything else a save needs filled in,
// its picker, the date the sheet stored last, in the field's form ("(nothing saved)" when it
// stored none), and a date the sheet saves.
struct DateSheet {
    std::string name;
    std::function<EditorFrame*(WorkspaceModel&, QWidget&)> open;
    std::function<DatePicker*(EditorFrame&)> field;
    std::function<std::string(const ContextState&)> stored;
    QString date;
};

template <class Sheet>
Sheet& as(EditorFrame& frame) {
    return *qobject_cast<Sheet*>(&frame);
}

template <class Record, class Read>
std::string lastSaved(const std::vector<Record>& records, Read read) {
    if (records.empty()) return "(nothing saved)";
    return str(read(records.back()));
}

QString dueText(const CourseworkItem& item) {
    if (!item.due) return QStringLiteral("(no deadline)");
    if (const auto* day = std::get_if<AcademicDeadline::DateOnly>(&item.due->value))
        return dayText(day->date);
    const auto& timed = std::get<AcademicDeadline::Timed>(item.due->value);
    const std::optional<WallClockTime> reading =
        wallClockTimeOf(timed.instant, timed.timeZoneID.str());
    if (!reading) return QStringLiteral("(no reading)");
    return QDateTime(QDate(reading->year, reading->month, reading->day),
                     QTime(reading->hour, reading->minute))
        .toString(kMinuteForm);
}

EditorFrame* newCoursework(WorkspaceModel& model, QWidget& parent, int deadlineMode) {
    auto* sheet = new CourseworkEditor(model, std::nullopt, &parent);
    QTest::keyClicks(sheet->titleField(), "Problem Set 9");
    sheet->deadlinePicker()->setCurrentIndex(deadlineMode);
    return sheet;
}

EditorFrame* newTerm(WorkspaceModel& model, QWidget& parent) {
    auto* sheet = new TermEditor(model, std::nullopt, &parent);
    QTest::keyClicks(sheet->nameField(), "Spring 2031");
    sheet->datesSwitch()->click();
    return sheet;
}

std::vector<DateSheet> dateSheets() {
    return {
        {"Add Coursework, Due Date (date only)",
         [](WorkspaceModel& model, QWidget& parent) { return newCoursework(model, parent, 1); },
         [](EditorFrame& sheet) { return as<CourseworkEditor>(sheet).dueDateField()->editor(); },
         [](const ContextState& state) { return lastSaved(state.coursework, dueText); },
         "2031-07-04"},
        {"Add Coursework, Due (exact time)",
         [](WorkspaceModel& model, QWidget& parent) { return newCoursework(model, parent, 2); },
         [](EditorFrame& sheet) { return as<CourseworkEditor>(sheet).dueField()->editor(); },
         [](const ContextState& state) { return lastSaved(state.coursework, dueText); },
         "2031-07-04 09:15"},
        {"Log an Entry, Happened",
         [](WorkspaceModel& model, QWidget& parent) -> EditorFrame* {
             auto* sheet = new ActivityEditor(model, std::nullopt, &parent);
             QTest::keyClicks(sheet->titleField(), "Seminar");
             return sheet;
         },
         [](EditorFrame& sheet) { return as<ActivityEditor>(sheet).happenedField()->editor(); },
         [](const ContextState& state) {
             return lastSaved(state.activities, [](const ActivityEntry& entry) {
                 return localMinuteText(entry.eventAt);
             });
         },
         "2031-07-04 09:15"},
        {"New Term, Starts", newTerm,
         [](EditorFrame& sheet) { return as<TermEditor>(sheet).startsField()->editor(); },
         [](const ContextState& state) {
             return lastSaved(state.terms, [](const AcademicTerm& term) {
                 return term.startDate ? dayText(*term.startDate) : QStringLiteral("(none)");
             });
         },
         // Before the day the new term ends by default.
         "2026-07-04"},
        {"New Term, Ends", newTerm,
         [](EditorFrame& sheet) { return as<TermEditor>(sheet).endsField()->editor(); },
         [](const ContextState& state) {
             return lastSaved(state.terms, [](const AcademicTerm& term) {
                 return term.endDate ? dayText(*term.endDate) : QStringLiteral("(none)");
             });
         },
         "2031-07-04"},
        {"Create Scoped Agent Access, From",
         [](WorkspaceModel& model, QWidget& parent) -> EditorFrame* {
             auto* sheet = new NewAgentGrantView(model, &parent);
             QTest::keyClicks(sheet->nameField(), "Claude Duet");
             sheet->controls().timeLimitToggle()->click();
             return sheet;
         },
         [](EditorFrame& sheet) { return as<NewAgentGrantView>(sheet).controls().fromPicker(); },
         [](const ContextState& state) {
             return lastSaved(state.grants, [](const AgentGrant& grant) {
                 return grant.eventFrom ? localMinuteText(*grant.eventFrom)
                                        : QStringLiteral("(unbounded)");
             });
         },
         // Before the window's end, now.
         "2026-07-04 09:15"},
    };
}

DateSheet sheetNamed(const std::string& name) {
    for (const DateSheet& sheet : dateSheets())
        if (sheet.name == name) return sheet;
    ADD_FAILURE() << "no sheet " << name;
    return {};
}

// The sentence shown with a picker after a refused entry; empty when none is shown.
QString sentenceBeside(QWidget* picker) {
    for (QLabel* label : picker->window()->findChildren<QLabel*>())
        if (label->isVisible() && label->text().startsWith(QChar(0x201C))) return label->text();
    return {};
}

bool keyboardIn(QWidget* picker) {
    QWidget* focus = QApplication::focusWidget();
    return focus && (focus == picker || picker->isAncestorOf(focus));
}

// How the student tries to save after typing.
enum class Press { returnKey, enterKey, tabThenSaveClicked, saveWhileTyping };

const char* nameOf(Press press) {
    switch (press) {
        case Press::returnKey:
            return "Return";
        case Press::enterKey:
            return "Enter";
        case Press::tabThenSaveClicked:
            return "Tab, then a click on Save";
        case Press::saveWhileTyping:
            return "Save pressed with the keyboard still in the field";
    }
    return "";
}

void press(Press how, EditorFrame& sheet, DatePicker* picker) {
    switch (how) {
        case Press::returnKey:
            QTest::keyClick(picker, Qt::Key_Return);
            return;
        case Press::enterKey:
            QTest::keyClick(picker, Qt::Key_Enter, Qt::KeypadModifier);
            return;
        case Press::tabThenSaveClicked:
            QTest::keyClick(picker, Qt::Key_Tab);
            QTest::mouseClick(sheet.saveButton(), Qt::LeftButton);
            return;
        case Press::saveWhileTyping:
            // As an assistive technology presses it: the keyboard does not leave the field.
            sheet.saveButton()->click();
            return;
    }
}

class DateFieldSaveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        library_.update([](ContextState& state) {
            state.terms.push_back(fixtures::term(fixtures::uuid(1), "Fall 2026"));
            state.classes.push_back(fixtures::enrollment(kClassID, fixtures::uuid(1), "CS 161"));
        });
        model_ = library_.startModel(host_);
        ASSERT_TRUE(model_->isReady());
        model_->setSelection(WorkspaceRoute::classDetail(kClassID));
        parent_.resize(1100, 760);
        parent_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent_));
    }
    void TearDown() override { model_.reset(); }

    // The sheet open and active, with the keyboard in its date field as Tab brings it there.
    std::unique_ptr<EditorFrame> open(const DateSheet& each) {
        std::unique_ptr<EditorFrame> sheet(each.open(*model_, parent_));
        sheet->open();
        sheet->activateWindow();
        // (A sheet counts as active in Qt's eyes while its parent window is.)
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == sheet.get(); }));
        each.field(*sheet)->setFocus(Qt::TabFocusReason);
        return sheet;
    }

    std::string stored(const DateSheet& each) {
        library_.repository().refresh();
        return each.stored(library_.repository().state());
    }

    testing::TemporaryLibrary library_;
    testing::FakeHost host_;
    std::unique_ptr<WorkspaceModel> model_;
    QWidget parent_;
};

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

}  // namespace date_field_save_test
}  // namespace velto
