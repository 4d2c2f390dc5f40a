#include "Velto_Desktop/common/DatePicker.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCalendarWidget>
#include <QContextMenuEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QSignalBlocker>
#include <algorithm>
#include <array>
#include <utility>

#include "Velto_Desktop/common/AppearanceFollower.h"
#include "Velto_Desktop/common/WorkspacePalette.h"

namespace velto {

namespace {

constexpr std::array<QLatin1StringView, 12> kMonthNames = {{
    QLatin1StringView("January"),
    QLatin1StringView("February"),
    QLatin1StringView("March"),
    QLatin1StringView("April"),
    QLatin1StringView("May"),
    QLatin1StringView("June"),
    QLatin1StringView("July"),
    QLatin1StringView("August"),
    QLatin1StringView("September"),
    QLatin1StringView("October"),
    QLatin1StringView("November"),
    QLatin1StringView("December"),
}};

QString twoDigits(int value) {
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// Keys that act on the field's date: while the field shows a refused text there is none to act
// on, and Return does not go on to the sheet's default button.
bool actsOnTheDate(const QKeyEvent& event) {
    switch (event.key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            return true;
        default:
            return false;
    }
}

// What a screen reader reads of a date picker: a spin box (the arrow keys change the part it
// is on) whose text is the date as shown and whose description is that part. Qt gives the
// picker's own text field no face of its own, so the text is read from the field here.
class DatePickerAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
  public:
    explicit DatePickerAccessible(DatePicker* picker)
        : QAccessibleWidget(picker, QAccessible::SpinBox), picker_(picker) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value) return field().text();
        if (kind == QAccessible::Description) return picker_->currentPartText();
        return QAccessibleWidget::text(kind);
    }

    // The part the keyboard is on is the field's selection.
    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        if (index != 0 || !field().hasSelectedText()) return;
        *start = field().selectionStart();
        *end = *start + int(field().selectedText().size());
    }
    int selectionCount() const override { return field().hasSelectedText() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int) override { field().deselect(); }
    void setSelection(int, int start, int end) override {
        field().setSelection(start, end - start);
    }
    int cursorPosition() const override { return field().cursorPosition(); }
    void setCursorPosition(int position) override { field().setCursorPosition(position); }
    QString text(int start, int end) const override {
        return field().text().mid(start, end - start);
    }
    int characterCount() const override { return int(field().text().size()); }
    // Where the date is on the screen; a magnifier follows the field, not each digit.
    QRect characterRect(int) const override {
        return QRect(field().mapToGlobal(QPoint(0, 0)), field().size());
    }
    int offsetAtPoint(const QPoint& point) const override {
        return field().cursorPositionAt(field().mapFromGlobal(point));
    }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* start, int* end) const override {
        *start = 0;
        *end = characterCount();
        return {};
    }

  private:
    QLineEdit& field() const { return *picker_->textEditor(); }

    DatePicker* picker_;
};

QAccessibleInterface* datePickerAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String("velto::DatePicker"))
        return new DatePickerAccessible(static_cast<DatePicker*>(object));
    return nullptr;
}

// A modifier pressed alone (Shift before a colon, Ctrl before Ctrl+A): part of a key to come.
bool isModifierAlone(const QKeyEvent& event) {
    switch (event.key()) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_Meta:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
        case Qt::Key_Hyper_L:
        case Qt::Key_Hyper_R:
        case Qt::Key_CapsLock:
        case Qt::Key_NumLock:
        case Qt::Key_Mode_switch:
            return true;
        default:
            return false;
    }
}

// A key that types text into the field: a printable character, with no command key held.
bool typesText(const QKeyEvent& event) {
    const Qt::KeyboardModifiers commands =
        event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const QString text = event.text();
    if (commands || text.isEmpty()) return false;
    return std::all_of(text.begin(), text.end(),
                       [](QChar character) { return character.isPrint(); });
}

}  // namespace

bool DatePicker::Entry::replacesWhole() const {
    return start + typed.size() > shown.size();
}

// A whole date typed from the last part (or from a click in the middle) runs past the end of
// the field: it is the whole text, not spliced into the shown one. Typed over one part, it
// changes that part alone: the part it stops in keeps none of the digits shown there before.
QString DatePicker::Entry::text(const DateForm& form) const {
    if (replacesWhole()) return typed;
    const int end = int(start + typed.size());
    return shown.left(start) + typed + shown.mid(form.typedPartEnd(end));
}

int DatePicker::Entry::cursor() const {
    return int(replacesWhole() ? typed.size() : start + typed.size());
}

DatePicker::DatePicker(const QString& form, QWidget* parent) : QDateTimeEdit(parent), form_(form) {
    static const bool installed = [] {
        QAccessible::installFactory(datePickerAccessible);
        return true;
    }();
    (void)installed;
    setDisplayFormat(form);
    setCalendarPopup(true);
    lineEdit()->installEventFilter(this);
    connect(this, &QDateTimeEdit::dateTimeChanged, this, [this] { followPart(); });
}

QString DatePicker::currentPartText() const {
    QString part;
    switch (currentSection()) {
        case YearSection:
            part = QStringLiteral("Year");
            break;
        case MonthSection:
            part = QStringLiteral("Month");
            break;
        case DaySection:
            part = QStringLiteral("Day");
            break;
        case HourSection:
            part = QStringLiteral("Hour");
            break;
        case MinuteSection:
            part = QStringLiteral("Minute");
            break;
        default:
            return {};
    }
    return part + QLatin1Char(' ') + sectionText(currentSection());
}

void DatePicker::showDateTime(const QDateTime& dateTime) {
    setDateTime(dateTime);
    showTypedAgain();
}

void DatePicker::showDate(QDate date) {
    setDate(date);
    showTypedAgain();
}

bool DatePicker::showsDate() const {
    if (entry_) return takeable(entry_->text(form_)).has_value();
    return !refused_;
}

bool DatePicker::finishTyping() {
    finishEntry();
    return showsDate();
}

// Qt's own parse of a text remembers the day of a date it once clamped and gives it back later
// (a refused 2027-02-30, then 2031-07-04 read as 2031-07-30): it reads nothing of this field.
QValidator::State DatePicker::validate(QString& input, int&) const {
    return takeable(input) ? QValidator::Acceptable : QValidator::Invalid;
}

QDateTime DatePicker::dateTimeFromText(const QString& text) const {
    return takeable(text).value_or(dateTime());
}

void DatePicker::fixup(QString&) const {}

void DatePicker::stepBy(int steps) {
    QDateTimeEdit::stepBy(steps);
    // The clocks pass over a skipped hour (or, once, a whole skipped day); so do the arrows.
    for (int pass = 0; pass < 2 && skips(date(), time()); ++pass) QDateTimeEdit::stepBy(steps);
}

bool DatePicker::event(QEvent* event) {
    const bool handled = QDateTimeEdit::event(event);
    // Qt's picker writes its date over the text as the keyboard arrives or leaves, as it is
    // shown, as its style changes: what the student typed and the field did not take stays.
    showTypedAgain();
    if (event->type() == QEvent::FocusIn) {
        // Arriving, the part is read with the field.
        toldPart_ = currentPartText();
    } else if (event->type() == QEvent::KeyPress || event->type() == QEvent::MouseButtonPress) {
        followPart();
    }
    return handled;
}

void DatePicker::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Paste)) {
        paste(QClipboard::Clipboard);
        event->accept();
        return;
    }
    if (typesText(*event)) {
        type(event->text());
        event->accept();
        return;
    }
    if (isModifierAlone(*event)) {
        QDateTimeEdit::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
            // Takes back the last character typed. The shown date is changed only by typing
            // over it: Qt's picker would blank the part, and give it back silently later.
            if (entry_ && !entry_->typed.isEmpty()) {
                entry_->typed.chop(1);
                showEntry();
            }
            event->accept();
            return;
        case Qt::Key_Escape:
            // The first Escape gives up what was typed; the next one is the window's.
            if (entry_ || refused_) {
                giveUpTyped();
                event->accept();
                return;
            }
            break;
        case Qt::Key_Left:
        case Qt::Key_Right:
            if (event->modifiers() & (Qt::AltModifier | Qt::MetaModifier)) break;
            finishEntry();
            movePart(event->key() == Qt::Key_Right ? 1 : -1);
            event->accept();
            return;
        default:
            break;
    }
    // Any other key (Enter, Up, Down, Home, End) acts on the date as read.
    const bool refusedBefore = refused_ && !entry_;
    finishEntry();
    if (refused_ && actsOnTheDate(*event)) {
        // A Return on a text refused before does nothing: its sentence is said again.
        if (refusedBefore && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter))
            sayRefusalAgain();
        event->accept();
        return;
    }
    // Qt's picker selects its part on Return, where typing anew would then go: the whole text
    // stays selected, as it was.
    const bool wholeSelected = lineEdit()->selectedText() == lineEdit()->text();
    QDateTimeEdit::keyPressEvent(event);
    if (wholeSelected && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter))
        selectWhole();
}

bool DatePicker::eventFilter(QObject* watched, QEvent* event) {
    if (watched != lineEdit()) return QDateTimeEdit::eventFilter(watched, event);
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
        type == QEvent::MouseButtonDblClick) {
        // The middle button pastes the text selected elsewhere, as typing.
        if (static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton) {
            if (type == QEvent::MouseButtonRelease &&
                QGuiApplication::clipboard()->supportsSelection())
                paste(QClipboard::Selection);
            return true;
        }
        // A click in the text goes to the text field, not to the picker.
        if (type != QEvent::MouseButtonRelease) finishEntry();
    }
    return QDateTimeEdit::eventFilter(watched, event);
}

void DatePicker::mousePressEvent(QMouseEvent* event) {
    finishEntry();
    QDateTimeEdit::mousePressEvent(event);
    // The calendar opens on the field's date, which the field then shows: a date picked there,
    // or the calendar closed, leaves a date in the field.
    if (refused_ && calendarWidget() && calendarWidget()->isVisible()) giveUpTyped();
}

void DatePicker::wheelEvent(QWheelEvent* event) {
    finishEntry();
    // A refused text has no part for the wheel to change.
    if (refused_) {
        event->ignore();
        return;
    }
    QDateTimeEdit::wheelEvent(event);
}

// Qt's picker selects only its first part as Tab brings the keyboard (its last for Shift+Tab),
// so what was typed went over that part and kept the rest: the whole text is selected, as a
// text field's is, and what is typed replaces it. A click leaves the cursor where it was
// clicked; the calendar closing, or the window coming back, leaves the field as it was.
void DatePicker::focusInEvent(QFocusEvent* event) {
    QDateTimeEdit::focusInEvent(event);
    const bool hadKeyboardBefore = std::exchange(hadKeyboard_, true);
    if (entry_ || refused_) return;
    switch (event->reason()) {
        case Qt::MouseFocusReason:
        case Qt::PopupFocusReason:
            return;
        case Qt::ActiveWindowFocusReason:
            if (hadKeyboardBefore) return;
            break;
        default:
            break;
    }
    selectWhole();
}

void DatePicker::focusOutEvent(QFocusEvent* event) {
    finishEntry();
    QDateTimeEdit::focusOutEvent(event);
}

// Qt's own menu of a picker pastes through Qt's reading: its Paste is the field's here.
void DatePicker::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = lineEdit()->createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (QAction* action : menu->actions()) {
        if (!action->text().startsWith(QLineEdit::tr("&Paste"))) continue;
        disconnect(action, nullptr, lineEdit(), nullptr);
        connect(action, &QAction::triggered, this, [this] { paste(QClipboard::Clipboard); });
    }
    menu->addSeparator();
    const bool onADate = !entry_ && !refused_;
    QAction* up = menu->addAction(QAbstractSpinBox::tr("&Step up"));
    up->setEnabled(onADate && (stepEnabled() & StepUpEnabled));
    connect(up, &QAction::triggered, this, [this] { stepBy(1); });
    QAction* down = menu->addAction(QAbstractSpinBox::tr("Step &down"));
    down->setEnabled(onADate && (stepEnabled() & StepDownEnabled));
    connect(down, &QAction::triggered, this, [this] { stepBy(-1); });
    const QPoint where = event->reason() == QContextMenuEvent::Mouse
                             ? event->globalPos()
                             : mapToGlobal(QPoint(width() / 2, height() / 2));
    menu->popup(where);
    event->accept();
}

// Qt's picker moves between its parts on Tab, and the keyboard never leaves it but from its
// last part: a student who tabbed on typed into the wrong part.
bool DatePicker::focusNextPrevChild(bool next) {
    return QWidget::focusNextPrevChild(next);
}

DatePicker::Entry DatePicker::entryHere() const {
    const QLineEdit* field = lineEdit();
    const QString shown = field->text();
    // All of it selected, or a text the form's parts do not fit (a refused one): the whole.
    if (field->selectedText() == shown || !form_.numbersOf(shown)) return Entry{};
    const int at = field->hasSelectedText() ? field->selectionStart() : field->cursorPosition();
    // At the end, what is typed runs past it and is the whole text.
    if (at >= shown.size()) return Entry{shown, int(shown.size()), {}};
    std::optional<DateForm::Part> part = form_.partHolding(at);
    const bool onePartSelected = field->hasSelectedText() && part && part->start == at &&
                                 part->end - at == int(field->selectedText().size());
    // Typing from the field's start, where no part was chosen: the whole.
    if (at == 0 && !onePartSelected) return Entry{};
    // The part the cursor is in, or the one it ends (a cursor before a fixed character).
    if (!part) part = form_.partHolding(at - 1);
    return Entry{shown, part ? part->start : at, {}};
}

void DatePicker::type(const QString& characters) {
    if (!entry_) {
        entry_ = entryHere();
        setRefusal({});
    }
    entry_->typed += characters;
    showEntry();
}

// Copied from a page or a document, a date often comes with blanks or a line break around it;
// those are not part of it.
void DatePicker::paste(QClipboard::Mode mode) {
    const QString text = QGuiApplication::clipboard()->text(mode).trimmed();
    if (!text.isEmpty()) type(text);
}

// The typed text is shown with Qt's picker not listening: it would read each keystroke itself.
void DatePicker::showText(const QString& text) {
    QLineEdit* field = lineEdit();
    const QSignalBlocker quiet(field);
    field->setText(text);
}

void DatePicker::showEntry() {
    showText(entry_->text(form_));
    {
        // Told the cursor moved, Qt's picker would read the typed text as a date of its own
        // and publish it: the field's date is only ever one it took.
        const QSignalBlocker quiet(lineEdit());
        lineEdit()->setCursorPosition(entry_->cursor());
    }
    followShownDate();
}

// All of it selected: what the student types next replaces it.
void DatePicker::showRefused() {
    showText(*refused_);
    selectWhole();
}

void DatePicker::showTypedAgain() {
    if (entry_) {
        if (lineEdit()->text() != entry_->text(form_)) showEntry();
    } else if (refused_) {
        if (lineEdit()->text() != *refused_) showRefused();
    }
}

void DatePicker::finishEntry() {
    if (!entry_) return;
    if (entry_->typed.isEmpty() && !refused_) {
        // Everything typed was taken back.
        giveUpTyped();
        return;
    }
    // With everything typed taken back, what is read again is the refused text typed over.
    const QString text = entry_->typed.isEmpty() ? *refused_ : entry_->text(form_);
    const Entry entry = *entry_;
    entry_.reset();
    if (const std::optional<QDateTime> taken = takeable(text)) {
        refused_.reset();
        setRefusal({});
        takingWholeEntry_ = entry.shown.isEmpty() || entry.replacesWhole();
        const bool theDateShown = *taken == dateTime();
        setDateTime(*taken);
        // Qt tells of no change for the date it holds; a whole entry of it is still news to
        // those who keep what the field does not show (the seconds of a time).
        if (takingWholeEntry_ && theDateShown) emit dateTimeChanged(dateTime());
        takingWholeEntry_ = false;
        // Qt's picker writes its text only when its value changes: what it holds is shown anew
        // over whatever was typed.
        setDateTime(dateTime());
        // What is typed next goes where this went: over the whole, or over the same part.
        const std::optional<DateForm::Part> part = form_.partHolding(entry.start);
        if (entry.shown.isEmpty() || entry.replacesWhole() || !part) {
            selectWhole();
        } else {
            selectPart(part->index);
        }
    } else {
        refused_ = text;
        showRefused();
        setRefusal(refusalOf(text));
    }
    followShownDate();
    followPart();
}

void DatePicker::giveUpTyped() {
    entry_.reset();
    refused_.reset();
    setRefusal({});
    setDateTime(dateTime());
    selectWhole();
    followShownDate();
}

QString DatePicker::refusalOf(const QString& text) const {
    const QString quoted = QChar(0x201C) + text + QChar(0x201D);
    const QString notA =
        quoted + (form_.hasTimeOfDay() ? QStringLiteral(" is not a date and time. ")
                                       : QStringLiteral(" is not a date. "));
    const std::optional<TypedNumbers> numbers = form_.numbersOf(text);
    if (!numbers) {
        const QString unfinished = form_.unfinishedPartOf(text);
        return notA + (unfinished.isEmpty() ? QString() : unfinished + QLatin1Char(' ')) +
               QStringLiteral("Type it as ") + form_.spelled() + QLatin1Char('.');
    }
    const QString fault = faultOf(*numbers);
    if (!fault.isEmpty()) return notA + fault;
    return quoted + QStringLiteral(" is outside the dates this field takes, ") +
           minimumDateTime().toString(displayFormat()) + QStringLiteral(" to ") +
           maximumDateTime().toString(displayFormat()) + QLatin1Char('.');
}

std::optional<QDateTime> DatePicker::takeable(const QString& text) const {
    const std::optional<TypedNumbers> numbers = form_.numbersOf(text);
    if (!numbers) return std::nullopt;
    const std::optional<QDateTime> read = momentOf(*numbers);
    if (!read || *read < minimumDateTime() || *read > maximumDateTime()) return std::nullopt;
    return read;
}

std::optional<QDateTime> DatePicker::momentOf(const TypedNumbers& numbers) const {
    const QDate date(numbers.year, numbers.month, numbers.day);
    if (!date.isValid()) return std::nullopt;
    if (numbers.hour < 0) {
        // A form without the time of day names a calendar day, whatever the clocks do on it.
        const QDateTime kept(date, dateTime().time(), timeSpec());
        if (kept.isValid() && kept.date() == date) return kept;
        return date.startOfDay(timeSpec());
    }
    const QTime time(numbers.hour, numbers.minute);
    if (!time.isValid() || skips(date, time)) return std::nullopt;
    const QDateTime read(date, time, timeSpec());
    if (!read.isValid() || read.date() != date || read.time() != time) return std::nullopt;
    return read;
}

bool DatePicker::skips(QDate date, QTime time) const {
    return clocksSkip_ && date.isValid() && time.isValid() && clocksSkip_(date, time);
}

QString DatePicker::faultOf(const TypedNumbers& numbers) const {
    if (numbers.year == 0) return QStringLiteral("There is no year 0.");
    if (numbers.month < 1 || numbers.month > 12)
        return QStringLiteral("There is no month %1.").arg(numbers.month);
    if (numbers.day < 1) return QStringLiteral("There is no day 0.");
    const int days = QDate(numbers.year, numbers.month, 1).daysInMonth();
    if (numbers.day > days)
        return QStringLiteral("%1 %2 has %3 days.")
            .arg(kMonthNames[std::size_t(numbers.month - 1)])
            .arg(numbers.year, 4, 10, QLatin1Char('0'))
            .arg(days);
    if (numbers.hour >= 0 && !QTime::isValid(numbers.hour, numbers.minute, 0))
        return twoDigits(numbers.hour) + QLatin1Char(':') + twoDigits(numbers.minute) +
               QStringLiteral(" is not a time of day.");
    if (!momentOf(numbers))
        return QStringLiteral("The clocks skip ") + twoDigits(numbers.hour) + QLatin1Char(':') +
               twoDigits(numbers.minute) + QStringLiteral(" that day.");
    return {};
}

void DatePicker::setRefusal(const QString& sentence) {
    if (sentence == refusal_) return;
    refusal_ = sentence;
    emit refusalChanged(refusal_);
}

void DatePicker::sayRefusalAgain() {
    if (!refusal_.isEmpty()) emit refusalChanged(refusal_);
}

void DatePicker::followShownDate() {
    const bool shows = showsDate();
    if (shows == toldShowsDate_) return;
    toldShowsDate_ = shows;
    emit showsDateChanged(shows);
}

// Selected from its end back, the cursor stands at the start: Qt's picker then counts its first
// part as the one the arrow keys change.
void DatePicker::selectWhole() {
    QLineEdit* field = lineEdit();
    field->setSelection(int(field->text().size()), -int(field->text().size()));
}

void DatePicker::selectPart(int index) {
    setCurrentSectionIndex(index);
    setSelectedSection(currentSection());
}

void DatePicker::movePart(int step) {
    // A refused text not in the field's form has no parts to go to.
    if (!form_.numbersOf(lineEdit()->text())) return;
    selectPart(std::clamp(currentSectionIndex() + step, 0, sectionCount() - 1));
}

void DatePicker::followPart() {
    if (!hasFocus() || currentPartText() == toldPart_) return;
    toldPart_ = currentPartText();
    QAccessibleEvent changed(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&changed);
}

DateRefusalLabel::DateRefusalLabel(DatePicker* picker, QWidget* parent)
    : AnnouncedLabel(TextSelection::none, parent) {
    setWordWrap(true);
    const auto colour = [this] {
        QPalette orange = palette();
        orange.setColor(QPalette::WindowText, warningOrange());
        setPalette(orange);
    };
    colour();
    followAppearance(*this, colour);
    // Out of the layout while it has nothing to say: placed under a row of a sheet, the room
    // an announced label keeps would stand as a blank line between the fields. It comes on the
    // screen with its sentence, which is how it is heard.
    setVisible(false);
    connect(picker, &DatePicker::refusalChanged, this, [this](const QString& sentence) {
        if (sentence.isEmpty()) {
            setMessage(sentence);
            setVisible(false);
            return;
        }
        setVisible(true);
        // A second refusal of the same text is still news.
        setMessage(sentence, Repeat::always);
    });
}

}  // namespace velto
