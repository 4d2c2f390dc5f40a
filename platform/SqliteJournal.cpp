#include "platform/SqliteJournal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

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
// zeros and never reads.
constexpr std::size_t kStampOffset = 32;
constexpr std::array<unsigned char, 8> kStampTag = {'V', 'e', 'l', 't', 'o', 'J', '0', '1'};
constexpr std::size_t kStampBytes = 32;
// The database's change counter, moved by one by every commit, in its first page's header.
constexpr std::size_t kChangeCounterOffset = 24;
constexpr std::size_t kDatabaseHeaderBytes = 100;
// The byte SQLite's unix VFS locks for writing while a connection holds its RESERVED lock.
constexpr off_t kReservedByte = 0x40000001;

bool isPowerOfTwo(std::uint64_t value) {
    return value != 0 && (value & (value - 1)) == 0;
}

std::optional<std::int64_t> birthOf(const std::filesystem::path& path) {
    struct statx status {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &status) != 0) {
        return std::nullopt;
    }
    if (!(status.stx_mask & STATX_BTIME)) return std::nullopt;
    return std::int64_t(status.stx_btime.tv_sec) * 1'000'000'000 + status.stx_btime.tv_nsec;
}

// A journal as read from its header and first records.
struct JournalFacts {
    std::optional<JournalStamp> stamp;
    // The change counter of the database before the dead commit; none when the journal does not
    // hold its first page (a database that was empty before it has no first page to save).
    std::optional<std::uint32_t> counterBefore;
    std::uint32_t originalPages = 0;
    std::int64_t lastWrittenNanoseconds = 0;
};

// Reads the journal's header and finds its record of page 1; none for a journal SQLite would not
// roll back (empty, its first byte zero while its header is not yet synced, or no journal magic).
std::optional<JournalFacts> readJournal(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size == 0) {
        return std::nullopt;
    }
    std::array<unsigned char, kStampOffset + kStampBytes> header{};
    const ssize_t filled =
        readFullyAt(fd, reinterpret_cast<char*>(header.data()), header.size(), 0);
    if (filled < ssize_t(kJournalHeaderFields) || header[0] == 0) return std::nullopt;
    if (std::memcmp(header.data(), kJournalMagic.data(), kJournalMagic.size()) != 0) {
        return std::nullopt;  // SQLite plays back nothing from it, and deletes it
    }
    JournalFacts facts;
    facts.lastWrittenNanoseconds =
        std::int64_t(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
    facts.originalPages = std::uint32_t(readBigEndian(&header[kOriginalPagesOffset], 4));
    if (filled == ssize_t(header.size()) &&
        std::memcmp(&header[kStampOffset], kStampTag.data(), kStampTag.size()) == 0) {
        const unsigned char* stamp = &header[kStampOffset + kStampTag.size()];
        facts.stamp = JournalStamp{.device = readBigEndian(stamp, 8),
                                   .inode = readBigEndian(stamp + 8, 8),
                                   .birthNanoseconds = std::int64_t(readBigEndian(stamp + 16, 8))};
    }

    const std::uint64_t sectorSize = readBigEndian(&header[kSectorSizeOffset], 4);
    const std::uint64_t pageSize = readBigEndian(&header[kPageSizeOffset], 4);
    if (!isPowerOfTwo(sectorSize) || !isPowerOfTwo(pageSize) || pageSize < 512 ||
        pageSize > 65'536) {
        return facts;
    }
    const std::uint64_t recordSize = pageSize + 8;  // page number, page, checksum
    std::uint64_t records = readBigEndian(&header[kRecordCountOffset], 4);
    const std::uint64_t fitting =
        std::uint64_t(status.st_size) > sectorSize ? (status.st_size - sectorSize) / recordSize : 0;
    if (records == 0 || records == 0xffffffff || records > fitting) records = fitting;
    for (std::uint64_t record = 0; record < records; ++record) {
        const off_t at = off_t(sectorSize + record * recordSize);
        unsigned char pageNumber[4];
        if (readFullyAt(fd, reinterpret_cast<char*>(pageNumber), 4, at) != 4) break;
        if (readBigEndian(pageNumber, 4) != 1) continue;
        unsigned char counter[4];
        if (readFullyAt(fd, reinterpret_cast<char*>(counter), 4,
                        at + 4 + off_t(kChangeCounterOffset)) == 4) {
            facts.counterBefore = std::uint32_t(readBigEndian(counter, 4));
        }
        break;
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

bool counterFits(const JournalFacts& journal, std::uint32_t counterNow) {
    // A database empty before the dead commit (the library's first) saved no page 1.
    const std::uint32_t before = journal.counterBefore
                                     ? *journal.counterBefore
                                     : (journal.originalPages == 0 ? 0 : counterNow);
    return counterNow == before || counterNow == before + 1;
}

}  // namespace

std::optional<JournalStamp> JournalStamp::ofFileAt(const std::filesystem::path& databaseFile) {
    struct stat status {};
    if (::lstat(databaseFile.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return JournalStamp{.device = std::uint64_t(status.st_dev),
                        .inode = std::uint64_t(status.st_ino),
                        .birthNanoseconds = birthOf(databaseFile).value_or(0)};
}

bool stampJournalHeader(unsigned char* bytes, std::size_t count, const JournalStamp& stamp) {
    if (count < kStampOffset + kStampBytes) return false;
    // SQLite's header: its magic and record count (zeros until the journal is synced), then its
    // page and sector sizes, then zeros to the sector's end.
    const bool magicOrNotYet =
        std::memcmp(bytes, kJournalMagic.data(), kJournalMagic.size()) == 0 ||
        std::all_of(bytes, bytes + kJournalMagic.size(), [](unsigned char b) { return b == 0; });
    const bool padding =
        std::all_of(bytes + kJournalHeaderFields, bytes + kStampOffset + kStampBytes,
                    [](unsigned char b) { return b == 0; });
    if (!magicOrNotYet || !padding || !isPowerOfTwo(readBigEndian(bytes + kPageSizeOffset, 4))) {
        return false;
    }
    unsigned char* at = bytes + kStampOffset;
    std::memcpy(at, kStampTag.data(), kStampTag.size());
    writeBigEndian(at + 8, stamp.device, 8);
    writeBigEndian(at + 16, stamp.inode, 8);
    writeBigEndian(at + 24, std::uint64_t(stamp.birthNanoseconds), 8);
    return true;
}

std::filesystem::path journalPathOf(const std::filesystem::path& databaseFile) {
    return databaseFile.native() + "-journal";
}

JournalVerdict judgeJournal(const std::filesystem::path& databaseFile) {
    const int journalFd =
        ::open(journalPathOf(databaseFile).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (journalFd < 0) return JournalVerdict::none;
    const FileDescriptor journal(journalFd);
    const std::optional<JournalFacts> facts = readJournal(journal.get());
    if (!facts) return JournalVerdict::none;

    const int databaseFd =
        ::open(databaseFile.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (databaseFd < 0) return JournalVerdict::undecided;
    const FileDescriptor database(databaseFd);
    if (writeLockHeldElsewhere(database.get())) return JournalVerdict::live;
    unsigned char header[kDatabaseHeaderBytes];
    if (readFullyAt(database.get(), reinterpret_cast<char*>(header), sizeof header, 0) !=
        ssize_t(sizeof header)) {
        return JournalVerdict::undecided;
    }
    const auto counterNow = std::uint32_t(readBigEndian(&header[kChangeCounterOffset], 4));
    const std::optional<JournalStamp> atPath = JournalStamp::ofFileAt(databaseFile);
    if (!atPath) return JournalVerdict::undecided;

    if (facts->stamp) {
        const JournalStamp& written = *facts->stamp;
        const bool sameFile = written.device == atPath->device && written.inode == atPath->inode &&
                              (written.birthNanoseconds == 0 || atPath->birthNanoseconds == 0 ||
                               written.birthNanoseconds == atPath->birthNanoseconds);
        return sameFile && counterFits(*facts, counterNow) ? JournalVerdict::ofThisFile
                                                           : JournalVerdict::ofAnotherFile;
    }
    // Another program's journal: the file it was written for was there before it was last
    // written, and its counter is the one saved or the next.
    const bool madeAfterJournal =
        atPath->birthNanoseconds != 0 && atPath->birthNanoseconds > facts->lastWrittenNanoseconds;
    return !madeAfterJournal && counterFits(*facts, counterNow) ? JournalVerdict::ofThisFile
                                                                : JournalVerdict::ofAnotherFile;
}

std::filesystem::path setJournalAside(const std::filesystem::path& databaseFile) {
    const std::filesystem::path journal = journalPathOf(databaseFile);
    char when[32];
    const std::time_t now = std::time(nullptr);
    struct tm utc {};
    ::gmtime_r(&now, &utc);
    std::strftime(when, sizeof when, "%Y-%m-%dT%H-%M-%SZ", &utc);
    const std::string base =
        journal.filename().string() + " of a replaced store, set aside " + when;
    for (int copy = 1;; ++copy) {
        const std::filesystem::path aside =
            journal.parent_path() / (copy == 1 ? base : base + " (" + std::to_string(copy) + ")");
        if (::renameat2(AT_FDCWD, journal.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) ==
            0) {
            return aside;
        }
        if (errno != EEXIST) throwFileSystemError("set aside", journal, errno);
    }
}

}  // namespace velto
