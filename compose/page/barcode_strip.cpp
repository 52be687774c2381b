/*
 * Loads the barcode picture and pastes it at the canvas's right edge, then draws the edge line
 * left of the strip. For a proof, pasteBarcodeStrip scales both the picture and the strip's width
 * by compositionShrink before placeBarcodeStrip pastes the picture and draws the line.
 */
#include "compose/page/barcode_strip.h"

#include <json/value.h>

#include <algorithm>
#include <string>
#include <opencv2/imgproc.hpp>

#include "compose/base/log_line.h"
#include "compose/load/element_image_loader.h"
#include "compose/page/print_marks.h"
#include "compose/page/proof.h"

namespace montaja {

namespace {

cv::Mat blueGreenRed(const cv::Mat& picture) {
  // One channel is taken as grey; any other count except three is converted as
  // blue-green-red-alpha.
  if (picture.channels() == 3) return picture;
  cv::Mat converted;
  cv::cvtColor(picture, converted, picture.channels() == 1 ? cv::COLOR_GRAY2BGR : cv::COLOR_BGRA2BGR);
  return converted;
}

}  // namespace

int pasteBarcodeStrip(cv::Mat& canvas, const RunSettings& settings, const std::string& baseDirectory) {
  const cv::Mat barcode =
      loadElementImage(baseDirectory, Json::Value(settings.barcodeFile), Json::Value(1));
  if (barcode.empty()) return -1;
  // A wrong width only warns; placeBarcodeStrip still crops or right-aligns the picture.
  if (barcode.cols != kBarcodeStripColumns) {
    errorText("montaja: barcode " + settings.barcodeFile + " is " + std::to_string(barcode.cols) +
              " pixels wide, not " + std::to_string(kBarcodeStripColumns) + "\n");
  }
  const int shrink = compositionShrink(settings.proof);
  if (shrink == 1) {
    placeBarcodeStrip(canvas, barcode, settings.sideLinePx);
    return 0;
  }
  // A proof's strip: the picture, the strip and the edge all scaled.
  cv::Mat scaled;
  cv::resize(barcode, scaled,
             cv::Size(proofLength(barcode.cols, shrink), proofLength(barcode.rows, shrink)), 0,
             0, cv::INTER_AREA);
  placeBarcodeStrip(canvas, scaled, settings.sideLinePx, proofLength(kBarcodeStripColumns, shrink));
  return 0;
}

void placeBarcodeStrip(cv::Mat& canvas, const cv::Mat& picture, float sideLinePx, int columns) {
  const cv::Mat barcode = blueGreenRed(picture);
  const int width = std::min(barcode.cols, columns);
  const int height = std::min(barcode.rows, canvas.rows);
  // The picture is right-aligned and centred vertically. For example, a 30 x 100 picture on a 1000
  // x 60 canvas gets height 60 at y 0, so its top 60 rows are copied.
  const cv::Rect placed(canvas.cols - width, (canvas.rows - height) / 2, width, height);
  const cv::Rect shown = placed & cv::Rect(0, 0, canvas.cols, canvas.rows);
  barcode(shown - placed.tl()).copyTo(canvas(shown));

  // The edge stands by the full strip, whatever the picture's width.
  const int edge = canvas.cols - columns - 1;
  const int bottom = canvas.rows - 1;
  // Passes beyond the strip's last column lie right of the canvas.
  forEachPass(sideLinePx, columns + 1,
              [&](int i) { drawMarkLine(canvas, {edge + i, 0}, {edge + i, bottom}); });
}

}  // namespace montaja
