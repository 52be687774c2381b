#pragma once
// Whether a coded HEIF item's stream makes the picture the item declares.
// Its decoder allocates and gives the size in the stream's own HEVC
// sequence parameter sets or AV1 sequence headers, from its decoder
// configuration property and from its data alike, while montaja's limits
// see only the declared size (ispe).

#include <cstdint>
#include <string>

#include "compose/base/bounded_bytes.h"

namespace montaja {

// Why the stream of an item of `type` ("hvc1" or "av01") must not be
// decoded, as the rest of a sentence after "HEIF item N": a configuration
// cut short, no parameter set or sequence header or one that cannot be
// read, a picture of any size but `width` x `height` (or one cropped from
// far more). `config` is the body of its hvcC or av1C box, `data` its bytes
// as its decoder is given them after the configuration's. Empty when the
// stream agrees.
std::string codedSizeRefusal(const std::string& type, const BoundedBytes& config,
                             const BoundedBytes& data, std::uint64_t width, std::uint64_t height);

}  // namespace montaja
