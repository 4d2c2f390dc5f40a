#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Velto_Desktop/classes/model/MaterialLibrary.h"
#include "Velto_Desktop/common/RowKeyEdits.h"
#include "platform/Uuid.h"

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QScrollArea;
class QStackedLayout;
class QToolButton;
namespace velto {

class ClassDriveFolderActions;
class CourseworkReviewView;
class RowList;
class WorkspaceModel;

// The Materials tab of a class page: the class's materials newest first under a filter, every
// way of adding material, the class's Google Drive folder row, and one row per material with
// its actions and, for one material at a time, its immutable revision history. The expanded
// material and the filter text belong to the class page, which outlives this tab page, so they
// survive a visit to another tab.
//
// Rows are built as they scroll into view, and a change of the library that leaves what the
// page shows as it was disturbs nothing: a refresh compares and rebuilds only the built rows,
// keeping those that show the same (with their focus), and the row in view where it was.
class MaterialLibraryView : public QWidget {
    Q_OBJECT

  public:
    MaterialLibraryView(WorkspaceModel& model, Uuid classID, std::optional<Uuid>& expandedMaterial,
                        std::string& filter, QWidget* parent = nullptr);
    ~MaterialLibraryView() override;

    const MaterialLibrary& library() const { return library_; }

    // What the content area shows.
    enum class Content { noMaterials, noMatches, list };
    Content content() const;

    // The header.
    QLineEdit* filterField() const { return filterField_; }
    bool filterFocused() const;
    QToolButton* clearFilterButton() const { return clearFilter_; }
    QWidget* header() const { return header_; }
    QWidget* importActions() const { return importActions_; }
    QPushButton* universityServicesButton() const { return universityServices_; }
    QMenu* addMaterialMenu() const { return addMaterialMenu_; }
    // The Drive folder row (hidden while the class is not in the library).
    QWidget* driveRow() const { return driveRow_; }
    QLabel* driveStatus() const { return driveStatus_; }
    QPushButton* clearFilterOfEmptyState() const { return clearFilterOfEmptyState_; }
    QScrollArea* list() const { return scroll_; }
    RowList* rows() const { return rows_; }

    // The material ids the list shows, and how many rows are built now.
    std::vector<Uuid> visibleIDs() const;
    int builtRowCount() const;
    // A built row, or null; its actions menu.
    QWidget* row(const Uuid& materialID) const;
    QMenu* actionsMenu(const Uuid& materialID) const;

    // The open coursework review sheet, or null.
    CourseworkReviewView* reviewSheet() const;

    // The row actions that need the page.
    void reviewCoursework(const SourceMaterial& material);
    void revise(const Uuid& materialID);
    void relink(const Uuid& revisionID);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // The parts of the page, built once in this order by the constructor.
    QWidget* createFilterField(const std::string& filter);
    void createImportActions();
    void createDriveRow();
    void createEmptyStates();
    void createList();
    void connectControls();

    // What one row shows: a change of any of it rebuilds that row.
    struct ShownRow {
        SourceMaterial material;
        std::optional<MaterialRevision> current;
        // The revisions, newest first, only while the row's history is open.
        std::optional<std::vector<MaterialRevision>> history;
        bool last = false;
        bool operator==(const ShownRow&) const = default;
    };

    void setFilterText(const QString& text);
    void refreshDriveRow();
    void refreshList();
    // When the listing holds the same materials in the same places as the one laid out, both
    // unfiltered: whether every row built shows what it would show now, without a pass over the
    // list. One that shows something else needs the list laid out again, which shows it anew
    // where it is.
    bool builtRowsShowTheSame() const;
    // Brings a row built for the material now at `index` up to date; false when it must be
    // built again.
    bool showAgain(QWidget& row, std::size_t index);
    // What the row at this index of the listing shows.
    ShownRow shownAt(std::size_t index) const;
    QWidget* buildRow(const ShownRow& shown);
    QWidget* buildHistoryLine(const SourceMaterial& material, const MaterialRevision& revision);
    QMenu* buildActionsMenu(const ShownRow& shown, QWidget* parent);

    WorkspaceModel& model_;
    MaterialLibrary library_;
    // The listing shown, drawn from one revision of the library document (held here, so the
    // listing's pointers stay good until the next refresh).
    std::shared_ptr<const ContextState> document_;
    MaterialListing listing_;
    RowKeyEdits<ListedMaterial> keys_;
    // The listing laid out, when it was the class's whole list (see MirrorIndex::Listing).
    MirrorIndex::Listing shownListing_;

    QWidget* header_;
    QLineEdit* filterField_ = nullptr;
    QToolButton* clearFilter_;
    QWidget* importActions_;
    QPushButton* universityServices_;
    QMenu* addMaterialMenu_;
    QWidget* driveRow_;
    QLabel* driveStatus_;
    ClassDriveFolderActions* driveActions_ = nullptr;
    QStackedLayout* content_;
    QWidget* noMaterials_;
    QWidget* noMatches_;
    QPushButton* clearFilterOfEmptyState_;
    QScrollArea* scroll_;
    QWidget* column_;
    RowList* rows_;
    // What each row built shows.
    std::unordered_map<QWidget*, ShownRow> shownByRow_;
    QPointer<CourseworkReviewView> reviewSheet_;
};

}  // namespace velto
