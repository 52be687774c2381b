#pragma once
#include <opencv2/core.hpp>
#include <string>

#include "compose/intake/run_settings.h"

namespace montaja {

// Draws the print marks on the finished canvas: spine marks, side ticks and
// corner marks, then the barcode strip (when the settings name a barcode),
// then the frame lines. pageWidth is the page width without the strip.
void drawPrintMarks(cv::Mat& canvas, int pageWidth, const RunSettings& settings,
                    const std::string& baseDirectory);

}  // namespace montaja
