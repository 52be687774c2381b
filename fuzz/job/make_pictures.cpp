// Writes the fixed picture folder job_fuzzer composes against (run once;
// the pictures are committed): one tiny file per path the loader takes.
//   make_job_fuzz_pictures <folder>

#include <lcms2.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "tests/support/heif_samples.h"

namespace {

std::string folder;

void save(const char* name, const cv::Mat& picture, const std::vector<int>& params = {}) {
  if (!cv::imwrite(folder + "/" + name, picture, params)) std::fprintf(stderr, "cannot write %s\n", name);
}

void saveBytes(const char* name, const std::string& bytes) {
  std::ofstream(folder + "/" + name, std::ios::binary) << bytes;
}

std::string jpegBytes(const cv::Mat& picture) {
  std::vector<unsigned char> bytes;
  cv::imencode(".jpg", picture, bytes, {cv::IMWRITE_JPEG_QUALITY, 90});
  return std::string(bytes.begin(), bytes.end());
}

// An APP1 segment whose little-endian IFD0 holds one orientation entry,
// put right after the start marker.
std::string withOrientation(const std::string& jpeg, char orientation) {
  const std::string tiff("II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0", 18);
  const std::string payload = std::string("Exif\0\0", 6) + tiff + orientation +
                              std::string("\0\0\0\0\0\0", 6);
  const std::size_t length = payload.size() + 2;
  const std::string segment = std::string("\xFF\xE1", 2) + char(length >> 8) + char(length & 0xFF) + payload;
  return jpeg.substr(0, 2) + segment + jpeg.substr(2);
}

std::string profileBytes(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::string bytes(size, '\0');
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

// Display P3: P3 primaries, D65 white, a 2.2 tone curve.
std::string displayP3() {
  const cmsCIExyY white{0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primaries{{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}};
  cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  const std::string bytes = profileBytes(cmsCreateRGBProfile(&white, &primaries, curves));
  cmsFreeToneCurve(curve);
  return bytes;
}

// A profile that claims CMYK and holds nothing else.
std::string claimsCmyk() {
  cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
  cmsSetDeviceClass(profile, cmsSigOutputClass);
  cmsSetColorSpace(profile, cmsSigCmykData);
  cmsSetPCS(profile, cmsSigLabData);
  return profileBytes(profile);
}

// A grey profile, which a colour picture must not be converted by.
std::string greyProfile() {
  cmsToneCurve* curve = cmsBuildGamma(nullptr, 1.8);
  const std::string bytes = profileBytes(cmsCreateGrayProfile(cmsD50_xyY(), curve));
  cmsFreeToneCurve(curve);
  return bytes;
}

void appendBigEndian(std::string& bytes, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) bytes += char(value >> shift & 0xFF);
}

// An RGB profile whose one tag, D2B1, lists `elements` multi-process
// elements that all point at the same 3 x 3 matrix: lcms2 would link them
// one by one down the whole list.
std::string sharedElements(std::uint32_t elements) {
  const std::string matrix = std::string("matf\0\0\0\0\0\x03\0\x03", 12) + std::string(48, '\0');
  std::string tag = std::string("mpet\0\0\0\0\0\x03\0\x03", 12);
  appendBigEndian(tag, elements);
  const std::uint32_t at = static_cast<std::uint32_t>(tag.size() + 8 * elements);
  for (std::uint32_t i = 0; i < elements; ++i) {
    appendBigEndian(tag, at);
    appendBigEndian(tag, static_cast<std::uint32_t>(matrix.size()));
  }
  tag += matrix;
  std::string icc(128, '\0');
  icc.replace(8, 2, "\x04\x40");
  icc.replace(12, 12, "scnrRGB XYZ ");
  icc.replace(36, 4, "acsp");
  icc.replace(68, 12, std::string("\0\0\xF6\xD6\0\x01\0\0\0\0\xD3\x2D", 12));  // D50
  appendBigEndian(icc, 1);
  icc += "D2B1";
  appendBigEndian(icc, 144);
  appendBigEndian(icc, static_cast<std::uint32_t>(tag.size()));
  icc += tag;
  std::string size;
  appendBigEndian(size, static_cast<std::uint32_t>(icc.size()));
  return icc.replace(0, 4, size);
}

// The profile in one APP2 segment right after the start marker.
std::string withProfile(const std::string& jpeg, const std::string& icc) {
  const std::size_t length = 2 + 14 + icc.size();
  return jpeg.substr(0, 2) + "\xFF\xE2" + char(length >> 8) + char(length & 0xFF) +
         std::string("ICC_PROFILE\0\x01\x01", 14) + icc + jpeg.substr(2);
}

std::string heifBytes(const cv::Mat& bgr, heif_compression_format format) {
  const std::vector<unsigned char> file = montaja::test::heifFile(
      format, bgr.cols, bgr.rows, 8, false,
      [&](int x, int y, int c) { return bgr.at<cv::Vec3b>(y, x)[2 - c]; });
  return std::string(file.begin(), file.end());
}

void saveGrid(const char* name, const montaja::test::HeifGrid& grid) {
  const std::vector<unsigned char> file = montaja::test::heifGridFile(grid);
  saveBytes(name, std::string(file.begin(), file.end()));
}

cv::Mat gradient(int width, int height) {
  cv::Mat picture(height, width, CV_8UC3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      picture.at<cv::Vec3b>(y, x) = cv::Vec3b(x * 255 / width, y * 255 / height, 128);
    }
  }
  return picture;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_job_fuzz_pictures FOLDER\n");
    return 2;
  }
  folder = argv[1];
  const cv::Mat colour = gradient(12, 8);
  saveBytes("photo.jpg", jpegBytes(colour));
  saveBytes("turned.jpg", withOrientation(jpegBytes(colour), 6));
  saveBytes("mirrored.jpg", withOrientation(jpegBytes(colour), 2));

  cv::Mat shape(10, 10, CV_8UC4, cv::Scalar(40, 90, 200, 0));
  cv::circle(shape, {5, 5}, 4, cv::Scalar(40, 90, 200, 255), cv::FILLED);
  shape.at<cv::Vec4b>(5, 5)[3] = 128;
  save("alpha.png", shape);

  cv::Mat deep;
  colour.convertTo(deep, CV_16UC3, 257);
  save("deep.png", deep);
  cv::Mat grey;
  cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
  save("grey.png", grey);
  saveBytes("grey.jpg", jpegBytes(grey));
  save("paper.bmp", gradient(9, 7));

  save("grey16.png", cv::Mat(6, 5, CV_16UC1, cv::Scalar(40000)));
  // A PNG whose header claims 100000 x 100000 pixels.
  std::vector<unsigned char> vast;
  cv::imencode(".png", colour, vast);
  for (int at : {16, 20}) vast[at + 1] = 0x01, vast[at + 2] = 0x86, vast[at + 3] = 0xA0;
  saveBytes("vast.png", std::string(vast.begin(), vast.end()));

  const std::string whole = jpegBytes(colour);
  saveBytes("broken.jpg", whole.substr(0, whole.size() / 3));

  save("scan.tif", gradient(7, 5));
  save("deep.tif", deep);
  save("photo.webp", colour, {cv::IMWRITE_WEBP_QUALITY, 80});
  save("shape.webp", shape);
  // A container the loader refuses whatever its name: a medical image's
  // "DICM" at byte 128, called .jpg.
  saveBytes("medical.jpg", std::string(128, '\0') + "DICM" + std::string(64, '\x02'));

  // For colour-managed jobs: a profile to honour, a damaged one, one that
  // does not fit, and HEIC and AVIF photos.
  const std::string p3 = displayP3();
  saveBytes("p3.jpg", withProfile(jpegBytes(colour), p3));
  saveBytes("damaged-profile.jpg", withProfile(jpegBytes(colour), p3.substr(0, p3.size() / 2)));
  saveBytes("cmyk-profile.jpg", withProfile(jpegBytes(colour), claimsCmyk()));
  // A grey profile on a colour photo; Display P3 two bytes longer than its
  // header says, as a phone writes it; 8000 elements sharing one matrix.
  saveBytes("grey-profile.jpg", withProfile(jpegBytes(colour), greyProfile()));
  saveBytes("longer-profile.jpg", withProfile(jpegBytes(colour), p3 + std::string(2, '\0')));
  saveBytes("elements-profile.jpg", withProfile(jpegBytes(colour), sharedElements(8000)));
  saveBytes("photo.heic", heifBytes(gradient(16, 12), heif_compression_HEVC));
  saveBytes("photo.avif", heifBytes(gradient(16, 12), heif_compression_AV1));
  // Hostile HEICs: a grid whose data asks for 30000 x 30000 pixels while it
  // declares 128 x 128, an identity item over a grid of 1200 tiles, a grid
  // with a tile missing, and a photo with bytes of its coded data flipped.
  const std::string tileBytes = heifBytes(gradient(64, 64), heif_compression_HEVC);
  montaja::test::HeifGrid grid;
  grid.tile.assign(tileBytes.begin(), tileBytes.end());
  grid.width = 30000, grid.height = 30000, grid.declaredWidth = 128, grid.declaredHeight = 128;
  saveGrid("vast-grid.heic", grid);
  grid.columns = 40, grid.rows = 30, grid.identity = true;
  grid.width = grid.declaredWidth = 40 * 64, grid.height = grid.declaredHeight = 30 * 64;
  saveGrid("many-tiles.heic", grid);
  grid.columns = grid.rows = 2, grid.identity = false, grid.missingTiles = 1;
  grid.width = grid.declaredWidth = grid.height = grid.declaredHeight = 128;
  saveGrid("missing-tile.heic", grid);
  // Files libheif would misread or decode at another size than they
  // declare: an overlay layer left of its canvas, an identity item of a
  // grid whose infe is damaged, a second infe calling a vast grid an
  // identity item, a tile whose SPS says 16384 x 16384.
  grid.width = grid.declaredWidth = grid.height = grid.declaredHeight = 128;
  grid.missingTiles = 0, grid.overlay = true, grid.layerOffsets = {{0, 0}, {-32, 0}};
  saveGrid("overlay-left.heic", grid);
  grid.overlay = false, grid.layerOffsets = {}, grid.identity = true, grid.damagedInfe = true;
  saveGrid("identity-damaged.heic", grid);
  grid.identity = grid.damagedInfe = false, grid.secondInfe = true;
  grid.width = grid.declaredWidth = grid.height = grid.declaredHeight = 16000;
  saveGrid("two-infe.heic", grid);
  grid.secondInfe = false, grid.columns = grid.rows = 1, grid.primaryTile = true;
  grid.width = grid.declaredWidth = grid.height = grid.declaredHeight = 64;
  grid.configSps = {{16384, 16384}};
  saveGrid("sps-vast.heic", grid);
  // A HEVC stream that lost three of its four slices, with no warning.
  const std::vector<unsigned char> lost = montaja::test::heifWithLostSlices(
      montaja::test::heifInSlices(256, 4), {1, 2, 3});
  saveBytes("lost-slices.heic", std::string(lost.begin(), lost.end()));
  std::string damaged = heifBytes(gradient(96, 64), heif_compression_HEVC);
  for (std::size_t i = 0; i < 20; ++i) damaged[damaged.size() / 4 + i * (damaged.size() * 3 / 4) / 21] ^= 0x5A;
  saveBytes("damaged.heic", damaged);

  cv::Mat barcode(20, 30, CV_8UC3, cv::Scalar(255, 255, 255));
  for (int x = 0; x < 30; x += 3) barcode.col(x).setTo(cv::Scalar(0, 0, 0));
  save("barcode.png", barcode);
  return 0;
}
