#pragma once

#include <QPointer>
#include <QWidget>
#include <map>
#include <optional>
#include <vector>

#include "core/model/History.h"
#include "platform/Uuid.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace velto {

class ActivityEditor;
class WorkspaceModel;

// The History tab of a class: its entries newest event first, each with its kind and author,
// when it happened, its text, exact cited sources, an agent answer's reviewed input context
// and, for one entry at a time, every revision the library kept of it. "Log an Entry…" asks
// the window for the new entry sheet, "Correct" opens the correction sheet of an entry over
// this page, and every source opens in the reader. Follows the model's library document and
// rebuilds only when what it shows changed.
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
    // The row of an entry shown now, or null.
    QWidget* row(const Uuid& entryID) const;
    ActivityEditor* correctionSheet() const { return correctionSheet_; }

  private:
    // What the list shows: the entries and, for the expanded one, its revisions.
    struct Shown {
        std::vector<ActivityEntry> entries;
        std::vector<ActivityRevision> revisions;
        std::optional<Uuid> expanded;
        bool operator==(const Shown&) const = default;
    };

    // A row as it was built, with what it shows: a refresh rebuilds only the rows whose entry
    // or expansion changed, and keeps the others (their widgets, focus and selection).
    struct BuiltRow {
        ActivityEntry entry;
        std::optional<std::vector<ActivityRevision>> revisions;
        QWidget* widget = nullptr;
    };

    Shown computeShown() const;
    void refreshList();
    QWidget* buildRow(const ActivityEntry& entry, const std::vector<ActivityRevision>* revisions);
    QWidget* buildRevisionCard(const ActivityRevision& revision, const ActivityEntry& entry);
    void open(const SourceCitation& citation);

    WorkspaceModel& model_;
    Uuid classID_;
    std::optional<Uuid> showHistory_;
    std::optional<Shown> shown_;
    std::map<Uuid, BuiltRow> built_;
    QPushButton* logButton_;
    QWidget* emptyState_;
    QScrollArea* scroll_;
    QWidget* list_;
    QVBoxLayout* rows_;
    QPointer<ActivityEditor> correctionSheet_;
};

}  // namespace velto
