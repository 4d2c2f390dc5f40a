#pragma once

#include <QPointer>
#include <QWidget>
#include <optional>
#include <unordered_set>
#include <vector>

#include "core/model/ContextState.h"
#include "core/model/History.h"
#include "platform/Uuid.h"

class QPushButton;
class QScrollArea;

namespace velto {

class ActivityEditor;
class RowList;
class WorkspaceModel;

// The History tab of a class: its entries newest event first, each with its kind and author,
// when it happened, its text, exact cited sources, an agent answer's reviewed input context
// and, for one entry at a time, every revision the library kept of it. "Log an Entry…" asks
// the window for the new entry sheet, "Correct" opens the correction sheet of an entry over
// this page, and every source opens in the reader. Follows the model's library document: only
// the rows in or near view exist as widgets, and a refresh builds again only those whose entry
// or expansion changed, keeping the others (the keyboard in them, open full texts) where they
// were on screen.
class ActivityHistoryView : public QWidget {
    Q_OBJECT

  public:
    ActivityHistoryView(WorkspaceModel& model, Uuid classID, QWidget* parent = nullptr);

    // The class's entries in the order shown, from the model's document now.
    std::vector<ActivityEntry> entries() const;
    // The entry whose correction history is shown, if any.
    const std::optional<Uuid>& expandedEntry() const { return showHistory_; }
    // The foot-line button's action: shows this entry's history, or hides it when shown.
    void toggleHistory(const Uuid& entryID);
    // The "Correct" action: the correction sheet of this entry over the page.
    void correct(const ActivityEntry& entry);

    QPushButton* logButton() const { return logButton_; }
    QWidget* emptyState() const { return emptyState_; }
    RowList* list() const { return list_; }
    QScrollArea* scrollArea() const { return scroll_; }
    // The row of an entry built now (in or near view), or null.
    QWidget* row(const Uuid& entryID) const;
    // Scrolls the entry's row to the top of the list and returns it; null for an entry not
    // listed.
    QWidget* revealRow(const Uuid& entryID);
    ActivityEditor* correctionSheet() const { return correctionSheet_; }

  private:
    friend class HistoryRow;

    // What the list shows, drawn from one revision of the library document (held here, so the
    // entry pointers stay good until the next refresh).
    struct Shown {
        std::shared_ptr<const ContextState> document;
        std::vector<const ActivityEntry*> entries;
        std::optional<Uuid> expanded;
        std::vector<const ActivityRevision*> revisions;  // of the expanded entry
    };

    Shown computeShown() const;
    void refreshList();
    QWidget* buildRevisionCard(const ActivityRevision& revision, const ActivityEntry& entry);
    // The reviewed input context of the entry or revision `shownBy`, open as the student left it.
    QWidget* inputContextView(const std::optional<std::vector<SourceCitation>>& manifest,
                              const Uuid& shownBy);
    void open(const SourceCitation& citation);

    WorkspaceModel& model_;
    Uuid classID_;
    std::optional<Uuid> showHistory_;
    // The entries and revisions whose whole body was asked for: a row built again (scrolled
    // back into view, or after a refresh) shows it the same way.
    std::unordered_set<Uuid> fullTextShown_;
    // The entries and revisions whose reviewed input context the student opened, likewise.
    std::unordered_set<Uuid> inputContextShown_;
    Shown shown_;
    QPushButton* logButton_;
    QWidget* emptyState_;
    QScrollArea* scroll_;
    RowList* list_;
    QPointer<ActivityEditor> correctionSheet_;
};

}  // namespace velto
