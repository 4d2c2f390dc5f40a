#pragma once

#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "core/model/Lectures.h"

class QScrollArea;

namespace velto {

class DisclosureGroup;
class RowList;
class WorkspaceModel;

// The saved class changes of one lecture, read-only, in a section that starts collapsed: when
// each happened, the class it left and the class it joined (labels as the library names them
// now), and the exact transcript citations that stayed with the class it left, each opening in
// the reader. A refresh keeps each change's row (and the keyboard on its links), bringing its
// class labels up to date in place.
class RecordingAssociationHistoryView : public QWidget {
    Q_OBJECT

  public:
    RecordingAssociationHistoryView(WorkspaceModel& model,
                                    std::vector<RecordingAssociationRevision> history,
                                    QWidget* parent = nullptr);

    // A newer history of the same lecture; the section stays as open or closed as it was.
    void setHistory(std::vector<RecordingAssociationRevision> history);

    DisclosureGroup* group() const { return group_; }
    QScrollArea* scrollArea() const { return scroll_; }
    RowList* list() const { return list_; }
    // The revisions' rows built now, top to bottom.
    std::vector<QWidget*> rows() const;

  private:
    // What the rows show.
    struct Shown {
        std::vector<RecordingAssociationRevision> revisions;
        std::vector<std::string> labels;  // from and to of each revision, in order
        bool operator==(const Shown&) const = default;
    };
    Shown computeShown() const;
    void refresh();
    QWidget* buildRow(std::size_t index);
    QString rowName(std::size_t index) const;

    WorkspaceModel& model_;
    std::vector<RecordingAssociationRevision> history_;
    std::optional<Shown> shown_;
    DisclosureGroup* group_;
    QScrollArea* scroll_;
    RowList* list_;
};

}  // namespace velto
