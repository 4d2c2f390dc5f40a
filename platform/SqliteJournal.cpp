#include "platform/SqliteJournal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/BigEndian.h"
#include "platform/Files.h"

namespace velto {

namespace {

// SQLite's rollback journal: https://www.sqlite.org/fileformat2.html#the_rollback_journal
constexpr std::array<unsigned char, 8> kJournalMagic = {0xd9, 0xd5, 0x05, 0xf9,
                                                        0x20, 0xa1, 0x63, 0xd7};
constexpr std::size_t kRecordCountOffset = 8;
constexpr std::size_t kOriginalPagesOffset = 16;
constexpr std::size_t kSectorSizeOffset = 20;
constexpr std::size_t kPageSizeOffset = 24;
constexpr std::size_t kJournalHeaderFields = 28;
// Our stamp: after SQLite's fields, in the rest of the header's sector, which SQLite writes as
// zeros and never reads. An earlier form ("VeltoJ01") named the file by device, inode and birth
// time, which no copy keeps: it is read as no stamp at all.
constexpr std::size_t kStampOffset = 32;
constexpr std::array<unsigned char, 8> kStampTag = {'V', 'e', 'l', 't', 'o', 'J', '0', '2'};
constexpr std::size_t kStampBytes = kStampTag.size() + 4;
// The padding our stamp may go into: SQLite leaves at least this much of the header's sector.
constexpr std::size_t kPaddingChecked = 64;
// The database's change counter, moved by one by every commit, in its first page's header.
constexpr std::size_t kChangeCounterOffset = 24;
constexpr std::size_t kDatabaseHeaderBytes = 100;
// The byte SQLite's unix VFS locks for writing while a connection holds its RESERVED lock.
constexpr off_t kReservedByte = 0x40000001;

constexpr const char* kSetAsideWords = " of a replaced store, set aside ";

bool isPowerOfTwo(std::uint64_t value) {
    return value != 0 && (value & (value - 1)) == 0;
}

std::uint32_t counterIn(const unsigned char* header) {
    return std::uint32_t(readBigEndian(header + kChangeCounterOffset, 4));
}

// A journal as read from its header and its record of the database's first page.
struct JournalFacts {
    std::optional<JournalStamp> stamp;
    std::uint64_t pageSize = 0;
    // The database's size in pages before the dead commit (0: it was empty, and saved no page).
    std::uint32_t originalPages = 0;
    // The database's first page as it was before the dead commit; none when the journal holds no
    // record of it.
    std::optional<std::string> savedFirstPage;
};

std::optional<JournalStamp> stampIn(const unsigned char* header) {
    if (std::memcmp(header + kStampOffset, kStampTag.data(), kStampTag.size()) != 0) {
        return std::nullopt;
    }
    const auto number = std::uint32_t(readBigEndian(header + kStampOffset + kStampTag.size(), 4));
    if (number == 0) return std::nullopt;
    return JournalStamp{.commitNumber = number};
}

// The record of page 1 among the journal's records, read whole; none when there is none.
std::optional<std::string> savedFirstPage(int fd, const struct stat& status,
                                          const unsigned char* header, std::uint64_t pageSize) {
    const std::uint64_t sectorSize = readBigEndian(header + kSectorSizeOffset, 4);
    if (!isPowerOfTwo(sectorSize)) return std::nullopt;
    const std::uint64_t recordSize = pageSize + 8;  // page number, page, checksum
    const std::uint64_t fitting = std::uint64_t(status.st_size) > sectorSize
                                      ? (std::uint64_t(status.st_size) - sectorSize) / recordSize
                                      : 0;
    // As SQLite reads it: a count of zero (not yet written) or all ones means "as many as fit".
    std::uint64_t records = readBigEndian(header + kRecordCountOffset, 4);
    if (records == 0 || records == 0xffffffff || records > fitting) records = fitting;
    for (std::uint64_t record = 0; record < records; ++record) {
        const off_t at = off_t(sectorSize + record * recordSize);
        unsigned char pageNumber[4];
        if (readFullyAt(fd, reinterpret_cast<char*>(pageNumber), 4, at) != 4) return std::nullopt;
        if (readBigEndian(pageNumber, 4) != 1) continue;
        std::string page(pageSize, '\0');
        if (readFullyAt(fd, page.data(), page.size(), at + 4) != ssize_t(page.size())) {
            return std::nullopt;
        }
        return page;
    }
    return std::nullopt;
}

// Reads a journal SQLite would roll back; none for one it would not (empty, its first byte zero
// while its header is not yet synced, or no journal magic).
std::optional<JournalFacts> readJournal(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size == 0) {
        return std::nullopt;
    }
    std::array<unsigned char, kPaddingChecked> header{};
    const ssize_t filled =
        readFullyAt(fd, reinterpret_cast<char*>(header.data()), header.size(), 0);
    if (filled < ssize_t(kJournalHeaderFields) || header[0] == 0) return std::nullopt;
    if (std::memcmp(header.data(), kJournalMagic.data(), kJournalMagic.size()) != 0) {
        return std::nullopt;  // SQLite plays back nothing from it, and deletes it
    }
    JournalFacts facts;
    if (filled == ssize_t(header.size())) facts.stamp = stampIn(header.data());
    facts.originalPages = std::uint32_t(readBigEndian(&header[kOriginalPagesOffset], 4));
    facts.pageSize = readBigEndian(&header[kPageSizeOffset], 4);
    if (isPowerOfTwo(facts.pageSize) && facts.pageSize >= 512 && facts.pageSize <= 65'536) {
        facts.savedFirstPage = savedFirstPage(fd, status, header.data(), facts.pageSize);
    }
    return facts;
}

// Whether another process holds SQLite's write lock on the database: its commit is running, and
// the journal is its own.
bool writeLockHeldElsewhere(int databaseFd) {
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = kReservedByte;
    probe.l_len = 1;
    if (::fcntl(databaseFd, F_GETLK, &probe) != 0) return false;
    return probe.l_type != F_UNLCK;
}

// Whether the file's first page is the dead commit's own: the one the commit wrote, one commit on
// from the page the journal saved.
bool isDeadCommitsFirstPage(const JournalFacts& journal, const unsigned char* header) {
    const std::uint32_t counterNow = counterIn(header);
    const std::optional<std::uint32_t> counterBefore =
        journal.savedFirstPage && journal.savedFirstPage->size() >= kDatabaseHeaderBytes
            ? std::optional(
                  counterIn(reinterpret_cast<const unsigned char*>(journal.savedFirstPage->data())))
            : std::nullopt;
    if (journal.stamp) {
        // The commit's own number: no other commit of any program wrote it.
        const auto numberNow = std::uint32_t(readBigEndian(header + kCommitNumberOffset, 4));
        if (numberNow != journal.stamp->commitNumber) return false;
        return !counterBefore || counterNow == std::uint32_t(*counterBefore + 1);
    }
    // Another program's: one commit on from the page saved; a database empty before the commit
    // (no page saved) holds its first commit.
    if (counterBefore) return counterNow == std::uint32_t(*counterBefore + 1);
    return journal.originalPages == 0 && counterNow == 1;
}

std::string setAsidePrefix(const std::filesystem::path& databaseFile) {
    return journalPathOf(databaseFile).filename().string() + kSetAsideWords;
}

}  // namespace

bool stampJournalHeader(unsigned char* bytes, std::size_t count, const JournalStamp& stamp) {
    if (count < kPaddingChecked || stamp.commitNumber == 0) return false;
    // SQLite's header: its magic and record count (zeros until the journal is synced), then its
    // page and sector sizes, then zeros to the sector's end.
    const bool magicOrNotYet =
        std::memcmp(bytes, kJournalMagic.data(), kJournalMagic.size()) == 0 ||
        std::all_of(bytes, bytes + kJournalMagic.size(), [](unsigned char b) { return b == 0; });
    const bool padding = std::all_of(bytes + kJournalHeaderFields, bytes + kPaddingChecked,
                                     [](unsigned char b) { return b == 0; });
    if (!magicOrNotYet || !padding || !isPowerOfTwo(readBigEndian(bytes + kPageSizeOffset, 4))) {
        return false;
    }
    unsigned char* at = bytes + kStampOffset;
    std::memcpy(at, kStampTag.data(), kStampTag.size());
    writeBigEndian(at + kStampTag.size(), stamp.commitNumber, 4);
    static_assert(kStampOffset + kStampBytes <= kPaddingChecked);
    return true;
}

std::filesystem::path journalPathOf(const std::filesystem::path& databaseFile) {
    return databaseFile.native() + "-journal";
}

JournalOwner judgeJournal(const std::filesystem::path& journalPath, int databaseFd) {
    const int journalFd =
        ::open(journalPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (journalFd < 0) return JournalOwner::none;
    const FileDescriptor journal(journalFd);
    const std::optional<JournalFacts> facts = readJournal(journal.get());
    if (!facts) return JournalOwner::none;
    if (writeLockHeldElsewhere(databaseFd)) return JournalOwner::liveCommit;

    std::string firstPage(std::max<std::uint64_t>(facts->pageSize, kDatabaseHeaderBytes), '\0');
    const ssize_t filled = readFullyAt(databaseFd, firstPage.data(), firstPage.size(), 0);
    if (filled < ssize_t(kDatabaseHeaderBytes)) return JournalOwner::fileUnreadable;
    firstPage.resize(std::size_t(filled));
    if (facts->savedFirstPage && firstPage == *facts->savedFirstPage) {
        return JournalOwner::fileAsSaved;
    }
    return isDeadCommitsFirstPage(*facts, reinterpret_cast<const unsigned char*>(firstPage.data()))
               ? JournalOwner::deadCommitsFile
               : JournalOwner::anotherFile;
}

std::filesystem::path setJournalAside(const std::filesystem::path& databaseFile) {
    const std::filesystem::path journal = journalPathOf(databaseFile);
    char when[32];
    const std::time_t now = std::time(nullptr);
    struct tm utc {};
    ::gmtime_r(&now, &utc);
    std::strftime(when, sizeof when, "%Y-%m-%dT%H-%M-%SZ", &utc);
    const std::string base = setAsidePrefix(databaseFile) + when;
    for (int copy = 1;; ++copy) {
        const std::filesystem::path aside =
            journal.parent_path() / (copy == 1 ? base : base + " (" + std::to_string(copy) + ")");
        if (renameatWithoutReplacing(AT_FDCWD, journal.c_str(), AT_FDCWD, aside.c_str()) == 0) {
            return aside;
        }
        if (errno != EEXIST) throwFileSystemError("set aside", journal, errno);
    }
}

std::vector<std::filesystem::path> journalsSetAsideBeside(
    const std::filesystem::path& databaseFile) {
    const std::string prefix = setAsidePrefix(databaseFile);
    std::vector<std::filesystem::path> found;
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator(databaseFile.parent_path(), error)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(prefix) &&
            std::filesystem::is_regular_file(entry.symlink_status(error))) {
            found.push_back(entry.path());
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

bool putJournalBack(const std::filesystem::path& setAside,
                    const std::filesystem::path& databaseFile) {
    const std::filesystem::path journal = journalPathOf(databaseFile);
    if (renameatWithoutReplacing(AT_FDCWD, setAside.c_str(), AT_FDCWD, journal.c_str()) == 0) {
        return true;
    }
    if (errno == EEXIST) return false;
    throwFileSystemError("put back", setAside, errno);
}

}  // namespace velto
