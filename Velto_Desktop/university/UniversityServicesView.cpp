/*
 * Builds the window-modal sheet that offers one class the university sources, with a destination
 * line, a picker and a scroll area holding the chosen source's content. The picker leads to
 * showSource(), which swaps that content for a new widget; changes in the model refresh the
 * destination line or close the sheet. Layout requests from the content and resizes of the
 * viewport pass through eventFilter() to measureContent(), which sets the scroll area's height and
 * then has fitHeight() adjust the dialog. source_ is shared with the browser content through a
 * callback, so it has to be current before content is replaced.
 */
#include "Velto_Desktop/university/UniversityServicesView.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "Velto_Desktop/common/AppearanceFollower.h"
#include "Velto_Desktop/common/PlainTextLabel.h"
#include "Velto_Desktop/common/ScrollFocus.h"
#include "Velto_Desktop/common/WorkspacePalette.h"
#include "Velto_Desktop/model/DisplayText.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/university/CampusResourcesView.h"
#include "Velto_Desktop/university/ServicePicker.h"
#include "Velto_Desktop/university/UniversitySourceBrowserView.h"
#include "Velto_Desktop/university/model/UniversityServicesDestination.h"

namespace velto {

namespace {

// The content area reaches this far past the column on each side, so the content's own
// padding lines its text up with the rows above.
constexpr int kContentOverhang = 4;
constexpr int kContentPadding = 4;
constexpr int kDestinationLines = 2;

// Word wrap makes the label's height depend on its width, which is why fitHeight() asks the layout
// for a height for the given width.
QLabel* servicesSecondaryLabel(const QString& text) {
    QLabel* label = plainTextLabel(text);
    label->setWordWrap(true);
    label->setFont(pixelFont(13));
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

}  // namespace

// The library's root URL and the selected class are recorded on opening; later model signals are
// compared with them to tell a real change from a repeated notice.
UniversityServicesView::UniversityServicesView(WorkspaceModel& model, Uuid classID,
                                               UniversitySource source, QWidget* parent)
    : QDialog(parent),
      model_(model),
      classID_(classID),
      source_(source),
      rootURL_(model.rootURL()),
      lastSelectedClassID_(model.selectedClassID()) {
    setWindowTitle(QStringLiteral("University Services"));
    setWindowModality(Qt::WindowModal);
    setPalette(WorkspacePalette::qtPalette(currentAppearance()));
    setMinimumWidth(kMinWidth);
    setMaximumWidth(kMaxWidth);

    auto* column = new QVBoxLayout(this);
    // The column gives up the overhang at its sides and the header and picker rows add it back.
    // With a padding of 24, the column starts at 20 and those rows at 24, while the scroll area
    // keeps the extra 4.
    column->setContentsMargins(kPadding - kContentOverhang, kPadding, kPadding - kContentOverhang,
                               kPadding);
    column->setSpacing(kSpacing);

    // Header: the title over the destination line; "Done" at the trailing edge, also on
    // Escape (reject()).
    auto* header = new QHBoxLayout;
    header->setContentsMargins(kContentOverhang, 0, kContentOverhang, 0);
    header->setSpacing(12);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    QLabel* title = plainTextLabel(QStringLiteral("University Services"));
    title->setObjectName(QStringLiteral("servicesTitle"));
    title->setFont(pixelFont(20, QFont::Bold));
    titles->addWidget(title);
    destinationLabel_ = servicesSecondaryLabel({});
    destinationLabel_->setObjectName(QStringLiteral("destination"));
    titles->addWidget(destinationLabel_);
    header->addLayout(titles, 1);
    doneButton_ = new QPushButton(QStringLiteral("Done"));
    doneButton_->setObjectName(QStringLiteral("doneButton"));
    // Without this, Return pressed in a field of the content could press "Done".
    doneButton_->setAutoDefault(false);
    connect(doneButton_, &QPushButton::clicked, this, [this] {
        // The model is told first: if that already closes the sheet, isVisible() is false and
        // reject() is not run a second time.
        model_.setPresentedEditor(std::nullopt);
        // Shown without the window's presenter, nothing else closes it.
        if (isVisible()) reject();
    });
    header->addWidget(doneButton_, 0, Qt::AlignVCenter);
    column->addLayout(header);

    auto* pickerRow = new QHBoxLayout;
    pickerRow->setContentsMargins(kContentOverhang, 0, kContentOverhang, 0);
    servicePicker_ = new ServicePicker(source);
    servicePicker_->setObjectName(QStringLiteral("servicePicker"));
    pickerRow->addWidget(servicePicker_);
    column->addLayout(pickerRow);
    connect(servicePicker_, &ServicePicker::chosen, this, &UniversityServicesView::showSource);

    contentArea_ = new QScrollArea;

    passFocusToContent(*contentArea_);
    contentArea_->setObjectName(QStringLiteral("contentArea"));
    contentArea_->setFrameShape(QFrame::NoFrame);
    // The content takes the viewport's width, the same width measureContent() computes its height
    // for.
    contentArea_->setWidgetResizable(true);
    contentArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    contentArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    contentArea_->setFixedHeight(kInitialContentHeight);
    // The viewport's width also changes when the vertical scroll bar comes or goes, which no
    // resize of the dialog would show.
    contentArea_->viewport()->installEventFilter(this);
    followAppearance(*this,
                     [this] { setPalette(WorkspacePalette::qtPalette(currentAppearance())); });
    column->addWidget(contentArea_);
    column->addStretch(1);

    connect(&model_, &WorkspaceModel::changed, this, [this](WorkspaceModel::Field field) {
        using Field = WorkspaceModel::Field;
        if (field == Field::state) showDestination();
        if (field == Field::selection) followSelectedClass();
        // Another library: this class and its imports belong to the one that was open.
        if (field == Field::rootURL && model_.rootURL() != rootURL_) reject();
    });

    // The destination text is set before anything is measured, so its lines count in the height of
    // the sheet. The width is then fixed by resize() before measureContent(), because wrapped text
    // has no definite height without it.
    showDestination();
    content_ = makeContent(source_);
    contentArea_->setWidget(content_);
    content_->installEventFilter(this);
    resize(kIdealWidth, sizeHint().height());
    measureContent();
}

UniversityServicesView::~UniversityServicesView() = default;

void UniversityServicesView::showDestination() {
    const QString destination = qt(universityServicesDestination(model_.state(), classID_));
    destinationLabel_->setText(destination);
    setPlainToolTip(*destinationLabel_, destination);
    // At a line spacing of 16 the label may grow to 32; a longer destination is cut there and can
    // be read in full in the tooltip.
    const int lineHeight = destinationLabel_->fontMetrics().lineSpacing();
    destinationLabel_->setMaximumHeight(lineHeight * kDestinationLines);
}

// A sheet for class A opened while B is selected stays open until the selection changes. Moving to
// A keeps it; moving to C, or to no class, closes it.
void UniversityServicesView::followSelectedClass() {
    const std::optional<Uuid> selected = model_.selectedClassID();
    // Only a change counts: opening the same class again, or a refresh of the route, keeps
    // the sheet.
    if (selected == lastSelectedClassID_) return;
    lastSelectedClassID_ = selected;
    if (selected != classID_) reject();
}

void UniversityServicesView::showSource(UniversitySource source) {
    if (source == source_) return;
    // Set before the old content goes: its callback reads source_, so from here on it sees that
    // its source is no longer shown.
    source_ = source;
    // A fresh content for every source: nothing typed or chosen for the previous one stays.
    QWidget* previous = contentArea_->takeWidget();
    // takeWidget() hands the old content over to this method, which must delete it. deleteLater()
    // leaves it alive until control is back in the event loop.
    if (previous) {
        previous->removeEventFilter(this);
        previous->deleteLater();
    }
    content_ = makeContent(source);
    contentArea_->setWidget(content_);
    content_->installEventFilter(this);
    measureContent();
}

// The widget is returned without a parent; setWidget() on the scroll area takes ownership. The
// callback reads source_ afresh at each call rather than keeping the value of the moment.
QWidget* UniversityServicesView::makeContent(UniversitySource source) const {
    if (source != UniversitySource::campus) {
        // The browser keeps working only while this sheet still shows its source.
        return new UniversitySourceBrowserView(model_, classID_, source,
                                               [this] { return source_; });
    }
    auto* panel = new CampusResourcesView(model_, classID_);
    panel->setProperty("universitySource", static_cast<int>(source));
    // The panel must have its layout once it is constructed, since layout() is used here
    // unchecked.
    panel->layout()->setContentsMargins(kContentPadding, kContentPadding, kContentPadding,
                                        kContentPadding);
    return panel;
}

// Only observes: every event is passed on to QDialog, whether or not it caused a measurement.
bool UniversityServicesView::eventFilter(QObject* watched, QEvent* event) {
    const bool contentChanged = watched == content_ && event->type() == QEvent::LayoutRequest;
    const bool widthChanged =
        watched == contentArea_->viewport() && event->type() == QEvent::Resize;
    if (contentChanged || widthChanged) measureContent();
    return QDialog::eventFilter(watched, event);
}

void UniversityServicesView::measureContent() {
    if (!content_) return;
    // Pending layout changes are applied first, or the height would be that of the earlier
    // content.
    if (QLayout* layout = content_->layout()) layout->activate();
    const int width = contentArea_->viewport()->width();
    const int measured = content_->hasHeightForWidth() ? content_->heightForWidth(width)
                                                       : content_->sizeHint().height();
    if (measured <= 0) return;
    contentHeight_ = measured;
    // Content up to the maximum is shown whole and taller content scrolls: with a maximum of 500,
    // a height of 300 stays 300 and 620 becomes 500.
    const int areaHeight = std::min(contentHeight_, kMaxContentHeight);
    // Setting the height resizes the viewport, which leads back here through eventFilter(). This
    // return ends that round once the height has settled.
    if (contentArea_->height() == areaHeight) return;
    contentArea_->setFixedHeight(areaHeight);
    fitHeight();
}

// Keeps the width the sheet has now and changes only its height, which never goes below the
// minimum size hint.
void UniversityServicesView::fitHeight() {
    QLayout* column = layout();
    column->activate();
    const int fitted = column->hasHeightForWidth() ? column->totalHeightForWidth(width())
                                                   : column->totalSizeHint().height();
    resize(width(), std::max(fitted, minimumSizeHint().height()));
}

}  // namespace velto
