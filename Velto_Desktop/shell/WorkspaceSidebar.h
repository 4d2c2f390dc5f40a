#pragma once

#include <QWidget>
#include <optional>
#include <vector>

#include "Velto_Desktop/agents/model/ProposalArrivals.h"
#include "Velto_Desktop/model/SidebarNavigation.h"

class QAbstractButton;
class QCheckBox;
class QHBoxLayout;
class QMenu;
class QScrollArea;
class QToolButton;

namespace velto {

class AnnouncedLabel;
class RowList;
class SidebarRow;
class WorkspaceModel;

// The left column of the workspace window: the app's name, the fixed pages, the classes by
// term, the agent pages, the Settings link, the Add menu and the switch for archived classes.
// Clicking a row selects its page in the model; with a row focused, Up and Down move the focus
// and the selection together. It keeps nothing but which row has the focus: the rows follow
// the model's document, selection and archive switch. The rows and the section headers are
// one list keyed by page (and by term), kept across a refresh and updated in place.
class WorkspaceSidebar : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kMinimumWidth = 208;
    static constexpr int kDefaultWidth = 232;
    static constexpr int kMaximumWidth = 310;

    explicit WorkspaceSidebar(WorkspaceModel& model, QWidget* parent = nullptr);
    ~WorkspaceSidebar() override;

    // The page of the row that has the keyboard focus; none when no row has it.
    const std::optional<WorkspaceRoute>& focusedRoute() const { return focusedRoute_; }
    // Up (-1) and Down (+1): whether the key was the sidebar's.
    bool move(int offset);

    // The lines listed now, and the widget of a page's row (null when not listed, or not made
    // now: rows far from the view are not).
    const std::vector<SidebarItem>& items() const { return items_; }
    QAbstractButton* rowButton(const WorkspaceRoute& route) const;
    // The row of a listed page, made when it was not, and scrolled into view: for the keyboard
    // to go to. Null when the page is not listed.
    QAbstractButton* revealRow(const WorkspaceRoute& route);
    // The list of the lines, heard as one list of entries with the section headings among them.
    RowList& rowList() const { return *list_; }
    // The title a listed page's row shows at its width now: whole, or cut to "…" in a sidebar
    // too narrow for it.
    QString shownTitle(const WorkspaceRoute& route) const;
    // The context menu of a listed line (caller owns it), as a right click opens it.
    QMenu* contextMenu(const SidebarItem& item);
    QWidget* settingsLink() const;
    // Draws the icons again in the palette of the current appearance.
    void paintIcons();
    // Puts Settings, Add and Archived right after the rows in the window's tab order, so that
    // Tab goes down the sidebar as it reads. Rows and pages made later join the end of the
    // order: the sidebar calls this after it makes rows, the workspace after it makes a page.
    void orderTabStops();

  signals:
    void settingsRequested();

  private:
    friend class SidebarRow;

    // The parts of the sidebar, built once in this order by the constructor.
    QHBoxLayout* createHeader();
    void setUpRowList();
    QHBoxLayout* createSettingsRow();
    QHBoxLayout* createBottomBar();

    void reloadItems();
    void announceArrivals();
    // Lists `items` in place of the lines listed now. A line of the same page (or a header that
    // says the same) keeps its widget, updated in place, so a refresh moves no keyboard: a
    // screen reader hears no control but a renamed one.
    void showItems(std::vector<SidebarItem> items);
    // The row of a listed page, or that holds `widget`; null when there is none.
    SidebarRow* rowOf(const WorkspaceRoute& route) const;
    SidebarRow* rowHolding(const QWidget* widget) const;
    bool isListed(const WorkspaceRoute& route) const;
    // The rows made now, in the order shown.
    std::vector<SidebarRow*> rows() const;
    // The row the focus ring is on; the ring leaves one row and reaches another, and only those
    // two are painted again.
    void setFocusedRoute(std::optional<WorkspaceRoute> route);
    // Marks the selected row, and scrolls it into view when `bringIntoView`.
    void showSelection(bool bringIntoView);
    void rowClicked(const WorkspaceRoute& route);
    void rowFocusChanged(const WorkspaceRoute& route, bool focused);
    void addCreateItems(QMenu& menu);
    QWidget* makeSectionHeader(const SidebarItem& item);
    int sectionHeaderHeight() const;

    WorkspaceModel& model_;
    std::vector<SidebarItem> items_;
    std::optional<WorkspaceRoute> focusedRoute_;
    bool rebuilding_ = false;  // focus moves while rows are listed anew are not the user's
    mutable int sectionHeaderHeight_ = -1;  // measured when first asked
    QScrollArea* scroll_;
    RowList* list_;
    QToolButton* settingsLink_;
    QToolButton* addMenu_;
    QCheckBox* archivedSwitch_;
    ProposalArrivals arrivals_;
    AnnouncedLabel* arrivalNotice_;
};

}  // namespace velto
