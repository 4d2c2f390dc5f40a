#pragma once

#include <QObject>
#include <QString>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Velto_Desktop/lectures/model/AudioOutput.h"
#include "core/model/Citations.h"
#include "core/model/Lectures.h"
#include "platform/Uuid.h"

namespace velto {

class AudioPlaybackService;
class WorkspaceModel;

// The detail of one lecture recording in a class's Lectures tab: what the library knows of it,
// its cached transcript revisions, exact citations of single cues (open, copy, bookmark), the
// association of an unassigned recording with the class viewed, and its verified local audio.
//
// One per selected recording: choosing another recording makes a new one (new player, no
// picked revision, no running verification), while a refresh of the library hands the same one
// the newer record. Reads the model's library document on every call; keeps no copy of it.
// QtCore only, main thread only. Failures go to the model's alert.
class LectureDetail : public QObject {
    Q_OBJECT

  public:
    static constexpr const char* kChooseAudioTitle = "Choose Audio for This Lecture";
    static constexpr const char* kChooseAudioMessage =
        "Velto verifies the file\u2019s size and SHA-256 before linking it to this lecture.";
    static constexpr const char* kBookmarkNotice =
        "Bookmarked the exact cue and retained its revision.";
    static constexpr const char* kAssociationChanged =
        "This lecture's class association changed. Review its current association before "
        "assigning it.";
    static constexpr const char* kChangedDuringVerification =
        "This lecture changed during verification. Reopen it to link its audio.";

    // `makeOutput` makes the sound output of the verified audio (the real device, or a fake).
    LectureDetail(WorkspaceModel& model, LectureRecording recording, Uuid viewingClassID,
                  AudioOutputFactory makeOutput, QObject* parent = nullptr);
    // Forgets a running verification and stops the player, as leave() does.
    ~LectureDetail() override;

    WorkspaceModel& model() const { return model_; }
    const LectureRecording& recording() const { return recording_; }
    // The newer record of the same recording, after a refresh of the library.
    void setRecording(LectureRecording recording);
    const Uuid& viewingClassID() const { return viewingClassID_; }

    // -- Transcripts

    // The recording's cached revisions, newest first; equal times keep the library's order.
    // Pointers into the model's document, valid until it is next published.
    std::vector<const TranscriptRevision*> revisions() const;
    // The revision shown: the one picked, else the current one; none when the library does
    // not hold it (never cached, or purged).
    const TranscriptRevision* revision() const;
    // The revision the student picked explicitly; none follows the current one.
    const std::optional<Uuid>& revisionID() const { return revisionID_; }
    void setRevisionID(std::optional<Uuid> revisionID);

    // One choice of the "Transcript Revision" picker.
    struct RevisionOption {
        std::optional<Uuid> revisionID;  // none: the current revision
        std::string label;
        bool operator==(const RevisionOption&) const = default;
    };
    // The current revision's option first, then every other cached revision, newest first.
    // Dates in `zone` and `locale` (empty: the user's).
    std::vector<RevisionOption> revisionOptions(std::string_view zone = {},
                                                std::string_view locale = {}) const;

    // -- What the library knows

    struct Fact {
        std::string label;
        std::string value;  // as reported, with "_" shown as a blank
        bool operator==(const Fact&) const = default;
    };
    std::vector<Fact> facts() const;
    // "Captured <date and time> · <zone>", "Legacy filename time: …", or none. The time is read
    // on the recording's own zone's clocks when the zone is known, else in `fallbackZone`
    // (empty: the system's current zone).
    std::optional<std::string> captureLine(std::string_view fallbackZone = {},
                                           std::string_view locale = {}) const;
    // The label of the recording's class (lectureAcademicClassLabel).
    std::string classLabel() const;
    // What "Associate with This Class" says to assistive technology, the file name with its
    // invisible characters as marks.
    QString associateAccessibilityLabel() const;

    // -- Cue citations

    // The cue actions need the recording's class: citations always name one.
    bool citationActionsEnabled() const { return recording_.classID.has_value(); }
    // A new exact citation of one cue of `revision` (the index must be one of its cues).
    SourceCitation citation(const TranscriptRevision& revision, std::size_t cueIndex) const;
    // "Open Exact Citation": the reader over the window.
    void openCitation(std::size_t cueIndex);
    // "Copy Citation Link": the clipboard holds the link alone, as plain text.
    void copyCitationLink(std::size_t cueIndex);
    // "Bookmark Cue": pins the citation (keeping its revision through cache purges), then logs
    // a "bookmark" entry in the class history citing it.
    void bookmark(std::size_t cueIndex);

    // "Associate with This Class", for a recording without a class.
    void associateWithViewedClass();

    // -- Local audio

    AudioPlaybackService& playback() const { return *playback_; }
    // A verification started here is running; the audio controls wait for it.
    bool isVerifyingAudio() const { return audioLoadTask_ != nullptr; }
    // The linked file "Load Linked Audio" verifies: an absolute path without a zero byte.
    std::optional<std::filesystem::path> loadableLinkedAudio() const;
    // This recording's verified audio is loaded: play, pause and the cue times work.
    bool audioIsLoaded() const;

    // "Choose Local Audio…"/"Relink Audio…": a file from the open panel, verified and linked.
    void chooseAudio();
    // Verifies `file` against the recording and loads it; with `rememberLink` a verified file
    // becomes the recording's linked audio, unless the recording changed meanwhile. Nothing
    // while a verification of this detail runs.
    void loadAudio(const std::filesystem::path& file, bool rememberLink);
    void loadLinkedAudio();
    // "Play"/"Pause".
    void togglePlayback();
    // A cue's time button: plays from the cue's start.
    void playFromCue(std::size_t cueIndex);

    // The detail goes away: a running verification is forgotten (no alert, no link) and the
    // player stops.
    void leave();

  signals:
    void recordingChanged();
    void revisionIDChanged();
    void audioLoadChanged();

  private:
    struct AudioLoadTask;

    const TranscriptCue* shownCue(std::size_t cueIndex, const TranscriptRevision** revision) const;
    void linkAudio(const std::filesystem::path& file, const LectureRecording& verified);

    WorkspaceModel& model_;
    LectureRecording recording_;
    Uuid viewingClassID_;
    std::optional<Uuid> revisionID_;
    std::unique_ptr<AudioPlaybackService> playback_;
    std::shared_ptr<AudioLoadTask> audioLoadTask_;
};

}  // namespace velto
