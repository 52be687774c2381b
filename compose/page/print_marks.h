#pragma once
// The print marks drawn on the finished canvas, all in black, one pixel
// thick per pass: spine marks, side ticks, corner marks, the barcode strip
// (when the settings name a barcode), then the frame lines.

#include <opencv2/core.hpp>
#include <functional>
#include <string>

#include "compose/intake/run_settings.h"

namespace montaja {

// Draws every mark set the settings turn on. pageWidth is the page width
// without the barcode strip: the spine marks and side ticks centre on it,
// while the corner marks and the frame follow the whole canvas.
void drawPrintMarks(cv::Mat& canvas, int pageWidth, const RunSettings& settings,
                    const std::string& baseDirectory);

// A mark set repeats its lines in passes n = 0, 1, 2, ... while float(n) is
// below the set's governing value, so the value acts as the mark's
// thickness. Calls drawPass(n) for those passes, stopping early at `limit`:
// the caller guarantees that passes from `limit` on cannot change the page.
void forEachPass(float governing, int limit, const std::function<void(int)>& drawPass);

// One mark line: black, 1 pixel, 8-connected, both ends included, clipped
// to the canvas.
void drawMarkLine(cv::Mat& canvas, cv::Point from, cv::Point to);

}  // namespace montaja
