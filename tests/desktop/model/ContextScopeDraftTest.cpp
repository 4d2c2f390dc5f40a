// The editable source scope of an export or a grant: its defaults, when it may be used, and the
// material list it hands on.

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Velto_Desktop/agents/model/ContextScopeDraft.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/ScopedEnvironment.h"

namespace velto {
namespace context_scope_draft_test {

// Builds scope drafts at fixed instants and checks what they hand on. Two choices decide the
// result: whether the scope is limited to chosen materials, and whether it is limited in time.
// While a choice is off, its ids or dates stay in the draft but count neither for validity nor for
// the values handed on. The helpers supply ids with a known leading text, for the ordering test,
// and sets of a given size, for the limit test.
Uuid idStartingWith(const std::string& prefix) {
    return *Uuid::parse(prefix + std::string(8 - prefix.size(), '1') +
                        "-2222-4333-8444-555555555555");
}

// Counts from 1 up to and including count, so 1'001 gives one id more than the limit, and 0 gives
// an empty set.
std::set<Uuid> manyIDs(int count) {
    std::set<Uuid> ids;
    for (int n = 1; n <= count; ++n) ids.insert(fixtures::uuid(n));
    return ids;
}

TEST(ContextScopeDraftTest, ANewDraftCoversAllClassContextWithTheLastWeekReady) {
    const Instant now{800'000'000};
    const ContextScopeDraft draft(now);
    EXPECT_FALSE(draft.materialsOnly);
    EXPECT_TRUE(draft.materialIDs.empty());
    EXPECT_FALSE(draft.timeLimited);
    // The window is filled in although it is off, so switching it on offers sensible dates; until
    // then both bounds are reported as absent.
    EXPECT_EQ(draft.eventUntil, now);
    EXPECT_LT(draft.eventFrom, now);
    EXPECT_TRUE(draft.isValid());
    EXPECT_EQ(draft.selectedMaterialIDs(), std::nullopt);
    EXPECT_EQ(draft.boundFrom(), std::nullopt);
    EXPECT_EQ(draft.boundUntil(), std::nullopt);

    // The default constructor reads the clock itself, so its end time is held between a reading
    // before it and one after.
    const Instant before = Instant::now();
    const ContextScopeDraft clocked;
    EXPECT_GE(clocked.eventUntil, before) << "the clock is read after the start of the window";
    EXPECT_LE(clocked.eventUntil, Instant::now());
}

TEST(ContextScopeDraftTest, TheDefaultWindowIsSevenCalendarDaysAcrossADaylightSavingChange) {
    testing::ScopedEnvironment zone("TZ", std::string("America/Los_Angeles"));
    // 2026-03-08 10:30 UTC is 03:30 PDT, just after clocks went forward at 02:00 that night;
    // a week earlier 03:30 was PST, one hour later in UTC.
    const Instant justAfterChange = Instant::fromUnixSeconds(1772965800);
    const ContextScopeDraft draft(justAfterChange);
    // Seven days are 604'800 seconds, and the hour skipped that night leaves 601'200. Subtracting
    // a fixed 7 * 86'400 would start the window at 02:30 local time instead of 03:30.
    EXPECT_EQ(
        draft.eventUntil.secondsSinceReferenceDate - draft.eventFrom.secondsSinceReferenceDate,
        7 * 86'400.0 - 3'600.0);
}

TEST(ContextScopeDraftTest, ValidityFollowsTheMaterialCountAndTheWindowThatApplies) {
    const Instant now{800'000'000};
    struct Case {
        const char* name;
        bool materialsOnly;
        int materials;
        bool timeLimited;
        double fromMinusUntil;  // seconds
        bool valid;
    };
    // Between 1 and 1'000 materials are valid, but just while the scope is materials only. A
    // window may have equal bounds, and reversed bounds matter only once the window is on.
    const Case cases[] = {
        {"all class context, no window", false, 0, false, -60, true},
        {"materials only, none chosen", true, 0, false, -60, false},
        {"materials only, one", true, 1, false, -60, true},
        {"materials only, a thousand", true, 1'000, false, -60, true},
        {"materials only, a thousand and one", true, 1'001, false, -60, false},
        {"ids kept while all context is chosen", false, 1'001, false, -60, true},
        {"window with equal bounds", false, 0, true, 0, true},
        {"window starting a second after its end", false, 0, true, 1, false},
        {"reversed dates with the window off", false, 0, false, 1, true},
    };
    for (const Case& c : cases) {
        ContextScopeDraft draft(now);
        draft.materialsOnly = c.materialsOnly;
        draft.materialIDs = manyIDs(c.materials);
        draft.timeLimited = c.timeLimited;
        draft.eventUntil = now;
        // A positive difference puts the start after the end, and -60 gives an ordinary window of
        // one minute.
        draft.eventFrom = {now.secondsSinceReferenceDate + c.fromMinusUntil};
        EXPECT_EQ(draft.isValid(), c.valid) << c.name;
    }
}

TEST(ContextScopeDraftTest, SelectedMaterialsAreListedInUpperCaseTextOrderOnlyWhenMaterialsOnly) {
    ContextScopeDraft draft(Instant{800'000'000});
    const Uuid a0 = idStartingWith("a0"), f0 = idStartingWith("0f"), c9 = idStartingWith("9c");
    draft.materialIDs = {a0, f0, c9};
    EXPECT_EQ(draft.selectedMaterialIDs(), std::nullopt) << "all class context ignores the ids";
    draft.materialsOnly = true;
    // The ids begin with 0F, 9C and A0 as text, so digits sort before letters and the result is
    // f0, c9, a0, whatever the variable names suggest.
    EXPECT_EQ(draft.selectedMaterialIDs(), (std::vector<Uuid>{f0, c9, a0}));
    draft.materialsOnly = false;
    EXPECT_EQ(draft.materialIDs.size(), 3u) << "switching back to all context keeps the choice";
}

TEST(ContextScopeDraftTest, BoundsAreHandedOnOnlyWhileTheWindowApplies) {
    ContextScopeDraft draft(Instant{800'000'000});
    draft.eventFrom = Instant{1};
    draft.eventUntil = Instant{2};
    // Dates set by hand are held back too while the window is off; the same dates come out
    // unchanged once it is on.
    EXPECT_EQ(draft.boundFrom(), std::nullopt);
    draft.timeLimited = true;
    EXPECT_EQ(draft.boundFrom(), Instant{1});
    EXPECT_EQ(draft.boundUntil(), Instant{2});
}

}  // namespace context_scope_draft_test
}  // namespace velto
