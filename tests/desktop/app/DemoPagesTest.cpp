// Every main page of the demo library rendered by the real program offscreen, in each look,
// to build/screens/app-<page>-<scheme>-<size>.png: the pictures reviewed with each change of a
// view. Run by scripts/screens; CTest leaves it out (it starts the app 36 times), while the
// launches it relies on are tested by DiagnosticLaunchTest and the real-display test.

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "tests/desktop/app/DiagnosticRuns.h"

namespace velto {
namespace demo_pages_test {

TEST(DemoPagesTest, DISABLED_EveryPageInEveryLook) {
    struct Look {
        std::string name;
        std::vector<std::string> options;
        QSize size;
    };
    const std::vector<Look> looks = {
        {"light-1260x820", {}, {1260, 820}},
        {"dark-1260x820", {"--preview-dark"}, {1260, 820}},
        {"light-980x660", {"--preview-compact"}, {980, 660}},
        {"dark-980x660", {"--preview-dark", "--preview-compact"}, {980, 660}},
    };
    testing::AppHome home;
    for (const Look& look : looks) {
        SCOPED_TRACE(look.name);
        for (const testing::RenderedPage& page : testing::renderDemoPages(
                 home.library("runs"), velto::testing::builtPath(VELTO_SCREENS_DIR).string(),
                 look.name, look.options)) {
            testing::expectRendered(page, look.size);
            std::cout << page.render.picture.string() << "\n";
        }
    }
}

}  // namespace demo_pages_test
}  // namespace velto
