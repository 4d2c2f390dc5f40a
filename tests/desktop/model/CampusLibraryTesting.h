#pragma once

// The library the campus imports are tested in: a started workspace model over a real library
// with two classes, and further classes for the cases of a table.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Velto_Desktop/model/WorkspaceModel.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/ModelFixtures.h"

namespace velto::testing {

class CampusLibraryTest : public ::testing::Test {
  protected:
    static inline const Uuid kClassID = fixtures::uuid(7);
    static inline const Uuid kOtherClassID = fixtures::uuid(8);

    void SetUp() override {
        library_.update([](ContextState& state) {
            state.classes.push_back(fixtures::enrollment(kClassID));
            state.classes.push_back(fixtures::enrollment(kOtherClassID, std::nullopt, "CS 102"));
        });
        model_ = library_.startModel(host_);
        ASSERT_TRUE(model_->isReady());
    }

    // A further class, so a case of a table starts without materials (they are never removed).
    Uuid addClass(std::uint64_t n) {
        const Uuid classID = fixtures::uuid(100 + n);
        library_.update([&](ContextState& state) {
            state.classes.push_back(
                fixtures::enrollment(classID, std::nullopt, "EXTRA " + std::to_string(n)));
        });
        testing::refreshAndWait(*model_);
        return classID;
    }

    TemporaryLibrary library_;
    FakeHost host_;
    std::unique_ptr<WorkspaceModel> model_;
};

}  // namespace velto::testing
