/*
 * Tests what a reader may see: the time window rules, the order in which grants and classes are
 * checked, and the class and material lists that result. The window functions are called directly;
 * the rest goes through a RetrievalService over a library that the tests fill, mostly once with a
 * grant id and once without. A call without a grant is not narrowed, while a call with one first
 * refreshes the repository and then applies the grant's classes, materials and time window. When
 * several checks would fail, the tests fix which error is reported.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "services/retrieval/AccessScope.h"
#include "services/retrieval/RetrievalService.h"
#include "tests/support/RetrievalTesting.h"

namespace velto {
namespace access_scope_test {

using fixtures::uuid;
using Kind = ContextServiceError::Kind;
using testing::serviceErrorOf;

// An hour lies between the first two and one second more before the third. The tests depend on
// this order, not on the absolute values.
const Instant kNine{36'000};
const Instant kTen{36'000 + 3'600};
const Instant kTenAndASecond{36'000 + 3'601};

TEST(TimeWindows, inclusiveBoundsAndAbsentTimes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_TRUE(validTimeBounds(std::nullopt, std::nullopt));
    EXPECT_TRUE(validTimeBounds(kTen, kTen));
    EXPECT_FALSE(validTimeBounds(kTen, kNine));
    // With the other bound absent there is nothing to compare, so these two fail only if each
    // bound is checked for being finite on its own.
    EXPECT_FALSE(validTimeBounds(Instant{nan}, std::nullopt));
    EXPECT_FALSE(validTimeBounds(std::nullopt, Instant{inf}));

    struct Row {
        std::optional<Instant> time, from, until;
        bool matches;
    };
    // Both ends belong to the window. An absent time passes only if both bounds are absent, since
    // a single bound is enough to exclude it, and a NaN time fails even in an open window.
    const std::vector<Row> rows = {
        {kTen, kTen, kTen, true},
        {kNine, kNine, kTen, true},
        {kTen, kNine, kTen, true},
        {kTenAndASecond, kNine, kTen, false},
        {kNine, kTen, kNine, false},  // an inverted window matches nothing
        {std::nullopt, std::nullopt, std::nullopt, true},
        {std::nullopt, kNine, std::nullopt, false},
        {std::nullopt, std::nullopt, kTen, false},
        {Instant{nan}, std::nullopt, std::nullopt, false},
        {kTen, std::nullopt, std::nullopt, true},
    };
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(matchesEventTime(rows[i].time, rows[i].from, rows[i].until), rows[i].matches)
            << "row " << i;
}

// The grant covers classA only, which makes classB the class that exists but is out of scope.
class AccessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        library.addClass(classA, "CS 101");
        library.addClass(classB, "MATH 2");
        library.addGrant(grantA, connection, {classA});
    }

    testing::RetrievalLibrary library;
    const Uuid classA = uuid(1), classB = uuid(2), connection = uuid(50), grantA = uuid(51);
    // Shares the library's repository, so classes and grants added later through the library are
    // visible to it without a refresh.
    RetrievalService service{library.repository()};
};

// Grants that are unknown, revoked or without a connection all give revokedGrant, and this comes
// before any complaint about scope. A missing capability or an inverted window gives outOfScope.
TEST_F(AccessTest, grantChecksInTheirOrder) {
    EXPECT_EQ(service.access(std::nullopt), std::nullopt);
    EXPECT_EQ(service.access(grantA)->id, grantA);
    EXPECT_EQ(serviceErrorOf([&] { service.access(uuid(99)); }), Kind::revokedGrant);

    // A connection that may only propose: every read is out of scope...
    library.addGrant(uuid(61), uuid(60), {classA}, std::nullopt, std::nullopt, std::nullopt,
                     {Text(kCapabilityProposeNote)});
    EXPECT_EQ(serviceErrorOf([&] { service.listClasses(uuid(61)); }), Kind::outOfScope);
    // ...but a revocation is reported first.
    library.revokeGrant(uuid(61));
    EXPECT_EQ(serviceErrorOf([&] { service.listClasses(uuid(61)); }), Kind::revokedGrant);

    // The library refuses to store a grant without its connection or with an inverted window;
    // the checks still hold for a document that has them.
    ContextState state = library.state();
    // Goes into a copy of the state, which is never written back; connection 70 does not exist in
    // it.
    state.grants.push_back(fixtures::grant(uuid(71), uuid(70), {classA}));
    EXPECT_EQ(serviceErrorOf([&] { grantInForce(state, uuid(71)); }), Kind::revokedGrant);
    AgentGrant inverted = fixtures::grant(uuid(72), connection, {classA});
    inverted.eventFrom = kTen;
    inverted.eventUntil = kNine;
    state.grants.push_back(inverted);
    EXPECT_EQ(serviceErrorOf([&] { grantInForce(state, uuid(72)); }), Kind::outOfScope);
    // Now the grant is both inverted and revoked, and the revocation has to win.
    inverted.revokedAt = kTen;
    // push_back stored a copy, so the changed grant must be assigned again to take effect.
    state.grants.back() = inverted;
    EXPECT_EQ(serviceErrorOf([&] { grantInForce(state, uuid(72)); }), Kind::revokedGrant);
}

// All classes are looked up before any is held against the grant. In the first call classB, out of
// scope, comes before the unknown class 9, and missingClass is still the answer.
TEST_F(AccessTest, existenceIsCheckedBeforeScope) {
    EXPECT_EQ(serviceErrorOf([&] {
                  service.authorize({classB, uuid(9)}, grantA);
              }),
              Kind::missingClass);
    EXPECT_EQ(serviceErrorOf([&] {
                  service.authorize({uuid(9), classB}, grantA);
              }),
              Kind::missingClass);
    EXPECT_EQ(serviceErrorOf([&] {
                  service.authorize({classA, classB}, grantA);
              }),
              Kind::outOfScope);
    // With no class to check, authorization comes down to the grant itself, which is returned.
    EXPECT_EQ(service.authorize({}, grantA)->id, grantA);
    EXPECT_EQ(service.authorize({classA, classB}, std::nullopt), std::nullopt);
}

// An empty class list is not an error in itself: listing gives nothing, and only naming a class is
// refused.
TEST_F(AccessTest, grantWithoutClassesSeesNothing) {
    library.addGrant(uuid(52), connection, {});
    EXPECT_TRUE(service.listClasses(uuid(52)).empty());
    EXPECT_EQ(serviceErrorOf([&] { service.listMaterials(classA, uuid(52)); }), Kind::outOfScope);
    EXPECT_EQ(service.authorize({}, uuid(52))->id, uuid(52));
}

TEST_F(AccessTest, agentsSeeOtherProcessesChangesAtOnceTheDesktopAtItsOwnRefresh) {
    // A second repository on the same root plays the other process; its writes do not reach the
    // first one's loaded state by themselves.
    ContextRepository other(library.repository().rootURL());
    other.update([&](ContextState& state) {
        state.classes.push_back(fixtures::enrollment(uuid(3), std::nullopt, "BIO 1"));
        // Without this the grant would not cover the new class and its count below would stay at
        // 1.
        for (AgentGrant& grant : state.grants) grant.allowedClassIDs.push_back(uuid(3));
    });
    EXPECT_EQ(service.listClasses(std::nullopt).size(), 2u) << "no grant: no refresh";
    // The order of these calls matters. Before the refresh the desktop sees the two classes from
    // SetUp; the grant then sees classA and class 3; after that refresh the desktop sees all
    // three.
    EXPECT_EQ(service.listClasses(grantA).size(), 2u) << "a grant refreshes first";
    EXPECT_EQ(service.listClasses(std::nullopt).size(), 3u);

    other.update([&](ContextState& state) { state.grants[0].revokedAt = kTen; });
    EXPECT_EQ(serviceErrorOf([&] { service.listClasses(grantA); }), Kind::revokedGrant);
}

TEST(ClassListing, ordersByTrimmedCodeThenTitleThenID) {
    testing::RetrievalLibrary library;
    library.addClass(uuid(5), "  ", "Zoology");
    library.addClass(uuid(4), "cs 1", "Lower case");
    library.addClass(uuid(3), " CS 1\n", "Second of equal codes");
    library.addClass(uuid(2), "CS 1", "First of equal codes");
    library.addClass(uuid(1), "Ame\u0301lie", "Decomposed");
    library.addClass(uuid(6), "Am\u00E9lie", "Composed");
    library.addClass(uuid(7), "10", "Digits first");
    // Archiving does not hide a class: all seven titles are expected below.
    library.repository().update([](ContextState& state) { state.classes[0].archived = true; });
    RetrievalService service(library.repository());
    std::vector<std::string> titles;
    for (const ClassEnrollment& enrollment : service.listClasses(std::nullopt))
        titles.push_back(enrollment.title);
    // Codes are compared without case folding or normalization: digits, then capitals, then small
    // letters, and a plain "e" with a combining accent before the single character "é". The blank
    // code is replaced by the title, so "Zoology" falls between "CS 1" and "cs 1" instead of
    // coming first.
    EXPECT_EQ(titles, (std::vector<std::string>{"Digits first", "Decomposed", "Composed",
                                                "First of equal codes", "Second of equal codes",
                                                "Zoology", "Lower case"}));
}

TEST(MaterialListing, windowOrderAndMaterialList) {
    testing::RetrievalLibrary library;
    const Uuid classID = uuid(1);
    library.addClass(classID);
    // Added in exactly the reverse of the expected order, so a list in stored order would fail.
    // Materials 14 and 16 have the same title and time, which leaves the id to decide.
    library.addTextMaterial(classID, uuid(12), uuid(13), "b notes", "text", kTenAndASecond);
    library.addTextMaterial(classID, uuid(10), uuid(11), "B notes", "text", kTen);
    library.addTextMaterial(classID, uuid(16), uuid(17), "A notes", "text", kNine);
    library.addTextMaterial(classID, uuid(14), uuid(15), "A notes", "text", kNine);
    library.addGrant(uuid(51), uuid(50), {classID}, std::nullopt, kNine, kTen);
    // An absent material list sets no limit, while an empty one lets nothing through.
    library.addGrant(uuid(52), uuid(50), {classID}, std::vector<Uuid>{});
    library.addGrant(uuid(53), uuid(50), {classID}, std::vector<Uuid>{uuid(12)});
    RetrievalService service(library.repository());

    auto ids = [](const std::vector<SourceMaterial>& materials) {
        std::vector<Uuid> result;
        for (const SourceMaterial& material : materials) result.push_back(material.id);
        return result;
    };
    EXPECT_EQ(ids(service.listMaterials(classID, std::nullopt)),
              (std::vector<Uuid>{uuid(14), uuid(16), uuid(10), uuid(12)}));
    EXPECT_EQ(ids(service.listMaterials(classID, uuid(51))),
              (std::vector<Uuid>{uuid(14), uuid(16), uuid(10)}))
        << "created at 10:00 is listed, at 10:00:01 not";
    EXPECT_TRUE(service.listMaterials(classID, uuid(52)).empty());
    EXPECT_EQ(ids(service.listMaterials(classID, uuid(53))), (std::vector<Uuid>{uuid(12)}));
    EXPECT_EQ(serviceErrorOf([&] { service.listMaterials(uuid(9), std::nullopt); }),
              Kind::missingClass);
}

}  // namespace access_scope_test
}  // namespace velto
