#include "compose/codecs/hevc_picture_memory.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace montaja {
namespace {

// Loop filters change at most three samples on each side of a luma block
// edge (one in chroma), so the two middle samples of a block stay as
// decoding, or the pattern, left them.
constexpr int kBlock = 8;
constexpr std::size_t kAlignment = 64;
// libde265 reads a few bytes past a row's end.
constexpr std::size_t kPadding = 64;

struct Plane {
  std::uint8_t* memory = nullptr;
  int width = 0, height = 0, stride = 0;  // samples, before the conformance window
  int bytes = 1;                          // per sample
  int subX = 1, subY = 1;                 // the plane's subsampling
};

std::uint32_t mixed(std::uint32_t v) {
  v ^= v >> 16;
  v *= 0x7feb352dU;
  v ^= v >> 15;
  v *= 0x846ca68bU;
  return v ^ (v >> 16);
}

// The pattern repeats every eight rows: a checkerboard of dark and light
// values at random, which smooth decoded content never matches; deeper
// planes hold it above any sample of up to 15 bits.
unsigned patternAt(const Plane& plane, int c, int x, int y) {
  const std::uint32_t seed = static_cast<std::uint32_t>(c) << 28 ^
                             static_cast<std::uint32_t>(y % kBlock) << 24 ^
                             static_cast<std::uint32_t>(x);
  const unsigned value = ((x + y) & 1 ? 160 : 0) + mixed(seed) % 96;
  return plane.bytes == 1 ? value : 0xFF00 | value;
}

unsigned sampleAt(const Plane& plane, int x, int y) {
  const std::uint8_t* at = plane.memory + (static_cast<std::size_t>(y) * plane.stride + x) * plane.bytes;
  if (plane.bytes == 1) return *at;
  std::uint16_t sample = 0;
  std::memcpy(&sample, at, sizeof sample);
  return sample;
}

void fill(Plane& plane, int c) {
  const std::size_t row = static_cast<std::size_t>(plane.stride) * plane.bytes;
  std::vector<std::uint8_t> rows(row * kBlock);
  for (int y = 0; y < kBlock; ++y) {
    for (int x = 0; x < plane.stride; ++x) {
      const unsigned value = patternAt(plane, c, x, y);
      if (plane.bytes == 1) {
        rows[y * row + x] = static_cast<std::uint8_t>(value);
      } else {
        const std::uint16_t sample = static_cast<std::uint16_t>(value);
        std::memcpy(&rows[y * row + 2 * x], &sample, sizeof sample);
      }
    }
  }
  for (int y = 0; y < plane.height; ++y) {
    std::memcpy(plane.memory + y * row, &rows[(y % kBlock) * row], row);
  }
}

void releasePlane(Plane* plane) {
  if (!plane) return;
  ::operator delete(plane->memory, std::align_val_t(kAlignment));
  delete plane;
}

Plane* newPlane(const de265_image_spec& layout, de265_image* picture, int c) {
  const de265_chroma chroma = de265_get_chroma_format(picture);
  auto plane = new (std::nothrow) Plane;
  if (!plane) return nullptr;
  if (c > 0) {
    plane->subX = chroma == de265_chroma_444 ? 1 : 2;
    plane->subY = chroma == de265_chroma_420 ? 2 : 1;
  }
  plane->width = (layout.width + plane->subX - 1) / plane->subX;
  plane->height = (layout.height + plane->subY - 1) / plane->subY;
  const int alignment = layout.alignment > 0 ? layout.alignment : 16;
  plane->stride = (plane->width + alignment - 1) / alignment * alignment;
  plane->bytes = (de265_get_bits_per_pixel(picture, c) + 7) / 8;
  const std::size_t size =
      static_cast<std::size_t>(plane->stride) * plane->bytes * plane->height + kPadding;
  plane->memory = static_cast<std::uint8_t*>(
      ::operator new(size, std::align_val_t(kAlignment), std::nothrow));
  if (!plane->memory) {
    delete plane;
    return nullptr;
  }
  fill(*plane, c);
  return plane;
}

void releaseBuffer(de265_decoder_context*, de265_image* picture, void*) {
  for (int c = 0; c < 3; ++c) {
    releasePlane(static_cast<Plane*>(de265_get_image_plane_user_data(picture, c)));
  }
}

int getBuffer(de265_decoder_context*, de265_image_spec* layout, de265_image* picture, void*) {
  const int planes = de265_get_chroma_format(picture) == de265_chroma_mono ? 1 : 3;
  for (int c = 0; c < 3; ++c) de265_set_image_plane(picture, c, nullptr, 0, nullptr);
  for (int c = 0; c < planes; ++c) {
    Plane* plane = newPlane(*layout, picture, c);
    if (!plane) {
      releaseBuffer(nullptr, picture, nullptr);
      return 0;
    }
    // The public call takes the stride in bytes.
    de265_set_image_plane(picture, c, plane->memory, plane->stride * plane->bytes, plane);
  }
  return 1;
}

// Whether the middle 2 x 2 samples of block (bx, by) still hold the pattern.
bool holdsPattern(const Plane& plane, int c, int bx, int by) {
  const int width = kBlock / plane.subX, height = kBlock / plane.subY;
  const int x0 = bx * width + width / 2 - 1, y0 = by * height + height / 2 - 1;
  for (int y = y0; y < y0 + 2; ++y) {
    for (int x = x0; x < x0 + 2; ++x) {
      if (sampleAt(plane, x, y) != patternAt(plane, c, x, y)) return false;
    }
  }
  return true;
}

}  // namespace

const de265_image_allocation& patternedPictureMemory() {
  static const de265_image_allocation allocation{&getBuffer, &releaseBuffer};
  return allocation;
}

bool hasUndecodedBlocks(const de265_image* picture) {
  const Plane* planes[3];
  for (int c = 0; c < 3; ++c) {
    planes[c] = static_cast<const Plane*>(de265_get_image_plane_user_data(picture, c));
  }
  if (!planes[0]) return true;  // not memory of ours: nothing is known of it
  const int columns = planes[0]->width / kBlock, rows = planes[0]->height / kBlock;
  for (int by = 0; by < rows; ++by) {
    for (int bx = 0; bx < columns; ++bx) {
      bool undecoded = true;
      for (int c = 0; c < 3 && undecoded; ++c) {
        undecoded = !planes[c] || holdsPattern(*planes[c], c, bx, by);
      }
      if (undecoded) return true;
    }
  }
  return false;
}

}  // namespace montaja
