#pragma once

#include <QHash>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Velto_Desktop/agents/model/AgentConnections.h"
#include "platform/Uuid.h"

class QGroupBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace velto {

class ConnectionBox;
class GrantCard;
class RowList;
class WorkspaceModel;

// The page of the route `connections` ("Agent Connections"): every agent connection of the
// library with all its grants, active and revoked, the way to create a new local grant, and the
// fixed help on sharing a class snapshot by hand. The page itself never writes: the grant cards
// and the new-grant sheet do. It follows the model's library document, so what a bridge
// records (the client's label, the time of its first read) shows after the next poll; a refresh
// keeps the boxes and cards of the connections and grants that stay, with the blocks open in
// them and the keyboard where it is.
class AgentConnectionsView : public QWidget {
    Q_OBJECT

  public:
    // The widest the column of the page grows; wider windows centre it.
    static constexpr int kColumnWidth = 1000;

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
    // The list of connection boxes, one per stored connection in stored order, each keyed and
    // named after its connection; a library may hold many thousands of grants, so boxes and
    // cards are built as they come near the view.
    RowList* connectionList() const { return connections_; }
    // The connections listed, and the box of the one at `index` when it is built (else null).
    int connectionBoxCount() const;
    QGroupBox* connectionBox(int index) const;
    // The list of a built box's grant cards, keyed by grant id in stored order.
    RowList* grantList(int boxIndex) const;
    // The card of a grant on the page; null when it is not built.
    GrantCard* card(const Uuid& grantID) const;
    // The cards of one box built now, in stored order.
    std::vector<GrantCard*> cards(int boxIndex) const;

  protected:
    void changeEvent(QEvent* event) override;

  private:
    friend class ConnectionBox;

    void render();
    ConnectionBox* makeBox(std::size_t index);
    // Shows the connection and its grants in a box, unless it shows this document's already.
    void showSection(ConnectionBox& box, const ListedConnection& section);
    static void showConnection(QGroupBox* box, const AgentConnection& connection);
    void applyAppearance();

    WorkspaceModel& model_;
    std::string bridgeExecutable_;
    QScrollArea* scroll_;
    QVBoxLayout* column_;
    QLabel* heading_;
    QPushButton* newGrant_;
    QWidget* emptyState_;
    RowList* connections_;
    QGroupBox* snapshotHelp_;
    QLabel* closingNote_;
    // The document the page was drawn from, its connections as listed, and whether the names a
    // card shows (classes, terms, materials) changed with it.
    std::shared_ptr<const ContextState> document_;
    std::vector<ListedConnection> sections_;
    // The blocks the student opened on each grant's card, by grant: a card the list let go far
    // from the view shows them again when it is built once more.
    struct OpenBlocks {
        bool command = false;
        bool configuration = false;
    };
    QHash<QString, OpenBlocks> openBlocks_;
    bool namesChanged_ = true;
    // Counts the documents drawn, so a box shows each one once.
    std::uint64_t drawn_ = 0;
};

}  // namespace velto
