#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace velto::testing {

// Sets (or, given none, removes) one environment variable for the life of the object and puts
// the earlier value back afterwards, so a test that changes HOME or TZ leaves the next test
// in the same process the environment it expects.
class ScopedEnvironment {
  public:
    ScopedEnvironment(std::string name, const std::optional<std::string>& value)
        : name_(std::move(name)) {
        if (const char* earlier = std::getenv(name_.c_str())) earlier_ = earlier;
        set(value);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment() { set(earlier_); }

  private:
    void set(const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name_.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }

    std::string name_;
    std::optional<std::string> earlier_;
};

}  // namespace velto::testing
