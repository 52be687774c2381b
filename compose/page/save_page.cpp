/*
 * Turns a composed canvas into encoded page bytes. encodePage resamples the canvas to outputDpi
 * when resamples allows it, then encodeSavedPage encodes by the output path's extension, using
 * either the direct JPEG encoder or the library. Library output then has its JFIF density record
 * rewritten to the form's dpi, while the direct encoder writes its own. Every failure returns
 * false with a message in the caller's error string.
 */
#include "compose/page/save_page.h"

#include <cmath>
#include <cstring>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "compose/codecs/library_codecs.h"
#include "compose/decode/direct_codecs.h"
#include "compose/imaging/resize_bicubic.h"
#include "compose/page/jpeg_encode.h"

namespace montaja {

namespace {

// Resampling needs the flag, differing resolutions and a real size change, so a scale that rounds
// back to the canvas size skips the resize.
bool resamples(cv::Size canvasSize, const RunSettings& settings) {
  return settings.resampleOutput == 1 && settings.workDpi != settings.outputDpi &&
         outputPageSize(canvasSize, settings) != canvasSize;
}

std::string extensionOf(const std::string& path) {
  const auto dot = path.find_last_of('.');
  const auto separator = path.find_last_of("/\\");
  // A dot before the last slash belongs to a folder, so "out.v2/page" has no extension; otherwise
  // the dot is kept, as in ".jpg".
  if (dot == std::string::npos || (separator != std::string::npos && dot < separator)) return "";
  return path.substr(dot);
}

}  // namespace

cv::Size2d scaledPageSize(cv::Size canvasSize, const RunSettings& settings) {
  if (settings.resampleOutput != 1 || settings.workDpi == settings.outputDpi) return canvasSize;
  const double scale = static_cast<double>(settings.outputDpi);
  // With workDpi 600 and outputDpi 300, a width of 2481 gives 1240.5, which nearbyint under the
  // default rounding mode makes 1240.
  const double height = std::nearbyint(canvasSize.height * scale / settings.workDpi);
  const double width = std::nearbyint(canvasSize.width * scale / settings.workDpi);
  return cv::Size2d(width, height);
}

cv::Size outputPageSize(cv::Size canvasSize, const RunSettings& settings) {
  const cv::Size2d size = scaledPageSize(canvasSize, settings);
  return cv::Size(static_cast<int>(size.width), static_cast<int>(size.height));
}

void patchJfifDensity(std::vector<unsigned char>& bytes, int outputDpi) {
  static const unsigned char kJfifStart[] = {0xFF, 0xD8, 0xFF, 0xE0, 0, 0, 'J', 'F', 'I', 'F', 0};
  // The density fields end at byte 17, so shorter bytes are left alone; bytes 4 and 5, the segment
  // length, are not compared.
  if (bytes.size() < 18) return;
  for (size_t i = 0; i < sizeof kJfifStart; ++i) {
    if (i != 4 && i != 5 && bytes[i] != kJfifStart[i]) return;
  }
  // For 300 dpi, high is 1 and low is 44. The record is unit 1 (dots per inch), then that pair
  // once for each axis.
  const unsigned char high = static_cast<unsigned char>((outputDpi >> 8) & 0xFF);
  const unsigned char low = static_cast<unsigned char>(outputDpi & 0xFF);
  const unsigned char record[] = {1, high, low, high, low};
  std::memcpy(&bytes[13], record, sizeof record);
}

bool encodeSavedPage(const cv::Mat& page, const std::string& outputPath, const JpegForm& form,
                     std::vector<unsigned char>& bytes, std::string& error) {
  try {
    const std::string extension = extensionOf(outputPath);
    // The direct encoder writes the density itself; other pages, and the
    // library's refusals (an empty page, say), go through the library.
    if (directCodecs() && namesJpeg(extension) && page.type() == CV_8UC3 && !page.empty()) {
      std::string reason;
      if (encodeJpeg(page, form, bytes, reason)) return true;
      error = "the page could not be encoded: Raw image encoder error: " + reason;
      return false;
    }
    if (!libraryEncode(extension, page, bytes, {cv::IMWRITE_JPEG_QUALITY, form.quality})) {
      error = "the page could not be encoded";
      return false;
    }
  } catch (const cv::Exception& e) {
    error = "the page could not be encoded: " + e.err;
    return false;
  }
  patchJfifDensity(bytes, form.dpi);
  return true;
}

bool encodePage(const cv::Mat& canvas, const std::string& outputPath, const RunSettings& settings,
                std::vector<unsigned char>& bytes, std::string& error) {
  // page starts out sharing the canvas's pixels; create with the new size gives it a buffer of its
  // own, so the resize never writes into the canvas.
  cv::Mat page = canvas;
  try {
    if (resamples(canvas.size(), settings)) {
      page.create(outputPageSize(canvas.size(), settings), canvas.type());
      resizeBicubic(canvas, page);
    }
  } catch (const cv::Exception& e) {
    error = "the page could not be encoded: " + e.err;
    return false;
  }
  JpegForm form;
  form.dpi = settings.outputDpi;
  form.srgbProfile = settings.colorManaged;
  return encodeSavedPage(page, outputPath, form, bytes, error);
}

}  // namespace montaja
