#include "Velto_Desktop/editors/DateField.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QDateTimeEdit>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSignalBlocker>
#include <cmath>

#include "Velto_Desktop/model/CalendarBridges.h"

namespace velto {

namespace {

QDate qtDate(const LocalDate& day) {
    return QDate(static_cast<int>(day.year), static_cast<int>(day.month),
                 static_cast<int>(day.day));
}

// The start of the instant's minute, as a local date and time (the epoch for an instant that
// is not a number).
QDateTime localMinute(Instant instant) {
    const double minute = std::floor(instant.unixSeconds() / 60) * 60;
    const bool placeable = std::isfinite(minute) && std::abs(minute) < 1e15;
    return QDateTime::fromSecsSinceEpoch(placeable ? static_cast<qint64>(minute) : 0);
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

}  // namespace

DatePicker::DatePicker(QWidget* parent) : QDateTimeEdit(parent) {
    static const bool installed = [] {
        QAccessible::installFactory(datePickerAccessible);
        return true;
    }();
    (void)installed;
    connect(this, &QDateTimeEdit::dateTimeChanged, this, &DatePicker::followPart);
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

void DatePicker::followPart() {
    if (!hasFocus() || currentPartText() == toldPart_) return;
    toldPart_ = currentPartText();
    QAccessibleEvent changed(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&changed);
}

DateField::DateField(Precision precision, QWidget* parent)
    : QWidget(parent), precision_(precision), editor_(new DatePicker(this)) {
    editor_->setCalendarPopup(true);
    editor_->setDisplayFormat(precision_ == Precision::day ? QStringLiteral("yyyy-MM-dd")
                                                           : QStringLiteral("yyyy-MM-dd HH:mm"));
    editor_->setMinimumDate(QDate(100, 1, 1));
    editor_->setMaximumDate(QDate(9999, 12, 31));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(editor_);
    layout->addStretch(1);
    connect(editor_, &QDateTimeEdit::dateTimeChanged, this, &DateField::userChangedDate);
}

void DateField::setInstant(Instant instant) {
    instant_ = instant;
    const QSignalBlocker quiet(editor_);
    if (precision_ == Precision::day) {
        editor_->setDate(qtDate(localDate(instant)));
    } else {
        editor_->setDateTime(localMinute(instant));
    }
}

void DateField::setFieldName(const QString& name) {
    setAccessibleName(name);
    editor_->setAccessibleName(name);
}

void DateField::userChangedDate() {
    if (precision_ == Precision::minute) {
        // The seconds the picker does not show, carried over to the picked minute.
        const double seconds =
            instant_.unixSeconds() - static_cast<double>(localMinute(instant_).toSecsSinceEpoch());
        instant_ = Instant::fromUnixSeconds(
            static_cast<double>(editor_->dateTime().toSecsSinceEpoch()) + seconds);
        emit edited(instant_);
        return;
    }
    const QDate picked = editor_->date();
    // The time of day the bound instant had, carried over to the picked day.
    const double timeOfDay =
        instant_.secondsSinceReferenceDate - date(localDate(instant_)).secondsSinceReferenceDate;
    const Instant start = date({picked.year(), picked.month(), picked.day()});
    instant_ = Instant{start.secondsSinceReferenceDate + timeOfDay};
    emit edited(instant_);
}

}  // namespace velto
