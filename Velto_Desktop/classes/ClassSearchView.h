#pragma once

#include <QWidget>
#include <cstdint>
#include <vector>

#include "Velto_Desktop/common/AnnouncedLabel.h"
#include "core/model/Materials.h"
#include "platform/Uuid.h"

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace velto {

struct ContextSearchResult;
class DisclosureGroup;
class RowList;
class SourceScopeControls;
class WorkspaceModel;

// The "Search Sources" tab of a class page: a search over the class's materials, notes and
// lecture transcripts, narrowed to chosen materials or a window of source time, 40 passages a
// page, each opening its exact cited passage in the reader.
//
// The query, the scope and the page on screen are the workspace model's, so a search done
// before shows again when the tab comes back; the view keeps only whether the scope editor is
// open. A changed scope clears the page at once, since it no longer answers the scope shown;
// a changed text does not: the page stays until the next search.
class ClassSearchView : public QWidget {
    Q_OBJECT

  public:
    ClassSearchView(WorkspaceModel& model, Uuid classID, QWidget* parent = nullptr);
    ~ClassSearchView() override;

    // The class's materials the scope editor offers, by title.
    std::vector<SourceMaterial> materials() const;
    // Clears the page on screen and keeps the text and the scope.
    void invalidateResults();
    bool showScope() const;

    QLineEdit* searchField() const { return field_; }
    QPushButton* searchButton() const { return search_; }
    DisclosureGroup* scopeGroup() const { return scope_; }
    SourceScopeControls* scopeControls() const { return controls_; }
    DisclosureGroup* omissionsGroup() const { return omissions_; }
    QWidget* pagingRow() const { return pagingRow_; }
    QLabel* pagingText() const { return pagingText_; }
    QPushButton* previousButton() const { return previous_; }
    QPushButton* nextButton() const { return next_; }
    // The result rows shown, in page order, and the list that holds them.
    std::vector<QWidget*> resultRows() const;
    RowList* resultList() const { return rows_; }
    // The empty-state panels: before any search, and after one that found nothing.
    QWidget* askFirstPanel() const { return askFirst_; }
    QWidget* noResultsPanel() const { return noResults_; }
    QWidget* shownResultsArea() const;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // The parts of the tab, built once in this order by the constructor.
    QHBoxLayout* createSearchRow();
    void createScopeGroup();
    void createOmissionsGroup();
    void createPagingRow();
    void createResultsArea();
    void connectSearching();
    void followModel();

    void run(std::int64_t offset);
    // Whether the time window's ends show the dates a search would use; tells why not.
    bool windowShowsDates();
    void showScopeSummary();
    // With `newOutcome`, the outcome shown (the count, or that nothing was found) is a new
    // search's, heard even when it reads like the last one's.
    void showPage(bool newOutcome = false);
    void showRows();
    void showOmissions();
    QWidget* makeResultLine(std::size_t index);

    WorkspaceModel& model_;
    Uuid classID_;
    QLineEdit* field_;
    QPushButton* search_;
    DisclosureGroup* scope_;
    SourceScopeControls* controls_;
    DisclosureGroup* omissions_;
    QVBoxLayout* omissionLines_;
    QWidget* pagingRow_;
    AnnouncedLabel* pagingText_;
    QPushButton* previous_;
    QPushButton* next_;
    QStackedWidget* results_;
    QWidget* list_;
    RowList* rows_;
    QWidget* askFirst_;
    QWidget* noResults_;
    AnnouncedLabel* noResultsTitle_;
    bool searching_ = false;  // while a search publishes its outcome, field by field
};

}  // namespace velto
