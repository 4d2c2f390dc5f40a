#include "Velto_Desktop/common/DatePicker.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCalendarWidget>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalBlocker>
#include <algorithm>
#include <array>

#include "Velto_Desktop/common/AppearanceFollower.h"
#include "Velto_Desktop/common/WorkspacePalette.h"

namespace velto {

namespace {

// The numbers a form is made of, each written with all its digits.
struct FormNumber {
    QLatin1StringView code;
    QLatin1StringView spelled;  // how the refusal writes it
};
constexpr std::array<FormNumber, 5> kFormNumbers = {{
    {QLatin1StringView("yyyy"), QLatin1StringView("YYYY")},
    {QLatin1StringView("MM"), QLatin1StringView("MM")},
    {QLatin1StringView("dd"), QLatin1StringView("DD")},
    {QLatin1StringView("HH"), QLatin1StringView("HH")},
    {QLatin1StringView("mm"), QLatin1StringView("MM")},
}};

// The number of the form that begins at `at`; none at a fixed character.
const FormNumber* numberAt(const QString& form, qsizetype at) {
    for (const FormNumber& number : kFormNumbers)
        if (QStringView(form).sliced(at).startsWith(number.code)) return &number;
    return nullptr;
}

// The form as the student reads it: "YYYY-MM-DD HH:MM".
QString spelledForm(const QString& form) {
    QString spelled;
    for (qsizetype at = 0; at < form.size();) {
        if (const FormNumber* number = numberAt(form, at)) {
            spelled += number->spelled;
            at += number->code.size();
        } else {
            spelled += form[at++];
        }
    }
    return spelled;
}

// The value of `width` ASCII digits at `at`; none when the text has anything else there.
std::optional<int> digitsAt(const QString& text, qsizetype at, qsizetype width) {
    if (at + width > text.size()) return std::nullopt;
    int value = 0;
    for (qsizetype i = at; i < at + width; ++i) {
        const char16_t digit = text[i].unicode();
        if (digit < u'0' || digit > u'9') return std::nullopt;
        value = value * 10 + (digit - u'0');
    }
    return value;
}

// The numbers a text spells in the field's form; the hour and minute are -1 in a form without
// them.
struct TypedNumbers {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = -1;
    int minute = -1;
};

// None unless the text is the form's shape exactly: its digits where the form has numbers, its
// fixed characters where it has them.
std::optional<TypedNumbers> numbersOf(const QString& text, const QString& form) {
    TypedNumbers numbers;
    qsizetype at = 0;
    for (qsizetype in = 0; in < form.size();) {
        if (const FormNumber* number = numberAt(form, in)) {
            const std::optional<int> value = digitsAt(text, at, number->code.size());
            if (!value) return std::nullopt;
            if (number->code == QLatin1StringView("yyyy")) numbers.year = *value;
            if (number->code == QLatin1StringView("MM")) numbers.month = *value;
            if (number->code == QLatin1StringView("dd")) numbers.day = *value;
            if (number->code == QLatin1StringView("HH")) numbers.hour = *value;
            if (number->code == QLatin1StringView("mm")) numbers.minute = *value;
            at += number->code.size();
            in += number->code.size();
            continue;
        }
        if (at >= text.size() || text[at] != form[in]) return std::nullopt;
        ++at;
        ++in;
    }
    if (at != text.size()) return std::nullopt;
    return numbers;
}

// The moment the numbers name, at `keptTime` in a form without the time of day; none for a day
// or a time of day that does not exist, or a reading the clocks skip (the start of summer time).
std::optional<QDateTime> momentOf(const TypedNumbers& numbers, QTime keptTime, Qt::TimeSpec spec) {
    const QDate date(numbers.year, numbers.month, numbers.day);
    const QTime time = numbers.hour < 0 ? keptTime : QTime(numbers.hour, numbers.minute);
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    const QDateTime read(date, time, spec);
    if (!read.isValid() || read.date() != date || read.time() != time) return std::nullopt;
    return read;
}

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

// What is wrong with the numbers of a text in the field's form, said plainly, the first fault
// first; empty when they name a moment.
QString faultOf(const TypedNumbers& numbers, QTime keptTime, Qt::TimeSpec spec) {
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
    if (!momentOf(numbers, keptTime, spec)) {
        const QTime skipped = numbers.hour < 0 ? keptTime : QTime(numbers.hour, numbers.minute);
        return QStringLiteral("The clocks skip ") + skipped.toString(QStringLiteral("HH:mm")) +
               QStringLiteral(" that day.");
    }
    return {};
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

// A whole date typed from the last part (where Shift+Tab arrives) or from a click in the middle
// runs past the end of the field: it is the whole text, not spliced into the shown one.
QString DatePicker::Entry::text() const {
    if (replacesWhole()) return typed;
    return shown.left(start) + typed + shown.mid(start + typed.size());
}

int DatePicker::Entry::cursor() const {
    return int(replacesWhole() ? typed.size() : start + typed.size());
}

DatePicker::DatePicker(const QString& form, QWidget* parent) : QDateTimeEdit(parent) {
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
    if (entry_) return takeable(entry_->text()).has_value();
    return !refused_;
}

bool DatePicker::finishTyping() {
    finishEntry();
    return showsDate();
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
    QDateTimeEdit::keyPressEvent(event);
}

bool DatePicker::eventFilter(QObject* watched, QEvent* event) {
    // A click in the text goes to the text field, not to the picker.
    if (watched == lineEdit() &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick))
        finishEntry();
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

// Qt's picker selects its last part when Shift+Tab brings the keyboard, so a whole date typed
// there would go into that part: it comes to the first part, as Tab brings it, and a whole date
// typed goes from the start.
void DatePicker::focusInEvent(QFocusEvent* event) {
    QDateTimeEdit::focusInEvent(event);
    if (event->reason() != Qt::BacktabFocusReason || entry_ || refused_) return;
    setCurrentSectionIndex(0);
    setSelectedSection(currentSection());
}

void DatePicker::focusOutEvent(QFocusEvent* event) {
    finishEntry();
    QDateTimeEdit::focusOutEvent(event);
}

// Qt's picker moves between its parts on Tab, and the keyboard never leaves it but from its
// last part: a student who tabbed on typed into the wrong part.
bool DatePicker::focusNextPrevChild(bool next) {
    return QWidget::focusNextPrevChild(next);
}

void DatePicker::type(const QString& characters) {
    if (!entry_) {
        // Over the whole text selected, what is typed is the whole text, as in any text field;
        // else it replaces the shown characters from the part or the cursor on.
        QLineEdit* field = lineEdit();
        if (field->selectedText() == field->text()) {
            entry_ = Entry{};
        } else {
            const int start =
                field->hasSelectedText() ? field->selectionStart() : field->cursorPosition();
            entry_ = Entry{field->text(), start, {}};
        }
        setRefusal({});
    }
    entry_->typed += characters;
    showEntry();
}

// The typed text is shown with Qt's picker not listening: it would read each keystroke itself.
// Its validator, which would rewrite the text towards a date it reads as it is set, is away
// meanwhile (it stays for what is pasted into the field).
void DatePicker::showText(const QString& text) {
    QLineEdit* field = lineEdit();
    const QSignalBlocker quiet(field);
    const QValidator* validator = field->validator();
    field->setValidator(nullptr);
    field->setText(text);
    field->setValidator(validator);
}

void DatePicker::showEntry() {
    showText(entry_->text());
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
    lineEdit()->selectAll();
}

void DatePicker::showTypedAgain() {
    if (entry_) {
        if (lineEdit()->text() != entry_->text()) showEntry();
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
    const QString text = entry_->typed.isEmpty() ? *refused_ : entry_->text();
    entry_.reset();
    if (const std::optional<QDateTime> taken = takeable(text)) {
        refused_.reset();
        setRefusal({});
        setDateTime(*taken);
        // Qt's picker writes its text only when its value changes: what it holds is shown anew
        // over whatever was typed.
        setDateTime(dateTime());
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
    followShownDate();
}

QString DatePicker::refusalOf(const QString& text) const {
    const QString quoted = QChar(0x201C) + text + QChar(0x201D);
    const bool withTime = displayFormat().contains(QLatin1String("HH"));
    const QString notA = quoted + (withTime ? QStringLiteral(" is not a date and time. ")
                                            : QStringLiteral(" is not a date. "));
    const std::optional<TypedNumbers> numbers = numbersOf(text, displayFormat());
    if (!numbers)
        return notA + QStringLiteral("Type it as ") + spelledForm(displayFormat()) +
               QLatin1Char('.');
    const QString fault = faultOf(*numbers, dateTime().time(), timeSpec());
    if (!fault.isEmpty()) return notA + fault;
    return quoted + QStringLiteral(" is outside the dates this field takes, ") +
           minimumDateTime().toString(displayFormat()) + QStringLiteral(" to ") +
           maximumDateTime().toString(displayFormat()) + QLatin1Char('.');
}

std::optional<QDateTime> DatePicker::takeable(const QString& text) const {
    const std::optional<TypedNumbers> numbers = numbersOf(text, displayFormat());
    if (!numbers) return std::nullopt;
    // A form without the time of day keeps the one the picker holds.
    const std::optional<QDateTime> read = momentOf(*numbers, dateTime().time(), timeSpec());
    if (!read || *read < minimumDateTime() || *read > maximumDateTime()) return std::nullopt;
    return read;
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

void DatePicker::movePart(int step) {
    const int part = std::clamp(currentSectionIndex() + step, 0, sectionCount() - 1);
    setCurrentSectionIndex(part);
    setSelectedSection(currentSection());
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
