#include "Velto_Desktop/shell/WorkspaceSidebar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "Velto_Desktop/classes/ClassMenuItems.h"
#include "Velto_Desktop/common/AnnouncedLabel.h"
#include "Velto_Desktop/common/Divider.h"
#include "Velto_Desktop/common/ElidedLabel.h"
#include "Velto_Desktop/common/HeadingLabel.h"
#include "Velto_Desktop/common/MenuButton.h"
#include "Velto_Desktop/common/NavigationList.h"
#include "Velto_Desktop/common/PlainTextLabel.h"
#include "Velto_Desktop/common/RowList.h"
#include "Velto_Desktop/common/ScrollFocus.h"
#include "Velto_Desktop/common/SymbolIcons.h"
#include "Velto_Desktop/common/SymbolMark.h"
#include "Velto_Desktop/common/WorkspacePalette.h"
#include "Velto_Desktop/model/DisplayText.h"
#include "Velto_Desktop/model/MirrorIndex.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "core/model/Lookups.h"

namespace velto {

namespace {

using Role = WorkspacePalette::Role;

// The app's icon for the header; when the app has none, the book mark on an accent plate.
QPixmap headerIcon(qreal devicePixelRatio) {
    const int side = 36;
    QIcon appIcon = QApplication::windowIcon();
    if (!appIcon.isNull()) return appIcon.pixmap(QSize(side, side), devicePixelRatio);
    QPixmap pixmap(QSize(side, side) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(WorkspacePalette::color(Role::accent, Appearance::light));
    painter.drawRoundedRect(QRectF(1, 1, side - 2, side - 2), 9, 9);
    SymbolIcons::paint(painter, "book.closed", QRectF(8, 8, 20, 20), Qt::white);
    return pixmap;
}

}  // namespace

// One entry of the sidebar's navigation list: symbol, title, optional subtitle and badge, on a
// rounded plate. It paints itself in the palette at paint time, so it follows a switch of
// appearance.
class SidebarRow : public NavigationEntry {
  public:
    SidebarRow(WorkspaceSidebar& sidebar, SidebarItem item)
        : NavigationEntry(NavigationStyle::list), sidebar_(sidebar), item_(std::move(item)) {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        // As tall as its lines need; the list's stretch takes the rest.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        showNames();
        connect(this, &QAbstractButton::clicked, this,
                [this] { sidebar_.rowClicked(*item_.route); });
    }

    const SidebarItem& item() const { return item_; }

    // Shows `item`, the line of the same page as it reads now (a count, a renamed class): the
    // row stays, and with it the keyboard.
    void setItem(SidebarItem item) {
        if (item == item_) return;
        item_ = std::move(item);
        showNames();
        updateGeometry();
        update();
    }

    const WorkspaceRoute& route() const { return *item_.route; }

    // The title stays on one line beside the badge, so a longer count never makes the row
    // taller: only a sidebar too narrow for it cuts it to "…" (the name a screen reader says,
    // and the tooltip, keep it whole).
    QSize sizeHint() const override { return {160, heightOf(item_)}; }
    // The height of the row of `item`, known before the row is made.
    static int heightOf(const SidebarItem& item) {
        qreal height = 2 * verticalPadding(item) + QFontMetricsF(titleFont(item)).height();
        if (item.subtitle) height += 3 + QFontMetricsF(captionFont()).height();
        return static_cast<int>(std::ceil(height));
    }
    bool showsWholeText() const override { return sizeHint().height() <= height(); }
    // The title as drawn at the row's width now.
    QString shownTitle() const {
        return QFontMetricsF(titleFont())
            .elidedText(qt(item_.title), Qt::ElideRight, textWidth(width()));
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // During a restore the rows take nothing, and look it.
        if (!isEnabled()) painter.setOpacity(0.5);
        const QRectF plate = QRectF(rect());
        QPainterPath rounded;
        rounded.addRoundedRect(plate, 8, 8);
        painter.fillPath(rounded,
                         WorkspacePalette::color(isCurrent() ? Role::tintSurface : Role::surface));

        const QColor accent = WorkspacePalette::accent();
        const QColor muted = WorkspacePalette::muted();
        if (isCurrent()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(accent);
            painter.drawRoundedRect(QRectF(4, (plate.height() - 15) / 2, 3, 15), 1.5, 1.5);
        }

        const qreal centreY = plate.height() / 2;
        SymbolIcons::paint(painter, item_.icon, QRectF(9 + 3.5, centreY - 8.5, 17, 17),
                           isCurrent() ? accent : muted);

        if (item_.count >= 1) paintBadge(painter, plate.width() - kRightInset, centreY);

        // The title and the subtitle, centred as one block.
        const qreal width = textWidth(this->width());
        const qreal titleHeight = QFontMetricsF(titleFont()).height();
        const QFont caption = captionFont();
        const QFontMetricsF captionMetrics(caption);
        const qreal block = titleHeight + (item_.subtitle ? 3 + captionMetrics.height() : 0);
        const qreal top = (plate.height() - block) / 2;
        painter.setFont(titleFont());
        painter.setPen(WorkspacePalette::ink());
        painter.drawText(QRectF(kTextLeft, top, width, titleHeight), Qt::AlignLeft, shownTitle());
        if (item_.subtitle) {
            painter.setFont(caption);
            painter.setPen(muted);
            painter.drawText(
                QRectF(kTextLeft, top + titleHeight + 3, width, captionMetrics.height()),
                Qt::AlignLeft,
                captionMetrics.elidedText(qt(*item_.subtitle), Qt::ElideRight, width));
        }

        if (sidebar_.focusedRoute() == item_.route && window()->isActiveWindow()) {
            painter.setPen(QPen(accent, 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(plate.adjusted(0.75, 0.75, -0.75, -0.75), 7.25, 7.25);
        }
    }

    void keyPressEvent(QKeyEvent* event) override {
        const int offset = event->key() == Qt::Key_Up ? -1 : event->key() == Qt::Key_Down ? 1 : 0;
        if (offset != 0 && sidebar_.move(offset)) {
            event->accept();
            return;
        }
        NavigationEntry::keyPressEvent(event);
    }

    void focusInEvent(QFocusEvent* event) override {
        NavigationEntry::focusInEvent(event);
        sidebar_.rowFocusChanged(route(), true);
    }

    void focusOutEvent(QFocusEvent* event) override {
        NavigationEntry::focusOutEvent(event);
        // The focus stays on the row while the window is in the background or a menu is open;
        // only the ring goes.
        if (event->reason() == Qt::ActiveWindowFocusReason ||
            event->reason() == Qt::PopupFocusReason) {
            update();
            return;
        }
        sidebar_.rowFocusChanged(route(), false);
    }

    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::ActivationChange) update();
        NavigationEntry::changeEvent(event);
    }

    void contextMenuEvent(QContextMenuEvent* event) override {
        QMenu* menu = sidebar_.contextMenu(item_);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(event->globalPos());
    }

  private:
    // The name a screen reader says and the tooltip. The name is set only when it changes: each
    // setting is heard as a change of name.
    void showNames() {
        const QString name = qt(rowAccessibleText(item_));
        if (accessibleName() != name) setAccessibleName(name);
        setPlainToolTip(*this, qt(item_.subtitle.value_or(item_.title)));
    }

    // Where the text column starts: after the leading padding and the symbol's column.
    static constexpr qreal kTextLeft = 9 + 24 + 10;
    static constexpr qreal kRightInset = 9;
    static constexpr qreal kBadgeGap = 6;
    // The plate, the bar and the symbol mark the selected row: its title keeps its weight, and
    // so its width beside the badge.
    static QFont titleFont(const SidebarItem& item) {
        return pixelFont(13, item.subtitle ? QFont::DemiBold : QFont::Normal);
    }
    QFont titleFont() const { return titleFont(item_); }
    static QFont captionFont() { return pixelFont(11); }
    static QFont badgeFont() { return pixelFont(11, QFont::DemiBold); }
    static qreal verticalPadding(const SidebarItem& item) { return item.subtitle ? 9 : 8; }
    QString badgeText() const { return QLocale().toString(static_cast<qlonglong>(item_.count)); }
    QSizeF badgeSize() const {
        const QFontMetricsF metrics(badgeFont());
        return {metrics.horizontalAdvance(badgeText()) + 12, metrics.height() + 4};
    }

    // The width of the text column in a row `rowWidth` wide: up to the badge, when there is one.
    qreal textWidth(int rowWidth) const {
        qreal right = rowWidth - kRightInset;
        if (item_.count >= 1) right -= badgeSize().width() + kBadgeGap;
        return std::max<qreal>(1, right - kTextLeft);
    }

    // The count on a capsule, right-aligned at `right`.
    void paintBadge(QPainter& painter, qreal right, qreal centreY) {
        const QFont font = badgeFont();
        const QString count = badgeText();
        const QSizeF size = badgeSize();
        const QRectF capsule(right - size.width(), centreY - size.height() / 2, size.width(),
                             size.height());
        painter.setPen(Qt::NoPen);
        painter.setBrush(WorkspacePalette::tintSurface());
        painter.drawRoundedRect(capsule, size.height() / 2, size.height() / 2);
        painter.setFont(font);
        painter.setPen(WorkspacePalette::accent());
        painter.drawText(capsule, Qt::AlignCenter, count);
    }

    WorkspaceSidebar& sidebar_;
    SidebarItem item_;
};

WorkspaceSidebar::WorkspaceSidebar(WorkspaceModel& model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      scroll_(new QScrollArea),
      list_(new RowList),
      archivedSwitch_(new QCheckBox(QStringLiteral("Archived"))),
      arrivalNotice_(new AnnouncedLabel(TextSelection::none, this)) {
    setMinimumWidth(kMinimumWidth);
    setMaximumWidth(kMaximumWidth);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);

    QHBoxLayout* header = createHeader();
    setUpRowList();
    QHBoxLayout* settingsRow = createSettingsRow();
    QHBoxLayout* bottom = createBottomBar();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(header);
    layout->addWidget(scroll_, 1);
    layout->addWidget(new Divider);
    layout->addLayout(settingsRow);
    layout->addLayout(bottom);

    // The count on the Review Proposals row tells the eye that proposals arrived; this tells the
    // ear, as a screen reader hears a notification come on the screen, wherever the keyboard
    // is. It takes no room: what it says is on the screen already.
    arrivalNotice_->setGeometry(0, 0, 0, 0);
    arrivalNotice_->setAttribute(Qt::WA_TransparentForMouseEvents);

    connect(&model_, &WorkspaceModel::changed, this, [this](WorkspaceModel::Field field) {
        using Field = WorkspaceModel::Field;
        if (field == Field::state || field == Field::showArchived) reloadItems();
        if (field == Field::state) announceArrivals();
        if (field == Field::selection) showSelection(true);
    });
    paintIcons();
    reloadItems();
    announceArrivals();
}

// Header: the app's icon and name.
QHBoxLayout* WorkspaceSidebar::createHeader() {
    // Decoration: the name beside it says what it shows.
    auto* icon = new PictureMark(headerIcon(devicePixelRatioF()));
    auto* name = new QLabel(QStringLiteral("Velto"));
    QFont nameFont = pixelFont(22, QFont::DemiBold);
    nameFont.setLetterSpacing(QFont::AbsoluteSpacing, -1);
    name->setFont(nameFont);
    auto* header = new QHBoxLayout;
    header->setSpacing(9);
    header->setContentsMargins(15, 10, 10, 20);
    header->addWidget(icon);
    header->addWidget(name, 1);
    return header;
}

// The rows, in a scrolling area of their own.
void WorkspaceSidebar::setUpRowList() {
    list_->setContentsMargins(10, 0, 10, 12);
    list_->setSpacing(3);
    // Each row is an entry of the list, and each header a heading among them.
    list_->setRowsAreItems(true);
    // Up and Down move the focus and the selection together (move()).
    list_->setArrowKeysWalkRows(false);
    list_->setBackgroundRole(QPalette::Base);
    list_->setAccessibleName(QStringLiteral("Sidebar"));
    list_->setItemNouns(QStringLiteral("entry"), QStringLiteral("entries"));
    scroll_->setWidget(list_);
    passFocusToContent(*scroll_);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setBackgroundRole(QPalette::Base);
    // A slim scroll bar that stays out of the way of the rows.
    scroll_->verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { width: 8px; background: transparent; margin: 2px 1px; }"
        "QScrollBar::handle:vertical { background: palette(mid); border-radius: 3px;"
        " min-height: 24px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
}

// The Settings link.
QHBoxLayout* WorkspaceSidebar::createSettingsRow() {
    auto* settings = new QToolButton;
    settings->setObjectName(QStringLiteral("workspace-settings"));
    settings->setText(QStringLiteral("Settings"));
    settings->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    settings->setAutoRaise(true);
    settings->setFont(pixelFont(13));
    settings->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    settings->setCursor(Qt::PointingHandCursor);
    settings->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(settings, &QToolButton::clicked, this, &WorkspaceSidebar::settingsRequested);
    connect(settings, &QWidget::customContextMenuRequested, this, [this, settings](QPoint at) {
        auto* menu = new QMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->addAction(QStringLiteral("Open Settings…"), this,
                        &WorkspaceSidebar::settingsRequested);
        menu->popup(settings->mapToGlobal(at));
    });
    settingsLink_ = settings;
    auto* settingsRow = new QHBoxLayout;
    settingsRow->setContentsMargins(10, 6, 10, 0);
    settingsRow->addWidget(settings);
    return settingsRow;
}

// The bottom bar: the Add menu and the switch for archived classes.
QHBoxLayout* WorkspaceSidebar::createBottomBar() {
    auto* add = new MenuButton;
    add->setText(QStringLiteral("Add"));
    add->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    add->setAutoRaise(true);
    addMenu_ = add;
    auto* addMenu = new QMenu(add);
    addCreateItems(*addMenu);
    add->setMenu(addMenu);
    archivedSwitch_->setFont(pixelFont(11));
    connect(archivedSwitch_, &QCheckBox::toggled, this,
            [this](bool on) { model_.setShowArchived(on); });
    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(17, 12, 17, 12);
    bottom->addWidget(add);
    bottom->addStretch(1);
    bottom->addWidget(archivedSwitch_);
    return bottom;
}

QWidget* WorkspaceSidebar::settingsLink() const {
    return settingsLink_;
}

// The icons are pictures in one colour: they are drawn again when the appearance changes.
void WorkspaceSidebar::paintIcons() {
    settingsLink_->setIcon(SymbolIcons::icon("gearshape", WorkspacePalette::ink()));
    addMenu_->setIcon(SymbolIcons::icon("plus", WorkspacePalette::ink()));
}

WorkspaceSidebar::~WorkspaceSidebar() {
    rebuilding_ = true;
}

QAbstractButton* WorkspaceSidebar::rowButton(const WorkspaceRoute& route) const {
    return rowOf(route);
}

QString WorkspaceSidebar::shownTitle(const WorkspaceRoute& route) const {
    const SidebarRow* row = rowOf(route);
    return row ? row->shownTitle() : QString();
}

namespace {

QString routeKey(const WorkspaceRoute& route) {
    return qt(encodeWindowContext(route));
}

// The key of a line of the sidebar: a row by its page, a header by its term (or its title, for
// the header of the classes without a term and "Agent Access").
QString lineKey(const SidebarItem& item) {
    if (item.kind == SidebarItem::Kind::row) return routeKey(*item.route);
    return QStringLiteral("header:") + (item.term ? qt(item.term->id.string()) : qt(item.title));
}

}  // namespace

SidebarRow* WorkspaceSidebar::rowOf(const WorkspaceRoute& route) const {
    const std::optional<std::size_t> index = list_->indexOf(routeKey(route));
    return index ? static_cast<SidebarRow*>(list_->row(*index)) : nullptr;
}

bool WorkspaceSidebar::isListed(const WorkspaceRoute& route) const {
    return list_->indexOf(routeKey(route)).has_value();
}

QAbstractButton* WorkspaceSidebar::revealRow(const WorkspaceRoute& route) {
    const std::optional<std::size_t> index = list_->indexOf(routeKey(route));
    return index ? static_cast<SidebarRow*>(list_->reveal(*index)) : nullptr;
}

SidebarRow* WorkspaceSidebar::rowHolding(const QWidget* widget) const {
    const std::optional<std::size_t> index = list_->indexOfRowHolding(widget);
    if (!index || items_[*index].kind != SidebarItem::Kind::row) return nullptr;
    return static_cast<SidebarRow*>(list_->row(*index));
}

std::vector<SidebarRow*> WorkspaceSidebar::rows() const {
    std::vector<SidebarRow*> shown;
    for (QWidget* line : list_->builtRows())
        if (auto* row = dynamic_cast<SidebarRow*>(line)) shown.push_back(row);
    return shown;
}

// The focus ring follows focusedRoute_, which every row reads when it paints.
void WorkspaceSidebar::setFocusedRoute(std::optional<WorkspaceRoute> route) {
    if (route == focusedRoute_) return;
    const std::optional<WorkspaceRoute> left = std::exchange(focusedRoute_, std::move(route));
    for (const std::optional<WorkspaceRoute>& changed : {left, focusedRoute_})
        if (changed)
            if (SidebarRow* row = rowOf(*changed)) row->update();
}

bool WorkspaceSidebar::move(int offset) {
    const SidebarMove outcome =
        moveSidebarFocus(visibleRoutes(model_.classGroups()), focusedRoute_, offset);
    if (!outcome.target) return outcome.handled;
    setFocusedRoute(outcome.target);
    model_.setSelection(*outcome.target);
    // The next row may lie beyond a heading, where nothing is made while the view is elsewhere.
    if (QAbstractButton* row = revealRow(*outcome.target)) row->setFocus(Qt::OtherFocusReason);
    return true;
}

void WorkspaceSidebar::reloadItems() {
    {
        const QSignalBlocker quiet(archivedSwitch_);
        archivedSwitch_->setChecked(model_.showArchived());
    }
    std::vector<SidebarItem> items =
        sidebarItems(model_.classGroups(), model_.index().pendingProposalCount());
    if (items == items_) return;
    showItems(std::move(items));
}

void WorkspaceSidebar::announceArrivals() {
    if (!model_.repository()) {
        arrivals_.reset();
        arrivalNotice_->setMessage(QString());
        return;
    }
    const std::vector<Uuid>& pending = model_.index().reviewProposalIDs(false);
    const MirrorIndex::Listing& listing = model_.index().reviewListing(false);
    if (const std::size_t arrived = arrivals_.take(pending, listing)) {
        arrivalNotice_->setMessage(qt(proposalArrivalMessage(arrived)),
                                   AnnouncedLabel::Repeat::always);
    } else if (!arrivals_.lastArrivalsPending(pending, listing)) {
        // The proposals it told of are decided: the notice, off the screen yet still read,
        // goes with its news.
        arrivalNotice_->setMessage(QString());
    }
}

void WorkspaceSidebar::showItems(std::vector<SidebarItem> items) {
    items_ = std::move(items);
    RowList::Rows lines;
    lines.keys.reserve(items_.size());
    for (const SidebarItem& item : items_) lines.keys.push_back(lineKey(item));
    lines.make = [this](std::size_t index) -> QWidget* {
        const SidebarItem& item = items_[index];
        if (item.kind == SidebarItem::Kind::header) return makeSectionHeader(item);
        auto* row = new SidebarRow(*this, item);
        row->setCurrent(model_.selection() == item.route);
        return row;
    };
    lines.name = [this](std::size_t index) {
        const SidebarItem& item = items_[index];
        return item.kind == SidebarItem::Kind::header ? qt(item.title)
                                                      : qt(rowAccessibleText(item));
    };
    // Every line's height is known before it is made: the scroll bar stays as it is while the
    // student scrolls through lines made on the way.
    lines.estimate = [this](std::size_t index, int) {
        const SidebarItem& item = items_[index];
        return item.kind == SidebarItem::Kind::header ? sectionHeaderHeight()
                                                      : SidebarRow::heightOf(item);
    };
    // A row shows its page as it reads now (a count, a renamed class), and with it keeps the
    // keyboard; a header that says something else is made again.
    lines.update = [this](QWidget& line, std::size_t index) {
        const SidebarItem& item = items_[index];
        if (item.kind == SidebarItem::Kind::header)
            return static_cast<QLabel&>(line).text() == qt(item.title);
        static_cast<SidebarRow&>(line).setItem(item);
        return true;
    };
    // The headers head the entries below them: a row's place ("3 of 12") and the list's count are
    // of the rows alone.
    lines.heading = [this](std::size_t index) {
        return items_[index].kind == SidebarItem::Kind::header;
    };
    // The selected row is brought into view when it comes (with the first rows, or listed after
    // its page was chosen), not on every refresh: the list stays where the student scrolled it.
    const std::optional<WorkspaceRoute>& selection = model_.selection();
    const bool selectionComes = selection && !isListed(*selection);
    // A row that goes with the keyboard hands it to the nearest row that stays (below it first)
    // before it goes: the sidebar follows the keyboard to that row.
    rebuilding_ = true;
    list_->setRows(std::move(lines));
    rebuilding_ = false;
    if (focusedRoute_) {
        if (SidebarRow* holder = rowHolding(window()->focusWidget()))
            focusedRoute_ = holder->route();
        else if (!isListed(*focusedRoute_))
            focusedRoute_.reset();
    }
    orderTabStops();
    showSelection(selectionComes);
}

void WorkspaceSidebar::orderTabStops() {
    // Qt leaves two widgets as they are when nothing that takes the keyboard lies between them
    // going round the chain from the window's end to its start: so the links are only moved
    // once something (a page) has come between them and the rows.
    const std::vector<SidebarRow*> listed = rows();
    QWidget* above = listed.empty() ? nullptr : listed.back();
    for (QWidget* below : {static_cast<QWidget*>(settingsLink_), static_cast<QWidget*>(addMenu_),
                           static_cast<QWidget*>(archivedSwitch_)}) {
        if (above) QWidget::setTabOrder(above, below);
        above = below;
    }
}

void WorkspaceSidebar::showSelection(bool bringIntoView) {
    // Rows made later are marked as they are made.
    const std::optional<WorkspaceRoute>& selection = model_.selection();
    for (SidebarRow* row : rows()) row->setCurrent(selection == row->route());
    if (!selection || !isListed(*selection) || !bringIntoView) return;
    // Once the rows are laid out, bring the selected one into view (no further than needed).
    QMetaObject::invokeMethod(
        this, [this, route = *selection] { revealRow(route); }, Qt::QueuedConnection);
}

void WorkspaceSidebar::rowClicked(const WorkspaceRoute& route) {
    model_.setSelection(route);
    setFocusedRoute(route);
    if (QAbstractButton* row = rowButton(route)) row->setFocus(Qt::MouseFocusReason);
}

void WorkspaceSidebar::rowFocusChanged(const WorkspaceRoute& route, bool focused) {
    if (rebuilding_) return;
    if (focused) {
        setFocusedRoute(route);
    } else if (focusedRoute_ == route) {
        setFocusedRoute(std::nullopt);
    }
}

void WorkspaceSidebar::addCreateItems(QMenu& menu) {
    menu.addAction(QStringLiteral("New Class…"), this,
                   [this] { model_.setPresentedEditor(WorkspaceEditor::NewClass{}); });
    menu.addAction(QStringLiteral("New Term…"), this,
                   [this] { model_.setPresentedEditor(WorkspaceEditor::NewTerm{}); });
}

QMenu* WorkspaceSidebar::contextMenu(const SidebarItem& item) {
    auto* menu = new QMenu(this);
    auto go = [this](WorkspaceRoute route) {
        return [this, route] { model_.setSelection(route); };
    };
    if (item.kind == SidebarItem::Kind::header) {
        if (!item.term) return menu;
        const AcademicTerm term = *item.term;
        menu->addAction(QStringLiteral("Edit Term…"), this, [this, termID = term.id] {
            model_.setEditingTermID(termID);
            model_.setPresentedEditor(WorkspaceEditor::EditTerm{});
        });
        // The item writes what it says, whatever another process stored meanwhile.
        const bool archive = !term.archived;
        menu->addAction(
            archive ? QStringLiteral("Archive Term") : QStringLiteral("Unarchive Term"), this,
            [this, termID = term.id, archive] { model_.setTermArchived(termID, archive); });
        return menu;
    }
    using Kind = WorkspaceRoute::Kind;
    switch (item.route->kind()) {
        case Kind::welcome: {
            menu->addAction(QStringLiteral("Open Class Library"), this,
                            go(WorkspaceRoute::welcome()));
            menu->addSeparator();
            addCreateItems(*menu);
            menu->addSeparator();
            QAction* showArchived = menu->addAction(QStringLiteral("Show Archived"));
            showArchived->setCheckable(true);
            showArchived->setChecked(model_.showArchived());
            connect(showArchived, &QAction::toggled, this,
                    [this](bool on) { model_.setShowArchived(on); });
            break;
        }
        case Kind::capture:
            menu->addAction(QStringLiteral("Open Capture"), this, go(WorkspaceRoute::capture()));
            break;
        case Kind::universityConnections:
            menu->addAction(QStringLiteral("Manage Connections"), this,
                            go(WorkspaceRoute::universityConnections()));
            break;
        case Kind::classDetail: {
            if (const ClassEnrollment* enrollment =
                    findClass(model_.state(), *item.route->classID()))
                appendClassMenuItems(*menu, model_, *enrollment, /*includeOpen=*/true);
            break;
        }
        case Kind::connections:
            menu->addAction(QStringLiteral("Open Agent Connections"), this,
                            go(WorkspaceRoute::connections()));
            menu->addAction(QStringLiteral("New Local Agent Grant…"), this, [this] {
                model_.setSelection(WorkspaceRoute::connections());
                model_.setPresentedEditor(WorkspaceEditor::NewAgentGrant{});
            });
            break;
        case Kind::review:
            menu->addAction(QStringLiteral("Review Proposals"), this, go(WorkspaceRoute::review()));
            menu->addAction(QStringLiteral("Open Agent Connections"), this,
                            go(WorkspaceRoute::connections()));
            break;
    }
    return menu;
}

namespace {

// A long term name ends in an ellipsis rather than widening the sidebar or being cut. Its rows
// are a part of the sidebar, as a page's sections are of the page: level 2.
ElidedHeadingLabel* sectionHeaderLabel(const QString& title) {
    auto* label = new ElidedHeadingLabel(title, 2);
    label->setFont(pixelFont(11, QFont::DemiBold));
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setContentsMargins(9, 20, 0, 4);
    label->setAccessibleName(title);
    return label;
}

}  // namespace

int WorkspaceSidebar::sectionHeaderHeight() const {
    // One line of the heading's font, whatever the term's name: measured once, on a header made
    // for it.
    if (sectionHeaderHeight_ < 0) {
        const std::unique_ptr<QWidget> sample(sectionHeaderLabel(QStringLiteral("Fall 2026")));
        sectionHeaderHeight_ = sample->sizeHint().height();
    }
    return sectionHeaderHeight_;
}

QWidget* WorkspaceSidebar::makeSectionHeader(const SidebarItem& item) {
    ElidedHeadingLabel* label = sectionHeaderLabel(qt(item.title));
    if (item.term) {
        label->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(label, &QWidget::customContextMenuRequested, this, [this, label](QPoint at) {
            // The term as the sidebar lists it now.
            const std::optional<std::size_t> index = list_->indexOfRowHolding(label);
            if (!index) return;
            QMenu* menu = contextMenu(items_[*index]);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(label->mapToGlobal(at));
        });
    }
    return label;
}

}  // namespace velto
