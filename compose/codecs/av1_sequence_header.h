#pragma once
// The largest frame an AV1 sequence header lets its frames have, read by
// dav1d's own parser (the one its decoder reads the header with), so that a
// HEIF item's coded size can be held against the size it declares before
// any decoder sees the stream.

#include <cstddef>
#include <cstdint>

namespace montaja {

// `obu` is one whole sequence header OBU, its header (and size) first.
// False when dav1d cannot read it.
bool readAv1SequenceHeader(const unsigned char* obu, std::size_t count, std::uint64_t& maxWidth,
                           std::uint64_t& maxHeight);

}  // namespace montaja
