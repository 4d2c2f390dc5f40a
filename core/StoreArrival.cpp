#include "core/StoreArrival.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>

#include "platform/BigEndian.h"
#include "platform/Error.h"
#include "platform/Files.h"

namespace velto {

namespace {

// SQLite's database header: https://www.sqlite.org/fileformat2.html#the_database_header
constexpr std::size_t kHeaderBytes = 100;
constexpr std::size_t kMagicBytes = 16;
constexpr char kMagic[kMagicBytes + 1] = "SQLite format 3";  // with its closing zero byte
constexpr std::size_t kPageSizeOffset = 16;
constexpr std::size_t kChangeCounterOffset = 24;
constexpr std::size_t kPageCountOffset = 28;
constexpr std::size_t kValidForOffset = 92;

using Header = std::array<unsigned char, kHeaderBytes>;

std::uint32_t bigEndian(const Header& header, std::size_t offset, std::size_t bytes) {
    return std::uint32_t(readBigEndian(&header[offset], bytes));
}

// Up to the header's length from the file's start; fewer when the file holds fewer.
std::size_t readHeader(int fd, Header& header) {
    const ssize_t filled =
        readFullyAt(fd, reinterpret_cast<char*>(header.data()), header.size(), 0);
    return filled < 0 ? 0 : std::size_t(filled);
}

// The page size the header gives; none when it is not one SQLite writes.
std::uint32_t pageSize(const Header& header) {
    const std::uint32_t stored = bigEndian(header, kPageSizeOffset, 2);
    const std::uint32_t size = stored == 1 ? 65'536 : stored;
    const bool powerOfTwo = size != 0 && (size & (size - 1)) == 0;
    return powerOfTwo && size >= 512 && size <= 65'536 ? size : 0;
}

}  // namespace

StoreArrival storeArrival(const std::filesystem::path& storeFile) {
    try {
        const Folder folder = Folder::open(storeFile.parent_path());
        const FileDescriptor fd = openForReading(folder, storeFile.filename().string());
        struct stat status {};
        if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
            return StoreArrival::whole;
        }
        if (status.st_size == 0) return StoreArrival::empty;
        Header header{};
        if (readHeader(fd.get(), header) < kHeaderBytes) return StoreArrival::partial;
        // Room set aside for a copy whose bytes have not come yet.
        if (std::all_of(header.begin(), header.end(), [](unsigned char b) { return b == 0; })) {
            return StoreArrival::partial;
        }
        if (std::memcmp(header.data(), kMagic, kMagicBytes) != 0) return StoreArrival::whole;
        const std::uint32_t size = pageSize(header);
        const std::uint32_t pages = bigEndian(header, kPageCountOffset, 4);
        // SQLite trusts the page count only while the change counter equals the number it was
        // written with; otherwise the length is not told.
        const bool countIsValid = pages != 0 && bigEndian(header, kChangeCounterOffset, 4) ==
                                                    bigEndian(header, kValidForOffset, 4);
        if (size == 0 || !countIsValid) return StoreArrival::whole;
        return std::uint64_t(status.st_size) < std::uint64_t(pages) * size ? StoreArrival::partial
                                                                           : StoreArrival::whole;
    } catch (const Error&) {
        return StoreArrival::whole;
    }
}

}  // namespace velto
