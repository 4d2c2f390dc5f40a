/*
 * Builds the page that lists a class's materials and keeps it in step with the workspace model.
 * The constructor creates the widgets, connects them, then fills them once by hand. Afterwards
 * filter edits arrive through setFilterText and model changes through the changed signal, and both
 * lead to refreshList, which takes a document snapshot and a listing and hands RowList the
 * callbacks that make, update and name rows. shownAt describes a row as a plain value, and
 * shownByRow_ remembers that value for the rows built, so a refresh can tell which of them to
 * build again.
 */
#include "Velto_Desktop/classes/MaterialLibraryView.h"

#include <QAction>
#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <unordered_map>
#include <utility>

#include "Velto_Desktop/classes/model/WebsiteOpening.h"
#include "Velto_Desktop/common/Divider.h"
#include "Velto_Desktop/common/FirstFittingLayout.h"
#include "Velto_Desktop/common/HeadingLabel.h"
#include "Velto_Desktop/common/KeyboardHandOff.h"
#include "Velto_Desktop/common/MeasuredLabel.h"
#include "Velto_Desktop/common/MenuButton.h"
#include "Velto_Desktop/common/PlainTextLabel.h"
#include "Velto_Desktop/common/RowList.h"
#include "Velto_Desktop/common/ScrollFocus.h"
#include "Velto_Desktop/common/SymbolIcons.h"
#include "Velto_Desktop/common/SymbolMark.h"
#include "Velto_Desktop/common/WorkspacePalette.h"
#include "Velto_Desktop/editors/CourseworkReviewView.h"
#include "Velto_Desktop/model/DisplayText.h"
#include "Velto_Desktop/model/DriveFolders.h"
#include "Velto_Desktop/model/MirrorIndex.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/university/ClassDriveFolderActions.h"
#include "services/library/CourseworkService.h"

namespace velto {

namespace {

// A row's height before it is built: one line of title and one of details.
constexpr int kEstimatedRowHeight = 66;
// Where the dividers between rows start: past the icon tile, under the title.
constexpr int kDividerInset = 68;

// A rounded panel on the surface colour with a hairline border; the border optionally turns
// into a 2-point accent ring while `focused` says so.
class RoundedPanel : public QWidget {
  public:
    // `focused` is asked at each paint rather than stored as a flag, so whoever changes the answer
    // must also call update() on the panel, as eventFilter does for the filter field.
    RoundedPanel(qreal radius, std::function<bool()> focused = {})
        : radius_(radius), focused_(std::move(focused)) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A panel made without the callable holds an empty std::function, and calling that would
        // throw, so it is tested first.
        const bool ring = focused_ && focused_();
        const qreal width = ring ? 2 : 1;
        painter.setPen(QPen(ring ? WorkspacePalette::accent() : WorkspacePalette::line(), width));
        painter.setBrush(WorkspacePalette::surface());
        // The pen is centred on the path, so half its width is taken off each side to keep the
        // whole stroke inside the widget: 0.5 for the hairline, 1 for the ring.
        const qreal inset = width / 2;
        painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), radius_,
                                radius_);
    }

  private:
    qreal radius_;
    std::function<bool()> focused_;
};

// One material row; it draws the divider under itself unless it is the last one.
class RowFrame : public QWidget {
  public:
    explicit RowFrame(bool last) : last_(last) {}
    // Lets showAgain move the divider without rebuilding the row, which would lose the keyboard
    // focus inside it.
    void setLast(bool last) {
        last_ = last;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        if (last_) return;
        QPainter painter(this);
        painter.setPen(QPen(WorkspacePalette::line(), 1));
        // Half a pixel up centres the one-pixel line on the bottom row of pixels: in a row 66 high
        // it is drawn at 65.5.
        const qreal y = height() - 0.5;
        painter.drawLine(QPointF(kDividerInset, y), QPointF(width(), y));
    }

  private:
    bool last_;
};

// A wrapped title of at most two lines: the layout asks it for its height at the width it
// gets, so a short title takes one line and a long one never pushes the row taller than two.
class TwoLineTitle : public MeasuredLabel {
  public:
    explicit TwoLineTitle(const QString& text) {
        setText(text);
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        // Ignored across, so the layout disregards how wide the title would like to be and a long
        // one wraps instead of widening the row.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    int heightForWidth(int width) const override {
        // With a line spacing of 16 the cap is 34: a title that needs 16 keeps 16, and one that
        // would wrap to 64 gets 34 and is cut there.
        return std::min(MeasuredLabel::heightForWidth(width), twoLines());
    }
    QSize sizeHint() const override {
        // The height is worked out again for the hinted width, so the hint obeys the same two-line
        // cap as heightForWidth.
        const QSize wide = MeasuredLabel::sizeHint();
        return {wide.width(), heightForWidth(wide.width())};
    }
    // Zero width lets the title shrink with the window; one line is the least height it accepts.
    QSize minimumSizeHint() const override { return {0, fontMetrics().lineSpacing()}; }

  private:
    int twoLines() const { return fontMetrics().lineSpacing() * 2 + 2; }
};

QLabel* label(const QString& text, const QFont& font, bool muted = false) {
    QLabel* shown = plainTextLabel(text);
    shown->setFont(font);
    // A palette role rather than a fixed colour, so muted text follows the palette when it
    // changes.
    if (muted) shown->setForegroundRole(QPalette::PlaceholderText);
    return shown;
}

QPushButton* materialButton(const QString& text, std::string_view symbol = {}) {
    auto* made = new QPushButton(text);
    // Inside a dialog Qt makes push buttons auto-default, and Enter could then press one by
    // accident.
    made->setAutoDefault(false);
    if (!symbol.empty()) made->setIcon(SymbolIcons::icon(symbol, WorkspacePalette::ink));
    return made;
}

QPushButton* smallButton(const QString& text) {
    QPushButton* made = materialButton(text);
    made->setFont(pixelFont(11));
    return made;
}

// A menu item with a screen-reader name longer than its text: Qt's menus read the text, so the
// name goes in the item's tooltip, which the menu shows on hover, and in a property for tests.
void nameAction(QAction* action, const QString& name) {
    action->setProperty("accessibleName", name);
    // QMenu hides its items' tooltips unless told otherwise, so this is seen only because
    // buildActionsMenu turns them on.
    action->setToolTip(escapedToolTip(name));
}

// The centred placeholder of an empty list.
QWidget* emptyState(std::string_view symbol, const QString& title, const QString& description,
                    QPushButton* action = nullptr) {
    // Made without a parent: the stacked layout that takes the placeholder in also gives it its
    // owner.
    auto* state = new QWidget;
    auto* column = new QVBoxLayout(state);
    column->setContentsMargins(40, 0, 40, 0);
    column->setSpacing(8);
    // One share of the spare height goes above and two below, so the block sits a little over the
    // middle: of 90 spare pixels, 30 are above it and 60 under it.
    column->addStretch(1);
    column->addWidget(new SymbolMark(symbol, &WorkspacePalette::muted, 40), 0, Qt::AlignHCenter);
    auto* heading = new HeadingLabel(title, 2);
    heading->setFont(pixelFont(17, QFont::DemiBold));
    heading->setAlignment(Qt::AlignHCenter);
    column->addWidget(heading);
    QLabel* text = label(description, pixelFont(13), true);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignHCenter);
    column->addWidget(text);
    if (action) column->addWidget(action, 0, Qt::AlignHCenter);
    column->addStretch(2);
    return state;
}

}  // namespace

// `expandedMaterial` and `filter` are the caller's own variables, taken by reference and passed on
// to library_, so they have to outlive this page. The create methods depend on their order:
// createList needs the filter field as its fallback focus, and connectControls needs the widgets
// from the ones before it.
MaterialLibraryView::MaterialLibraryView(WorkspaceModel& model, Uuid classID,
                                         std::optional<Uuid>& expandedMaterial, std::string& filter,
                                         QWidget* parent)
    : QWidget(parent), model_(model), library_(model, classID, expandedMaterial, filter) {
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(20, 16, 20, 16);
    page->setSpacing(14);

    QWidget* field = createFilterField(filter);
    createImportActions();

    // The filter and the actions on one line while they fit, else the actions under the filter.
    header_ = new QWidget;
    auto* headerLayout = new FirstFittingLayout(
        {FirstFittingLayout::sideBySide(12), FirstFittingLayout::stacked(8)}, header_);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->addWidget(field);
    headerLayout->addWidget(importActions_);
    page->addWidget(header_);

    createDriveRow();
    page->addWidget(driveRow_);

    createEmptyStates();
    createList();

    auto* contentArea = new QWidget;
    // The first widget added to an empty stacked layout becomes its current one, so refreshList
    // has a current part to compare with even on its first run.
    content_ = new QStackedLayout(contentArea);
    content_->addWidget(noMaterials_);
    content_->addWidget(noMatches_);
    content_->addWidget(scroll_);
    page->addWidget(contentArea, 1);

    // Connected only now, after the field received its starting text, so restoring the filter does
    // not itself run setFilterText.
    connectControls();

    // No signal has fired yet, so the first state is put on screen by hand, in the same way later
    // changes are.
    clearFilter_->setVisible(library_.offersClearFilter());
    refreshDriveRow();
    refreshList();
}

// The filter field: symbol, text, clear button, on a rounded surface whose border turns into an
// accent ring while the text has focus.
QWidget* MaterialLibraryView::createFilterField(const std::string& filter) {
    // The panel is made before the text field exists. The lambda looks the field up at paint time,
    // and filterFocused answers false while filterField_ is still null.
    auto* field = new RoundedPanel(9, [this] { return filterFocused(); });
    field->setFixedHeight(32);
    field->setMinimumWidth(150);
    field->setMaximumWidth(340);
    // Expanding lets the field take spare width, but only between the minimum of 150 and the
    // maximum of 340 set above.
    field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* fieldLine = new QHBoxLayout(field);
    fieldLine->setContentsMargins(11, 0, 11, 0);
    fieldLine->setSpacing(8);
    fieldLine->addWidget(new SymbolMark("magnifyingglass", &WorkspacePalette::muted, 14));
    filterField_ = new QLineEdit(qt(filter));
    filterField_->setFrame(false);
    filterField_->setPlaceholderText(QStringLiteral("Filter materials"));
    filterField_->setAccessibleName(QStringLiteral("Filter materials by title or source"));
    QPalette transparent = filterField_->palette();
    // The line edit would otherwise paint its own background over the rounded surface of the panel
    // behind it.
    transparent.setColor(QPalette::Base, Qt::transparent);
    filterField_->setPalette(transparent);
    // The ring is drawn by the panel, which gets no focus events of its own; eventFilter catches
    // the field's and repaints the panel.
    filterField_->installEventFilter(this);
    fieldLine->addWidget(filterField_, 1);
    clearFilter_ = new QToolButton;
    clearFilter_->setAutoRaise(true);
    clearFilter_->setIcon(SymbolIcons::icon("xmark.circle.fill", WorkspacePalette::muted));
    clearFilter_->setAccessibleName(QStringLiteral("Clear material filter"));
    clearFilter_->setToolTip(QStringLiteral("Clear material filter"));
    clearFilter_->setCursor(Qt::ArrowCursor);
    fieldLine->addWidget(clearFilter_);
    return field;
}

// The ways to add material: University Services and the Add Material menu.
void MaterialLibraryView::createImportActions() {
    universityServices_ =
        materialButton(QStringLiteral("University Services…"), "building.columns");
    auto* addMaterial = new MenuButton;
    addMaterial->setText(QStringLiteral("Add Material"));
    addMaterial->setIcon(SymbolIcons::icon("plus", WorkspacePalette::ink));
    addMaterial->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The button owns the menu, since setMenu alone does not take ownership of it.
    addMaterialMenu_ = new QMenu(addMaterial);
    QAction* importFiles =
        addMaterialMenu_->addAction(SymbolIcons::icon("doc.badge.plus", WorkspacePalette::ink),
                                    QStringLiteral("Import Files…"));
    QAction* addWebLink = addMaterialMenu_->addAction(
        SymbolIcons::icon("link", WorkspacePalette::ink), QStringLiteral("Add Web Link…"));
    addMaterial->setMenu(addMaterialMenu_);
    importActions_ = new QWidget;
    auto* actionsLine = new QHBoxLayout(importActions_);
    actionsLine->setContentsMargins(0, 0, 0, 0);
    actionsLine->setSpacing(8);
    actionsLine->addWidget(universityServices_);
    actionsLine->addWidget(addMaterial);
    connect(importFiles, &QAction::triggered, this, [this] { library_.importFiles(); });
    connect(addWebLink, &QAction::triggered, this, [this] { library_.addWebLink(); });
}

// The class's Drive folder: its status and its actions, which go under it when narrow.
void MaterialLibraryView::createDriveRow() {
    driveRow_ = new QWidget;
    auto* driveLayout = new FirstFittingLayout(
        {FirstFittingLayout::sideBySide(12), FirstFittingLayout::stacked(6)}, driveRow_);
    driveLayout->setContentsMargins(0, 0, 0, 0);
    auto* status = new QWidget;
    auto* statusLine = new QHBoxLayout(status);
    statusLine->setContentsMargins(0, 0, 0, 0);
    statusLine->setSpacing(6);
    statusLine->addWidget(new SymbolMark("folder", &WorkspacePalette::muted, 14));
    // Left empty here: refreshDriveRow writes the status, and it also adds the folder's actions
    // once a course is known.
    driveStatus_ = label(QString(), pixelFont(12), true);
    statusLine->addWidget(driveStatus_);
    status->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    driveLayout->addWidget(status);
    // Set on the row so that the actions refreshDriveRow adds later inherit it unless they set
    // their own. The status label above has its own font of 12 and keeps it.
    driveRow_->setFont(pixelFont(11));
}

// What shows instead of the list: no materials yet, or none that match the filter.
void MaterialLibraryView::createEmptyStates() {
    // Made before the placeholder that holds it and kept in a member, so connectControls can reach
    // it.
    clearFilterOfEmptyState_ = materialButton(QStringLiteral("Clear Filter"));
    noMaterials_ = emptyState(
        "tray", QStringLiteral("Add your first material"),
        QStringLiteral(
            "Import a class file, save a web link, or choose a source from University Services."));
    noMatches_ = emptyState("magnifyingglass", QStringLiteral("No matching materials"),
                            QStringLiteral("Try another title, filename, or source."),
                            clearFilterOfEmptyState_);
}

// The list: one rounded column of rows in a scrolling area.
void MaterialLibraryView::createList() {
    column_ = new RoundedPanel(14);
    auto* panelLayout = new QVBoxLayout(column_);
    // The margins keep the rows off the panel's border, which they would otherwise paint over.
    panelLayout->setContentsMargins(1, 2, 1, 2);
    rows_ = new RowList;
    rows_->setAccessibleName(QStringLiteral("Materials"));
    rows_->setItemNouns(QStringLiteral("material"), QStringLiteral("materials"));
    // Needs the filter field to exist already, which is why the constructor creates it before the
    // list.
    rows_->setFallbackFocus(filterField_);
    panelLayout->addWidget(rows_);
    auto* holder = new QWidget;
    auto* holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    holderLayout->addWidget(column_);
    // Takes up the height left over, so a short list ends after its last row instead of its panel
    // stretching to the bottom of the view.
    holderLayout->addStretch(1);
    scroll_ = new QScrollArea;
    passFocusToContent(*scroll_);
    // The holder follows the width of the viewport, which is what makes titles and details wrap
    // again when the window is resized.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidget(holder);
    scroll_->viewport()->setAutoFillBackground(false);
    // Has to come after setWidget, because QScrollArea turns the background fill on for the widget
    // it is given.
    holder->setAutoFillBackground(false);
}

// The student's edits and the library's changes.
void MaterialLibraryView::connectControls() {
    // The filter follows whatever the field holds: typed, pasted, or set by assistive technology.
    connect(filterField_, &QLineEdit::textChanged, this,
            [this](const QString& text) { setFilterText(text); });
    // Goes through setFilterText rather than the field's own clear(), so both clear buttons and
    // typing share one path.
    connect(clearFilter_, &QToolButton::clicked, this, [this] { setFilterText(QString()); });
    connect(clearFilterOfEmptyState_, &QPushButton::clicked, this,
            [this] { setFilterText(QString()); });
    connect(universityServices_, &QPushButton::clicked, this,
            [this] { library_.openUniversityServices(); });
    // Only two fields matter here. A change of state can alter the course and its materials, so
    // both parts are refreshed; feedback about the Drive folder touches its status alone and
    // leaves the list as it is.
    connect(&model_, &WorkspaceModel::changed, this, [this](WorkspaceModel::Field field) {
        if (field == WorkspaceModel::Field::state) {
            refreshDriveRow();
            refreshList();
        } else if (field == WorkspaceModel::Field::driveFolderFeedback) {
            refreshDriveRow();
        }
    });
}

// A sheet the student has closed deletes itself, which clears the QPointer, so the delete then
// gets null and does nothing.
MaterialLibraryView::~MaterialLibraryView() {
    // The review sheet belongs to the window; this page's sheet ends with it.
    delete reviewSheet_;
}

// Read back from the stacked layout instead of being stored, so the answer cannot differ from what
// is on screen.
MaterialLibraryView::Content MaterialLibraryView::content() const {
    if (content_->currentWidget() == noMaterials_) return Content::noMaterials;
    if (content_->currentWidget() == noMatches_) return Content::noMatches;
    return Content::list;
}

bool MaterialLibraryView::filterFocused() const {
    return filterField_ && filterField_->hasFocus();
}

// Taken from the listing and not from the widgets, so it includes materials whose rows are not
// built yet, in the order shown.
std::vector<Uuid> MaterialLibraryView::visibleIDs() const {
    std::vector<Uuid> ids;
    ids.reserve(listing_.visible().size());
    for (const ListedMaterial& listed : listing_.visible()) ids.push_back(listed.id);
    return ids;
}

int MaterialLibraryView::builtRowCount() const {
    return static_cast<int>(rows_->builtCount());
}

// The lookup works only while this text is the same as the key refreshList gives RowList for the
// material, so the two have to change together.
QWidget* MaterialLibraryView::row(const Uuid& materialID) const {
    return rows_->row(qt(materialID.string()));
}

// Finds the button by the object name buildRow gives it. The result is null when the row is not
// built, even if the material is in the list.
QMenu* MaterialLibraryView::actionsMenu(const Uuid& materialID) const {
    QWidget* shown = row(materialID);
    if (!shown) return nullptr;
    auto* actions = shown->findChild<QToolButton*>(QStringLiteral("materialActions"));
    return actions ? actions->menu() : nullptr;
}

CourseworkReviewView* MaterialLibraryView::reviewSheet() const {
    return reviewSheet_;
}

// One sheet at a time: while one is open, further requests are ignored. Closing it deletes it and
// clears the QPointer, which allows the next.
void MaterialLibraryView::reviewCoursework(const SourceMaterial& material) {
    if (reviewSheet_) return;
    std::optional<CourseworkImportReview> review = library_.reviewCoursework(material);
    // Nothing to review means no sheet opens, and reviewSheet_ stays null.
    if (!review) return;
    // The window is the parent rather than this page, so the page has to delete the sheet itself
    // in its destructor.
    reviewSheet_ = new CourseworkReviewView(model_, std::move(*review), window());
    reviewSheet_->setAttribute(Qt::WA_DeleteOnClose);
    reviewSheet_->open();
}

void MaterialLibraryView::revise(const Uuid& materialID) {
    // The callable holds a QPointer instead of `this`: Qt clears it when the page is destroyed, so
    // the question whether the page still exists can be asked after it is gone.
    QPointer<MaterialLibraryView> page(this);
    MaterialLibrary::revise(model_, library_.classID(), materialID,
                            [page] { return !page.isNull(); });
}

void MaterialLibraryView::relink(const Uuid& revisionID) {
    // Guards the page's lifetime as revise does, but the id passed on names one revision and not
    // the material.
    QPointer<MaterialLibraryView> page(this);
    MaterialLibrary::relink(model_, library_.classID(), revisionID,
                            [page] { return !page.isNull(); });
}

bool MaterialLibraryView::eventFilter(QObject* watched, QEvent* event) {
    // The field's ring follows its focus.
    if (watched == filterField_ &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        filterField_->parentWidget()->update();
    // The event is only observed, never consumed, so the field still handles its own focus change.
    return QWidget::eventFilter(watched, event);
}

// The one path for filter changes, whether typed or cleared. The library is given the text first,
// because both the clear button's visibility and the listing are derived from it.
void MaterialLibraryView::setFilterText(const QString& text) {
    library_.setFilter(text.toStdString());
    // While the student types, the field already holds this text and is left alone; setText would
    // throw the cursor to the end.
    if (filterField_->text() != text) {
        // Without the blocker, setText would emit textChanged and run this method a second time
        // inside itself.
        const QSignalBlocker writing(filterField_);
        filterField_->setText(text);
    }
    clearFilter_->setVisible(library_.offersClearFilter());
    refreshList();
}

// Shows the row only while the class has an enrollment. When there is none the row is merely
// hidden, and its widgets stay for the next time.
void MaterialLibraryView::refreshDriveRow() {
    const std::optional<ClassEnrollment> course = library_.enrollment();
    driveRow_->setVisible(course.has_value());
    if (!course) return;
    driveStatus_->setText(qt(model_.driveFolders().driveFolderStatus(*course)));
    // The actions need a course to be made, so they appear with the first one found. Later
    // refreshes hand them the new course instead of building them again.
    if (driveActions_) {
        driveActions_->setCourse(*course);
    } else {
        driveActions_ = new ClassDriveFolderActions(model_, *course);
        driveRow_->layout()->addWidget(driveActions_);
    }
}

// Copies everything out of the listing, so the result can be kept in shownByRow_ after the
// document it came from has been replaced. `index` is not checked and must be below the number of
// visible materials.
MaterialLibraryView::ShownRow MaterialLibraryView::shownAt(std::size_t index) const {
    const ListedMaterial& each = listing_.visible()[index];
    ShownRow row;
    row.material = *each.material;
    // A material without a current revision leaves this empty, and its row then gets no Read
    // button.
    if (each.current) row.current = *each.current;
    // A history is gathered only while it is open.
    if (library_.isExpanded(each.material->id)) row.history = library_.revisions(each.material->id);
    // Of three visible materials, index 2 is the last, since 2 + 1 equals 3.
    row.last = index + 1 == listing_.visible().size();
    return row;
}

// Runs in three steps: take a new listing, choose which part of the content area shows it, then
// give RowList callbacks for the rows. It may stop after the first step when nothing on screen
// would change.
void MaterialLibraryView::refreshList() {
    // Listed once per document and filter; only the rows built so far are compared with what
    // they showed, so the cost follows the screen, not the library.
    // The document is kept with the listing: its rows point into it.
    document_ = model_.index().snapshot();
    // Follows the snapshot at once: the old listing points into the document just let go, so
    // nothing may read listing_ between the two assignments.
    listing_ = library_.listing();
    // Unfiltered, the class's whole list: the same materials in the same places as the rows
    // laid out (another class changed, a material changed in place) touch only the rows built.
    const bool whole = listing_.all && &listing_.visible() == &listing_.materials();
    // The same listing handle alone is not enough, because a material changed in place or a
    // history opened shows only in the comparison of the built rows.
    if (whole && listing_.all->listing == shownListing_ && builtRowsShowTheSame()) return;
    // Forgotten while the rows laid out are not the class's whole list, so that rows left by a
    // filter are not taken for it when the filter is cleared.
    shownListing_ = whole ? listing_.all->listing : nullptr;
    // The test for no materials comes first, since the visible list is empty then too. With five
    // materials and no match, the first test fails and the second picks noMatches_.
    QWidget* const shown = listing_.materials().empty() ? noMaterials_
                           : listing_.visible().empty() ? noMatches_
                                                        : static_cast<QWidget*>(scroll_);
    // The part that goes hands the keyboard to its neighbour on the page first ("Clear Filter"
    // pressed): left to the stacked layout, it would go to the part that comes, the list's
    // scroll area itself while its rows are still to be made.
    if (QWidget* leaving = content_->currentWidget(); leaving && leaving != shown)
        handKeyboardToNeighbour({leaving});
    content_->setCurrentWidget(shown);
    RowList::Rows rows;
    // The keys of the rows built, rather than of every material whenever the class opens.
    rows.keyEdit =
        keys_.of(listing_.shown, [](const ListedMaterial& listed) { return listed.id; });
    // It holds the listing it was made for: the next refresh asks it for the keys of the rows
    // shown before.
    rows.key = [shown = listing_.shown](std::size_t index) { return qt((*shown)[index].id); };
    // This callback, the update and the name read listing_ when they are called, so they answer
    // for the newest listing, unlike the key, which holds on to its own.
    rows.make = [this](std::size_t index) {
        ShownRow shown = shownAt(index);
        QWidget* built = buildRow(shown);
        // Moved only after buildRow has read it. The stored value is what later refreshes compare
        // with, so it has to match what the widget was built from.
        shownByRow_.insert_or_assign(built, std::move(shown));
        connect(built, &QObject::destroyed, this, [this, built] { shownByRow_.erase(built); });
        return built;
    };
    // A false result tells RowList that the row cannot be kept and has to be made again.
    rows.update = [this](QWidget& built, std::size_t index) { return showAgain(built, index); };
    rows.name = [this](std::size_t index) { return qt(listing_.visible()[index].material->title); };
    // The same guess for any index and width, which is what estimatesAlike declares on the next
    // line.
    rows.estimate = [](std::size_t, int) { return kEstimatedRowHeight; };
    rows.estimatesAlike = true;
    rows_->setRows(std::move(rows));
}

// A row without a stored value, or one whose place is past the end of the new listing, counts as
// changed. The bound is tested before shownAt, which indexes without a check.
bool MaterialLibraryView::builtRowsShowTheSame() const {
    return rows_->everyBuiltRow([this](QWidget& row, std::size_t place) {
        const auto shown = shownByRow_.find(&row);
        return shown != shownByRow_.end() && place < listing_.visible().size() &&
               shown->second == shownAt(place);
    });
}

bool MaterialLibraryView::showAgain(QWidget& row, std::size_t index) {
    // A row that shows the same is kept; the last row's divider comes and goes in place.
    const auto found = shownByRow_.find(&row);
    // With no record of what the widget shows there is nothing to compare, so it is built again.
    if (found == shownByRow_.end()) return false;
    ShownRow shown = shownAt(index);
    // The divider is the one difference mended in place. If the last of three materials goes, the
    // row at index 1 becomes last, since 1 + 1 equals 2: it drops its divider and is otherwise
    // kept.
    if (shown.last != found->second.last) {
        // The stored value is brought up to date too; otherwise the comparison below would still
        // see a difference and rebuild the row just mended.
        found->second.last = shown.last;
        // The cast holds because rows come from buildRow, which makes a RowFrame; another kind of
        // row widget would break it.
        static_cast<RowFrame&>(row).setLast(shown.last);
    }
    return found->second == shown;
}

// Builds a complete row from the value alone, without reading listing_. Whatever a row displays
// should therefore be part of ShownRow, or a change of it would go unnoticed by the comparison in
// showAgain.
QWidget* MaterialLibraryView::buildRow(const ShownRow& shown) {
    const SourceMaterial& material = shown.material;
    // Points into `shown` and is good only during this call, so the click handlers below copy the
    // revision instead of keeping the pointer.
    const MaterialRevision* current = shown.current ? &*shown.current : nullptr;
    const QString title = qt(material.title.str());

    auto* rowWidget = new RowFrame(shown.last);
    rowWidget->setObjectName(qt(material.id.string()));
    auto* column = new QVBoxLayout(rowWidget);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(10);

    auto* main = new QHBoxLayout;
    main->setSpacing(13);
    main->addWidget(new SymbolTile(MaterialLibrary::isWebLink(material) ? "link" : "doc.text",
                                   QSize(36, 40), QRectF(9.5, 11.5, 17, 17)));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    // At most two lines of title; the whole title is in its tooltip.
    auto* heading = new TwoLineTitle(title);
    heading->setFont(pixelFont(13, QFont::DemiBold));
    setPlainToolTip(*heading, title);
    texts->addWidget(heading);
    QLabel* details = label(MaterialLibrary::sourceDetails(material, current), pixelFont(11), true);
    setPlainToolTip(*details, qt(material.origin.str()));
    details->setWordWrap(true);
    // Like the title, the details give up their wish for width, so a long source wraps within the
    // row.
    details->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Minimum);
    texts->addWidget(details);
    // Title and details stay together, centred beside the icon, however tall the line is.
    texts->insertStretch(0, 1);
    texts->addStretch(1);
    main->addLayout(texts, 1);
    main->addSpacing(4);
    if (current) {
        QPushButton* read = materialButton(QStringLiteral("Read"));
        read->setAccessibleName(MaterialLibrary::readName(material, *current));
        // Material and revision are captured by value, so the click opens exactly what the row
        // shows even after a refresh has replaced the document.
        connect(read, &QPushButton::clicked, this,
                [this, material, revision = *current] { library_.read(material, revision); });
        main->addWidget(read);
    }
    auto* actions = new MenuButton;
    actions->setObjectName(QStringLiteral("materialActions"));
    actions->setIcon(SymbolIcons::icon("ellipsis", WorkspacePalette::ink));
    actions->setAutoRaise(true);
    actions->setMenuArrowShown(false);
    actions->setFixedWidth(28);
    actions->setAccessibleName(MaterialLibrary::actionsName(material));
    actions->setToolTip(QStringLiteral("Material actions"));
    // The button is the menu's parent, so the menu goes away with the row.
    actions->setMenu(buildActionsMenu(shown, actions));
    main->addWidget(actions);
    column->addLayout(main);

    // Tests whether the history is open, not whether it has entries: an open but empty one would
    // show the divider alone.
    if (shown.history) {
        column->addWidget(new Divider);
        for (const MaterialRevision& revision : *shown.history)
            column->addWidget(buildHistoryLine(material, revision));
    }
    return rowWidget;
}

// MaterialLibrary::actions decides which entries appear and in what order; this method only turns
// each into a menu item. The website and original entries dereference `current`, so that list must
// leave them out when it is passed null.
QMenu* MaterialLibraryView::buildActionsMenu(const ShownRow& shown, QWidget* parent) {
    const SourceMaterial& material = shown.material;
    const std::optional<MaterialRevision>& current = shown.current;
    auto* menu = new QMenu(parent);
    menu->setToolTipsVisible(true);
    for (MaterialAction entry : MaterialLibrary::actions(material, current ? &*current : nullptr)) {
        QAction* action = nullptr;
        switch (entry) {
            case MaterialAction::openWebsite:
                action = menu->addAction(
                    SymbolIcons::icon("arrow.up.right.square", WorkspacePalette::ink),
                    QStringLiteral("Open Website"));
                nameAction(action,
                           qt(websiteButtonAccessibleName(material.title, current->sequence)));
                // The revision is copied into the handler, because `current` is a reference into a
                // value that need not outlive the building of the row.
                connect(action, &QAction::triggered, this,
                        [this, revision = *current] { openSavedWebsite(model_, revision); });
                break;
            case MaterialAction::openOriginal:
                action = menu->addAction(QStringLiteral("Open Original"));
                nameAction(action, MaterialLibrary::openOriginalName(material, *current));
                connect(action, &QAction::triggered, this,
                        [this, revision = *current] { library_.openOriginal(revision); });
                break;
            case MaterialAction::reviewCoursework:
                action = menu->addAction(QStringLiteral("Review Coursework…"));
                connect(action, &QAction::triggered, this,
                        [this, material] { reviewCoursework(material); });
                break;
            case MaterialAction::divider:
                menu->addSeparator();
                break;
            case MaterialAction::editWebLink:
                action = menu->addAction(QStringLiteral("Edit Web Link…"));
                connect(action, &QAction::triggered, this,
                        [this, material] { library_.editWebLink(material); });
                break;
            // Opens the same University Services page as the button in the header; the material
            // itself is not passed along.
            case MaterialAction::reimport:
                action = menu->addAction(QStringLiteral("Reimport from University Services…"));
                connect(action, &QAction::triggered, this,
                        [this] { library_.openUniversityServices(); });
                break;
            case MaterialAction::addRevisedFile:
                action = menu->addAction(QStringLiteral("Add Revised File…"));
                nameAction(action, MaterialLibrary::addRevisedFileName(material));
                // Only the id is kept, so the revision is added to the material as it stands when
                // the item is chosen.
                connect(action, &QAction::triggered, this,
                        [this, id = material.id] { revise(id); });
                break;
            case MaterialAction::toggleHistory:
                // The text is fixed when the menu is built. It stays right because the history is
                // part of ShownRow: opening or closing it makes the row differ, and the row is
                // rebuilt with a new menu.
                action = menu->addAction(shown.history ? QStringLiteral("Hide Revision History")
                                                       : QStringLiteral("Show Revision History"));
                connect(action, &QAction::triggered, this, [this, id = material.id] {
                    library_.toggleHistory(id);
                    refreshList();
                });
                break;
        }
    }
    return menu;
}

// Makes one line of an open history. Its buttons act on the revision of that line, whereas the
// Read button of the row opens the current one.
QWidget* MaterialLibraryView::buildHistoryLine(const SourceMaterial& material,
                                               const MaterialRevision& revision) {
    auto* line = new QWidget;
    // Named after the revision, while the row around it is named after the material, so each can
    // be found by its own id.
    line->setObjectName(qt(revision.id.string()));
    auto* layout = new FirstFittingLayout(
        {FirstFittingLayout::sideBySide(12), FirstFittingLayout::stacked(6)}, line);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* labels = new QWidget;
    auto* labelColumn = new QVBoxLayout(labels);
    labelColumn->setContentsMargins(0, 0, 0, 0);
    labelColumn->setSpacing(3);
    labelColumn->addWidget(
        label(MaterialLibrary::revisionHeading(revision), pixelFont(11, QFont::Medium)));
    // The system's fixed-width font gives the characters of the digest equal widths, so digests on
    // neighbouring lines are easy to compare.
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(11);
    labelColumn->addWidget(label(MaterialLibrary::shortDigest(revision), mono, true));
    layout->addWidget(labels);

    auto* actions = new QWidget;
    auto* actionLine = new QHBoxLayout(actions);
    actionLine->setContentsMargins(0, 0, 0, 0);
    actionLine->setSpacing(8);
    QPushButton* read = smallButton(QStringLiteral("Read Exact Revision"));
    read->setAccessibleName(MaterialLibrary::readExactName(material, revision));
    connect(read, &QPushButton::clicked, this,
            [this, material, revision] { library_.read(material, revision); });
    actionLine->addWidget(read);
    // A web link gets no relink button, so its history lines offer reading only.
    if (!MaterialLibrary::isWebLink(material)) {
        QPushButton* relinkButton = smallButton(QStringLiteral("Relink Original…"));
        relinkButton->setAccessibleName(MaterialLibrary::relinkName(material, revision));
        connect(relinkButton, &QPushButton::clicked, this,
                [this, id = revision.id] { relink(id); });
        actionLine->addWidget(relinkButton);
    }
    layout->addWidget(actions);
    return line;
}

}  // namespace velto
