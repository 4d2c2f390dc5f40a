#pragma once

#include <QScrollArea>
#include <QString>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "Velto_Desktop/common/ListItemButton.h"
#include "core/model/Classes.h"
#include "core/model/Materials.h"

class QLabel;
class QMenu;
class QPushButton;

namespace velto {

struct HomeLayout;
class RowList;
class WorkspaceModel;

// One class on the home page: a cover band in the class's colour with its course code (or a
// closed book when the class has no code of its own), then its title and how many materials
// it holds. A click opens the class; the context menu holds the class's commands. It is an item
// of its term's list of tiles, named by the class's label, and follows the class in place.
class HomeClassTile : public ListItemButton {
    Q_OBJECT

  public:
    HomeClassTile(WorkspaceModel& model, ClassEnrollment enrollment, std::int64_t materialCount,
                  QWidget* parent = nullptr);

    const ClassEnrollment& enrollment() const { return enrollment_; }
    // Shows the class as it reads now (renamed, archived, another count): the tile stays, and
    // with it the keyboard and the pointer's hover.
    void showClass(ClassEnrollment enrollment, std::int64_t materialCount);
    bool hovered() const { return hovered_; }
    // Whether the cover shows the course code (else the closed book).
    bool showsCourseCode() const;
    // The line under the title: "Archived" or "<n> material(s)".
    QString detailText() const;

    // A new context menu for the tile; the caller owns it.
    QMenu* contextMenu();

    // Every tile has this height: a cover band, two lines of title and the detail line.
    static int tileHeight();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    void showNames();

    WorkspaceModel& model_;
    ClassEnrollment enrollment_;
    std::int64_t materialCount_;
    bool hovered_ = false;
};

// The page for the route `welcome`: the student's classes as tiles grouped by term, the five
// newest materials, and the first steps when no class is visible. It derives everything from
// the model each time the model's state or the archive switch changes and, when what it shows
// differs, brings its parts up to date in place: the tiles and the recent materials are lists
// keyed by their class and material, so a refresh keeps the scroll position, the hovered tile
// and the keyboard, and a long list of classes makes only the tiles near the view.
class WelcomeView : public QScrollArea {
    Q_OBJECT

  public:
    explicit WelcomeView(WorkspaceModel& model, QWidget* parent = nullptr);
    ~WelcomeView() override;

    // The number of tile columns the page's width allows.
    int columnCount() const;
    // The page's lists: the sections of the terms, the tiles of the section at `index` (null
    // when there is none), and the recent materials.
    RowList& sectionList() const { return *sections_; }
    RowList* tileList(std::size_t index) const;
    RowList& recentList() const { return *recent_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    QWidget* makeHeader();
    QWidget* makeEmptyCard();
    QWidget* makeRecentSection();
    QPushButton* makeAgentsLink();
    void restyle();

    void refreshIfChanged();
    void refresh();
    void showSections();
    void showRecentMaterials();
    void showEmptyCard();
    void showColumns();
    void openRecent(const SourceMaterial& material);

    WorkspaceModel& model_;
    std::unique_ptr<HomeLayout> layout_;
    bool libraryHasClasses_ = false;
    int shownColumns_ = 0;
    // The materials of `recent` listed, in the order shown, with the label of each one's class.
    std::vector<std::pair<SourceMaterial, QString>> recentShown_;

    QLabel* summary_;
    QPushButton* newClass_;
    RowList* sections_;
    QWidget* emptyCard_;
    QLabel* emptyTitle_;
    QLabel* emptyDescription_;
    QPushButton* showArchived_;
    QPushButton* newClassFromCard_;
    QWidget* recentSection_;
    RowList* recent_;
    QPushButton* agents_;
};

}  // namespace velto
