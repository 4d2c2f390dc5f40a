#pragma once

// Lecture audio is the one content a backup carries outside the payload store. A recording
// names its audio only by size and SHA-256, so every move of it (library to backup, backup to
// a restore's staging library, staging library to the library's "recording-audio") re-reads and
// verifies every byte, streaming it in bounded chunks (platform/VerifiedFileRead.h). Audio files
// are always named by digest.

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/BackupFormat.h"
#include "core/model/Lectures.h"
#include "platform/Text.h"
#include "platform/Uuid.h"

namespace velto {

struct RecordingAudioBackup {
    // The library folder's own audio folder: audio that restores installed, one file per
    // digest. Only install() writes into it and nothing deletes from it.
    static constexpr std::string_view kManagedAudioFolder = "recording-audio";

    // Which recordings' audio an export takes.
    struct Scope {
        // The audio the repository manages in `libraryFolder`: recordings whose local audio
        // path is exactly their digest's file in its "recording-audio". A file that fails to
        // verify is left out quietly (a recovery copy must not fail for it).
        struct ManagedRecovery {
            std::filesystem::path libraryFolder;
            bool operator==(const ManagedRecovery&) const = default;
        };
        // No audio at all.
        struct Omit {
            bool operator==(const Omit&) const = default;
        };
        // Every recording with a local audio path; one that fails to verify fails the export.
        struct Linked {
            bool operator==(const Linked&) const = default;
        };

        std::variant<ManagedRecovery, Omit, Linked> value;

        static Scope managedRecovery(std::filesystem::path libraryFolder) {
            return {ManagedRecovery{std::move(libraryFolder)}};
        }
        static Scope omit() { return {Omit{}}; }
        static Scope linked() { return {Linked{}}; }

        bool operator==(const Scope&) const = default;
    };

    // The path a restored recording's localAudioPath holds: its digest's file in the library
    // folder's "recording-audio".
    static std::string managedAudioPath(const std::filesystem::path& libraryFolder,
                                        std::string_view sha256);

    // Copies the audio that `scope` selects from `recordings` (as stored, with their local
    // audio paths) into the "audio" folder of `backupFolder`, which it creates only when at
    // least one recording is selected. Returns the recordings whose audio is now in the
    // backup, in the given order.
    static std::vector<LectureRecording> exportAudio(
        const std::vector<LectureRecording>& recordings, const std::filesystem::path& backupFolder,
        const Scope& scope);

    // The recordings of a backup's document whose audio the backup holds, in the document's
    // order; checks the manifest's audio lists against the document. Throws invalidBackup, or
    // unavailableBackupAudio when the selected recordings break the audio limits.
    static std::vector<LectureRecording> selections(
        const ContextBackupManifest& manifest, const std::vector<LectureRecording>& recordings);

    // Copies, verified, the audio of `recordings` from the backup's "audio" folder into the
    // staging library's "audio" folder, each digest once.
    static void stage(const std::vector<LectureRecording>& recordings,
                      const std::filesystem::path& backupFolder,
                      const std::filesystem::path& stagingFolder);

    // Moves the staged audio into the library folder's "recording-audio" and returns each
    // recording's new local audio path.
    static std::unordered_map<Uuid, Text> install(const std::vector<LectureRecording>& recordings,
                                                  const std::filesystem::path& stagingFolder,
                                                  const std::filesystem::path& libraryFolder);

    // Refuses, as unavailable, the first recording with a malformed digest, a size outside
    // 1 byte to 512 MiB, a running total over 32 GiB (shared digests counted each time), or a
    // digest already seen with another size.
    static void checkBounds(const std::vector<LectureRecording>& recordings);
};

}  // namespace velto
