#pragma once

// A library with something on every page, for walking the app as assistive technology does: a
// term and its class with a material, a history entry, coursework, a lecture with its
// transcript, and an agent's grant with proposals waiting for review.

#include <filesystem>

#include "core/ContextRepository.h"
#include "services/feed/FeedImporter.h"
#include "tests/desktop/accessibility/AccessibleApp.h"
#include "tests/desktop/app/DesktopProcess.h"
#include "tests/support/FeedFixture.h"
#include "tests/support/HistoryTesting.h"
#include "tests/support/ModelFixtures.h"

namespace velto::testing {

inline const Uuid kStudentClassID = fixtures::uuid(1);
inline const Uuid kStudentTermID = fixtures::uuid(2);
inline constexpr const char* kStudentLecture = "CS101_2025-09-30_0905.m4a";
inline constexpr const char* kStudentClassRow = "CS 101, Introduction to Computer Science";

// `proposals` proposals of the grant's agent wait for review, titled "Proposal 1", "Proposal 2"…
inline void fillStudentLibrary(const std::filesystem::path& root, int proposals = 1) {
    ContextRepository repository(root);
    repository.update([&](ContextState& state) {
        state.terms.push_back(fixtures::term(kStudentTermID));
        state.classes.push_back(fixtures::enrollment(kStudentClassID, kStudentTermID));
    });
    addMaterial(repository, storeMaterial(repository, kStudentClassID, 1));
    storeEntry(repository, fixtures::activity(kStudentClassID, fixtures::uuid(20),
                                              fixtures::uuid(21), "Entropy never decreases.")
                               .entry);

    FeedFixture feed;
    feed.addTranscribedRecording(kStudentLecture);
    const std::filesystem::path feedFolder = root.parent_path() / "Student Feed";
    feed.write(feedFolder);
    FeedImporter(repository).importGeneration(feedFolder);

    repository.update([&](ContextState& state) {
        state.recordings.at(0).classID = kStudentClassID;
        state.coursework.push_back(fixtures::courseworkItem(fixtures::uuid(30), kStudentClassID));
        state.connections.push_back(fixtures::connection(fixtures::uuid(40)));
        state.grants.push_back(
            fixtures::grant(fixtures::uuid(41), fixtures::uuid(40), {kStudentClassID}));
        for (int number = 1; number <= proposals; ++number) {
            AgentProposal proposal =
                fixtures::proposal(fixtures::uuid(100 + number), kStudentClassID);
            proposal.title = "Proposal " + std::to_string(number);
            state.proposals.push_back(proposal);
        }
    });
}

// Opens the class's page from its sidebar row; the page's row of sections, once it shows.
inline std::optional<Accessible> openStudentClass(const AccessibleApp& app) {
    std::optional<Accessible> row = app.control("list item", kStudentClassRow);
    if (!row || !row->activate()) return std::nullopt;
    return app.control("page tab list", "Class sections");
}

// Opens the class's page and its section `section` (e.g. "Capture"); false when either cannot
// be reached.
inline bool openStudentClassSection(const AccessibleApp& app, const std::string& section) {
    std::optional<Accessible> sections = openStudentClass(app);
    if (!sections) return false;
    std::optional<Accessible> tab = sections->find(shownControl("page tab", section));
    return tab && tab->activate();
}

// Opens the class's Capture section; its Start Recording button once recording is no longer
// blocked, or nothing.
inline std::optional<Accessible> startRecordingOffered(const AccessibleApp& app) {
    if (!openStudentClassSection(app, "Capture")) return std::nullopt;
    std::optional<Accessible> start = app.control("push button", "Start recording for CS 101");
    if (!start || !waitFor([&] { return start->has(ATSPI_STATE_ENABLED); })) return std::nullopt;
    return start;
}

// Opens the student's lecture in its class's Lectures section; false when it cannot be reached.
inline bool openStudentLecture(const AccessibleApp& app) {
    if (!openStudentClassSection(app, "Lectures")) return false;
    std::optional<Accessible> lecture = app.control("list item", kStudentLecture);
    return lecture && lecture->activate();
}

}  // namespace velto::testing
