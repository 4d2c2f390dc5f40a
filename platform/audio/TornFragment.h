#pragma once

#include <cstdint>

namespace velto {

// The length a fragmented M4A file as AacFileWriter writes it (a file type box, a movie header,
// then fragments: a fragment header `moof` followed by its media data `mdat`) keeps once the
// fragment a crash tore is cut away: where that fragment begins when the file provably stops
// inside its last fragment, else the whole size.
//
// A file stops inside its last fragment when every fragment before it is whole and agrees with
// itself (its media data exactly as long as its header's samples, right after the header), and
// what follows is the beginning of one more fragment of that form: a header cut short whose
// parts, as far as they are there, are those of a fragment header, or a whole header followed
// by less media data than it describes. Damage anywhere (a changed size field, a header that
// disagrees with its media data, bytes that are not a box), a file of another kind, one that
// is not an MP4 file or has no whole movie header, and a read that fails are no proof of a
// tear: the whole size, so nothing of the file is cut.
//
// `fd` is read with pread() only; `fileSize` is the size the caller judges the file at.
std::uint64_t lengthWithoutTornFragment(int fd, std::uint64_t fileSize);

}  // namespace velto
