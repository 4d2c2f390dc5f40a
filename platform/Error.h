#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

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

// What a person is shown for a failure the program did not describe itself.
inline constexpr std::string_view kUnexpectedFailureSentence =
    "Something unexpected stopped this action. Try again; if it keeps happening, restart Velto.";

// The sentence a person reads for a caught failure. Ours (every Error) were written for them
// and pass through word for word. Anything else (a std::filesystem_error, bad_alloc, a broken
// invariant) speaks of the program's insides: the person reads kUnexpectedFailureSentence and
// the original is written as one line to standard error for whoever runs the program.
std::string userSentence(const std::exception& error);
std::string userSentence(const std::exception_ptr& error);

}  // namespace velto
