/*
 * Forwards an AV1 sequence header to dav1d's parser and returns its largest frame width and
 * height.
 */
#include "compose/codecs/av1_sequence_header.h"

#include <dav1d/dav1d.h>

namespace montaja {

bool readAv1SequenceHeader(const unsigned char* obu, std::size_t count, std::uint64_t& maxWidth,
                           std::uint64_t& maxHeight) {
  Dav1dSequenceHeader header{};
  // An empty buffer is refused before dav1d sees it; on failure the outputs are left unchanged.
  if (count == 0 || dav1d_parse_sequence_header(&header, obu, count) != 0) return false;
  maxWidth = static_cast<std::uint64_t>(header.max_width);
  maxHeight = static_cast<std::uint64_t>(header.max_height);
  return true;
}

}  // namespace montaja
