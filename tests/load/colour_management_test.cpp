// Colour management: a picture's embedded profile, read from JPEG, PNG, TIFF
// and WebP files, converted to sRGB with lcms2 (relative colorimetric, black
// point compensation) within one or two levels of lcms2's exact transform of
// the same pixels, CMYK inks and 16-bit samples beyond sRGB's gamut too;
// pictures without a profile, or with an sRGB one, untouched; a profile
// that cannot be read, is hostile, or is made for another colour model than
// the file stores ignored with a note, quickly.

#include <gtest/gtest.h>
#include <lcms2.h>
#include <zlib.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "compose/base/log_line.h"
#include "compose/colour/convert_to_srgb.h"
#include "compose/colour/lcms_handles.h"
#include "compose/colour/matrix_shaper.h"
#include "compose/decode/jpeg_decode.h"
#include "compose/imaging/depth_to_8bit.h"
#include "compose/imaging/resize_bicubic.h"
#include "compose/load/element_image_loader.h"
#include "tests/support/codec_samples.h"
#include "tests/support/test_files.h"
#include "tests/support/test_profiles.h"

namespace montaja {
namespace {

using Bytes = std::vector<unsigned char>;
using test::adobeRgb;
using test::cmyk;
using test::displayP3;
using test::greyLinear;
using test::matrixAndTables;
using test::rec2020;
using test::greyGamma;
using test::kD65;
using test::largestDifference;
using test::printingCmyk;
using test::Profile;
using test::proPhoto;
using test::rgbProfile;
using test::saved;

// Flat patches in every corner of the cube and between, under grain.
cv::Mat chart(int type) {
  cv::Mat picture(48, 64, type);
  const double top = type == CV_16UC3 || type == CV_16UC1 ? 65535 : 255;
  for (int y = 0; y < picture.rows; ++y) {
    for (int x = 0; x < picture.cols; ++x) {
      const int patch = (y / 8) * 8 + x / 8;
      const cv::Scalar colour((patch * 37 % 11) / 10.0 * top, (patch * 53 % 7) / 6.0 * top,
                              (patch * 29 % 5) / 4.0 * top);
      if (picture.channels() == 1) {
        picture.at<unsigned short>(y, x) = static_cast<unsigned short>(colour[0]);
      } else if (picture.depth() == CV_16U) {
        picture.at<cv::Vec3w>(y, x) = cv::Vec3w(colour[0], colour[1], colour[2]);
      } else {
        picture.at<cv::Vec3b>(y, x) = cv::Vec3b(colour[0], colour[1], colour[2]);
      }
    }
  }
  return picture;
}

// 16-bit reds at the edge of a wide gamut, where its red's colorant has a
// negative Z: full red with a little green and blue.
cv::Mat deepReds() {
  cv::Mat reds(64, 64, CV_16UC3);
  for (int y = 0; y < reds.rows; ++y) {
    for (int x = 0; x < reds.cols; ++x) {
      reds.at<cv::Vec3w>(y, x) = cv::Vec3w(x * 300, (y % 8) * 40, 65535 - (y / 8) * 256);
    }
  }
  return reds;
}

// Every level from black up, along the rows: 8-bit all 256, 16-bit the
// darkest 4096.
cv::Mat greyRamp(int depth) {
  cv::Mat ramp(depth == CV_16U ? 64 : 16, depth == CV_16U ? 64 : 16, CV_MAKETYPE(depth, 1));
  for (int i = 0; i < ramp.rows * ramp.cols; ++i) {
    if (depth == CV_16U) {
      ramp.at<unsigned short>(i / ramp.cols, i % ramp.cols) = static_cast<unsigned short>(i);
    } else {
      ramp.at<unsigned char>(i / ramp.cols, i % ramp.cols) = static_cast<unsigned char>(i);
    }
  }
  return ramp;
}

// Every fourth level of each channel, every combination: the cube's lattice.
cv::Mat lattice(int depth) {
  cv::Mat cube(64 * 64, 64, CV_MAKETYPE(depth, 3));
  const int scale = depth == CV_16U ? 4 * 257 : 4;
  for (int i = 0; i < 64 * 64 * 64; ++i) {
    const cv::Vec3i level((i % 64) * scale, (i / 64 % 64) * scale, (i / 4096) * scale);
    if (depth == CV_16U) {
      cube.at<cv::Vec3w>(i / 64, i % 64) = level;
    } else {
      cube.at<cv::Vec3b>(i / 64, i % 64) = level;
    }
  }
  return cube;
}

Bytes encoded(const char* extension, const cv::Mat& picture) {
  Bytes bytes;
  EXPECT_TRUE(cv::imencode(extension, picture, bytes, {cv::IMWRITE_JPEG_QUALITY, 100}));
  return bytes;
}

void putBigEndian(Bytes& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<unsigned char>(value >> (24 - 8 * i));
}

// A PNG chunk: length, type, data and CRC.
Bytes pngChunk(const char* type, const Bytes& data) {
  Bytes body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  Bytes chunk(4);
  putBigEndian(chunk, 0, static_cast<std::uint32_t>(data.size()));
  chunk.insert(chunk.end(), body.begin(), body.end());
  chunk.resize(chunk.size() + 4);
  putBigEndian(chunk, chunk.size() - 4, crc32(0, body.data(), body.size()));
  return chunk;
}

Bytes deflated(const Bytes& bytes) {
  uLongf size = compressBound(bytes.size());
  Bytes packed(size);
  compress(packed.data(), &size, bytes.data(), bytes.size());
  packed.resize(size);
  return packed;
}

// PNG with an iCCP chunk after IHDR (or an sRGB chunk when `icc` is empty).
Bytes pngWith(const Bytes& png, const Bytes& icc) {
  Bytes data;
  if (icc.empty()) {
    data.push_back(0);
  } else {
    const char name[] = "p\0";
    data.assign(name, name + 3);
    const Bytes packed = deflated(icc);
    data.insert(data.end(), packed.begin(), packed.end());
  }
  const Bytes chunk = pngChunk(icc.empty() ? "sRGB" : "iCCP", data);
  Bytes tagged = png;
  tagged.insert(tagged.begin() + 33, chunk.begin(), chunk.end());
  return tagged;
}
Bytes pngWith(const cv::Mat& picture, const Bytes& icc) { return pngWith(encoded(".png", picture), icc); }

// A PNG of grey and alpha (colour type 4), which the image library does not
// write, of 8 or 16 bits.
Bytes greyAlphaPng(const cv::Mat& grey, const cv::Mat& alpha) {
  const int bytes = static_cast<int>(grey.elemSize1());
  Bytes rows;
  for (int y = 0; y < grey.rows; ++y) {
    rows.push_back(0);  // no filter
    for (int x = 0; x < grey.cols; ++x) {
      for (const cv::Mat* channel : {&grey, &alpha}) {
        const int v = bytes == 2 ? channel->at<unsigned short>(y, x) : channel->at<unsigned char>(y, x);
        if (bytes == 2) rows.push_back(static_cast<unsigned char>(v >> 8));
        rows.push_back(static_cast<unsigned char>(v));
      }
    }
  }
  Bytes header(13, 0);
  putBigEndian(header, 0, static_cast<std::uint32_t>(grey.cols));
  putBigEndian(header, 4, static_cast<std::uint32_t>(grey.rows));
  header[8] = static_cast<unsigned char>(8 * bytes), header[9] = 4;
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  for (const Bytes& chunk : {pngChunk("IHDR", header), pngChunk("IDAT", deflated(rows)),
                             pngChunk("IEND", Bytes())}) {
    png.insert(png.end(), chunk.begin(), chunk.end());
  }
  return png;
}

// The JPEG with the profile in APP2 chunks of at most `part` bytes, after
// its first segment.
Bytes withIcc(Bytes jpeg, const Bytes& icc, std::size_t part = 60000) {
  Bytes segments;
  const std::size_t count = (icc.size() + part - 1) / part;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t length = std::min(part, icc.size() - i * part);
    const std::size_t size = 2 + 14 + length;
    const unsigned char head[] = {0xFF, 0xE2, static_cast<unsigned char>(size >> 8),
                                  static_cast<unsigned char>(size & 0xFF)};
    segments.insert(segments.end(), head, head + 4);
    const char tag[] = "ICC_PROFILE";
    segments.insert(segments.end(), tag, tag + 12);
    segments.push_back(static_cast<unsigned char>(i + 1));
    segments.push_back(static_cast<unsigned char>(count));
    segments.insert(segments.end(), icc.begin() + i * part, icc.begin() + i * part + length);
  }
  const std::size_t afterApp0 = 4 + (jpeg[4] << 8 | jpeg[5]);
  jpeg.insert(jpeg.begin() + afterApp0, segments.begin(), segments.end());
  return jpeg;
}

Bytes jpegWith(const cv::Mat& picture, const Bytes& icc, std::size_t part = 60000) {
  return withIcc(encoded(".jpg", picture), icc, part);
}

// Display P3's matrix and curves, and an A2B0 table that lcms2 takes in
// their stead: sRGB's colours a quarter toward grey, black and white kept.
int towardGrey(const cmsUInt16Number in[], cmsUInt16Number out[], void* toLab) {
  const cmsFloat32Number grey = (in[0] + in[1] + in[2]) / (3 * 65535.0f);
  cmsFloat32Number rgb[3];
  for (int c = 0; c < 3; ++c) rgb[c] = 0.75f * in[c] / 65535.0f + 0.25f * grey;
  cmsCIELab lab;
  cmsDoTransform(toLab, rgb, &lab, 1);
  cmsFloat2LabEncoded(out, &lab);
  return 1;
}

Bytes tableBeforeMatrix() {
  Profile srgb(cmsCreate_sRGBProfile()), lab(cmsCreateLab4Profile(nullptr));
  cmsHTRANSFORM toLab = cmsCreateTransform(srgb.get(), TYPE_RGB_FLT, lab.get(), TYPE_Lab_DBL,
                                           INTENT_RELATIVE_COLORIMETRIC, 0);
  const Bytes p3 = displayP3();
  Profile profile(cmsOpenProfileFromMem(p3.data(), static_cast<cmsUInt32Number>(p3.size())));
  cmsSetPCS(profile.get(), cmsSigLabData);
  cmsSetProfileVersion(profile.get(), 2.1);  // a lut16Type table
  cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, 3, 3);
  cmsStage* table = cmsStageAllocCLut16bit(nullptr, 17, 3, 3, nullptr);
  cmsStageSampleCLut16bit(table, towardGrey, toLab, 0);
  cmsPipelineInsertStage(pipeline, cmsAT_BEGIN, table);
  cmsWriteTag(profile.get(), cmsSigAToB0Tag, pipeline);
  cmsPipelineFree(pipeline);
  cmsDeleteTransform(toLab);
  return saved(profile);
}

// An uncompressed TIFF of `samples` (8 or 16 bits, in the file's order:
// red or cyan first) as `photometric` (2 RGB, 5 inks) with the profile in
// tag 34675, in either byte order.
Bytes tiffOf(const cv::Mat& samples, int photometric, const Bytes& icc, bool bigEndian = false) {
  Bytes tiff = {'I', 'I', 42, 0};
  if (bigEndian) tiff = {'M', 'M', 0, 42};
  const auto put = [&](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      tiff.push_back(static_cast<unsigned char>(value >> (8 * (bigEndian ? bytes - 1 - i : i))));
    }
  };
  const int channels = samples.channels(), depth = static_cast<int>(samples.elemSize1());
  const std::uint32_t pixels = static_cast<std::uint32_t>(samples.total() * samples.elemSize());
  const std::uint32_t pixelsAt = 8, bitsAt = pixelsAt + pixels, iccAt = bitsAt + 2 * channels;
  const std::uint32_t directory = iccAt + static_cast<std::uint32_t>(icc.size() + (icc.size() & 1));
  put(directory, 4);
  for (int y = 0; y < samples.rows; ++y) {
    for (int i = 0; i < samples.cols * channels; ++i) {
      put(depth == 2 ? samples.ptr<unsigned short>(y)[i] : samples.ptr(y)[i], depth);
    }
  }
  for (int c = 0; c < channels; ++c) put(8 * depth, 2);
  tiff.insert(tiff.end(), icc.begin(), icc.end());
  if (icc.size() & 1) tiff.push_back(0);
  const auto rows = static_cast<std::uint32_t>(samples.rows);
  const std::uint32_t entries[][4] = {
      {256, 3, 1, static_cast<std::uint32_t>(samples.cols)}, {257, 3, 1, rows},
      {258, 3, static_cast<std::uint32_t>(channels), bitsAt}, {259, 3, 1, 1},
      {262, 3, 1, static_cast<std::uint32_t>(photometric)}, {273, 4, 1, pixelsAt},
      {277, 3, 1, static_cast<std::uint32_t>(channels)}, {278, 3, 1, rows}, {279, 4, 1, pixels},
      {284, 3, 1, 1}, {34675, 7, static_cast<std::uint32_t>(icc.size()), iccAt}};
  put(sizeof entries / sizeof entries[0], 2);
  for (const auto& e : entries) {
    put(e[0], 2), put(e[1], 2), put(e[2], 4);
    // A SHORT value sits first in its field.
    if (e[1] == 3 && e[2] == 1) {
      put(e[3], 2), put(0, 2);
    } else {
      put(e[3], 4);
    }
  }
  put(0, 4);
  return tiff;
}

// An 8-bit BGR picture as an RGB TIFF.
Bytes tiffWith(const cv::Mat& bgr, const Bytes& icc) {
  cv::Mat rgb;
  cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
  return tiffOf(rgb, 2, icc);
}

// WebP (lossless) with VP8X and ICCP chunks before the image data.
Bytes webpWith(const cv::Mat& picture, const Bytes& icc) {
  const Bytes plain = encoded(".webp", picture);
  const auto little = [](Bytes& to, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) to.push_back(static_cast<unsigned char>(value >> (8 * i)));
  };
  Bytes body = {'W', 'E', 'B', 'P', 'V', 'P', '8', 'X'};
  little(body, 10, 4);
  body.push_back(0x20);  // an ICC profile follows
  little(body, 0, 3);
  little(body, static_cast<std::uint32_t>(picture.cols - 1), 3);
  little(body, static_cast<std::uint32_t>(picture.rows - 1), 3);
  const char iccp[] = "ICCP";
  body.insert(body.end(), iccp, iccp + 4);
  little(body, static_cast<std::uint32_t>(icc.size()), 4);
  body.insert(body.end(), icc.begin(), icc.end());
  if (icc.size() & 1) body.push_back(0);
  body.insert(body.end(), plain.begin() + 12, plain.end());
  Bytes webp = {'R', 'I', 'F', 'F'};
  little(webp, static_cast<std::uint32_t>(body.size()), 4);
  webp.insert(webp.end(), body.begin(), body.end());
  return webp;
}

// lcms2's transform evaluated without precalculation, to 8-bit sRGB (or to
// grey with sRGB's tone curve), on the picture as decoded without
// management: a deep picture rounded to 8 bits by lcms2, and a grey one's
// alpha carried as lcms2 carries it.
cv::Mat exactlyConverted(cv::Mat picture, const Bytes& icc) {
  Profile input(cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size())));
  const bool grey = cmsGetColorSpace(input.get()) == cmsSigGrayData;
  const cmsFloat64Number srgbCurve[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, srgbCurve);
  Profile output(grey ? cmsCreateGrayProfile(cmsD50_xyY(), curve) : cmsCreate_sRGBProfile());
  cmsFreeToneCurve(curve);
  const bool alpha = grey && picture.channels() == 4;
  if (grey && picture.channels() >= 3) {
    std::vector<cv::Mat> channels;
    cv::split(picture, channels);
    if (alpha) channels[1] = channels[3];
    channels.resize(alpha ? 2 : 1);
    cv::merge(channels, picture);
  }
  const bool deep = picture.depth() == CV_16U;
  const cmsUInt32Number format = alpha  ? (deep ? TYPE_GRAYA_16 : TYPE_GRAYA_8)
                                 : grey ? (deep ? TYPE_GRAY_16 : TYPE_GRAY_8)
                                        : (deep ? TYPE_BGR_16 : TYPE_BGR_8);
  cmsHTRANSFORM transform = cmsCreateTransform(
      input.get(), format, output.get(), alpha ? TYPE_GRAYA_8 : grey ? TYPE_GRAY_8 : TYPE_BGR_8,
      INTENT_RELATIVE_COLORIMETRIC,
      cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOOPTIMIZE | cmsFLAGS_COPY_ALPHA);
  cv::Mat converted(picture.size(), CV_MAKETYPE(CV_8U, picture.channels()));
  for (int y = 0; y < picture.rows; ++y) {
    cmsDoTransform(transform, picture.ptr(y), converted.ptr(y), static_cast<cmsUInt32Number>(picture.cols));
  }
  cmsDeleteTransform(transform);
  if (alpha) {
    std::vector<cv::Mat> channels;
    cv::split(converted, channels);
    cv::merge(std::vector<cv::Mat>{channels[0], channels[0], channels[0], channels[1]}, converted);
  }
  return converted;
}

struct Loaded {
  cv::Mat image;
  std::string console, notes;
};

Loaded load(const test::TempDir& dir, const std::string& name, bool managed) {
  PictureOptions options;
  options.colorManaged = managed;
  Loaded loaded;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  loaded.image = loadElementImage(dir.path() + "/", Json::Value(name), Json::Value(), options);
  loaded.notes = testing::internal::GetCapturedStderr();
  loaded.console = testing::internal::GetCapturedStdout();
  return loaded;
}

// The mean of a - b over every sample: a steady lean, where the largest
// difference alone hides one.
double meanDifference(const cv::Mat& a, const cv::Mat& b) {
  cv::Mat difference;
  cv::subtract(a, b, difference, cv::noArray(), CV_32F);
  return cv::mean(difference.reshape(1))[0];
}

// A profile a few bytes longer than its header says (as a phone writes
// Display P3) is read up to its header's size. A profile with a table and
// a matrix converts by its table, as lcms2 does, at 8 bits and at 16, also
// one with curves about its table as a display's measured profile has. A
// deep picture comes out as lcms2 rounds it to 8 bits, on average too:
// saturated reds, whose Z lies below zero, as well. A grey picture's every
// level near black, with or without alpha, as lcms2 converts it.
TEST(ColourManagement, EmbeddedProfilesConvertAsLcmsExactTransform) {
  test::TempDir dir;
  const cv::Mat colour = chart(CV_8UC3), deep = chart(CV_16UC3), grey16 = chart(CV_16UC1);
  cv::Mat noise(256, 256, CV_8UC3), deepNoise(256, 256, CV_16UC3);
  cv::randu(noise, 0, 256);
  cv::randu(deepNoise, 0, 65536);
  cv::Mat grey;
  grey16.convertTo(grey, CV_8U, 1.0 / 257);
  Bytes padded = displayP3();
  padded.insert(padded.end(), {0, 0});
  const cv::Mat reds = deepReds(), ramp = greyRamp(CV_8U), deepRamp = greyRamp(CV_16U);
  const cv::Mat cube = lattice(CV_8U), deepCube = lattice(CV_16U);
  // Grey and alpha, as the decoder gives it: the grey in blue, green and red.
  cv::Mat alpha(ramp.size(), CV_8UC1), deepAlpha(deepRamp.size(), CV_16UC1), greyAlpha, deepGreyAlpha;
  cv::randu(alpha, 0, 256);
  cv::randu(deepAlpha, 0, 65536);
  cv::merge(std::vector<cv::Mat>{deepRamp, deepRamp, deepRamp, deepAlpha}, deepGreyAlpha);
  const struct {
    const char* name;
    Bytes file;
    Bytes icc;
    cv::Mat source;  // the samples converted, or empty for the plain load's
    int tolerance;
  } cases[] = {
      {"p3.jpg", jpegWith(colour, displayP3()), displayP3(), {}, 1},
      {"every-colour-p3.png", pngWith(noise, displayP3()), displayP3(), {}, 1},
      {"every-colour-adobe.png", pngWith(noise, adobeRgb()), adobeRgb(), {}, 1},
      {"p3-parts.jpg", jpegWith(colour, displayP3(), 100), displayP3(), {}, 1},
      {"p3-longer.jpg", jpegWith(colour, padded), displayP3(), {}, 1},
      {"adobe.png", pngWith(colour, adobeRgb()), adobeRgb(), {}, 1},
      {"table-and-matrix.jpg", jpegWith(colour, tableBeforeMatrix()), tableBeforeMatrix(), {}, 1},
      {"table-and-matrix16.png", pngWith(deep, tableBeforeMatrix()), tableBeforeMatrix(), deep, 1},
      {"matrix-and-tables.png", pngWith(cube, matrixAndTables()), matrixAndTables(), {}, 1},
      {"matrix-and-tables16.png", pngWith(deepCube, matrixAndTables()), matrixAndTables(), deepCube, 1},
      {"p3-reds16.png", pngWith(reds, displayP3()), displayP3(), reds, 1},
      {"rec2020-reds16.png", pngWith(reds, rec2020()), rec2020(), reds, 1},
      {"grey-linear.png", pngWith(ramp, greyLinear()), greyLinear(), {}, 1},
      {"grey-linear16.png", pngWith(deepRamp, greyLinear()), greyLinear(), deepRamp, 1},
      {"grey-alpha.png", pngWith(greyAlphaPng(ramp, alpha), greyLinear()), greyLinear(), {}, 1},
      {"grey-alpha16.png", pngWith(greyAlphaPng(deepRamp, deepAlpha), greyLinear()), greyLinear(),
       deepGreyAlpha, 1},
      {"prophoto16.png", pngWith(deep, proPhoto()), proPhoto(), deep, 1},
      {"every-colour-prophoto16.png", pngWith(deepNoise, proPhoto()), proPhoto(), deepNoise, 1},
      {"grey16.png", pngWith(grey16, greyGamma()), greyGamma(), grey16, 1},
      {"grey.jpg", jpegWith(grey, greyGamma()), greyGamma(), {}, 1},
      {"adobe.tif", tiffWith(colour, adobeRgb()), adobeRgb(), {}, 1},
      {"p3.webp", webpWith(colour, displayP3()), displayP3(), {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::writeBytes(dir.file(c.name), std::string(c.file.begin(), c.file.end()));
    const Loaded plain = load(dir, c.name, false), managed = load(dir, c.name, true);
    ASSERT_FALSE(plain.image.empty());
    EXPECT_EQ(managed.console, plain.console);
    EXPECT_EQ(managed.notes, "");
    cv::Mat expected = exactlyConverted(c.source.empty() ? plain.image : c.source, c.icc);
    if (expected.channels() == 1 && managed.image.channels() == 3) {
      cv::merge(std::vector<cv::Mat>{expected, expected, expected}, expected);
    }
    EXPECT_LE(largestDifference(managed.image, expected), c.tolerance);
    EXPECT_LE(std::abs(meanDifference(managed.image, expected)), 0.25);
    EXPECT_GT(largestDifference(managed.image, plain.image), 3);  // the profile did something
  }
}

// A CMYK JPEG's inks, stored inverted under an Adobe marker, converted by
// its printing profile within two levels of lcms2's exact transform: a
// press profile's too, whose saturated inks lie beyond sRGB.
TEST(ColourManagement, CmykJpegsConvertTheirInks) {
  test::TempDir dir;
  test::JpegOptions options;
  options.stored = JCS_CMYK;
  options.quality = 100;
  options.width = 320;
  options.height = 240;
  const Bytes jpeg = test::jpegFile(options, 3);
  for (const bool press : {false, true}) {
    SCOPED_TRACE(press ? "press" : "plain model");
    const Bytes icc = printingCmyk(press);
    const Bytes file = withIcc(jpeg, icc);
    test::writeBytes(dir.file("cmyk.jpg"), std::string(file.begin(), file.end()));
    bool inverted = false;
    const cv::Mat inks = decodeJpegInks(file.data(), file.size(), 1, inverted);
    ASSERT_FALSE(inks.empty());
    EXPECT_TRUE(inverted);
    Profile input(cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size())));
    Profile srgb(cmsCreate_sRGBProfile());
    cmsHTRANSFORM exact = cmsCreateTransform(input.get(), TYPE_CMYK_8_REV, srgb.get(), TYPE_BGR_8,
                                             INTENT_RELATIVE_COLORIMETRIC,
                                             cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOOPTIMIZE);
    ASSERT_NE(exact, nullptr);
    cv::Mat expected(inks.size(), CV_8UC3);
    for (int y = 0; y < inks.rows; ++y) {
      cmsDoTransform(exact, inks.ptr(y), expected.ptr(y), static_cast<cmsUInt32Number>(inks.cols));
    }
    cmsDeleteTransform(exact);
    const Loaded plain = load(dir, "cmyk.jpg", false), managed = load(dir, "cmyk.jpg", true);
    EXPECT_EQ(managed.notes, plain.notes);
    EXPECT_EQ(managed.console, plain.console);
    EXPECT_LE(largestDifference(managed.image, expected), 2);
    EXPECT_GT(largestDifference(managed.image, plain.image), 3);
  }
}

// A CMYK TIFF's inks converted by its CMYK profile as a CMYK JPEG's are, at
// 8 and 16 bits, in either byte order; the image library's decoder would
// mix 8-bit inks to RGB by a plain formula first, and cannot read 16-bit
// ones, which so load only colour-managed, reduced to 8 bits.
TEST(ColourManagement, CmykTiffsConvertTheirInks) {
  test::TempDir dir;
  cv::Mat inks(64, 64, CV_8UC4), deepInks(64, 64, CV_16UC4);
  cv::randu(inks, 0, 256);
  cv::randu(deepInks, 0, 65536);
  for (const bool press : {false, true}) {
    const Bytes icc = printingCmyk(press);
    const struct {
      const char* name;
      Bytes file;
      const cv::Mat& inks;
    } cases[] = {
        {"cmyk.tif", tiffOf(inks, 5, icc), inks},
        {"cmyk-big-endian.tif", tiffOf(inks, 5, icc, true), inks},
        {"cmyk16.tif", tiffOf(deepInks, 5, icc), deepInks},
        {"cmyk16-big-endian.tif", tiffOf(deepInks, 5, icc, true), deepInks},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (press ? ", press" : ", plain model"));
      test::writeBytes(dir.file(c.name), std::string(c.file.begin(), c.file.end()));
      Profile input(cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size())));
      Profile srgb(cmsCreate_sRGBProfile());
      const bool deep = c.inks.depth() == CV_16U;
      cmsHTRANSFORM exact = cmsCreateTransform(
          input.get(), deep ? TYPE_CMYK_16 : TYPE_CMYK_8, srgb.get(), TYPE_BGR_8,
          INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOOPTIMIZE);
      ASSERT_NE(exact, nullptr);
      cv::Mat expected(c.inks.size(), CV_8UC3);
      for (int y = 0; y < c.inks.rows; ++y) {
        cmsDoTransform(exact, c.inks.ptr(y), expected.ptr(y), static_cast<cmsUInt32Number>(c.inks.cols));
      }
      cmsDeleteTransform(exact);
      const Loaded plain = load(dir, c.name, false), managed = load(dir, c.name, true);
      EXPECT_EQ(managed.notes, "");
      EXPECT_EQ(managed.console, deep ? dir.file(c.name) + "\n" + logtext::kDepthTo8Bit + "\n"
                                      : plain.console);
      EXPECT_LE(largestDifference(managed.image, expected), 1);
      EXPECT_GT(largestDifference(managed.image, plain.image), 3);
      EXPECT_EQ(plain.image.empty(), deep);
    }
  }
}

// A photo stretched while it is decoded is converted where it has fewer
// pixels: once stretched into a box no larger than itself, as its rows are
// decoded for a larger one.
TEST(ColourManagement, PhotosStretchedWhileDecodedAreConvertedWhereTheyAreSmaller) {
  test::TempDir dir;
  const cv::Mat colour = chart(CV_8UC3);
  const Bytes file = jpegWith(colour, displayP3());
  test::writeBytes(dir.file("p3.jpg"), std::string(file.begin(), file.end()));
  const cv::Mat plain = load(dir, "p3.jpg", false).image, managed = load(dir, "p3.jpg", true).image;
  const auto stretched = [](const cv::Mat& picture, cv::Size box) {
    cv::Mat out(box, picture.type());
    resizeBicubic(picture, out);
    return out;
  };
  const auto converted = [](cv::Mat picture) {
    std::string why;
    EXPECT_TRUE(convertToSrgb(picture, displayP3(), StoredColour::kRgb, why)) << why;
    return picture;
  };
  const cv::Size own = colour.size(), larger(own.width * 2, own.height + 1),
                 smaller(own.width / 2, own.height / 2);
  const struct {
    cv::Size box;
    cv::Mat expected;
  } cases[] = {
      {own, managed},
      {larger, stretched(managed, larger)},
      {smaller, converted(stretched(plain, smaller))},
  };
  PictureOptions options;
  options.colorManaged = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.box);
    testing::internal::CaptureStdout();
    const FittedPicture fitted = loadElementImageFitted(dir.path() + "/", Json::Value("p3.jpg"),
                                                        Json::Value(), c.box, options);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(fitted.fitted);
    EXPECT_EQ(largestDifference(fitted.picture, c.expected), 0);
  }
}

// A background stretched straight into the page is converted there, by a
// profile's table as by its matrix.
TEST(ColourManagement, PicturesStretchedIntoThePageAreConvertedThere) {
  test::TempDir dir;
  const cv::Mat colour = chart(CV_8UC3);
  PictureOptions options;
  options.colorManaged = true;
  for (const Bytes& icc : {displayP3(), tableBeforeMatrix()}) {
    const Bytes file = jpegWith(colour, icc);
    test::writeBytes(dir.file("tagged.jpg"), std::string(file.begin(), file.end()));
    const cv::Mat managed = load(dir, "tagged.jpg", true).image;
    cv::Mat page(colour.rows + 4, colour.cols + 4, CV_8UC3, cv::Scalar(7, 7, 7));
    cv::Mat box = page(cv::Rect(2, 2, colour.cols, colour.rows));
    testing::internal::CaptureStdout();
    const FittedPicture fitted =
        loadElementImageInto(dir.path() + "/", Json::Value("tagged.jpg"), Json::Value(), box, options);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(fitted.fitted);
    EXPECT_EQ(largestDifference(box, managed), 0);
    EXPECT_EQ(box.data, page.ptr(2) + 2 * 3);  // the page's own pixels
  }
}

// sRGB, an sRGB chunk, or no profile: the very pixels of the plain load.
// A profile that cannot be read, or is made for another colour model than
// the file stores (judged by the file, not by the decoded channels): a
// note, and the plain load.
TEST(ColourManagement, PicturesWithoutAProfileToHonourKeepTheirPixels) {
  test::TempDir dir;
  const cv::Mat colour = chart(CV_8UC3), deep = chart(CV_16UC3);
  cv::Mat grey;
  cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
  Bytes damaged = displayP3();
  damaged.resize(damaged.size() / 2);
  test::JpegOptions inkOptions;
  inkOptions.stored = JCS_CMYK;
  const Bytes inks = test::jpegFile(inkOptions, 3);
  const char* greyOnRgb = "its grey colour profile does not fit its RGB pixels";
  const struct {
    const char* name;
    Bytes file;
    const char* note;
  } cases[] = {
      {"plain.jpg", encoded(".jpg", colour), ""},
      {"plain.png", encoded(".png", colour), ""},
      {"srgb-chunk.png", pngWith(colour, Bytes()), ""},
      {"srgb.jpg", jpegWith(colour, srgbProfileBytes()), ""},
      {"damaged.png", pngWith(colour, damaged), "its colour profile cannot be read"},
      {"cmyk-on-rgb.jpg", jpegWith(colour, cmyk()), "its CMYK colour profile does not fit its RGB pixels"},
      {"grey-on-rgb.jpg", jpegWith(colour, greyGamma()), greyOnRgb},
      {"grey-on-rgb.png", pngWith(colour, greyGamma()), greyOnRgb},
      {"grey-on-rgb16.png", pngWith(deep, greyGamma()), greyOnRgb},
      {"grey-on-rgb.tif", tiffWith(colour, greyGamma()), greyOnRgb},
      {"grey-on-rgb.webp", webpWith(colour, greyGamma()), greyOnRgb},
      {"grey-on-cmyk.jpg", withIcc(inks, greyGamma()), "its grey colour profile does not fit its CMYK pixels"},
      {"rgb-on-cmyk.jpg", withIcc(inks, displayP3()), "its RGB colour profile does not fit its CMYK pixels"},
      {"rgb-on-grey.jpg", jpegWith(grey, displayP3()), "its RGB colour profile does not fit its grey pixels"},
      {"huge-profile.webp", webpWith(colour, Bytes((16u << 20) + 2, 0)),
       "its ICCP chunk holds more than 16 MiB, far more than a photo's colour profile"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::writeBytes(dir.file(c.name), std::string(c.file.begin(), c.file.end()));
    const Loaded plain = load(dir, c.name, false), managed = load(dir, c.name, true);
    EXPECT_EQ(largestDifference(managed.image, plain.image), 0);
    EXPECT_EQ(managed.console, plain.console);
    const std::string note = *c.note ? "montaja: " + dir.file(c.name) + ": " + c.note +
                                           "; its colours are taken as sRGB\n"
                                     : "";
    // The profile is judged before the decoder writes its own notes.
    EXPECT_EQ(managed.notes, note + plain.notes);
  }
}

void putBigEndian16(Bytes& bytes, std::uint32_t value) {
  bytes.push_back(static_cast<unsigned char>(value >> 8));
  bytes.push_back(static_cast<unsigned char>(value));
}
void appendBigEndian(Bytes& bytes, std::uint32_t value) {
  bytes.resize(bytes.size() + 4);
  putBigEndian(bytes, bytes.size() - 4, value);
}

// An RGB input profile of one tag, D2B1 (relative colorimetric, in
// floating point): a multi-process element table of `elements` entries
// that all point at the same element, a 3 x 3 matrix or a colour table of
// `grid` points a side.
Bytes elementsSharingOneElement(std::uint32_t elements, int grid) {
  Bytes element = {'m', 'a', 't', 'f', 0, 0, 0, 0, 0, 3, 0, 3};
  if (grid > 0) {
    element = {'c', 'l', 'u', 't', 0, 0, 0, 0, 0, 3, 0, 3};
    for (int i = 0; i < 16; ++i) element.push_back(i < 3 ? static_cast<unsigned char>(grid) : 0);
  }
  const std::size_t values = grid > 0 ? 3u * grid * grid * grid : 12;
  element.resize(element.size() + 4 * values, 0);
  Bytes tag = {'m', 'p', 'e', 't', 0, 0, 0, 0};
  putBigEndian16(tag, 3);
  putBigEndian16(tag, 3);
  appendBigEndian(tag, elements);
  const std::uint32_t at = static_cast<std::uint32_t>(tag.size() + 8u * elements);
  for (std::uint32_t i = 0; i < elements; ++i) {
    appendBigEndian(tag, at);
    appendBigEndian(tag, static_cast<std::uint32_t>(element.size()));
  }
  tag.insert(tag.end(), element.begin(), element.end());
  Bytes icc(128, 0);
  std::memcpy(&icc[12], "scnrRGB XYZ ", 12);
  icc[8] = 4, icc[9] = 0x40;
  std::memcpy(&icc[36], "acsp", 4);
  putBigEndian(icc, 68, 0xF6D6), putBigEndian(icc, 72, 0x10000), putBigEndian(icc, 76, 0xD32D);
  appendBigEndian(icc, 1);
  const char d2b1[] = "D2B1";
  icc.insert(icc.end(), d2b1, d2b1 + 4);
  appendBigEndian(icc, 144);
  appendBigEndian(icc, static_cast<std::uint32_t>(tag.size()));
  icc.insert(icc.end(), tag.begin(), tag.end());
  putBigEndian(icc, 0, static_cast<std::uint32_t>(icc.size()));
  return icc;
}

std::int64_t peakKib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// lcms2 links a multi-process element table's elements one by one down the
// whole list: a 260 KB profile of 32768 elements cost minutes, a shared
// colour table gigabytes. Such a profile is ignored at once, with its note,
// and the picture loads as without it.
TEST(ColourManagement, HostileProfilesCostNeitherTimeNorMemory) {
  test::TempDir dir;
  const cv::Mat colour = chart(CV_8UC3), deep = chart(CV_16UC3);
  const char* note = "its colour profile holds multi-process element tables, which are not read";
  const struct {
    const char* name;
    Bytes file;
  } cases[] = {
      {"many-elements.jpg", jpegWith(colour, elementsSharingOneElement(32768, 0))},
      {"many-elements16.png", pngWith(deep, elementsSharingOneElement(32768, 0))},
      {"shared-table.jpg", jpegWith(colour, elementsSharingOneElement(128, 64))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::writeBytes(dir.file(c.name), std::string(c.file.begin(), c.file.end()));
    const Loaded plain = load(dir, c.name, false);
    const std::int64_t before = peakKib();
    const auto start = std::chrono::steady_clock::now();
    const Loaded managed = load(dir, c.name, true);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 1.0);
    EXPECT_LT(peakKib() - before, 256 * 1024);
    EXPECT_EQ(largestDifference(managed.image, plain.image), 0);
    EXPECT_EQ(managed.notes, "montaja: " + dir.file(c.name) + ": " + note +
                                 "; its colours are taken as sRGB\n" + plain.notes);
  }
}

}  // namespace
}  // namespace montaja
