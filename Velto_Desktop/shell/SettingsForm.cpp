/*
 * Builds the shared parts of the settings pages: cards of rows, labelled values, notes and the
 * scrolling page around them. A tab fills a SettingsCard row by row, puts it under a title with
 * addSettingsSection, and wraps the finished content in settingsPage. Parts in the muted colour
 * are marked by makeSecondary, so recolourSecondaryText can find and repaint them later without a
 * list of widgets.
 */
#include "Velto_Desktop/shell/SettingsForm.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "Velto_Desktop/common/Divider.h"
#include "Velto_Desktop/common/HeadingLabel.h"
#include "Velto_Desktop/common/PlainTextLabel.h"
#include "Velto_Desktop/common/ScrollFocus.h"
#include "Velto_Desktop/common/WorkspacePalette.h"
#include "Velto_Desktop/model/DisplayText.h"

namespace velto {

namespace {

constexpr int kCardRadius = 10;
constexpr int kRowPadding = 10;
constexpr int kCardPadding = 14;

// The dynamic property that marks a widget as muted; makeSecondary sets it and
// recolourSecondaryText looks for it.
const char* const kSecondaryProperty = "veltoSecondaryText";

}  // namespace

void makeSecondary(QWidget* widget) {
    widget->setProperty(kSecondaryProperty, true);
    QPalette palette = widget->palette();
    // Labels draw with WindowText and line edits with Text, so both roles are set. The Disabled
    // group is left out and keeps its own colours.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::WindowText, WorkspacePalette::muted());
        palette.setColor(group, QPalette::Text, WorkspacePalette::muted());
    }
    widget->setPalette(palette);
}

void recolourSecondaryText(QWidget& window) {
    // Searches descendants at every depth, but not the window itself. A widget without the
    // property gives an invalid variant, which reads as false.
    for (QWidget* each : window.findChildren<QWidget*>()) {
        if (each->property(kSecondaryProperty).toBool()) makeSecondary(each);
    }
}

QFont settingsBodyFont() {
    return pixelFont(13);
}
QFont settingsCaptionFont() {
    return pixelFont(11);
}
QFont settingsHeadlineFont() {
    return pixelFont(13, QFont::DemiBold);
}

SettingsCard::SettingsCard(QWidget* parent) : QFrame(parent) {
    rows_ = new QVBoxLayout(this);
    rows_->setContentsMargins(kCardPadding, 4, kCardPadding, 4);
    rows_->setSpacing(0);
}

// Runs before each row. The first call only clears `empty_`, so three rows get two lines and none
// sits at the card's top edge.
void SettingsCard::addDivider() {
    if (!empty_) rows_->addWidget(new Divider);
    empty_ = false;
}

void SettingsCard::addRow(QWidget* row) {
    addDivider();
    // Replaces margins the caller set on the row widget; spacing inside a row belongs in its
    // layout.
    row->setContentsMargins(0, kRowPadding, 0, kRowPadding);
    rows_->addWidget(row);
}

// Wraps the layout in a widget, which then owns it, and clears the layout's own margins so that
// the padding from the other overload is not added to them.
void SettingsCard::addRow(QLayout* row) {
    auto* holder = new QWidget;
    holder->setLayout(row);
    row->setContentsMargins(0, 0, 0, 0);
    addRow(holder);
}

void SettingsCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(WorkspacePalette::line(), 1));
    painter.setBrush(WorkspacePalette::surface());
    // The half-pixel inset centres the 1-pixel pen inside the widget: at width 100 the outline
    // runs from 0.5 to 99.5 and its stroke covers 0 to 100, with nothing clipped.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCardRadius,
                            kCardRadius);
}

SelectableValue::SelectableValue(QWidget* parent) : QLineEdit(parent) {
    setReadOnly(true);
    setFrame(false);
    setFont(settingsCaptionFont());
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Takes focus from a click, for selecting and copying, but is no stop for the Tab key.
    setFocusPolicy(Qt::ClickFocus);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("background: transparent;"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    makeSecondary(this);
}

void SelectableValue::setValue(const QString& text) {
    // An unchanged value returns early, so a refresh does not drop the student's selection.
    if (text == this->text()) return;
    setText(text);
    // setText leaves the cursor at the end, which would scroll a long path to its tail; position 0
    // shows its beginning.
    setCursorPosition(0);
    setPlainToolTip(*this, text);
}

QLabel* settingsSectionTitle(const QString& text) {
    // Heard as a heading: a tab's page is a window of its own, whose sections these are.
    auto* label = new HeadingLabel(text, 2);
    label->setFont(pixelFont(13, QFont::DemiBold));
    label->setContentsMargins(4, 0, 0, 2);
    return label;
}

QLabel* settingsNote(const QString& text) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(settingsCaptionFont());
    makeSecondary(label);
    return label;
}

QLabel* settingsValue() {
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setFont(settingsBodyFont());
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    makeSecondary(label);
    return label;
}

QWidget* labelledRow(const QString& title, QWidget* value) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    auto* label = new QLabel(title);
    label->setTextFormat(Qt::PlainText);
    label->setFont(settingsBodyFont());
    // The title labels the value (a screen reader hears both). A field is named by its title,
    // and reads its value as its text; a label is read by its name, which must stay its text.
    label->setBuddy(value);
    if (!qobject_cast<QLabel*>(value)) value->setAccessibleName(title);
    layout->addWidget(label);
    // The stretch gives the value all the width the title leaves.
    layout->addWidget(value, 1);
    return row;
}

QWidget* settingsPage(QWidget* content) {
    auto* scroll = new QScrollArea;
    passFocusToContent(*scroll);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, so wrapped notes reflow; this is what lets the
    // page do without a horizontal scroll bar.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    // Has to come after setWidget(), which switches the content's background filling on; otherwise
    // the content would paint over the canvas.
    content->setAutoFillBackground(false);
    return scroll;
}

void addSettingsSection(QVBoxLayout& page, const QString& title, SettingsCard* card) {
    // The gap goes between sections only, so the first one starts at the page's own margin.
    if (page.count() > 0) page.addSpacing(14);
    page.addWidget(settingsSectionTitle(title));
    page.addWidget(card);
}

}  // namespace velto
