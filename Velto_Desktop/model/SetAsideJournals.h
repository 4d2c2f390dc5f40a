#pragma once

// The journals of dead commits that were written for another copy of the library's store, which
// an opening of the library (this app's, or an agent bridge's) set aside beside the store rather
// than apply them to the file there (platform/SqliteJournal.h). Each is a file of megabytes the
// student did not make: they are told of it once, and where it is, so that none piles up unseen.

#include <filesystem>
#include <optional>
#include <string>

namespace velto {

class UserDefaults;

// The user default listing the journals set aside that the student was told of.
inline constexpr const char* kToldSetAsideJournalsDefaultsKey = "VeltoToldSetAsideJournals";

// The sentence telling of the journals set aside in the library folder `root` that the student
// was not told of yet, and notes them as told in `defaults`; none when there are none. Journals
// no longer there are forgotten, so the list stays as short as the folder's.
std::optional<std::string> newsOfJournalsSetAside(const std::filesystem::path& root,
                                                  UserDefaults& defaults);

}  // namespace velto
