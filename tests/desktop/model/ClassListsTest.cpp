// The lists the views draw from: selectedClass, visibleClasses and visibleClassGroups.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Velto_Desktop/model/WorkspaceModel.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/ModelFixtures.h"

namespace velto {
namespace class_lists_test {

using fixtures::uuid;
using testing::FakeHost;

// Publishes hand-built states to a WorkspaceModel that has no library and checks which classes and
// term groups it shows, and in what order. The builders fill a ContextState, show hands it to the
// model, and the helpers turn the model's lists into plain strings, so one comparison covers
// order, membership and absence together. The archived switch and the selected route live in the
// model, apart from the published state, and the tests change them between checks.
ClassEnrollment makeClass(Uuid id, std::string_view code, std::string_view title = "Class",
                          std::optional<Uuid> termID = std::nullopt, bool archived = false) {
    ClassEnrollment enrollment = fixtures::enrollment(id, termID, code);
    enrollment.title = Text(title);
    enrollment.archived = archived;
    return enrollment;
}

AcademicTerm makeTerm(Uuid id, std::string_view name, bool archived = false) {
    AcademicTerm term = fixtures::term(id, name);
    term.archived = archived;
    return term;
}

// The model's lists need no library: the mirror is enough.
class ClassListsTest : public ::testing::Test {
  protected:
    // Takes the state by value, so a test keeps its own copy, can change it and publish it again.
    void show(ContextState state) { model_.publishState(std::move(state)); }

    std::vector<std::string> visibleTitles() const {
        std::vector<std::string> titles;
        for (const ClassEnrollment& enrollment : model_.visibleClasses())
            titles.push_back(enrollment.title);
        return titles;
    }

    // "<term name>: <class titles>" per group, "(no term)" for the group without one.
    std::vector<std::string> groups() const {
        std::vector<std::string> described;
        for (const WorkspaceClassGroup& group : model_.visibleClassGroups()) {
            std::string line = group.term ? group.term->name.str() : "(no term)";
            // Checked inside the helper, so each call to groups() also verifies that a group's id
            // is its term's id, or nullopt without a term.
            EXPECT_EQ(group.id(), group.term ? std::optional(group.term->id) : std::nullopt);
            line += ":";
            // The blank goes before each title, so a group without classes reads \"Summer:\" with
            // nothing after the colon.
            for (const ClassEnrollment& enrollment : group.classes) line += " " + enrollment.title;
            described.push_back(line);
        }
        return described;
    }

    FakeHost host_;
    // Declared after host_, because members are initialized in order and the model is constructed
    // with the host.
    WorkspaceModel model_{host_, testing::testLaunch({})};
};

TEST_F(ClassListsTest, ClassesSortByLabelWithNumbersByValueThenById) {
    ContextState state;
    // Listed out of order so that input order cannot pass by chance. Compared as text, \"CS 10\"
    // would come before \"CS 9\"; by value 9 comes first. \"Math 1\" and \"MATH 1\" tie, so id 4
    // goes before id 9 although it is listed later.
    state.classes = {
        makeClass(uuid(1), "CS 10", "Ten"),
        makeClass(uuid(2), "CS 9", "Nine"),
        makeClass(uuid(3), " \t\n", "Algebra"),  // a blank code sorts by title
        makeClass(uuid(9), "Math 1", "Later id"),
        makeClass(uuid(4), "MATH 1", "Earlier id"),  // equal up to letter case
        makeClass(uuid(5), "\nCS 100 ", "Hundred"),  // trimmed
        makeClass(uuid(6), "Bio 2", "Archived", std::nullopt, true),
    };
    show(state);
    EXPECT_EQ(visibleTitles(), (std::vector<std::string>{"Algebra", "Nine", "Ten", "Hundred",
                                                         "Earlier id", "Later id"}));

    model_.setShowArchived(true);
    // The archived class takes its sorted place, \"Bio 2\" between \"Algebra\" and \"CS 9\",
    // instead of being added at the end.
    EXPECT_EQ(visibleTitles(), (std::vector<std::string>{"Algebra", "Archived", "Nine", "Ten",
                                                         "Hundred", "Earlier id", "Later id"}));
}

TEST_F(ClassListsTest, GroupsFollowTheTermsAndLeaveOutClassesOfHiddenTerms) {
    // gone is deliberately left out of state.terms below, so a class can point at a term that does
    // not exist.
    const Uuid fall = uuid(100), spring = uuid(101), summer = uuid(102), gone = uuid(103);
    ContextState state;
    state.terms = {makeTerm(fall, "Fall"), makeTerm(spring, "Spring", /*archived=*/true),
                   makeTerm(summer, "Summer")};
    state.classes = {
        makeClass(uuid(1), "CS 2", "Fall class B", fall),
        makeClass(uuid(2), "CS 1", "Fall class A", fall),
        makeClass(uuid(3), "CS 3", "Spring class", spring),  // not archived, its term is
        makeClass(uuid(4), "CS 4", "Loose class"),
        makeClass(uuid(5), "CS 5", "Orphan class", gone),  // its term does not exist
        makeClass(uuid(6), "CS 0", "Archived fall class", fall, true),
    };
    show(state);

    // Groups keep the order of state.terms, with the group without a term last. Summer is listed
    // although it is empty, while the orphan class gets no group and is not counted as having no
    // term.
    EXPECT_EQ(groups(), (std::vector<std::string>{"Fall: Fall class A Fall class B",
                                                  "Summer:", "(no term): Loose class"}));
    // Hidden from the groups, not from the list.
    EXPECT_EQ(visibleTitles(),
              (std::vector<std::string>{"Fall class A", "Fall class B", "Spring class",
                                        "Loose class", "Orphan class"}));

    model_.setShowArchived(true);
    // Showing archived items brings back both the archived term and the archived class, which
    // sorts first in Fall by \"CS 0\". The orphan class still has no group.
    EXPECT_EQ(groups(), (std::vector<std::string>{
                            "Fall: Archived fall class Fall class A Fall class B",
                            "Spring: Spring class", "Summer:", "(no term): Loose class"}));

    // Index 3 is \"Loose class\", so reordering the list above would remove a different class.
    state.classes.erase(state.classes.begin() + 3);  // no class without a term is left
    show(state);
    // Unlike a term's group, the one without a term disappears when it is empty, and the orphan
    // class does not keep it alive.
    EXPECT_EQ(groups().back(), "Summer:");
}

TEST_F(ClassListsTest, TheSelectedClassIsTheClassPageShown) {
    ContextState state;
    state.classes = {makeClass(uuid(1), "CS 1", "One", std::nullopt, /*archived=*/true)};
    show(state);

    EXPECT_EQ(model_.selectedClassID(), std::nullopt);  // home
    model_.setSelection(WorkspaceRoute::classDetail(uuid(1)));
    EXPECT_EQ(model_.selectedClassID(), uuid(1));
    // Fatal on purpose, since the next line dereferences the result.
    ASSERT_TRUE(model_.selectedClass());
    EXPECT_EQ(model_.selectedClass()->title, "One") << "archived classes included";

    model_.setSelection(WorkspaceRoute::classDetail(uuid(2)));
    // The id comes from the route alone, so it is reported even when no such class exists; only
    // the lookup of the class comes back empty.
    EXPECT_EQ(model_.selectedClassID(), uuid(2));
    EXPECT_EQ(model_.selectedClass(), std::nullopt);

    model_.setSelection(std::nullopt);
    EXPECT_EQ(model_.selectedClassID(), std::nullopt);
}

}  // namespace class_lists_test
}  // namespace velto
