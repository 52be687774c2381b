/*
 * Builds HEIF test files in two ways. One goes through libheif: heifFile encodes a single picture
 * and heifTiledFile a grid of encoded tiles. The other is heifGridFile, which takes one tile file
 * made by libheif, keeps that tile's coded data and decoder configuration, and assembles a new
 * meta box around them with the oddities a HeifGrid asks for. HevcBits writes HEVC bitstreams and
 * PayloadBits reads them, so a tile's SPS can be rewritten to another size. heifSlices finds the
 * coded slice NAL units in mdat, and heifWithLostSlices relabels chosen ones as filler data.
 */
#include "tests/support/heif_samples.h"

#include <algorithm>
#include <string>

namespace montaja::test {
namespace {

// The libheif writer callback: userdata is the output vector, and the function always reports
// success.
heif_error appendBytes(heif_context*, const void* data, size_t size, void* userdata) {
  auto* out = static_cast<std::vector<unsigned char>*>(userdata);
  out->insert(out->end(), static_cast<const unsigned char*>(data),
              static_cast<const unsigned char*>(data) + size);
  return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
}

heif_chroma chromaOf(int bits, bool alpha) {
  // Above 8 bits each channel is a 16-bit little-endian word.
  if (bits > 8) return alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE;
  return alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB;
}

// An RGB(A) picture of `width` x `height` whose pixel (x, y) is the
// sample's (x0 + x, y0 + y).
heif_image* filledImage(int width, int height, int bits, bool alpha, const HeifSample& sample, int x0,
                        int y0) {
  heif_image* image = nullptr;
  heif_image_create(width, height, heif_colorspace_RGB, chromaOf(bits, alpha), &image);
  // Rows are addressed through the stride returned below, which may exceed width times channels
  // times bytes per sample.
  heif_image_add_plane(image, heif_channel_interleaved, width, height, bits);
  int stride = 0;
  std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
  const int channels = alpha ? 4 : 3;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < channels; ++c) {
        // The offsets x0 and y0 let neighbouring tiles continue one sample pattern instead of each
        // starting at the origin.
        const int value = sample(x0 + x, y0 + y, c), at = x * channels + c;
        if (bits > 8) {
          reinterpret_cast<std::uint16_t*>(plane + y * stride)[at] = static_cast<std::uint16_t>(value);
        } else {
          plane[y * stride + at] = static_cast<std::uint8_t>(value);
        }
      }
    }
  }
  return image;
}

// libheif's encoder of `format` at the tests' quality with `parameters`, or none.
heif_encoder* encoderFor(heif_context* context, heif_compression_format format,
                          const HeifEncoderParameters& parameters) {
  heif_encoder* encoder = nullptr;
  // A null return means libheif has no encoder for the format, and callers then return an empty
  // vector.
  if (heif_context_get_encoder_for_format(context, format, &encoder).code != heif_error_Ok) return nullptr;
  heif_encoder_set_lossy_quality(encoder, 95);
  for (const auto& [name, value] : parameters) {
    // Return values are ignored, so an unknown parameter name goes unreported.
    heif_encoder_set_parameter_string(encoder, name.c_str(), value.c_str());
  }
  return encoder;
}

}  // namespace

std::vector<unsigned char> heifFile(heif_compression_format format, int width, int height,
                                    int bits, bool alpha, const HeifSample& sample,
                                    const heif_color_profile_nclx* nclx,
                                    const std::vector<unsigned char>& icc,
                                    const HeifEncoderParameters& parameters,
                                    heif_orientation orientation) {
  heif_context* context = heif_context_alloc();
  heif_encoder* encoder = encoderFor(context, format, parameters);
  std::vector<unsigned char> bytes;
  if (!encoder) {
    heif_context_free(context);
    return bytes;
  }
  // The AV1 encoder takes deep samples only at full chroma resolution.
  if (bits > 8 && format == heif_compression_AV1) {
    heif_encoder_set_parameter_string(encoder, "chroma", "444");
  }
  heif_image* image = filledImage(width, height, bits, alpha, sample, 0, 0);
  if (!icc.empty()) heif_image_set_raw_color_profile(image, "prof", icc.data(), icc.size());
  // libheif writes no nclx box unless told to.
  const bool turned = orientation != heif_orientation_normal;
  // Options are allocated only when needed; passing nullptr lets libheif use its defaults.
  heif_encoding_options* options = nclx || turned ? heif_encoding_options_alloc() : nullptr;
  if (turned) options->image_orientation = orientation;  // irot and imir boxes
  if (nclx) {
    heif_image_set_nclx_color_profile(image, nclx);
    // The options field takes a non-const pointer; libheif only reads it here.
    options->output_nclx_profile = const_cast<heif_color_profile_nclx*>(nclx);
    options->macOS_compatibility_workaround_no_nclx_profile = 0;
  }
  const heif_error encoded = heif_context_encode_image(context, image, encoder, options, nullptr);
  if (options) heif_encoding_options_free(options);
  // Writes only after a successful encode; otherwise the result is empty.
  if (encoded.code == heif_error_Ok) {
    heif_writer writer{1, appendBytes};
    heif_context_write(context, &writer, &bytes);
  }
  heif_image_release(image);
  heif_encoder_release(encoder);
  heif_context_free(context);
  return bytes;
}

}  // namespace montaja::test

namespace montaja::test {

std::vector<unsigned char> heifTiledFile(const HeifTiledPicture& picture) {
  heif_context* context = heif_context_alloc();
  heif_encoder* encoder = encoderFor(context, heif_compression_HEVC, picture.parameters);
  // Rounds up, so a 100-pixel-wide picture in 64-pixel tiles needs 2 columns.
  const int columns = (picture.width + picture.tileWidth - 1) / picture.tileWidth;
  const int rows = (picture.height + picture.tileHeight - 1) / picture.tileHeight;
  heif_image_handle* grid = nullptr;
  heif_encoding_options* options = heif_encoding_options_alloc();
  // written starts false when there is no encoder, so the loops below never run.
  bool written = encoder && heif_context_add_grid_image(context, picture.width, picture.height, columns,
                                                        rows, options, &grid).code == heif_error_Ok;
  for (int y = 0; written && y < rows; ++y) {
    for (int x = 0; written && x < columns; ++x) {
      // Edge tiles are encoded whole, so sample is also asked for coordinates past the picture's
      // width and height.
      heif_image* tile = filledImage(picture.tileWidth, picture.tileHeight, picture.bits, picture.alpha,
                                     picture.sample, x * picture.tileWidth, y * picture.tileHeight);
      if (!picture.icc.empty()) {
        heif_image_set_raw_color_profile(tile, "prof", picture.icc.data(), picture.icc.size());
      }
      written = heif_context_add_image_tile(context, grid, x, y, tile, encoder).code == heif_error_Ok;
      heif_image_release(tile);
    }
  }
  std::vector<unsigned char> bytes;
  // Without a primary item set to the grid, nothing is written.
  if (written && heif_context_set_primary_image(context, grid).code == heif_error_Ok) {
    heif_writer writer{1, appendBytes};
    heif_context_write(context, &writer, &bytes);
  }
  if (grid) heif_image_handle_release(grid);
  heif_encoding_options_free(options);  // the grid kept them until written
  if (encoder) heif_encoder_release(encoder);
  heif_context_free(context);
  return bytes;
}

}  // namespace montaja::test

namespace montaja::test {

void HevcBits::put(std::uint64_t value, int bits) {
  // Most significant bit first.
  for (int i = bits - 1; i >= 0; --i) bits_.push_back((value >> i) & 1);
}

void HevcBits::putUe(std::uint64_t value) {
  int length = 0;
  while ((value + 1) >> (length + 1)) ++length;
  put(0, length);
  put(value + 1, length + 1);
}

std::vector<unsigned char> HevcBits::nal(int type) const {
  std::vector<bool> bits = bits_;
  // The RBSP stop bit, then zero bits up to a byte boundary.
  bits.push_back(true);  // the stop bit
  while (bits.size() % 8) bits.push_back(false);
  // The two-byte NAL header: the type in bits 1 to 6 of the first byte, layer id 0, and temporal
  // id plus one equal to 1.
  std::vector<unsigned char> out = {static_cast<unsigned char>(type << 1), 1};
  int zeros = 0;
  for (std::size_t at = 0; at < bits.size(); at += 8) {
    unsigned char byte = 0;
    for (int i = 0; i < 8; ++i) byte = static_cast<unsigned char>(byte << 1 | bits[at + i]);
    // Emulation prevention: after two zero bytes, a byte of 0 to 3 gets a 03 in front. For
    // example, 00 00 01 becomes 00 00 03 01, and the zero count restarts.
    if (zeros >= 2 && byte <= 3) out.push_back(3), zeros = 0;
    out.push_back(byte);
    zeros = byte == 0 ? zeros + 1 : 0;
  }
  return out;
}

namespace {

using Bytes = std::vector<unsigned char>;

void putNumber(Bytes& out, std::uint64_t value, int bytes) {
  // Big-endian, keeping only the low `bytes` bytes of value.
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

Bytes box(const char* type, const Bytes& body, int version = -1) {
  Bytes out;
  // The size counts the 8-byte header, plus 4 for a full box's version and flags.
  putNumber(out, body.size() + 8 + (version >= 0 ? 4 : 0), 4);
  out.insert(out.end(), type, type + 4);
  // The version goes in the top byte and the flags stay zero.
  if (version >= 0) putNumber(out, static_cast<std::uint64_t>(version) << 24, 4);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The body of the first box of `type` found anywhere in `file` (boxes of
// a libheif file do not hide their type in other bytes before it).
Bytes wholeBox(const Bytes& file, const char* type) {
  for (std::size_t at = 4; at + 4 <= file.size(); ++at) {
    if (std::equal(type, type + 4, file.begin() + at)) {
      // The size is the big-endian word just before the type, which is why the scan starts at 4.
      const std::size_t size = std::size_t{file[at - 4]} << 24 | file[at - 3] << 16 |
                               file[at - 2] << 8 | file[at - 1];
      return Bytes(file.begin() + at - 4, file.begin() + at - 4 + size);
    }
  }
  return Bytes();
}

// The bits of a NAL unit's payload, without its emulation prevention bytes.
class PayloadBits {
 public:
  explicit PayloadBits(const Bytes& nal) {
    int zeros = 0;
    // Skips the two-byte NAL header.
    for (std::size_t at = 2; at < nal.size(); ++at) {
      // A 03 after two zeros is an emulation prevention byte and is dropped.
      if (zeros >= 2 && nal[at] == 3) {
        zeros = 0;
        continue;
      }
      for (int i = 7; i >= 0; --i) bits_.push_back((nal[at] >> i) & 1);
      zeros = nal[at] == 0 ? zeros + 1 : 0;
    }
    while (!bits_.empty() && !bits_.back()) bits_.pop_back();
    if (!bits_.empty()) bits_.pop_back();  // the stop bit
  }
  std::uint64_t get(int bits) {
    std::uint64_t value = 0;
    // Reads past the end yield zero bits.
    for (int i = 0; i < bits; ++i) value = value << 1 | (at_ < bits_.size() && bits_[at_++]);
    return value;
  }
  std::uint64_t getUe() {
    int zeros = 0;
    while (at_ < bits_.size() && !bits_[at_]) ++zeros, ++at_;
    // Counts n leading zeros, then reads n + 1 bits and subtracts one: 00100 gives 2 zeros, then
    // 100 = 4, so the result is 3.
    return get(zeros + 1) - 1;
  }
  bool done() const { return at_ >= bits_.size(); }

 private:
  std::vector<bool> bits_;
  std::size_t at_ = 0;
};

// An SPS of one sub-layer (as libheif's HEVC encoder writes) with its
// picture size and conformance window replaced, the rest kept.
Bytes resizedSps(const Bytes& sps, const SpsSize& size) {
  PayloadBits in(sps);
  HevcBits out;
  // The 4-bit VPS id, the 3-bit maximum sub-layers minus one (0) and the nesting flag.
  out.put(in.get(8), 8);    // parameter set ids, one sub-layer
  out.put(in.get(48), 48);  // the profile, tier and level: 96 bits
  out.put(in.get(48), 48);
  out.putUe(in.getUe());    // its id
  const std::uint64_t chroma = in.getUe();
  out.putUe(chroma);
  if (chroma == 3) out.put(in.get(1), 1);
  // Drops the old width and height.
  in.getUe(), in.getUe();
  // Drops the old conformance window's four offsets when its flag is set.
  if (in.get(1)) in.getUe(), in.getUe(), in.getUe(), in.getUe();
  out.putUe(size.width);
  out.putUe(size.height);
  const bool cropped = size.cropRight || size.cropBottom;
  out.put(cropped, 1);
  if (cropped) {
    out.putUe(0);
    // Window offsets are in chroma units: horizontally halved for 4:2:0 and 4:2:2, vertically only
    // for 4:2:0. A cropRight of 6 in 4:2:0 is written as 3, and odd crops are rounded down.
    out.putUe(size.cropRight / (chroma == 1 || chroma == 2 ? 2 : 1));
    out.putUe(0);
    out.putUe(size.cropBottom / (chroma == 1 ? 2 : 1));
  }
  while (!in.done()) out.put(in.get(1), 1);
  // 33 is the SPS NAL type.
  return out.nal(33);
}

// The SPS NAL units of an hvcC box (header included).
std::vector<Bytes> spsOf(const Bytes& hvcC) {
  std::vector<Bytes> found;
  // The body begins after the 8-byte box header. Byte 22 of the body counts the arrays, which
  // start at 23. Each array has a type byte (low 6 bits), a 2-byte unit count, and units that each
  // carry a 2-byte length.
  std::size_t at = 8 + 23;
  for (int array = 0; array < hvcC[8 + 22] && at + 3 <= hvcC.size(); ++array) {
    const int type = hvcC[at] & 63, count = hvcC[at + 1] << 8 | hvcC[at + 2];
    at += 3;
    for (int i = 0; i < count; ++i) {
      const std::size_t length = hvcC[at] << 8 | hvcC[at + 1];
      if (type == 33) found.emplace_back(hvcC.begin() + at + 2, hvcC.begin() + at + 2 + length);
      at += 2 + length;
    }
  }
  return found;
}

// The tile's own SPS rewritten to each size.
std::vector<Bytes> spsSized(const Bytes& hvcC, const std::vector<SpsSize>& sizes) {
  std::vector<Bytes> out;
  // Every size starts from the tile's first SPS; at(0) throws when hvcC holds none.
  for (const SpsSize& size : sizes) out.push_back(resizedSps(spsOf(hvcC).at(0), size));
  return out;
}

// The hvcC box with its SPS array's units replaced by `sps`.
Bytes withSps(const Bytes& hvcC, const std::vector<Bytes>& sps) {
  // The first 23 body bytes are kept, including the array count, which stays the same.
  Bytes body(hvcC.begin() + 8, hvcC.begin() + 8 + 23);
  std::size_t at = 8 + 23;
  for (int array = 0; array < hvcC[8 + 22]; ++array) {
    const std::size_t start = at;
    const int type = hvcC[at] & 63, count = hvcC[at + 1] << 8 | hvcC[at + 2];
    at += 3;
    for (int i = 0; i < count; ++i) at += 2 + (hvcC[at] << 8 | hvcC[at + 1]);
    if (type != 33) {
      body.insert(body.end(), hvcC.begin() + start, hvcC.begin() + at);
      continue;
    }
    // The SPS array keeps its first byte (completeness flag and type) but gets the new unit count
    // and units.
    body.push_back(hvcC[start]);
    putNumber(body, sps.size(), 2);
    for (const Bytes& unit : sps) putNumber(body, unit.size(), 2), body = body + unit;
  }
  return box("hvcC", body);
}

Bytes ispe(std::uint32_t width, std::uint32_t height) {
  Bytes body;
  putNumber(body, width, 4);
  putNumber(body, height, 4);
  return box("ispe", body, 0);
}

Bytes infe(int id, const char* type, int version = 2) {
  Bytes body;
  putNumber(body, id, 2);
  putNumber(body, 0, 2);
  body.insert(body.end(), type, type + 4);
  body.push_back(0);
  // The body always has the version 2 layout of id, protection index, item type and empty name;
  // version changes only the header.
  return box("infe", body, version);
}

// Tile dimensions as the tile's own ispe says.
void tileSize(const Bytes& tile, std::uint32_t& width, std::uint32_t& height) {
  const Bytes found = wholeBox(tile, "ispe");
  // After the 8-byte header and 4 bytes of version and flags, the width is at 12 and the height at
  // 16. A missing or short ispe gives 0 x 0.
  width = found.size() >= 20 ? found[12] << 24 | found[13] << 16 | found[14] << 8 | found[15] : 0;
  height = found.size() >= 20 ? found[16] << 24 | found[17] << 16 | found[18] << 8 | found[19] : 0;
}

// The grid's or overlay's data, of `width` x `height` pixels.
Bytes derivedData(const HeifGrid& grid, std::uint32_t width, std::uint32_t height) {
  const int tiles = grid.columns * grid.rows;
  // Fields become 32-bit, with flag bit 0 set, as soon as either side exceeds 16 bits.
  const bool wide = width > 0xFFFF || height > 0xFFFF;
  // Version 0, then the flags byte.
  Bytes data = {0, static_cast<unsigned char>(wide ? 1 : 0)};
  if (grid.overlay) {
    data.insert(data.end(), 8, 0);  // the canvas fill
  } else {
    // A grid stores rows minus one and columns minus one; an overlay instead stores a canvas fill
    // and then an offset for each layer.
    data.push_back(static_cast<unsigned char>(grid.rows - 1));
    data.push_back(static_cast<unsigned char>(grid.columns - 1));
  }
  putNumber(data, width, wide ? 4 : 2);
  putNumber(data, height, wide ? 4 : 2);
  for (int i = 0; grid.overlay && i < tiles; ++i) {
    const auto place = i < static_cast<int>(grid.layerOffsets.size()) ? grid.layerOffsets[i]
                                                                       : std::make_pair(0, 0);
    putNumber(data, static_cast<std::uint32_t>(place.first), wide ? 4 : 2);
    putNumber(data, static_cast<std::uint32_t>(place.second), wide ? 4 : 2);
  }
  return data;
}

// The tile's coded data, after the SPS units asked for ahead of it.
Bytes tileData(const HeifGrid& grid) {
  // The tile's mdat, from which the 8-byte header is cut below.
  const Bytes mdat = wholeBox(grid.tile, "mdat");
  Bytes data;
  // Each in-band SPS gets a 4-byte length prefix and goes ahead of the tile's own NAL units.
  for (const Bytes& unit : spsSized(wholeBox(grid.tile, "hvcC"), grid.inBandSps)) {
    putNumber(data, unit.size(), 4);
    data = data + unit;
  }
  return data + Bytes(mdat.begin() + 8, mdat.end());
}

// The tile's decoder configuration box.
Bytes tileConfig(const HeifGrid& grid) {
  const Bytes av1C = wholeBox(grid.tile, "av1C"), hvcC = wholeBox(grid.tile, "hvcC");
  if (!av1C.empty()) return av1C;
  // An AV1 tile keeps its av1C as is; an HEVC tile's hvcC gets its SPS units replaced only when
  // configSps asks.
  return grid.configSps.empty() ? hvcC : withSps(hvcC, spsSized(hvcC, grid.configSps));
}

// Items: 1 the grid (or overlay), 2.. the tiles, then the identity item.
Bytes meta(const HeifGrid& grid, std::uint64_t tileOffset, std::uint64_t tileLength) {
  // Missing tiles lose their iloc, infe and ipma entries, but dimg below still references all ids
  // 2 to tiles + 1.
  const int tiles = grid.columns * grid.rows, present = tiles - grid.missingTiles;
  const int identity = tiles + 2;
  Bytes hdlr(4, 0);
  hdlr.insert(hdlr.end(), {'p', 'i', 'c', 't'});
  hdlr.insert(hdlr.end(), 13, 0);
  Bytes pitm;
  // The primary item is tile 2 when primaryTile is set, otherwise the identity item when asked
  // for, otherwise the grid.
  putNumber(pitm, grid.primaryTile ? 2 : grid.identity ? identity : 1, 2);
  Bytes boxes = box("hdlr", hdlr, 0) + box("pitm", pitm, 0);
  // A second pitm, naming item 2, placed after the real one.
  if (grid.decoyPitmLast) {
    Bytes decoy;
    putNumber(decoy, 2, 2);
    boxes = boxes + box("pitm", decoy, 0);
  }
  const int items = 1 + present + (grid.identity ? 1 : 0);
  const int baseBytes = grid.ilocBaseOffsetBytes;
  // Version 1 iloc: offset and length sizes of 4 in the first byte, and the base offset size in
  // the high nibble of the second, with index size 0.
  Bytes iloc = {0x44, static_cast<unsigned char>(baseBytes << 4)};  // 4-byte offsets and lengths
  putNumber(iloc, items + (grid.secondIloc ? 1 : 0), 2);
  const Bytes gridData = derivedData(grid, grid.width, grid.height);
  // The bytes from `offset` in `pieces` extents, the last taking the rest.
  auto location = [&](int id, int method, std::uint64_t offset, std::uint64_t length, int pieces = 1) {
    putNumber(iloc, id, 2);
    putNumber(iloc, method, 2);
    putNumber(iloc, 0, 2);
    iloc.insert(iloc.end(), baseBytes, 0);
    putNumber(iloc, pieces, 2);
    for (int piece = 0; piece < pieces; ++piece) {
      // With length 10 in 3 pieces, the extents are 3, 3 and 4 bytes long.
      const std::uint64_t from = offset + piece * (length / pieces);
      putNumber(iloc, from, 4);
      putNumber(iloc, piece + 1 < pieces ? length / pieces : offset + length - from, 4);
    }
  };
  // The grid's data sits in idat (construction method 1), so its offset counts from the start of
  // idat.
  location(1, 1, 0, gridData.size());
  Bytes idat = gridData;
  if (grid.secondIloc) {
    const Bytes declared = derivedData(grid, grid.declaredWidth, grid.declaredHeight);
    // A second location for item 1, pointing at data that declares declaredWidth x declaredHeight,
    // appended after the first in idat.
    location(1, 1, idat.size(), declared.size());
    idat = idat + declared;
  }
  // Every present tile points at the same coded data in mdat.
  for (int i = 0; i < present; ++i) location(i + 2, 0, tileOffset, tileLength, grid.tilePieces);
  // The identity item's single extent has zero length.
  if (grid.identity) location(identity, 0, tileOffset, 0);
  const bool av1 = !wholeBox(grid.tile, "av1C").empty();
  Bytes iinf;
  putNumber(iinf, items + (grid.secondInfe ? 1 : 0), 2);
  iinf = iinf + infe(1, grid.overlay ? "iovl" : "grid", grid.damagedInfe ? 1 : 2);
  if (grid.secondInfe) iinf = iinf + infe(1, "iden");
  for (int i = 0; i < present; ++i) iinf = iinf + infe(i + 2, av1 ? "av01" : "hvc1");
  if (grid.identity) iinf = iinf + infe(identity, "iden");
  Bytes dimg;
  putNumber(dimg, 1, 2);
  putNumber(dimg, tiles, 2);
  for (int i = 0; i < tiles; ++i) putNumber(dimg, i + 2, 2);
  Bytes references = box("dimg", dimg);
  // A second dimg from item 1 to item 2 only: the from-id, a count of 1 and the to-id.
  if (grid.secondDimg) references = references + box("dimg", {0, 1, 0, 1, 0, 2});
  // The identity item is derived from item 1.
  if (grid.identity) {
    Bytes iden;
    putNumber(iden, identity, 2);
    putNumber(iden, 1, 2);
    putNumber(iden, 1, 2);
    references = references + box("dimg", iden);
  }
  std::uint32_t tileWidth = 0, tileHeight = 0;
  tileSize(grid.tile, tileWidth, tileHeight);
  // Property indices count from 1: the tile's configuration is 1, the tile's ispe is 2, and the
  // declared-size ispe is 3.
  const Bytes ipco = box("ipco", tileConfig(grid) +
                                     ispe(grid.tileDeclaredWidth ? grid.tileDeclaredWidth : tileWidth,
                                          grid.tileDeclaredHeight ? grid.tileDeclaredHeight : tileHeight) +
                                     ispe(grid.declaredWidth, grid.declaredHeight));
  Bytes ipma;
  // Version 0 with zero flags means each association is a 1-byte index whose top bit marks it
  // essential.
  putNumber(ipma, items + (grid.secondIpma ? 1 : 0), 4);
  auto associate = [&](int id, std::vector<unsigned char> properties) {
    putNumber(ipma, id, 2);
    ipma.push_back(static_cast<unsigned char>(properties.size()));
    ipma.insert(ipma.end(), properties.begin(), properties.end());
  };
  associate(1, {3});
  if (grid.secondIpma) associate(1, {3});
  // 0x81 makes the configuration essential; tiles also get their ispe (2), while the grid and
  // identity items get the declared size (3).
  for (int i = 0; i < present; ++i) associate(i + 2, {0x81, 2});
  if (grid.identity) associate(identity, {3});
  return box("meta", boxes + box("iloc", iloc, 1) + box("iinf", iinf, 0) +
                         box("iref", references, 0) + box("idat", idat) +
                         box("iprp", ipco + box("ipma", ipma, 0)), 0);
}

}  // namespace

std::vector<unsigned char> heifGridFile(const HeifGrid& grid) {
  const Bytes ftyp = box("ftyp", {'h', 'e', 'i', 'c', 0, 0, 0, 0, 'm', 'i', 'f', '1', 'h', 'e', 'i', 'c'});
  const Bytes data = tileData(grid);
  // The meta box's size does not depend on the offsets it holds.
  const std::size_t before = ftyp.size() + meta(grid, 0, data.size()).size();
  return ftyp + meta(grid, before + 8, data.size()) + box("mdat", data);
}

}  // namespace montaja::test

namespace montaja::test {
namespace {

std::size_t bigEndian(const std::vector<unsigned char>& bytes, std::size_t at) {
  return std::size_t{bytes[at]} << 24 | std::size_t{bytes[at + 1]} << 16 |
         std::size_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

}  // namespace

std::vector<unsigned char> heifInSlices(int side, int slices) {
  // 64-pixel CTUs, with the picture split into the given number of slices.
  return heifFile(heif_compression_HEVC, side, side, 8, false,
                  [](int x, int y, int c) { return (x * 5 + y * 3 + c * 70) % 256; }, nullptr, {},
                  {{"x265:ctu", "64"}, {"x265:slices", std::to_string(slices)}});
}

std::vector<std::size_t> heifSlices(const std::vector<unsigned char>& file) {
  std::size_t at = 0;
  while (at + 8 <= file.size() && !std::equal(file.begin() + at + 4, file.begin() + at + 8, "mdat")) {
    // Walks the top-level boxes until mdat; a size below 8 still advances 8 bytes, so the walk
    // cannot stall.
    at += std::max<std::size_t>(bigEndian(file, at), 8);
  }
  std::vector<std::size_t> found;
  if (at + 8 > file.size()) return found;
  // Stops at the file's end even when mdat claims more.
  const std::size_t end = std::min(file.size(), at + bigEndian(file, at));
  // The units in mdat are read with 4-byte length prefixes.
  for (at += 8; at + 5 <= end; at += 4 + bigEndian(file, at)) {
    // The NAL type is bits 1 to 6 of the first header byte; types below 32 are coded slice
    // segments. Each offset points at that header byte.
    if ((file[at + 4] >> 1 & 0x3F) < 32) found.push_back(at + 4);  // coded slice segments
  }
  return found;
}

std::vector<unsigned char> heifWithLostSlices(std::vector<unsigned char> file,
                                              const std::vector<int>& lost) {
  const std::vector<std::size_t> at = heifSlices(file);
  constexpr int kFillerData = 38;
  for (const int slice : lost) {
    // Keeps the forbidden bit and the layer id's high bit (0x81) and replaces the type with 38,
    // the filler data type, so the slice is dropped from decoding.
    file[at[slice]] = static_cast<unsigned char>((file[at[slice]] & 0x81) | kFillerData << 1);
  }
  return file;
}

}  // namespace montaja::test
