#pragma once

#include <stdexcept>
#include <string>

namespace velto {

// The one base of every error this project throws. what() is a sentence a person can read;
// each subclass adds a kind() where callers need to tell its cases apart.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A long-running operation was cancelled by its caller. Kept apart from failures so that a
// caller can tell "stopped on request" from "went wrong".
class CancellationError : public Error {
public:
    CancellationError() : Error("The operation was cancelled.") {}
};

}  // namespace velto
