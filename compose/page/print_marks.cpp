#include "compose/page/print_marks.h"

#include <algorithm>
#include <opencv2/imgproc.hpp>

#include "compose/page/barcode_strip.h"
#include "compose/page/proof.h"

namespace montaja {

namespace {

// The top ticks end on this row; the bottom ones reach this far up from the
// last row, in double precision, so they come out one row longer. A proof
// composed smaller divides both.
constexpr int kTopTickEnd = 118;
constexpr double kBottomTickReach = 118.11023622047244;

// The page's spine: its centre column and its left and right edge columns.
struct Spine {
  int centre;
  int left;
  int right;
};

// Truncates toward zero. Values no canvas can reach stop at +-2^30 instead of
// overflowing an int; that only happens to absurd mark sizes.
int pixel(float value) {
  constexpr float kFar = 1073741824.0f;
  if (!(value > -kFar)) return -(1 << 30);
  if (value >= kFar) return 1 << 30;
  return static_cast<int>(value);
}

void drawSpineMarks(cv::Mat& canvas, const Spine& spine, float depth) {
  const int bottom = canvas.rows - 1;
  // Passes from canvas.rows on draw rows outside the canvas at both edges.
  forEachPass(depth, canvas.rows, [&](int i) {
    drawMarkLine(canvas, {spine.left, i}, {spine.right, i});
    drawMarkLine(canvas, {spine.left, bottom - i}, {spine.right, bottom - i});
  });
}

void drawSideTicks(cv::Mat& canvas, const Spine& spine, float width, int limit, int shrink) {
  const int bottom = canvas.rows - 1;
  const int topEnd = proofLength(kTopTickEnd, shrink);
  const int bottomEnd = static_cast<int>(bottom - kBottomTickReach / shrink);
  const float centreStart = static_cast<float>(spine.centre) - width * 0.5f;
  const float rightStart = static_cast<float>(spine.right) - width;
  forEachPass(width, limit, [&](int n) {
    const float u = static_cast<float>(n);
    const int columns[] = {spine.left + n, pixel(centreStart + u), pixel(rightStart + u)};
    for (const int x : columns) drawMarkLine(canvas, {x, 0}, {x, topEnd});
    for (const int x : columns) drawMarkLine(canvas, {x, bottom}, {x, bottomEnd});
  });
}

// reachX and reachY: how far from each canvas corner its diagonal meets the
// horizontal and the vertical edge.
void drawCornerMarks(cv::Mat& canvas, float reachX, float reachY, float width, int limit) {
  const int right = canvas.cols - 1;
  const int bottom = canvas.rows - 1;
  const float rightEdge = static_cast<float>(right);
  const float bottomEdge = static_cast<float>(bottom);
  forEachPass(width, limit, [&](int n) {
    const float u = static_cast<float>(n);
    const int leftX = pixel(reachX - u - 1.0f);
    const int rightX = pixel(rightEdge - reachX + u);
    const int lowerY = pixel(bottomEdge - reachY + u);
    drawMarkLine(canvas, {0, pixel(reachY - u - 1.0f)}, {leftX, 0});
    // Ends one row lower on its edge than the top-left mark does.
    drawMarkLine(canvas, {rightX, 0}, {right, pixel(reachY - u)});
    drawMarkLine(canvas, {0, lowerY}, {leftX, bottom});
    drawMarkLine(canvas, {rightX, bottom}, {right, lowerY});
  });
}

void drawFrame(cv::Mat& canvas, float width) {
  const int right = canvas.cols - 1;
  const int bottom = canvas.rows - 1;
  // From max(cols, rows) on every frame line lies outside the canvas.
  forEachPass(width, std::max(canvas.cols, canvas.rows), [&](int n) {
    drawMarkLine(canvas, {0, n}, {right, n});
    drawMarkLine(canvas, {0, bottom - n}, {right, bottom - n});
    drawMarkLine(canvas, {n, 0}, {n, bottom});
    drawMarkLine(canvas, {right - n, 0}, {right - n, bottom});
  });
}

}  // namespace

void forEachPass(float governing, int limit, const std::function<void(int)>& drawPass) {
  for (int n = 0; n < limit && static_cast<float>(n) < governing; ++n) drawPass(n);
}

void drawMarkLine(cv::Mat& canvas, cv::Point from, cv::Point to) {
  cv::line(canvas, from, to, cv::Scalar(0, 0, 0, 0), 1, cv::LINE_8, 0);
}

void drawPrintMarks(cv::Mat& canvas, int pageWidth, const RunSettings& settings,
                    const std::string& baseDirectory) {
  const float sideLine = settings.sideLinePx;
  const Spine spine{pageWidth / 2, pageWidth / 2 - settings.spineSizePx / 2,
                    pageWidth / 2 + settings.spineSizePx / 2};
  // Ticks and corners share the frame's thickness and are drawn before it:
  // once that thickness exceeds the canvas's smaller side, the frame alone
  // blackens the whole canvas, so their further passes cannot show.
  const int hiddenUnderFrame = std::min(canvas.cols, canvas.rows);
  if (settings.spineSizePx > 0) {
    drawSpineMarks(canvas, spine, settings.spineLinePx);
    if (sideLine > 0) {
      drawSideTicks(canvas, spine, sideLine, hiddenUnderFrame, compositionShrink(settings.proof));
    }
  }
  if (settings.cornerWidthPx != 0 && sideLine > 0) {
    drawCornerMarks(canvas, settings.cornerWidthPx, settings.cornerHeightPx, sideLine,
                    hiddenUnderFrame);
  }
  if (!settings.barcodeFile.empty()) pasteBarcodeStrip(canvas, settings, baseDirectory);
  drawFrame(canvas, sideLine);
}

}  // namespace montaja
