#include "compose/render/image_window_blend.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <opencv2/core/utility.hpp>
#include <vector>

#include "compose/render/blend_rotated_avx2.h"
#include "compose/render/sample_run.h"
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
inline bool axisCell(double at, long long length, long long& cell, int& weight) {
  cell = static_cast<long long>(at);
  if (cell < 0 || cell >= length - 1) return false;
  weight = static_cast<int>((at - cell) * 1024);
  return true;
}
inline bool cellAt(double x, double y, long long w, long long h, Cell& cell) {
  return axisCell(x, w, cell.x, cell.u) && axisCell(y, h, cell.y, cell.v);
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

// Weight 1 exactly: the page's share is 0 and the sample is stored as it is.
// At a cell corner (both weights 0) the sample is the top-left byte times
// 2^20 plus 512, which stores as that byte: an unturned photo is copied.
inline void storeInto(uint8_t* pixel, const FixedCell& cell) {
  if ((cell.u | cell.v) == 0) {
    for (int k = 0; k < 3; ++k) pixel[k] = cell.top[k];
    return;
  }
  for (int k = 0; k < 3; ++k) pixel[k] = storeSample(sampleFixed(cell, k));
}

// Everything the loop needs, fixed before the first pixel.
struct WindowScan {
  InverseTurn turn{1, 0, true};
  long long boxMinX = 0, boxMinY = 0;
  PictureView photo{}, shape{}, overlay{};
  long long windowW = 0, windowH = 0;
  double offX = 0, offY = 0;
  Offset wOff{}, oOff{};
  bool photoAlpha = false, overlayAlpha = false;
  bool opaque = false;             // the photo's weight is always exactly 1
  std::vector<double> colA, colB;  // a(j), b(j) of the scanned columns
};

// The photo's sample mixed into (or, opaque, stored in) one pixel; m is the
// window's cell there.
inline void drawPhoto(uint8_t* pixel, const FixedCell& photoCell, const Cell& m,
                      const WindowScan& s) {
  if (s.opaque) {
    storeInto(pixel, photoCell);
    return;
  }
  double w = s.photoAlpha ? alphaOf(photoCell) : 1;
  if (s.shape.data) w = w * (sampleFixed(fixedCell(s.shape, m), 3) * kFixedScale) / 255;
  if (w > 0.00001) mixInto(pixel, photoCell, w);
}

inline void drawOverlay(uint8_t* pixel, const Cell& o, const WindowScan& s) {
  const FixedCell overlayCell = fixedCell(s.overlay, o);
  if (!s.overlayAlpha) {
    storeInto(pixel, overlayCell);
    return;
  }
  const double a = alphaOf(overlayCell);
  if (a >= 0.00001) mixInto(pixel, overlayCell, a);
}

// One page row of the window scan, from scanned column `from` on.
void scanRow(uint8_t* pixel, long long row, const WindowScan& s, size_t from) {
  const long long i = row - s.boxMinY;
  const double ai = s.turn.a(i), bi = s.turn.b(i);
  const double photoY = bi + s.offY, windowY = bi + s.wOff.y;
  pixel += 3 * from;
  for (size_t k = from; k < s.colA.size(); ++k, pixel += 3) {
    const double aj = s.colA[k], across = s.colB[k] - ai;
    Cell p, m;
    if (!cellAt(across + s.offX, photoY + aj, s.photo.cols, s.photo.rows, p)) continue;
    if (!cellAt(across + s.wOff.x, windowY + aj, s.windowW, s.windowH, m)) continue;
    drawPhoto(pixel, fixedCell(s.photo, p), m, s);
    // The overlay is drawn even where the photo was too faint to mix.
    Cell o;
    if (s.overlay.data &&
        cellAt(across + s.oOff.x, (aj + bi) + s.oOff.y, s.overlay.cols, s.overlay.rows, o)) {
      drawOverlay(pixel, o, s);
    }
  }
}

// A turned opaque colour photo whose window samples the very cells it does
// (a window of the photo's own box, the photo stretched to it) is the
// rotated blend's opaque scan: its positions ((j C - i S) + cx,
// (j S + i C) + cy) are the loop's with i C standing for i C + offY and cy
// for 0, and its store is storeInto's. It reads four bytes at every pixel,
// so the photo must have a byte to spare after its last.
bool turnedGroupsApply(const WindowScan& s, const cv::Mat& photo) {
  static const bool available = turnedRowAvx2Available();
  if (!available || !cv::useOptimized() || s.turn.exact || !s.opaque || s.overlay.data ||
      s.photo.channels != 3) {
    return false;
  }
  const uint8_t* lastPixelEnd = photo.ptr(photo.rows - 1) + photo.cols * 3;
  return s.wOff.x == s.offX && s.wOff.y == s.offY && s.windowW == s.photo.cols &&
         s.windowH == s.photo.rows && photo.datalimit > lastPixelEnd;
}

// Draws a page row's whole groups of eight scanned columns from the first;
// returns how many columns it drew.
size_t drawTurnedGroups(uint8_t* pageRow, long long row, long long colFirst, const WindowScan& s) {
  const long long i = row - s.boxMinY;
  const TurnedRow scan{pageRow,     s.boxMinX,   s.turn.a(i), s.turn.b(i) + s.offY,
                       s.turn.C,    s.turn.S,    s.offX,      0,
                       s.photo.data, s.photo.step, 3,         static_cast<int>(s.photo.cols),
                       static_cast<int>(s.photo.rows)};
  const long long j0 = colFirst - s.boxMinX;
  const long long jEnd = j0 + static_cast<long long>(s.colA.size());
  return static_cast<size_t>(mixTurnedRowAvx2(scan, TurnedMix::kOpaque, j0, jEnd) - j0);
}

// Unturned, a picture's cell columns and fractions along the scanned
// columns are those of every row (a(k) = 0 and b(k) = k make each position
// the column plus a fixed offset), and the columns inside it are one
// interval, since positions grow with the column.
struct ColumnCells {
  std::vector<long long> x;
  std::vector<int> u;
  size_t first = 0, end = 0;
  bool run = false;  // cells one after another at one fraction
};

ColumnCells columnCells(const WindowScan& s, double offset, long long length) {
  ColumnCells c;
  c.x.resize(s.colB.size());
  c.u.resize(s.colB.size());
  for (size_t k = 0; k < s.colB.size(); ++k) {
    if (!axisCell(s.colB[k] + offset, length, c.x[k], c.u[k])) continue;
    if (c.end == 0) c.first = k;
    c.end = k + 1;
  }
  c.run = true;
  for (size_t k = c.first + 1; k < c.end; ++k) {
    c.run = c.run && c.x[k] == c.x[k - 1] + 1 && c.u[k] == c.u[k - 1];
  }
  return c;
}

struct UprightColumns {
  ColumnCells photo, window, overlay;
};

// A cell of the column table's k and the row's y.
inline Cell cellOf(const ColumnCells& c, size_t k, long long y, int v) {
  return {c.x[k], y, c.u[k], v};
}

// One page row of an unturned photo: the photo's and window's columns in
// common, then the overlay's among them. An opaque colour photo whose cells
// follow one another is one run of samples at fixed weights.
void scanUprightRow(uint8_t* pixel, long long row, const WindowScan& s, const UprightColumns& c) {
  const double i = static_cast<double>(row - s.boxMinY);
  Cell p{0, 0, 0, 0}, m{0, 0, 0, 0};
  if (!axisCell(i + s.offY, s.photo.rows, p.y, p.v) ||
      !axisCell(i + s.wOff.y, s.windowH, m.y, m.v)) {
    return;
  }
  const size_t first = std::max(c.photo.first, c.window.first);
  const size_t end = std::min(c.photo.end, c.window.end);
  if (first >= end) return;
  if (s.opaque && c.photo.run && s.photo.channels == 3) {
    storeSampleRun(pixel + first * 3, fixedCell(s.photo, cellOf(c.photo, first, p.y, p.v)),
                   static_cast<long long>(end - first) * 3);
  } else {
    for (size_t k = first; k < end; ++k) {
      drawPhoto(pixel + k * 3, fixedCell(s.photo, cellOf(c.photo, k, p.y, p.v)),
                cellOf(c.window, k, m.y, m.v), s);
    }
  }
  Cell o{0, 0, 0, 0};
  if (!s.overlay.data || !axisCell(i + s.oOff.y, s.overlay.rows, o.y, o.v)) return;
  for (size_t k = std::max(first, c.overlay.first); k < std::min(end, c.overlay.end); ++k) {
    drawOverlay(pixel + k * 3, cellOf(c.overlay, k, o.y, o.v), s);
  }
}

// Bands of page rows drawn in parallel: enough for uneven rows (those
// outside a turned photo are quick) to spread over the threads.
constexpr double kBands = 64;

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

  WindowScan scan;
  scan.turn = turn;
  scan.boxMinX = box.minX;
  scan.boxMinY = box.minY;
  scan.photo = viewOf(layers.photo);
  scan.shape = viewOf(layers.shape);
  scan.overlay = viewOf(layers.overlay);
  scan.windowW = layers.window.w;
  scan.windowH = layers.window.h;
  scan.offX = box.height * turn.S * 0.5 - box.width * turn.C * 0.5 + scan.photo.cols * 0.5;
  scan.offY = scan.photo.rows * 0.5 - (box.width * turn.S * 0.5 + box.height * turn.C * 0.5);
  scan.wOff = windowOffset(box, win, scan.windowW, scan.windowH, turn);
  scan.oOff = windowOffset(box, win, scan.overlay.cols, scan.overlay.rows, turn);
  scan.photoAlpha = scan.photo.channels == 4;
  scan.overlayAlpha = scan.overlay.channels == 4;
  // Without alpha in the photo or the shape (or with a shape that has none)
  // the photo's weight is 1 everywhere.
  scan.opaque = layers.opaqueWindow || (!scan.photoAlpha && !scan.shape.data);
  for (long long j = colFirst - box.minX; j < colEnd - box.minX; ++j) {
    scan.colA.push_back(turn.a(j));
    scan.colB.push_back(turn.b(j));
  }
  const bool groups = turnedGroupsApply(scan, layers.photo);
  UprightColumns upright;
  if (turn.exact) {
    upright = {columnCells(scan, scan.offX, scan.photo.cols),
               columnCells(scan, scan.wOff.x, scan.windowW),
               columnCells(scan, scan.oOff.x, scan.overlay.cols)};
  }
  // Each page pixel depends only on itself and the pictures, so rows are
  // drawn in parallel; the pixels come out the same in any order.
  cv::parallel_for_(cv::Range(static_cast<int>(rowFirst), static_cast<int>(rowEnd)),
                    [&](const cv::Range& rows) {
                      for (int row = rows.start; row < rows.end; ++row) {
                        uint8_t* pageRow = canvas.ptr<uint8_t>(row);
                        uint8_t* pixel = pageRow + colFirst * 3;
                        if (turn.exact) {
                          scanUprightRow(pixel, row, scan, upright);
                        } else {
                          scanRow(pixel, row, scan,
                                  groups ? drawTurnedGroups(pageRow, row, colFirst, scan) : 0);
                        }
                      }
                    },
                    kBands);
}

}  // namespace montaja
