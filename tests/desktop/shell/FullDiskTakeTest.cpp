// A take cut short by a full disk, through the class capture controls on the sine-wave
// microphone of a private PulseAudio daemon: the class's recordings folder is a small tmpfs,
// which the take fills. Nothing of what was recorded may be lost: the card says the disk is
// full and that the audio was kept, the take waits in the take journal, and the first poll
// after the disk has room again finalizes it, files it and names it.
//
// The tmpfs needs a mount namespace of its own (OwnMounts.h).

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <cstring>
#include <filesystem>
#include <string>

#include "Velto_Desktop/capture/CaptureControls.h"
#include "Velto_Desktop/capture/ClassCaptureView.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "capture/CaptureCoordinator.h"
#include "capture/RecordingManifest.h"
#include "capture/TakeJournal.h"
#include "platform/audio/AudioFileProbe.h"
#include "tests/desktop/shell/ClassCapturePage.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/OwnMounts.h"
#include "tests/support/PulseAudioServer.h"
#include "tests/support/ScopedEnvironment.h"

namespace velto {
namespace full_disk_take_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::pumpUntil;

const Uuid kClassID = fixtures::uuid(5);

// A tmpfs over `folder` for the life of the object, inside this process's mount namespace.
class SmallDisk {
  public:
    SmallDisk(fs::path folder, const std::string& options) : folder_(std::move(folder)) {
        fs::create_directories(folder_);
        if (::mount("tmpfs", folder_.c_str(), "tmpfs", 0, options.c_str()) != 0)
            throw std::runtime_error(std::string("mount: ") + std::strerror(errno));
    }
    ~SmallDisk() { ::umount2(folder_.c_str(), MNT_DETACH); }

    // As when the student makes room: the same disk, larger.
    void grow(const std::string& options) {
        if (::mount("tmpfs", folder_.c_str(), "tmpfs", MS_REMOUNT, options.c_str()) != 0)
            throw std::runtime_error(std::string("remount: ") + std::strerror(errno));
    }

  private:
    fs::path folder_;
};

TEST(FullDiskTakeTest, ATakeCutShortByAFullDiskIsKeptAndFiledOnceThereIsRoom) {
    if (!testing::insideOwnMounts()) return testing::runInsideOwnMounts();

    testing::PulseAudioServer::shared();
    testing::ScopedEnvironment zone("TZ", "America/Los_Angeles");
    testing::ClassCapturePage page(kClassID, "velto-full-disk");
    std::unique_ptr<WorkspaceModel>& model = page.model;
    // About seven seconds of audio fill 32 KiB. The take is the only file the disk has room
    // for, so its completion marker cannot be made either, as on a disk that stays full.
    const fs::path classFolder = page.library.root() / "Recordings" / kClassID.string();
    SmallDisk disk(classFolder, "size=32k,nr_inodes=2,mode=0700");
    ASSERT_TRUE(page.showsControls()) << model->errorMessage().value_or("");
    CaptureCoordinator& capture = page.capture();

    ASSERT_TRUE(page.startTake()) << capture.statusMessage().value_or("");
    ASSERT_TRUE(pumpUntil([&] { return !capture.activeSession(); }, 60s))
        << "the full disk ended the take";
    const std::string said =
        "The disk is full. The audio recorded until then was kept and will be added to your "
        "lectures once there is room.";
    EXPECT_EQ(capture.statusMessage(), said);
    EXPECT_EQ(page.controls().issueLabel()->text().toStdString(), said);
    testing::saveScreen(*page.view, "capture-disk-full");

    std::vector<JournalledTake> waiting = TakeJournal(page.configuration.leaseURL).entries();
    ASSERT_EQ(waiting.size(), 1u) << "the take waits in the journal";
    const fs::path audio = waiting[0].audioURL;
    EXPECT_EQ(audio.parent_path(), classFolder);
    EXPECT_GT(fs::file_size(audio), 0u);
    EXPECT_FALSE(fs::exists(RecordingManifest::markerPath(audio)));
    EXPECT_TRUE(model->state().recordings.empty());

    // A poll while the disk is still full leaves it waiting and says nothing new.
    model->pollLocalChanges();
    EXPECT_TRUE(model->state().recordings.empty());
    EXPECT_EQ(model->notice(), std::nullopt);
    EXPECT_EQ(TakeJournal(page.configuration.leaseURL).entries().size(), 1u);

    // Room again: the next poll finalizes the take as far as it was written and files it.
    disk.grow("size=1m,nr_inodes=64");
    model->pollLocalChanges();
    ASSERT_EQ(model->state().recordings.size(), 1u) << model->errorMessage().value_or("");
    const LectureRecording& recording = model->state().recordings.at(0);
    EXPECT_EQ(recording.id, waiting[0].session.id);
    testing::expectFiledTake(recording, audio, kClassID);
    std::optional<AudioFileFormat> format = probeAudioFile(audio);
    ASSERT_TRUE(format);
    EXPECT_GE(double(format->frameCount) / format->sampleRate, 3) << "the seconds recorded";
    EXPECT_TRUE(TakeJournal(page.configuration.leaseURL).entries().empty());
    ASSERT_TRUE(model->notice());
    EXPECT_TRUE(model->notice()->starts_with("Recovered an interrupted recording of CS 161 from "))
        << *model->notice();
    EXPECT_FALSE(page.controls().issueLabel()->isVisible()) << "the waiting sentence is gone";
}

}  // namespace full_disk_take_test
}  // namespace velto
