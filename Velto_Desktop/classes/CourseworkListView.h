#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

#include "Velto_Desktop/classes/model/CourseworkList.h"

class QPushButton;
class QStackedLayout;

namespace velto {

class CourseworkEditor;
class CourseworkReviewView;
class RowList;
class WorkspaceModel;

// The Coursework tab of a class: its assignments, readings and exams by title, each with its
// done mark, kind and status, official deadline, the reviewed Canvas source it came from,
// related class materials and submission link. The page changes nothing itself: it opens the
// coursework editor, University Services, the review of an item's saved Canvas facts and the
// source reader. It follows the model's library document: a refresh keeps the rows of items
// that show the same, and builds again only those that changed.
class CourseworkListView : public QWidget {
    Q_OBJECT

  public:
    CourseworkListView(WorkspaceModel& model, Uuid classID, QWidget* parent = nullptr);
    ~CourseworkListView() override;

    const CourseworkList& list() const { return list_; }
    QPushButton* universityServicesButton() const { return universityServices_; }
    QPushButton* addButton() const { return add_; }
    // True while the empty-state placeholder is shown.
    bool showsEmptyState() const;
    // The item rows, in the order shown.
    QList<QWidget*> rows() const;
    RowList* rowList() const { return rowList_; }
    // The open sheets (null when closed).
    CourseworkEditor* editSheet() const;
    CourseworkReviewView* reviewSheet() const;

  private:
    friend class CourseworkRow;

    void refresh();
    void edit(const CourseworkItem& item);
    void review(const CourseworkItem& item);

    WorkspaceModel& model_;
    CourseworkList list_;
    QPushButton* universityServices_;
    QPushButton* add_;
    QStackedLayout* pages_;
    QWidget* emptyState_;
    RowList* rowList_;
    // The items listed, in the order shown.
    std::vector<CourseworkItem> entries_;
    QPointer<CourseworkEditor> editSheet_;
    QPointer<CourseworkReviewView> reviewSheet_;
};

}  // namespace velto
