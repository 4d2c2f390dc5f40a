// Renders the home page, light and dark, at the default and the smallest window size, to
// build/screens/home-*.png: populated, empty, all archived, with a hovered tile and with a
// tile's menu open.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QTest>

#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/shell/WelcomeView.h"
#include "Velto_Desktop/shell/WorkspaceWindow.h"
#include "core/ContextRepository.h"
#include "tests/desktop/shell/WorkspaceWindowTesting.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/RepositoryTesting.h"
#include "tests/support/ScreenLooks.h"

namespace velto {
namespace home_screens_test {

// Each test describes a library state as a change to a ContextState, lets open() write it, start a
// model on it and show the window, then saves a picture of what the window draws. The ScreenLook
// parameter sets the window size, the light or dark desktop and the end of the picture's name.
// Apart from the hover check the tests compare nothing: the pictures are there to be looked at.
class HomeScreensTest : public testing::WorkspaceWindowFixture<>,
                        public ::testing::TestWithParam<testing::ScreenLook> {
  protected:
    // The window goes before the model it shows. Both go here rather than with the base class,
    // whose members outlive desktop_, so the window never outlasts the look it was drawn in.
    void TearDown() override {
        window_.reset();
        model_.reset();
    }

    // The change is written before the model starts, so the model's first state already holds it.
    // ASSERT_TRUE needs a function that returns void.
    void open(const std::function<void(ContextState&)>& change) {
        library_.update(change);
        model_ = library_.startModel(host_);
        ASSERT_TRUE(showWindow(GetParam().size));
    }

    // A student's library over three terms, one archived, with a handful of materials.
    static void studentLibrary(ContextState& state) {
        AcademicTerm fall = fixtures::term(fixtures::uuid(1), "Fall 2026");
        AcademicTerm summer = fixtures::term(fixtures::uuid(2), "Summer 2026");
        AcademicTerm spring = fixtures::term(fixtures::uuid(3), "Spring 2026");
        // Archives the term, not its class: HIST 201 keeps its own flag unset.
        spring.archived = true;
        state.terms = {fall, summer, spring};
        auto add = [&](std::uint64_t n, std::optional<Uuid> term, const char* code,
                       const char* title) {
            ClassEnrollment enrollment = fixtures::enrollment(fixtures::uuid(n), term, code);
            enrollment.title = title;
            state.classes.push_back(enrollment);
        };
        add(11, fall.id, "BIO 110", "Cell Biology");
        add(12, fall.id, "CS 161", "Design and Analysis of Algorithms");
        add(13, fall.id, "Linear Algebra", "linear algebra");
        // Code and title differ only in letter case.
        add(14, fall.id, "PHYS 7A", "Physics for Scientists and Engineers: Mechanics & Waves");
        // The longest title, with an ampersand, which some Qt widgets read as a shortcut mark.
        add(15, fall.id, "ECON 1", "Introduction to Economics");
        add(16, summer.id, "STAT 20", "Introduction to Probability and Statistics");
        add(17, spring.id, "HIST 201", "Modern Europe, 1789–1914");
        add(18, std::nullopt, "", "Reading group: Proust");
    }

    // Six materials over four classes, a day apart, one a web link.
    std::vector<fixtures::MaterialWithRevision> studentMaterials() {
        std::vector<fixtures::MaterialWithRevision> materials;
        const char* titles[] = {"Syllabus",
                                "Lecture 3 slides: enzyme kinetics",
                                "Problem set 2",
                                "Course website",
                                "Midterm review sheet",
                                "Week 1 reading"};
        // Runs parallel to titles and holds the class numbers given in studentLibrary(): 13, 15,
        // 17 and 18 stay without materials.
        const std::uint64_t classes[] = {11, 11, 12, 12, 14, 16};
        for (std::uint64_t n = 0; n < 6; ++n) {
            fixtures::MaterialWithRevision each = testing::storeTitledMaterial(
                library_.repository(), fixtures::uuid(classes[n]), n, titles[n]);
            // 86400 seconds make a day, so n = 2 gives 800172800.
            each.material.createdAt = Instant{800000000.0 + 86400.0 * static_cast<double>(n)};
            if (n == 3) each.material.kind = "web_link";
            materials.push_back(each);
        }
        return materials;
    }

    void openStudentLibrary() {
        // Stored through the repository first; the lambda then lists the same materials and
        // revisions in the state.
        std::vector<fixtures::MaterialWithRevision> materials = studentMaterials();
        open([&](ContextState& state) {
            studentLibrary(state);
            for (const fixtures::MaterialWithRevision& each : materials) {
                state.materials.push_back(each.material);
                state.materialRevisions.push_back(each.revision);
            }
        });
    }

    void shoot(const std::string& state) {
        // Turns the event loop for 30 ms so that pending layout and painting are done before the
        // grab.
        QTest::qWait(30);
        testing::saveScreenImage(window_->grab().toImage(), "home-" + state + "-" + GetParam().name,
                                 {window_.get()});
    }

    // Built before the test body runs, so the window is created under this look.
    testing::ScopedLook desktop_{GetParam().dark};
};

TEST_P(HomeScreensTest, Populated) {
    openStudentLibrary();
    model_->setShowArchived(true);
    shoot("populated");
}

TEST_P(HomeScreensTest, HoveredTileAndItsMenu) {
    openStudentLibrary();
    HomeClassTile* tile = nullptr;
    for (HomeClassTile* each : window_->findChildren<HomeClassTile*>())
        if (each->enrollment().id == fixtures::uuid(12)) tile = each;
    ASSERT_NE(tile, nullptr);
    QTest::mouseMove(tile, tile->rect().center());
    // Sent by hand, so that hovering does not depend on the platform turning the mouse move into
    // an enter event.
    QEnterEvent enter(tile->rect().center(), tile->mapTo(window_.get(), tile->rect().center()),
                      tile->mapToGlobal(tile->rect().center()));
    QApplication::sendEvent(tile, &enter);
    ASSERT_TRUE(tile->hovered());
    shoot("hovered");

    std::unique_ptr<QMenu> menu(tile->contextMenu());
    // popup() returns at once, where exec() would block the test until the menu closed.
    menu->popup(tile->mapToGlobal(tile->rect().center()));
    QTest::qWait(30);
    QImage image = window_->grab().toImage();
    QPainter painter(&image);
    // The menu is a window of its own and missing from the grab, so it is painted in at the tile's
    // centre, where it popped up.
    painter.drawImage(tile->mapTo(window_.get(), tile->rect().center()), menu->grab().toImage());
    // Ends painting before the image is saved.
    painter.end();
    testing::saveScreenImage(image, std::string("home-menu-") + GetParam().name,
                             {window_.get(), menu.get()});
}

TEST_P(HomeScreensTest, Empty) {
    open([](ContextState&) {});
    shoot("empty");
}

TEST_P(HomeScreensTest, AllArchived) {
    open([](ContextState& state) {
        // Here the class itself is archived and has no term, and showing archived classes is not
        // switched on.
        ClassEnrollment enrollment =
            fixtures::enrollment(fixtures::uuid(11), std::nullopt, "BIO 110");
        enrollment.archived = true;
        state.classes.push_back(enrollment);
    });
    shoot("all-archived");
}

INSTANTIATE_TEST_SUITE_P(Looks, HomeScreensTest, ::testing::ValuesIn(testing::screenLooks()),
                         testing::screenLookTestName);

}  // namespace home_screens_test
}  // namespace velto
