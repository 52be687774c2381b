#pragma once
// The barcode strip: the barcode picture pasted into the rightmost 30
// columns of the canvas, centred vertically, with a black edge line along
// the strip's left side.

#include <opencv2/core.hpp>
#include <string>

#include "compose/intake/run_settings.h"

namespace montaja {

constexpr int kBarcodeStripColumns = 30;

// Loads settings.barcodeFile (relative to baseDirectory, full opacity) and
// places it with placeBarcodeStrip. Returns 0, or -1 when the picture did
// not load (the loader has logged why); then the canvas is left untouched.
// A picture that is not 30 columns wide is placed all the same, with one
// line on standard error.
int pasteBarcodeStrip(cv::Mat& canvas, const RunSettings& settings, const std::string& baseDirectory);

// Pastes a loaded barcode picture (8 bits; 1, 3 or 4 channels, reduced to
// blue-green-red) into the strip: its top rows when taller than the canvas,
// its leftmost 30 columns when wider, right-aligned when narrower, and only
// the part inside the canvas. Then, in passes governed by sideLinePx, draws
// full-height black lines from the column just left of the strip rightwards.
// A proof's strip has fewer `columns`.
void placeBarcodeStrip(cv::Mat& canvas, const cv::Mat& barcode, float sideLinePx,
                       int columns = kBarcodeStripColumns);

}  // namespace montaja
