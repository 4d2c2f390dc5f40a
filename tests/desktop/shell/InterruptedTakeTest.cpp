// A take whose recording process is killed in the middle: the capture child records a local
// take from the sine-wave microphone of a private PulseAudio daemon and is killed with SIGKILL
// once its recorder has counted a few seconds. The file must then decode up to about its last
// second, and the next start of the workspace must finalize it (completion marker), file it
// into the library and say so in one notice.

#include <gtest/gtest.h>
#include <signal.h>

#include <QLabel>
#include <QTest>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "Velto_Desktop/model/CaptureHandOff.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/shell/WorkspaceView.h"
#include "capture/RecordingManifest.h"
#include "capture/TakeJournal.h"
#include "tests/desktop/shell/ClassCapturePage.h"
#include "tests/support/BuildTree.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/PulseAudioServer.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDirectory.h"

namespace velto {
namespace interrupted_take_test {

namespace fs = std::filesystem;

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

// The seconds of a "recorded" line of the capture child; none for any other line.
std::optional<double> recordedSeconds(const std::string& line) {
    constexpr std::string_view kPrefix = "recorded ";
    if (!line.starts_with(kPrefix)) return std::nullopt;
    return std::stod(line.substr(kPrefix.size()));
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
    // Killed once the recorder has counted four seconds. The microphone runs ahead of the wall
    // clock at first, so the recorder's own count is the measure of what was recorded: the
    // last count it reported, including any written between the last line read and the kill.
    double recorded = 0;
    while (recorded < 4) {
        std::optional<std::string> line = child.readLine();
        ASSERT_TRUE(line) << "the recorder ended by itself";
        recorded = recordedSeconds(*line).value_or(recorded);
    }
    child.kill(SIGKILL);
    EXPECT_EQ(child.exitCode(), -SIGKILL);
    for (const std::string& line : child.readAllLines())
        recorded = recordedSeconds(line).value_or(recorded);

    const fs::path audio = onlyRecordingIn(recordings / kClassID.string());
    ASSERT_FALSE(audio.empty());
    EXPECT_FALSE(fs::exists(RecordingManifest::markerPath(audio)));
    // Everything but the last fragment decodes, straight after the kill. A fragment holds about
    // a second; with the encoder's frames either side, and the second the recorder may have
    // encoded after its last count, the file lies within 1.5 s of that count.
    const double decoded = decodedSeconds(audio);
    EXPECT_GE(decoded, recorded - 1.5) << "the recorder counted " << recorded << " s";
    EXPECT_LE(decoded, recorded + 1.5) << "the recorder counted " << recorded << " s";

    // The next start: the take is finalized as it stands, filed and named.
    testing::FakeHost host;
    WorkspaceModel model(host, library.launch());
    model.captureHandOff().setLeaseURL(lease);
    model.init();

    ASSERT_EQ(model.state().recordings.size(), 1u) << model.errorMessage().value_or("");
    const LectureRecording& recording = model.state().recordings.at(0);
    testing::expectFiledTake(recording, audio, kClassID);
    RecordingManifest marker = RecordingManifest::read(RecordingManifest::markerPath(audio));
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
    again.captureHandOff().setLeaseURL(lease);
    again.init();
    EXPECT_EQ(again.state().recordings.size(), 1u);
    EXPECT_EQ(again.notice(), std::nullopt);
}

}  // namespace interrupted_take_test
}  // namespace velto
