#pragma once

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace velto {

class UniversitySourceBrowser;

// A button of the browser. None takes Return, which belongs to the search field.
QPushButton* browserButton(const QString& title, const char* objectName);

// The source's own controls in a source browser, shown once the source is connected. Each is
// a thin column over the browser's state: it shows what the state says whenever showState() runs,
// and hands every press and choice to the browser.

// Canvas: load the courses, choose a course and a kind of material, browse, and come back
// from a module to the course's modules.
class CanvasBrowserControls : public QWidget {
    Q_OBJECT

  public:
    explicit CanvasBrowserControls(UniversitySourceBrowser& browser, QWidget* parent = nullptr);

    void showState();

    QPushButton* coursesButton() const { return coursesButton_; }
    QComboBox* coursePicker() const { return coursePicker_; }
    QLabel* noCoursesLabel() const { return noCourses_; }
    QPushButton* moreCoursesButton() const { return moreCourses_; }
    QComboBox* kindPicker() const { return kindPicker_; }
    QPushButton* browseButton() const { return browse_; }
    QPushButton* allModulesButton() const { return allModules_; }
    QLabel* moduleTitle() const { return moduleTitle_; }

  private:
    void showCourses();

    UniversitySourceBrowser& browser_;
    QPushButton* coursesButton_;
    QWidget* courseRow_;
    QComboBox* coursePicker_;
    QLabel* noCourses_;
    QPushButton* moreCourses_;
    QWidget* kindRow_;
    QComboBox* kindPicker_;
    QPushButton* browse_;
    QWidget* moduleRow_;
    QPushButton* allModules_;
    QLabel* moduleTitle_;
};

// Drive, Gmail and Calendar: the search field with its "Search" button, and for Gmail and
// Calendar a caption under it. Nothing is searched while typing; Return and "Search" search
// for text that is not blank.
class GoogleSearchControls : public QWidget {
    Q_OBJECT

  public:
    explicit GoogleSearchControls(UniversitySourceBrowser& browser, QWidget* parent = nullptr);

    void showState();

    QLineEdit* searchField() const { return field_; }
    QPushButton* searchButton() const { return search_; }
    // Null for Drive.
    QLabel* caption() const { return caption_; }

  private:
    UniversitySourceBrowser& browser_;
    QLineEdit* field_;
    QPushButton* search_;
    QLabel* caption_ = nullptr;
};

}  // namespace velto
