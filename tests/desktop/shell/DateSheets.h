#pragma once

// The sheets that hold a date field, opened over a real library with everything else a save
// needs filled in, and what each stored: shared by the tests of what a sheet saves of its date
// fields (typed, pasted, on days and hours the clocks skip).

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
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

namespace velto::date_sheets {

inline const Uuid kClassID = fixtures::uuid(7);
inline const QString kDayForm = QStringLiteral("yyyy-MM-dd");
inline const QString kMinuteForm = QStringLiteral("yyyy-MM-dd HH:mm");

inline std::string str(const QString& text) {
    return text.toStdString();
}

inline QString dayText(const LocalDate& day) {
    return QDate(int(day.year), int(day.month), int(day.day)).toString(kDayForm);
}

inline QString localMinuteText(Instant instant) {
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

inline QString dueText(const CourseworkItem& item) {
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

// A text typed whole into a picker and read, as the student leaves the field.
inline void typeInto(DatePicker* picker, const QString& text) {
    picker->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(picker, text);
    picker->finishTyping();
}

inline EditorFrame* newCoursework(WorkspaceModel& model, QWidget& parent, int deadlineMode) {
    auto* sheet = new CourseworkEditor(model, std::nullopt, &parent);
    QTest::keyClicks(sheet->titleField(), "Problem Set 9");
    sheet->deadlinePicker()->setCurrentIndex(deadlineMode);
    return sheet;
}

// A new term whose dates run from `starts` to `ends` when given (else from now to 90 days on).
inline EditorFrame* newTerm(WorkspaceModel& model, QWidget& parent,
                            std::optional<QString> starts = std::nullopt,
                            std::optional<QString> ends = std::nullopt) {
    auto* sheet = new TermEditor(model, std::nullopt, &parent);
    QTest::keyClicks(sheet->nameField(), "Spring 2031");
    sheet->datesSwitch()->click();
    if (starts) typeInto(sheet->startsField()->editor(), *starts);
    if (ends) typeInto(sheet->endsField()->editor(), *ends);
    return sheet;
}

// A new grant, limited in time; its window's other end set far enough out that any date of
// the tests fits inside it.
inline EditorFrame* newGrant(WorkspaceModel& model, QWidget& parent, bool fromField) {
    auto* sheet = new NewAgentGrantView(model, &parent);
    QTest::keyClicks(sheet->nameField(), "Claude Duet");
    sheet->controls().timeLimitToggle()->click();
    if (fromField) {
        typeInto(sheet->controls().untilPicker(), QStringLiteral("2099-12-31 23:59"));
    } else {
        typeInto(sheet->controls().fromPicker(), QStringLiteral("2000-01-01 00:00"));
    }
    return sheet;
}

inline std::string grantEnd(const ContextState& state, bool from) {
    return lastSaved(state.grants, [from](const AgentGrant& grant) {
        const std::optional<Instant>& end = from ? grant.eventFrom : grant.eventUntil;
        return end ? localMinuteText(*end) : QStringLiteral("(unbounded)");
    });
}

inline std::vector<DateSheet> dateSheets() {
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
        {"New Term, Starts",
         [](WorkspaceModel& model, QWidget& parent) {
             return newTerm(model, parent, std::nullopt, QStringLiteral("2099-12-31"));
         },
         [](EditorFrame& sheet) { return as<TermEditor>(sheet).startsField()->editor(); },
         [](const ContextState& state) {
             return lastSaved(state.terms, [](const AcademicTerm& term) {
                 return term.startDate ? dayText(*term.startDate) : QStringLiteral("(none)");
             });
         },
         "2026-07-04"},
        {"New Term, Ends",
         [](WorkspaceModel& model, QWidget& parent) {
             return newTerm(model, parent, QStringLiteral("2000-01-01"));
         },
         [](EditorFrame& sheet) { return as<TermEditor>(sheet).endsField()->editor(); },
         [](const ContextState& state) {
             return lastSaved(state.terms, [](const AcademicTerm& term) {
                 return term.endDate ? dayText(*term.endDate) : QStringLiteral("(none)");
             });
         },
         "2031-07-04"},
        {"Create Scoped Agent Access, From",
         [](WorkspaceModel& model, QWidget& parent) { return newGrant(model, parent, true); },
         [](EditorFrame& sheet) { return as<NewAgentGrantView>(sheet).controls().fromPicker(); },
         [](const ContextState& state) { return grantEnd(state, true); }, "2026-07-04 09:15"},
        {"Create Scoped Agent Access, Until",
         [](WorkspaceModel& model, QWidget& parent) { return newGrant(model, parent, false); },
         [](EditorFrame& sheet) { return as<NewAgentGrantView>(sheet).controls().untilPicker(); },
         [](const ContextState& state) { return grantEnd(state, false); }, "2031-07-04 09:15"},
    };
}

inline DateSheet sheetNamed(const std::string& name) {
    for (const DateSheet& sheet : dateSheets())
        if (sheet.name == name) return sheet;
    ADD_FAILURE() << "no sheet " << name;
    return {};
}

// The sentence shown with a picker after a refused entry; empty when none is shown.
inline QString sentenceBeside(QWidget* picker) {
    for (QLabel* label : picker->window()->findChildren<QLabel*>())
        if (label->isVisible() && label->text().startsWith(QChar(0x201C))) return label->text();
    return {};
}

inline bool keyboardIn(QWidget* picker) {
    QWidget* focus = QApplication::focusWidget();
    return focus && (focus == picker || picker->isAncestorOf(focus));
}

// How the student tries to save after typing.
enum class Press { returnKey, enterKey, tabThenSaveClicked, saveWhileTyping };

inline const char* nameOf(Press press) {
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

inline void press(Press how, EditorFrame& sheet, DatePicker* picker) {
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

// How the student pastes into a field.
enum class Paste { controlV, shiftInsert, contextMenu };

inline const char* nameOf(Paste paste) {
    switch (paste) {
        case Paste::controlV:
            return "Ctrl+V";
        case Paste::shiftInsert:
            return "Shift+Insert";
        case Paste::contextMenu:
            return "the context menu's Paste";
    }
    return "";
}

// Puts `text` on the clipboard and pastes it into the picker.
inline void paste(Paste how, DatePicker* picker, const QString& text) {
    QGuiApplication::clipboard()->setText(text);
    switch (how) {
        case Paste::controlV:
            QTest::keyClick(picker, Qt::Key_V, Qt::ControlModifier);
            return;
        case Paste::shiftInsert:
            QTest::keyClick(picker, Qt::Key_Insert, Qt::ShiftModifier);
            return;
        case Paste::contextMenu: {
            // Chosen from once it shows: a menu may run an event loop of its own (Qt's own
            // picker's did), holding the event that opened it until it closes.
            bool chosen = false;
            QTimer choose;
            choose.setInterval(0);
            QObject::connect(&choose, &QTimer::timeout, [&] {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                if (!menu) return;
                choose.stop();
                chosen = true;
                for (QAction* item : menu->actions())
                    if (item->text().startsWith(QStringLiteral("&Paste")) && item->isEnabled())
                        item->trigger();
                menu->close();
            });
            choose.start();
            QContextMenuEvent asked(QContextMenuEvent::Keyboard, QPoint(4, 4),
                                    picker->mapToGlobal(QPoint(4, 4)));
            QApplication::sendEvent(picker, &asked);
            EXPECT_TRUE(QTest::qWaitFor([&] { return chosen; }, 2000)) << "no context menu";
            QApplication::processEvents();
            return;
        }
    }
}

// A sheet over a real library with one class of a term that keeps Los Angeles time, its page
// open.
class DateSheetTest : public ::testing::Test {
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

}  // namespace velto::date_sheets
