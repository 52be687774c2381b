// HEIC and AVIF pictures when colour-managed: the loader gives libheif's own
// decode of the file (deeper samples rounded to 8 bits), alpha kept; refused
// by content as before when not; hostile files refused quickly.

#include "compose/imaging/heif_picture.h"
#include "compose/imaging/picture_header.h"

#include <gtest/gtest.h>
#include <libheif/heif.h>

#include <cmath>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "compose/imaging/element_image_loader.h"
#include "compose/imaging/log_line.h"
#include "tests/support/child_process.h"
#include "tests/support/heif_samples.h"
#include "tests/support/test_files.h"

namespace montaja {
namespace {

using Bytes = std::vector<unsigned char>;

// Quadrants of four colours and a gradient of alpha.
Bytes heifFile(heif_compression_format format, int bits, bool alpha) {
  // top is the largest sample value: 255 for 8 bits, 1023 for 10 and 4095 for 12.
  const int width = 64, height = 48, top = (1 << bits) - 1;
  return test::heifFile(format, width, height, bits, alpha, [&](int x, int y, int c) {
    // Quadrant 0 is top-left, 1 top-right, 2 bottom-left and 3 bottom-right.
    const int quadrant = (y >= height / 2) * 2 + (x >= width / 2);
    // Quadrant 0 gets red top, green top/3 and blue 0, a red that the corner check below relies
    // on. Alpha runs from 0 at x = 0 to top at x = 63.
    const int rgba[4] = {quadrant == 0 || quadrant == 3 ? top : 0, quadrant == 1 ? top : top / 3,
                         quadrant >= 2 ? top : 0, top * x / (width - 1)};
    return rgba[c];
  });
}

// libheif's decode, taken sample by sample: blue, green, red (alpha), the
// deeper samples rounded to 8 bits.
cv::Mat referenceDecode(const Bytes& file) {
  heif_context* context = heif_context_alloc();
  heif_context_read_from_memory_without_copy(context, file.data(), file.size(), nullptr);
  heif_image_handle* handle = nullptr;
  heif_context_get_primary_image_handle(context, &handle);
  const bool alpha = heif_image_handle_has_alpha_channel(handle);
  const int bits = heif_image_handle_get_luma_bits_per_pixel(handle);
  heif_image* image = nullptr;
  // Deeper files are asked for as interleaved 16-bit little-endian samples, 8-bit files as
  // interleaved bytes.
  heif_decode_image(handle, &image, heif_colorspace_RGB,
                    bits > 8 ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                             : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB),
                    nullptr);
  int stride = 0;
  const std::uint8_t* plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
  const int width = heif_image_get_primary_width(image), height = heif_image_get_primary_height(image);
  // Output channel c reads source channel order[c], turning RGB(A) into BGR(A).
  const int channels = alpha ? 4 : 3, order[4] = {2, 1, 0, 3};
  cv::Mat out(height, width, CV_8UC(channels));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < channels; ++c) {
        const int at = x * channels + order[c];
        // Deep samples are scaled to 0..255. For 10 bits, 512 x 255 / 1023 = 127.6, which rounds
        // to 128.
        const double sample = bits > 8 ? reinterpret_cast<const std::uint16_t*>(plane + y * stride)[at] *
                                             255.0 / ((1 << bits) - 1)
                                       : plane[y * stride + at];
        out.ptr(y)[x * channels + c] = static_cast<unsigned char>(std::nearbyint(sample));
      }
    }
  }
  // Released in reverse order of acquisition: image, handle, context.
  heif_image_release(image);
  heif_image_handle_release(handle);
  heif_context_free(context);
  return out;
}

cv::Mat load(const test::TempDir& dir, const std::string& name, bool managed, std::string* notes = nullptr) {
  PictureOptions options;
  options.colorManaged = managed;
  // Both streams are captured so the loader's messages stay out of the test output. Only standard
  // error is handed back through notes.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  cv::Mat image = loadElementImage(dir.path() + "/", Json::Value(name), Json::Value(), options);
  const std::string err = testing::internal::GetCapturedStderr();
  testing::internal::GetCapturedStdout();
  if (notes) *notes = err;
  return image;
}

TEST(HeifPicture, LoadsAsLibheifDecodesIt) {
  test::TempDir dir;
  const struct {
    const char* name;
    heif_compression_format format;
    int bits;
    bool alpha;
  } cases[] = {
      {"photo.heic", heif_compression_HEVC, 8, false},
      {"photo.avif", heif_compression_AV1, 8, false},
      {"shape.avif", heif_compression_AV1, 8, true},
      {"deep.heic", heif_compression_HEVC, 10, false},
      {"deeper.avif", heif_compression_AV1, 12, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = heifFile(c.format, c.bits, c.alpha);
    ASSERT_FALSE(file.empty());
    // The generated bytes must be recognised as HEIF by content before the loader is tried.
    ASSERT_TRUE(isHeif(file.data(), file.size()));
    test::writeBytes(dir.file(c.name), std::string(file.begin(), file.end()));
    std::string notes;
    const cv::Mat loaded = load(dir, c.name, true, &notes);
    EXPECT_EQ(notes, "");
    const cv::Mat expected = referenceDecode(file);
    ASSERT_EQ(loaded.type(), expected.type());
    // The loaded picture must equal the reference exactly, with no sample differing at all.
    EXPECT_EQ(cv::norm(loaded, expected, cv::NORM_INF), 0);
    // The top-left quadrant is red, in blue-green-red order.
    const cv::Vec3b corner(loaded.ptr(2)[3 * 0], loaded.ptr(2)[1], loaded.ptr(2)[2]);
    EXPECT_LT(corner[0], 40);
    EXPECT_GT(corner[2], 215);
    // Not colour-managed: refused by content, as any unknown file.
    EXPECT_TRUE(load(dir, c.name, false, &notes).empty());
    EXPECT_EQ(notes, "montaja: " + dir.file(c.name) + ": not a JPEG, PNG, BMP, TIFF or WebP picture\n");
  }
}

// Writes an ISO box: a 4-byte big-endian size that counts its own 8-byte header, then the type,
// then the body.
void putBox(Bytes& out, const char* type, const Bytes& body) {
  const std::size_t size = 8 + body.size();
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<unsigned char>(size >> (8 * i)));
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), body.begin(), body.end());
}

// A HEIF whose primary item is a grid of `tiles` items.
Bytes gridOf(unsigned tiles) {
  // Both meta and iref open with four zero bytes for version and flags. pitm names item 1 as
  // primary, and dimg starts with the from-item 1.
  Bytes file, meta = {0, 0, 0, 0}, pitm = {0, 0, 0, 0, 0, 1}, iref = {0, 0, 0, 0}, dimg = {0, 1};
  putBox(file, "ftyp", {'h', 'e', 'i', 'c', 0, 0, 0, 0, 'm', 'i', 'f', '1', 'h', 'e', 'i', 'c'});
  // The 16-bit reference count: 5000 is 0x13 0x88.
  dimg.push_back(static_cast<unsigned char>(tiles >> 8));
  dimg.push_back(static_cast<unsigned char>(tiles & 0xFF));
  // Tile item IDs start at 2, after the primary item.
  for (unsigned i = 0; i < tiles; ++i) {
    dimg.push_back(static_cast<unsigned char>((i + 2) >> 8));
    dimg.push_back(static_cast<unsigned char>((i + 2) & 0xFF));
  }
  putBox(iref, "dimg", dimg);
  putBox(meta, "pitm", pitm);
  putBox(meta, "iref", iref);
  putBox(file, "meta", meta);
  return file;
}

// A photo whose ispe box declares `width` x `height`.
Bytes declaring(Bytes file, std::uint32_t width, std::uint32_t height) {
  // Width and height follow the 4-byte version and flags after "ispe", at at + 8 and at + 12.
  // Every "ispe" found is patched.
  for (std::size_t at = 0; at + 16 <= file.size(); ++at) {
    if (std::memcmp(&file[at], "ispe", 4) == 0) {
      for (int i = 0; i < 4; ++i) {
        file[at + 8 + i] = static_cast<unsigned char>(width >> (24 - 8 * i));
        file[at + 12 + i] = static_cast<unsigned char>(height >> (24 - 8 * i));
      }
    }
  }
  return file;
}

TEST(HeifPicture, HostileFilesAreRefusedQuicklyWithinBoundedMemory) {
  test::TempDir dir;
  const Bytes photo = heifFile(heif_compression_HEVC, 8, false);
  const struct {
    const char* name;
    Bytes file;
    const char* note;
  } cases[] = {
      {"vast.heic", declaring(photo, 65536, 65536), "HEIF declares 65536 x 65536 pixels"},
      {"grid.heic", gridOf(5000), "HEIF is a grid of 5000 tiles, more than the limit of 1024"},
      {"cut.heic", Bytes(photo.begin(), photo.begin() + photo.size() / 2), "HEIF "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::writeBytes(dir.file(c.name), std::string(c.file.begin(), c.file.end()));
    const test::ChildResult run = test::runInChild(
        [&] { return load(dir, c.name, true).empty() ? 0 : 1; }, {1ULL << 30, 20, false, true});
    EXPECT_EQ(run.status, 0) << "signal " << run.signal << "\n" << run.err;
    // Each refusal must take under five seconds.
    EXPECT_LT(run.seconds, 5);
  }
  // A second pass runs in this process to read each refusal note.
  for (const auto& c : cases) {
    std::string notes;
    EXPECT_TRUE(load(dir, c.name, true, &notes).empty());
    EXPECT_EQ(notes.rfind("montaja: " + dir.file(c.name) + ": " + c.note, 0), 0u) << notes;
  }
}

}  // namespace
}  // namespace montaja
