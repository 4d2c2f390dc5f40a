#pragma once

// The real workspace window over a real library, as most shell tests open it: a library folder,
// the workspace model started on it and the window shown over the model.

#include <gtest/gtest.h>

#include <QDialog>
#include <QSize>
#include <QTest>
#include <memory>

#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/shell/Presenter.h"
#include "Velto_Desktop/shell/WorkspaceView.h"
#include "Velto_Desktop/shell/WorkspaceWindow.h"
#include "tests/support/DesktopTesting.h"

namespace velto::testing {

// The size most shell tests give the window: the sidebar and a page side by side.
inline constexpr QSize kWorkspaceWindowSize(1100, 760);

// A test puts its library in place first, then opens the workspace (or starts the model its own
// way and shows the window). The members are the test's to use; the window goes before the
// model, and the model before the library.
template <class Library = TemporaryLibrary>
class WorkspaceWindowFixture {
  protected:
    // Starts the model on the library as it stands now and shows the window at `size`; fails
    // when the model did not open the library.
    ::testing::AssertionResult openWorkspace(QSize size = kWorkspaceWindowSize) {
        model_ = library_.startModel(host_);
        if (!model_->isReady())
            return ::testing::AssertionFailure() << "the model did not open the library";
        return showWindow(size);
    }

    // Shows the window over the model at `size` and waits until it is exposed.
    ::testing::AssertionResult showWindow(QSize size = kWorkspaceWindowSize) {
        makeWindow(size);
        if (QTest::qWaitForWindowExposed(window_.get())) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the window was never exposed";
    }

    // The same, waiting until the window is active too: for tests whose keys, shortcuts or menus
    // go to the focused window.
    ::testing::AssertionResult showActiveWindow(QSize size = kWorkspaceWindowSize) {
        makeWindow(size);
        window_->activateWindow();
        if (QTest::qWaitForWindowActive(window_.get())) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the window never became active";
    }

    // Asks the model to present `editor` and waits until its sheet shows; null when it never
    // does.
    QDialog* presentEditor(const WorkspaceEditor& editor) {
        model_->setPresentedEditor(editor);
        auto* view = qobject_cast<WorkspaceView*>(window_->centralWidget());
        if (!pumpUntil([&] { return view->presenter().editorSheet() != nullptr; })) return nullptr;
        QDialog* sheet = view->presenter().editorSheet();
        if (!QTest::qWaitForWindowExposed(sheet)) return nullptr;
        return sheet;
    }

    Library library_;
    FakeHost host_;
    std::unique_ptr<WorkspaceModel> model_;
    std::unique_ptr<WorkspaceWindow> window_;

  private:
    void makeWindow(QSize size) {
        window_ = std::make_unique<WorkspaceWindow>(*model_);
        window_->resize(size);
        window_->show();
    }
};

}  // namespace velto::testing
