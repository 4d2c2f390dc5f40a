// What a class page derives without widgets: the tabs and their titles, the course cover of a
// class (title key, badge, term, details line, counts) and the texts and offsets of the class
// search.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Velto_Desktop/classes/model/ClassSearch.h"
#include "Velto_Desktop/classes/model/CourseCover.h"
#include "Velto_Desktop/classes/model/CourseSection.h"
#include "Velto_Desktop/model/MirrorIndex.h"
#include "core/model/ContextState.h"
#include "tests/support/ModelFixtures.h"

namespace velto {
namespace class_page_test {

// Builds class records in memory and checks what a class page shows of them as plain values. The
// tab test walks the section list and its lookup by title in both directions. The cover tests fill
// a ContextState with a term or with records, pass it to courseCover and compare the resulting
// texts. The search tests check the order of the offered materials, the scope line and the paging
// arithmetic. The second class id marks records that must stay out of the first class's counts and
// lists.
const Uuid kTermID = fixtures::uuid(1);
const Uuid kClassID = fixtures::uuid(11);
const Uuid kOtherClassID = fixtures::uuid(12);

TEST(ClassPageTest, TabsAreNamedByTheirExactTitlesInRowOrder) {
    const std::vector<std::string> titles = {"Materials",      "History",  "Coursework",
                                             "Search Sources", "Lectures", "Capture"};
    // Stops the test on a size mismatch, because the loop below uses one index for both lists and
    // would read past the end of the shorter section list.
    ASSERT_EQ(kCourseSections.size(), titles.size());
    for (std::size_t index = 0; index < titles.size(); ++index) {
        EXPECT_EQ(title(kCourseSections[index]), titles[index]);
        EXPECT_EQ(courseSectionNamed(titles[index]), kCourseSections[index]);
    }
    // The lookup matches whole titles exactly: it folds no case, trims no spaces and accepts no
    // part of a title such as "Search" or "Sources".
    for (const char* other : {"materials", "Search", " Capture", "Capture ", "", "Sources"})
        EXPECT_EQ(courseSectionNamed(other), std::nullopt) << "\"" << other << "\"";

    // Stepping wraps at both ends of the row: before the first tab comes the last, and after the
    // last comes the first.
    EXPECT_EQ(previousSection(CourseSection::materials), CourseSection::capture);
    EXPECT_EQ(nextSection(CourseSection::capture), CourseSection::materials);
    EXPECT_EQ(nextSection(CourseSection::coursework), CourseSection::search);
    EXPECT_EQ(previousSection(CourseSection::search), CourseSection::coursework);
}

// One class of the cover table: how the class differs from a plain one, and what the cover
// shows of it.
struct CoverCase {
    std::string name;
    std::string courseCode;
    std::string title;
    // Both an absent id and an id that no stored term has lead to a cover without a term name.
    std::optional<Uuid> termID;
    std::string instructor;
    std::string section;
    // Optional so that a missing value and an empty string are separate cases; both drop out of
    // the details line.
    std::optional<std::string> sessionDetails;
    std::optional<std::string> location;
    // The course code with outer whitespace removed, or the class title when nothing is left of
    // the code.
    std::string titleKey;
    // The course code as typed, spaces included. It is absent when the trimmed code is blank or
    // equals the title regardless of case, as "  biology " does for "Biology".
    std::optional<std::string> badge;
    std::optional<std::string> termName;
    // Instructor, section, session and location in that order, joined by a middle dot with two
    // spaces on either side. Empty parts are skipped, but a part of one space counts: " Ada " and
    // " " give " Ada   ·   ". With no parts left there is no line at all.
    std::optional<std::string> details;
};

TEST(ClassPageTest, CoverShowsTheKeyBadgeTermAndDetailsOfEachKindOfClass) {
    const std::vector<CoverCase> cases = {
        {"plain", "CS 161", "Algorithms", kTermID, "Tim Roughgarden", "001", "Tue/Thu 10:30",
         "Gates B1", "CS 161", "CS 161", "Fall 2026",
         "Tim Roughgarden  \u00B7  001  \u00B7  Tue/Thu 10:30  \u00B7  Gates B1"},
        {"blank code", "", "Reading group", kTermID, "", "", std::nullopt, std::nullopt,
         "Reading group", std::nullopt, "Fall 2026", std::nullopt},
        {"whitespace code", " \t\n", "Reading group", kTermID, "", "", std::nullopt, std::nullopt,
         "Reading group", std::nullopt, "Fall 2026", std::nullopt},
        {"code equal to the title but for case", "  biology ", "Biology", kTermID, "A", "",
         std::nullopt, std::nullopt, "biology", std::nullopt, "Fall 2026", "A"},
        {"code with surrounding spaces", "  BIO 110 ", "Cell Biology", kTermID, "", "", "", "",
         "BIO 110", "  BIO 110 ", "Fall 2026", std::nullopt},
        {"no term", "BIO 110", "Cell Biology", std::nullopt, "Ada", "002", std::nullopt,
         std::nullopt, "BIO 110", "BIO 110", std::nullopt, "Ada  \u00B7  002"},
        {"term not in the library", "BIO 110", "Cell Biology", fixtures::uuid(99), "", "",
         std::nullopt, std::nullopt, "BIO 110", "BIO 110", std::nullopt, std::nullopt},
        {"instructor and location only", "BIO 110", "Cell Biology", kTermID, "Ada Lovelace", "",
         std::nullopt, "Room 4", "BIO 110", "BIO 110", "Fall 2026", "Ada Lovelace  \u00B7  Room 4"},
        {"nothing trimmed in the details", "BIO 110", "Cell Biology", kTermID, " Ada ", "", " ",
         std::nullopt, "BIO 110", "BIO 110", "Fall 2026", " Ada   \u00B7   "},
        {"markup shown as typed", "<b>Q&A</b>", "Q&A <i>seminar</i>", kTermID, "<i>Ada</i>", "",
         std::nullopt, std::nullopt, "<b>Q&A</b>", "<b>Q&A</b>", "Fall 2026", "<i>Ada</i>"},
    };
    ContextState state;
    // The state holds this single term, which is why the case with uuid(99) finds no name.
    state.terms.push_back(fixtures::term(kTermID, "Fall 2026"));
    for (const CoverCase& each : cases) {
        SCOPED_TRACE(each.name);
        ClassEnrollment enrollment = fixtures::enrollment(kClassID, each.termID, each.courseCode);
        enrollment.title = each.title;
        enrollment.instructor = each.instructor;
        enrollment.section = each.section;
        if (each.sessionDetails) enrollment.sessionDetails = Text(*each.sessionDetails);
        if (each.location) enrollment.location = Text(*each.location);

        const CourseCover cover = courseCover(state, enrollment);
        EXPECT_EQ(cover.titleKey, each.titleKey);
        EXPECT_EQ(cover.badge, each.badge);
        EXPECT_EQ(cover.termName, each.termName);
        EXPECT_EQ(cover.details, each.details);
        EXPECT_EQ(cover.title, each.title);
        EXPECT_FALSE(cover.archived);
    }
}

TEST(ClassPageTest, CoverCountsTheClassesOwnRecordsInSingularOrPlural) {
    ContextState state;
    const ClassEnrollment enrollment = fixtures::enrollment(kClassID, std::nullopt, "BIO 110");
    // Captures the state by reference, so every call counts the records added so far. The index
    // gets its own copy of the state and has to be rebuilt per call to see them.
    auto counts = [&] {
        const CourseCover cover = courseCover(state, enrollment);
        // The counts an index makes once per revision say the same.
        const MirrorIndex index(std::make_shared<const ContextState>(state));
        EXPECT_EQ(courseCover(index, enrollment), cover);
        return std::vector<std::string>{cover.materialCount, cover.entryCount, cover.lectureCount};
    };
    EXPECT_EQ(counts(), (std::vector<std::string>{"0 materials", "0 entries", "0 lectures"}));

    // Every record takes two ids, so the helpers step by two to keep them distinct, starting well
    // above the class ids.
    std::uint64_t next = 100;
    auto addMaterial = [&](Uuid classID) {
        state.materials.push_back(
            fixtures::material(classID, fixtures::uuid(next), fixtures::uuid(next + 1)).material);
        next += 2;
    };
    auto addEntry = [&](Uuid classID) {
        const fixtures::ActivityWithRevision entry =
            fixtures::activity(classID, fixtures::uuid(next), fixtures::uuid(next + 1));
        state.activities.push_back(entry.entry);
        // A correction's revision record is not an entry of its own.
        state.activityRevisions.push_back(entry.revision);
        // The same revision goes in a second time, so that one entry has two revision records;
        // counting revisions would give "2 entries" where "1 entry" is expected.
        state.activityRevisions.push_back(entry.revision);
        next += 2;
    };
    auto addLecture = [&](std::optional<Uuid> classID, bool retired) {
        LectureRecording lecture =
            fixtures::recording(classID, fixtures::uuid(next), fixtures::uuid(next + 1)).recording;
        lecture.retired = retired;
        state.recordings.push_back(lecture);
        next += 2;
    };

    addMaterial(kClassID);
    addMaterial(kOtherClassID);
    addEntry(kClassID);
    addEntry(kOtherClassID);
    addLecture(kClassID, true);  // retired, still the class's lecture
    addLecture(std::nullopt, false);
    addLecture(kOtherClassID, false);
    // Two materials, two entries and three lectures are stored by now. The other class's records
    // and the lecture without a class are left out, which leaves one of each and the singular
    // wording.
    EXPECT_EQ(counts(), (std::vector<std::string>{"1 material", "1 entry", "1 lecture"}));

    addMaterial(kClassID);
    addEntry(kClassID);
    addLecture(kClassID, false);
    EXPECT_EQ(counts(), (std::vector<std::string>{"2 materials", "2 entries", "2 lectures"}));

    // Works on a copy because the enrollment is const and the counting lambda still refers to it.
    ClassEnrollment archived = enrollment;
    archived.archived = true;
    EXPECT_TRUE(courseCover(state, archived).archived);
}

TEST(ClassPageTest, SearchOffersTheClassMaterialsInFileManagerOrder) {
    ContextState state;
    std::uint64_t next = 100;
    auto add = [&](Uuid classID, const char* title) {
        state.materials.push_back(
            fixtures::material(classID, fixtures::uuid(next), fixtures::uuid(next + 1), title)
                .material);
        next += 2;
        return state.materials.back().id;
    };
    // Added out of the expected order on purpose. Sorting by plain text would put "Week 10" before
    // "Week 9" and separate "syllabus" from "Syllabus"; here digits compare as numbers and case is
    // ignored.
    const Uuid week10 = add(kClassID, "Week 10");
    add(kOtherClassID, "Week 1");
    const Uuid week9 = add(kClassID, "Week 9");
    const Uuid firstSyllabus = add(kClassID, "syllabus");
    const Uuid secondSyllabus = add(kClassID, "Syllabus");

    std::vector<Uuid> offered;
    for (const SourceMaterial& material : classSearchMaterials(state, kClassID))
        offered.push_back(material.id);
    EXPECT_EQ(offered, (std::vector<Uuid>{firstSyllabus, secondSyllabus, week9, week10}))
        << "equal titles keep library order";
}

TEST(ClassPageTest, ScopeSummaryAndPagingTexts) {
    ClassEnrollment enrollment = fixtures::enrollment(kClassID, std::nullopt, "  CS 161 ");
    ClassEnrollment untitledCode = fixtures::enrollment(kClassID, std::nullopt, " ");
    untitledCode.title = "Reading group";
    // The scope names the trimmed course code, the title when the code is blank, and "selected
    // class" when there is no enrollment. The count of 2 in the last call does not appear, because
    // the materials flag is off; with the flag on, even 0 is stated.
    EXPECT_EQ(classSearchScopeSummary(enrollment, false, 0, false),
              "Scope: CS 161 \u00B7 all source types \u00B7 all times");
    EXPECT_EQ(classSearchScopeSummary(enrollment, true, 3, true),
              "Scope: CS 161 \u00B7 3 selected material(s) \u00B7 time limited");
    EXPECT_EQ(classSearchScopeSummary(untitledCode, true, 0, false),
              "Scope: Reading group \u00B7 0 selected material(s) \u00B7 all times");
    EXPECT_EQ(classSearchScopeSummary(std::nullopt, false, 2, true),
              "Scope: selected class \u00B7 all source types \u00B7 time limited");

    // The arguments are the offset, the rows on this page and the total. Offset 80 with 15 rows
    // reads 80 + 1 to 80 + 15, so the last page ends at the total of 95.
    EXPECT_EQ(classSearchPagingText(0, 40, 95), "Results 1\u201340 of 95");
    EXPECT_EQ(classSearchPagingText(80, 15, 95), "Results 81\u201395 of 95");

    // Going back subtracts a page of 40 and stops at zero: 41 becomes 1, while 10 would become -30
    // and is held at 0.
    const struct {
        std::int64_t offset;
        std::int64_t previous;
    } steps[] = {{0, 0}, {10, 0}, {40, 0}, {41, 1}, {80, 40}};
    for (const auto& step : steps)
        EXPECT_EQ(classSearchPreviousOffset(step.offset), step.previous) << step.offset;
}

}  // namespace class_page_test
}  // namespace velto
