#pragma once
// HEIC and AVIF pictures (picture_header.h's isHeif), read with libheif
// (HEVC through libde265, AV1 through dav1d) when the run is colour-managed: the primary image, with the
// turn, mirror and crop the file declares applied, alpha kept, deeper
// samples rounded to 8 bits. Their limits are checked before any decode:
// the declared size, the bytes its decode allocates, and what the items
// behind it make and number (heif_items.h). HEVC is decoded by
// heif_hevc_decoder.h, which refuses damaged streams. Linked with the image library's codecs (library_codecs.h), whose
// module the Linux montaja loads only when a picture needs it: libheif and
// its codecs are as large as those.

#include <cstddef>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "compose/colour/embedded_profile.h"
#include "compose/decode/picture_header.h"

namespace montaja {

// The primary image's declared size into `header` (for refusalOf), with
// its luma bits, its colour model (grey when monochrome, else RGB) and the
// size once turned and cropped as the file says, or why
// the file must not be decoded at all (more than 1024 coded images reached
// from the primary item libheif decodes, through grids, identity and
// overlay items and alpha; no image libheif can read); empty when the
// header is filled.
std::string readHeifHeader(const unsigned char* file, std::size_t count, PictureHeader& header);

// Blue, green, red (and alpha) at 8 bits; empty, with libheif's reason on
// one line in `why`, when it cannot be decoded.
cv::Mat decodeHeif(const unsigned char* file, std::size_t count, std::string& why);

// The primary image's colour profile: its ICC profile ("prof", "rICC"), or
// one made of its nclx primaries and transfer (none for sRGB's); a problem
// for a profile over 16 MiB, an HDR or unknown transfer, unknown primaries.
EmbeddedProfile heifProfile(const unsigned char* file, std::size_t count);

}  // namespace montaja
