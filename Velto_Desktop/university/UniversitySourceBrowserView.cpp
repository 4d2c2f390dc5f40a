#include "Velto_Desktop/university/UniversitySourceBrowserView.h"

#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "Velto_Desktop/common/BusyIndicator.h"
#include "Velto_Desktop/common/KeyboardHandOff.h"
#include "Velto_Desktop/common/PlainTextLabel.h"
#include "Velto_Desktop/common/SymbolMark.h"
#include "Velto_Desktop/common/WorkspacePalette.h"
#include "Velto_Desktop/editors/CourseworkReviewView.h"
#include "Velto_Desktop/model/DisplayText.h"
#include "Velto_Desktop/university/ConnectionControls.h"
#include "Velto_Desktop/university/SourceBrowserControls.h"
#include "Velto_Desktop/university/SourceItemList.h"
#include "Velto_Desktop/university/UniversityConnectionManager.h"

namespace velto {

namespace {

constexpr int kPadding = 4;
constexpr int kSpacing = 12;
constexpr int kBrowserRowSpacing = 8;
constexpr int kSymbolSide = 16;
constexpr const char* kErrorSymbol = "exclamationmark.circle";
constexpr const char* kCheckSymbol = "checkmark.circle";

QHBoxLayout* rowLayout(QWidget* row) {
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kBrowserRowSpacing);
    return layout;
}

QDialog* makeCourseworkReview(WorkspaceModel& model, const CourseworkImportReview& review,
                              QWidget* parent) {
    return new CourseworkReviewView(model, review, parent);
}

}  // namespace

UniversitySourceBrowserView::UniversitySourceBrowserView(
    WorkspaceModel& model, Uuid classID, UniversitySource source,
    std::function<UniversitySource()> activeSource, QWidget* parent)
    : QWidget(parent),
      browser_(model, classID, source, std::move(activeSource)),
      reviewFactory_(makeCourseworkReview) {
    setObjectName(QStringLiteral("sourceBrowser"));
    setProperty("universitySource", static_cast<int>(source));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(kSpacing);
    column->addWidget(makeHeader());
    if (source == UniversitySource::canvas) {
        canvasControls_ = new CanvasBrowserControls(browser_);
        column->addWidget(canvasControls_);
    } else {
        googleControls_ = new GoogleSearchControls(browser_);
        column->addWidget(googleControls_);
    }
    column->addWidget(makeProgressRow());
    column->addWidget(makeNotice());

    resultList_ = new SourceItemList;
    resultList_->setObjectName(QStringLiteral("resultList"));
    resultList_->setAccessibleName(QStringLiteral("Results"));
    connect(resultList_, &SourceItemList::chosen, &browser_, &UniversitySourceBrowser::selectItem);
    column->addWidget(resultList_);
    column->addWidget(makeActionsRow());
    column->addWidget(makeAttachmentBlock());
    column->addWidget(makeNoResultsRow());
    column->addStretch(1);

    connect(&browser_, &UniversitySourceBrowser::changed, this,
            &UniversitySourceBrowserView::showState);
    connect(&browser_, &UniversitySourceBrowser::courseworkReviewReady, this,
            &UniversitySourceBrowserView::presentReview);
    applyAppearance();
    showState();
}

UniversitySourceBrowserView::~UniversitySourceBrowserView() {
    // The sheets over the browser act on its state: they go with it.
    if (panel_) panel_->deleteLater();
    if (review_) review_->deleteLater();
}

void UniversitySourceBrowserView::setReviewFactory(ReviewFactory factory) {
    reviewFactory_ = std::move(factory);
}

QWidget* UniversitySourceBrowserView::makeHeader() {
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("browserHeader"));
    QHBoxLayout* layout = rowLayout(header);
    connectionLabel_ = plainTextLabel({});
    connectionLabel_->setObjectName(QStringLiteral("connectionStatus"));
    connectionLabel_->setFont(pixelFont(13));
    connectionLabel_->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(connectionLabel_, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    connectionButton_ = browserButton({}, "manageConnection");
    connectionButton_->setAccessibleDescription(qt(browser_.connectionButtonHint()));
    connect(connectionButton_, &QPushButton::clicked, this,
            [this] { browser_.setManagingConnection(true); });
    layout->addWidget(connectionButton_, 0, Qt::AlignVCenter);
    return header;
}

QWidget* UniversitySourceBrowserView::makeProgressRow() {
    progressRow_ = new QWidget;
    progressRow_->setObjectName(QStringLiteral("progressRow"));
    QHBoxLayout* layout = rowLayout(progressRow_);
    layout->addWidget(new BusyIndicator, 0, Qt::AlignVCenter);
    progressText_ = plainTextLabel({});
    progressText_->setObjectName(QStringLiteral("progressText"));
    progressText_->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(progressText_, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    QPushButton* cancel = browserButton(QStringLiteral("Cancel Request"), "cancelRequest");
    connect(cancel, &QPushButton::clicked, &browser_, &UniversitySourceBrowser::cancelRequest);
    layout->addWidget(cancel, 0, Qt::AlignVCenter);
    return progressRow_;
}

QWidget* UniversitySourceBrowserView::makeNotice() {
    notice_ = new QWidget;
    notice_->setObjectName(QStringLiteral("notice"));
    QHBoxLayout* layout = rowLayout(notice_);
    layout->setSpacing(6);
    errorMark_ = new SymbolMark(kErrorSymbol, warningOrange, kSymbolSide);
    checkMark_ = new SymbolMark(kCheckSymbol, WorkspacePalette::muted, kSymbolSide);
    layout->addWidget(errorMark_, 0, Qt::AlignTop);
    layout->addWidget(checkMark_, 0, Qt::AlignTop);
    // Service texts are shown as they are, never as markup, and can be copied.
    noticeText_ = plainTextLabel({}, nullptr, TextSelection::selectable);
    noticeText_->setObjectName(QStringLiteral("noticeText"));
    noticeText_->setWordWrap(true);
    noticeText_->setFont(pixelFont(13));
    layout->addWidget(noticeText_, 1);
    return notice_;
}

QWidget* UniversitySourceBrowserView::makeActionsRow() {
    actionsRow_ = new QWidget;
    actionsRow_->setObjectName(QStringLiteral("actionsRow"));
    QHBoxLayout* layout = rowLayout(actionsRow_);
    moreResults_ = browserButton(QStringLiteral("More Results"), "moreResults");
    connect(moreResults_, &QPushButton::clicked, &browser_,
            &UniversitySourceBrowser::loadMoreResults);
    layout->addWidget(moreResults_, 0, Qt::AlignVCenter);
    loadAttachments_ = browserButton(QStringLiteral("Load Attachments"), "loadAttachments");
    connect(loadAttachments_, &QPushButton::clicked, &browser_,
            &UniversitySourceBrowser::loadAttachments);
    layout->addWidget(loadAttachments_, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    primary_ = browserButton({}, "primaryAction");
    connect(primary_, &QPushButton::clicked, &browser_, &UniversitySourceBrowser::usePrimaryButton);
    layout->addWidget(primary_, 0, Qt::AlignVCenter);
    return actionsRow_;
}

QWidget* UniversitySourceBrowserView::makeAttachmentBlock() {
    attachmentBlock_ = new QWidget;
    attachmentBlock_->setObjectName(QStringLiteral("attachmentBlock"));
    auto* layout = new QVBoxLayout(attachmentBlock_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kBrowserRowSpacing);
    QLabel* title = plainTextLabel(QStringLiteral("Message attachments"));
    title->setFont(pixelFont(13, QFont::DemiBold));
    layout->addWidget(title);
    attachmentList_ = new SourceItemList;
    attachmentList_->setObjectName(QStringLiteral("attachmentList"));
    attachmentList_->setAccessibleName(QStringLiteral("Message attachments"));
    connect(attachmentList_, &SourceItemList::chosen, &browser_,
            &UniversitySourceBrowser::selectAttachment);
    layout->addWidget(attachmentList_);
    auto* actions = new QHBoxLayout;
    actions->setContentsMargins(0, 0, 0, 0);
    actions->addStretch(1);
    importAttachment_ =
        browserButton(QStringLiteral("Import Selected Attachment"), "importAttachment");
    connect(importAttachment_, &QPushButton::clicked, &browser_,
            &UniversitySourceBrowser::importSelectedAttachment);
    actions->addWidget(importAttachment_);
    layout->addLayout(actions);
    return attachmentBlock_;
}

QWidget* UniversitySourceBrowserView::makeNoResultsRow() {
    noResultsRow_ = new QWidget;
    noResultsRow_->setObjectName(QStringLiteral("noResultsRow"));
    QHBoxLayout* layout = rowLayout(noResultsRow_);
    QLabel* text = plainTextLabel(QStringLiteral("No matching materials."));
    text->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(text, 0, Qt::AlignVCenter);
    noResultsMore_ = browserButton(QStringLiteral("More Results"), "moreResults");
    connect(noResultsMore_, &QPushButton::clicked, &browser_,
            &UniversitySourceBrowser::loadMoreResults);
    layout->addWidget(noResultsMore_, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    return noResultsRow_;
}

// ---------------------------------------------------------------------------------------------

void UniversitySourceBrowserView::showState() {
    const std::optional<std::string> label = browser_.connectionLabel();
    connectionLabel_->setVisible(label.has_value());
    connectionLabel_->setText(qt(label.value_or("")));
    connectionButton_->setText(qt(browser_.connectionButtonTitle()));
    // While a request runs, its progress shows with "Cancel Request" between the controls and
    // the results, and the buttons that would start another are disabled: the keyboard on the
    // button pressed goes to its neighbour in the sheet (often "Cancel Request", shown first),
    // and comes back once the request is over. What the answer hid or disabled leaves it where
    // it is, and a "Cancel Request" that goes hands it to its own neighbour first.
    const bool busy = browser_.busy();
    progressText_->setText(qt(browser_.status().value_or("")));
    if (busy) progressRow_->setVisible(true);
    setEnabledKeepingKeyboard({connectionButton_}, browser_.canManageConnection());

    QWidget* controls = canvasControls_ ? static_cast<QWidget*>(canvasControls_) : googleControls_;
    controls->setVisible(browser_.showsSourceControls());
    if (canvasControls_) canvasControls_->showState();
    if (googleControls_) googleControls_->showState();

    showNotice();
    showResults();
    if (!busy) {
        handKeyboardToNeighbour({progressRow_});
        progressRow_->setVisible(false);
    }
    presentConnectionPanel();
}

void UniversitySourceBrowserView::showNotice() {
    const std::optional<std::string>& message = browser_.message();
    notice_->setVisible(message.has_value());
    noticeText_->setText(qt(message.value_or("")));
    const bool error = browser_.isError();
    errorMark_->setVisible(error);
    checkMark_->setVisible(!error);
    tint(*noticeText_, error ? warningOrange() : WorkspacePalette::muted());
}

const char* UniversitySourceBrowserView::noticeSymbol() const {
    return browser_.isError() ? kErrorSymbol : kCheckSymbol;
}

void UniversitySourceBrowserView::showResults() {
    const bool listed = !browser_.items().empty();
    resultList_->setVisible(listed);
    resultList_->setItems(browser_.items());
    resultList_->setSelectedID(browser_.selectedID());
    resultList_->setFixedHeight(browser_.resultListHeight());

    actionsRow_->setVisible(listed);
    moreResults_->setVisible(browser_.showsMoreResults());
    loadAttachments_->setVisible(browser_.showsLoadAttachments());
    primary_->setText(qt(browser_.primaryButtonTitle()));
    primary_->setToolTip(qt(browser_.primaryButtonHelp()));

    const bool attachments = listed && browser_.showsAttachmentBlock();
    attachmentBlock_->setVisible(attachments);
    attachmentList_->setItems(browser_.attachments());
    attachmentList_->setSelectedID(browser_.selectedAttachmentID());
    attachmentList_->setFixedHeight(browser_.attachmentListHeight());

    noResultsRow_->setVisible(!listed && browser_.noResultsText().has_value());
    noResultsMore_->setVisible(browser_.showsMoreResults());
    setEnabledKeepingKeyboard({{moreResults_, browser_.canLoadMoreResults()},
                               {loadAttachments_, browser_.canLoadAttachments()},
                               {primary_, browser_.canUsePrimaryButton()},
                               {importAttachment_, browser_.canImportAttachment()},
                               {noResultsMore_, browser_.canLoadMoreResults()}});
}

// ---------------------------------------------------------------------------------------------
// Sheets over the browser

void UniversitySourceBrowserView::presentConnectionPanel() {
    const bool managing = browser_.managingConnection();
    if (!managing && panel_) {
        panel_->reject();
        return;
    }
    if (!managing || panel_ || !isVisible()) return;
    QPointer<UniversitySourceBrowserView> view(this);
    panel_ = new UniversityConnectionManager(
        browser_.model(), browser_.source(),
        [view] {
            if (view) view->browser_.connectionChanged();
        },
        window());
    panel_->setAttribute(Qt::WA_DeleteOnClose);
    connect(panel_, &QDialog::finished, this, [this] { browser_.setManagingConnection(false); });
    panel_->open();
}

UniversityConnectionManager* UniversitySourceBrowserView::connectionPanel() const {
    return qobject_cast<UniversityConnectionManager*>(panel_.data());
}

void UniversitySourceBrowserView::presentReview() {
    const std::optional<CourseworkImportReview>& review = browser_.courseworkReview();
    if (!review || review_ || !reviewFactory_) return;
    review_ = reviewFactory_(browser_.model(), *review, window());
    if (!review_) return;
    review_->setAttribute(Qt::WA_DeleteOnClose);
    connect(review_, &QDialog::finished, this, [this] { browser_.dismissCourseworkReview(); });
    review_->open();
}

// ---------------------------------------------------------------------------------------------

void UniversitySourceBrowserView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous()) return;
    browser_.readConnection();
    presentConnectionPanel();
}

void UniversitySourceBrowserView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A window the desktop hides or minimizes leaves the request running; the sheet closing
    // or showing another source ends it.
    if (!event->spontaneous()) browser_.cancelRequest();
}

void UniversitySourceBrowserView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The sheet takes the new appearance's palette when the desktop switches, which reaches
    // the browser as a change of its own palette.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        applyAppearance();
}

void UniversitySourceBrowserView::applyAppearance() {
    makeProminentButton(*primary_);
    makeProminentButton(*importAttachment_);
    showNotice();
}

}  // namespace velto
