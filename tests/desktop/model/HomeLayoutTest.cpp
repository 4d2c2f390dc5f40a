// What the home page derives from the library: the shown groups and classes, the material
// counts, the five newest materials, the column count and the citation a recent material opens.

#include <gtest/gtest.h>

#include "Velto_Desktop/model/HomeLayout.h"
#include "Velto_Desktop/model/MirrorIndex.h"
#include "services/retrieval/CitationLink.h"
#include "tests/support/ModelFixtures.h"

namespace velto {
namespace home_layout_test {

// The hidden class is hidden just because no test puts it into a group; nothing in its materials
// marks it.
const Uuid kTermID = fixtures::uuid(1);
const Uuid kShownClassID = fixtures::uuid(11);
const Uuid kOtherClassID = fixtures::uuid(12);
const Uuid kHiddenClassID = fixtures::uuid(13);

// Keeps the order of the list, so one comparison checks both the selection and the sorting.
std::vector<std::string> titles(const std::vector<SourceMaterial>& materials) {
    std::vector<std::string> result;
    for (const SourceMaterial& material : materials) result.push_back(material.title);
    return result;
}

// The layout of the page over `state`, read through the index the model keeps with its mirror.
HomeLayout layoutOf(const std::vector<WorkspaceClassGroup>& groups, const ContextState& state) {
    // The index holds its own copy of the state and ends with this function, while the tests go on
    // reading the returned layout. The layout must therefore not refer back into the index.
    const MirrorIndex index(std::make_shared<const ContextState>(state));
    return HomeLayout::make(groups, index);
}

// The number n yields both identifiers, 100 + n for the material and 200 + n for its revision, so
// materials of one state need different values of n. The seconds set the creation time, by which
// the recent list is sorted.
SourceMaterial materialAt(Uuid classID, std::uint64_t n, const char* title, double seconds) {
    SourceMaterial material =
        fixtures::material(classID, fixtures::uuid(100 + n), fixtures::uuid(200 + n), title)
            .material;
    material.createdAt = Instant{seconds};
    return material;
}

// Each step is checked on both sides. A further column needs 206 more: 464 gives two, 670 three,
// 876 four. The next step would come at 1082, so 2000 shows that the count stops at four.
TEST(HomeLayoutTest, ColumnCountFollowsTheContentWidthUpToFour) {
    const struct {
        int width;
        int columns;
    } cases[] = {{0, 1},   {463, 1}, {464, 2},  {669, 2}, {670, 3},
                 {875, 3}, {876, 4}, {1030, 4}, {2000, 4}};
    for (const auto& each : cases)
        EXPECT_EQ(homeColumnCount(each.width), each.columns) << "width " << each.width;
}

// Three groups go in, one of them empty, along with four materials, one of a class in no group.
// Two groups, two classes and three materials must come out, in the lists, the counts and the
// summary alike.
TEST(HomeLayoutTest, EmptyGroupsAndHiddenClassesAreLeftOutOfEveryList) {
    ContextState state;
    const AcademicTerm term = fixtures::term(kTermID, "Fall 2026");
    const ClassEnrollment shown = fixtures::enrollment(kShownClassID, kTermID, "BIO 110");
    const ClassEnrollment other = fixtures::enrollment(kOtherClassID, std::nullopt, "CS 161");
    const std::vector<WorkspaceClassGroup> groups = {
        {term, {shown}},
        {fixtures::term(fixtures::uuid(2), "Empty"), {}},
        {std::nullopt, {other}},
    };
    // The hidden class's material has the latest time, 50, so it would head the recent list if the
    // classes weren't filtered before sorting.
    state.materials = {materialAt(kShownClassID, 1, "Syllabus", 10),
                       materialAt(kHiddenClassID, 2, "Hidden notes", 50),
                       materialAt(kShownClassID, 3, "Lab 1", 20),
                       materialAt(kOtherClassID, 4, "Reading", 30)};

    const HomeLayout layout = layoutOf(groups, state);

    // An assertion, because the lines after it index into the list.
    ASSERT_EQ(layout.shownGroups.size(), 2u) << "the empty term has no section";
    EXPECT_EQ(layout.shownGroups[0].id(), kTermID);
    EXPECT_EQ(layout.shownGroups[1].id(), std::nullopt) << "the classes without a term last";
    ASSERT_EQ(layout.shownClasses.size(), 2u);
    EXPECT_EQ(layout.shownClasses[0].id, kShownClassID);
    EXPECT_EQ(layout.classesByID.size(), 2u);
    // The visible materials stay in library order, while the recent list further down has the same
    // three sorted by time.
    EXPECT_EQ(titles(layout.visibleMaterials(state)),
              (std::vector<std::string>{"Syllabus", "Lab 1", "Reading"}));
    EXPECT_EQ(layout.materialCount(kShownClassID), 2);
    EXPECT_EQ(layout.materialCount(kOtherClassID), 1);
    EXPECT_EQ(layout.materialCount(kHiddenClassID), 0);
    // A count of 0 could also come from a stored zero. This shows that the hidden class has no
    // entry, and that asking for its count above didn't add one.
    EXPECT_FALSE(layout.materialCounts.contains(kHiddenClassID));
    EXPECT_EQ(titles(layout.recent), (std::vector<std::string>{"Reading", "Lab 1", "Syllabus"}))
        << "newest first; the hidden class's newer material is never listed";
    EXPECT_EQ(layout.summary(), "2 classes · 3 materials");
}

// The times are 1, 5, 9, 5, 8, 5. Sorted newest first they give 9, 8, 5, 5, 5, and the sixth,
// "oldest", falls off. The three equal ones must keep their library order A, B, C, so the sort has
// to be stable or break ties by position.
TEST(HomeLayoutTest, RecentKeepsTheFiveNewestAndTheLibraryOrderOfEqualInstants) {
    ContextState state;
    const std::vector<WorkspaceClassGroup> groups = {
        {std::nullopt, {fixtures::enrollment(kShownClassID, std::nullopt, "BIO 110")}}};
    state.materials = {
        materialAt(kShownClassID, 1, "oldest", 1), materialAt(kShownClassID, 2, "tie A", 5),
        materialAt(kShownClassID, 3, "newest", 9), materialAt(kShownClassID, 4, "tie B", 5),
        materialAt(kShownClassID, 5, "second", 8), materialAt(kShownClassID, 6, "tie C", 5)};

    const HomeLayout layout = layoutOf(groups, state);

    EXPECT_EQ(titles(layout.recent),
              (std::vector<std::string>{"newest", "second", "tie A", "tie B", "tie C"}));
}

// Classes and materials choose their word separately: one class with no materials reads "1 class ·
// 0 materials", so zero takes the plural.
TEST(HomeLayoutTest, SummaryUsesTheSingularOnlyForOne) {
    const ClassEnrollment one = fixtures::enrollment(kShownClassID, std::nullopt, "BIO 110");
    const ClassEnrollment two = fixtures::enrollment(kOtherClassID, std::nullopt, "CS 161");
    const struct {
        std::vector<ClassEnrollment> classes;
        std::size_t materials;
        const char* summary;
    } cases[] = {
        {{one}, 1, "1 class · 1 material"},
        {{one, two}, 2, "2 classes · 2 materials"},
        {{one}, 0, "1 class · 0 materials"},
    };
    for (const auto& each : cases) {
        ContextState state;
        // Counting from 0 gives each material its own identifiers. All belong to the first class,
        // so the second class counts although it has no material.
        for (std::size_t n = 0; n < each.materials; ++n)
            state.materials.push_back(materialAt(kShownClassID, n, "Syllabus", 1));
        const HomeLayout layout = layoutOf({{std::nullopt, each.classes}}, state);
        EXPECT_EQ(layout.summary(), each.summary);
    }
}

// Covers a revision with extracted text, one without, and a title too long for a label.
TEST(HomeLayoutTest, RecentCitationCitesTheWholeCurrentRevisionWithItsStableIdentity) {
    ContextState state;
    fixtures::MaterialWithRevision withText =
        fixtures::material(kShownClassID, fixtures::uuid(101), fixtures::uuid(201), "Syllabus");
    fixtures::MaterialWithRevision withoutText =
        fixtures::material(kShownClassID, fixtures::uuid(102), fixtures::uuid(202), "Scan");
    // Without text there is no text hash to cite, so the citation has to fall back to the hash of
    // the original file.
    withoutText.revision.text.reset();
    // A sequence other than 1 shows that the label's number is read from the revision.
    withoutText.revision.sequence = 3;
    state.materials = {withText.material, withoutText.material};
    state.materialRevisions = {withText.revision, withoutText.revision};

    const std::optional<SourceCitation> cited = recentMaterialCitation(state, withText.material);
    ASSERT_TRUE(cited);
    EXPECT_EQ(cited->classID, kShownClassID);
    EXPECT_EQ(cited->sourceKind, "material");
    EXPECT_EQ(cited->sourceID, withText.material.id);
    EXPECT_EQ(cited->revisionID, withText.revision.id);
    EXPECT_EQ(cited->payloadSHA256, withText.revision.text->sha256);
    EXPECT_EQ(cited->locator, SourceLocator::whole());
    EXPECT_EQ(cited->label, "Syllabus · revision 1");
    // The identity is recomputed from the class, kind, source, revision, hash and locator. The
    // label takes no part, and nothing random or time-based may enter, or the second click below
    // would get a different identifier.
    EXPECT_EQ(cited->id, citationIdentity(kShownClassID, "material", withText.material.id,
                                          withText.revision.id, withText.revision.text->sha256,
                                          SourceLocator::whole()));
    EXPECT_EQ(recentMaterialCitation(state, withText.material)->id, cited->id)
        << "a second click cites the same passage";

    const std::optional<SourceCitation> scan = recentMaterialCitation(state, withoutText.material);
    ASSERT_TRUE(scan);
    EXPECT_EQ(scan->payloadSHA256, withoutText.revision.original.sha256);
    EXPECT_EQ(scan->label, "Scan · revision 3");

    // The copy keeps its identifiers, so its revision is still found. The 5000-byte title alone
    // exceeds the label's limit of 4096 bytes, so the label has to be shortened.
    SourceMaterial long_ = withText.material;
    long_.title = Text(std::string(5000, 'x'));
    EXPECT_LE(recentMaterialCitation(state, long_)->label.size(), 4096u);
}

TEST(HomeLayoutTest, RecentCitationIsNoneWithoutAMatchingCurrentRevision) {
    ContextState state;
    fixtures::MaterialWithRevision own =
        fixtures::material(kShownClassID, fixtures::uuid(101), fixtures::uuid(201));
    fixtures::MaterialWithRevision other =
        fixtures::material(kShownClassID, fixtures::uuid(102), fixtures::uuid(202));
    // Only revision 202, which belongs to material 102, is stored. Material 101 is then tried with
    // no current revision, with 201, which isn't there, and with 202, which exists but has another
    // owner. Finding a revision by its identifier isn't enough; it must also belong to the
    // material.
    state.materialRevisions = {other.revision};

    SourceMaterial noRevision = own.material;
    noRevision.currentRevisionID.reset();
    SourceMaterial missing = own.material;
    SourceMaterial borrowed = own.material;  // names a revision of another material
    borrowed.currentRevisionID = other.revision.id;
    for (const SourceMaterial& material : {noRevision, missing, borrowed})
        EXPECT_FALSE(recentMaterialCitation(state, material));
}

}  // namespace home_layout_test
}  // namespace velto
