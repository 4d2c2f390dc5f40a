// One whole recording from the capture controls, on the sine-wave microphone of a private
// PulseAudio daemon: the real coordinator and recorder engine over temporary capture folders,
// started with "Start Recording", stopped with "Stop and Finalize", filed into the library, and
// then played from its class's Lectures tab through "Load Linked Audio" without choosing a file.

#include <gtest/gtest.h>

#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "Velto_Desktop/capture/CaptureControls.h"
#include "Velto_Desktop/capture/ClassCaptureView.h"
#include "Velto_Desktop/lectures/LectureAudioRow.h"
#include "Velto_Desktop/lectures/LectureDetailView.h"
#include "Velto_Desktop/lectures/LectureLibraryView.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "capture/CaptureCoordinator.h"
#include "tests/desktop/shell/ClassCapturePage.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/FakeAudioOutput.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/PulseAudioServer.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDirectory.h"

namespace velto {
namespace capture_recording_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::pumpUntil;

const Uuid kClassID = fixtures::uuid(1);

TEST(CaptureRecordingTest, ARecordingOnThisComputerBecomesALectureThatPlaysFromItsClass) {
    testing::PulseAudioServer::shared();
    testing::ScopedEnvironment zone("TZ", "America/Los_Angeles");
    // No synced class list: a recording kept on this computer does not need one.
    testing::ClassCapturePage page(kClassID, "velto-capture-recording");
    testing::TemporaryLibrary& library = page.library;
    testing::FakeHost& host = page.host;
    std::unique_ptr<WorkspaceModel>& model = page.model;
    ClassCaptureView& view = *page.view;
    ASSERT_TRUE(page.showsControls()) << model->errorMessage().value_or("");
    CaptureCoordinator& capture = page.capture();

    ASSERT_TRUE(page.controls().startButton()->isEnabled()) << capture.statusMessage().value_or("");
    ASSERT_TRUE(page.startTake()) << model->errorMessage().value_or(
        capture.statusMessage().value_or(""));
    // Two seconds of the sine wave, by the clock and by the engine's count.
    pumpUntil([] { return false; }, 2s);
    ASSERT_TRUE(pumpUntil([&] { return capture.duration() >= 2; }, 15s));
    QTest::mouseClick(view.controls()->stopButton(), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return !model->state().recordings.empty(); }, 30s))
        << capture.statusMessage().value_or("");

    const LectureRecording& recording = model->state().recordings.at(0);
    ASSERT_TRUE(recording.localAudioPath);
    const fs::path audio(recording.localAudioPath->str());
    EXPECT_EQ(audio.parent_path(), library.root() / "Recordings" / kClassID.string());
    testing::expectFiledTake(recording, audio, kClassID);
    EXPECT_TRUE(fs::exists(audio.string() + ".ready.json"));
    EXPECT_EQ(model->errorMessage(), std::nullopt);

    // The class's Lectures tab lists it; its saved link verifies and plays with no file chosen.
    std::optional<Uuid> selected;
    bool showUnassigned = false;
    auto output = std::make_shared<testing::FakeAudioOutput::Controls>();
    LectureLibraryView lectures(*model, kClassID, selected, showUnassigned);
    lectures.setAudioOutputFactory(testing::FakeAudioOutput::factory(output));
    lectures.resize(1100, 760);
    lectures.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&lectures));
    QListView* list = lectures.list();
    ASSERT_EQ(list->model()->rowCount(), 1);
    ASSERT_EQ(lectures.recordingAt(0), recording.id);
    list->selectionModel()->select(list->model()->index(0, 0), QItemSelectionModel::ClearAndSelect);
    ASSERT_NE(lectures.detail(), nullptr);
    LectureAudioRow* row = lectures.detail()->audioRow();
    ASSERT_TRUE(row->loadLinkedButton()->isVisible());
    library.repository().refresh();
    const std::uint64_t revisionBefore = library.repository().state().revision;
    row->loadLinkedButton()->click();
    EXPECT_FALSE(row->controls()->isEnabled());
    ASSERT_TRUE(pumpUntil([&] { return row->controls()->isEnabled(); }, 15s));
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    ASSERT_TRUE(row->playButton()->isVisible());
    row->playButton()->click();
    ASSERT_NE(output->current, nullptr);
    EXPECT_TRUE(output->current->isPlaying());
    EXPECT_GT(output->current->advance(1.0), 0.5);
    EXPECT_EQ(row->statusLabel()->text(), "Playing verified local audio");
    EXPECT_TRUE(host.callsTo("chooseFiles").empty());
    // Loading the saved link reads the file and writes nothing.
    library.repository().refresh();
    EXPECT_EQ(library.repository().state().revision, revisionBefore);
}

}  // namespace capture_recording_test
}  // namespace velto
