#pragma once

// A real library holding one lecture that came in through a real feed import, with its accepted
// transcript, in a class of its own beside a second class; and a started workspace model on
// it. The lecture's audio identity can be that of a real file, so that its audio verifies.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Velto_Desktop/model/WorkspaceModel.h"
#include "core/ContextRepository.h"
#include "services/feed/FeedImporter.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/FeedFixture.h"
#include "tests/support/ModelFixtures.h"

namespace velto::testing {

class LectureFixture {
  public:
    static inline const std::string kLecture = "CS101_2025-09-30_0905.m4a";

    struct Options {
        std::string filename = kLecture;
        std::vector<FeedCue> cues = feedCues(3);
        std::vector<FeedAudioEvent> events = {};
        // The file whose size and SHA-256 the lecture records; an invented identity without.
        std::optional<std::filesystem::path> audio = std::nullopt;
        // The lecture starts in classID(); none leaves it unassigned, as the import adds it.
        bool assigned = true;
        // Changes the generation before it is written: its producer, the lecture's facts (not
        // its identity or job, which its transcript names).
        std::function<void(FeedFixture&)> editFeed = {};
    };

    LectureFixture() : LectureFixture(Options{}) {}
    explicit LectureFixture(Options options) : filename_(options.filename), audio_(options.audio) {
        library.update([this](ContextState& state) {
            state.classes = {fixtures::enrollment(classID),
                             fixtures::enrollment(otherClassID, std::nullopt, "MATH 20")};
        });
        FeedFixture feed;
        FeedRecording& recording =
            feed.addTranscribedRecording(options.filename, options.cues, options.events);
        if (options.audio) {
            recording.sizeBytes = std::filesystem::file_size(*options.audio);
            recording.sha256 = Text(sha256OfFile(*options.audio));
            feed.attachPayload(recording, encodeJson(FeedFixture::payloadFor(
                                              recording, options.cues, options.events)));
        }
        if (options.editFeed) options.editFeed(feed);
        producer_ = feed.index.producer;
        const std::filesystem::path folder = library.folder() / "Imported Feed";
        feed.write(folder);
        FeedImporter(library.repository()).importGeneration(folder);
        if (options.assigned) {
            library.update(
                [this](ContextState& state) { state.recordings.at(0).classID = classID; });
        }
        model.init();
    }

    // Imports generation `number` (from 2 on), whose newer accepted transcript of the lecture
    // (four cues on enthalpy unless `newerCues` are given) becomes the current one; the earlier
    // one stays cached. The model refreshes.
    void importNewerTranscript(int number = 2,
                               std::optional<std::vector<FeedCue>> newerCues = std::nullopt) {
        const Instant exported{kFeedExportedAt.secondsSinceReferenceDate + 60.0 * number};
        FeedFixture feed("generation-" + std::to_string(number), exported);
        feed.index.producer = producer_;
        const std::vector<FeedCue> cues =
            newerCues ? *newerCues : feedCues(4, "enthalpy " + std::to_string(number));
        FeedRecording& recording = feed.addTranscribedRecording(filename_, cues);
        recording.acceptedJobID = Text("job-" + std::to_string(number));
        if (audio_) {
            recording.sizeBytes = std::filesystem::file_size(*audio_);
            recording.sha256 = Text(sha256OfFile(*audio_));
        }
        feed.attachPayload(recording, encodeJson(FeedFixture::payloadFor(recording, cues)));
        const std::filesystem::path folder =
            library.folder() / ("Imported Feed " + std::to_string(number));
        feed.write(folder);
        FeedImporter(library.repository()).importGeneration(folder);
        testing::refreshAndWait(model);
    }

    // The lecture as the model's document holds it now.
    LectureRecording recording() const { return model.state().recordings.at(0); }
    // The lecture as the library stores it now.
    LectureRecording storedRecording() {
        library.repository().refresh();
        return library.repository().state().recordings.at(0);
    }
    const TranscriptRevision& transcript() const { return model.state().transcriptRevisions.at(0); }

  private:
    std::string filename_;
    FeedProducer producer_;  // of every generation, as the first one names it
    std::optional<std::filesystem::path> audio_;

  public:
    const Uuid classID = fixtures::uuid(1);
    const Uuid otherClassID = fixtures::uuid(2);
    TemporaryLibrary library;
    FakeHost host;
    WorkspaceModel model{host, library.launch()};
};

}  // namespace velto::testing
