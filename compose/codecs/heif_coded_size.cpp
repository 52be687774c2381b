#include "compose/codecs/heif_coded_size.h"

#include <vector>

#include "compose/codecs/av1_sequence_header.h"
#include "compose/codecs/hevc_sps.h"

namespace montaja {
namespace {

// An encoder pads a picture to whole coding tree blocks, of 64 samples at
// most: a window cropping more hides a picture far larger than it shows.
constexpr std::uint64_t kMaxCrop = 64;
constexpr int kHevcSps = 33;
constexpr int kAv1SequenceHeader = 1;

std::string sizeText(std::uint64_t width, std::uint64_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

struct Expected {
  std::uint64_t width, height;
  std::string refusal;
  bool seen = false;
};

// One SPS against the declared size.
void checkSps(const BoundedBytes& nal, Expected& expected) {
  if (!expected.refusal.empty() || (nal.byteAt(0) >> 1 & 63) != kHevcSps) return;
  expected.seen = true;
  HevcPictureSize size;
  if (!readHevcSps(nal.at(0), nal.size(), size)) {
    expected.refusal = "'s HEVC sequence parameter set cannot be read";
  } else if (size.width != expected.width || size.height != expected.height) {
    expected.refusal = " is coded as " + sizeText(size.width, size.height) + " pixels, not the " +
                       sizeText(expected.width, expected.height) + " it declares";
  } else if (size.codedWidth - size.width >= kMaxCrop || size.codedHeight - size.height >= kMaxCrop) {
    expected.refusal = " is coded as " + sizeText(size.codedWidth, size.codedHeight) +
                       " pixels, cropped to the " + sizeText(size.width, size.height) +
                       " it declares; montaja reads no crop of " + std::to_string(kMaxCrop) + " pixels or more";
  }
}

// hvcC: 22 bytes, the NAL unit size's bytes less one in the last two bits of
// the 22nd, then arrays of NAL units, each after its 16-bit size. A unit's
// own header, not its array, says what it is.
std::string hevcRefusal(const BoundedBytes& config, const BoundedBytes& data, Expected& expected) {
  std::uint64_t arrays = 0;
  if (!config.number(22, 1, arrays)) return "'s HEVC decoder configuration (hvcC) is cut short";
  const int sizeBytes = (config.byteAt(21) & 3) + 1;
  if (sizeBytes != 4) {
    return "'s HEVC decoder configuration gives NAL unit sizes in " + std::to_string(sizeBytes) +
           " bytes; montaja's decoder reads them in 4";
  }
  std::size_t at = 23;
  for (std::uint64_t array = 0; array < arrays; ++array) {
    std::uint64_t units = 0, length = 0;
    if (!config.number(at + 1, 2, units)) return "'s HEVC decoder configuration (hvcC) is cut short";
    at += 3;
    for (std::uint64_t unit = 0; unit < units; ++unit, at += 2 + length) {
      if (!config.number(at, 2, length) || !config.has(at + 2, length)) {
        return "'s HEVC decoder configuration (hvcC) is cut short";
      }
      checkSps(BoundedBytes(config.at(at + 2), length), expected);
    }
  }
  // The data's units, as far as they are whole: the decoder takes none past
  // one cut short.
  std::uint64_t length = 0;
  for (std::size_t at = 0; data.number(at, 4, length) && data.has(at + 4, length); at += 4 + length) {
    checkSps(BoundedBytes(data.at(at + 4), length), expected);
  }
  if (!expected.refusal.empty()) return expected.refusal;
  return expected.seen ? std::string() : "'s HEVC stream holds no sequence parameter set";
}

// The OBU at `at` of `stream`: its whole length (header, size field and
// payload) into `length`, false when it is not whole. Without a size field
// it runs to the stream's end.
bool obuLength(const BoundedBytes& stream, std::size_t at, std::uint64_t& length) {
  const int header = stream.byteAt(at);
  if (header < 0) return false;
  std::size_t payload = at + ((header & 4) ? 2 : 1);
  std::uint64_t size = stream.has(payload, 0) ? stream.size() - payload : 0;
  if (header & 2) {
    // leb128: seven bits a byte, at most eight bytes, at most 32 bits.
    size = 0;
    int byte = 0x80;
    for (int i = 0; i < 8 && (byte & 0x80); ++i, ++payload) {
      byte = stream.byteAt(payload);
      if (byte < 0) return false;
      size |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * i);
    }
    if ((byte & 0x80) || size > 0xFFFFFFFFu) return false;
  }
  if (!stream.has(payload, size)) return false;
  length = payload - at + size;
  return true;
}

// av1C: four bytes, then the configuration OBUs, which the decoder is given
// in one stream with the data after them.
std::string av1Refusal(const BoundedBytes& config, const BoundedBytes& data, Expected& expected) {
  if (!config.has(0, 4)) return "'s AV1 decoder configuration (av1C) is cut short";
  std::vector<unsigned char> bytes(config.at(4), config.at(4) + (config.size() - 4));
  bytes.insert(bytes.end(), data.at(0), data.at(0) + data.size());
  const BoundedBytes stream(bytes.data(), bytes.size());
  std::uint64_t length = 0;
  for (std::size_t at = 0; obuLength(stream, at, length); at += length) {
    if ((stream.byteAt(at) >> 3 & 15) != kAv1SequenceHeader) continue;
    expected.seen = true;
    std::uint64_t width = 0, height = 0;
    if (!readAv1SequenceHeader(stream.at(at), length, width, height)) {
      return "'s AV1 sequence header cannot be read";
    }
    if (width != expected.width || height != expected.height) {
      return " is coded in frames of up to " + sizeText(width, height) + " pixels, not the " +
             sizeText(expected.width, expected.height) + " it declares";
    }
  }
  return expected.seen ? std::string() : "'s AV1 stream holds no sequence header";
}

}  // namespace

std::string codedSizeRefusal(const std::string& type, const BoundedBytes& config,
                             const BoundedBytes& data, std::uint64_t width, std::uint64_t height) {
  Expected expected{width, height, std::string()};
  return type == "hvc1" ? hevcRefusal(config, data, expected) : av1Refusal(config, data, expected);
}

}  // namespace montaja
