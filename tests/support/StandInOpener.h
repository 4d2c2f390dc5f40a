#pragma once

// A folder that stands first on PATH while the object lives, holding an `xdg-open` of the
// test's own: a shell script whose body is given, with the place where it may record its
// arguments in $RECORD. Opening files, folders and links goes through `xdg-open`, so a
// stand-in that exits 3 is the system with no handler, and one that records and exits 0 is
// one that opened.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/FileTesting.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDirectory.h"

namespace velto::testing {

class StandInOpener {
  public:
    // Records the one argument and ends with an error, as `xdg-open` with no handler does.
    static constexpr const char* kFailing = "printf '%s\\n' \"$1\" >> \"$RECORD\"; exit 3";

    explicit StandInOpener(const std::string& body) {
        const std::filesystem::path opener = folder_.path() / "xdg-open";
        writeFile(opener, "#!/bin/sh\n" + body + "\n");
        std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
        const char* path = std::getenv("PATH");
        path_.emplace("PATH", folder_.path().string() + ":" + (path ? path : "/usr/bin:/bin"));
        record_.emplace("RECORD", recordPath().string());
    }
    std::filesystem::path recordPath() const { return folder_.path() / "opened"; }
    std::string recorded() const {
        return std::filesystem::exists(recordPath()) ? readFile(recordPath()) : "";
    }

  private:
    TempDirectory folder_{"opener"};
    std::optional<ScopedEnvironment> path_;
    std::optional<ScopedEnvironment> record_;
};

}  // namespace velto::testing
