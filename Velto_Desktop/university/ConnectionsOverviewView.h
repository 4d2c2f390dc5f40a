#pragma once

#include <QPointer>
#include <QScrollArea>
#include <map>
#include <optional>

#include "Velto_Desktop/university/model/ConnectionsOverview.h"

class QLabel;
class QPushButton;

namespace velto {

class ConnectionSymbol;
class RowList;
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
    QWidget* makeAccountRow(UniversitySource account, bool first);
    QWidget* makeClassResources();
    void showStatuses();
    void showClassResources();
    void fillClassMenu();
    void applyAppearance();

    WorkspaceModel& model_;
    ConnectionsOverview overview_;
    RowList* accounts_ = nullptr;
    std::map<UniversitySource, AccountRow> rows_;
    // "New Class…" while no class is visible, else "Open for Class…" with its menu; both stay,
    // the one that applies shows.
    QPushButton* newClass_ = nullptr;
    QPushButton* openForClass_ = nullptr;
    std::vector<ClassResourceSection> shownSections_;
    bool classResourcesShown_ = false;
    // The sections changed while the menu was open: it is filled again once it closes.
    bool menuStale_ = false;
    std::optional<UniversitySource> managing_;
    QPointer<UniversityConnectionManager> panel_;
};

}  // namespace velto
