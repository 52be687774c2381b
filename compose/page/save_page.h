#pragma once
// Saving the composed canvas: the optional resample to the output
// resolution, the encode by the output's extension (JPEG quality 96), the
// density record in the JFIF header.

#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "compose/intake/run_settings.h"
#include "compose/page/jpeg_encode.h"

namespace montaja {

// The saved page's size: the canvas size scaled by outputDpi / workDpi and
// rounded halves to even when resampling is on (resampleOutput exactly 1 and
// the resolutions differ), else the canvas size itself. Whole numbers held
// in doubles, so that an overflowing size can be told before it is used.
cv::Size2d scaledPageSize(cv::Size canvasSize, const RunSettings& settings);

// scaledPageSize as integers, for a size known to fit them.
cv::Size outputPageSize(cv::Size canvasSize, const RunSettings& settings);

// Declares `outputDpi` dots per inch in both directions of a JFIF header:
// units 1 and the low 16 bits of outputDpi, big-endian, twice, at byte 13.
// Bytes that do not start with a JFIF APP0 header are left as they are.
void patchJfifDensity(std::vector<unsigned char>& bytes, int outputDpi);

// Encodes a page of its final size for outputPath's extension in `form`
// (the density, and the quality of any format that has one). Returns false
// (with the reason in `error`) when it cannot encode.
bool encodeSavedPage(const cv::Mat& page, const std::string& outputPath, const JpegForm& form,
                     std::vector<unsigned char>& bytes, std::string& error);

// Resamples and encodes the canvas for outputPath's extension and patches the
// density. Returns false (with the reason in `error`) when it cannot encode.
bool encodePage(const cv::Mat& canvas, const std::string& outputPath, const RunSettings& settings,
                std::vector<unsigned char>& bytes, std::string& error);

}  // namespace montaja
