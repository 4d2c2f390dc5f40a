#include "Velto_Desktop/common/DatePicker.h"

#include <QAccessible>
#include <QAccessibleWidget>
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

QString DatePicker::Entry::text() const {
    return shown.left(start) + typed + shown.mid(start + typed.size());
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
    connect(this, &QDateTimeEdit::dateTimeChanged, this, [this] {
        setRefusal({});
        followPart();
    });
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

bool DatePicker::event(QEvent* event) {
    const bool handled = QDateTimeEdit::event(event);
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
            if (entry_) {
                cancelEntry();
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
    finishEntry();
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
}

void DatePicker::wheelEvent(QWheelEvent* event) {
    finishEntry();
    QDateTimeEdit::wheelEvent(event);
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
void DatePicker::showEntry() {
    QLineEdit* field = lineEdit();
    const QSignalBlocker quiet(field);
    field->setText(entry_->text());
    field->setCursorPosition(entry_->start + int(entry_->typed.size()));
}

void DatePicker::finishEntry() {
    if (!entry_) return;
    if (entry_->typed.isEmpty()) {
        // Everything typed was taken back.
        cancelEntry();
        return;
    }
    const QString text = entry_->text();
    entry_.reset();
    const std::optional<QDateTime> read = readTyped(text);
    if (read && *read >= minimumDateTime() && *read <= maximumDateTime()) {
        setDateTime(*read);
    } else {
        setRefusal(refusalOf(text, read.has_value()));
    }
    // Qt's picker writes its text only when its value changes: what it holds is shown anew over
    // whatever was typed.
    setDateTime(dateTime());
    followPart();
}

QString DatePicker::refusalOf(const QString& text, bool readsAsDate) const {
    const QString quoted = QChar(0x201C) + text + QChar(0x201D);
    if (readsAsDate)
        return quoted + QStringLiteral(" is outside the dates this field takes, ") +
               minimumDateTime().toString(displayFormat()) + QStringLiteral(" to ") +
               maximumDateTime().toString(displayFormat()) + QLatin1Char('.');
    const bool withTime = displayFormat().contains(QLatin1String("HH"));
    return quoted +
           (withTime ? QStringLiteral(" is not a date and time. Type it as ")
                     : QStringLiteral(" is not a date. Type it as ")) +
           spelledForm(displayFormat()) + QLatin1Char('.');
}

void DatePicker::cancelEntry() {
    entry_.reset();
    setDateTime(dateTime());
}

std::optional<QDateTime> DatePicker::readTyped(const QString& text) const {
    const QString form = displayFormat();
    int year = 0, month = 0, day = 0, hour = -1, minute = -1;
    qsizetype at = 0;
    for (qsizetype in = 0; in < form.size();) {
        if (const FormNumber* number = numberAt(form, in)) {
            const std::optional<int> value = digitsAt(text, at, number->code.size());
            if (!value) return std::nullopt;
            if (number->code == QLatin1StringView("yyyy")) year = *value;
            if (number->code == QLatin1StringView("MM")) month = *value;
            if (number->code == QLatin1StringView("dd")) day = *value;
            if (number->code == QLatin1StringView("HH")) hour = *value;
            if (number->code == QLatin1StringView("mm")) minute = *value;
            at += number->code.size();
            in += number->code.size();
            continue;
        }
        if (at >= text.size() || text[at] != form[in]) return std::nullopt;
        ++at;
        ++in;
    }
    if (at != text.size()) return std::nullopt;
    const QDate date(year, month, day);
    // A form without the time of day keeps the one the picker holds.
    const QTime time = hour < 0 ? dateTime().time() : QTime(hour, minute);
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    // A reading the clocks skip (the start of summer time) names no moment.
    const QDateTime read(date, time, timeSpec());
    if (!read.isValid() || read.date() != date || read.time() != time) return std::nullopt;
    return read;
}

void DatePicker::setRefusal(const QString& sentence) {
    if (sentence == refusal_) return;
    refusal_ = sentence;
    emit refusalChanged(refusal_);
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
