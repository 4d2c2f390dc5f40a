#include "Velto_Desktop/shell/WorkspaceView.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "Velto_Desktop/agents/AgentConnectionsView.h"
#include "Velto_Desktop/agents/ProposalReviewView.h"
#include "Velto_Desktop/capture/CaptureWorkspaceView.h"
#include "Velto_Desktop/classes/ClassContextView.h"
#include "Velto_Desktop/common/AnnouncedLabel.h"
#include "Velto_Desktop/common/AppearanceFollower.h"
#include "Velto_Desktop/common/BusyIndicator.h"
#include "Velto_Desktop/common/KeyboardAfterSheets.h"
#include "Velto_Desktop/common/KeyboardHandOff.h"
#include "Velto_Desktop/common/ShownOrder.h"
#include "Velto_Desktop/common/SymbolIcons.h"
#include "Velto_Desktop/common/SymbolMark.h"
#include "Velto_Desktop/common/WorkspacePalette.h"
#include "Velto_Desktop/model/CaptureHandOff.h"
#include "Velto_Desktop/model/LibraryTransfers.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/shell/PlaceholderPage.h"
#include "Velto_Desktop/shell/Presenter.h"
#include "Velto_Desktop/shell/WelcomeView.h"
#include "Velto_Desktop/shell/WorkspaceSidebar.h"
#include "Velto_Desktop/university/ConnectionsOverviewView.h"
#include "capture/CaptureCoordinator.h"

namespace velto {

namespace {

using Role = WorkspacePalette::Role;

// A strip across a column: a faint wash of the text colour over what lies below, with a hairline
// on the side that meets the page.
class BannerStrip : public QWidget {
  public:
    enum class Edge { top, bottom };
    explicit BannerStrip(Edge hairline) : hairline_(hairline) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QColor wash = WorkspacePalette::ink();
        wash.setAlphaF(0.05f);
        painter.fillRect(rect(), WorkspacePalette::surface());
        painter.fillRect(rect(), wash);
        const int y = hairline_ == Edge::bottom ? height() - 1 : 0;
        painter.fillRect(QRect(0, y, width(), 1), WorkspacePalette::line());
    }

  private:
    Edge hairline_;
};

// The button of an important action, filled with the accent colour.
void makeProminent(QPushButton& button) {
    const QColor accent = WorkspacePalette::accent();
    const QColor text = WorkspacePalette::color(Role::surface);
    button.setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: none;"
                       " border-radius: 6px; padding: 6px 14px; font-weight: 600; }"
                       "QPushButton:pressed { background: %3; }")
            .arg(accent.name(), text.name(), accent.darker(115).name()));
}

// Which page a route shows, and for whom: a class page is its class's page, the university
// connections page belongs to one library folder.
std::string pageKey(const WorkspaceModel& model,
                    const std::optional<ClassEnrollment>& selectedClass) {
    if (!model.isReady()) return "libraryUnavailable";
    const std::optional<WorkspaceRoute>& route = model.selection();
    if (!route) return "welcome";
    switch (route->kind()) {
        case WorkspaceRoute::Kind::welcome:
            return "welcome";
        case WorkspaceRoute::Kind::capture:
            return "capture";
        case WorkspaceRoute::Kind::universityConnections:
            return "universityConnections:" + model.rootURL().string();
        case WorkspaceRoute::Kind::classDetail:
            return selectedClass ? "classDetail:" + selectedClass->id.string() : "welcome";
        case WorkspaceRoute::Kind::connections:
            return "connections";
        case WorkspaceRoute::Kind::review:
            return "review";
    }
    return "welcome";
}

}  // namespace

WorkspaceView::WorkspaceView(WorkspaceModel& model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      sidebar_(new WorkspaceSidebar(model)),
      splitter_(new QSplitter(Qt::Horizontal)),
      pages_(new QStackedWidget),
      payloadBanner_(new BannerStrip(BannerStrip::Edge::bottom)),
      payloadText_(new QLabel),
      noticeBanner_(new BannerStrip(BannerStrip::Edge::top)),
      noticeText_(new AnnouncedLabel),
      transferBar_(new BannerStrip(BannerStrip::Edge::top)),
      transferText_(new QLabel),
      stopRecordingButton_(new QPushButton(QStringLiteral("Stop and Finalize Recording"))),
      cancelTransferButton_(new QPushButton(QStringLiteral("Cancel"))),
      pollTimer_(new QTimer(this)),
      presenter_(new Presenter(model, *this)) {
    buildPayloadBanner();
    buildNoticeBanner();
    buildSplitView();
    buildTransferBar();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(splitter_, 1);
    layout->addWidget(transferBar_);

    followModel();
    connectPolling();
    // The sheets over the window leave the keyboard on what they opened, or where it was.
    installKeyboardAfterSheets();
    // Tab goes through what the windows show in reading order, whatever was built when.
    installTabOrderAsShown();

    followAppearance(*this, [this] { applyAppearance(); });
    applyAppearance();
    showPage();
    showPayloadBanner();
    showNotice();
    showTransfer();
}

// The unavailable-payloads banner.
void WorkspaceView::buildPayloadBanner() {
    payloadText_->setTextFormat(Qt::PlainText);
    payloadText_->setWordWrap(true);
    payloadText_->setFont(pixelFont(12));
    auto* payloadRow = new QHBoxLayout(payloadBanner_);
    payloadRow->setContentsMargins(12, 12, 12, 12);
    payloadRow->addWidget(new SymbolMark("doc.badge.exclamationmark", warningOrange, 16), 0,
                          Qt::AlignTop);
    payloadRow->addWidget(payloadText_, 1);
}

// The notice banner: selectable text, kept until dismissed or replaced, and heard by screen
// readers as it comes.
void WorkspaceView::buildNoticeBanner() {
    noticeText_->setWordWrap(true);
    noticeText_->setFont(pixelFont(12));
    noticeText_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    auto* dismiss = new QToolButton;
    dismiss->setAutoRaise(true);
    dismiss->setAccessibleName(QStringLiteral("Dismiss notice"));
    dismiss->setToolTip(QStringLiteral("Dismiss notice"));
    dismiss->setObjectName(QStringLiteral("dismissNotice"));
    connect(dismiss, &QToolButton::clicked, this, [this] { model_.setNotice(std::nullopt); });
    auto* noticeRow = new QHBoxLayout(noticeBanner_);
    noticeRow->setContentsMargins(12, 12, 12, 12);
    noticeRow->addWidget(new SymbolMark("info.circle", WorkspacePalette::accent, 16), 0,
                         Qt::AlignTop);
    noticeRow->addWidget(noticeText_, 1);
    noticeRow->addWidget(dismiss, 0, Qt::AlignTop);
}

// The sidebar beside the detail column: banners around the page, on the canvas.
void WorkspaceView::buildSplitView() {
    auto* detail = new QWidget;
    detail->setAutoFillBackground(true);
    detail->setBackgroundRole(QPalette::Window);
    auto* detailLayout = new QVBoxLayout(detail);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    detailLayout->setSpacing(0);
    detailLayout->addWidget(payloadBanner_);
    detailLayout->addWidget(pages_, 1);
    detailLayout->addWidget(noticeBanner_);

    splitter_->addWidget(sidebar_);
    splitter_->addWidget(detail);
    splitter_->setChildrenCollapsible(false);
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    splitter_->setSizes({WorkspaceSidebar::kDefaultWidth, 1000});
    splitter_->setHandleWidth(1);
}

// The transfer bar, outside the split view so that it stays usable during a restore.
void WorkspaceView::buildTransferBar() {
    transferText_->setTextFormat(Qt::PlainText);
    connect(stopRecordingButton_, &QPushButton::clicked, this, [this] {
        if (CaptureCoordinator* capture = model_.captureHandOff().coordinator()) capture->stop();
    });
    connect(cancelTransferButton_, &QPushButton::clicked, this,
            [this] { model_.transfers().cancel(); });
    auto* transferRow = new QHBoxLayout(transferBar_);
    transferRow->setContentsMargins(12, 12, 12, 12);
    transferRow->addWidget(new BusyIndicator);
    transferRow->addWidget(transferText_);
    transferRow->addStretch(1);
    transferRow->addWidget(stopRecordingButton_);
    transferRow->addWidget(cancelTransferButton_);
}

// The page, the banners and the transfer bar follow the model; Settings goes up to the window.
void WorkspaceView::followModel() {
    connect(sidebar_, &WorkspaceSidebar::settingsRequested, this,
            &WorkspaceView::settingsRequested);
    connect(&model_, &WorkspaceModel::changed, this, [this](WorkspaceModel::Field field) {
        using Field = WorkspaceModel::Field;
        switch (field) {
            case Field::selection:
            case Field::state:
            case Field::isReady:
            case Field::rootURL:
                showPage();
                break;
            case Field::missingPayloadCount:
                showPayloadBanner();
                break;
            case Field::notice:
                showNotice();
                break;
            case Field::libraryTransfer:
            case Field::captureIsRecording:
                showTransfer();
                break;
            default:
                break;
        }
    });
}

// Looking for changes on disk: the timer and the app becoming active, nothing else.
void WorkspaceView::connectPolling() {
    pollTimer_->setInterval(kPollInterval);
    connect(pollTimer_, &QTimer::timeout, this, [this] { model_.pollLocalChanges(); });
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                if (state == Qt::ApplicationActive) model_.pollLocalChanges();
            });
}

WorkspaceView::~WorkspaceView() = default;

QWidget* WorkspaceView::page() const {
    return pages_->currentWidget();
}

void WorkspaceView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (pollTimer_->isActive()) return;
    pollTimer_->start();
    // The sheets and alerts attach to the window, which is on the screen from now on.
    QMetaObject::invokeMethod(presenter_, &Presenter::showAll, Qt::QueuedConnection);
}

void WorkspaceView::applyAppearance() {
    setPalette(WorkspacePalette::qtPalette(currentAppearance()));
    sidebar_->paintIcons();
    if (auto* recover = findChild<QPushButton*>(QStringLiteral("recoverBackup")))
        makeProminent(*recover);
    if (auto* dismiss = findChild<QToolButton*>(QStringLiteral("dismissNotice")))
        dismiss->setIcon(SymbolIcons::icon("xmark", WorkspacePalette::muted()));
    showPayloadBanner();
}

void WorkspaceView::showPage() {
    // The class a class page shows, archived or not; none when it is gone (home shows instead).
    const std::optional<ClassEnrollment> enrollment = model_.selectedClass();
    std::string key = pageKey(model_, enrollment);
    if (key == pageKey_) return;
    pageKey_ = key;

    QWidget* page = nullptr;
    QString name;
    if (key == "libraryUnavailable") {
        page = makeLibraryUnavailablePage();
        name = QStringLiteral("libraryUnavailable");
    } else {
        const std::optional<WorkspaceRoute>& route = model_.selection();
        WorkspaceRoute::Kind kind = route ? route->kind() : WorkspaceRoute::Kind::welcome;
        // A class that is no longer in the library has no page: home stands in.
        if (kind == WorkspaceRoute::Kind::classDetail && !enrollment)
            kind = WorkspaceRoute::Kind::welcome;
        switch (kind) {
            case WorkspaceRoute::Kind::welcome:
                page = new WelcomeView(model_);
                name = QStringLiteral("welcome");
                break;
            case WorkspaceRoute::Kind::capture:
                page = new CaptureWorkspaceView(model_);
                name = QStringLiteral("capture");
                break;
            case WorkspaceRoute::Kind::universityConnections:
                page = new ConnectionsOverviewView(model_);
                name = QStringLiteral("universityConnections");
                break;
            case WorkspaceRoute::Kind::classDetail:
                page = new ClassContextView(model_, *enrollment);
                page->setProperty("classID", QString::fromStdString(enrollment->id.string()));
                name = QStringLiteral("classDetail");
                break;
            case WorkspaceRoute::Kind::connections:
                page = new AgentConnectionsView(model_);
                name = QStringLiteral("connections");
                break;
            case WorkspaceRoute::Kind::review:
                page = new ProposalReviewView(model_);
                name = QStringLiteral("review");
                break;
        }
    }
    page->setObjectName(name);
    // The page that leaves takes its view state with it. The keyboard it held goes first, to
    // the sidebar's row of the page shown, so that nothing else is heard on the way.
    QWidget* old = pages_->currentWidget();
    if (old) {
        if (QAbstractButton* row = shownPagesRow()) handKeyboardOver(*old, *row);
        pages_->removeWidget(old);
        old->deleteLater();
    }
    pages_->addWidget(page);
    pages_->setCurrentWidget(page);
    setShownPage(*this, page, shownPagesRow());
    sidebar_->orderTabStops();
}

QAbstractButton* WorkspaceView::shownPagesRow() const {
    return sidebar_->revealRow(model_.selection().value_or(WorkspaceRoute::welcome()));
}

bool WorkspaceView::event(QEvent* event) {
    // The window comes to the front: when it has no control left that can take the keyboard
    // (none yet at start-up; the one it had went while a sheet or panel was in front), the
    // keyboard goes to the sidebar's row of the page shown, before Qt gives it to the first
    // control of the window's tab chain.
    if (event->type() == QEvent::WindowActivate) {
        const QWidget* held = window()->focusWidget();
        if (!held || !held->isVisible() || !held->isEnabled()) {
            if (QAbstractButton* row = shownPagesRow()) row->setFocus(Qt::ActiveWindowFocusReason);
        }
    }
    return QWidget::event(event);
}

QWidget* WorkspaceView::makeLibraryUnavailablePage() {
    auto* page = new QWidget;
    auto* symbol =
        new SymbolMark("externaldrive.badge.exclamationmark", WorkspacePalette::muted, 48);
    auto* title = new QLabel(QStringLiteral("Library Unavailable"));
    title->setFont(pixelFont(22, QFont::DemiBold));
    title->setAlignment(Qt::AlignCenter);
    auto* description = new QLabel(QStringLiteral(
        "Existing files are preserved. Recover a verified backup into a new library, or inspect "
        "the storage location in Settings."));
    description->setWordWrap(true);
    description->setAlignment(Qt::AlignCenter);
    description->setForegroundRole(QPalette::PlaceholderText);
    description->setFixedWidth(440);
    // A centred label in a box layout is laid out at its one-line size hint: give it the
    // height its wrapped lines need.
    description->setFixedHeight(description->heightForWidth(440));
    auto* recover = new QPushButton(QStringLiteral("Recover Backup to a New Library…"));
    recover->setObjectName(QStringLiteral("recoverBackup"));
    recover->setCursor(Qt::PointingHandCursor);
    makeProminent(*recover);
    connect(recover, &QPushButton::clicked, this, [this] { model_.transfers().chooseRestore(); });

    auto* layout = new QVBoxLayout(page);
    layout->addStretch(1);
    layout->addWidget(symbol, 0, Qt::AlignHCenter);
    layout->addSpacing(6);
    layout->addWidget(title);
    layout->addWidget(description, 0, Qt::AlignHCenter);
    layout->addSpacing(12);
    layout->addWidget(recover, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    layout->setSpacing(6);
    return page;
}

void WorkspaceView::showPayloadBanner() {
    const std::int64_t count = model_.missingPayloadCount();
    payloadBanner_->setVisible(count >= 1);
    if (count < 1) return;
    payloadText_->setText(
        QString::asprintf("%lld source payload(s) are unavailable. Existing context remains "
                          "usable; relink exact originals or restore a verified backup.",
                          static_cast<long long>(count)));
    QPalette palette = payloadText_->palette();
    palette.setColor(QPalette::WindowText, warningOrange());
    payloadText_->setPalette(palette);
}

void WorkspaceView::showNotice() {
    // A notice that comes as a sheet closes (what its save stored) shows once the keyboard is
    // heard back on the sheet's opener, so that it is heard last and whole. One wait shows
    // whatever the notice is by then.
    if (noticeWaits_) return;
    noticeWaits_ = true;
    afterKeyboardIsBack(*this, [this] {
        noticeWaits_ = false;
        showNoticeNow();
    });
}

void WorkspaceView::showNoticeNow() {
    const std::optional<std::string>& notice = model_.notice();
    // An empty notice is still a notice: the banner shows until it is dismissed. The model
    // announces a notice set again, which is heard again.
    noticeText_->setMessage(QString::fromStdString(notice.value_or("")),
                            AnnouncedLabel::Repeat::always);
    if (!notice) {
        // The keyboard on the banner (its Dismiss button, its text) goes first to its nearest
        // neighbour in the column it closes, the page's last control above it, else to the
        // sidebar's row of the page shown: left to Qt, it would go to the window's first
        // control, the sidebar's first row, and be heard there.
        if (!handKeyboardToNeighbour({noticeBanner_}, noticeBanner_->parentWidget())) {
            if (QAbstractButton* row = shownPagesRow()) handKeyboardOver(*noticeBanner_, *row);
        }
    }
    noticeBanner_->setVisible(notice.has_value());
}

void WorkspaceView::showTransfer() {
    const std::optional<LibraryTransfer>& transfer = model_.transfers().transfer();
    if (!transfer) {
        // The keyboard on the bar's buttons goes to the sidebar's row of the page shown before
        // the bar goes (a hidden button would keep it, and a screen reader fall silent).
        splitter_->setEnabled(true);
        if (QAbstractButton* row = shownPagesRow()) handKeyboardOver(*transferBar_, *row);
        transferBar_->setVisible(false);
        return;
    }
    const bool restoring = transfer == LibraryTransfer::restore;
    transferText_->setText(restoring ? QStringLiteral("Validating and restoring your library…")
                                     : QStringLiteral("Backing up your library…"));
    stopRecordingButton_->setVisible(restoring && model_.captureHandOff().isRecording());
    cancelTransferButton_->setAccessibleName(restoring ? QStringLiteral("Cancel restore")
                                                       : QStringLiteral("Cancel backup"));
    transferBar_->setVisible(true);
    // During a restore nothing but the transfer bar takes clicks or keys: the keyboard in the
    // columns goes to its Cancel first.
    if (restoring) handKeyboardOver(*splitter_, *cancelTransferButton_);
    splitter_->setEnabled(!restoring);
}

}  // namespace velto
