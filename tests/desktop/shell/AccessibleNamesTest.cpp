// Every field a student can type into or choose from, and every button that shows only an icon,
// has a name in the accessibility tree: on every page of the window, every tab of a class page,
// every sheet the window presents and every settings tab. A placeholder is only a hint (it
// becomes the description), so a field named by nothing else fails here.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTest>
#include <QTextEdit>
#include <memory>
#include <string>
#include <vector>

#include "Velto_Desktop/classes/ClassContextView.h"
#include "Velto_Desktop/classes/CourseSectionPicker.h"
#include "Velto_Desktop/editors/ActivityEditor.h"
#include "Velto_Desktop/editors/CourseworkEditor.h"
#include "Velto_Desktop/editors/EditorFrame.h"
#include "Velto_Desktop/model/UniversitySource.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/shell/DesktopSettingsView.h"
#include "Velto_Desktop/shell/Presenter.h"
#include "Velto_Desktop/shell/WorkspaceView.h"
#include "Velto_Desktop/shell/WorkspaceWindow.h"
#include "tests/desktop/shell/WorkspaceWindowTesting.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/HistoryTesting.h"
#include "tests/support/ModelFixtures.h"

namespace velto {
namespace accessible_names_test {

using testing::pumpUntil;

// The parts Qt builds inside a control (the text line of a spin box or a combo box, the clear
// button of a line edit, the scroll buttons of a tab bar) are named through their control.
bool isPartOfAControl(const QWidget& widget) {
    const QWidget* parent = widget.parentWidget();
    return parent &&
           (qobject_cast<const QAbstractSpinBox*>(parent) ||
            qobject_cast<const QComboBox*>(parent) || qobject_cast<const QLineEdit*>(parent) ||
            qobject_cast<const QTabBar*>(parent));
}

bool needsAName(const QWidget& widget) {
    if (qobject_cast<const QLineEdit*>(&widget) || qobject_cast<const QTextEdit*>(&widget) ||
        qobject_cast<const QPlainTextEdit*>(&widget) ||
        qobject_cast<const QAbstractSpinBox*>(&widget) || qobject_cast<const QComboBox*>(&widget))
        return true;
    // A button that shows only an icon says nothing by itself.
    if (const auto* button = qobject_cast<const QAbstractButton*>(&widget))
        return button->text().trimmed().isEmpty();
    return false;
}

QString describe(const QWidget& widget) {
    QString text = QString::fromLatin1(widget.metaObject()->className());
    if (!widget.objectName().isEmpty()) text += QStringLiteral(" \"") + widget.objectName() + '"';
    if (const auto* line = qobject_cast<const QLineEdit*>(&widget))
        text += QStringLiteral(" placeholder \"") + line->placeholderText() + '"';
    if (const auto* button = qobject_cast<const QAbstractButton*>(&widget))
        text += QStringLiteral(" tooltip \"") + button->toolTip() + '"';
    for (const QWidget* up = widget.parentWidget(); up; up = up->parentWidget())
        if (!up->objectName().isEmpty()) {
            text += QStringLiteral(" in ") + up->objectName();
            break;
        }
    return text;
}

// The showing controls under `root` that have no accessible name.
std::vector<std::string> unnamedControls(QWidget& root) {
    std::vector<std::string> unnamed;
    QList<QWidget*> widgets = root.findChildren<QWidget*>();
    widgets.prepend(&root);
    for (QWidget* widget : widgets) {
        if (!widget->isVisible() || isPartOfAControl(*widget) || !needsAName(*widget)) continue;
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        const QString name = accessible ? accessible->text(QAccessible::Name) : QString();
        if (name.trimmed().isEmpty()) unnamed.push_back(describe(*widget).toStdString());
    }
    return unnamed;
}

class AccessibleNamesTest : public testing::WorkspaceWindowFixture<>, public ::testing::Test {
  protected:
    // The fictional library of "--demo" launches: classes with materials, terms, an archived
    // class, in the real window.
    void SetUp() override {
        model_ = std::make_unique<WorkspaceModel>(host_, library_.launch({"--demo"}));
        model_->init();
        ASSERT_TRUE(model_->isReady());
        ASSERT_FALSE(model_->state().classes.empty());
        // And the rows the demo has none of: a history entry, coursework, an agent's grant and
        // its proposal waiting for review.
        const Uuid classID = model_->state().classes.front().id;
        testing::storeEntry(library_.repository(),
                            fixtures::activity(classID, fixtures::uuid(20), fixtures::uuid(21),
                                               "Entropy never decreases.")
                                .entry);
        library_.update([&](ContextState& state) {
            state.coursework.push_back(fixtures::courseworkItem(fixtures::uuid(30), classID));
            state.connections.push_back(fixtures::connection(fixtures::uuid(40)));
            state.grants.push_back(
                fixtures::grant(fixtures::uuid(41), fixtures::uuid(40), {classID}));
            state.proposals.push_back(fixtures::proposal(fixtures::uuid(42), classID));
        });
        testing::refreshAndWait(*model_);
        model_->setNotice("Saved.");
        ASSERT_TRUE(showWindow());
    }
    void TearDown() override {
        window_.reset();
        model_.reset();
    }

    WorkspaceView& view() { return *qobject_cast<WorkspaceView*>(window_->centralWidget()); }

    void expectAllNamed(QWidget& root, const std::string& where) {
        QApplication::processEvents();
        for (const std::string& control : unnamedControls(root))
            ADD_FAILURE() << where << ": " << control << " has no accessible name";
    }

    // The sheet as it opens; an editor shows some fields only for some choices, so every
    // choice of every picker and every switch turned over, too.
    void expectEveryStateNamed(QDialog& sheet, const std::string& where) {
        expectAllNamed(sheet, where);
        if (!qobject_cast<EditorFrame*>(&sheet)) return;
        for (QComboBox* picker : sheet.findChildren<QComboBox*>()) {
            for (int index = 0; index < picker->count(); ++index) {
                picker->setCurrentIndex(index);
                expectAllNamed(sheet, where + " with " + picker->itemText(index).toStdString());
            }
        }
        for (QCheckBox* toggle : sheet.findChildren<QCheckBox*>()) {
            toggle->toggle();
            expectAllNamed(sheet, where + " with " + toggle->text().toStdString() + " " +
                                      (toggle->isChecked() ? "on" : "off"));
        }
    }

    // Presents the sheet, checks it, and closes it.
    void expectSheetNamed(WorkspaceEditor editor, const std::string& where) {
        model_->setPresentedEditor(editor);
        QDialog* sheet = nullptr;
        ASSERT_TRUE(pumpUntil([&] { return (sheet = view().presenter().editorSheet()); })) << where;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet)) << where;
        expectEveryStateNamed(*sheet, where);
        model_->setPresentedEditor(std::nullopt);
        ASSERT_TRUE(pumpUntil([&] { return !view().presenter().editorSheet(); })) << where;
    }
};

TEST_F(AccessibleNamesTest, EveryPageAndEveryClassTab) {
    for (const WorkspaceRoute& route : {WorkspaceRoute::welcome(), WorkspaceRoute::capture(),
                                        WorkspaceRoute::universityConnections(),
                                        WorkspaceRoute::connections(), WorkspaceRoute::review()}) {
        model_->setSelection(route);
        expectAllNamed(*window_, "page " + std::to_string(static_cast<int>(route.kind())));
    }
    for (const ClassEnrollment& enrollment : model_->state().classes) {
        model_->setSelection(WorkspaceRoute::classDetail(enrollment.id));
        QApplication::processEvents();
        auto* page = qobject_cast<ClassContextView*>(view().page());
        ASSERT_NE(page, nullptr);
        for (CourseSection section : kCourseSections) {
            page->picker().select(section);
            expectAllNamed(*window_,
                           enrollment.displayLabel().str() + " · " + std::string(title(section)));
        }
    }
}

TEST_F(AccessibleNamesTest, EverySheetTheWindowPresents) {
    const ClassEnrollment& enrollment = model_->state().classes.front();
    model_->setSelection(WorkspaceRoute::classDetail(enrollment.id));
    model_->setEditingTermID(model_->state().terms.front().id);
    expectSheetNamed(WorkspaceEditor::NewClass{}, "new class");
    expectSheetNamed(WorkspaceEditor::EditClass{enrollment.id}, "class");
    expectSheetNamed(WorkspaceEditor::NewTerm{}, "new term");
    expectSheetNamed(WorkspaceEditor::EditTerm{}, "term");
    expectSheetNamed(WorkspaceEditor::NewActivity{}, "new history entry");
    expectSheetNamed(WorkspaceEditor::NewCoursework{}, "new coursework");
    expectSheetNamed(WorkspaceEditor::WebLink{enrollment.id, std::nullopt}, "new web link");
    expectSheetNamed(WorkspaceEditor::NewAgentGrant{}, "new agent grant");
    for (UniversitySource source : kAllUniversitySources)
        expectSheetNamed(WorkspaceEditor::UniversityServices{enrollment.id, source},
                         "university services");
}

// The sheets the pages open over a stored record: a history entry an agent answered, and
// coursework with a deadline.
TEST_F(AccessibleNamesTest, EverySheetOverAStoredRecord) {
    model_->setSelection(WorkspaceRoute::classDetail(model_->state().classes.front().id));
    ActivityEntry answer = model_->state().activities.front();
    answer.kind = Text("agent_artifact");
    answer.agentIdentity = Text("Claude");
    ActivityEditor correction(*model_, answer, window_.get());
    correction.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&correction));
    expectEveryStateNamed(correction, "history entry correction");

    CourseworkItem item = model_->state().coursework.front();
    item.due = AcademicDeadline::dateOnly(LocalDate{2026, 3, 5});
    CourseworkEditor coursework(*model_, item, window_.get());
    coursework.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&coursework));
    expectEveryStateNamed(coursework, "coursework");
}

TEST_F(AccessibleNamesTest, EverySettingsTab) {
    DesktopSettingsView settings(*model_);
    settings.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&settings));
    for (SettingsTab tab : {SettingsTab::library, SettingsTab::terms, SettingsTab::lectures}) {
        settings.setSelectedTab(tab);
        expectAllNamed(settings, "settings tab " + std::to_string(static_cast<int>(tab)));
    }
}

}  // namespace accessible_names_test
}  // namespace velto
