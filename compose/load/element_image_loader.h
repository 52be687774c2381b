#pragma once
// Decodes one element picture named in the job file and normalises it for the
// renderers: 8 bits per channel; 3 channels (blue, green, red), 4 (with
// alpha) or, for some grey files, 1; the opacity baked into the alpha
// channel; turned upright by its EXIF orientation. Each step writes one
// console line; a failure writes its line and yields an empty image.

#include <json/value.h>

#include <opencv2/core.hpp>
#include <string>

#include "compose/imaging/kept_images.h"

namespace montaja {

// How the run wants its pictures.
struct PictureOptions {
  // 2, 4 or 8: at that fraction of their size (sides rounded up), for a
  // proof; a JPEG scaled while it is decoded, others resized by area. The
  // console lines are the same.
  int shrink = 1;
  // Converted from the colour profile they carry to sRGB (convert_to_srgb.h).
  bool colorManaged = false;
  // Where the page's working images come from: pictures stretched to their
  // boxes take the memory of earlier ones (null: OpenCV's allocator).
  const KeptImages* kept = nullptr;
};

// baseDirectory ends with a separator; source holds the file name as text
// (UTF-8); opacity is the element's "alpha" (null when absent). The result
// belongs to the caller; nothing is kept between calls.
cv::Mat loadElementImage(const std::string& baseDirectory, const Json::Value& source,
                         const Json::Value& opacity, const PictureOptions& options = {});

// For a caller that stretches the loaded picture to a box at once with
// resizeBicubic, unturned. Where nothing else comes between decoding and
// stretching (a JPEG in colour, upright or mirrored), the picture is
// stretched while it is decoded and never held whole; the console lines are
// the same.
struct FittedPicture {
  cv::Mat picture;      // empty when loading failed
  bool fitted = false;  // true: `picture` is stretched to the box already
};

// The box is `box`; the stretched picture has the type the whole one would
// have (3 channels, or 4 with alpha).
FittedPicture loadElementImageFitted(const std::string& baseDirectory, const Json::Value& source,
                                     const Json::Value& opacity, cv::Size box,
                                     const PictureOptions& options = {});

// The box is `into` (3 channels), and the picture's alpha is dropped: it is
// stretched straight into `into`, which is left as it was unless fitted.
FittedPicture loadElementImageInto(const std::string& baseDirectory, const Json::Value& source,
                                   const Json::Value& opacity, cv::Mat& into,
                                   const PictureOptions& options = {});

// On by default; off, pictures are always loaded whole.
void setFittingWhileDecoding(bool on);

}  // namespace montaja
