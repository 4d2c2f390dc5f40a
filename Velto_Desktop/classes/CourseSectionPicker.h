#pragma once

#include <QWidget>
#include <array>
#include <optional>

#include "Velto_Desktop/classes/model/CourseSection.h"

class QAbstractButton;

namespace velto {

class CourseSectionTab;

// The tab row of a class page: the six tabs side by side in one capsule, each a button with
// its symbol and title, or its title alone when the symbols leave too little room; it never
// wraps. A click selects a tab. To the keyboard the row is one stop, as a tab bar is: Tab
// reaches the selected tab and leaves the row from it; on a tab with keyboard focus, Left and
// Right select and focus the previous and next tab, going round at the ends, and Home and End
// the first and the last. Screen readers find one "Class sections" list of page tabs whose
// selected tab says so.
//
// The selection belongs to the page, which outlives nothing here but reads it to show the
// tab's page: the row writes it when the student picks a tab, then says so.
class CourseSectionPicker : public QWidget {
    Q_OBJECT

  public:
    explicit CourseSectionPicker(CourseSection& selection, QWidget* parent = nullptr);
    ~CourseSectionPicker() override;

    CourseSection selection() const { return selection_; }
    // The tab holding keyboard focus, if one does.
    const std::optional<CourseSection>& focused() const { return focused_; }
    // True while the tabs show their symbols (the row is wide enough for them).
    bool showsSymbols() const { return showsSymbols_; }
    QAbstractButton* tab(CourseSection section) const;

    // Selects a tab as a click does; with `moveFocus` the tab also takes keyboard focus.
    void select(CourseSection section, bool moveFocus = false);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  signals:
    void selectionChanged(CourseSection section);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

  private:
    friend class CourseSectionTab;
    int rowWidth(bool withSymbols) const;
    void placeTabs();
    void markTabStop();
    void setFocused(std::optional<CourseSection> section);

    CourseSection& selection_;
    std::optional<CourseSection> focused_;
    bool showsSymbols_ = true;
    std::array<CourseSectionTab*, kCourseSections.size()> tabs_{};
};

}  // namespace velto
