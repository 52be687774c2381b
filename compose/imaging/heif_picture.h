#pragma once
// HEIC and AVIF pictures, read with libheif (HEVC through libde265, AV1
// through dav1d) when the run is colour-managed: the primary image, with the
// turn, mirror and crop the file declares applied, alpha kept, deeper
// samples rounded to 8 bits. Their limits are checked before any decode:
// the declared size, the bytes its decode allocates and the number of grid
// tiles.

#include <cstddef>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "compose/imaging/embedded_profile.h"

namespace montaja {

// Whether the bytes are a HEIF file of a brand we read (ftyp: heic, heix,
// heim, heis, mif1, msf1, avif, avis, as the major or a compatible brand).
bool isHeif(const unsigned char* file, std::size_t count);

// Why the HEIF picture must not be decoded; empty when it may.
std::string heifRefusal(const unsigned char* file, std::size_t count);

// Blue, green, red (and alpha) at 8 bits; empty when it cannot be decoded.
cv::Mat decodeHeif(const unsigned char* file, std::size_t count);

// The primary image's colour profile: its ICC profile ("prof", "rICC"), or
// one made of its nclx primaries and transfer (none for sRGB's).
EmbeddedProfile heifProfile(const unsigned char* file, std::size_t count);

}  // namespace montaja
