#pragma once

// Catching a typed error in a test and handing back its case, so a test states the expected
// case in one EXPECT_EQ and a wrong or missing error fails it with what was thrown.

#include <gtest/gtest.h>

#include <exception>
#include <optional>

namespace velto::testing {

// Runs `operation` and returns the kind of the `Error` it threw; fails the test when it throws
// nothing or something else.
template <class Error, class Operation>
std::optional<typename Error::Kind> errorKindOf(Operation&& operation) {
    try {
        operation();
    } catch (const Error& error) {
        return error.kind();
    } catch (const std::exception& error) {
        ADD_FAILURE() << "unexpected error: " << error.what();
        return std::nullopt;
    }
    ADD_FAILURE() << "no error was thrown";
    return std::nullopt;
}

}  // namespace velto::testing
