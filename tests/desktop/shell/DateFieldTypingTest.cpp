// Every date and time field of the app typed into with real keys, offscreen: a date typed whole
// as the field shows it is taken whole, what is typed from the field's start is the whole text
// however the keyboard arrived, digits typed over a part the arrows reached take that part, a
// text that is no date stays in the field, refused with a sentence beside it saying what is
// wrong, and Tab leaves the field while the arrow keys move between its parts.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Velto_Desktop/agents/SourceScopeControls.h"
#include "Velto_Desktop/agents/model/ContextScopeDraft.h"
#include "Velto_Desktop/agents/model/SourceScopeBinding.h"
#include "Velto_Desktop/editors/ActivityEditor.h"
#include "Velto_Desktop/editors/CourseworkEditor.h"
#include "Velto_Desktop/editors/DateField.h"
#include "Velto_Desktop/editors/ExactTimeField.h"
#include "Velto_Desktop/editors/TermEditor.h"
#include "Velto_Desktop/model/CalendarBridges.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "platform/Calendar.h"
#include "tests/support/CourseworkLibrary.h"
#include "tests/support/DesktopTesting.h"

namespace velto {
namespace date_field_typing_test {

// Texts as gtest prints them readably.
std::string str(const QString& text) {
    return text.toStdString();
}

const QString kDayForm = QStringLiteral("yyyy-MM-dd");
const QString kMinuteForm = QStringLiteral("yyyy-MM-dd HH:mm");

QString dayText(Instant instant) {
    const LocalDate day = localDate(instant);
    return QDate(int(day.year), int(day.month), int(day.day)).toString(kDayForm);
}

QString localMinuteText(Instant instant) {
    return QDateTime::fromSecsSinceEpoch(qint64(std::floor(instant.unixSeconds())))
        .toString(kMinuteForm);
}

// A field on the screen: its picker, and what the sheet or view it belongs to holds now,
// written in the field's form.
struct OpenField {
    QDateTimeEdit* picker = nullptr;
    std::function<QString()> held;
};

// A date or time field of the app, and how to open it where the student meets it.
struct Field {
    std::string name;
    QString form;
    std::function<OpenField(WorkspaceModel&, std::unique_ptr<QWidget>& owner)> open;
};

// Sheets for a new item of CS 161, whose term keeps New York time.
std::vector<Field> everyField() {
    const auto coursework = [](int deadlineMode) {
        return [deadlineMode](WorkspaceModel& model, std::unique_ptr<QWidget>& owner) {
            auto* sheet = new CourseworkEditor(model, std::nullopt, nullptr);
            owner.reset(sheet);
            sheet->deadlinePicker()->setCurrentIndex(deadlineMode);
            if (deadlineMode == 1)
                return OpenField{sheet->dueDateField()->editor(),
                                 [sheet] { return dayText(sheet->dueDateField()->instant()); }};
            return OpenField{
                sheet->dueField()->editor(), [sheet] {
                    const std::optional<WallClockTime> reading = wallClockTimeOf(
                        sheet->dueField()->instant(), sheet->zoneField()->text().toStdString());
                    if (!reading) return QStringLiteral("(no reading)");
                    return QDateTime(QDate(reading->year, reading->month, reading->day),
                                     QTime(reading->hour, reading->minute))
                        .toString(kMinuteForm);
                }};
        };
    };
    const auto term = [](bool starts) {
        return [starts](WorkspaceModel& model, std::unique_ptr<QWidget>& owner) {
            auto* sheet = new TermEditor(model, std::nullopt, nullptr);
            owner.reset(sheet);
            sheet->datesSwitch()->click();
            DateField* field = starts ? sheet->startsField() : sheet->endsField();
            return OpenField{field->editor(), [field] { return dayText(field->instant()); }};
        };
    };
    const auto scope = [](bool from) {
        return [from](WorkspaceModel& model, std::unique_ptr<QWidget>& owner) {
            auto draft = std::make_shared<ContextScopeDraft>(Instant{800'000'000});
            auto* controls = new SourceScopeControls(model.stateSnapshot(), {},
                                                     std::make_unique<DraftScopeBinding>(*draft));
            owner.reset(controls);
            controls->resize(560, 600);
            controls->timeLimitToggle()->click();
            return OpenField{
                from ? controls->fromPicker() : controls->untilPicker(), [draft, from] {
                    return localMinuteText(from ? draft->eventFrom : draft->eventUntil);
                }};
        };
    };
    return {
        {"coursework Due, exact time", kMinuteForm, coursework(2)},
        {"coursework Due Date, date only", kDayForm, coursework(1)},
        {"term Starts", kDayForm, term(true)},
        {"term Ends", kDayForm, term(false)},
        {"note Happened", kMinuteForm,
         [](WorkspaceModel& model, std::unique_ptr<QWidget>& owner) {
             auto* sheet = new ActivityEditor(model, std::nullopt, nullptr);
             owner.reset(sheet);
             DateField* field = sheet->happenedField();
             return OpenField{field->editor(),
                              [field] { return localMinuteText(field->instant()); }};
         }},
        {"source scope From", kMinuteForm, scope(true)},
        {"source scope Until", kMinuteForm, scope(false)},
    };
}

// The sentence shown with a picker (beside it, or under its row) after a refused entry; empty
// when none is shown.
QString sentenceBeside(QDateTimeEdit* picker) {
    for (QLabel* label : picker->window()->findChildren<QLabel*>())
        if (label->isVisible() && label->text().startsWith(QChar(0x201C))) return label->text();
    return {};
}

// Types `text` key by key as a keyboard sends it: Shift goes down before a colon and up after.
void typeAsKeyboard(QWidget* widget, const QString& text) {
    for (const QChar character : text) {
        if (character != QLatin1Char(':')) {
            QTest::keyClick(widget, character.toLatin1());
            continue;
        }
        QTest::keyPress(widget, Qt::Key_Shift);
        QTest::keyClick(widget, ':', Qt::ShiftModifier);
        QTest::keyRelease(widget, Qt::Key_Shift);
    }
}

class DateFieldTypingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        model_ = library_.startModel(host_);
        ASSERT_TRUE(model_->isReady());
        model_->setSelection(WorkspaceRoute::classDetail(testing::kCourseworkClassID));
    }

    // Opens the field's sheet or view, active, with the keyboard in the field as Tab brings it
    // there (on its first part).
    OpenField open(const Field& field) {
        OpenField opened = field.open(*model_, owner_);
        QWidget* window = owner_.get();
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window)) << field.name;
        opened.picker->setFocus(Qt::TabFocusReason);
        return opened;
    }

    static bool keyboardIn(QDateTimeEdit* picker) {
        QWidget* focus = picker->window()->focusWidget();
        return focus == picker || picker->isAncestorOf(focus);
    }

    static void selectAll(QDateTimeEdit* picker) {
        QTest::keyClick(picker, Qt::Key_A, Qt::ControlModifier);
    }

    testing::CourseworkLibrary library_;
    testing::FakeHost host_;
    std::unique_ptr<WorkspaceModel> model_;
    std::unique_ptr<QWidget> owner_;
};

TEST_F(DateFieldTypingTest, ADateTypedWholeAsShownIsTakenWhole) {
    for (const Field& field : everyField()) {
        SCOPED_TRACE(field.name);
        OpenField opened = open(field);
        const QString whole = QDateTime(QDate(2031, 7, 4), QTime(9, 15)).toString(field.form);
        // All of it selected, as a student replacing the date does.
        selectAll(opened.picker);
        typeAsKeyboard(opened.picker, whole);
        QTest::keyClick(opened.picker, Qt::Key_Tab);
        EXPECT_FALSE(keyboardIn(opened.picker));
        EXPECT_EQ(str(opened.picker->text()), str(whole));
        EXPECT_EQ(str(opened.held()), str(whole));
        EXPECT_EQ(str(sentenceBeside(opened.picker)), "");

        // From the first part, where Tab brings the keyboard, with a slip taken back.
        const QString another = QDateTime(QDate(2027, 1, 20), QTime(23, 59)).toString(field.form);
        opened.picker->setFocus(Qt::TabFocusReason);
        QTest::keyClicks(opened.picker, another.chopped(1) + QLatin1Char('7'));
        QTest::keyClick(opened.picker, Qt::Key_Backspace);
        QTest::keyClicks(opened.picker, another.right(1));
        QTest::keyClick(opened.picker, Qt::Key_Return);
        EXPECT_EQ(str(opened.held()), str(another));
    }
}

// However the keyboard arrives, what is typed from the field's start is the whole text: each
// unfinished prefix of a date stays as typed and is refused, quoted, never completed from the
// digits of the date shown before (which differ from the typed ones in every place).
TEST_F(DateFieldTypingTest, AnEntryTypedFromTheStartIsTheWholeTextHoweverTheKeyboardArrived) {
    enum class Arrival { tab, shiftTab, clickAtTheStart, mnemonic };
    const Arrival arrivals[] = {Arrival::tab, Arrival::shiftTab, Arrival::clickAtTheStart,
                                Arrival::mnemonic};
    const Qt::Key finishes[] = {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Tab};
    int turn = 0;
    for (const Field& field : everyField()) {
        SCOPED_TRACE(field.name);
        OpenField opened = open(field);
        QDateTimeEdit* picker = opened.picker;
        QLineEdit* text = picker->findChild<QLineEdit*>();
        selectAll(picker);
        QTest::keyClicks(picker, QDateTime(QDate(2026, 12, 28), QTime(8, 58)).toString(field.form));
        QTest::keyClick(picker, Qt::Key_Return);
        const QString shown = picker->text();
        const QString held = opened.held();
        const QString whole = QDateTime(QDate(2027, 3, 19), QTime(23, 47)).toString(field.form);
        for (qsizetype length = 1; length < whole.size(); ++length, ++turn) {
            const QString prefix = whole.left(length);
            const Arrival arrival = arrivals[turn % 4];
            const Qt::Key finish = finishes[turn % 3];
            SCOPED_TRACE(str(prefix) + ", arrived by " + std::to_string(int(arrival)) +
                         ", finished by " + std::to_string(int(finish)));
            // Each from the date shown: the refused text before given up.
            picker->setFocus(Qt::OtherFocusReason);
            if (!sentenceBeside(picker).isEmpty()) QTest::keyClick(picker, Qt::Key_Escape);
            ASSERT_EQ(str(picker->text()), str(shown));
            picker->clearFocus();
            switch (arrival) {
                case Arrival::tab:
                    picker->setFocus(Qt::TabFocusReason);
                    break;
                case Arrival::shiftTab:
                    picker->setFocus(Qt::BacktabFocusReason);
                    break;
                case Arrival::clickAtTheStart:
                    QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(3, text->height() / 2));
                    ASSERT_EQ(text->cursorPosition(), 0);
                    break;
                case Arrival::mnemonic:
                    picker->setFocus(Qt::ShortcutFocusReason);
                    break;
            }
            ASSERT_TRUE(keyboardIn(picker));
            QTest::keyClicks(picker, prefix);
            EXPECT_EQ(str(picker->text()), str(prefix)) << "while typed";
            QTest::keyClick(picker, finish,
                            finish == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
            EXPECT_EQ(str(picker->text()), str(prefix)) << "once read";
            EXPECT_EQ(str(opened.held()), str(held));
            EXPECT_TRUE(sentenceBeside(picker).startsWith(QChar(0x201C) + prefix + QChar(0x201D)))
                << str(sentenceBeside(picker));
        }
    }
}

// One part reached by the arrow keys and typed over changes that part alone: the parts before
// and after it keep what they show, and digits the part showed are never kept behind the typed
// ones. Two digits typed into the last part stay that part's, not a text of their own.
TEST_F(DateFieldTypingTest, APartTheArrowsReachTakesWhatIsTypedOverItAlone) {
    struct Typed {
        int rights;  // from the first part
        QString typed;
        QString shown;  // the field's text then
        bool taken;
    };
    for (const Field& field : everyField()) {
        SCOPED_TRACE(field.name);
        const bool withTime = field.form == kMinuteForm;
        const QString time = withTime ? QStringLiteral(" 09:15") : QString();
        const std::vector<Typed> typed =
            withTime ? std::vector<Typed>{{4, "05", "2031-07-04 09:05", true},
                                          {2, "05", "2031-07-05 09:15", true},
                                          {3, "03:0", "2031-07-04 03:0", false},
                                          {1, "1", "2031-1-04 09:15", false}}
                     : std::vector<Typed>{{2, "05", "2031-07-05", true},
                                          {0, "2030", "2030-07-04", true},
                                          {1, "1", "2031-1-04", false},
                                          {1, "12-3", "2031-12-3", false}};
        OpenField opened = open(field);
        QDateTimeEdit* picker = opened.picker;
        for (const Typed& each : typed) {
            SCOPED_TRACE(str(each.typed) + " after " + std::to_string(each.rights) + " Right");
            picker->setFocus(Qt::TabFocusReason);
            selectAll(picker);
            QTest::keyClicks(picker, "2031-07-04" + time);
            QTest::keyClick(picker, Qt::Key_Return);
            const QString held = opened.held();
            // The first part, too, as the arrows reach it.
            QTest::keyClick(picker, Qt::Key_Right);
            QTest::keyClick(picker, Qt::Key_Left);
            for (int n = 0; n < each.rights; ++n) QTest::keyClick(picker, Qt::Key_Right);
            QTest::keyClicks(picker, each.typed);
            EXPECT_EQ(str(picker->text()), str(each.shown));
            QTest::keyClick(picker, Qt::Key_Return);
            EXPECT_EQ(str(picker->text()), str(each.shown));
            EXPECT_EQ(str(opened.held()), str(each.taken ? each.shown : held));
            EXPECT_EQ(sentenceBeside(picker).isEmpty(), each.taken) << str(sentenceBeside(picker));
            if (!each.taken) QTest::keyClick(picker, Qt::Key_Escape);
        }
    }
}

TEST_F(DateFieldTypingTest, ATextThatIsNoDateStaysRefusedWithASentenceAndChangesNothing) {
    struct Typed {
        QString text;
        QString sentence;  // after the quoted text
    };
    for (const Field& field : everyField()) {
        SCOPED_TRACE(field.name);
        const bool withTime = field.form == kMinuteForm;
        const QString notA = withTime ? QStringLiteral(" is not a date and time. ")
                                      : QStringLiteral(" is not a date. ");
        const QString typeItAs = notA + (withTime ? QStringLiteral("Type it as YYYY-MM-DD HH:MM.")
                                                  : QStringLiteral("Type it as YYYY-MM-DD."));
        const QString time = withTime ? QStringLiteral(" 09:15") : QString();
        std::vector<Typed> typed = {
            {"2031-02-30" + time, notA + "February 2031 has 28 days."},
            {"2031/07/04" + time, typeItAs},
            {"31-07-04" + time, notA + "The year is unfinished. " + typeItAs.mid(notA.size())},
            {"2031-07-04" + time + "0", typeItAs},
            {"0050-07-04" + time,
             withTime ? QStringLiteral(" is outside the dates this field takes, 0100-01-01 00:00 "
                                       "to 9999-12-31 23:59.")
                      : QStringLiteral(
                            " is outside the dates this field takes, 0100-01-01 to 9999-12-31.")},
        };
        // What an unfinished text lacks: the part cut short, or the first one left out.
        const QString typeItAsAlone = typeItAs.mid(notA.size());
        typed.push_back({"2031-07-", notA + "The day is missing. " + typeItAsAlone});
        typed.push_back({"2031-7-04" + time, notA + "The month is unfinished. " + typeItAsAlone});
        if (withTime) {
            typed.push_back({"2031-07-04 24:00", notA + "24:00 is not a time of day."});
            typed.push_back({"2031-07-04", notA + "The time of day is missing. " + typeItAsAlone});
            typed.push_back({"2031-07-04 09:", notA + "The minute is missing. " + typeItAsAlone});
        }
        OpenField opened = open(field);
        const QString before = opened.held();
        for (const Typed& each : typed) {
            SCOPED_TRACE(str(each.text));
            opened.picker->setFocus(Qt::TabFocusReason);
            selectAll(opened.picker);
            QTest::keyClicks(opened.picker, each.text);
            QTest::keyClick(opened.picker, Qt::Key_Tab);
            EXPECT_FALSE(keyboardIn(opened.picker));
            EXPECT_EQ(str(opened.held()), str(before));
            EXPECT_EQ(str(opened.picker->text()), str(each.text));
            EXPECT_EQ(str(sentenceBeside(opened.picker)),
                      str(QChar(0x201C) + each.text + QChar(0x201D) + each.sentence));
        }
        // Its look, with the longest sentence beside the field.
        std::string screen = "date-refused-" + field.name;
        std::replace_if(
            screen.begin(), screen.end(), [](char c) { return !std::isalnum(c); }, '-');
        EXPECT_FALSE(testing::saveScreen(*owner_, screen).empty());

        // A date typed over the refused text is taken and puts the sentence away.
        const QString date = QDateTime(QDate(2030, 7, 4), QTime(9, 15)).toString(field.form);
        opened.picker->setFocus(Qt::TabFocusReason);
        QTest::keyClicks(opened.picker, date);
        QTest::keyClick(opened.picker, Qt::Key_Tab);
        EXPECT_EQ(str(sentenceBeside(opened.picker)), "");
        EXPECT_EQ(str(opened.picker->text()), str(date));
        EXPECT_EQ(str(opened.held()), str(date));
    }
}

// Typed over the part the keyboard arrived on, a text is the field's only once taken: while it
// is typed, and once refused, the field's date (and what it is bound to) stays the one it held,
// and Escape gives the text up for that date as shown before.
TEST_F(DateFieldTypingTest, TypingChangesTheDateOnlyOnceATextIsTaken) {
    for (const Field& field : everyField()) {
        SCOPED_TRACE(field.name);
        OpenField opened = open(field);
        const QString shownBefore = opened.picker->text();
        const QString heldBefore = opened.held();
        int changes = 0;
        QObject::connect(opened.picker, &QDateTimeEdit::dateTimeChanged, [&] { ++changes; });
        const QString refused =
            field.form.contains(QLatin1String("HH")) ? "2031-13-45 09:30" : "2031-13-45";
        for (const QChar character : refused) {
            QTest::keyClicks(opened.picker, QString(character));
            ASSERT_EQ(changes, 0) << "after \"" << str(opened.picker->text()) << "\"";
        }
        QTest::keyClick(opened.picker, Qt::Key_Return);
        EXPECT_EQ(str(opened.picker->text()), str(refused));
        EXPECT_EQ(str(opened.held()), str(heldBefore));
        QTest::keyClick(opened.picker, Qt::Key_Escape);
        EXPECT_EQ(str(opened.picker->text()), str(shownBefore));
        EXPECT_EQ(changes, 0);
    }
}

TEST_F(DateFieldTypingTest, TabLeavesTheFieldAndTheArrowsMoveBetweenItsParts) {
    for (const Field& field : everyField()) {
        SCOPED_TRACE(field.name);
        OpenField opened = open(field);
        QDateTimeEdit* picker = opened.picker;
        // A day in the middle of the year, so that its month can go up.
        selectAll(picker);
        QTest::keyClicks(picker, QDateTime(QDate(2031, 7, 4), QTime(9, 15)).toString(field.form));
        QTest::keyClick(picker, Qt::Key_Return);
        picker->clearFocus();
        picker->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(keyboardIn(picker));
        // Arriving, the whole text is selected, the arrows on the first part.
        EXPECT_EQ(str(picker->findChild<QLineEdit*>()->selectedText()), str(picker->text()));
        EXPECT_EQ(picker->currentSection(), QDateTimeEdit::YearSection);
        QTest::keyClick(picker, Qt::Key_Right);
        EXPECT_EQ(picker->currentSection(), QDateTimeEdit::MonthSection);
        QTest::keyClick(picker, Qt::Key_Right);
        EXPECT_EQ(picker->currentSection(), QDateTimeEdit::DaySection);
        QTest::keyClick(picker, Qt::Key_Left);
        EXPECT_EQ(picker->currentSection(), QDateTimeEdit::MonthSection);
        // Up and Down still change the part the keyboard is on.
        QTest::keyClick(picker, Qt::Key_Up);
        EXPECT_EQ(picker->date(), QDate(2031, 8, 4));

        QTest::keyClick(picker, Qt::Key_Tab);
        EXPECT_FALSE(keyboardIn(picker)) << "Tab stayed in the field";
        picker->setFocus(Qt::TabFocusReason);
        QTest::keyClick(picker, Qt::Key_Right);
        QTest::keyClick(picker, Qt::Key_Tab, Qt::ShiftModifier);
        EXPECT_FALSE(keyboardIn(picker)) << "Shift+Tab stayed in the field";
    }
}

}  // namespace date_field_typing_test
}  // namespace velto
