#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/Instant.h"
#include "platform/Uuid.h"

namespace velto {

struct CaptureSession;

// Names recording files and prepares their folders. A synced recording goes into the staging
// folder, where an outside transcription server picks it up; a recording kept on this
// computer goes into a folder per class under the library's recordings folder.
struct IngestManager {
    // What a stem made of nothing but other characters becomes.
    static constexpr std::string_view kEmptyStem = "LECTURE";
    // A local recording's stem is cut to this many UTF-8 bytes, on a scalar boundary.
    static constexpr std::size_t kMaximumLocalStemBytes = 100;
    // The longest file name the file systems of a home folder take.
    static constexpr std::size_t kMaximumFileNameBytes = 255;

    std::filesystem::path stagingDirectory{};

    // Creates the staging folder with any missing parents (default permissions); an existing
    // folder is no error. The platform's error passes to the caller.
    void prepareDirectory() const;

    // The staging folder's path for a new synced recording of `courseCode`:
    // "<code>_<yyyy-MM-dd_HHmm>.m4a", the code trimmed of white space and line breaks and the
    // time the start's minute in the system's current time zone. Prepares the staging folder
    // first. RecordingError::invalidCourseCode for a code that is empty, holds a character
    // other than letters, marks, numbers, the space, "_" and "-", or is so long that the name
    // of the recording's completion marker would pass 255 bytes. Two starts of one course in
    // one minute get the same name; the recorder refuses the second.
    std::filesystem::path syncedRecordingPath(std::string_view courseCode, Instant startedAt) const;

    // The path of a new local recording, "<stem>_<yyyy-MM-dd_HHmm>_<session UUID>.m4a" in the
    // folder of the class (its UUID in upper case) inside `recordingsDirectory`. The stem is
    // the destination's name trimmed, reduced to its course characters, composed (NFC) and cut
    // to 100 bytes. The recordings folder and the class folder are created one level at a time
    // with mode 0700 and must then be real folders (a symbolic link is refused).
    //
    // CaptureError::invalidConfiguration when `recordingsDirectory` is not a file URL, when the
    // recordings folder or the class folder is `excluding` or lies inside it (symbolic links in
    // their parents resolved, path components compared ignoring letter case), or when one of
    // them is not a real folder. A folder that cannot be created throws the platform's error;
    // folders made before a failure remain.
    static std::filesystem::path localRecordingURL(const std::filesystem::path& recordingsDirectory,
                                                   const std::filesystem::path& excluding,
                                                   const Uuid& academicClassID,
                                                   const CaptureSession& session);

    // The text split at every character that is not a course character, the empty pieces
    // dropped and the rest joined with "-"; "LECTURE" when nothing is left.
    // "Data Structures & Algorithms" becomes "Data Structures - Algorithms".
    static std::string filenameStem(std::string_view text);

    // The minute of the instant in the system's current time zone, "yyyy-MM-dd_HHmm".
    static std::string timestamp(Instant instant);
};

}  // namespace velto
