#pragma once

#include <QWidget>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/Uuid.h"

class QGroupBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace velto {

class ContextState;
struct ListedConnection;
class GrantCard;
class WorkspaceModel;

// The page of the route `connections` ("Agent Connections"): every agent connection of the
// library with all its grants, active and revoked, the way to create a new local grant, and the
// fixed help on sharing a class snapshot by hand. The page itself never writes: the grant cards
// and the new-grant sheet do. It follows the model's library document, so what a bridge
// records (the client's label, the time of its first read) shows after the next poll.
class AgentConnectionsView : public QWidget {
    Q_OBJECT

  public:
    // The widest the column of the page grows; wider windows centre it.
    static constexpr int kColumnWidth = 1000;
    // Boxes and cards built at first, and added each time the student scrolls near the end of
    // those built: a library may hold many thousands of grants.
    static constexpr std::size_t kCardBatch = 6;

    // `bridgeExecutable` is the bridge path the cards show; by default the one beside this
    // program.
    explicit AgentConnectionsView(WorkspaceModel& model, QWidget* parent = nullptr);
    AgentConnectionsView(WorkspaceModel& model, std::string bridgeExecutable,
                         QWidget* parent = nullptr);
    ~AgentConnectionsView() override;

    QScrollArea* scrollArea() const { return scroll_; }
    // The page's column, its items top to bottom.
    QVBoxLayout* column() const { return column_; }
    QLabel* heading() const { return heading_; }
    QPushButton* newGrantButton() const { return newGrant_; }
    QWidget* emptyState() const { return emptyState_; }
    QGroupBox* snapshotHelp() const { return snapshotHelp_; }
    QLabel* closingNote() const { return closingNote_; }
    // The connection boxes in stored order; each is named after its connection's id.
    int connectionBoxCount() const { return static_cast<int>(boxes_.size()); }
    QGroupBox* connectionBox(int index) const { return boxes_.at(static_cast<std::size_t>(index)); }
    // Every connection and grant of the library is built (none waits for scrolling).
    bool showsEverything() const { return complete_; }
    // Builds the next batch of boxes and cards, as scrolling near the end does.
    void showMore();
    // showMore() while the cards built end less than a screen below the view.
    void showMoreNearTheEnd();
    // The card of a grant on the page; null when it is not shown.
    GrantCard* card(const Uuid& grantID) const;
    // The cards of one box, in stored order.
    std::vector<GrantCard*> cards(int boxIndex) const;

  protected:
    void changeEvent(QEvent* event) override;

  private:
    // Each connection's id with its grants' ids, in page order.
    using CardLayout = std::vector<std::pair<Uuid, std::vector<Uuid>>>;

    void render();
    CardLayout layoutWithinBudget(const std::vector<ListedConnection>& sections);
    void takeDownBoxes(const CardLayout& layout);
    void buildBoxes(const std::vector<ListedConnection>& sections, CardLayout layout);
    void showTexts(const std::vector<ListedConnection>& sections, bool namesChanged);
    // The layout keeps every box and card shown, in the same places, and adds to them.
    bool extendsShown(const CardLayout& layout) const;

    QGroupBox* makeBox();
    void applyAppearance();

    WorkspaceModel& model_;
    std::string bridgeExecutable_;
    QScrollArea* scroll_;
    QVBoxLayout* column_;
    QLabel* heading_;
    QPushButton* newGrant_;
    QWidget* emptyState_;
    QVBoxLayout* boxColumn_;
    QGroupBox* snapshotHelp_;
    QLabel* closingNote_;
    std::vector<QGroupBox*> boxes_;
    // What the boxes show.
    CardLayout shown_;
    // One card per grant, kept across refreshes so its open blocks stay open.
    std::map<Uuid, GrantCard*> cards_;
    // The document the page was drawn from, and how far the built cards reach.
    std::shared_ptr<const ContextState> document_;
    std::size_t cardBudget_ = kCardBatch;
    bool complete_ = true;
};

}  // namespace velto
