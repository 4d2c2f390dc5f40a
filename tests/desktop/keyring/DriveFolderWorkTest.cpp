// The background set-up of class Drive folders in the workspace model: the status line through
// a class's life, the order and pacing of attempts, the failures a student sees, the folder
// found under an earlier name, reservations that survive a lost reply and a second process,
// attempts that no longer apply, and the retry wake-up. A real library, the test keyring and a
// fake Drive on the loopback site.

#include <gtest/gtest.h>

#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Velto_Desktop/model/DriveFolderWork.h"
#include "Velto_Desktop/model/DriveFolders.h"
#include "Velto_Desktop/model/LibraryTransfers.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "capture/ClassManifestError.h"
#include "core/ContextRepository.h"
#include "core/LibraryFolder.h"
#include "core/model/Lookups.h"
#include "platform/Sqlite.h"
#include "tests/desktop/keyring/DriveFolderTesting.h"
#include "tests/desktop/keyring/UniversityKeyringTesting.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/QtEventLoop.h"
#include "tests/support/RepositoryTesting.h"

namespace velto {
namespace drive_folder_work_test {

using namespace std::chrono_literals;
using testing::FakeDrive;
using testing::pumpUntil;

// A fixed start for the tests that steer the retry clock by hand: they set driveClock to this
// value plus 100, 300 or 600 seconds, so a five-minute wait costs no real time.
const Instant kStart{800'000'000};
constexpr const char* kNoFolder = "No Google Drive folder linked.";

// The text of a running attempt. startModel() recognises attempts by the same opening words, so a
// change of wording has to be made in both places.
std::string checking(const std::string& name) {
    return "Checking Google Drive for " + name + "…";
}
// The text of a class whose turn has not come. settledStatus() looks for its first word to tell
// waiting from a finished attempt.
std::string waiting(const std::string& name) {
    return "Waiting to set up " + name + " on Google Drive.";
}
const std::string kHTTP503 =
    "The service returned HTTP 503. Try again or open the item on its website.";

// Tests arrange sign-in, Drive's folders and usually the classes first and call startModel()
// afterwards, because starting the model can already begin an attempt. From then on they steer it
// through Drive's gates, driveClock and the Qt event loop, and compare the texts and the order in
// `attempts`.
class DriveFolderWorkTest : public testing::KeyringLibrary {
  protected:
    // The published root is named "Lectures", not "School Lectures", so it can't be mistaken for
    // the folder the work looks for when no root is published.
    DriveFolderWorkTest() {
        chooseClient();
        publishedRoot = drive->add("Lectures", FakeDrive::kRootID);
    }
    // The gates open first, so that no held reply is left waiting. The model then goes before the
    // members: its callbacks use `attempts` and shownChecking_, which are declared after it and
    // would otherwise be destroyed while it still lives.
    ~DriveFolderWorkTest() override {
        drive->openAll();
        model.reset();
    }

    // Drive signed in, by default with folder creation.
    void connectDrive(bool folders = true) { signIn(GoogleUniversityKind::drive, folders); }

    // A second writer of the library, as another process holds one.
    ContextRepository& writer() {
        // Opened at first use and then kept. Its state does not follow the model's writes by
        // itself, so tests call refresh() on it before they read what the model stored.
        if (!writer_) writer_ = std::make_unique<ContextRepository>(library());
        return *writer_;
    }
    // Adds a class (with a new Drive-folder request when `requested`), seen by the model at
    // once when it runs.
    Uuid addClass(std::uint64_t n, const std::string& code, bool requested = true) {
        // The number picks the identifier, so the classes of one test need different numbers.
        const Uuid id = fixtures::uuid(n);
        // New classes go to the end of the list: the order of addClass() calls is the stored order
        // that the tests of attempt order rely on.
        writer().update([&](ContextState& state) {
            ClassEnrollment enrollment = fixtures::enrollment(id, std::nullopt, code);
            if (requested) enrollment.driveFolder = ClassDriveFolder::forClass(enrollment);
            state.classes.push_back(enrollment);
        });
        // Without this refresh published() would not find the class yet, and a request made right
        // after the call would name a class the model does not know.
        if (model) testing::refreshAndWait(*model);
        return id;
    }

    // The environment, the root source, the clock and the recorder are all in place before init(),
    // which can begin attempts itself; one begun earlier would run on real time or go unrecorded.
    void startModel() {
        LaunchEnvironment launch = testing::testLaunch(
            {std::string(kProfileRootOption), library().string()}, {}, folder.path() / "home");
        launch.temporaryFolder = folder.path();
        model = std::make_unique<WorkspaceModel>(host, std::move(launch));
        model->setUniversityEnvironment(environment);
        // Both members are read when the source is called, so a test can withdraw the root or
        // break the class list between two attempts of the same model.
        model->driveFolders().setPublishedDriveRootSource([this]() -> std::optional<std::string> {
            if (classListFails) throw ClassManifestError::invalidMetadata();
            return publishedRoot;
        });
        // Real time applies until a test sets driveClock; later changes take effect at the next
        // reading.
        model->driveFolders().setClock([this] { return driveClock.value_or(Instant::now()); });
        // Every class whose attempt begins, in order.
        QObject::connect(model.get(), &WorkspaceModel::changed,
                         [this](WorkspaceModel::Field field) {
                             // An attempt is counted when a class's text turns into a "Checking"
                             // text it did not show before. Further signals with the same text add
                             // nothing, while "Checking", a failure and "Checking" again count as
                             // two, because the failure resets the remembered text to empty.
                             if (field != WorkspaceModel::Field::driveFolderFeedback) return;
                             for (const auto& [classID, text] : model->driveFolders().feedback()) {
                                 const bool begun = text.starts_with("Checking Google Drive for ");
                                 if (begun && shownChecking_[classID] != text)
                                     attempts.push_back(classID);
                                 shownChecking_[classID] = begun ? text : "";
                             }
                             // A class can also leave the feedback altogether, by being linked or
                             // through a restore. Its remembered text is cleared too, or its next
                             // attempt, with the very same words, would be missed.
                             for (auto& [classID, shown] : shownChecking_)
                                 if (!model->driveFolders().feedback().contains(classID))
                                     shown.clear();
                         });
        model->init();
    }

    // The class as the model sees it, which may be older than what writer() has stored. The
    // lookup's result is used unchecked, so the class must be in the model's state.
    ClassEnrollment published(const Uuid& id) const { return *findClass(model->state(), id); }
    std::string status(const Uuid& id) const {
        return model->driveFolders().driveFolderStatus(published(id));
    }
    // Runs the event loop until the exact text appears, for 20 seconds at the longest. A text that
    // is shown and replaced between two looks is not noticed, so this suits lasting states.
    bool waitForStatus(const Uuid& id, const std::string& text) const {
        bool reached = pumpUntil([&] { return status(id) == text; }, 20s);
        EXPECT_TRUE(reached) << "status stayed " << status(id) << ", not " << text;
        return reached;
    }
    // Waits until the class's attempt has ended with a failure or a link.
    std::string settledStatus(const Uuid& id) const {
        // Any text that starts with neither word ends the wait, including an earlier failure or
        // "No Google Drive folder linked.", so the new attempt must have begun before the call.
        // After 20 seconds the current text is returned as it is, and the caller's comparison
        // reports it.
        pumpUntil(
            [&] {
                const std::string now = status(id);
                return !now.starts_with("Checking ") && !now.starts_with("Waiting ");
            },
            20s);
        return status(id);
    }
    std::optional<std::string> linkedFolder(const Uuid& id) const {
        // The reference binds to a member of the temporary class, which keeps that temporary alive
        // to the end of the function.
        const auto& request = published(id).driveFolder;
        if (!request || !request->folderID) return std::nullopt;
        return request->folderID->str();
    }
    // Requests to Drive's files API so far.
    std::size_t driveRequests() const {
        // The prefix also covers reads of single folders and identifier reservations, so an
        // unchanged count means that Drive's files were not contacted in any of these ways.
        std::size_t count = 0;
        for (const std::string& path : site.requestPaths())
            if (path.starts_with(std::string(testing::kGoogleAPIHost) + "/drive/v3/files")) ++count;
        return count;
    }
    // The armed retry wake-up; null when none is armed.
    QTimer* retryTimer() const {
        // The search by object name also returns stopped timers, hence the check for an active
        // one. If several were armed this would hide it, so one test counts them separately.
        for (QTimer* timer : model->findChildren<QTimer*>("driveFolderRetryTimer"))
            if (timer->isActive()) return timer;
        return nullptr;
    }

    // Shared with the site's handlers. It is built before the constructor's body, which already
    // adds a folder to it.
    std::shared_ptr<FakeDrive> drive = FakeDrive::serve(site);
    std::optional<std::string> publishedRoot;
    bool classListFails = false;
    std::optional<Instant> driveClock;
    testing::FakeHost host;
    std::unique_ptr<WorkspaceModel> model;
    // One entry for each attempt begun, so a class that is tried again appears again.
    std::vector<Uuid> attempts;

  private:
    std::unique_ptr<ContextRepository> writer_;
    // The "Checking" text last seen for each class, empty while it shows something else.
    std::map<Uuid, std::string> shownChecking_;
};

TEST_F(DriveFolderWorkTest, TheStatusFollowsAClassFromNoRequestToItsLinkedFolder) {
    connectDrive();
    const std::string existing = drive->add("CS 101", *publishedRoot);
    const Uuid first = addClass(1, "CS 101", false);
    const Uuid second = addClass(2, "MATH 200", false);
    startModel();
    EXPECT_EQ(status(first), kNoFolder);
    EXPECT_TRUE(attempts.empty());

    // Holding the first class at its listing keeps its attempt running while the second is
    // requested, which shows that the second has to wait for it.
    drive->listing.close();
    model->driveFolders().requestDriveFolder(first);
    EXPECT_EQ(status(first), checking("CS 101"));
    ASSERT_TRUE(drive->listing.waitForWaiters(1));
    model->driveFolders().requestDriveFolder(second);
    EXPECT_EQ(status(second), waiting("MATH 200"));

    // The first finds its folder; the second starts as soon as the first is linked, and
    // fails at its identifier reservation.
    drive->failNextReservation(503);
    // The 503 was set while the first class was still held. That class finds an existing folder
    // and reserves nothing, so the one-time failure falls to the second.
    drive->listing.open();
    ASSERT_TRUE(waitForStatus(first, "CS 101"));
    EXPECT_EQ(settledStatus(second), kHTTP503);
    EXPECT_EQ(attempts, (std::vector<Uuid>{first, second}));
    EXPECT_EQ(linkedFolder(first), existing);
    // Reads the link back from the stored library, to show that it was saved and not just
    // published in the model.
    writer().refresh();
    EXPECT_EQ(findClass(writer().state(), first)->driveFolder, published(first).driveFolder);

    // "Retry Folder Setup" goes at once, without waiting for the retry time.
    model->driveFolders().requestDriveFolder(second);
    // The clock is real here, and the regular retry would come after 300 seconds, far beyond the
    // 20 this wait allows; success can only come from the request itself.
    EXPECT_TRUE(waitForStatus(second, "MATH 200"));
    // Linked classes keep no feedback entry; their status is the folder name in the stored
    // request.
    EXPECT_EQ(model->driveFolders().feedback().size(), 0u);

    // A linked class, or no class at all: nothing is written or asked.
    const std::uint64_t revision = model->state().revision;
    // Both the library's revision and Drive's request count are compared, so neither a needless
    // write nor a needless question would pass. The pause that follows gives a wrongly started
    // attempt time to show.
    const std::size_t asked = driveRequests();
    model->driveFolders().requestDriveFolder(first);
    model->driveFolders().requestDriveFolder(fixtures::uuid(99));
    testing::processEventsFor(200ms);
    writer().refresh();
    EXPECT_EQ(writer().state().revision, revision);
    EXPECT_EQ(driveRequests(), asked);
    // The two first attempts and the second class's retry; the two ignored requests add none.
    EXPECT_EQ(attempts.size(), 2u + 1u);
}

TEST_F(DriveFolderWorkTest, ClassesGoInStoredOrderAndAFailedOneWaitsWhileOthersProceed) {
    driveClock = kStart;
    // Stored first, listed last.
    const Uuid zoology = addClass(1, "ZOO 1");
    const Uuid art = addClass(2, "ART 2");
    startModel();  // Drive is not connected: both fail, one right after the other
    EXPECT_EQ(attempts, (std::vector<Uuid>{zoology, art}));
    EXPECT_EQ(status(zoology), "Connect Google Drive in Connections to set up ZOO 1.");
    EXPECT_EQ(status(art), "Connect Google Drive in Connections to set up ART 2.");
    QTimer* timer = retryTimer();
    ASSERT_NE(timer, nullptr);
    // With the clock standing at kStart the time left is exactly 300 seconds, so the interval can
    // be compared for equality.
    EXPECT_EQ(timer->intervalAsDuration(), 300'000ms);
    // Stopped timers count here too: two waiting classes share one timer object.
    EXPECT_EQ(model->findChildren<QTimer*>("driveFolderRetryTimer").size(), 1u);

    // 100 s later, with Drive connected, a new class is set up; the failed ones still wait.
    driveClock = Instant{kStart.secondsSinceReferenceDate + 100};
    connectDrive();
    const Uuid biology = addClass(3, "BIO 3", false);
    model->driveFolders().requestDriveFolder(biology);
    EXPECT_TRUE(waitForStatus(biology, "BIO 3"));
    // Gives the failed classes a chance to start too early. At 100 seconds they have 200 left, so
    // the poll must pass them over although Drive is now connected.
    testing::pollAndWait(*model);
    EXPECT_EQ(attempts, (std::vector<Uuid>{zoology, art, biology}));
    EXPECT_EQ(status(zoology), "Connect Google Drive in Connections to set up ZOO 1.");
    EXPECT_EQ(retryTimer(), timer) << "one wake-up, still at the earliest retry time";

    // Their retry time reached, the poll starts them in stored order.
    driveClock = Instant{kStart.secondsSinceReferenceDate + 300};
    // The clock stands exactly at the retry time, which already counts as due.
    testing::pollAndWait(*model);
    EXPECT_TRUE(waitForStatus(zoology, "ZOO 1"));
    EXPECT_TRUE(waitForStatus(art, "ART 2"));
    EXPECT_EQ(attempts, (std::vector<Uuid>{zoology, art, biology, zoology, art}));
}

TEST_F(DriveFolderWorkTest, FailuresTellTheStudentWhatToDo) {
    const Uuid course = addClass(1, "CS 101");
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::string expected;
    };
    // The cases run in this order on one model and build on each other: Drive starts out missing,
    // is then signed in without folder creation and stays so while the class list fails.
    const std::vector<Case> cases = {
        {"no Drive grant", [] {}, "Connect Google Drive in Connections to set up CS 101."},
        {"no published root, no School Lectures, no folder creation",
         [this] {
             // With no published root the work needs "School Lectures". Drive holds just
             // "Lectures", and this sign-in may not create a folder, so the student has to act.
             connectDrive(false);
             publishedRoot.reset();
         },
         "In Connections, open Google Drive → Manage… → Enable Folder Creation… to create "
         "School Lectures."},
        {"an unusable class list", [this] { classListFails = true; },
         "The class list is missing valid Drive metadata."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        // The first case fails in the attempt that starting the model begins. The later ones need
        // an explicit request, because a failed class otherwise waits for its retry time.
        if (!model) {
            startModel();
        } else {
            model->driveFolders().requestDriveFolder(course);
        }
        EXPECT_EQ(settledStatus(course), c.expected);
        EXPECT_FALSE(linkedFolder(course));
    }
    // Checked after all the cases: a failed precondition must stop the attempt before an
    // identifier is reserved or a folder made.
    EXPECT_TRUE(drive->creationIDs().empty());
    EXPECT_EQ(drive->reservationsAsked(), 0);
    EXPECT_TRUE(drive->children(FakeDrive::kRootID).size() == 1u) << "only the published root";
}

TEST_F(DriveFolderWorkTest, WithoutAPublishedRootSchoolLecturesIsFoundOrCreatedFirst) {
    connectDrive();
    publishedRoot.reset();
    const Uuid course = addClass(1, "CS 101");
    startModel();
    EXPECT_EQ(settledStatus(course), "CS 101");
    // The fake lists folders in the order they were made, so top[0] is the fixture's "Lectures"
    // and top[1] the one this attempt created.
    const std::vector<testing::DriveFolderRecord> top = drive->children(FakeDrive::kRootID);
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[1].name, "School Lectures");
    const std::vector<testing::DriveFolderRecord> inside = drive->children(top[1].id);
    ASSERT_EQ(inside.size(), 1u);
    EXPECT_EQ(linkedFolder(course), inside[0].id);
    // Both folders were created under identifiers the library reserved first.
    const auto& reservations = model->state().driveFolderReservations();
    ASSERT_TRUE(reservations);
    // The parent comes first because the class folder's creation request has to name it.
    ASSERT_EQ(reservations->size(), 2u);
    EXPECT_EQ((*reservations)[0].folderID.str(), top[1].id);
    EXPECT_EQ((*reservations)[1].folderID.str(), inside[0].id);
}

TEST_F(DriveFolderWorkTest, AFolderUnderTheEarlierNameIsLinkedWithoutCreatingOne) {
    connectDrive();
    drive->add("Biology", *publishedRoot);
    drive->add("Chemistry", *publishedRoot);
    // Added third on purpose. Listings give one folder per page, so the work must follow "after-1"
    // and "after-2" to reach it. The different letter case shows that the match ignores case.
    const std::string byHand = drive->add("cs/101", *publishedRoot);
    const Uuid course = addClass(1, "CS/101");
    const ClassDriveFolder request = *findClass(writer().state(), course)->driveFolder;
    // The test needs these two to differ: if the request's own name were still "CS/101", finding
    // the folder would say nothing about the earlier name.
    ASSERT_EQ(request.preferredExistingName, Text("CS/101"));
    ASSERT_NE(request.name, Text("CS/101"));

    startModel();
    EXPECT_EQ(settledStatus(course), "cs/101") << "the name Drive gives it";
    EXPECT_EQ(linkedFolder(course), byHand);
    EXPECT_TRUE(drive->creationIDs().empty());
    EXPECT_EQ(drive->reservationsAsked(), 0);
    // Linking completes the stored request and does not put a new one in its place.
    EXPECT_EQ(published(course).driveFolder->requestID, request.requestID);
}

TEST_F(DriveFolderWorkTest, AfterALostCreationReplyTheNextAttemptReusesTheReservation) {
    connectDrive();
    // Hidden from listings, the folder made by the first attempt can't be found by search, so the
    // second attempt has to go back to the stored reservation.
    drive->hideCreatedFolders();
    drive->loseNextCreationReply();
    const Uuid course = addClass(1, "CS 101");
    startModel();
    const std::string failure = settledStatus(course);
    EXPECT_FALSE(linkedFolder(course)) << failure;
    EXPECT_EQ(drive->creationIDs(), std::vector<std::string>{"reserved-1"});

    model->driveFolders().requestDriveFolder(course);  // "Retry Folder Setup"
    EXPECT_EQ(settledStatus(course), "CS 101");
    EXPECT_EQ(linkedFolder(course), "reserved-1");
    EXPECT_EQ(drive->reservationsAsked(), 1) << "the server handed out one identifier";
    // The second creation repeats the identifier and is answered 409, since the folder exists. The
    // link above therefore shows that this answer, for a reserved identifier, is taken as success.
    EXPECT_EQ(drive->creationIDs(), (std::vector<std::string>{"reserved-1", "reserved-1"}));
    // folder() looks the identifier up directly; children() would leave out a hidden folder.
    ASSERT_TRUE(drive->folder("reserved-1"));
    EXPECT_EQ(drive->folder("reserved-1")->parent, *publishedRoot);
}

TEST_F(DriveFolderWorkTest, AnotherProcessReservingTheSameFolderMeanwhileWins) {
    connectDrive();
    const Uuid course = addClass(1, "CS 101");
    // Held here, the attempt has searched in vain and is waiting for its identifier, just when
    // another process can still get its reservation in first.
    drive->generating.close();
    startModel();
    ASSERT_TRUE(drive->generating.waitForWaiters(1));
    // Runs a real second process on the same library and returns the line it prints. It writes the
    // name as "cs 101", so a reservation must be recognised whatever the letter case.
    auto reserve = [&](const std::string& proposed) {
        auto child = testing::ChildProcess::start(
            velto::testing::builtPath(VELTO_REPOSITORY_CHILD).string(),
            {"reserve-drive-folder", library().string(), "cs 101", *publishedRoot, proposed});
        std::optional<std::string> line = child.readLine();
        EXPECT_EQ(child.exitCode(), 0);
        return line.value_or("(nothing)");
    };
    EXPECT_EQ(reserve("from-elsewhere"), "reserved from-elsewhere");

    drive->generating.open();
    EXPECT_EQ(settledStatus(course), "CS 101");
    EXPECT_EQ(linkedFolder(course), "from-elsewhere");
    // Drive did hand out "reserved-1", but the attempt drops it for the identifier already stored.
    // Using its own would have left two folders for one class.
    EXPECT_EQ(drive->creationIDs(), std::vector<std::string>{"from-elsewhere"});
    // A later proposal gets the existing reservation back, and the list stays at one entry.
    EXPECT_EQ(reserve("third"), "reserved from-elsewhere");
    writer().refresh();
    ASSERT_TRUE(writer().state().driveFolderReservations());
    EXPECT_EQ(writer().state().driveFolderReservations()->size(), 1u);
}

TEST_F(DriveFolderWorkTest, ARequestReplacedWhileDriveAnswersEndsSilentlyAndTheNewOneStarts) {
    connectDrive();
    const Uuid course = addClass(1, "CS 101");
    drive->listing.close();
    startModel();
    ASSERT_TRUE(drive->listing.waitForWaiters(1));
    // Written without refreshing the model, so the held attempt still works for the old request
    // when its listing is answered.
    writer().update([&](ContextState& state) {
        state.classes.front().driveFolder =
            ClassDriveFolder{Uuid::random(), Text("CS 101 Lab"), std::nullopt, std::nullopt};
    });
    drive->listing.open();

    // A failure text left by the replaced request would end this wait early and fail the
    // comparison, so it also checks that the first attempt ends silently.
    EXPECT_EQ(settledStatus(course), "CS 101 Lab");
    EXPECT_EQ(attempts, (std::vector<Uuid>{course, course}));
    const std::vector<testing::DriveFolderRecord> made = drive->children(*publishedRoot);
    ASSERT_EQ(made.size(), 1u) << "nothing was created for the replaced request";
    EXPECT_EQ(made[0].name, "CS 101 Lab");
    EXPECT_FALSE(model->errorMessage());
}

TEST_F(DriveFolderWorkTest, ARestoreEndsTheAttemptSilentlyAndTheWorkResumesAfterIt) {
    connectDrive();
    const Uuid course = addClass(1, "CS 101");
    const std::filesystem::path backup = folder.path() / "backup";
    // Taken before the model runs, so the backup holds the class with its request still unlinked
    // and there is work left after the restore.
    writer().exportBackup(backup, false);
    drive->listing.close();
    startModel();
    ASSERT_TRUE(drive->listing.waitForWaiters(1));

    model->transfers().setRestoreURL(backup);
    model->transfers().restoreBackup();
    // Read before any events are processed: the text changes within the call, not when the restore
    // ends.
    EXPECT_EQ(status(course), waiting("CS 101")) << "the reset forgets the attempt's text";
    ASSERT_TRUE(pumpUntil([&] { return !model->transfers().transfer(); }, 60s));
    EXPECT_EQ(model->notice(),
              "Library restored after full payload validation. Agent grants require renewed "
              "setup.");
    // Due at once after the restore: a second listing arrives while the first is still held.
    ASSERT_TRUE(drive->listing.waitForWaiters(2));
    // Releases both listings together. The late reply to the forgotten attempt must not create a
    // second folder, which the last check confirms.
    drive->listing.open();
    EXPECT_EQ(settledStatus(course), "CS 101");
    EXPECT_EQ(attempts, (std::vector<Uuid>{course, course}));
    EXPECT_EQ(drive->children(*publishedRoot).size(), 1u);
}

TEST_F(DriveFolderWorkTest, NothingStartsBeforeTheModelIsReadyOrWithoutALibrary) {
    connectDrive();
    addClass(1, "CS 101");
    LaunchEnvironment launch = testing::testLaunch(
        {std::string(kProfileRootOption), library().string()}, {}, folder.path() / "home");
    // Built by hand because startModel() would call init(), the very step this model has to lack.
    WorkspaceModel notStarted(host, launch);
    notStarted.setUniversityEnvironment(environment);
    notStarted.driveFolders().processPendingDriveFolders();

    // A library folder that cannot be opened: a regular file stands where it should be.
    const std::filesystem::path blocked = folder.path() / "Blocked";
    std::ofstream(blocked) << "not a library";
    WorkspaceModel unopened(
        host, testing::testLaunch({std::string(kProfileRootOption), blocked.string()}, {},
                                  folder.path() / "home"));
    unopened.setUniversityEnvironment(environment);
    unopened.init();
    // Makes sure the library really failed to open; otherwise the call below would test nothing.
    ASSERT_EQ(unopened.repository(), nullptr);
    unopened.driveFolders().processPendingDriveFolders();

    testing::processEventsFor(300ms);
    EXPECT_EQ(driveRequests(), 0u);
    EXPECT_TRUE(notStarted.driveFolders().feedback().empty());
}

// ---- A stored document replaced while an attempt waits ----

class ReplacedDocumentTest : public DriveFolderWorkTest {
  protected:
    // While the attempt for a new class waits for its folder listing, another writer stores a
    // document in which the class asks for a folder under another request; `valid` says
    // whether that document passes validation (the invalid one lists the class twice).
    Uuid replaceDocumentDuringAttempt(bool valid) {
        driveClock = kStart;
        connectDrive();
        const Uuid course = addClass(1, "CS 101");
        drive->listing.close();
        startModel();
        EXPECT_TRUE(drive->listing.waitForWaiters(1));

        // A copy of the stored state, changed outside the repository so that an invalid document
        // can be stored as well.
        ContextState replaced = writer().state();
        replaced.classes.front().driveFolder =
            ClassDriveFolder{Uuid::random(), Text("CS 101 Lab"), std::nullopt, std::nullopt};
        if (!valid) replaced.classes.push_back(replaced.classes.front());
        // Raised by hand, since this write does not go through the repository's update().
        replaced.revision += 1;
        {
            // The block's end closes the database and then gives up the lock, in reverse order of
            // declaration. Both must be gone before the listing opens and the attempt turns to the
            // library again.
            LibraryLock held = LibraryLock::acquire(library(), LibraryLock::Mode::exclusive);
            SqliteDatabase store = testing::openStoreDirectly(library());
            store.prepare("UPDATE Snapshot SET payload = ? WHERE key = 'library'")
                .bindBlob(1, encodeLibraryDocument(replaced))
                .run();
        }
        drive->listing.open();
        return course;
    }
};

TEST_F(ReplacedDocumentTest, AnUnreadableReplacementMakesTheClassWaitInsteadOfRetryingAtOnce) {
    const Uuid course = replaceDocumentDuringAttempt(false);
    ASSERT_TRUE(pumpUntil([&] { return model->errorMessage().has_value(); }, 20s));
    EXPECT_TRUE(model->errorMessage()->starts_with(
        "The library could not be refreshed. Current context is preserved. "));
    // Counted once the error shows. The clock stays at kStart, so no retry falls due in the two
    // seconds that follow, and a further request would mean a loop of immediate attempts.
    const std::size_t asked = driveRequests();
    testing::processEventsFor(2s);
    EXPECT_EQ(driveRequests(), asked) << "no attempt after the cancelled one";
    EXPECT_EQ(attempts, std::vector<Uuid>{course});
    EXPECT_EQ(status(course), waiting("CS 101")) << "no failure text";
    ASSERT_NE(retryTimer(), nullptr);
    // The class waits the same 300 seconds as after a failure, though it shows none.
    EXPECT_EQ(retryTimer()->intervalAsDuration(), 300'000ms);
    EXPECT_TRUE(drive->creationIDs().empty());
}

TEST_F(ReplacedDocumentTest, AValidReplacementStartsTheNewRequestAtOnce) {
    const Uuid course = replaceDocumentDuringAttempt(true);
    EXPECT_EQ(settledStatus(course), "CS 101 Lab");
    EXPECT_EQ(attempts, (std::vector<Uuid>{course, course}));
    EXPECT_FALSE(model->errorMessage());
    // The class is linked, so nothing is left to wake up for.
    EXPECT_EQ(retryTimer(), nullptr);
}

// ---- The retry wake-up ----

TEST_F(DriveFolderWorkTest, TheWakeUpStartsOneAttemptAtTheRetryTimeAndThePollNeedsNoTimer) {
    driveClock = kStart;
    connectDrive();
    const Uuid course = addClass(1, "CS 101");
    drive->failNextReservation(503);
    startModel();
    EXPECT_EQ(settledStatus(course), kHTTP503);
    QTimer* timer = retryTimer();
    ASSERT_NE(timer, nullptr);
    // A coarse Qt timer may be off by 5 percent, which is 15 seconds of these 300; a precise one
    // aims at the millisecond.
    EXPECT_EQ(timer->timerType(), Qt::PreciseTimer);
    EXPECT_EQ(timer->intervalAsDuration(), 300'000ms);
    int wakeUps = 0;
    // Connects to the timer objects that exist at the time of the call, so it is called again once
    // a new timer has been armed.
    auto count = [&] {
        for (QTimer* armed : model->findChildren<QTimer*>("driveFolderRetryTimer"))
            QObject::connect(armed, &QTimer::timeout, [&wakeUps] { ++wakeUps; });
    };
    count();

    // The computer slept through the wait: the timer has not fired, the poll finds it due.
    driveClock = Instant{kStart.secondsSinceReferenceDate + 300};
    // A second failure moves the retry time on to 600 seconds, while the timer armed for 300 is
    // still there to fire early.
    drive->failNextReservation(503);
    testing::pollAndWait(*model);
    EXPECT_EQ(settledStatus(course), kHTTP503);
    EXPECT_EQ(attempts.size(), 2u);
    EXPECT_EQ(wakeUps, 0);

    // The old wake-up, now early, finds nothing due and waits for the rest.
    timer->start(0);
    // The clock stands at 300 and the class is due at 600, so this wake-up starts nothing and arms
    // a timer for the 300 seconds left.
    ASSERT_TRUE(pumpUntil([&] { return wakeUps == 1; }));
    EXPECT_EQ(attempts.size(), 2u);
    ASSERT_NE(retryTimer(), nullptr);
    EXPECT_EQ(retryTimer()->intervalAsDuration(), 300'000ms);
    count();

    // At the retry time: exactly one wake-up and one attempt.
    driveClock = Instant{kStart.secondsSinceReferenceDate + 600};
    // Fires the timer at once in place of the real wait; the clock, already at 600, is what makes
    // the class due.
    retryTimer()->start(0);
    EXPECT_TRUE(waitForStatus(course, "CS 101"));
    testing::processEventsFor(100ms);
    // One early wake-up and one on time. The short pause before gives a surplus one the chance to
    // be counted.
    EXPECT_EQ(wakeUps, 2);
    EXPECT_EQ(attempts.size(), 3u);
    EXPECT_EQ(retryTimer(), nullptr);
}

TEST_F(DriveFolderWorkTest, TheWakeUpIsNeverArmedForLessThanTheTimeLeft) {
    driveClock = kStart;
    const Uuid course = addClass(1, "CS 101");
    startModel();  // no Drive: fails at kStart, due again at kStart + 300 s
    ASSERT_FALSE(linkedFolder(course));
    const double retryAt = kStart.secondsSinceReferenceDate + 300;
    // Less than a millisecond, about one, and just short of the full wait: the values where
    // rounding matters.
    for (double remaining : {0.0004, 0.001, 299.9995}) {
        SCOPED_TRACE(remaining);
        driveClock = Instant{retryAt - remaining};
        // Looked up in each round, since every wake-up leaves a newly armed timer behind.
        QTimer* armed = retryTimer();
        ASSERT_NE(armed, nullptr);
        bool woke = false;
        QObject::connect(armed, &QTimer::timeout, [&woke] { woke = true; });
        armed->start(0);
        ASSERT_TRUE(pumpUntil([&] { return woke; }));
        ASSERT_NE(retryTimer(), nullptr);
        const double milliseconds = double(retryTimer()->intervalAsDuration().count());
        // The time left must be rounded up: 0.4 ms cut to 0 would wake the work before the retry
        // time, again and again. The limits leave a millisecond of room because subtracting from
        // so large a clock value is inexact: 0.001 s can come back slightly longer and round up to
        // 2 ms.
        EXPECT_GE(milliseconds, remaining * 1000);
        EXPECT_LE(milliseconds, remaining * 1000 + 1);
        EXPECT_EQ(attempts.size(), 1u) << "nothing is due before the retry time";
    }
    // The rounding itself, without the clock: overdue gives 0 and not a negative interval, 0.4 ms
    // gives 1, and 299,999.5 ms gives 300,000.
    EXPECT_EQ(driveFolderRetryInterval(-1), 0ms);
    EXPECT_EQ(driveFolderRetryInterval(0.0004), 1ms);
    EXPECT_EQ(driveFolderRetryInterval(299.9995), 300'000ms);
}

}  // namespace drive_folder_work_test
}  // namespace velto
