#pragma once

#include <QWidget>
#include <string>
#include <vector>

#include "core/model/Lectures.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace velto {

class DisclosureGroup;
class WorkspaceModel;

// The saved class changes of one lecture, read-only, in a section that starts collapsed: when
// each happened, the class it left and the class it joined (labels as the library names them
// now), and the exact transcript citations that stayed with the class it left, each opening in
// the reader.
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
    // The revisions' rows as shown, top to bottom.
    std::vector<QWidget*> rows() const;

  private:
    // What the rows show; they are rebuilt only when it changes.
    struct Shown {
        std::vector<RecordingAssociationRevision> revisions;
        std::vector<std::string> labels;  // from and to of each revision, in order
        bool operator==(const Shown&) const = default;
    };
    Shown computeShown() const;
    void refresh();
    QWidget* buildRow(const RecordingAssociationRevision& revision, const std::string& from,
                      const std::string& to);

    WorkspaceModel& model_;
    std::vector<RecordingAssociationRevision> history_;
    std::optional<Shown> shown_;
    DisclosureGroup* group_;
    QScrollArea* scroll_;
    QWidget* list_;
    QVBoxLayout* rows_;
};

}  // namespace velto
