#pragma once

// A sync client holding the library's store away just after a commit landed: once the commit has
// removed its journal and given up its write lock, an empty file takes the store's place for
// longer than the commit's read-back waits, so the commit cannot tell that it landed. With
// `comesBack`, the library is put back as the next attempt opens the store (which then finds
// exactly what was committed); without, it stays away until the test puts it back.

#include <sqlite3.h>

#include <filesystem>
#include <optional>
#include <string_view>

#include "tests/support/FileTesting.h"
#include "tests/support/SqliteIoMoments.h"

namespace velto::testing {

class StoreAwayAfterCommit {
  public:
    enum class Return { atTheNextOpen, whenPutBack };

    StoreAwayAfterCommit(const std::filesystem::path& root, const std::filesystem::path& aside,
                         Return comesBack)
        : root_(root),
          aside_(aside),
          watch_([this, comesBack](const IoMoment& m) { onMoment(m, comesBack); }) {}

    bool wentAway() const { return away_; }
    bool cameBack() const { return back_; }
    void putBack() {
        if (away_ && !back_) std::filesystem::rename(aside_, store());
        back_ = true;
    }

  private:
    std::filesystem::path store() const { return root_ / "Library.store"; }

    void onMoment(const IoMoment& m, Return comesBack) {
        if (!std::string_view(m.path).starts_with(root_.string() + "/") || back_) return;
        if (m.journal && m.call == IoCall::remove) journalRemoved_ = true;
        if (!away_ && journalRemoved_ && m.writableDatabase && m.call == IoCall::unlock &&
            m.argument == SQLITE_LOCK_NONE) {
            away_ = true;
            std::filesystem::rename(store(), aside_);
            writeFile(store(), "");
        } else if (away_ && comesBack == Return::atTheNextOpen && m.call == IoCall::open &&
                   m.writableDatabase) {
            putBack();  // the next attempt has the empty file open
        }
    }

    std::filesystem::path root_;
    std::filesystem::path aside_;
    bool journalRemoved_ = false;
    bool away_ = false;
    bool back_ = false;
    IoMoments watch_;
};

}  // namespace velto::testing
