/*
 * Compares the journals found beside the library's store with a newline-separated list of paths
 * kept in the user defaults, and words one sentence about those the list lacks. The list is
 * updated before the sentence is returned, so the next call with the same folder and defaults
 * gives none: a caller that drops the result loses the news.
 */
#include "Velto_Desktop/model/SetAsideJournals.h"

#include <algorithm>
#include <set>
#include <sstream>
#include <vector>

#include "Velto_Desktop/model/UserDefaults.h"
#include "core/LibraryFolder.h"
#include "platform/SqliteJournal.h"

namespace velto {

namespace {

// An absent default reads as empty text and gives an empty set, so every journal present then
// counts as untold.
std::set<std::string> toldFrom(const std::optional<std::string>& stored) {
    std::set<std::string> told;
    std::istringstream lines(stored.value_or(""));
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) told.insert(line);
    }
    return told;
}

// One name gives “a”, two give “a” and “b”, three give “a”, “b” and “c”: only the last is joined
// by "and".
std::string quotedNames(const std::vector<std::filesystem::path>& journals) {
    std::string names;
    for (std::size_t index = 0; index < journals.size(); ++index) {
        if (index > 0) names += index + 1 == journals.size() ? " and " : ", ";
        names += "“" + journals[index].filename().string() + "”";
    }
    return names;
}

}  // namespace

std::optional<std::string> newsOfJournalsSetAside(const std::filesystem::path& root,
                                                  UserDefaults& defaults) {
    const std::vector<std::filesystem::path> present =
        journalsSetAsideBeside(root / LibraryFolder::kStoreFileName);
    const std::set<std::string> toldBefore =
        toldFrom(defaults.string(kToldSetAsideJournalsDefaultsKey));
    std::vector<std::filesystem::path> untold;
    std::string toldNow;
    for (const std::filesystem::path& journal : present) {
        if (!toldBefore.contains(journal.string())) untold.push_back(journal);
        toldNow += journal.string() + "\n";
    }
    // Journals of other libraries keep their place in the list; those of this one that are gone
    // leave it.
    for (const std::string& told : toldBefore) {
        // Paths directly in `root` were added above if still present; adding them here would list
        // them twice.
        if (std::filesystem::path(told).parent_path() != root) toldNow += told + "\n";
    }
    // Written only when the text differs, so a call that finds nothing new leaves the defaults
    // alone.
    if (toldNow != defaults.string(kToldSetAsideJournalsDefaultsKey).value_or("")) {
        defaults.setString(kToldSetAsideJournalsDefaultsKey, toldNow);
    }
    if (untold.empty()) return std::nullopt;
    const bool one = untold.size() == 1;
    return std::string(one ? "A change a program did not finish when it stopped was"
                           : "Changes programs did not finish when they stopped were") +
           " written for another copy of the library file, so " + (one ? "it was" : "they were") +
           " not applied to this one. " + (one ? "It was" : "They were") + " kept as " +
           quotedNames(untold) + " in the library folder.";
}

}  // namespace velto
