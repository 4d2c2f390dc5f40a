// A take whose recording process is killed in the middle: the capture child records a local
// take from the sine-wave microphone of a private PulseAudio daemon and is killed with SIGKILL
// after a few seconds. The file must then decode up to about its last second, and the next
// start of the workspace must finalize it (completion marker), file it into the library and
// say so in one notice.

#include <gtest/gtest.h>
#include <signal.h>

#include <QLabel>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/shell/WorkspaceView.h"
#include "capture/RecordingManifest.h"
#include "capture/TakeJournal.h"
#include "platform/Sha256.h"
#include "tests/support/BuildTree.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/FileTesting.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/PulseAudioServer.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDirectory.h"

namespace velto {
namespace interrupted_take_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const Uuid kClassID = fixtures::uuid(7);
const std::string kChild = velto::testing::builtPath(VELTO_CAPTURE_CHILD).string();

// Seconds of audio that ffmpeg decodes from the file, as 16 kHz mono 16-bit samples.
double decodedSeconds(const fs::path& audio) {
    std::string command = "ffmpeg -nostdin -v quiet -i '" + audio.string() +
                          "' -f s16le -ac 1 -ar 16000 - 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return -1;
    std::size_t bytes = 0;
    char buffer[65536];
    while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) bytes += got;
    ::pclose(pipe);
    return double(bytes) / (2.0 * 16000.0);
}

fs::path onlyRecordingIn(const fs::path& folder) {
    fs::path found;
    for (const auto& item : fs::directory_iterator(folder)) {
        if (item.path().extension() == ".m4a") found = item.path();
    }
    return found;
}

TEST(InterruptedTakeTest, ATakeKilledMidRecordingDecodesAndIsFiledAtTheNextStartWithANotice) {
    testing::PulseAudioServer::shared();
    testing::ScopedEnvironment zone("TZ", "America/Los_Angeles");
    testing::TemporaryLibrary library;
    library.update([](ContextState& state) {
        state.classes.push_back(fixtures::enrollment(kClassID, std::nullopt, "CS 161"));
    });
    testing::TempDirectory captureFolder("velto-interrupted-take");
    const fs::path lease = captureFolder / "data" / "Velto Capture" / "capture.lock";
    const fs::path recordings = library.root() / "Recordings";

    testing::ChildProcess child = testing::ChildProcess::start(
        kChild, {"record", lease.string(), (captureFolder / "Incoming").string(),
                 recordings.string(), kClassID.string(), "CS 161"});
    ASSERT_EQ(child.readLine(), "recording");
    const auto started = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(4s);
    child.kill(SIGKILL);
    const double recordedFor =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(child.exitCode(), -SIGKILL);

    const fs::path audio = onlyRecordingIn(recordings / kClassID.string());
    ASSERT_FALSE(audio.empty());
    EXPECT_FALSE(fs::exists(RecordingManifest::markerURL(audio)));
    // Everything but the last second or so decodes, straight after the kill.
    const double decoded = decodedSeconds(audio);
    EXPECT_GE(decoded, recordedFor - 2.0) << "recorded for " << recordedFor << " s";
    EXPECT_LE(decoded, recordedFor + 0.5);

    // The next start: the take is finalized as it stands, filed and named.
    testing::FakeHost host;
    WorkspaceModel model(host, library.launch());
    model.setCaptureLeaseURL(lease);
    model.init();

    ASSERT_EQ(model.state().recordings.size(), 1u) << model.errorMessage().value_or("");
    const LectureRecording& recording = model.state().recordings.at(0);
    EXPECT_EQ(recording.classID, kClassID);
    EXPECT_EQ(recording.status.finalizedLocally, "yes");
    ASSERT_TRUE(recording.localAudioPath);
    EXPECT_EQ(fs::path(recording.localAudioPath->str()), audio);
    EXPECT_EQ(fs::file_size(audio), recording.sizeBytes);
    EXPECT_EQ(Sha256::hexDigest(testing::readFile(audio)), recording.sha256);
    RecordingManifest marker = RecordingManifest::read(RecordingManifest::markerURL(audio));
    EXPECT_EQ(marker.sizeBytes, recording.sizeBytes);
    EXPECT_EQ(marker.sha256, recording.sha256);
    EXPECT_NEAR(decodedSeconds(audio), decoded, 0.2) << "the recovery keeps what decoded";
    EXPECT_TRUE(TakeJournal(lease).entries().empty());

    ASSERT_TRUE(model.notice());
    EXPECT_TRUE(model.notice()->starts_with("Recovered an interrupted recording of CS 161 from "))
        << *model.notice();
    EXPECT_NE(model.notice()->find(" recorded). It is saved with your lectures."),
              std::string::npos)
        << *model.notice();

    WorkspaceView view(model);
    view.resize(1100, 700);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_TRUE(view.noticeBanner().isVisible());
    testing::saveScreen(view, "interrupted-take-recovered");

    // A second start finds nothing more to recover and files nothing twice.
    WorkspaceModel again(host, library.launch());
    again.setCaptureLeaseURL(lease);
    again.init();
    EXPECT_EQ(again.state().recordings.size(), 1u);
    EXPECT_EQ(again.notice(), std::nullopt);
}

}  // namespace interrupted_take_test
}  // namespace velto
