#pragma once

#include <QPointer>
#include <QScrollArea>
#include <map>
#include <optional>

#include "Velto_Desktop/university/model/ConnectionsOverview.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace velto {

class ConnectionSymbol;
class UniversityConnectionManager;
class WorkspaceModel;

// The Connections page: the university accounts of the open library with their status, each
// opening its connection panel, and "Open for Class…" into a class's campus resources. The
// statuses are read again when the page is shown, when the app becomes active, on "Refresh
// Status", whenever the panel changes something and when it closes. The workspace window makes
// a new page for another library.
class ConnectionsOverviewView : public QScrollArea {
    Q_OBJECT

  public:
    explicit ConnectionsOverviewView(WorkspaceModel& model, QWidget* parent = nullptr);
    ~ConnectionsOverviewView() override;

    ConnectionsOverview& overview() { return overview_; }
    // The account whose panel is open; none when no panel is.
    std::optional<UniversitySource> managing() const { return managing_; }
    UniversityConnectionManager* panel() const;
    // Opens the account's panel (what its row's button does).
    void manage(UniversitySource account);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    struct AccountRow {
        QLabel* status;
        ConnectionSymbol* symbol;
        QPushButton* button;
    };

    QWidget* makeAccounts();
    QWidget* makeClassResources();
    void showStatuses();
    void showClassResources();
    void applyAppearance();

    WorkspaceModel& model_;
    ConnectionsOverview overview_;
    std::map<UniversitySource, AccountRow> rows_;
    QVBoxLayout* classResourcesSlot_ = nullptr;
    std::vector<ClassResourceSection> shownSections_;
    bool classResourcesShown_ = false;
    std::optional<UniversitySource> managing_;
    QPointer<UniversityConnectionManager> panel_;
};

}  // namespace velto
