/*
 * Draws a capsule-shaped row of tab buttons and keeps their look, keyboard focus and accessibility
 * in step with one selection value that the caller owns. A click, an arrow key, Home, End or a
 * screen reader's press all end in select(), which writes that value, moves the Tab stop, repaints
 * the tabs and announces a change. The tabs keep no selected flag of their own; they ask the row
 * whenever they paint or report their state. Width flows the other way: the row asks the tabs how
 * wide they would be with and without symbols, then picks the rendering and places them by hand.
 */
#include "Velto_Desktop/classes/CourseSectionPicker.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <cstddef>

#include "Velto_Desktop/common/SymbolIcons.h"
#include "Velto_Desktop/common/WorkspacePalette.h"
#include "Velto_Desktop/model/DisplayText.h"

namespace velto {

namespace {

constexpr int kInnerMargin = 3;  // between the capsule's edge and the tabs
constexpr int kTabSpacing = 2;
constexpr int kTabPaddingX = 9;
constexpr int kTabPaddingY = 7;
constexpr int kSymbolSide = 13;
constexpr int kSectionSymbolGap = 5;

QFont tabFont(bool selected) {
    return pixelFont(12, selected ? QFont::DemiBold : QFont::Normal);
}

// The enumerator's value is the tab's slot in tabs_, so the values must stay distinct and below
// kCourseSections.size(). placeTabs() walks the slots in order, which makes the enumerator order
// the order on screen.
std::size_t indexOf(CourseSection section) {
    return static_cast<std::size_t>(section);
}

}  // namespace

// One tab of the row: a capsule that takes the click, tinted while selected.
class CourseSectionTab : public QAbstractButton {
    Q_OBJECT

  public:
    CourseSectionTab(CourseSectionPicker& row, CourseSection section)
        : QAbstractButton(&row), row_(row), section_(section) {
        setText(qt(title(section)));
        setCursor(Qt::PointingHandCursor);
        connect(this, &QAbstractButton::clicked, this, [this] { row_.select(section_); });
    }

    CourseSection section() const { return section_; }
    bool isSelected() const { return row_.selection() == section_; }

    // The width of the tab in either rendering; the semibold title, so a tab keeps its width
    // when it is selected.
    int widthFor(bool withSymbol) const {
        const int titleWidth = QFontMetrics(tabFont(true)).horizontalAdvance(text());
        // With a title 50 pixels wide this gives 18 + 50 + 18 = 86 with the symbol and 68 without.
        return kTabPaddingX * 2 + titleWidth + (withSymbol ? kSymbolSide + kSectionSymbolGap : 0);
    }
    static int tabHeight() { return QFontMetrics(tabFont(true)).height() + kTabPaddingY * 2; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool selected = isSelected();
        // Half a pixel in on each side, so that the antialiased edge stays inside the widget.
        const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const qreal radius = bounds.height() / 2;
        if (selected) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(WorkspacePalette::tintSurface());
            painter.drawRoundedRect(bounds, radius, radius);
        }
        // The ring is inset by 0.75, half its pen width, so that the outer edge of the stroke
        // falls on the capsule's edge instead of being cut off.
        if (hasFocus()) {
            painter.setPen(QPen(WorkspacePalette::accent(), 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(bounds.adjusted(0.75, 0.75, -0.75, -0.75), radius - 1,
                                    radius - 1);
        }
        const QColor ink = selected ? WorkspacePalette::accent() : WorkspacePalette::ink();
        const QFont font = tabFont(selected);
        const QFontMetricsF metrics(font);
        // Measured in the font being drawn, whereas widthFor() reserves room for the semibold one.
        // Centring the content shares out what a regular title leaves over.
        const qreal contentWidth = metrics.horizontalAdvance(text()) +
                                   (row_.showsSymbols() ? kSymbolSide + kSectionSymbolGap : 0);
        qreal x = (width() - contentWidth) / 2;
        if (row_.showsSymbols()) {
            SymbolIcons::paint(painter, symbol(section_),
                               QRectF(x, (height() - kSymbolSide) / 2.0, kSymbolSide, kSymbolSide),
                               ink);
            x += kSymbolSide + kSectionSymbolGap;
        }
        painter.setPen(ink);
        painter.setFont(font);
        // drawText() takes the baseline, not the top: in a tab 29 high with a text height of 15
        // and an ascent of 12, the baseline is at 7 + 12 = 19.
        painter.drawText(QPointF(x, (height() - metrics.height()) / 2 + metrics.ascent()), text());
    }

    // The keys of a tab bar: Left and Right choose the tab beside (going round at the ends),
    // Home and End the first and the last.
    void keyPressEvent(QKeyEvent* event) override {
        // Arrow keys can carry the keypad modifier, as they do on macOS, so it counts as no
        // modifier. With another modifier the key goes to the base class.
        if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
            std::optional<CourseSection> chosen;
            switch (event->key()) {
                case Qt::Key_Left:
                    // Steps from the tab that received the key, not from the row's selection.
                    chosen = previousSection(section_);
                    break;
                case Qt::Key_Right:
                    chosen = nextSection(section_);
                    break;
                case Qt::Key_Home:
                    chosen = kCourseSections.front();
                    break;
                case Qt::Key_End:
                    chosen = kCourseSections.back();
                    break;
                default:
                    break;
            }
            if (chosen) {
                // Focus moves to the chosen tab inside this call, so the event is accepted here
                // and must not also reach the base class.
                row_.select(*chosen, true);
                event->accept();
                return;
            }
        }
        QAbstractButton::keyPressEvent(event);
    }

    void focusInEvent(QFocusEvent* event) override {
        QAbstractButton::focusInEvent(event);
        row_.setFocused(section_);
    }

    void focusOutEvent(QFocusEvent* event) override {
        QAbstractButton::focusOutEvent(event);
        // Clears the record only while it still names this tab, so that a record made by another
        // tab survives.
        if (row_.focused() == section_) row_.setFocused(std::nullopt);
    }

  private:
    CourseSectionPicker& row_;
    CourseSection section_;
};

namespace {

// Screen readers see the row as a list of page tabs named "Class sections" ...
class SectionRowAccessible : public QAccessibleWidget {
  public:
    explicit SectionRowAccessible(QWidget* row)
        : QAccessibleWidget(row, QAccessible::PageTabList) {}
};

// ... and each tab as a page tab that can be selected, and is while it is the page's tab.
class SectionTabAccessible : public QAccessibleWidget {
  public:
    explicit SectionTabAccessible(CourseSectionTab* tab)
        : QAccessibleWidget(tab, QAccessible::PageTab), tab_(tab) {
        // Objects connected to clicked are reported as controlled by this tab. The string must
        // match the signal's signature exactly.
        addControllingSignal(QStringLiteral("clicked(bool)"));
    }

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) return tab_->text();
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        // Read from the row at each query, so there is no copy to keep up to date after select().
        state.selected = tab_->isSelected();
        return state;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& action) override {
        // Takes the same path as a mouse click, through clicked to select(), but leaves the
        // keyboard focus where it is.
        if (action == pressAction()) tab_->click();
    }

  private:
    CourseSectionTab* tab_;
};

// Qt passes the meta-object class name, namespace included, so renaming either class means
// changing its string here. Null leaves the object to Qt's other factories.
QAccessibleInterface* sectionAccessibles(const QString& className, QObject* object) {
    if (className == QLatin1String("velto::CourseSectionTab"))
        return new SectionTabAccessible(static_cast<CourseSectionTab*>(object));
    if (className == QLatin1String("velto::CourseSectionPicker"))
        return new SectionRowAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

}  // namespace

CourseSectionPicker::CourseSectionPicker(CourseSection& selection, QWidget* parent)
    : QWidget(parent), selection_(selection) {
    // The factory serves the whole application, so a static local installs it once however many
    // rows are made.
    static const bool accessiblesInstalled = [] {
        QAccessible::installFactory(sectionAccessibles);
        return true;
    }();
    (void)accessiblesInstalled;

    setAccessibleName(QStringLiteral("Class sections"));
    // Maximum lets a layout shrink the row below sizeHint(), towards minimumSizeHint(), but not
    // stretch it; shrinking is what brings on the rendering without symbols.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // Every slot must be filled before the calls below, which go through tabs_ without testing for
    // null.
    for (CourseSection section : kCourseSections)
        tabs_[indexOf(section)] = new CourseSectionTab(*this, section);
    markTabStop();
    setFixedHeight(CourseSectionTab::tabHeight() + kInnerMargin * 2);
    placeTabs();
}

CourseSectionPicker::~CourseSectionPicker() = default;

QAbstractButton* CourseSectionPicker::tab(CourseSection section) const {
    return tabs_[indexOf(section)];
}

// Choosing the section already selected still refreshes the Tab stop and the drawing and can move
// focus, but it neither notifies assistive technology nor emits the signal.
void CourseSectionPicker::select(CourseSection section, bool moveFocus) {
    const CourseSection before = selection_;
    // Writes through the reference into the owner's variable, ahead of the signal, so that a slot
    // reading the selection finds the new value.
    selection_ = section;
    markTabStop();
    for (CourseSectionTab* each : tabs_) each->update();
    if (moveFocus) tabs_[indexOf(section)]->setFocus(Qt::TabFocusReason);
    if (before == section) return;
    QAccessibleEvent changed(tabs_[indexOf(section)], QAccessible::Selection);
    QAccessible::updateAccessibility(&changed);
    emit selectionChanged(section);
}

void CourseSectionPicker::markTabStop() {
    // The selected tab alone is a Tab stop; the others take the keyboard from a click, the
    // arrow keys and assistive technology.
    for (CourseSectionTab* each : tabs_)
        each->setFocusPolicy(each->section() == selection_ ? Qt::StrongFocus : Qt::ClickFocus);
}

void CourseSectionPicker::setFocused(std::optional<CourseSection> section) {
    focused_ = section;
}

int CourseSectionPicker::rowWidth(bool withSymbols) const {
    // There is one gap fewer than there are tabs: three tabs of 60, 70 and 80 would need 6 + 4 +
    // 210 = 220.
    int width = kInnerMargin * 2 + kTabSpacing * (static_cast<int>(tabs_.size()) - 1);
    for (const CourseSectionTab* each : tabs_) width += each->widthFor(withSymbols);
    return width;
}

// Asks for the room the symbols need, while minimumSizeHint() settles for the titles. The height
// is the fixed one set in the constructor.
QSize CourseSectionPicker::sizeHint() const {
    return {rowWidth(true), height()};
}

QSize CourseSectionPicker::minimumSizeHint() const {
    return {rowWidth(false), height()};
}

void CourseSectionPicker::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeTabs();
}

// Each symbol adds 18 pixels, so six tabs needing 312 for titles alone need 420 with symbols: at
// 420 the symbols show, at 419 they do not.
void CourseSectionPicker::placeTabs() {
    // The first rendering that fits: symbols and titles, else titles alone.
    showsSymbols_ = width() >= rowWidth(true);
    int x = kInnerMargin;
    for (CourseSectionTab* each : tabs_) {
        const int tabWidth = each->widthFor(showsSymbols_);
        each->setGeometry(x, kInnerMargin, tabWidth, CourseSectionTab::tabHeight());
        x += tabWidth + kTabSpacing;
        each->update();
    }
    update();
}

void CourseSectionPicker::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Follows the tabs' total width rather than the widget's, which is larger when the symbols
    // just fail to fit. The half-pixel offset centres the one-pixel outline on whole pixels.
    const QRectF capsule(0.5, 0.5, rowWidth(showsSymbols_) - 1.0, height() - 1.0);
    const qreal radius = capsule.height() / 2;
    painter.setBrush(WorkspacePalette::surface());
    painter.setPen(QPen(WorkspacePalette::line(), 1));
    painter.drawRoundedRect(capsule, radius, radius);
}

bool CourseSectionPicker::event(QEvent* event) {
    // Colours are fetched from WorkspacePalette at paint time, so a repaint is enough to pick up
    // new ones.
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange)
        update();
    return QWidget::event(event);
}

}  // namespace velto

#include "CourseSectionPicker.moc"
