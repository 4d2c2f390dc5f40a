#pragma once

#include <QAbstractButton>
#include <QScrollArea>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/model/Classes.h"

class QGridLayout;
class QMenu;

namespace velto {

struct HomeLayout;
struct SourceMaterial;
class WorkspaceModel;

// One class on the home page: a cover band in the class's colour with its course code (or a
// closed book when the class has no code of its own), then its title and how many materials
// it holds. A click opens the class; the context menu holds the class's commands.
class HomeClassTile : public QAbstractButton {
    Q_OBJECT

  public:
    HomeClassTile(WorkspaceModel& model, ClassEnrollment enrollment, std::int64_t materialCount,
                  QWidget* parent = nullptr);

    const ClassEnrollment& enrollment() const { return enrollment_; }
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
    WorkspaceModel& model_;
    ClassEnrollment enrollment_;
    std::int64_t materialCount_;
    bool hovered_ = false;
};

// The page for the route `welcome`: the student's classes as tiles grouped by term, the five
// newest materials, and the first steps when no class is visible. It derives everything from
// the model each time the model's state or the archive switch changes, and rebuilds only when
// what it shows differs, so a refresh that changes nothing keeps the scroll position and the
// hovered tile.
class WelcomeView : public QScrollArea {
    Q_OBJECT

  public:
    explicit WelcomeView(WorkspaceModel& model, QWidget* parent = nullptr);
    ~WelcomeView() override;

    // The number of tile columns the page's width allows.
    int columnCount() const;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void rebuildIfChanged();
    void rebuild();
    QWidget* makeHeader();
    QWidget* makeSection(std::size_t groupIndex, int columns);
    void addTiles(QGridLayout& grid, std::size_t groupIndex, int row, int columns);
    void createTilesNearView();
    QWidget* makeRecentSection();
    QWidget* makeEmptyCard();
    QWidget* makeRecentRow(const SourceMaterial& material, const ClassEnrollment& enrollment);
    void openRecent(const SourceMaterial& material);

    WorkspaceModel& model_;
    std::unique_ptr<HomeLayout> layout_;
    int shownColumns_ = 0;
    // With many classes, tiles are made only for the rows near the visible area; the other
    // rows wait here as empty stand-ins of the same height.
    struct PendingRow {
        QWidget* standIn;
        QGridLayout* grid;
        std::size_t groupIndex;
        int row;
        int columns;
    };
    bool lazyTiles_ = false;
    std::vector<PendingRow> pendingRows_;
    bool libraryHasClasses_ = false;
    bool restyling_ = false;
};

}  // namespace velto
