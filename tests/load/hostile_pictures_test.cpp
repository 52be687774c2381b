// The loader meeting hostile files in a child process under a fixed
// address-space limit: each is refused by its header, before a decoder
// allocates for what it declares.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "compose/base/log_line.h"
#include "compose/load/element_image_loader.h"
#include "tests/support/child_process.h"
#include "tests/support/codec_samples.h"
#include "tests/support/header_bytes.h"
#include "tests/support/test_files.h"

namespace montaja {
namespace {

using test::kTiny;
using test::kTinyAlpha;
using test::png;
using test::tiff;
using test::webpCanvas;

struct HostileCase {
  const char* name;
  const char* file;  // under the test folder; "/proc/self/fd/0" stands alone
  int channels;      // what the loader returns; 0: no image
  const char* note;  // the start of the loader's note on standard error; "" for none
};

// Each case runs in a child process limited to this much address space:
// room for the program and a small picture, far from what a header bomb asks.
constexpr unsigned long long kAddressSpace = 1ULL << 30;

TEST(HostilePictures, LoaderMeetsHostileFilesQuicklyWithinBoundedMemory) {
  // Forked children would wait for pool threads that exist only in the parent.
  cv::setNumThreads(0);
  test::TempDir dir;
  test::writeBytes(dir.file("medical.jpg"),
                   std::string(128, '\0') + "DICM" + std::string(3968, '\x01'));
  ASSERT_EQ(mkfifo(dir.file("fifo.png").c_str(), 0600), 0);
  test::writeBytes(dir.file("vast.tif"), tiff(32768, 32768, 8, 3) + std::string(18000, '\0'));
  test::writeBytes(dir.file("deep.tif"), tiff(16384, 16384, 16, 4) + std::string(20000, '\0'));
  test::writeBytes(dir.file("vast.jp2"),
                   std::string("\0\0\0\x0CjP  \r\n\x87\n", 12) + std::string(247, '\x7F'));
  test::writeBytes(dir.file("deep.png"),
                   png(16384, 16384, cv::Mat(2, 3, CV_16UC4, cv::Scalar(1, 2, 3, 4))));
  test::writeBytes(dir.file("vast.webp"), webpCanvas(32768, 32768));
  test::writeImage(dir.file("scan.tif"), cv::Mat(6, 7, CV_16UC3, cv::Scalar(100, 200, 300)));
  test::writeImage(dir.file("photo.webp"), kTinyAlpha);
  test::writeImage(dir.file("sun.ras"), kTiny);
  std::vector<unsigned char> jpeg = test::jpegFile(test::JpegOptions(), 1);
  const std::size_t frame = test::jpegMarker(jpeg, 0xC0);
  jpeg[frame + 4] = 12;
  test::writeBytes(dir.file("deep.jpg"), std::string(jpeg.begin(), jpeg.end()));
  jpeg[frame + 1] = 0xC3;
  test::writeBytes(dir.file("lossless.jpg"), std::string(jpeg.begin(), jpeg.end()));
  const std::vector<HostileCase> cases = {
      {"medical container named .jpg", "medical.jpg", 0, "DICOM pictures are not accepted"},
      {"FIFO", "fifo.png", 0, "not a regular file but a FIFO"},
      {"an open pipe through /proc", "/proc/self/fd/0", 0, "not a regular file but a FIFO"},
      {"TIFF declaring 32768 x 32768", "vast.tif", 0, "TIFF declares 32768 x 32768 pixels"},
      {"sixteen-bit TIFF", "deep.tif", 0, "TIFF declares 16384 x 16384 pixels of 8 bytes"},
      {"JPEG 2000", "vast.jp2", 0, "JPEG 2000 pictures are not accepted"},
      {"sixteen-bit PNG", "deep.png", 0, "PNG declares 16384 x 16384 pixels of 8 bytes"},
      {"WebP canvas", "vast.webp", 0, "WebP declares 32768 x 32768 pixels"},
      {"Sun raster", "sun.ras", 0, "Sun raster pictures are not accepted"},
      {"twelve-bit JPEG", "deep.jpg", 0, "JPEG samples of 12 bits are not accepted (8 bits only)"},
      {"lossless JPEG", "lossless.jpg", 0,
       "lossless and hierarchical JPEG pictures are not accepted"},
      {"a small TIFF still loads", "scan.tif", 3, ""},
      {"a small WebP still loads", "photo.webp", 4, ""},
  };
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.name);
    const bool alone = c.file[0] == '/';
    const std::string path = alone ? c.file : dir.file(c.file);
    const test::ChildResult run = test::runInChild(
        [&] {
          const std::string base = alone ? "/proc/self/fd/" : dir.path() + "/";
          const cv::Mat image =
              loadElementImage(base, Json::Value(alone ? "0" : c.file), Json::Value());
          return image.empty() ? 0 : image.channels();
        },
        {kAddressSpace, 20, false, true});
    EXPECT_EQ(run.status, c.channels) << "signal " << run.signal << "\n" << run.err;
    EXPECT_LT(run.seconds, 10);
    const std::string failed = c.channels ? "" : std::string(logtext::kLoadFailed) + "\n";
    EXPECT_EQ(run.out.substr(0, path.size() + 1), path + "\n");
    EXPECT_EQ(run.out.substr(run.out.size() - failed.size()), failed);
    const std::string note = *c.note ? "montaja: " + path + ": " + c.note : "";
    EXPECT_EQ(run.err.rfind(note, 0), 0u) << run.err;
    if (!*c.note) {
      EXPECT_EQ(run.err, "");
    }
  }
}

}  // namespace
}  // namespace montaja
