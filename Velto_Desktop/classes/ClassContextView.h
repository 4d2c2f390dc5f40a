#pragma once

#include <QWidget>
#include <optional>
#include <string>

#include "Velto_Desktop/classes/model/CourseCover.h"
#include "Velto_Desktop/classes/model/CourseSection.h"
#include "core/model/Classes.h"

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace velto {

class CourseSectionPicker;
class WorkspaceModel;

// The page of one class: the course cover with the class's identity, term, archive state,
// counts and actions menu, the tab row, and the page of the selected tab under it.
//
// The window builds a new page whenever another class is shown, so what the page keeps for
// itself lasts exactly as long as its class stays on screen: the selected tab, and the few
// values of the tab pages that must survive a visit to another tab (the material filter and
// the expanded material, the selected lecture and the unassigned-lectures switch). Everything
// else a tab page holds starts over each time its tab is shown. The cover follows the
// library document, so a refresh that renames the term or adds a lecture shows at once.
class ClassContextView : public QWidget {
    Q_OBJECT

  public:
    ClassContextView(WorkspaceModel& model, ClassEnrollment enrollment, QWidget* parent = nullptr);
    ~ClassContextView() override;

    // The title key: the trimmed course code, else the title.
    QString navigationTitle() const;
    const CourseCover& cover() const { return cover_; }
    CourseSection selectedTab() const { return selectedTab_; }
    CourseSectionPicker& picker() const { return *picker_; }
    // The page of the selected tab.
    QWidget* tabPage() const { return tabPage_; }
    QToolButton* classActionsButton() const { return actions_; }

    // What the page keeps for its tabs: the values their pages are bound to.
    std::string& materialFilter() { return materialFilter_; }
    std::optional<Uuid>& expandedMaterial() { return expandedMaterial_; }
    std::optional<Uuid>& selectedRecording() { return selectedRecording_; }
    bool& showUnassigned() { return showUnassigned_; }

  private:
    QWidget* makeCover();
    void showCover();
    void showTab();
    // The class as the library document has it now; the record the page was built with once
    // the class has left the document (the window then replaces the page).
    const ClassEnrollment& currentEnrollment();

    WorkspaceModel& model_;
    ClassEnrollment enrollment_;
    CourseCover cover_;

    CourseSection selectedTab_ = CourseSection::materials;
    std::string materialFilter_;
    std::optional<Uuid> expandedMaterial_;
    std::optional<Uuid> selectedRecording_;
    bool showUnassigned_ = false;

    QWidget* coverCard_ = nullptr;
    QLabel* badge_ = nullptr;
    QLabel* term_ = nullptr;
    QWidget* archived_ = nullptr;
    QToolButton* actions_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* details_ = nullptr;
    QLabel* materialCount_ = nullptr;
    QLabel* entryCount_ = nullptr;
    QLabel* lectureCount_ = nullptr;
    CourseSectionPicker* picker_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QWidget* tabPage_ = nullptr;
};

}  // namespace velto
