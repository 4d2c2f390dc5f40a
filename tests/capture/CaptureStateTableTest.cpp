// Every row of the capture state machine's transitions, driven through the coordinator, with
// the states it signalled compared in order.

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "tests/capture/CoordinatorTesting.h"

namespace velto {
namespace capture_state_table_test {

using State = CaptureState;
using testing::kTwoClasses;
using testing::processEventsUntil;

class CaptureStateTableTest : public testing::CoordinatorTest {
  protected:
    // Runs events until the session is gone, since its end is delivered through the event loop. A
    // failed ASSERT here leaves only this helper, so the row's states are still compared.
    void endSession() {
        ASSERT_TRUE(processEventsUntil([&] { return !coordinator->activeSession(); }));
    }
};

TEST_F(CaptureStateTableTest, EveryTransitionSignalsItsStatesInOrder) {
    struct Row {
        const char* name;
        bool listAtStart;
        std::function<void()> drive;
        std::vector<State> states;  // signalled after the coordinator was made
    };
    // The rows capture this and read the coordinator when they are driven, because a new one is
    // made for each row. A reference taken while building the table would not refer to it.
    const Row rows[] = {
        {"a reload without problems",
         false,
         [this] {
             writeClassList(kTwoClasses);
             coordinator->reloadDestinations();
         },
         {State::idle}},
        {"a reload with a class-list problem",
         true,
         [this] {
             std::filesystem::remove(configuration.catalogURL);
             coordinator->reloadDestinations();
         },
         {State::blocked}},
        {"a reload with a recorder problem",
         true,
         [this] {
             recorderProblem = "The recorder is outdated.";
             coordinator->reloadDestinations();
         },
         {State::blocked}},
        {"a start that fails before asking for the microphone",
         true,
         [this] { startSynced("MATH 999"); },
         {State::blocked}},
        {"a start refused the microphone",
         true,
         [this] {
             status = Status::notDetermined;
             startSynced("CS 101");
             answerPermission(false);
         },
         {State::requestingPermission, State::blocked}},
        {"a synced start granted the microphone, stopped and finalized",
         true,
         [this] {
             status = Status::notDetermined;
             startSynced("CS 101");
             answerPermission(true);
             coordinator->stop();
             made.back()->finish(true);
             endSession();
         },
         {State::requestingPermission, State::recording, State::finalizing, State::idle}},
        {"a quit while recording",
         true,
         [this] {
             // Permission is already granted in this row, yet requestingPermission is still
             // expected: a start passes through that state even when there is no question to ask.
             startLocal();
             coordinator->deferApplicationTermination();
             made.back()->finish(true);
             endSession();
         },
         {State::requestingPermission, State::recording, State::finalizing, State::idle}},
        {"an engine-side end without a marker",
         true,
         [this] {
             startLocal();
             std::thread([this] { made.back()->failEncoding("The disk is full."); }).join();
             // The error comes from another thread, so the file may be finished only after the
             // engine has begun to end the recording.
             ASSERT_TRUE(processEventsUntil([this] { return engine->isFinishing(); }));
             made.back()->finish(true);
             endSession();
         },
         {State::requestingPermission, State::recording, State::finalizing, State::blocked}},
        {"a marker that cannot be accepted",
         true,
         [this] {
             writeMarker = [](const std::filesystem::path& url) {
                 // Valid JSON without members: the marker can be parsed but describes no file.
                 std::ofstream(RecordingManifest::markerPath(url)) << "{}";
             };
             startLocal();
             stopAndFinish();
         },
         {State::requestingPermission, State::recording, State::finalizing, State::blocked}},
        {"a file finished at once, with its marker",
         true,
         [this] {
             // The recording object completes its file at once, so no finalizing state is
             // signalled between recording and the end.
             script.asynchronous = false;
             startLocal();
             coordinator->stop();
             endSession();
         },
         {State::requestingPermission, State::recording, State::idle}},
        {"a file finished at once, without a marker",
         true,
         [this] {
             script.asynchronous = false;
             startLocal();
             // Ends the recording at the engine without publishing. The same quick end then leads
             // to blocked instead of idle.
             engine->endRecording(false);
             endSession();
         },
         {State::requestingPermission, State::recording, State::blocked}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.listAtStart) {
            writeClassList(kTwoClasses);
        } else {
            std::filesystem::remove(configuration.catalogURL);
        }
        // Undoes what earlier rows changed: permission, script, recorder problem and marker
        // writer. It has to happen before the coordinator is made, which already looks at the
        // class list then.
        status = Status::authorized;
        script = {};
        recorderProblem.reset();
        writeMarker = [](const std::filesystem::path& url) { RecordingManifest::write(url); };
        makeCoordinator();
        // Confirms the starting point: without a list a new coordinator is blocked, with one it is
        // idle.
        ASSERT_EQ(coordinator->state(), row.listAtStart ? State::idle : State::blocked);
        // Drops the states recorded so far, leaving only what the row itself causes.
        states.clear();

        row.drive();
        // Comparing the whole sequence also catches a state that is left out, signalled twice or
        // out of order, which a look at the final state would miss.
        EXPECT_EQ(states, row.states);
        expectEverythingGivenBack();
    }
}

}  // namespace capture_state_table_test
}  // namespace velto
