#include "platform/Error.h"

#include <iostream>
#include <typeinfo>

namespace velto {

namespace {

std::string unexpected(std::string_view type, std::string_view detail) {
    // One line, written at once, so that lines of failures on several threads do not interleave.
    std::cerr << (std::string("velto: unexpected failure (") + std::string(type) +
                  "): " + std::string(detail) + "\n")
              << std::flush;
    return std::string(kUnexpectedFailureSentence);
}

}  // namespace

std::string userSentence(const std::exception& error) {
    if (dynamic_cast<const Error*>(&error)) return error.what();
    return unexpected(typeid(error).name(), error.what());
}

std::string userSentence(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return userSentence(caught);
    } catch (...) {
        return unexpected("unknown", "a value that is not an exception was thrown");
    }
}

}  // namespace velto
