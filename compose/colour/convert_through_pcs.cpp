#include "compose/colour/convert_through_pcs.h"

#include <algorithm>
#include <cmath>
#include <opencv2/core/utility.hpp>
#include <vector>

#include "compose/colour/lcms_handles.h"
#include "compose/colour/matrix_shaper.h"

namespace montaja {
namespace {

constexpr int kSteps = MatrixShaper::kSteps;

// From XYZ (D50, white Y 1) to sRGB's linear light, black-point
// compensation folded in: each channel is m0 X + m1 Y + m2 Z + offset.
struct PcsToSrgb {
  bool lab = false;  // the samples are lcms2's 16-bit Lab, else its 16-bit XYZ
  float matrix[9];
  float offset[3];
  const unsigned char* encoded;
};

// lcms2's compensation towards sRGB's black, zero: each of X, Y, Z scaled
// about D50's white so that the profile's black point goes to zero.
void compensation(cmsHPROFILE input, double (&scale)[3], double (&shift)[3]) {
  cmsCIEXYZ black{0, 0, 0};
  if (!cmsDetectBlackPoint(&black, input, INTENT_RELATIVE_COLORIMETRIC, 0)) black = {0, 0, 0};
  const cmsCIEXYZ* white = cmsD50_XYZ();
  const double blacks[3] = {black.X, black.Y, black.Z}, whites[3] = {white->X, white->Y, white->Z};
  for (int c = 0; c < 3; ++c) {
    // lcms2 holds a black point's lightness at 50 at most; a hostile
    // profile's NaN is taken as black.
    const double b = std::isfinite(blacks[c]) && blacks[c] < whites[c] / 2 ? blacks[c] : 0;
    scale[c] = whites[c] / (whites[c] - b);
    shift[c] = -b * scale[c];
  }
}

PcsToSrgb pcsToSrgb(cmsHPROFILE input, bool lab) {
  double scale[3], shift[3];
  compensation(input, scale, shift);
  const LcmsProfile srgb(cmsCreate_sRGBProfile());
  const cmsTagSignature tags[] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                  cmsSigBlueColorantTag};
  cv::Matx33d colorants;
  for (int c = 0; c < 3; ++c) {
    const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(srgb.get(), tags[c]));
    colorants(0, c) = xyz->X, colorants(1, c) = xyz->Y, colorants(2, c) = xyz->Z;
  }
  const cv::Matx33d toLinear = colorants.inv();
  PcsToSrgb t;
  t.lab = lab;
  for (int r = 0; r < 3; ++r) {
    double offset = 0;
    for (int c = 0; c < 3; ++c) {
      t.matrix[3 * r + c] = static_cast<float>(toLinear(r, c) * scale[c]);
      offset += toLinear(r, c) * shift[c];
    }
    t.offset[r] = static_cast<float>(offset);
  }
  t.encoded = srgbEncoding();
  return t;
}

// CIE's inverse of Lab's companding.
float fromLab(float f) {
  constexpr float kEdge = 6.0f / 29;
  return f > kEdge ? f * f * f : 3 * kEdge * kEdge * (f - 4.0f / 29);
}

// lcms2's 16-bit Lab (version 4: L 0..100, a and b -128..127 over 0..65535)
// or XYZ (1.0 at 0x8000) as XYZ.
void toXyz(const PcsToSrgb& t, const unsigned short* v, float (&xyz)[3]) {
  if (!t.lab) {
    for (int c = 0; c < 3; ++c) xyz[c] = v[c] * (1.0f / 32768);
    return;
  }
  const float y = (v[0] * (100.0f / 65535) + 16) / 116;
  const float x = y + (v[1] / 257.0f - 128) / 500, z = y - (v[2] / 257.0f - 128) / 200;
  const cmsCIEXYZ* white = cmsD50_XYZ();
  xyz[0] = static_cast<float>(white->X) * fromLab(x);
  xyz[1] = fromLab(y);
  xyz[2] = static_cast<float>(white->Z) * fromLab(z);
}

unsigned char encode(const PcsToSrgb& t, int row, const float (&xyz)[3]) {
  const float* m = t.matrix + 3 * row;
  const float step = (m[0] * xyz[0] + m[1] * xyz[1] + m[2] * xyz[2] + t.offset[row]) * kSteps + 0.5f;
  return t.encoded[step <= 0 ? 0 : step >= kSteps ? kSteps : static_cast<int>(step)];
}

void pcsRow(const PcsToSrgb& t, const unsigned short* pcs, unsigned char* out, int width,
            int channels) {
  for (int x = 0; x < width; ++x, pcs += 3, out += channels) {
    float xyz[3];
    toXyz(t, pcs, xyz);
    out[2] = encode(t, 0, xyz);
    out[1] = encode(t, 1, xyz);
    out[0] = encode(t, 2, xyz);
  }
}

// The alpha of blue, green, red, alpha rows, as lcms2 rounds 16 bits to 8.
void alphaRow(const cv::Mat& image, int y, unsigned char* out) {
  if (image.depth() == CV_16U) {
    const unsigned short* in = image.ptr<unsigned short>(y);
    for (int x = 0; x < image.cols; ++x) {
      out[4 * x + 3] = eightBitsAsLcms(in[4 * x + 3]);
    }
    return;
  }
  const unsigned char* in = image.ptr(y);
  for (int x = 0; x < image.cols; ++x) out[4 * x + 3] = in[4 * x + 3];
}

// Points a side of the table lcms2 converts `input` by for the relative
// colorimetric intent (A2B1, else A2B0), or 0 for none.
int tableGrid(cmsHPROFILE input) {
  for (const cmsTagSignature tag : {cmsSigAToB1Tag, cmsSigAToB0Tag}) {
    const auto* table = static_cast<const cmsPipeline*>(cmsReadTag(input, tag));
    if (!table) continue;
    for (const cmsStage* stage = cmsPipelineGetPtrToFirstStage(table); stage; stage = cmsStageNext(stage)) {
      if (cmsStageType(stage) == cmsSigCLutElemType) {
        return static_cast<const _cmsStageCLutData*>(cmsStageData(stage))->Params->nSamples[0];
      }
    }
    return 0;
  }
  return 0;
}

// A grid whose cells split those of the profile's own table evenly, at
// least 17 points a side: where the cells are alike, both interpolate
// alike, and the profile's input curves are kept ahead of the grid. What
// comes after the table (output curves, Lab's cube) bends within a cell,
// so an RGB grid splits each of the table's cells at least in two (17
// points for a table of 9 or 5, 33 for 17, 65 for 33): on the same cells a
// table of 17 strays 4 levels. Inks' grids stop at 33 points (7 MB), RGB's
// at 65 (1.6 MB).
cmsUInt32Number gridFlags(cmsHPROFILE input, cmsUInt32Number format) {
  const bool inks = T_CHANNELS(format) == 4;
  const int own = tableGrid(input), most = inks ? 33 : 65;
  if (own < 2 || own > most) return cmsFLAGS_GRIDPOINTS(17);
  int points = own;
  while (points < 17 || (!inks && points == own && 2 * own - 1 <= most)) points += own - 1;
  return cmsFLAGS_GRIDPOINTS(points);
}

}  // namespace

bool convertThroughPcs(cmsHPROFILE input, const cv::Mat& image, cmsUInt32Number format,
                       cv::Mat& bgr) {
  // Lab's 16 bits hold a and b within -128..127: inks never leave that,
  // a wide RGB space's corners do.
  const bool lab = cmsGetPCS(input) == cmsSigLabData && T_CHANNELS(format) == 4;
  const LcmsProfile pcs(lab ? cmsCreateLab4Profile(nullptr) : cmsCreateXYZProfile());
  // No cache: the rows are converted on several threads at once.
  const LcmsTransform transform(cmsCreateTransform(
      input, format, pcs.get(), lab ? TYPE_Lab_16 : TYPE_XYZ_16, INTENT_RELATIVE_COLORIMETRIC,
      gridFlags(input, format) | cmsFLAGS_CLUT_PRE_LINEARIZATION | cmsFLAGS_NOCACHE));
  if (!transform) return false;
  const PcsToSrgb t = pcsToSrgb(input, lab);
  const int channels = T_EXTRA(format) ? 4 : 3;
  // Into `bgr`'s own pixels where they have the type already (the page
  // itself, for a background stretched into it): each row is read whole
  // before it is written.
  const cv::Mat source = image;
  bgr.create(source.size(), CV_MAKETYPE(CV_8U, channels));
  cv::parallel_for_(cv::Range(0, source.rows), [&](const cv::Range& rows) {
    std::vector<unsigned short> samples(3 * static_cast<std::size_t>(source.cols));
    for (int y = rows.start; y < rows.end; ++y) {
      cmsDoTransform(transform.get(), source.ptr(y), samples.data(),
                     static_cast<cmsUInt32Number>(source.cols));
      pcsRow(t, samples.data(), bgr.ptr(y), source.cols, channels);
      if (channels == 4) alphaRow(source, y, bgr.ptr(y));
    }
  });
  return true;
}

}  // namespace montaja
