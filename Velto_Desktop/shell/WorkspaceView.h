#pragma once

#include <QWidget>
#include <chrono>
#include <string>

#include "Velto_Desktop/common/AnnouncedLabel.h"

class QAbstractButton;
class QLabel;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QTimer;

namespace velto {

class Presenter;
class WorkspaceModel;
class WorkspaceSidebar;

// The content of the workspace window: the sidebar and the page of the selected route side by
// side, the banner about unavailable payloads above the page and the notice below it, and under
// both columns the bar of a running backup or restore. During a restore the columns take no
// clicks or keys; the transfer bar stays usable so the restore can be cancelled. It also keeps
// the model looking for changes on disk: every 5 seconds once it is on the screen, and whenever
// the app becomes active. It keeps no state: everything shown is read from the model.
class WorkspaceView : public QWidget {
    Q_OBJECT

  public:
    static constexpr std::chrono::milliseconds kPollInterval{5'000};

    explicit WorkspaceView(WorkspaceModel& model, QWidget* parent = nullptr);
    ~WorkspaceView() override;

    WorkspaceSidebar& sidebar() const { return *sidebar_; }
    QSplitter& splitter() const { return *splitter_; }
    Presenter& presenter() const { return *presenter_; }
    const QTimer& pollTimer() const { return *pollTimer_; }
    // The page the detail column shows now. Its object name says which page it is
    // ("welcome", "classDetail", "libraryUnavailable", ...).
    QWidget* page() const;
    QWidget& payloadBanner() const { return *payloadBanner_; }
    QWidget& noticeBanner() const { return *noticeBanner_; }
    QWidget& transferBar() const { return *transferBar_; }

  signals:
    void settingsRequested();

  protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    // The parts of the view, built once in this order by the constructor.
    void buildPayloadBanner();
    void buildNoticeBanner();
    void buildSplitView();
    void buildTransferBar();
    void followModel();
    void connectPolling();

    void showPage();
    void showPayloadBanner();
    void showNotice();
    void showNoticeNow();
    void showTransfer();
    void applyAppearance();
    QWidget* makeLibraryUnavailablePage();
    // The sidebar's row of the page shown, for the keyboard to go to: made and scrolled into
    // view when it was not; null when it is not listed.
    QAbstractButton* shownPagesRow() const;

    WorkspaceModel& model_;
    WorkspaceSidebar* sidebar_;
    QSplitter* splitter_;
    QStackedWidget* pages_;
    std::string pageKey_;  // which page is shown, and for whom: a new key builds a fresh page
    QWidget* payloadBanner_;
    QLabel* payloadText_;
    QWidget* noticeBanner_;
    AnnouncedLabel* noticeText_;
    bool noticeWaits_ = false;  // for the keyboard to be back from a sheet that just closed
    QWidget* transferBar_;
    QLabel* transferText_;
    QPushButton* stopRecordingButton_;
    QPushButton* cancelTransferButton_;
    QTimer* pollTimer_;
    Presenter* presenter_;
};

}  // namespace velto
