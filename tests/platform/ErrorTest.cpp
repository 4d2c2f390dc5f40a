// What a person reads for a caught failure: our sentences, or one general sentence and a log line.

#include <gtest/gtest.h>

#include <filesystem>
#include <new>
#include <system_error>

#include "platform/Error.h"

namespace velto {
namespace error_test {

// An error derived from Error, whose own sentence must reach the person unchanged and leave the
// log empty.
class SampleServiceError : public Error {
  public:
    SampleServiceError() : Error("The class could not be saved.") {}
};

TEST(UserSentenceTest, OursPassThroughAndAnythingElseBecomesTheGeneralSentenceAndIsLogged) {
    // The path belongs in the log only: the shown text is compared as a whole, so a path leaking
    // into it would fail the test.
    const std::filesystem::filesystem_error filesystem(
        "cannot open", std::filesystem::path("/home/student/Library/.hidden"),
        std::make_error_code(std::errc::permission_denied));
    // An empty logged field means that nothing may be written to stderr. The thrown 42 covers a
    // value with no what() to log.
    struct Case {
        std::exception_ptr thrown;
        std::string shown;
        std::string logged;
    } const cases[] = {
        {std::make_exception_ptr(SampleServiceError()), "The class could not be saved.", ""},
        {std::make_exception_ptr(CancellationError()), "The operation was cancelled.", ""},
        {std::make_exception_ptr(filesystem), std::string(kUnexpectedFailureSentence),
         "/home/student/Library/.hidden"},
        {std::make_exception_ptr(std::bad_alloc()), std::string(kUnexpectedFailureSentence),
         "bad_alloc"},
        {std::make_exception_ptr(42), std::string(kUnexpectedFailureSentence), "not an exception"},
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(userSentence(c.thrown), c.shown);
        const std::string log = ::testing::internal::GetCapturedStderr();
        if (c.logged.empty()) {
            EXPECT_EQ(log, "") << c.shown;
        } else {
            EXPECT_NE(log.find(c.logged), std::string::npos) << log;
            // The first newline must be the last character, so the entry is a single finished
            // line. An empty log would also satisfy this, as both sides become npos, but the check
            // above has already failed on it.
            EXPECT_EQ(log.find('\n'), log.size() - 1) << "one line: " << log;
        }
    }
}

}  // namespace error_test
}  // namespace velto
