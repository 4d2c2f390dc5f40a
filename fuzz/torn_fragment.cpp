// The end of a recorded take as the recovery reads it (the fragment a crash tore), from a file
// on a synced or removable folder, which may hold anything. A file is cut at most to where a
// torn fragment begins, and a file so cut holds no torn fragment: a later recovery pass cuts
// nothing more.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/Files.h"
#include "platform/audio/TornFragment.h"

namespace {

// A file in memory holding `size` bytes from `data`.
velto::FileDescriptor fileOf(const std::uint8_t* data, std::size_t size) {
    velto::FileDescriptor fd(::memfd_create("take", MFD_CLOEXEC));
    if (!fd) std::abort();
    velto::writeAll(fd.get(), std::string_view(reinterpret_cast<const char*>(data), size), "take");
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const velto::FileDescriptor fd = fileOf(data, size);
    const std::uint64_t kept = velto::lengthWithoutTornFragment(fd.get(), size);
    if (kept > size) std::abort();
    if (kept < size && velto::lengthWithoutTornFragment(fileOf(data, kept).get(), kept) != kept)
        std::abort();
    return 0;
}
