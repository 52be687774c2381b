/*
 * Holds two reference forms of the photo blend. referenceBlend scales a picture into a w by h box,
 * letterboxed or stretched, turns it by r degrees about (x, y) and mixes it into a three-channel
 * canvas by its alpha. plainBlend does the same for a photo seen through a window, with an
 * optional shape mask and overlay, visiting every pixel of the bounding box. Both sample
 * bilinearly with 10-bit fractions whose four weights sum to 2^20, add 512 to round, and scale
 * back by 2^-20 (0.00000095367431640625).
 */
#include "tests/reference/reference_loops.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <vector>

namespace montaja::test {

namespace {

uchar clampedByte(double value) {
  if (value < 0) return 0;
  if (value > 255) return 255;
  return static_cast<uchar>(value);
}

}  // namespace

void referenceBlend(cv::Mat& canvas, const cv::Mat& picture, int x, int y, int w, int h, double r,
                    BlendMode mode, cv::Mat* opacity) {
  const int srcW = picture.cols, srcH = picture.rows;
  const bool letterbox = mode == BlendMode::kLetterbox;
  cv::Mat box;
  int cw = w, ch = h;
  if (letterbox) {
    // A zero side comes from the picture's aspect: a 200 by 100 picture with w 50 and h 0 gets h
    // 25; both zero keep the picture's size.
    if (h == 0 && w == 0) {
      w = srcW;
      h = srcH;
    } else if (h == 0) {
      h = srcH * w / srcW;
    } else if (w == 0) {
      w = srcW * h / srcH;
    }
    // A picture wider than the box takes the full width and a height scaled to it; otherwise it
    // takes the full height.
    if ((float)srcW / (float)srcH > (float)w / (float)h) {
      cw = w;
      ch = srcH * w / srcW;
    } else {
      cw = srcW * h / srcH;
      ch = h;
    }
    box = cv::Mat::zeros(h, w, picture.type());
    // The centred origin sits one pixel up and left of centre; when cw equals w it is -1, and the
    // intersection clips it to 0 with width w - 1, the size the picture is resized to.
    const cv::Rect target =
        cv::Rect((w - cw) / 2 - 1, (h - ch) / 2 - 1, cw, ch) & cv::Rect(0, 0, w, h);
    cv::Mat region = box(target);
    cv::resize(picture, region, target.size(), 0, 0, cv::INTER_CUBIC);
  } else {
    cv::resize(picture, box, cv::Size(w, h), 0, 0, cv::INTER_CUBIC);
  }
  const double theta = r * 3.1415 / 180;
  const double cosT = cos(theta), sinT = sin(theta);
  // Corners of the cw by ch rectangle turned by theta about (x, y), truncated to ints; their
  // extremes give the bounding box visited below.
  const int xs[4] = {x, (int)(cw * cosT + x), (int)((cw * cosT - ch * sinT) + x), (int)(x - ch * sinT)};
  const int ys[4] = {y, (int)(cw * sinT + y), (int)((ch * cosT + cw * sinT) + y), (int)(ch * cosT + y)};
  const int minX = *std::min_element(xs, xs + 4), maxX = *std::max_element(xs, xs + 4);
  const int minY = *std::min_element(ys, ys + 4), maxY = *std::max_element(ys, ys + 4);
  const int bbW = maxX - minX, bbH = maxY - minY;
  const double C = cos(-theta), S = sin(-theta);
  // cx and cy map the bounding box's centre onto the box's centre, so turning (j, i) by -theta and
  // adding them gives the sample point in box coordinates.
  const double cx = (bbH * S * 0.5 - bbW * C * 0.5) + w * 0.5;
  const double cy = h * 0.5 - (bbW * S * 0.5 + bbH * C * 0.5);
  const int n = box.channels();
  for (int i = 0; i < bbH; ++i) {
    for (int j = 0; j < bbW; ++j) {
      const int X = minX + j, Y = minY + i;
      if (X < 0 || X > canvas.cols - 1 || Y < 0 || Y > canvas.rows - 1) continue;
      const double sx = (j * C - i * S) + cx, sy = (j * S + i * C) + cy;
      const int ix = (int)sx, iy = (int)sy;
      const int fx = (int)((sx - ix) * 1024), fy = (int)((sy - iy) * 1024);
      // A sample reads its right and lower neighbours, so the box's last column and row are never
      // a sample origin.
      if (!(0 <= ix && ix < w - 1 && 0 <= iy && iy < h - 1)) continue;
      const uchar* TL = box.ptr(iy) + ix * n;
      const uchar* TR = TL + n;
      const uchar* BL = box.ptr(iy + 1) + ix * n;
      const uchar* BR = BL + n;
      int V[4];
      for (int k = 0; k < n; ++k) {
        V[k] = (TL[k] * (1024 - fx) + TR[k] * fx) * (1024 - fy) + (BL[k] * (1024 - fx) + BR[k] * fx) * fy + 512;
      }
      uchar* D = canvas.ptr(Y) + X * 3;
      const double scale = std::ldexp(1.0, -20);
      // This path weights in float and passes the kept part through float, the other stays in
      // double; both leave the pixel untouched when alpha is below 0.00001.
      if (n == 4 && letterbox) {
        const float a = (float)(V[3] * scale / 255);
        // opacity receives the raw 2^20-scaled alpha sum, not the 0 to 1 weight.
        if (opacity) opacity->at<int>(Y, X) = V[3];
        if (a < 0.00001) continue;
        const float keep = 1 - a;
        for (int k = 0; k < 3; ++k) D[k] = clampedByte(V[k] * scale * a + (double)(float)(D[k] * keep));
      } else {
        const double a = n == 4 ? V[3] * scale / 255 : 1.0;
        if (opacity && n == 4) opacity->at<int>(Y, X) = V[3];
        if (a < 0.00001) continue;
        for (int k = 0; k < 3; ++k) D[k] = clampedByte(V[k] * scale * a + D[k] * (1 - a));
      }
    }
  }
}

namespace {

// The pixel loop in its plain form: full tables over max(BW, BH), every pixel
// of the photo's bounding box visited and every skip test in order.

struct Bounds {
  long long minX, minY, w, h;
};

// Each corner is truncated toward zero before the extremes are taken; long long holds coordinates
// beyond int range.
Bounds plainBounds(double X, double Y, double W, double H, double c, double s) {
  const long long xs[4] = {(long long)X, (long long)(X + W * c), (long long)((X + W * c) - H * s),
                           (long long)(X - H * s)};
  const long long ys[4] = {(long long)Y, (long long)(Y + W * s), (long long)((Y + W * s) + H * c),
                           (long long)(Y + H * c)};
  const long long minX = *std::min_element(xs, xs + 4), maxX = *std::max_element(xs, xs + 4);
  const long long minY = *std::min_element(ys, ys + 4), maxY = *std::max_element(ys, ys + 4);
  return {minX, minY, maxX - minX, maxY - minY};
}

int plainSample(const cv::Mat& m, int x, int y, int u, int v, int k) {
  const int n = m.channels();
  const uchar* t = m.ptr(y) + x * n;
  const uchar* b = m.ptr(y + 1) + x * n;
  return (t[k] * (1024 - u) + t[k + n] * u) * (1024 - v) + (b[k] * (1024 - u) + b[k + n] * u) * v +
         512;
}

uchar plainByte(double value) {
  if (value < 0) return 0;
  if (value > 255) return 255;
  return (uchar)value;
}

void plainMix(cv::Vec3b& pixel, const cv::Mat& m, int x, int y, int u, int v, double w) {
  for (int k = 0; k < 3; ++k) {
    pixel[k] = plainByte(plainSample(m, x, y, u, v, k) * 0.00000095367431640625 * w +
                         pixel[k] * (1 - w));
  }
}

}  // namespace

void plainBlend(cv::Mat& canvas, const PhotoWindowLayers& l) {
  const double theta = l.r * 3.1415 / 180;
  const double c = cos(theta), s = sin(theta), C = cos(-theta), S = sin(-theta);
  const Bounds box = plainBounds(l.box.x, l.box.y, l.box.w, l.box.h, c, s);
  const Bounds win = plainBounds(l.window.x, l.window.y, l.window.w, l.window.h, c, s);
  // One table length serves both the row index i and the column index j.
  const long long n = std::max(box.w, box.h);
  std::vector<double> a(n), b(n);
  for (long long k = 0; k < n; ++k) {
    // Within 0.01 degree of zero the tables are the identity (a zero, b equal to k), so an
    // unturned photo samples at whole steps.
    const bool exact = -0.01 <= l.r && l.r <= 0.01;
    a[k] = exact ? 0 : k * S;
    b[k] = exact ? k : k * C;
  }
  const int wp = l.photo.cols, hp = l.photo.rows;
  const double offX = box.h * S * 0.5 - box.w * C * 0.5 + wp * 0.5;
  const double offY = hp * 0.5 - (box.w * S * 0.5 + box.h * C * 0.5);
  const double t = (box.minX - win.minX) - win.w * 0.5;
  // Window and overlay share t, measured from the window's bounding-box centre; each gets its own
  // centre from its size, and overlay offsets stay zero, unused, without an overlay.
  auto offsets = [&](double w, double h, double& x, double& y) {
    x = ((win.minY - box.minY) + win.h * 0.5) * S + t * C + w * 0.5;
    y = ((box.minY - win.minY) - win.h * 0.5) * C + t * S + h * 0.5;
  };
  double wOffX, wOffY, oOffX = 0, oOffY = 0;
  offsets(l.window.w, l.window.h, wOffX, wOffY);
  if (!l.overlay.empty()) offsets(l.overlay.cols, l.overlay.rows, oOffX, oOffY);
  for (long long i = 0; i < box.h; ++i) {
    for (long long j = 0; j < box.w; ++j) {
      const long long row = box.minY + i, col = box.minX + j;
      if (row < 0 || col < 0 || row > canvas.rows - 1 || col > canvas.cols - 1) continue;
      // Only pixels inside the window's bounding box, less its last column and row, are drawn.
      if (col < win.minX || col >= win.minX + win.w - 1 || row < win.minY ||
          row >= win.minY + win.h - 1) {
        continue;
      }
      // The sums are grouped as written; regrouping floating additions can change the truncated
      // index.
      const double sx = (b[j] - a[i]) + offX, sy = (b[i] + offY) + a[j];
      const int ix = (int)sx, iy = (int)sy;
      if (ix < 0 || ix >= wp - 1 || iy < 0 || iy >= hp - 1) continue;
      const double mx = (b[j] - a[i]) + wOffX, my = (b[i] + wOffY) + a[j];
      const int jx = (int)mx, jy = (int)my;
      if (jx < 0 || jx >= l.window.w - 1 || jy < 0 || jy >= l.window.h - 1) continue;
      const int fx = (int)((sx - ix) * 1024), fy = (int)((sy - iy) * 1024);
      const int gx = (int)((mx - jx) * 1024), gy = (int)((my - jy) * 1024);
      // The weight is the photo's alpha times the shape's alpha, each scaled to 0..1; opaqueWindow
      // overrides both with 1.
      double w = 1;
      if (l.photo.channels() == 4) w = plainSample(l.photo, ix, iy, fx, fy, 3) * 0.00000095367431640625 / 255;
      if (!l.shape.empty()) {
        w = w * (plainSample(l.shape, jx, jy, gx, gy, 3) * 0.00000095367431640625) / 255;
      }
      if (l.opaqueWindow) w = 1;
      cv::Vec3b& pixel = canvas.at<cv::Vec3b>((int)row, (int)col);
      if (w > 0.00001) plainMix(pixel, l.photo, ix, iy, fx, fy, w);
      // The overlay is mixed over the pixel just written with its own alpha, even where the
      // photo's weight was too small to mix.
      if (l.overlay.empty()) continue;
      const double ox = (b[j] - a[i]) + oOffX, oy = (a[j] + b[i]) + oOffY;
      const int kx = (int)ox, ky = (int)oy;
      if (kx < 0 || kx >= l.overlay.cols - 1 || ky < 0 || ky >= l.overlay.rows - 1) continue;
      const int hx = (int)((ox - kx) * 1024), hy = (int)((oy - ky) * 1024);
      double o = 1;
      if (l.overlay.channels() == 4) o = plainSample(l.overlay, kx, ky, hx, hy, 3) * 0.00000095367431640625 / 255;
      if (o >= 0.00001) plainMix(pixel, l.overlay, kx, ky, hx, hy, o);
    }
  }
}

}  // namespace montaja::test
