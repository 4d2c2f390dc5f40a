#pragma once

#include <QWidget>
#include <vector>

#include "core/model/Classes.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace velto {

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
        QLabel* name;
        QLabel* zone;
        QLabel* dates;
        QPushButton* edit;
        QCheckBox* archived;
    };

    void showTerms();
    void putRowsBeforeCreate();
    Row makeRow(const AcademicTerm& term);
    void fillRow(Row& row, const AcademicTerm& term);
    void archive(Uuid termID, bool archived);

    WorkspaceModel& model_;
    QWidget* list_;
    QPushButton* create_;
    SettingsCard* card_ = nullptr;
    std::vector<AcademicTerm> shown_;
    std::vector<Row> rows_;
};

}  // namespace velto
