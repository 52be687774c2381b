#include "compose/imaging/element_image_loader.h"

#include <cstdint>
#include <cstdlib>
#include <iomanip>
#include <locale>
#include <opencv2/imgcodecs.hpp>
#include <sstream>

#include "compose/imaging/apply_opacity.h"
#include "compose/imaging/depth_to_8bit.h"
#include "compose/imaging/exif_orientation.h"
#include "compose/imaging/log_line.h"
#include "compose/imaging/picture_size_check.h"
#include "compose/imaging/pixel_depth_probe.h"
#include "compose/imaging/read_picture_bytes.h"
#include "compose/imaging/turn_by_orientation.h"
#include "compose/intake/utf8_to_ansi.h"

namespace montaja {
namespace {

// Fixed notation, six decimals, point as separator whatever the global locale.
std::string sixDecimals(double value) {
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text << std::fixed << std::setprecision(6) << value;
  return text.str();
}

// The picture as read into memory or, when its bytes could not be had,
// only its path: the decoder then opens the file itself, as it would
// without the bytes, and says why it cannot.
struct Picture {
  std::string path;
  PictureBytes bytes;
};

// Neither decode turns the picture by its EXIF data: that is our own last
// step. Decoding the bytes gives the pixels a decode of the file gives.
cv::Mat decode(const Picture& picture, int flags) {
  if (!picture.bytes.data) return cv::imread(picture.path, flags);
  const cv::Mat bytes(1, static_cast<int>(picture.bytes.size), CV_8U, picture.bytes.data.get());
  return cv::imdecode(bytes, flags);
}
cv::Mat decodeAsStored(const Picture& picture) { return decode(picture, cv::IMREAD_UNCHANGED); }
cv::Mat decodeInColour(const Picture& picture) {
  return decode(picture, cv::IMREAD_COLOR | cv::IMREAD_IGNORE_ORIENTATION);
}

bool tooManyPixels(const Picture& picture) {
  const PictureBytes& bytes = picture.bytes;
  return bytes.data ? declaresTooManyPixels(bytes.data.get(), bytes.size)
                    : declaresTooManyPixels(picture.path);
}

// The steps after the path line. An empty result means the failure line has
// been written.
cv::Mat decodeAndNormalise(const std::string& path, const Json::Value& opacity) {
  // The file is read once, and every step works on its bytes.
  Picture picture{path, readPictureBytes(path)};
  PictureBytes& bytes = picture.bytes;
  // An absurd declared size fails like an undecodable file, before any allocation.
  cv::Mat image = tooManyPixels(picture) ? cv::Mat() : decodeAsStored(picture);
  if (image.empty()) {
    logLine(logtext::kLoadFailed);
    return cv::Mat();
  }
  if (image.channels() == 1) {
    // A grey picture the platform decoder holds at 8 bits per pixel is
    // treated as a colour picture; a deeper one (a grey PNG) stays grey.
    if (std::abs(probePixelDepth(bytes.data.get(), bytes.size, image)) == 1) {
      image = decodeInColour(picture);
      if (image.empty()) {
        logLine(logtext::kLoadFailed);
        return cv::Mat();
      }
      logLine(logtext::kSingleChannel);
    } else {
      logLine(logtext::kGreyPng);
    }
  }
  // The EXIF block is read now, so that the bytes are freed before the
  // picture is copied again; its lines still come last. Without bytes there
  // is no block to read: as for a file that is not a JPEG.
  ExifFields exif;
  const ExifStatus status =
      bytes.data ? readExifOrientation(bytes.data.get(), static_cast<std::uint32_t>(bytes.size), exif)
                 : ExifStatus::NotJpeg;
  bytes = PictureBytes();
  if (image.depth() != CV_8U) {
    image = depthTo8Bit(image);
    logLine(logtext::kDepthTo8Bit);
  }
  if (!opacity.isNull() && opacity.asDouble() < 1.0) {
    image = applyOpacity(image, opacity.asDouble());
    logLine(logtext::kOpacity);
    logLine(sixDecimals(opacity.asDouble()));
  }
  if (status == ExifStatus::Parsed && exif.orientation >= 2 && exif.orientation <= 8) {
    logLine(logtext::kOrientation);
    logLine(std::to_string(exif.orientation));
    image = turnByOrientation(image, exif.orientation);
  }
  return image;
}

}  // namespace

cv::Mat loadElementImage(const std::string& baseDirectory, const Json::Value& source,
                         const Json::Value& opacity) {
  try {
    // Joined as two C strings: each part ends at its first NUL byte, if any.
    const std::string path =
        std::string(baseDirectory.c_str()) + utf8ToAnsi(source.asString()).c_str();
    logLine(path);
    return decodeAndNormalise(path, opacity);
  } catch (const std::exception&) {
    // A file OpenCV refuses by throwing (over its size limits, say) or a
    // picture too large to allocate fails like any undecodable file.
    logLine(logtext::kLoadFailed);
    return cv::Mat();
  }
}

}  // namespace montaja
