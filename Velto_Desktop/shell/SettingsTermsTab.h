#pragma once

#include <QWidget>
#include <unordered_map>
#include <vector>

#include "core/model/Classes.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace velto {

class Divider;
class RowList;
class SettingsCard;
class WorkspaceModel;

// The settings window's "Terms" tab: every term of the library in its order, archived ones
// included, each with "Edit…" and its "Archived" switch, and "Create a Term…".
class SettingsTermsTab : public QWidget {
    Q_OBJECT

  public:
    explicit SettingsTermsTab(WorkspaceModel& model, QWidget* parent = nullptr);

    // The date line of a term: "start – end" as year-month-day, only when both are set.
    static QString dateRange(const AcademicTerm& term);

  private:
    struct Row {
        QWidget* widget;
        Divider* divider;  // above the row, but for the first
        QLabel* name;
        QLabel* zone;
        QLabel* dates;
        QPushButton* edit;
        QCheckBox* archived;
    };

    void showTerms();
    Row makeRow(const AcademicTerm& term);
    void fillRow(Row& row, const AcademicTerm& term, std::size_t index);
    void archive(Uuid termID, bool archived);

    WorkspaceModel& model_;
    QPushButton* create_;
    SettingsCard* card_;
    SettingsCard* noTerms_;
    RowList* rows_;
    std::vector<AcademicTerm> shown_;
    bool shownOnce_ = false;
    std::unordered_map<QWidget*, Row> rowsByWidget_;
};

}  // namespace velto
