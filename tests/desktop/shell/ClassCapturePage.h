#pragma once

// A class's capture page as the app shows it: a temporary library of one class ("CS 161"), a
// model whose capture coordinator is the real one over capture folders of the test's own, and
// the class's capture view, shown.

#include <memory>

#include "Velto_Desktop/capture/ClassCaptureView.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "capture/CaptureConfiguration.h"
#include "capture/CaptureCoordinator.h"
#include "tests/capture/RecorderTesting.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/TempDirectory.h"

namespace velto::testing {

struct ClassCapturePage {
    ClassCapturePage(const Uuid& classID, const char* folderName)
        : captureFolder(folderName), configuration(captureConfigurationIn(captureFolder.path())) {
        library.update([&](ContextState& state) {
            state.classes.push_back(fixtures::enrollment(classID, std::nullopt, "CS 161"));
        });
        model = library.startModel(host);
        model->setCaptureFactory([this] { return CaptureCoordinator::create(configuration); });
        view = std::make_unique<ClassCaptureView>(*model, model->state().classes.at(0));
        view->resize(760, 560);
        view->show();
    }

    // Destroyed in reverse: the view before the model, the model before its folders.
    TemporaryLibrary library;
    TempDirectory captureFolder;
    CaptureConfiguration configuration;
    FakeHost host;
    std::unique_ptr<WorkspaceModel> model;
    std::unique_ptr<ClassCaptureView> view;
};

}  // namespace velto::testing
