#pragma once

// A class's capture page as the app shows it: a temporary library of one class ("CS 161"), a
// model whose capture coordinator is the real one over capture folders of the test's own, and
// the class's capture view, shown. Also the check that a take is filed as its files say.

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <memory>

#include "Velto_Desktop/capture/CaptureControls.h"
#include "Velto_Desktop/capture/ClassCaptureView.h"
#include "Velto_Desktop/model/CaptureHandOff.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "capture/CaptureConfiguration.h"
#include "capture/CaptureCoordinator.h"
#include "capture/RecordingManifest.h"
#include "platform/Sha256.h"
#include "tests/capture/RecorderTesting.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/FileTesting.h"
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
        model->captureHandOff().setFactory(
            [this] { return CaptureCoordinator::create(configuration); });
        // The journal the model files takes out of, and finalizes waiting takes from, is the
        // coordinator's.
        model->captureHandOff().setLeaseURL(configuration.leaseURL);
        view = std::make_unique<ClassCaptureView>(*model, model->state().classes.at(0));
        view->resize(760, 560);
        view->show();
    }

    // The view is on screen with its controls, which made the coordinator.
    bool showsControls() const {
        return QTest::qWaitForWindowExposed(view.get()) && view->controls() &&
               model->captureHandOff().coordinator();
    }
    CaptureCoordinator& capture() const { return *model->captureHandOff().coordinator(); }
    CaptureControls& controls() const { return *view->controls(); }

    // Presses Start Recording; true once the take records.
    bool startTake() const {
        QTest::mouseClick(controls().startButton(), Qt::LeftButton);
        return pumpUntil([&] { return capture().state() == CaptureState::recording; },
                         std::chrono::seconds(15));
    }

    // Destroyed in reverse: the view before the model, the model before its folders.
    TemporaryLibrary library;
    TempDirectory captureFolder;
    CaptureConfiguration configuration;
    FakeHost host;
    std::unique_ptr<WorkspaceModel> model;
    std::unique_ptr<ClassCaptureView> view;
};

// The library's recording is the take at `audio`, finalized on this computer for the class:
// its identity is that of the file, whose completion marker exists.
inline void expectFiledTake(const LectureRecording& recording, const std::filesystem::path& audio,
                            const Uuid& classID) {
    EXPECT_EQ(recording.classID, classID);
    EXPECT_EQ(recording.status.finalizedLocally, "yes");
    ASSERT_TRUE(recording.localAudioPath);
    EXPECT_EQ(std::filesystem::path(recording.localAudioPath->str()), audio);
    EXPECT_EQ(std::filesystem::file_size(audio), recording.sizeBytes);
    EXPECT_EQ(Sha256::hexDigest(readFile(audio)), recording.sha256);
    EXPECT_TRUE(std::filesystem::exists(RecordingManifest::markerPath(audio)));
}

}  // namespace velto::testing
