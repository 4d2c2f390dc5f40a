#include "Velto_Desktop/shell/WelcomeView.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QTextLayout>
#include <QVBoxLayout>
#include <algorithm>

#include "Velto_Desktop/classes/ClassMenuItems.h"
#include "Velto_Desktop/common/Divider.h"
#include "Velto_Desktop/common/HeadingLabel.h"
#include "Velto_Desktop/common/LineLimitedLabel.h"
#include "Velto_Desktop/common/PlainTextLabel.h"
#include "Velto_Desktop/common/RetiredWidget.h"
#include "Velto_Desktop/common/ScrollFocus.h"
#include "Velto_Desktop/common/SymbolIcons.h"
#include "Velto_Desktop/common/WorkspacePalette.h"
#include "Velto_Desktop/model/ClassLabel.h"
#include "Velto_Desktop/model/DateLabels.h"
#include "Velto_Desktop/model/DisplayText.h"
#include "Velto_Desktop/model/HomeLayout.h"
#include "Velto_Desktop/model/MirrorIndex.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "services/library/MaterialService.h"

namespace velto {

namespace {

constexpr int kCoverHeight = 56;
constexpr int kCoverLinesWidth = 68;
constexpr int kTileRadius = 14;
constexpr int kTilePaddingX = 16;
constexpr int kTilePaddingY = 12;
constexpr int kTileTextSpacing = 9;
constexpr int kTileMinimumWidth = 194;
constexpr int kGridSpacing = 12;
constexpr int kPageMaximumWidth = 1030;
constexpr int kPageMargin = 32;
// Up to this many classes every tile is made at once; above it, only the rows near the
// visible area are (a tile is a widget with its own painting and menu, and thousands of them
// would make every rebuild slow).
constexpr std::size_t kEagerTileLimit = 120;

QFont tileTitleFont() {
    return pixelFont(16, QFont::DemiBold);
}
QFont captionFont() {
    return pixelFont(11);
}
QFont codeFont() {
    QFont font = pixelFont(13, QFont::DemiBold);
    font.setFamily(QStringLiteral("monospace"));
    font.setStyleHint(QFont::Monospace);
    return font;
}

QLabel* plainLabel(const QString& text, const QFont& font, bool muted = false) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    if (muted) label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// The title of a part of the page, heard as a heading under the page's own.
QLabel* sectionHeading(const QString& text, const QFont& font) {
    auto* heading = new HeadingLabel(text, 2);
    heading->setFont(font);
    return heading;
}

// Draws text into `rect`, wrapped at word boundaries, in at most `maxLines` lines; the last
// line ends in an ellipsis when text is left over. Returns the height used.
qreal drawWrapped(QPainter& painter, const QString& text, const QRectF& rect, const QFont& font,
                  int maxLines) {
    const QFontMetricsF metrics(font);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    for (int lineNumber = 0; lineNumber < maxLines; ++lineNumber) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(rect.width());
        const bool last = lineNumber == maxLines - 1;
        const QString rest = text.mid(line.textStart());
        if (last && line.textStart() + line.textLength() < text.size()) {
            const QString elided =
                metrics.elidedText(rest.simplified(), Qt::ElideRight, rect.width());
            painter.setFont(font);
            painter.drawText(QPointF(rect.left(), rect.top() + y + metrics.ascent()), elided);
        } else {
            painter.setFont(font);
            painter.drawText(QPointF(rect.left(), rect.top() + y + metrics.ascent()),
                             text.mid(line.textStart(), line.textLength()).trimmed());
        }
        y += metrics.lineSpacing();
    }
    layout.endLayout();
    return y;
}

// A button filled with the accent colour, its ends fully rounded.
void makeProminentCapsule(QPushButton& button, const char* symbol = nullptr) {
    const QColor accent = WorkspacePalette::accent();
    const QColor text = WorkspacePalette::surface();
    if (symbol) button.setIcon(SymbolIcons::icon(symbol, text));
    button.setCursor(Qt::PointingHandCursor);
    button.setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: none;"
                       " border-radius: 16px; padding: 8px 18px; font-weight: 600; }"
                       "QPushButton:pressed { background: %3; }")
            .arg(accent.name(), text.name(), accent.darker(115).name()));
    button.setMinimumHeight(32);
}

// A plain rounded card in the surface colour with a hairline border.
class Card : public QWidget {
  public:
    explicit Card(int radius) : radius_(radius) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(WorkspacePalette::line(), 1));
        painter.setBrush(WorkspacePalette::surface());
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
    }

  private:
    int radius_;
};

// A symbol, optionally on a small rounded plate, drawn in palette colours at paint time.
class SymbolBadge : public QWidget {
  public:
    SymbolBadge(std::string symbol, int side, int symbolSide, bool plate, QColor (*color)())
        : symbol_(std::move(symbol)), symbolSide_(symbolSide), plate_(plate), color_(color) {
        setFixedSize(side, side);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (plate_) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(WorkspacePalette::surface());
            painter.drawRoundedRect(QRectF(rect()), 9, 9);
        }
        QRectF symbolRect(0, 0, symbolSide_, symbolSide_);
        symbolRect.moveCenter(QRectF(rect()).center());
        SymbolIcons::paint(painter, symbol_, symbolRect, color_());
    }

  private:
    std::string symbol_;
    int symbolSide_;
    bool plate_;
    QColor (*color_)();
};

// One recent material: its kind's symbol, its title over its class, and the day it was added.
class RecentRow : public QAbstractButton {
  public:
    RecentRow() {
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        if (!underMouse()) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor wash = WorkspacePalette::ink();
        wash.setAlphaF(0.04f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(wash);
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
    }
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
};

}  // namespace

// ---- HomeClassTile

HomeClassTile::HomeClassTile(WorkspaceModel& model, ClassEnrollment enrollment,
                             std::int64_t materialCount, QWidget* parent)
    : QAbstractButton(parent),
      model_(model),
      enrollment_(std::move(enrollment)),
      materialCount_(materialCount) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setPlainToolTip(*this, QStringLiteral("Open %1").arg(qt(enrollment_.displayLabel())));
    setAccessibleName(qt(enrollment_.displayLabel()));
    setAccessibleDescription(detailText());
    setAttribute(Qt::WA_Hover);
}

bool HomeClassTile::showsCourseCode() const {
    return enrollment_.displayLabel() != enrollment_.title;
}

QString HomeClassTile::detailText() const {
    if (enrollment_.archived) return QStringLiteral("Archived");
    return qt(countedNoun(materialCount_, "material"));
}

QMenu* HomeClassTile::contextMenu() {
    auto* menu = new QMenu(this);
    appendClassMenuItems(*menu, model_, enrollment_, true);
    return menu;
}

int HomeClassTile::tileHeight() {
    const int title = static_cast<int>(QFontMetricsF(tileTitleFont()).lineSpacing() * 2 + 0.5);
    const int caption = QFontMetrics(captionFont()).height();
    return kCoverHeight + kTilePaddingY + title + kTileTextSpacing + caption + kTilePaddingY;
}

QSize HomeClassTile::sizeHint() const {
    return {kTileMinimumWidth, tileHeight()};
}

QSize HomeClassTile::minimumSizeHint() const {
    return {10, sizeHint().height()};
}

void HomeClassTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(bounds, kTileRadius, kTileRadius);

    painter.save();
    painter.setClipPath(shape);
    painter.fillRect(rect(),
                     hovered_ ? WorkspacePalette::tintSurface() : WorkspacePalette::surface());
    // The cover band.
    const QRectF cover(0, 0, width(), kCoverHeight);
    painter.fillRect(cover, WorkspacePalette::cover(classLabel(enrollment_)));
    const QRectF lines(width() - kCoverLinesWidth, 0, kCoverLinesWidth, kCoverHeight);
    painter.save();
    painter.setClipRect(lines, Qt::IntersectClip);
    painter.translate(lines.topLeft());
    CourseCoverLines::paint(painter, lines.size());
    painter.restore();
    const qreal coverTextWidth = width() - kTilePaddingX - 4 - kCoverLinesWidth;
    if (showsCourseCode()) {
        painter.setPen(Qt::white);
        const QFont font = codeFont();
        const QFontMetricsF metrics(font);
        const QString code = qt(enrollment_.courseCode);
        const int lineCount =
            metrics.horizontalAdvance(code) > coverTextWidth && code.contains(' ') ? 2 : 1;
        const qreal textHeight = metrics.lineSpacing() * lineCount;
        drawWrapped(
            painter, code,
            QRectF(kTilePaddingX, (kCoverHeight - textHeight) / 2, coverTextWidth, textHeight),
            font, 2);
    } else {
        SymbolIcons::paint(painter, "book.closed",
                           QRectF(kTilePaddingX, (kCoverHeight - 18) / 2.0, 18, 18), Qt::white);
    }

    // The text block.
    const qreal textLeft = kTilePaddingX;
    const qreal textWidth = width() - 2 * kTilePaddingX;
    qreal y = kCoverHeight + kTilePaddingY;
    painter.setPen(WorkspacePalette::ink());
    const QFont titleFont = tileTitleFont();
    drawWrapped(painter, qt(enrollment_.title), QRectF(textLeft, y, textWidth, 1000), titleFont, 2);
    y += QFontMetricsF(titleFont).lineSpacing() * 2 + kTileTextSpacing;
    const QFont caption = captionFont();
    const QFontMetricsF captionMetrics(caption);
    painter.setPen(WorkspacePalette::muted());
    painter.setFont(caption);
    painter.drawText(QPointF(textLeft, y + captionMetrics.ascent()),
                     captionMetrics.elidedText(detailText(), Qt::ElideRight, textWidth - 16));
    SymbolIcons::paint(
        painter, "arrow.up.right",
        QRectF(width() - kTilePaddingX - 10, y + (captionMetrics.height() - 10) / 2, 10, 10),
        WorkspacePalette::muted());
    painter.restore();

    painter.setPen(QPen(hovered_ ? WorkspacePalette::accent() : WorkspacePalette::line(), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
    if (hasFocus()) {
        painter.setPen(QPen(WorkspacePalette::accent(), 2));
        painter.drawRoundedRect(bounds.adjusted(1, 1, -1, -1), kTileRadius - 1, kTileRadius - 1);
    }
}

void HomeClassTile::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void HomeClassTile::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void HomeClassTile::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = contextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// ---- WelcomeView

WelcomeView::WelcomeView(WorkspaceModel& model, QWidget* parent)
    : QScrollArea(parent), model_(model) {
    passFocusToContent(*this);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setBackgroundRole(QPalette::Window);
    viewport()->setAutoFillBackground(true);
    setWindowTitle(QStringLiteral("Class library"));
    connect(&model_, &WorkspaceModel::changed, this, [this](WorkspaceModel::Field field) {
        if (field == WorkspaceModel::Field::state || field == WorkspaceModel::Field::showArchived)
            rebuildIfChanged();
    });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
            &WelcomeView::createTilesNearView);
    rebuildIfChanged();
}

WelcomeView::~WelcomeView() = default;

int WelcomeView::columnCount() const {
    return homeColumnCount(width());
}

void WelcomeView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    rebuildIfChanged();
    createTilesNearView();
}

void WelcomeView::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    createTilesNearView();
}

void WelcomeView::changeEvent(QEvent* event) {
    QScrollArea::changeEvent(event);
    // The prominent buttons carry their colours in style sheets: a new appearance needs new
    // ones. Rebuilding sets no palette on this view, so it does not come back here.
    if (event->type() == QEvent::PaletteChange && !restyling_ && layout_) {
        restyling_ = true;
        rebuild();
        restyling_ = false;
    }
}

void WelcomeView::rebuildIfChanged() {
    HomeLayout next = HomeLayout::make(model_.classGroups(), model_.index());
    const bool hasClasses = !model_.state().classes.empty();
    const int columns = next.shownClasses.empty() ? 0 : columnCount();
    if (layout_ && *layout_ == next && columns == shownColumns_ && hasClasses == libraryHasClasses_)
        return;
    layout_ = std::make_unique<HomeLayout>(std::move(next));
    shownColumns_ = columns;
    libraryHasClasses_ = hasClasses;
    rebuild();
}

void WelcomeView::rebuild() {
    const int scrolled = verticalScrollBar()->value();
    pendingRows_.clear();
    lazyTiles_ = layout_->shownClasses.size() > kEagerTileLimit;
    auto* page = new QWidget;
    page->setAutoFillBackground(false);
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("homeColumn"));
    column->setMaximumWidth(kPageMaximumWidth);
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(kPageMargin, kPageMargin, kPageMargin, kPageMargin);
    stack->setSpacing(30);
    stack->addWidget(makeHeader());
    if (layout_->shownClasses.empty()) {
        stack->addWidget(makeEmptyCard());
    } else {
        for (std::size_t index = 0; index < layout_->shownGroups.size(); ++index)
            stack->addWidget(makeSection(index, shownColumns_));
        if (!layout_->recent.empty()) stack->addWidget(makeRecentSection());
    }

    auto* agents = new QPushButton(QStringLiteral("Agent connections"));
    agents->setObjectName(QStringLiteral("agentConnections"));
    agents->setIcon(
        SymbolIcons::icon("point.3.connected.trianglepath.dotted", WorkspacePalette::accent()));
    agents->setFlat(true);
    agents->setCursor(Qt::PointingHandCursor);
    agents->setStyleSheet(QStringLiteral("QPushButton { border: none; color: %1; padding: 0; "
                                         "text-align: left; }")
                              .arg(WorkspacePalette::accent().name()));
    connect(agents, &QPushButton::clicked, this,
            [this] { model_.setSelection(WorkspaceRoute::connections()); });
    stack->addWidget(agents, 0, Qt::AlignLeft);
    stack->addStretch(1);

    auto* centring = new QHBoxLayout(page);
    centring->setContentsMargins(0, 0, 0, 0);
    centring->addStretch(0);
    centring->addWidget(column, 1);
    centring->addStretch(0);
    retireWidget(takeWidget());
    setWidget(page);
    verticalScrollBar()->setValue(scrolled);
    createTilesNearView();
}

QWidget* WelcomeView::makeHeader() {
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(6);
    QFont titleFont = pixelFont(36, QFont::DemiBold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -1.2);
    auto* title = new HeadingLabel(QStringLiteral("Class library"));
    title->setFont(titleFont);
    titles->addWidget(title);
    if (!layout_->shownClasses.empty()) {
        QLabel* summary = plainLabel(qt(layout_->summary()), pixelFont(13), true);
        summary->setObjectName(QStringLiteral("homeSummary"));
        titles->addWidget(summary);
    }
    row->addLayout(titles);
    row->addStretch(1);
    if (!layout_->shownClasses.empty()) {
        auto* newClass = new QPushButton(QStringLiteral("New Class"));
        newClass->setObjectName(QStringLiteral("newClass"));
        makeProminentCapsule(*newClass, "plus");
        connect(newClass, &QPushButton::clicked, this,
                [this] { model_.setPresentedEditor(WorkspaceEditor::NewClass{}); });
        row->addWidget(newClass, 0, Qt::AlignVCenter);
    }
    return header;
}

QWidget* WelcomeView::makeSection(std::size_t groupIndex, int columns) {
    const WorkspaceClassGroup& group = layout_->shownGroups[groupIndex];
    auto* section = new QWidget;
    auto* stack = new QVBoxLayout(section);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);
    QString title = QStringLiteral("No term");
    if (group.term) {
        title = qt(group.term->name);
        if (group.term->archived) title += QStringLiteral(" · Archived");
    }
    stack->addWidget(sectionHeading(title, pixelFont(15, QFont::DemiBold)));

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(kGridSpacing);
    grid->setVerticalSpacing(kGridSpacing);
    const int shown = std::min<int>(columns, static_cast<int>(group.classes.size()));
    for (int each = 0; each < shown; ++each) grid->setColumnStretch(each, 1);
    const int rows = (static_cast<int>(group.classes.size()) + shown - 1) / shown;
    for (int row = 0; row < rows; ++row) {
        if (!lazyTiles_) {
            addTiles(*grid, groupIndex, row, shown);
            continue;
        }
        // A row far from the visible area is an empty stand-in of the row's height until the
        // student scrolls near it.
        auto* standIn = new QWidget;
        standIn->setFixedHeight(HomeClassTile::tileHeight());
        grid->addWidget(standIn, row, 0, 1, shown);
        pendingRows_.push_back({standIn, grid, groupIndex, row, shown});
    }
    stack->addLayout(grid);
    return section;
}

void WelcomeView::addTiles(QGridLayout& grid, std::size_t groupIndex, int row, int columns) {
    const std::vector<ClassEnrollment>& classes = layout_->shownGroups[groupIndex].classes;
    const std::size_t first = static_cast<std::size_t>(row) * columns;
    const std::size_t end = std::min(classes.size(), first + columns);
    for (std::size_t index = first; index < end; ++index) {
        const ClassEnrollment& enrollment = classes[index];
        auto* tile = new HomeClassTile(model_, enrollment, layout_->materialCount(enrollment.id));
        const Uuid classID = enrollment.id;
        connect(tile, &QAbstractButton::clicked, this,
                [this, classID] { model_.setSelection(WorkspaceRoute::classDetail(classID)); });
        grid.addWidget(tile, row, static_cast<int>(index - first));
    }
}

// Replaces the stand-ins within a screen's height above or below the visible area by their
// tiles, so scrolling never shows an empty row while a library of thousands of classes costs
// only the tiles near the student.
void WelcomeView::createTilesNearView() {
    // Before the page is shown it has no size, and every row would count as near.
    if (pendingRows_.empty() || !widget() || !isVisible() || viewport()->height() <= 0) return;
    // The rows' places, laid out now from the page down (a layout places only its own
    // children, and the nested ones would otherwise wait for the next turn of the event loop).
    widget()->layout()->activate();
    if (auto* column = widget()->findChild<QWidget*>(QStringLiteral("homeColumn")))
        column->layout()->activate();
    QWidget* lastSection = nullptr;
    for (const PendingRow& pending : pendingRows_) {
        QWidget* section = pending.grid->parentWidget();
        if (section == lastSection) continue;
        section->layout()->activate();
        lastSection = section;
    }
    const int margin = viewport()->height();
    const int top = verticalScrollBar()->value() - margin;
    const int bottom = verticalScrollBar()->value() + viewport()->height() + margin;
    auto near = [&](const PendingRow& pending) {
        const int y = pending.standIn->mapTo(widget(), QPoint(0, 0)).y();
        return y + pending.standIn->height() >= top && y <= bottom;
    };
    auto firstFar = std::stable_partition(pendingRows_.begin(), pendingRows_.end(),
                                          [&](const PendingRow& each) { return !near(each); });
    for (auto each = firstFar; each != pendingRows_.end(); ++each) {
        each->grid->removeWidget(each->standIn);
        delete each->standIn;
        addTiles(*each->grid, each->groupIndex, each->row, each->columns);
    }
    pendingRows_.erase(firstFar, pendingRows_.end());
}

QWidget* WelcomeView::makeRecentSection() {
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("recentMaterials"));
    auto* stack = new QVBoxLayout(section);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    stack->addWidget(
        sectionHeading(QStringLiteral("Recent materials"), pixelFont(15, QFont::DemiBold)));
    for (const SourceMaterial& material : layout_->recent) {
        const auto found = layout_->classesByID.find(material.classID);
        if (found == layout_->classesByID.end()) continue;
        stack->addWidget(new Divider);
        stack->addWidget(makeRecentRow(material, found->second));
    }
    return section;
}

QWidget* WelcomeView::makeRecentRow(const SourceMaterial& material,
                                    const ClassEnrollment& enrollment) {
    auto* row = new RecentRow;
    row->setObjectName(QStringLiteral("recent:") + qt(material.id.string()));
    const QString key = qt(classLabel(enrollment));
    row->setAccessibleName(qt(material.title));
    setPlainToolTip(*row, QStringLiteral("Open %1 in %2").arg(qt(material.title), key));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 5, 0, 5);
    line->setSpacing(12);
    const char* symbol =
        std::string_view(material.kind) == MaterialService::webLinkKind ? "link" : "doc.text";
    line->addWidget(new SymbolBadge(symbol, 32, 16, true, &WorkspacePalette::muted));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    // Two lines at most, the second ending in "…" when the title is longer.
    auto* title = new LineLimitedLabel(qt(material.title), 2);
    title->setFont(pixelFont(13, QFont::Medium));
    texts->addWidget(title);
    texts->addWidget(plainLabel(key, captionFont(), true));
    line->addLayout(texts, 1);
    line->addSpacing(8);
    line->addWidget(plainLabel(dateLabel(material.createdAt, DateLabelStyle::abbreviated,
                                         TimeLabelStyle::omitted),
                               captionFont(), true),
                    0, Qt::AlignVCenter);
    for (QLabel* label : row->findChildren<QLabel*>())
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    const SourceMaterial clicked = material;
    connect(row, &QAbstractButton::clicked, this, [this, clicked] { openRecent(clicked); });
    return row;
}

void WelcomeView::openRecent(const SourceMaterial& material) {
    if (std::optional<SourceCitation> citation = recentMaterialCitation(model_.state(), material))
        model_.setPresentedCitation(std::move(citation));
    else
        model_.setSelection(WorkspaceRoute::classDetail(material.classID));
}

QWidget* WelcomeView::makeEmptyCard() {
    auto* card = new Card(18);
    card->setObjectName(QStringLiteral("emptyLibrary"));
    auto* stack = new QVBoxLayout(card);
    stack->setContentsMargins(26, 26, 26, 26);
    stack->setSpacing(12);
    stack->addWidget(new SymbolBadge("books.vertical", 30, 28, false, &WorkspacePalette::accent));
    stack->addWidget(sectionHeading(libraryHasClasses_ ? QStringLiteral("Your classes are archived")
                                                       : QStringLiteral("Add your first class"),
                                    pixelFont(20, QFont::DemiBold)));
    if (libraryHasClasses_) {
        QLabel* description = plainLabel(
            QStringLiteral("Show archived classes to revisit their materials and lectures."),
            pixelFont(13), true);
        description->setWordWrap(true);
        stack->addWidget(description);
    }
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 4, 0, 0);
    buttons->setSpacing(10);
    if (libraryHasClasses_) {
        auto* show = new QPushButton(QStringLiteral("Show archived classes"));
        show->setObjectName(QStringLiteral("showArchivedClasses"));
        connect(show, &QPushButton::clicked, this, [this] { model_.setShowArchived(true); });
        buttons->addWidget(show);
    }
    auto* newClass = new QPushButton(QStringLiteral("New Class…"));
    newClass->setObjectName(QStringLiteral("newClassFromCard"));
    makeProminentCapsule(*newClass);
    connect(newClass, &QPushButton::clicked, this,
            [this] { model_.setPresentedEditor(WorkspaceEditor::NewClass{}); });
    buttons->addWidget(newClass);
    buttons->addStretch(1);
    stack->addLayout(buttons);
    return card;
}

}  // namespace velto
