#pragma once
// Stretches a HEIF grid to its box as its tiles are decoded (heif_tiles.h),
// so that the whole picture is never held: each row of tiles is converted
// to sRGB, given the element's opacity and, for a box without alpha, has
// its alpha dropped, and is handed to the row-wise bicubic resize. The
// pixels are those of decoding the whole picture, converting it, giving it
// the opacity, then resizeBicubic.

#include <json/value.h>

#include <opencv2/core.hpp>
#include <string>

#include "compose/colour/embedded_profile.h"
#include "compose/load/picture_file.h"

namespace montaja {

enum class HeifFit {
  kDeclined,  // not a grid of that kind (heif_tiles.h): load it whole
  kFailed,    // a tile failed: its reason noted, the failed load's line written
  kFitted,    // stretched into the target, with the lines of the whole path
};

// Into `target`: the box's image of 3 channels (alpha dropped), or empty
// for one allocated here at `box`, with alpha where the picture or the
// opacity gives it. Only for a picture at its own size and upright: the
// caller declines others.
HeifFit fitHeifTiles(const Picture& picture, const EmbeddedProfile& profile,
                     const Json::Value& opacity, cv::Mat& target, cv::Size box);

}  // namespace montaja
