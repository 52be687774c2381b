#include "compose/render/image_window_blend.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "compose/render/sampling.h"

namespace montaja {

TurnedBounds turnedBounds(const PageRect& rect, double c, double s) {
  const double x = rect.x, y = rect.y, w = rect.w, h = rect.h;
  const long long xs[4] = {rect.x, static_cast<long long>(x + w * c),
                           static_cast<long long>(x + w * c - h * s),
                           static_cast<long long>(x - h * s)};
  const long long ys[4] = {rect.y, static_cast<long long>(y + w * s),
                           static_cast<long long>(y + w * s + h * c),
                           static_cast<long long>(y + h * c)};
  const auto [minX, maxX] = std::minmax_element(xs, xs + 4);
  const auto [minY, maxY] = std::minmax_element(ys, ys + 4);
  return {*minX, *minY, *maxX - *minX, *maxY - *minY};
}

namespace {

// Inverse-mapping constants: C, S of the negated angle, and whether the
// angle is small enough to use the exact tables a(k) = 0, b(k) = k.
struct InverseTurn {
  double C, S;
  bool exact;
  double a(long long k) const { return exact ? 0.0 : k * S; }
  double b(long long k) const { return exact ? static_cast<double>(k) : k * C; }
};

struct Offset {
  double x, y;
};

// Lays a picture of w x h under the window: the window's bounding box is
// taken relative to the photo's, whose scan the loop follows.
Offset windowOffset(const TurnedBounds& box, const TurnedBounds& win, double w, double h,
                    const InverseTurn& turn) {
  const double t = (box.minX - win.minX) - win.width * 0.5;
  return {((win.minY - box.minY) + win.height * 0.5) * turn.S + t * turn.C + w * 0.5,
          ((box.minY - win.minY) - win.height * 0.5) * turn.C + t * turn.S + h * 0.5};
}

// A picture's pixels as plain values, so that the loop keeps them in
// registers while it writes canvas bytes.
struct PictureView {
  const uint8_t* data;
  size_t step;
  int channels;
  long long cols, rows;
};
PictureView viewOf(const cv::Mat& picture) {
  return {picture.data, picture.step[0], picture.channels(), picture.cols, picture.rows};
}

// A picture point's cell and 1024-step weights; false when the cell lacks a
// right or lower neighbour inside a w x h picture. Points between -1 and 0
// truncate to cell 0 with negative weights, as the sampler expects.
struct Cell {
  long long x, y;
  int u, v;
};
inline bool cellAt(double x, double y, long long w, long long h, Cell& cell) {
  cell.x = static_cast<long long>(x);
  cell.y = static_cast<long long>(y);
  if (cell.x < 0 || cell.x >= w - 1 || cell.y < 0 || cell.y >= h - 1) return false;
  cell.u = static_cast<int>((x - cell.x) * 1024);
  cell.v = static_cast<int>((y - cell.y) * 1024);
  return true;
}

inline FixedCell fixedCell(const PictureView& picture, const Cell& cell) {
  const uint8_t* top = picture.data + cell.y * picture.step + cell.x * picture.channels;
  return {top, top + picture.step, picture.channels, cell.u, cell.v};
}

inline double alphaOf(const FixedCell& cell) { return sampleFixed(cell, 3) * kFixedScale / 255; }

// Mixes blue, green and red of the sample into the pixel with weight w, in
// double; values outside 0..255 (from negative weights) are clamped only
// when stored.
inline void mixInto(uint8_t* pixel, const FixedCell& cell, double w) {
  for (int k = 0; k < 3; ++k) {
    pixel[k] = storeByte(sampleFixed(cell, k) * kFixedScale * w + pixel[k] * (1 - w));
  }
}

}  // namespace

void blendPhotoWindow(cv::Mat& canvas, const PhotoWindowLayers& layers) {
  const double theta = angleRadians(layers.r);
  const double c = std::cos(theta), s = std::sin(theta);
  const InverseTurn turn{std::cos(-theta), std::sin(-theta), -0.01 <= layers.r && layers.r <= 0.01};
  const TurnedBounds box = turnedBounds(layers.box, c, s);
  const TurnedBounds win = turnedBounds(layers.window, c, s);

  // Only pixels on the canvas and inside the window's bounding box (short of
  // its last row and column) can be drawn: scan just those.
  const long long rowFirst = std::max({box.minY, 0LL, win.minY});
  const long long rowEnd = std::min({box.minY + box.height, static_cast<long long>(canvas.rows),
                                     win.minY + win.height - 1});
  const long long colFirst = std::max({box.minX, 0LL, win.minX});
  const long long colEnd = std::min({box.minX + box.width, static_cast<long long>(canvas.cols),
                                     win.minX + win.width - 1});
  if (rowFirst >= rowEnd || colFirst >= colEnd) return;

  const PictureView photo = viewOf(layers.photo), shape = viewOf(layers.shape),
                    overlay = viewOf(layers.overlay);
  const long long windowW = layers.window.w, windowH = layers.window.h;
  const double offX = box.height * turn.S * 0.5 - box.width * turn.C * 0.5 + photo.cols * 0.5;
  const double offY = photo.rows * 0.5 - (box.width * turn.S * 0.5 + box.height * turn.C * 0.5);
  const Offset wOff = windowOffset(box, win, windowW, windowH, turn);
  const Offset oOff = windowOffset(box, win, overlay.cols, overlay.rows, turn);
  const bool photoAlpha = photo.channels == 4, overlayAlpha = overlay.channels == 4;
  const bool opaqueWindow = layers.opaqueWindow;

  std::vector<double> colA, colB;  // a(j), b(j) of the scanned columns
  for (long long j = colFirst - box.minX; j < colEnd - box.minX; ++j) {
    colA.push_back(turn.a(j));
    colB.push_back(turn.b(j));
  }

  for (long long row = rowFirst; row < rowEnd; ++row) {
    const long long i = row - box.minY;
    const double ai = turn.a(i), bi = turn.b(i);
    const double photoY = bi + offY, windowY = bi + wOff.y;
    uint8_t* pixel = canvas.ptr<uint8_t>(static_cast<int>(row)) + colFirst * 3;
    for (size_t k = 0; k < colA.size(); ++k, pixel += 3) {
      const double aj = colA[k], across = colB[k] - ai;
      Cell p, m;
      if (!cellAt(across + offX, photoY + aj, photo.cols, photo.rows, p)) continue;
      if (!cellAt(across + wOff.x, windowY + aj, windowW, windowH, m)) continue;
      const FixedCell photoCell = fixedCell(photo, p);
      double w = photoAlpha ? alphaOf(photoCell) : 1;
      if (shape.data) w = w * (sampleFixed(fixedCell(shape, m), 3) * kFixedScale) / 255;
      if (opaqueWindow) w = 1;
      if (w > 0.00001) mixInto(pixel, photoCell, w);
      // The overlay is drawn even where the photo was too faint to mix.
      Cell o;
      if (!overlay.data ||
          !cellAt(across + oOff.x, (aj + bi) + oOff.y, overlay.cols, overlay.rows, o)) {
        continue;
      }
      const FixedCell overlayCell = fixedCell(overlay, o);
      const double a = overlayAlpha ? alphaOf(overlayCell) : 1;
      if (a >= 0.00001) mixInto(pixel, overlayCell, a);
    }
  }
}

}  // namespace montaja
