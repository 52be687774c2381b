#pragma once
// Composes one page: the white canvas, every element in order through the
// renderers of its kinds, the print marks and the barcode strip; then the
// save with its density record.

#include <json/value.h>

#include <opencv2/core.hpp>
#include <string>

#include "compose/intake/run_settings.h"

namespace montaja {

// The largest side a JPEG can hold.
constexpr int kMaxPageSide = 65500;

struct Composition {
  int status = 0;     // an ExitStatus: composed, element failed, usage or job invalid
  std::string error;  // why, when the status is not "composed"
  cv::Mat canvas;     // the finished canvas, when composed
  cv::Size printSize;  // the print page's canvas size (a proof's canvas is smaller)
};

// Everything up to the save. The canvas is only returned when every element
// was drawn. Before any picture is decoded: page values out of type or range,
// and a canvas or saved page over its limits, give the job-invalid status; a
// resolution that makes a page size overflow gives the usage status.
Composition composeCanvas(Json::Value page, const std::string& jobDirectory,
                          const RunSettings& settings);

struct PageResult {
  int status = 0;     // the run's ExitStatus
  std::string error;  // why, when the page was not saved
};

// composeCanvas, then the save. A failure leaves an existing output untouched.
// Memory running out while encoding fails the encode; while writing, it
// throws std::bad_alloc.
PageResult composePage(Json::Value page, const std::string& outputPath,
                       const std::string& jobDirectory, const RunSettings& settings);

}  // namespace montaja
