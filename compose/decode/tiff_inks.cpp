#include "compose/decode/tiff_inks.h"

#include <algorithm>
#include <cstdint>

#include "compose/base/bounded_bytes.h"

namespace montaja {
namespace {

constexpr std::uint64_t kPhotometric = 262, kSamples = 277, kBits = 258, kPlanar = 284,
                        kInkSet = 332, kExtraSamples = 338, kSampleFormat = 339;
constexpr std::size_t kEntry = 12;

void put(std::vector<unsigned char>& bytes, std::size_t at, std::uint32_t value, int n, bool little) {
  for (int i = 0; i < n; ++i) {
    const int shift = little ? 8 * i : 8 * (n - 1 - i);
    bytes[at + i] = static_cast<unsigned char>(value >> shift);
  }
}

// Whether the entry at `entry` holds `wanted` in every one of its SHORT
// values (inline up to two, else at the offset it holds).
bool allShorts(const BoundedBytes& file, std::size_t entry, std::uint64_t wanted, std::uint64_t count) {
  std::uint64_t type = 0, n = 0, at = entry + 8, value = 0;
  if (!file.number(entry + 2, 2, type) || !file.number(entry + 4, 4, n) || type != 3 || n != count) {
    return false;
  }
  if (n > 2 && !file.number(entry + 8, 4, at)) return false;
  for (std::uint64_t i = 0; i < n; ++i) {
    if (!file.number(at + 2 * i, 2, value) || value != wanted) return false;
  }
  return true;
}

// The first directory's entries checked: four CMYK samples of 8 or 16
// bits, interleaved, unsigned, no extra samples.
bool plainInks(const BoundedBytes& file, std::size_t directory, std::uint64_t entries) {
  bool photometric = false, samples = false, bits = false;
  for (std::uint64_t i = 0; i < entries; ++i) {
    const std::size_t entry = directory + 2 + kEntry * i;
    std::uint64_t tag = 0;
    file.number(entry, 2, tag);
    if (tag == kPhotometric) {
      photometric = allShorts(file, entry, 5, 1);
    } else if (tag == kSamples) {
      samples = allShorts(file, entry, 4, 1);
    } else if (tag == kBits) {
      bits = allShorts(file, entry, 8, 4) || allShorts(file, entry, 16, 4);
    } else if (tag == kPlanar || tag == kInkSet) {
      if (!allShorts(file, entry, 1, 1)) return false;  // interleaved; CMYK
    } else if (tag == kSampleFormat) {
      if (!allShorts(file, entry, 1, 1) && !allShorts(file, entry, 1, 4)) return false;  // unsigned
    } else if (tag == kExtraSamples) {
      return false;
    }
  }
  return photometric && samples && bits;
}

// ExtraSamples: one, associated alpha, which the decoder hands over as it is.
void putExtraSamples(std::vector<unsigned char>& bytes, std::size_t at, bool little) {
  put(bytes, at, kExtraSamples, 2, little);
  put(bytes, at + 2, 3, 2, little);
  put(bytes, at + 4, 1, 4, little);
  put(bytes, at + 8, 1, 2, little);
}

}  // namespace

std::vector<unsigned char> tiffInksAsColour(const unsigned char* data, std::size_t count) {
  if (count < 8) return {};
  const bool little = data[0] == 'I' && data[1] == 'I' && data[2] == 42 && data[3] == 0;
  if (!little && !(data[0] == 'M' && data[1] == 'M' && data[2] == 0 && data[3] == 42)) return {};
  const BoundedBytes file(data, count, little);
  std::uint64_t directory = 0, entries = 0;
  if (!file.number(4, 4, directory) || !file.number(directory, 2, entries) ||
      !file.has(directory + 2, kEntry * entries) || entries >= 0xFFFF ||
      !plainInks(file, directory, entries)) {
    return {};
  }
  // The new directory after the file, on a word boundary; the old one's
  // values that lie elsewhere stay where they are.
  std::vector<unsigned char> bytes(data, data + count);
  bytes.resize((count + 3) & ~std::size_t{3}, 0);
  const std::size_t at = bytes.size();
  if (at + 2 + kEntry * (entries + 1) + 4 > 0xFFFFFFFFu) return {};
  bytes.resize(at + 2 + kEntry * (entries + 1) + 4, 0);
  put(bytes, 4, static_cast<std::uint32_t>(at), 4, little);
  put(bytes, at, static_cast<std::uint32_t>(entries + 1), 2, little);
  std::size_t to = at + 2;
  bool extra = false;
  for (std::uint64_t i = 0; i < entries; ++i, to += kEntry) {
    const std::size_t from = directory + 2 + kEntry * i;
    std::uint64_t tag = 0;
    file.number(from, 2, tag);
    // Tags stay in ascending order, as the decoder expects them.
    if (!extra && tag > kExtraSamples) {
      putExtraSamples(bytes, to, little);
      to += kEntry;
      extra = true;
    }
    std::copy(data + from, data + from + kEntry, bytes.begin() + static_cast<std::ptrdiff_t>(to));
    if (tag == kPhotometric) put(bytes, to + 8, 2, 2, little);  // RGB
  }
  if (!extra) putExtraSamples(bytes, to, little);
  return bytes;
}

}  // namespace montaja
