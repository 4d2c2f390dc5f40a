#pragma once

// What the keyboard walk checks after every key, one function per promise. Each returns the
// broken promise in words, or nothing when it holds:
//
//   keyboardOnLiveControl     the keyboard is on an enabled, visible, named control of the
//                             window in front, in view when it lies in a scroll area
//   keyboardStayedNear        a control that went away with the keyboard handed it to its
//                             neighbour, in the same part of the window
//   tabWentInShownOrder       Tab and Shift+Tab go through a row's controls in the order shown
//   fieldTakesWholeValue      a text field reached by Tab or Shift+Tab takes a value typed whole
//   heardOnlyWhatShows        each announcement's text is on the screen as it is heard, once
//   refusedFieldKeptText      a date field that refused what was typed still shows it
//   storedWhatFieldsShowed    a sheet closed by a key stored what its fields showed before it,
//                             its dates and times among them

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSplitter>
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Velto_Desktop/agents/NewAgentGrantView.h"
#include "Velto_Desktop/agents/SourceScopeControls.h"
#include "Velto_Desktop/common/AnnouncedLabel.h"
#include "Velto_Desktop/common/DatePicker.h"
#include "Velto_Desktop/common/RowList.h"
#include "Velto_Desktop/common/ShownOrder.h"
#include "Velto_Desktop/editors/ActivityEditor.h"
#include "Velto_Desktop/editors/ClassEditor.h"
#include "Velto_Desktop/editors/CourseworkEditor.h"
#include "Velto_Desktop/editors/DateField.h"
#include "Velto_Desktop/editors/ExactTimeField.h"
#include "Velto_Desktop/editors/TermEditor.h"
#include "Velto_Desktop/editors/WebLinkEditor.h"
#include "Velto_Desktop/model/CalendarBridges.h"
#include "core/model/Model.h"
#include "platform/Calendar.h"

namespace velto::keyboard_walk {

using Broken = std::optional<std::string>;

inline std::string str(const QString& text) {
    return text.toStdString();
}

// What assistive technology reads as the control's name (its own, or its label's).
inline QString accessibleNameOf(QWidget* widget) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QString();
}

// The control as a failure names it: its kind and its name.
inline std::string describe(const QWidget* widget) {
    if (!widget) return "nothing";
    const QString name = accessibleNameOf(const_cast<QWidget*>(widget));
    return std::string(widget->metaObject()->className()) + " \"" + str(name) + "\"";
}

inline bool isLive(const QWidget* widget) {
    return widget && widget->isVisible() && widget->isEnabled();
}

// A control Tab stops at in its window now. One whose keyboard goes to another (a date field's
// text) is no stop of its own.
inline bool isTabStop(const QWidget* widget) {
    return (widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy() && isLive(widget) &&
           !widget->isWindow();
}

// The controls Tab stops at in `window`, in the order of its focus chain.
inline std::vector<QPointer<QWidget>> tabStops(QWidget* window) {
    std::vector<QPointer<QWidget>> stops;
    if (!window) return stops;
    QWidget* each = window;
    do {
        if (isTabStop(each) && each->window() == window) stops.emplace_back(each);
        each = each->nextInFocusChain();
    } while (each && each != window);
    return stops;
}

// The same controls in the order they show, which the keyboard goes by when one of them goes
// away (the focus chain follows it only once Tab has ordered it).
inline std::vector<QPointer<QWidget>> tabStopsAsShown(QWidget* window) {
    std::vector<QPointer<QWidget>> stops;
    if (!window) return stops;
    for (QWidget* each : widgetsAsShown(*window))
        if (isTabStop(each)) stops.emplace_back(each);
    return stops;
}

// The part of the window a control is in: the sidebar or the page beside it in the workspace
// window (the halves of its splitter), else the window itself.
inline QWidget* partOf(QWidget* widget) {
    for (QWidget* up = widget; up && up->parentWidget(); up = up->parentWidget())
        if (qobject_cast<QSplitter*>(up->parentWidget()) &&
            !up->parentWidget()->parentWidget()->inherits("QSplitter"))
            return up;
    return widget ? widget->window() : nullptr;
}

// The row of a list that holds the control, if any.
inline QWidget* rowOf(QWidget* widget) {
    for (QWidget* up = widget; up; up = up->parentWidget())
        if (qobject_cast<ListRow*>(up)) return up;
    return nullptr;
}

// The scroll area that holds the control out of its view, if one does.
inline QAbstractScrollArea* scrollAreaNotShowing(QWidget* control) {
    for (QWidget* up = control->parentWidget(); up; up = up->parentWidget()) {
        auto* area = qobject_cast<QAbstractScrollArea*>(up);
        if (!area || !area->viewport()->isAncestorOf(control)) continue;
        const QRect inView(control->mapTo(area->viewport(), QPoint(0, 0)), control->size());
        if (!inView.intersects(area->viewport()->rect())) return area;
    }
    return nullptr;
}

// --- the keyboard ------------------------------------------------------------------------------

inline Broken keyboardOnLiveControl() {
    // A menu open has the keys; the control it opened from keeps the keyboard underneath.
    if (QApplication::activePopupWidget()) return std::nullopt;
    QWidget* window = QApplication::activeWindow();
    if (!window) return "no window is in front";
    QWidget* focus = QApplication::focusWidget();
    if (!focus) return "nothing has the keyboard in \"" + str(window->windowTitle()) + "\"";
    if (focus->window() != window)
        return "the keyboard is on " + describe(focus) + " of another window than the one in front";
    if (!focus->isVisible()) return "the keyboard is on " + describe(focus) + ", not shown";
    if (!focus->isEnabled()) return "the keyboard is on " + describe(focus) + ", disabled";
    if (focus != window && accessibleNameOf(focus).trimmed().isEmpty())
        return "the keyboard is on " + describe(focus) + ", which has no name";
    if (scrollAreaNotShowing(focus))
        return "the keyboard is on " + describe(focus) + ", outside its scroll area's view";
    return std::nullopt;
}

// The record a control belongs to: the nearest row named by its record's identifier (a material,
// a history entry, a coursework card, a proposal), with or without a "kind:" before it.
inline std::optional<Uuid> recordOf(const QWidget* control) {
    for (const QWidget* up = control; up; up = up->parentWidget()) {
        const QString name = up->objectName();
        if (name.isEmpty()) continue;
        if (std::optional<Uuid> id = Uuid::parse(str(name.section(QLatin1Char(':'), -1))))
            return id;
    }
    return std::nullopt;
}

// Where the keyboard was before a key: its control, the window's tab stops then, and the part
// of the window it was in.
struct KeyboardBefore {
    QPointer<QWidget> window;
    QPointer<QWidget> focus;
    QString focusName;
    std::optional<Uuid> focusRecord;  // the record of the row it stands in, when it has one
    QPointer<QWidget> list;           // the list whose row holds it, when one does
    std::vector<QPointer<QWidget>> stops;
    std::vector<QPointer<QWidget>> shownStops;
    QPointer<QWidget> part;
};

inline KeyboardBefore keyboardNow() {
    KeyboardBefore before;
    before.window = QApplication::activeWindow();
    before.focus = QApplication::focusWidget();
    if (before.focus) before.focusName = accessibleNameOf(before.focus);
    before.focusRecord = recordOf(before.focus);
    if (QWidget* row = rowOf(before.focus)) before.list = row->parentWidget();
    before.stops = tabStops(before.window);
    before.shownStops = tabStopsAsShown(before.window);
    before.part = partOf(before.focus);
    return before;
}

// The keyboard handed on stays in the part of the window it was in while that part has a
// control left.
inline Broken checkedPart(const KeyboardBefore& before, QWidget* now, const std::string& gone) {
    const bool partKeepsAControl = std::any_of(
        before.stops.begin(), before.stops.end(),
        [&](const QPointer<QWidget>& stop) { return isLive(stop) && partOf(stop) == before.part; });
    if (before.part && partKeepsAControl && partOf(now) != before.part)
        return gone + ", in another part of the window";
    return std::nullopt;
}

// Checked when the key left the same window in front and the same page shown: a control that
// went away (or was disabled) with the keyboard hands it to the next control still there, else
// the one before, or to the control built again in its place (which has its name, or stands in
// the same record's row); and it keeps it in the same part of the window while that part has a
// control left.
// `keyMovesAlongLists`: the key (Home, End, Page Up or Down, an arrow) moves the keyboard from row
// to row, and a list lets go of a row it left once that row is out of view.
inline Broken keyboardStayedNear(const KeyboardBefore& before, bool keyMovesAlongLists) {
    if (!before.focus.isNull() && isLive(before.focus)) return std::nullopt;
    QWidget* now = QApplication::focusWidget();
    if (!now || QApplication::activePopupWidget()) return std::nullopt;  // told by the first check
    if (!before.focusName.isEmpty() && accessibleNameOf(now) == before.focusName)
        return std::nullopt;
    // The same record's row built again, with the control renamed for what it does now ("Show
    // correction history" became "Hide…", a proposal decided became a reviewed card).
    if (before.focusRecord && recordOf(now) == before.focusRecord) return std::nullopt;
    if (keyMovesAlongLists && before.list && rowOf(now) &&
        rowOf(now)->parentWidget() == before.list)
        return std::nullopt;
    const std::string gone = "the control with the keyboard (\"" + str(before.focusName) +
                             "\") went away and the keyboard went to " + describe(now);
    // The neighbour's row itself (a card that takes the keyboard as an item of its list) is
    // as near as the neighbour.
    const auto near = [now](QWidget* neighbour) {
        return neighbour && (now == neighbour || now->isAncestorOf(neighbour) ||
                             (rowOf(now) && rowOf(now) == rowOf(neighbour)));
    };
    // Its neighbours in the focus chain, or in the order they show.
    QWidget* expected = nullptr;
    bool found = false;
    for (const auto* order : {&before.stops, &before.shownStops}) {
        const auto at = std::find(order->begin(), order->end(), before.focus);
        if (at == order->end()) continue;
        found = true;
        QWidget* next = nullptr;
        QWidget* previous = nullptr;
        for (auto each = std::next(at); each != order->end() && !next; ++each)
            if (isLive(*each)) next = *each;
        for (auto each = at; each != order->begin() && !previous;)
            if (isLive(*--each)) previous = *each;
        if (near(next) || near(previous)) return checkedPart(before, now, gone);
        if (!expected) expected = next ? next : previous;
    }
    if (!found) return std::nullopt;
    return gone + ", not to its neighbour " + describe(expected);
}

// Reading order within a row: top to bottom, then left to right.
inline bool shownBefore(QWidget* first, QWidget* second) {
    const QPoint a = first->mapToGlobal(QPoint(0, 0));
    const QPoint b = second->mapToGlobal(QPoint(0, 0));
    const bool sameLine = a.y() < b.y() + second->height() && b.y() < a.y() + first->height();
    if (!sameLine) return a.y() < b.y();
    return a.x() < b.x();
}

// Tab from a control of a list's row to another of the same row goes to the next one shown
// (Shift+Tab to the one before), skipping none.
inline Broken tabWentInShownOrder(const KeyboardBefore& before, bool forward) {
    QWidget* from = before.focus;
    QWidget* to = QApplication::focusWidget();
    if (!from || !to || from == to || !isLive(from)) return std::nullopt;
    QWidget* row = rowOf(from);
    if (!row || rowOf(to) != row) return std::nullopt;
    const bool inOrder = forward ? shownBefore(from, to) : shownBefore(to, from);
    const std::string went = std::string(forward ? "Tab" : "Shift+Tab") + " went from " +
                             describe(from) + " to " + describe(to);
    if (!inOrder) return went + ", against the order they show in";
    for (const QPointer<QWidget>& stop : before.stops) {
        if (!isLive(stop) || rowOf(stop) != row || stop == from || stop == to) continue;
        const bool between = forward ? shownBefore(from, stop) && shownBefore(stop, to)
                                     : shownBefore(to, stop) && shownBefore(stop, from);
        if (between) return went + ", past " + describe(stop);
    }
    return std::nullopt;
}

// Arrived by Tab or Shift+Tab, a field replaces its whole text with what is typed next: it has
// it all selected, a date field as a text field (its first part alone would have what is typed
// go over that part and keep the rest).
inline Broken fieldTakesWholeValue() {
    QWidget* focus = QApplication::focusWidget();
    if (auto* field = qobject_cast<QLineEdit*>(focus)) {
        if (field->isReadOnly() || field->text().isEmpty()) return std::nullopt;
        if (field->selectedText() != field->text())
            return describe(field) + " was reached with only \"" + str(field->selectedText()) +
                   "\" of \"" + str(field->text()) +
                   "\" selected: a value typed whole would "
                   "not replace it";
    }
    if (auto* picker = qobject_cast<DatePicker*>(focus)) {
        QLineEdit* text = picker->textEditor();
        if (text->selectedText() != text->text())
            return describe(picker) + " was reached with \"" + str(text->selectedText()) +
                   "\" of \"" + str(text->text()) +
                   "\" selected: a date typed there would keep the rest of the date shown";
    }
    return std::nullopt;
}

// --- what is heard ------------------------------------------------------------------------------

// Every announcement made while it lives: an announced label (common/AnnouncedLabel) coming on
// the screen, or given a new text while it shows, as screen readers hear a notification come.
// Qt sends no accessibility events on the offscreen platform (its accessibility is never
// switched on there), so what a screen reader would hear is read from the labels themselves:
// each one shown, and each one shown before and after a key whose text changed.
class AnnouncementRecorder : public QObject {
  public:
    struct Heard {
        QPointer<QWidget> label;
        QString text;
    };

    AnnouncementRecorder() { qApp->installEventFilter(this); }
    ~AnnouncementRecorder() override { qApp->removeEventFilter(this); }
    AnnouncementRecorder(const AnnouncementRecorder&) = delete;
    AnnouncementRecorder& operator=(const AnnouncementRecorder&) = delete;

    // Before a key: forgets what was heard and notes what each label shows.
    void startKey() {
        heard_.clear();
        shownTexts_.clear();
        for (QWidget* window : QApplication::topLevelWidgets())
            for (AnnouncedLabel* label : window->findChildren<AnnouncedLabel*>())
                if (label->isVisible()) shownTexts_.emplace_back(label, label->text());
    }
    // After it: what was heard.
    std::vector<Heard> heard() const {
        std::vector<Heard> heard = heard_;
        for (const auto& [label, text] : shownTexts_)
            if (label && label->isVisible() && !label->text().isEmpty() && label->text() != text &&
                !std::any_of(heard.begin(), heard.end(),
                             [&](const Heard& each) { return each.label == label; }))
                heard.push_back({label.data(), label->text()});
        return heard;
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show)
            if (auto* label = qobject_cast<AnnouncedLabel*>(watched))
                heard_.push_back({label, label->text()});
        return false;
    }

  private:
    std::vector<Heard> heard_;
    std::vector<std::pair<QPointer<AnnouncedLabel>, QString>> shownTexts_;
};

// Checked once the key's events have run: what was heard shows on the screen (its label shown,
// holding that text, some of it in view), and nothing was heard twice.
inline Broken heardOnlyWhatShows(const std::vector<AnnouncementRecorder::Heard>& heard) {
    for (std::size_t n = 0; n < heard.size(); ++n) {
        const AnnouncementRecorder::Heard& each = heard[n];
        const std::string said = "\"" + str(each.text) + "\"";
        if (each.text.isEmpty()) return std::string("an empty announcement was heard");
        if (!each.label) return "heard " + said + " from a label gone since";
        if (!each.label->isVisible()) return "heard " + said + ", which is not shown";
        if (static_cast<QLabel*>(each.label.data())->text() != each.text)
            return "heard " + said + ", but the label shows \"" +
                   str(static_cast<QLabel*>(each.label.data())->text()) + "\"";
        if (each.label->visibleRegion().isEmpty())
            return "heard " + said + ", which is out of view";
        for (std::size_t m = 0; m < n; ++m)
            if (heard[m].label == each.label && heard[m].text == each.text)
                return "heard " + said + " twice";
    }
    return std::nullopt;
}

// --- what sheets store --------------------------------------------------------------------------

// A date field's text that the field will refuse when the student is done typing: one that is
// not its date as shown and spells no date the field takes.
inline bool holdsRefusableText(const DatePicker& picker) {
    const QString text = picker.textEditor()->text();
    if (text == picker.dateTime().toString(picker.displayFormat())) return false;
    const QDateTime read = QDateTime::fromString(text, picker.displayFormat());
    return !read.isValid() || read.toString(picker.displayFormat()) != text ||
           read < picker.minimumDateTime() || read > picker.maximumDateTime();
}

// The date fields of the window in front and the text each shows before a key.
inline std::map<QPointer<DatePicker>, QString> dateTextsNow() {
    std::map<QPointer<DatePicker>, QString> texts;
    if (QWidget* window = QApplication::activeWindow())
        for (DatePicker* picker : window->findChildren<DatePicker*>())
            if (picker->isVisible()) texts[picker] = picker->textEditor()->text();
    return texts;
}

// A date field that refused a text during the key still shows that text.
inline Broken refusedFieldKeptText(const std::map<QPointer<DatePicker>, QString>& before) {
    for (const auto& [picker, text] : before) {
        if (!picker || picker->refusal().isEmpty()) continue;
        if (!picker->refusal().contains(text)) continue;  // refused before this key
        if (picker->textEditor()->text() != text)
            return describe(picker) + " refused \"" + str(text) + "\" and shows \"" +
                   str(picker->textEditor()->text()) + "\" instead";
    }
    return std::nullopt;
}

// The values of a sheet's fields, by label, as the student reads them (texts trimmed, a
// number as a number).
using Values = std::map<std::string, std::string>;

inline std::string shownText(const QString& text) {
    return str(text.trimmed());
}
inline std::string shownNumber(const QString& text) {
    bool isNumber = false;
    const double value = text.trimmed().toDouble(&isNumber);
    return isNumber ? str(QString::number(value)) : str(text.trimmed());
}
inline std::string dayText(const LocalDate& day) {
    return str(QDate(int(day.year), int(day.month), int(day.day)).toString(u"yyyy-MM-dd"));
}
inline std::string minuteText(Instant instant) {
    const double minute = std::floor(instant.unixSeconds() / 60) * 60;
    return str(QDateTime::fromSecsSinceEpoch(qint64(minute)).toString(u"yyyy-MM-dd HH:mm"));
}
inline std::string storedText(const Text& text) {
    return str(QString::fromStdString(text.str()).trimmed());
}
inline std::string storedText(const std::optional<Text>& text) {
    return text ? storedText(*text) : std::string();
}

// A coursework sheet's deadline as its fields show it: none, a day, or a date and time and the
// zone it is read in, as typed.
inline std::string shownDeadline(const CourseworkEditor& sheet) {
    switch (sheet.deadlinePicker()->currentIndex()) {
        case 1:
            return "date only " + str(sheet.dueDateField()->editor()->textEditor()->text());
        case 2:
            return str(sheet.dueField()->editor()->textEditor()->text()) + " in " +
                   str(sheet.zoneField()->text());
        default:
            return "none";
    }
}

// The same of a stored deadline.
inline std::string storedDeadline(const std::optional<AcademicDeadline>& due) {
    if (!due) return "none";
    if (const auto* day = std::get_if<AcademicDeadline::DateOnly>(&due->value))
        return "date only " + dayText(day->date);
    const auto& timed = std::get<AcademicDeadline::Timed>(due->value);
    const std::optional<WallClockTime> reading =
        wallClockTimeOf(timed.instant, timed.timeZoneID.str());
    if (!reading) return "(no reading)";
    return str(QDateTime(QDate(int(reading->year), int(reading->month), int(reading->day)),
                         QTime(int(reading->hour), int(reading->minute)))
                   .toString(u"yyyy-MM-dd HH:mm")) +
           " in " + timed.timeZoneID.str();
}

// A sheet whose saved record the walk compares with its fields: its kind and its fields' values
// just before a key.
struct SheetShown {
    enum class Kind { term, klass, activity, coursework, webLink, grant };
    Kind kind;
    QPointer<QDialog> sheet;
    Values values;
};

inline std::optional<SheetShown> sheetShown(QDialog* sheet) {
    if (!sheet || !sheet->isVisible()) return std::nullopt;
    using Kind = SheetShown::Kind;
    if (auto* term = qobject_cast<TermEditor*>(sheet)) {
        Values values{{"Name", shownText(term->nameField()->text())}};
        if (term->datesSwitch()->isChecked()) {
            values["Starts"] = str(term->startsField()->editor()->textEditor()->text());
            values["Ends"] = str(term->endsField()->editor()->textEditor()->text());
        }
        return SheetShown{Kind::term, sheet, values};
    }
    if (auto* klass = qobject_cast<ClassEditor*>(sheet)) {
        return SheetShown{Kind::klass,
                          sheet,
                          {{"Class Name", shownText(klass->titleField()->text())},
                           {"Term", shownText(klass->termPicker()->currentText())},
                           {"Course Code", shownText(klass->codeField()->text())},
                           {"Section", shownText(klass->sectionField()->text())},
                           {"Instructor", shownText(klass->instructorField()->text())},
                           {"Location", shownText(klass->locationField()->text())},
                           {"Credits", shownNumber(klass->creditsField()->text())}}};
    }
    if (auto* activity = qobject_cast<ActivityEditor*>(sheet)) {
        return SheetShown{
            Kind::activity,
            sheet,
            {{"Title", shownText(activity->titleField()->text())},
             {"Body", shownText(activity->bodyField()->toPlainText())},
             {"Date", str(activity->happenedField()->editor()->textEditor()->text())}}};
    }
    if (auto* coursework = qobject_cast<CourseworkEditor*>(sheet)) {
        return SheetShown{Kind::coursework,
                          sheet,
                          {{"Title", shownText(coursework->titleField()->text())},
                           {"Link", shownText(coursework->linkField()->text())},
                           {"Due", shownDeadline(*coursework)}}};
    }
    if (auto* link = qobject_cast<WebLinkEditor*>(sheet))
        return SheetShown{Kind::webLink, sheet, {{"Title", shownText(link->titleField()->text())}}};
    if (auto* grant = qobject_cast<NewAgentGrantView*>(sheet)) {
        Values values{{"Name", shownText(grant->nameField()->text())}};
        const SourceScopeControls& scope = grant->controls();
        if (scope.timeLimitToggle()->isChecked()) {
            values["From"] = str(scope.fromPicker()->textEditor()->text());
            values["Until"] = str(scope.untilPicker()->textEditor()->text());
        }
        return SheetShown{Kind::grant, sheet, values};
    }
    return std::nullopt;
}

// The record a save added or changed of `list`, when one did.
template <class Record>
const Record* changedRecord(const std::vector<Record>& before, const std::vector<Record>& after) {
    for (const Record& record : after) {
        const auto old = std::find_if(before.begin(), before.end(),
                                      [&](const Record& each) { return each.id == record.id; });
        if (old == before.end() || !(*old == record)) return &record;
    }
    return nullptr;
}

// What the library stored for the sheet, by the same labels; none when it stored nothing.
inline std::optional<Values> storedFor(const SheetShown& shown, const ContextState& before,
                                       const ContextState& after) {
    using Kind = SheetShown::Kind;
    switch (shown.kind) {
        case Kind::term: {
            const AcademicTerm* term = changedRecord(before.terms, after.terms);
            if (!term) return std::nullopt;
            Values values{{"Name", storedText(term->name)}};
            if (shown.values.count("Starts")) {
                values["Starts"] = term->startDate ? dayText(*term->startDate) : "";
                values["Ends"] = term->endDate ? dayText(*term->endDate) : "";
            }
            return values;
        }
        case Kind::klass: {
            const ClassEnrollment* klass = changedRecord(before.classes, after.classes);
            if (!klass) return std::nullopt;
            std::string term = "No term";
            for (const AcademicTerm& each : after.terms)
                if (each.id == klass->termID) term = storedText(each.name);
            return Values{{"Class Name", storedText(klass->title)},
                          {"Term", term},
                          {"Course Code", storedText(klass->courseCode)},
                          {"Section", storedText(klass->section)},
                          {"Instructor", storedText(klass->instructor)},
                          {"Location", storedText(klass->location)},
                          {"Credits", klass->credits ? str(QString::number(*klass->credits)) : ""}};
        }
        case Kind::activity: {
            const ActivityEntry* entry = changedRecord(before.activities, after.activities);
            if (!entry) return std::nullopt;
            // The field shows the day, or the day and the minute.
            const bool dayOnly = shown.values.at("Date").size() == 10;
            return Values{{"Title", storedText(entry->title)},
                          {"Body", storedText(entry->body)},
                          {"Date", dayOnly ? dayText(localDate(entry->eventAt))
                                           : minuteText(entry->eventAt)}};
        }
        case Kind::coursework: {
            const CourseworkItem* item = changedRecord(before.coursework, after.coursework);
            if (!item) return std::nullopt;
            return Values{{"Title", storedText(item->title)},
                          {"Link", storedText(item->submissionURL)},
                          {"Due", storedDeadline(item->due)}};
        }
        case Kind::webLink: {
            const SourceMaterial* material = changedRecord(before.materials, after.materials);
            if (!material) return std::nullopt;
            return Values{{"Title", storedText(material->title)}};
        }
        case Kind::grant: {
            const AgentConnection* connection =
                changedRecord(before.connections, after.connections);
            if (!connection) return std::nullopt;
            Values values{{"Name", storedText(connection->name)}};
            if (shown.values.count("From")) {
                const AgentGrant* grant = changedRecord(before.grants, after.grants);
                const auto end = [](const std::optional<Instant>& instant) {
                    return instant ? minuteText(*instant) : std::string();
                };
                values["From"] = grant ? end(grant->eventFrom) : std::string();
                values["Until"] = grant ? end(grant->eventUntil) : std::string();
            }
            return values;
        }
    }
    return std::nullopt;
}

inline std::string written(const Values& values) {
    std::string text;
    for (const auto& [label, value] : values) text += "\n    " + label + ": \"" + value + "\"";
    return text;
}

// Checked when the sheet closed during the key: what the library stored is what its fields
// showed just before the key; a sheet that closed without saving stored nothing; and while a
// date field held a text it refuses, nothing was stored at all.
inline Broken storedWhatFieldsShowed(const SheetShown& shown, bool refusedTextShown,
                                     const ContextState& before, const ContextState& after) {
    const std::optional<Values> stored = storedFor(shown, before, after);
    if (!stored) return std::nullopt;
    if (refusedTextShown)
        return "the sheet saved while a date field showed a date it refuses; stored:" +
               written(*stored);
    if (*stored != shown.values)
        return "the sheet stored:" + written(*stored) +
               "\n  but its fields showed:" + written(shown.values);
    return std::nullopt;
}

}  // namespace velto::keyboard_walk
