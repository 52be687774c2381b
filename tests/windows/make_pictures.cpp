// Writes the pictures the Windows build's same-bytes jobs compose: photos
// large enough for the vector loops' whole groups and tails, one file per
// decoder and per EXIF turn the jobs need.
//   make_windows_pictures <folder>

#include <lcms2.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/exif_bytes.h"
#include "tests/support/heif_samples.h"

namespace {

std::string folder;
bool failed = false;

void save(const std::string& name, const cv::Mat& picture, const std::vector<int>& params = {}) {
  if (!cv::imwrite(folder + "/" + name, picture, params)) {
    std::fprintf(stderr, "cannot write %s\n", name.c_str());
    failed = true;
  }
}

void saveBytes(const std::string& name, const std::string& bytes) {
  std::ofstream file(folder + "/" + name, std::ios::binary);
  if (!(file << bytes)) {
    std::fprintf(stderr, "cannot write %s\n", name.c_str());
    failed = true;
  }
}

std::string jpegBytes(const cv::Mat& picture, bool progressive = false) {
  std::vector<unsigned char> bytes;
  cv::imencode(".jpg", picture, bytes,
               {cv::IMWRITE_JPEG_QUALITY, 92, cv::IMWRITE_JPEG_PROGRESSIVE, progressive});
  return std::string(bytes.begin(), bytes.end());
}

// Where the nth scan's data starts (n from 1): the end of its header.
std::size_t scanData(const std::string& jpeg, int n) {
  for (std::size_t at = jpeg.find("\xFF\xDA"); at != std::string::npos;
       at = jpeg.find("\xFF\xDA", at + 2)) {
    if (--n == 0) {
      return at + 2 + (static_cast<unsigned char>(jpeg[at + 2]) << 8 |
                       static_cast<unsigned char>(jpeg[at + 3]));
    }
  }
  return jpeg.size();
}

// Smooth gradients under a fine integer pattern: detail in every 8 x 8
// block and no two neighbouring pixels alike, so a rounding difference in
// a decoder, a resize or a blend shows in the page.
cv::Mat texture(int width, int height) {
  cv::Mat picture(height, width, CV_8UC3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      cv::Vec3b& pixel = picture.at<cv::Vec3b>(y, x);
      for (int c = 0; c < 3; ++c) {
        const int smooth = (c == 0 ? x * 200 / width : c == 1 ? y * 200 / height : (x + y) * 100 / (width + height));
        const int fine = ((x * (c + 3)) ^ (y * (7 - c)) ^ ((x * y) >> 5)) & 63;
        pixel[c] = static_cast<unsigned char>(smooth + fine - 8 < 0 ? 0 : smooth + fine - 8);
      }
    }
  }
  return picture;
}

// A shape with a soft edge: opaque inside, alpha falling to 0 over a band,
// the colour changing across it.
cv::Mat softShape(int width, int height) {
  cv::Mat shape = cv::Mat::zeros(height, width, CV_8UC4);
  const double cx = width / 2.0, cy = height / 2.0, radius = std::min(width, height) * 0.42;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double d = std::hypot(x - cx, y - cy);
      const double alpha = d < radius - 12 ? 255 : d > radius ? 0 : (radius - d) * 255 / 12;
      shape.at<cv::Vec4b>(y, x) = cv::Vec4b(static_cast<unsigned char>(x * 255 / width), 90,
                                            static_cast<unsigned char>(y * 255 / height),
                                            static_cast<unsigned char>(alpha));
    }
  }
  return shape;
}

// An RGB profile of these primaries and white, with a plain gamma.
std::string rgbProfile(const cmsCIExyY& white, const cmsCIExyYTRIPLE& primaries, double gamma) {
  cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::string bytes(size, '\0');
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  cmsFreeToneCurve(curve);
  return bytes;
}

// The JPEG with the profile in one APP2 segment after the start marker.
std::string withIcc(const std::string& jpeg, const std::string& icc) {
  const std::size_t length = 2 + 14 + icc.size();
  return jpeg.substr(0, 2) + "\xFF\xE2" + char(length >> 8) + char(length & 0xFF) +
         std::string("ICC_PROFILE\0\x01\x01", 14) + icc + jpeg.substr(2);
}

std::string bigEndian(std::uint32_t value) {
  return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

// The PNG with an iCCP chunk after IHDR.
std::string pngWithIcc(const cv::Mat& picture, const std::string& icc) {
  std::vector<unsigned char> png;
  cv::imencode(".png", picture, png);
  uLongf packedSize = compressBound(icc.size());
  std::string packed(packedSize, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
           reinterpret_cast<const Bytef*>(icc.data()), icc.size());
  const std::string body = std::string("iCCPicc\0\0", 9) + packed.substr(0, packedSize);
  const std::string chunk = bigEndian(static_cast<std::uint32_t>(body.size() - 4)) + body +
                            bigEndian(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size()));
  std::string file(png.begin(), png.end());
  return file.insert(33, chunk);
}

std::string heifOf(const cv::Mat& bgr, heif_compression_format format) {
  const std::vector<unsigned char> file = montaja::test::heifFile(
      format, bgr.cols, bgr.rows, 8, false,
      [&](int x, int y, int c) { return bgr.at<cv::Vec3b>(y, x)[2 - c]; });
  return std::string(file.begin(), file.end());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_windows_pictures FOLDER\n");
    return 2;
  }
  folder = argv[1];
  using montaja::test::insertApp1;
  using montaja::test::orientationPayload;

  const cv::Mat photo = texture(1501, 997);
  saveBytes("photo.jpg", jpegBytes(photo));
  // Turned and mirrored: orientation 5 (transpose) and 7 (transverse), in
  // both byte orders.
  const cv::Mat sideways = texture(643, 419);
  saveBytes("exif5.jpg", insertApp1(jpegBytes(sideways), orientationPayload(true, 5)));
  saveBytes("exif7.jpg", insertApp1(jpegBytes(sideways), orientationPayload(false, 7)));

  // A customer's interrupted uploads: cut mid-scan, in a later scan of a
  // progressive file, and right after the scan header.
  const std::string whole = jpegBytes(texture(701, 463));
  saveBytes("cut-scan.jpg", whole.substr(0, whole.size() * 6 / 10));
  saveBytes("cut-header.jpg", whole.substr(0, scanData(whole, 1)));
  const std::string layered = jpegBytes(texture(433, 301), true);
  saveBytes("cut-layers.jpg", layered.substr(0, scanData(layered, 3) + 500));

  cv::Mat grey;
  cv::cvtColor(texture(611, 397), grey, cv::COLOR_BGR2GRAY);
  saveBytes("grey.jpg", jpegBytes(grey));
  save("grey.png", grey);

  cv::Mat deep;
  texture(317, 211).convertTo(deep, CV_16UC3, 257);
  save("deep.png", deep);
  save("paper.bmp", texture(401, 283));
  save("scan.tif", texture(389, 277));
  // The compressions the TIFF library links besides deflate: LZMA, ZSTD
  // and LERC.
  for (const auto& [name, compression] : {std::pair<const char*, int>{"scan-lzma.tif", 34925},
                                          {"scan-zstd.tif", 50000},
                                          {"scan-lerc.tif", 34887}}) {
    save(name, texture(263, 177), {cv::IMWRITE_TIFF_COMPRESSION, compression});
  }
  save("photo.webp", texture(523, 347), {cv::IMWRITE_WEBP_QUALITY, 85});
  save("shape.webp", softShape(301, 251), {cv::IMWRITE_WEBP_QUALITY, 101});  // lossless
  save("shape.png", softShape(333, 222));

  // Colour-managed pictures: Display P3 and Adobe RGB (1998), HEIC, AVIF.
  const cmsCIExyY d65{0.3127, 0.3290, 1.0};
  const std::string p3 =
      rgbProfile(d65, {{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}}, 2.2);
  const std::string adobe =
      rgbProfile(d65, {{0.640, 0.330, 1}, {0.210, 0.710, 1}, {0.150, 0.060, 1}}, 563.0 / 256);
  saveBytes("p3.jpg", withIcc(jpegBytes(texture(601, 401)), p3));
  saveBytes("adobe.png", pngWithIcc(texture(353, 251), adobe));
  saveBytes("photo.heic", heifOf(texture(320, 240), heif_compression_HEVC));
  saveBytes("photo.avif", heifOf(texture(300, 200), heif_compression_AV1));
  return failed ? 1 : 0;
}
