/*
 * Shows one class as a page: a coloured cover card, a row of section tabs and, below them, the
 * page of the selected tab. The constructor builds the cover and the tabs once, then showCover()
 * fills in the texts and showTab() creates the tab's page. Later a change of the model's state
 * runs only showCover(), and a new selection in the picker runs only showTab(). Both work from
 * enrollment_, a copy that currentEnrollment() renews from the model. Choices that must outlast a
 * tab's page, such as the material filter or the selected recording, are fields here and are
 * handed to each new page.
 */
#include "Velto_Desktop/classes/ClassContextView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "Velto_Desktop/capture/ClassCaptureView.h"
#include "Velto_Desktop/classes/ActivityHistoryView.h"
#include "Velto_Desktop/classes/ClassSearchView.h"
#include "Velto_Desktop/classes/CourseSectionPicker.h"
#include "Velto_Desktop/classes/CourseworkListView.h"
#include "Velto_Desktop/classes/MaterialLibraryView.h"
#include "Velto_Desktop/common/HeadingLabel.h"
#include "Velto_Desktop/common/MenuButton.h"
#include "Velto_Desktop/common/PlainTextLabel.h"
#include "Velto_Desktop/common/RetiredWidget.h"
#include "Velto_Desktop/common/SymbolMark.h"
#include "Velto_Desktop/model/DisplayText.h"
// The tab pages hand out their open sheets, which are complete types only here.
#include "Velto_Desktop/classes/ClassMenuItems.h"
#include "Velto_Desktop/common/SymbolIcons.h"
#include "Velto_Desktop/common/WorkspacePalette.h"
#include "Velto_Desktop/editors/ActivityEditor.h"
#include "Velto_Desktop/editors/CourseworkEditor.h"
#include "Velto_Desktop/editors/CourseworkReviewView.h"
#include "Velto_Desktop/lectures/LectureLibraryView.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "core/model/Lookups.h"

namespace velto {

namespace {

constexpr int kPageMargin = 24;
constexpr int kCoverRadius = 16;
constexpr int kCoverLinesMaxWidth = 270;

// White at an opacity, the colour of everything written on a cover.
QColor white(qreal opacity) {
    QColor color(Qt::white);
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

// Starts from the label's own palette and replaces just the two text roles. Colours set on the
// label itself win over inherited ones, so the cover's text stays white when the page's palette
// changes.
void paintText(QLabel& label, const QColor& color) {
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    label.setPalette(palette);
}

// A label on the cover: plain text in white at `opacity`.
QLabel* coverLabel(const QFont& font, qreal opacity,
                   TextSelection selection = TextSelection::none) {
    QLabel* label = plainTextLabel(QString(), nullptr, selection);
    label->setFont(font);
    paintText(*label, white(opacity));
    return label;
}

// The card behind the cover's texts: the class's cover colour darkened towards the leading
// edge, so the white text reads on every cover colour, and the curves on the trailing side.
class CoverCard : public QWidget {
  public:
    // The colour is looked up when the key is set, not while painting. The constructor gets here
    // through showCover(), so the card has its colour before it is first painted.
    void setKey(const std::string& key) {
        color_ = WorkspacePalette::cover(key);
        update();
    }

  protected:
    // Paints in layers: the cover colour, the shade over it, then the curves, all inside the
    // rounded clip. The colour therefore has to be opaque paint at the bottom, and the curves are
    // not darkened by the shade.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), kCoverRadius, kCoverRadius);
        painter.setClipPath(shape);
        painter.fillRect(rect(), color_);
        QLinearGradient shade(0, 0, width(), 0);
        // 0.46 * 255 is 117.3, rounded to an alpha of 117 at the left edge. It falls evenly to 0
        // at the right edge, so the middle of the card is shaded about half as much.
        shade.setColorAt(0, QColor(0, 0, 0, qRound(0.46 * 255)));
        shade.setColorAt(1, QColor(0, 0, 0, 0));
        painter.fillRect(rect(), shade);
        // The curves keep to the last 270 pixels: on a card 800 wide they cover 530 to 800, and on
        // one 200 wide they cover the whole card.
        const int linesWidth = std::min(kCoverLinesMaxWidth, width());
        painter.translate(width() - linesWidth, 0);
        // The rectangle is in the translated coordinates, so it starts at 0. Intersecting matters:
        // the default operation would replace the rounded clip, and the curves would spill over
        // the card's corners.
        painter.setClipRect(QRect(0, 0, linesWidth, height()), Qt::IntersectClip);
        CourseCoverLines::paint(painter, QSizeF(linesWidth, height()));
    }

  private:
    QColor color_;
};

// A count under the title: its symbol and "<n> <noun>".
QWidget* countLabel(std::string_view symbol, QLabel*& text) {
    // The label is handed back through `text` because showCover() writes the count into it later;
    // the returned box is what goes into the layout.
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    row->addWidget(new SymbolMark(
        std::string(symbol), [] { return white(0.85); }, 12));
    text = coverLabel(pixelFont(11, QFont::Medium), 0.85);
    row->addWidget(text);
    return box;
}

}  // namespace

ClassContextView::ClassContextView(WorkspaceModel& model, ClassEnrollment enrollment,
                                   QWidget* parent)
    : QWidget(parent), model_(model), enrollment_(std::move(enrollment)) {
    // showTab() takes no argument and reads selectedTab_, so that field must already hold the new
    // section when selectionChanged arrives.
    picker_ = new CourseSectionPicker(selectedTab_);
    auto* tabRow = new QHBoxLayout;
    tabRow->setContentsMargins(0, 0, 0, 0);
    tabRow->addWidget(picker_);
    tabRow->addStretch(1);

    column_ = new QVBoxLayout(this);
    // No margin at the bottom, so the tab's page runs down to the edge of the view.
    column_->setContentsMargins(kPageMargin, kPageMargin, kPageMargin, 0);
    column_->setSpacing(16);
    column_->addWidget(makeCover());
    column_->addLayout(tabRow);

    connect(picker_, &CourseSectionPicker::selectionChanged, this, [this] { showTab(); });
    // Changes to other fields of the model are ignored. The tab's page is not rebuilt either, so
    // what the student has open in it survives a refresh of the cover.
    connect(&model_, &WorkspaceModel::changed, this, [this](WorkspaceModel::Field field) {
        if (field == WorkspaceModel::Field::state) showCover();
    });
    showCover();
    showTab();
}

ClassContextView::~ClassContextView() = default;

QString ClassContextView::navigationTitle() const {
    // The key, not the title shown on the cover; the window title and the cover colour come from
    // the same string.
    return qt(cover_.titleKey);
}

// Renews the held copy from the model and returns it. When the model no longer has the class, the
// last known copy stands, so the page can still draw itself. The reference points at the member,
// so its contents may change with the next call.
const ClassEnrollment& ClassContextView::currentEnrollment() {
    if (const ClassEnrollment* stored = findClass(model_.state(), enrollment_.id))
        enrollment_ = *stored;
    return enrollment_;
}

// Creates the widgets with no class data in them; showCover() supplies it. Parts that a class may
// lack, such as the badge, the term or the archived mark, are created anyway and hidden when they
// don't apply.
QWidget* ClassContextView::makeCover() {
    auto* card = new CoverCard;
    // Kept as a plain QWidget pointer, since CoverCard exists only in this file; showCover() casts
    // it back, which holds because nothing else is stored there.
    coverCard_ = card;
    card->setObjectName(QStringLiteral("courseCover"));
    // As tall as its text, whatever height the tab page leaves.
    card->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);

    badge_ = plainTextLabel(QString());
    QFont code = pixelFont(11, QFont::Bold);
    code.setFamily(QStringLiteral("monospace"));
    code.setStyleHint(QFont::Monospace);
    badge_->setFont(code);
    badge_->setObjectName(QStringLiteral("courseCodeBadge"));
    // White at 36 of 255, about 14 percent, so the badge is a lighter patch of whatever cover
    // colour lies under it.
    badge_->setStyleSheet(
        QStringLiteral("QLabel { background: rgba(255, 255, 255, 36); color: white;"
                       " border-radius: 5px; padding: 3px 7px; }"));
    term_ = coverLabel(pixelFont(13), 0.86);
    term_->setObjectName(QStringLiteral("termName"));

    archived_ = new QWidget;
    archived_->setObjectName(QStringLiteral("archivedMark"));
    auto* archivedRow = new QHBoxLayout(archived_);
    archivedRow->setContentsMargins(0, 0, 0, 0);
    archivedRow->setSpacing(4);
    archivedRow->addWidget(new SymbolMark(
        "archivebox", [] { return white(1.0); }, 12));
    QLabel* archivedText = coverLabel(pixelFont(11), 1.0);
    archivedText->setText(QStringLiteral("Archived"));
    archivedRow->addWidget(archivedText);

    actions_ = new MenuButton;
    actions_->setObjectName(QStringLiteral("classActions"));
    actions_->setText(QStringLiteral("Class actions"));
    actions_->setAccessibleName(QStringLiteral("Class actions"));
    actions_->setToolTip(QStringLiteral("Class actions"));
    actions_->setCursor(Qt::PointingHandCursor);
    actions_->setFont(pixelFont(13, QFont::Medium));
    // Always light, whatever the appearance: it sits on the cover, not on the page.
    actions_->setStyleSheet(
        QStringLiteral("QToolButton { background: rgba(255, 255, 255, 240); color: rgb(23, 43, 41);"
                       " border: none; border-radius: 13px; padding: 5px 13px; }"
                       "QToolButton:pressed { background: rgba(255, 255, 255, 200); }"
                       "QToolButton::menu-indicator { image: none; width: 0px; }"));
    auto* menu = new QMenu(actions_);
    // Built as it opens, from the class as it is then.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        // Without this, each opening would add the items once more below the earlier ones.
        menu->clear();
        // Asks for the enrollment again at this moment, so the items match a class that was edited
        // since the page was built.
        appendClassMenuItems(*menu, model_, currentEnrollment(), false);
    });
    actions_->setMenu(menu);

    auto* topRow = new QHBoxLayout;
    topRow->setSpacing(10);
    topRow->addWidget(badge_);
    topRow->addWidget(term_);
    topRow->addWidget(archived_);
    topRow->addStretch(1);
    topRow->addWidget(actions_);

    // The class's title on the cover, the page's heading.
    title_ = new HeadingLabel;
    title_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    title_->setCursor(Qt::IBeamCursor);
    title_->setFont(pixelFont(30, QFont::DemiBold));
    paintText(*title_, white(1.0));
    // font() gives read-only access, so the spacing goes on a copy that is then set back. The
    // absolute value draws the letters 0.7 pixels closer together.
    QFont titleFont = title_->font();
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.7);
    title_->setFont(titleFont);
    title_->setWordWrap(true);
    title_->setObjectName(QStringLiteral("classTitle"));

    details_ = coverLabel(pixelFont(13), 1.0, TextSelection::selectable);
    details_->setWordWrap(true);
    details_->setObjectName(QStringLiteral("classDetails"));

    auto* countsRow = new QHBoxLayout;
    countsRow->setSpacing(16);
    // countLabel() assigns the three label pointers through its reference parameter, so the object
    // names can be set only after these calls.
    countsRow->addWidget(countLabel("doc.on.doc", materialCount_));
    countsRow->addWidget(countLabel("clock", entryCount_));
    countsRow->addWidget(countLabel("waveform", lectureCount_));
    countsRow->addStretch(1);
    materialCount_->setObjectName(QStringLiteral("materialCount"));
    entryCount_->setObjectName(QStringLiteral("entryCount"));
    lectureCount_->setObjectName(QStringLiteral("lectureCount"));

    // Setting the layout on the card gives the widgets in it their parent. This must happen before
    // showCover() changes their visibility, as a widget without a parent would appear as a
    // separate window.
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(8);
    column->addLayout(topRow);
    column->addSpacing(4);
    column->addWidget(title_);
    column->addWidget(details_);
    column->addSpacing(2);
    column->addLayout(countsRow);
    return card;
}

void ClassContextView::showCover() {
    const CourseCover cover = courseCover(model_.index(), currentEnrollment());
    // The model reports many state changes that leave this cover as it was, and those end here.
    // The test for an empty title lets the first call through even if the computed cover equals
    // the default one in cover_.
    if (cover == cover_ && !title_->text().isEmpty()) return;
    cover_ = cover;
    setWindowTitle(qt(cover_.titleKey));
    static_cast<CoverCard*>(coverCard_)->setKey(cover_.titleKey);
    // Absent values hide their label and also clear its text, so nothing from an earlier state
    // remains in it.
    badge_->setVisible(cover_.badge.has_value());
    badge_->setText(qt(cover_.badge.value_or("")));
    term_->setVisible(cover_.termName.has_value());
    term_->setText(qt(cover_.termName.value_or("")));
    archived_->setVisible(cover_.archived);
    title_->setText(qt(cover_.title));
    details_->setVisible(cover_.details.has_value());
    details_->setText(qt(cover_.details.value_or("")));
    materialCount_->setText(qt(cover_.materialCount));
    entryCount_->setText(qt(cover_.entryCount));
    lectureCount_->setText(qt(cover_.lectureCount));
}

void ClassContextView::showTab() {
    // Only the selected tab's page exists; the one leaving takes its own state with it.
    if (tabPage_) {
        // The layout lets go of the old page before it is retired, so the new one takes its place
        // below the tabs and the two never share the column.
        column_->removeWidget(tabPage_);
        retireWidget(tabPage_);
        tabPage_ = nullptr;
    }
    const Uuid classID = enrollment_.id;
    // There is no default: a new section needs a case of its own, or tabPage_ would still be null
    // when it is added below.
    switch (selectedTab_) {
        case CourseSection::materials:
            // The expanded material and the filter live in this view, so they are still known when
            // the student leaves the tab and comes back.
            tabPage_ = new MaterialLibraryView(model_, classID, expandedMaterial_, materialFilter_);
            break;
        case CourseSection::history:
            tabPage_ = new ActivityHistoryView(model_, classID);
            break;
        case CourseSection::coursework:
            tabPage_ = new CourseworkListView(model_, classID);
            break;
        case CourseSection::search:
            tabPage_ = new ClassSearchView(model_, classID);
            break;
        case CourseSection::lectures:
            tabPage_ = new LectureLibraryView(model_, classID, selectedRecording_, showUnassigned_);
            break;
        case CourseSection::capture:
            // This page takes the whole enrollment rather than its id, so the copy is renewed from
            // the model first.
            tabPage_ = new ClassCaptureView(model_, currentEnrollment());
            break;
    }
    // The stretch gives the page all the height the cover and tabs leave. Adding it also makes
    // this view its parent, which has to come before it is made visible.
    column_->addWidget(tabPage_, 1);
    // A widget added to a shown page would otherwise appear only once the event loop runs.
    tabPage_->setVisible(true);
}

}  // namespace velto
