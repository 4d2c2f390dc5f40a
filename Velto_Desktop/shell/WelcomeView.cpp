/*
 * Shows the home page of the class library: a header, the class tiles grouped by term, a card for
 * when no class is shown, recent materials and a link to agent connections. A change of the
 * model's state or of its show-archived setting makes a fresh HomeLayout, and only a layout that
 * differs from the held one reaches the widgets. RowLists then match rows to it by key, through
 * callbacks that index layout_, recentShown_ or a section's classes_ when they run, so that data
 * must be in place before setRows. Tiles and rows paint or update themselves in place, and clicks
 * go back to the model as a selection, an editor or a citation. Wherever a focused widget is about
 * to be hidden, the keyboard is handed on first.
 */
#include "Velto_Desktop/shell/WelcomeView.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTextLayout>
#include <QVBoxLayout>
#include <algorithm>

#include "Velto_Desktop/classes/ClassMenuItems.h"
#include "Velto_Desktop/common/Divider.h"
#include "Velto_Desktop/common/FocusRing.h"
#include "Velto_Desktop/common/HeadingLabel.h"
#include "Velto_Desktop/common/KeyboardHandOff.h"
#include "Velto_Desktop/common/LineLimitedLabel.h"
#include "Velto_Desktop/common/PlainTextLabel.h"
#include "Velto_Desktop/common/RowList.h"
#include "Velto_Desktop/common/ScrollFocus.h"
#include "Velto_Desktop/common/SymbolIcons.h"
#include "Velto_Desktop/common/WorkspacePalette.h"
#include "Velto_Desktop/model/ClassLabel.h"
#include "Velto_Desktop/model/DateLabels.h"
#include "Velto_Desktop/model/DisplayText.h"
#include "Velto_Desktop/model/HomeLayout.h"
#include "Velto_Desktop/model/MirrorIndex.h"
#include "Velto_Desktop/model/SidebarNavigation.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "services/library/MaterialService.h"

namespace velto {

namespace {

// The cover's height goes into both the measured height of a tile and its painting, so a change
// here moves the text block and the tile's size together.
constexpr int kCoverHeight = 56;
// The strip at the right end of the cover that holds the line pattern. Its width is also taken off
// the room for the course code, so that the two do not overlap.
constexpr int kCoverLinesWidth = 68;
constexpr int kTileRadius = 14;
constexpr int kTilePaddingX = 16;
constexpr int kTilePaddingY = 12;
constexpr int kTileTextSpacing = 9;
// The preferred width only: minimumSizeHint() lets a tile shrink below it.
constexpr int kTileMinimumWidth = 194;
constexpr int kGridSpacing = 12;
// The page margins lie inside this width, so the content itself is at most 1030 - 2 * 32 = 966
// wide.
constexpr int kPageMaximumWidth = 1030;
constexpr int kPageMargin = 32;
constexpr int kPageSpacing = 30;
// Between the heading of the recent materials, their dividers and their rows.
constexpr int kRecentSpacing = 6;

// Used by tileHeight() to measure and by paintEvent() to draw. Both must take the same font, or
// the caption would no longer fit the height reserved for it.
QFont tileTitleFont() {
    return pixelFont(16, QFont::DemiBold);
}
QFont captionFont() {
    return pixelFont(11);
}
// The style hint lets Qt choose another fixed-width font where no family is called "monospace".
QFont codeFont() {
    QFont font = pixelFont(13, QFont::DemiBold);
    font.setFamily(QStringLiteral("monospace"));
    font.setStyleHint(QFont::Monospace);
    return font;
}

// Plain text is set explicitly because a QLabel otherwise guesses, and a title that looks like
// markup would be rendered as such. The muted colour is a palette role, not a fixed colour, so it
// follows a change of palette without restyling.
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
    // QTextLayout only finds where the lines break; the text is drawn by the painter, each line on
    // a baseline at the top of the line plus the font's ascent. Only the left, top and width of
    // `rect` are read: its height clips nothing, and `maxLines` alone bounds the drawing. The pen
    // is the caller's.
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
        // The width must be set before the line's start and length are used, since it decides how
        // much text the line takes.
        line.setLineWidth(rect.width());
        const bool last = lineNumber == maxLines - 1;
        // Everything from this line's start to the end of the text, not just the line. With three
        // lines of text and `maxLines` 2, the second pass finds text left over and elides lines
        // two and three together, so the ellipsis comes where the width runs out. simplified()
        // turns line breaks in that remainder into spaces.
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
        // Advances by line spacing, the same measure tileHeight() and the cover's centring use.
        y += metrics.lineSpacing();
    }
    layout.endLayout();
    return y;
}

// A button filled with the accent colour, its ends fully rounded.
void makeProminentCapsule(QPushButton& button, const char* symbol = nullptr) {
    // The colours are written into the style sheet by name and into the icon, so they do not
    // follow a palette change; restyle() calls this again, and the new sheet replaces the old one.
    // Without a symbol the button's icon is left as it is.
    const QColor accent = WorkspacePalette::accent();
    const QColor text = WorkspacePalette::surface();
    if (symbol) button.setIcon(SymbolIcons::icon(symbol, text));
    button.setCursor(Qt::PointingHandCursor);
    button.setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: none;"
                       " border-radius: 16px; padding: 8px 18px; font-weight: 600; }"
                       "QPushButton:pressed { background: %3; }")
            .arg(accent.name(), text.name(), accent.darker(115).name()));
    // Twice the 16 pixel radius of the style sheet, which makes the ends half circles at this
    // height. Change both together.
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
        // The half-pixel inset puts the centre of the one-pixel pen on the middle of the edge
        // pixels, so the hairline is sharp and none of it falls outside the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
    }

  private:
    int radius_;
};

// A symbol, optionally on a small rounded plate, drawn in palette colours at paint time.
class SymbolBadge : public QWidget {
  public:
    // The colour comes as a function, called at each paint. A stored QColor would keep the shade
    // of the palette in force when the badge was made.
    SymbolBadge(std::string symbol, int side, int symbolSide, bool plate, QColor (*color)())
        : symbol_(std::move(symbol)), symbolSide_(symbolSide), plate_(plate), color_(color) {
        setFixedSize(side, side);
        // Clicks and hovering pass through to the widget behind, so a badge inside a row does not
        // break up the row's own area.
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
        // Centred whatever the sizes: a 16 pixel symbol on a 32 pixel badge spans 8 to 24 both
        // ways.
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

// The symbol of a material's kind.
const char* recentMaterialSymbol(const SourceMaterial& material) {
    // Compares the text of the kind. Every kind other than a web link gets the document symbol, so
    // a change between two such kinds does not count as a change of symbol for RecentRow.
    return std::string_view(material.kind) == MaterialService::webLinkKind ? "link" : "doc.text";
}

// One recent material, under a divider: its kind's symbol, its title over its class, and the
// day it was added. It is an item of the list of recent materials, named by its title, and
// follows the material in place.
class RecentRow : public ListItemButton {
  public:
    // symbol_ is set before the body runs because showMaterial() at the end compares against it;
    // being derived from the same material, it matches, and the result needs no check here.
    RecentRow(const SourceMaterial& material, const QString& classKey)
        : symbol_(recentMaterialSymbol(material)) {
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        auto* stack = new QVBoxLayout(this);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(kRecentSpacing);
        stack->addWidget(new Divider);
        line_ = new QHBoxLayout;
        line_->setContentsMargins(0, 5, 0, 5);
        line_->setSpacing(12);
        line_->addWidget(new SymbolBadge(symbol_, 32, 16, true, &WorkspacePalette::muted));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        // Two lines at most, the second ending in "…" when the title is longer.
        title_ = new LineLimitedLabel(QString(), 2);
        title_->setFont(pixelFont(13, QFont::Medium));
        texts->addWidget(title_);
        classKey_ = plainLabel(QString(), captionFont(), true);
        texts->addWidget(classKey_);
        line_->addLayout(texts, 1);
        line_->addSpacing(8);
        day_ = plainLabel(QString(), captionFont(), true);
        line_->addWidget(day_, 0, Qt::AlignVCenter);
        stack->addLayout(line_);
        // Makes the row the one target for the mouse, labels and divider included. It has to
        // follow addLayout(line_): widgets put into a layout get their parent only once that
        // layout belongs to the row, and findChildren() would miss them before.
        for (QWidget* part : findChildren<QWidget*>())
            part->setAttribute(Qt::WA_TransparentForMouseEvents);
        showMaterial(material, classKey);
    }

    const SourceMaterial& material() const { return material_; }

    // Shows `material` of the class `classKey` as they read now; false when its kind's symbol
    // changed, which the row cannot show in place.
    bool showMaterial(const SourceMaterial& material, const QString& classKey) {
        // Checked before anything is written, so a refusal leaves the row as it was. A row made
        // with "link" whose material now calls for "doc.text" returns false, and the list's update
        // callback passes that on.
        if (recentMaterialSymbol(material) != symbol_) return false;
        // The row keeps the material as it now reads, since a click opens whatever material()
        // returns at that moment.
        material_ = material;
        setObjectName(QStringLiteral("recent:") + qt(material.id.string()));
        const QString title = qt(material.title);
        if (title_->fullText() != title) title_->setFullText(title);
        classKey_->setText(classKey);
        day_->setText(
            dateLabel(material.createdAt, DateLabelStyle::abbreviated, TimeLabelStyle::omitted));
        // Set only when it changes: each setting is heard as a change of name.
        if (accessibleName() != title) setAccessibleName(title);
        const QString tip = QStringLiteral("Open %1 in %2").arg(title, classKey);
        if (accessibleDescription() != tip) setPlainToolTip(*this, tip);
        return true;
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        // Only the wash and the ring are painted here; the labels, badge and divider are child
        // widgets that paint themselves on top, so a row neither hovered nor focused has nothing
        // to draw.
        if (!underMouse() && !hasFocus()) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The material's line, not the divider above it.
        const QRectF line(line_->geometry());
        if (underMouse()) {
            QColor wash = WorkspacePalette::ink();
            wash.setAlphaF(0.04f);
            painter.setPen(Qt::NoPen);
            painter.setBrush(wash);
            painter.drawRoundedRect(line, 8, 8);
        }
        if (hasFocus()) paintFocusRing(painter, line, 8);
    }
    // paintEvent() asks underMouse(), so crossing the edge in either direction needs a repaint to
    // bring or remove the wash.
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }
    // The vertical size policy is fixed, so the height given here is the row's height; it comes
    // from the labels and divider in the layout, not from a button's text and icon.
    QSize sizeHint() const override { return layout()->sizeHint(); }

  private:
    // Fixed for the life of the row, as the badge was built with it; showMaterial() changes the
    // other parts.
    std::string symbol_;
    SourceMaterial material_;
    // Owned by the row's layout. Kept because its geometry is the area that the wash and the focus
    // ring cover.
    QHBoxLayout* line_;
    LineLimitedLabel* title_;
    QLabel* classKey_;
    QLabel* day_;
};

}  // namespace

// ---- HomeClassTile

HomeClassTile::HomeClassTile(WorkspaceModel& model, ClassEnrollment enrollment,
                             std::int64_t materialCount, QWidget* parent)
    : ListItemButton(parent),
      model_(model),
      enrollment_(std::move(enrollment)),
      materialCount_(materialCount) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    // Called directly, since showClass() would find the same class and count already stored and
    // return without setting any names.
    showNames();
}

void HomeClassTile::showClass(ClassEnrollment enrollment, std::int64_t materialCount) {
    // A refresh passes through the tiles whether or not their class changed; equal data costs
    // neither a repaint nor an announcement.
    if (enrollment == enrollment_ && materialCount == materialCount_) return;
    enrollment_ = std::move(enrollment);
    materialCount_ = materialCount;
    showNames();
    // A repaint is enough: the size hint depends on the fonts alone, so a new title or count
    // cannot change the tile's size.
    update();
}

void HomeClassTile::showNames() {
    // Each set only when it changes: a setting is heard as a change. The tooltip's text would be
    // the description too; the description is the line under the title.
    const QString label = qt(enrollment_.displayLabel());
    if (accessibleName() != label) {
        setAccessibleName(label);
        setPlainToolTip(*this, QStringLiteral("Open %1").arg(label));
    }
    // Comes after the tooltip, so that any description the tooltip brought gives way to the detail
    // line.
    const QString detail = detailText();
    if (accessibleDescription() != detail) setAccessibleDescription(detail);
}

// A label that is the title itself would only repeat the text under the cover, so in that case
// paintEvent() draws a book symbol there instead.
bool HomeClassTile::showsCourseCode() const {
    return enrollment_.displayLabel() != enrollment_.title;
}

QString HomeClassTile::detailText() const {
    // Being archived wins over the count: an archived class with 12 materials reads "Archived", on
    // the tile and in its accessible description alike.
    if (enrollment_.archived) return QStringLiteral("Archived");
    return qt(countedNoun(materialCount_, "material"));
}

// Makes a new menu at each call. The tile is its parent, so it goes with the tile at the latest;
// contextMenuEvent() has it deleted as soon as it closes.
QMenu* HomeClassTile::contextMenu() {
    auto* menu = new QMenu(this);
    appendClassMenuItems(*menu, model_, enrollment_, true);
    return menu;
}

int HomeClassTile::tileHeight() {
    // Room for two title lines is reserved even for a short title, which gives tiles of equal
    // height. Adding 0.5 before the cast rounds to the nearest pixel: a line spacing of 18.8 gives
    // 37.6 and so 38, where the cast alone would give 37.
    const int title = static_cast<int>(QFontMetricsF(tileTitleFont()).lineSpacing() * 2 + 0.5);
    const int caption = QFontMetrics(captionFont()).height();
    // The same sum that paintEvent() walks down: 56 + 12 + title + 9 + caption + 12, that is 89
    // plus the two text heights. Needing no tile, it also serves as the list's estimate for tiles
    // not yet built.
    return kCoverHeight + kTilePaddingY + title + kTileTextSpacing + caption + kTilePaddingY;
}

QSize HomeClassTile::sizeHint() const {
    return {kTileMinimumWidth, tileHeight()};
}

QSize HomeClassTile::minimumSizeHint() const {
    // A width of 10 lets the grid squeeze tiles in a narrow window, where the page has no
    // horizontal scroll bar to fall back on. The height is not given up.
    return {10, sizeHint().height()};
}

void HomeClassTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(bounds, kTileRadius, kTileRadius);

    // The clip rounds the corners of the cover and background fills. It is undone before the
    // outline is drawn, as that runs along the clip's own edge and would lose its outer half.
    painter.save();
    painter.setClipPath(shape);
    painter.fillRect(rect(),
                     hovered_ ? WorkspacePalette::tintSurface() : WorkspacePalette::surface());
    // The cover band.
    const QRectF cover(0, 0, width(), kCoverHeight);
    painter.fillRect(cover, WorkspacePalette::cover(classLabel(enrollment_)));
    const QRectF lines(width() - kCoverLinesWidth, 0, kCoverLinesWidth, kCoverHeight);
    painter.save();
    // Intersecting keeps the rounded clip in force; replacing it would let the pattern run into
    // the tile's top right corner. The translation after it lets the pattern be drawn from its own
    // origin.
    painter.setClipRect(lines, Qt::IntersectClip);
    painter.translate(lines.topLeft());
    CourseCoverLines::paint(painter, lines.size());
    painter.restore();
    // The room left of the pattern with a gap of 4: a tile 194 wide leaves 194 - 16 - 4 - 68 = 106
    // for the code.
    const qreal coverTextWidth = width() - kTilePaddingX - 4 - kCoverLinesWidth;
    if (showsCourseCode()) {
        painter.setPen(Qt::white);
        const QFont font = codeFont();
        const QFontMetricsF metrics(font);
        const QString code = qt(enrollment_.courseCode);
        // Decides only how the code is centred on the cover: two lines are reckoned when it is too
        // wide and has a space to break at. With a line spacing of 18, one line starts at (56 -
        // 18) / 2 = 19 and two at (56 - 36) / 2 = 10.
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
    // The height of 1000 is no limit, as drawWrapped() stops at two lines and does not read it.
    drawWrapped(painter, qt(enrollment_.title), QRectF(textLeft, y, textWidth, 1000), titleFont, 2);
    // Moves past two lines even when the title took one, so the captions of neighbouring tiles
    // stay level and the sum agrees with tileHeight().
    y += QFontMetricsF(titleFont).lineSpacing() * 2 + kTileTextSpacing;
    const QFont caption = captionFont();
    const QFontMetricsF captionMetrics(caption);
    painter.setPen(WorkspacePalette::muted());
    painter.setFont(caption);
    // The 16 taken off the width hold the 10 pixel arrow at the right edge and a gap of 6 before
    // it.
    painter.drawText(QPointF(textLeft, y + captionMetrics.ascent()),
                     captionMetrics.elidedText(detailText(), Qt::ElideRight, textWidth - 16));
    SymbolIcons::paint(
        painter, "arrow.up.right",
        QRectF(width() - kTilePaddingX - 10, y + (captionMetrics.height() - 10) / 2, 10, 10),
        WorkspacePalette::muted());
    painter.restore();

    // Drawn last and unclipped, so the fills cannot cover the outline; the focus ring goes on top
    // of it.
    painter.setPen(QPen(hovered_ ? WorkspacePalette::accent() : WorkspacePalette::line(), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
    if (hasFocus()) paintFocusRing(painter, bounds, kTileRadius - 1);
}

void HomeClassTile::enterEvent(QEnterEvent* event) {
    // paintEvent() reads this flag for both the background and the outline, so each change is
    // followed by update().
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
    // popup() returns while the menu is still open, so the menu cannot be deleted here; it deletes
    // itself on closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// ---- HomeTermSection

// One term's part of the page: its heading over the tiles of its classes, which follow the
// term's group in place. The tiles are a list of their own, named by the term, built as they
// come near the view.
class HomeTermSection : public QWidget {
  public:
    // Heading and list start out empty, so showGroup() has to be called before the section has
    // anything to show.
    explicit HomeTermSection(WorkspaceModel& model) : model_(model) {
        auto* stack = new QVBoxLayout(this);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(kGridSpacing);
        heading_ = sectionHeading(QString(), pixelFont(15, QFont::DemiBold));
        stack->addWidget(heading_);
        tiles_ = new RowList;
        tiles_->setRowsAreItems(true);
        tiles_->setSpacing(kGridSpacing, kGridSpacing);
        tiles_->setItemNouns(QStringLiteral("class"), QStringLiteral("classes"));
        stack->addWidget(tiles_);
    }

    RowList& tiles() const { return *tiles_; }

    // Shows `group` with the counts of `layout`, `columns` tiles to a line at most.
    void showGroup(const WorkspaceClassGroup& group, const HomeLayout& layout, int columns) {
        const QString title = qt(groupHeaderTitle(group.term));
        if (heading_->text() != title) heading_->setText(title);
        if (tiles_->accessibleName() != title) tiles_->setAccessibleName(title);
        // Copied rather than referenced: the callbacks below run later, as tiles come near the
        // view, and read classes_ by index. It has to be filled before setRows(), in the same
        // order as the keys.
        classes_.clear();
        classes_.reserve(group.classes.size());
        for (const ClassEnrollment& enrollment : group.classes)
            classes_.emplace_back(enrollment, layout.materialCount(enrollment.id));
        // Follows the filling of classes_, whose size limits the columns.
        setColumns(columns);
        RowList::Rows rows;
        rows.keys.reserve(classes_.size());
        // Keyed by the class's id, so a renamed class or a new count reaches the tile it already
        // has.
        for (const auto& [enrollment, count] : classes_) rows.keys.push_back(qt(enrollment.id));
        rows.make = [this](std::size_t index) { return makeTile(index); };
        rows.name = [this](std::size_t index) { return qt(classes_[index].first.displayLabel()); };
        rows.update = [this](QWidget& row, std::size_t index) {
            // The cast holds because makeTile() is the only maker of rows for this list. The
            // update returns true for any class, as a tile can show every one in place.
            static_cast<HomeClassTile&>(row).showClass(classes_[index].first,
                                                       classes_[index].second);
            return true;
        };
        rows.estimate = [](std::size_t, int) { return HomeClassTile::tileHeight(); };
        rows.estimatesAlike = true;
        tiles_->setRows(std::move(rows));
    }

    // A group with fewer classes than the page has columns gets fewer, wider columns.
    void setColumns(int columns) {
        // With room for 4 columns, a term of 2 classes gets 2 columns, and one of 6 gets 4.
        tiles_->setColumns(std::min(columns, static_cast<int>(classes_.size())));
    }

  private:
    HomeClassTile* makeTile(std::size_t index) {
        auto* tile = new HomeClassTile(model_, classes_[index].first, classes_[index].second);
        // The class is read from the tile at the click, not captured: showClass() may have given
        // the tile newer data since. With the tile as context, the connection ends with it.
        connect(tile, &QAbstractButton::clicked, tile, [this, tile] {
            model_.setSelection(WorkspaceRoute::classDetail(tile->enrollment().id));
        });
        return tile;
    }

    WorkspaceModel& model_;
    QLabel* heading_;
    RowList* tiles_;
    // The group's classes in the order shown, each with its count of materials.
    std::vector<std::pair<ClassEnrollment, std::int64_t>> classes_;
};

// ---- WelcomeView

WelcomeView::WelcomeView(WorkspaceModel& model, QWidget* parent)
    : QScrollArea(parent), model_(model) {
    passFocusToContent(*this);
    // The page follows the width of the view, so narrowing the window reflows the content instead
    // of cutting it off.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setBackgroundRole(QPalette::Window);
    viewport()->setAutoFillBackground(true);
    setWindowTitle(QStringLiteral("Class library"));

    // Every part is made once, in the order the page reads, which is the order Tab walks; a
    // part the library does not call for is hidden until it does.
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("homeColumn"));
    column->setMaximumWidth(kPageMaximumWidth);
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(kPageMargin, kPageMargin, kPageMargin, kPageMargin);
    stack->setSpacing(kPageSpacing);
    stack->addWidget(makeHeader());
    sections_ = new RowList;
    sections_->setAccessibleName(QStringLiteral("Classes by term"));
    sections_->setItemNouns(QStringLiteral("term"), QStringLiteral("terms"));
    sections_->setSpacing(kPageSpacing);
    // The tiles walk among themselves, each term's within its own section.
    sections_->setArrowKeysWalkRows(false);
    stack->addWidget(sections_);
    stack->addWidget(makeEmptyCard());
    stack->addWidget(makeRecentSection());
    agents_ = makeAgentsLink();
    stack->addWidget(agents_, 0, Qt::AlignLeft);
    stack->addStretch(1);
    // When the last tile goes with the keyboard, the card that takes the tiles' place has it.
    sections_->setFallbackFocus(newClassFromCard_);
    // The link to the agent connections is not hidden in any state of the page, so it can take the
    // keyboard when the last recent material goes.
    recent_->setFallbackFocus(agents_);

    auto* page = new QWidget;
    page->setAutoFillBackground(false);
    auto* centring = new QHBoxLayout(page);
    centring->setContentsMargins(0, 0, 0, 0);
    // The column takes the width up to its maximum, and what is left over is shared by the
    // stretches: a page 1430 wide has 200 free on each side.
    centring->addStretch(0);
    centring->addWidget(column, 1);
    centring->addStretch(0);
    setWidget(page);
    // Needs both New Class buttons and the agents link, so it can run only after the header, the
    // card and the link have been made.
    restyle();

    // Other fields, such as a new selection, do not alter what the page lists and are passed over.
    connect(&model_, &WorkspaceModel::changed, this, [this](WorkspaceModel::Field field) {
        if (field == WorkspaceModel::Field::state || field == WorkspaceModel::Field::showArchived)
            refreshIfChanged();
    });
    // The first fill: layout_ is still null, so the comparison cannot cut it short.
    refreshIfChanged();
}

WelcomeView::~WelcomeView() = default;

int WelcomeView::columnCount() const {
    // Taken from the whole view and not its viewport, so a vertical scroll bar coming or going
    // does not change the number of columns.
    return homeColumnCount(width());
}

RowList* WelcomeView::tileList(std::size_t index) const {
    // The list may have no widget for this index, hence the null check; callers must expect null
    // too.
    auto* section = static_cast<HomeTermSection*>(sections_->row(index));
    return section ? &section->tiles() : nullptr;
}

void WelcomeView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    // Most steps of a resize leave the number of columns as it was, and showColumns() then returns
    // at once.
    showColumns();
}

void WelcomeView::changeEvent(QEvent* event) {
    QScrollArea::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) restyle();
}

// The prominent buttons and the link carry their colours in style sheets and icons: a new
// appearance needs new ones. (Styling a button sets no palette on this view.)
void WelcomeView::restyle() {
    makeProminentCapsule(*newClass_, "plus");
    makeProminentCapsule(*newClassFromCard_);
    agents_->setIcon(
        SymbolIcons::icon("point.3.connected.trianglepath.dotted", WorkspacePalette::accent()));
    agents_->setStyleSheet(QStringLiteral("QPushButton { border: none; color: %1; padding: 0; "
                                          "text-align: left; }")
                               .arg(WorkspacePalette::accent().name()));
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
    summary_ = plainLabel(QString(), pixelFont(13), true);
    summary_->setObjectName(QStringLiteral("homeSummary"));
    // Hidden, like the New Class button below, until refresh() knows that there are classes to
    // show.
    summary_->hide();
    titles->addWidget(summary_);
    row->addLayout(titles);
    row->addStretch(1);
    newClass_ = new QPushButton(QStringLiteral("New Class"));
    newClass_->setObjectName(QStringLiteral("newClass"));
    newClass_->hide();
    connect(newClass_, &QPushButton::clicked, this,
            [this] { model_.setPresentedEditor(WorkspaceEditor::NewClass{}); });
    row->addWidget(newClass_, 0, Qt::AlignVCenter);
    return header;
}

QWidget* WelcomeView::makeEmptyCard() {
    auto* card = new Card(18);
    card->setObjectName(QStringLiteral("emptyLibrary"));
    card->hide();
    emptyCard_ = card;
    auto* stack = new QVBoxLayout(card);
    stack->setContentsMargins(26, 26, 26, 26);
    stack->setSpacing(12);
    stack->addWidget(new SymbolBadge("books.vertical", 30, 28, false, &WorkspacePalette::accent));
    emptyTitle_ = sectionHeading(QString(), pixelFont(20, QFont::DemiBold));
    stack->addWidget(emptyTitle_);
    // This text fits only a library whose classes are all archived, so showEmptyCard() hides it
    // when there are no classes at all.
    emptyDescription_ =
        plainLabel(QStringLiteral("Show archived classes to revisit their materials and lectures."),
                   pixelFont(13), true);
    emptyDescription_->setWordWrap(true);
    stack->addWidget(emptyDescription_);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 4, 0, 0);
    buttons->setSpacing(10);
    showArchived_ = new QPushButton(QStringLiteral("Show archived classes"));
    showArchived_->setObjectName(QStringLiteral("showArchivedClasses"));
    // Only the model is set here. Its change signal leads to refreshIfChanged(), which brings the
    // tiles, hands them the keyboard and hides the card.
    connect(showArchived_, &QPushButton::clicked, this, [this] { model_.setShowArchived(true); });
    buttons->addWidget(showArchived_);
    newClassFromCard_ = new QPushButton(QStringLiteral("New Class…"));
    newClassFromCard_->setObjectName(QStringLiteral("newClassFromCard"));
    connect(newClassFromCard_, &QPushButton::clicked, this,
            [this] { model_.setPresentedEditor(WorkspaceEditor::NewClass{}); });
    buttons->addWidget(newClassFromCard_);
    buttons->addStretch(1);
    stack->addLayout(buttons);
    return card;
}

QWidget* WelcomeView::makeRecentSection() {
    recentSection_ = new QWidget;
    recentSection_->setObjectName(QStringLiteral("recentMaterials"));
    recentSection_->hide();
    auto* stack = new QVBoxLayout(recentSection_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(kRecentSpacing);
    stack->addWidget(
        sectionHeading(QStringLiteral("Recent materials"), pixelFont(15, QFont::DemiBold)));
    recent_ = new RowList;
    recent_->setAccessibleName(QStringLiteral("Recent materials"));
    recent_->setItemNouns(QStringLiteral("material"), QStringLiteral("materials"));
    recent_->setRowsAreItems(true);
    recent_->setSpacing(kRecentSpacing);
    stack->addWidget(recent_);
    return recentSection_;
}

QPushButton* WelcomeView::makeAgentsLink() {
    auto* agents = new QPushButton(QStringLiteral("Agent connections"));
    agents->setObjectName(QStringLiteral("agentConnections"));
    agents->setFlat(true);
    agents->setCursor(Qt::PointingHandCursor);
    connect(agents, &QPushButton::clicked, this,
            [this] { model_.setSelection(WorkspaceRoute::connections()); });
    return agents;
}

void WelcomeView::refreshIfChanged() {
    HomeLayout next = HomeLayout::make(model_.classGroups(), model_.index());
    const bool hasClasses = !model_.state().classes.empty();
    // The has-classes flag is compared apart from the layout because the layout need not show the
    // difference. If archived classes are hidden and the last of them is deleted, no class is
    // shown before or after, yet the card must change from "Your classes are archived" to "Add
    // your first class".
    if (layout_ && *layout_ == next && hasClasses == libraryHasClasses_) return;
    // The row callbacks index layout_ when they run, while the lists still hold the old keys, so
    // refresh() has to follow at once to bring the two back into step.
    layout_ = std::make_unique<HomeLayout>(std::move(next));
    libraryHasClasses_ = hasClasses;
    refresh();
}

void WelcomeView::refresh() {
    const bool showsClasses = !layout_->shownClasses.empty();
    summary_->setText(qt(layout_->summary()));
    summary_->setVisible(showsClasses);
    // The card shows before the tiles go, to take the keyboard from them.
    if (!showsClasses) showEmptyCard();
    // Comes before the hand-over below, which needs the first term's list to exist.
    showSections();
    showRecentMaterials();
    if (showsClasses) {
        // The tiles came (the card's "Show archived classes", a class added elsewhere): the
        // keyboard on the card goes to the first of them.
        if (RowList* first = tileList(0); first && holdsKeyboard(*emptyCard_))
            if (QWidget* tile = first->reveal(0)) handKeyboardOver(*emptyCard_, *tile);
        // Hidden only after the hand-over: Qt moves the focus on by itself when a focused widget
        // is hidden, and it could land anywhere on the page.
        emptyCard_->hide();
    } else {
        // The header's button is hidden next. The card's button does the same thing and is already
        // on show, so the keyboard moves there.
        handKeyboardOver(*newClass_, *newClassFromCard_);
    }
    newClass_->setVisible(showsClasses);
}

void WelcomeView::showSections() {
    // Stored before setRows(), as both callbacks pass it to the sections they make or update.
    shownColumns_ = columnCount();
    RowList::Rows rows;
    rows.keys.reserve(layout_->shownGroups.size());
    // The group of classes without a term has no id, so it gets a fixed key that keeps its section
    // across refreshes.
    for (const WorkspaceClassGroup& group : layout_->shownGroups)
        rows.keys.push_back(group.term ? qt(group.term->id.string()) : QStringLiteral("no term"));
    rows.make = [this](std::size_t index) {
        auto* section = new HomeTermSection(model_);
        section->showGroup(layout_->shownGroups[index], *layout_, shownColumns_);
        return section;
    };
    rows.update = [this](QWidget& row, std::size_t index) {
        static_cast<HomeTermSection&>(row).showGroup(layout_->shownGroups[index], *layout_,
                                                     shownColumns_);
        return true;
    };
    rows.name = [this](std::size_t index) {
        return qt(groupHeaderTitle(layout_->shownGroups[index].term));
    };
    sections_->setRows(std::move(rows));
    sections_->setVisible(!layout_->shownGroups.empty());
}

void WelcomeView::showColumns() {
    const int columns = columnCount();
    if (columns == shownColumns_) return;
    shownColumns_ = columns;
    // Only sections already built need telling; one built later reads shownColumns_ when it is
    // made.
    for (QWidget* section : sections_->builtRows())
        static_cast<HomeTermSection*>(section)->setColumns(columns);
}

void WelcomeView::showRecentMaterials() {
    // Refilled before setRows(), because the callbacks read it by index. A material whose class is
    // not in classesByID is left out, so the keys are taken from this list and not from
    // layout_->recent, where the indexes could differ.
    recentShown_.clear();
    for (const SourceMaterial& material : layout_->recent) {
        const auto found = layout_->classesByID.find(material.classID);
        if (found != layout_->classesByID.end())
            recentShown_.emplace_back(material, qt(classLabel(found->second)));
    }
    RowList::Rows rows;
    for (const auto& [material, classKey] : recentShown_) rows.keys.push_back(qt(material.id));
    rows.make = [this](std::size_t index) {
        auto* row = new RecentRow(recentShown_[index].first, recentShown_[index].second);
        // Asks the row for its material at the click, so a row updated in place opens the material
        // as it now reads.
        connect(row, &QAbstractButton::clicked, this, [this, row] { openRecent(row->material()); });
        return row;
    };
    rows.update = [this](QWidget& row, std::size_t index) {
        // Passes on the row's refusal when the kind's symbol has changed; the sections and tiles,
        // by contrast, accept every update.
        return static_cast<RecentRow&>(row).showMaterial(recentShown_[index].first,
                                                         recentShown_[index].second);
    };
    rows.name = [this](std::size_t index) { return qt(recentShown_[index].first.title); };
    recent_->setRows(std::move(rows));
    // Follows the filtered list: if every recent material was left out, the heading goes as well.
    recentSection_->setVisible(!recentShown_.empty());
}

void WelcomeView::showEmptyCard() {
    emptyTitle_->setText(libraryHasClasses_ ? QStringLiteral("Your classes are archived")
                                            : QStringLiteral("Add your first class"));
    emptyDescription_->setVisible(libraryHasClasses_);
    // With no classes there is nothing archived to show, so that button is about to go, and the
    // keyboard must leave it first.
    if (!libraryHasClasses_) handKeyboardOver(*showArchived_, *newClassFromCard_);
    showArchived_->setVisible(libraryHasClasses_);
    emptyCard_->show();
}

void WelcomeView::openRecent(const SourceMaterial& material) {
    // When a citation can be made for the material, it is presented; otherwise the click still
    // leads somewhere, to the page of the material's class.
    if (std::optional<SourceCitation> citation = recentMaterialCitation(model_.state(), material))
        model_.setPresentedCitation(std::move(citation));
    else
        model_.setSelection(WorkspaceRoute::classDetail(material.classID));
}

}  // namespace velto
