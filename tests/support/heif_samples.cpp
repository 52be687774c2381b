#include "tests/support/heif_samples.h"

#include <algorithm>

namespace montaja::test {
namespace {

heif_error appendBytes(heif_context*, const void* data, size_t size, void* userdata) {
  auto* out = static_cast<std::vector<unsigned char>*>(userdata);
  out->insert(out->end(), static_cast<const unsigned char*>(data),
              static_cast<const unsigned char*>(data) + size);
  return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
}

heif_chroma chromaOf(int bits, bool alpha) {
  if (bits > 8) return alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE;
  return alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB;
}

}  // namespace

std::vector<unsigned char> heifFile(heif_compression_format format, int width, int height,
                                    int bits, bool alpha, const HeifSample& sample,
                                    const heif_color_profile_nclx* nclx,
                                    const std::vector<unsigned char>& icc) {
  heif_context* context = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  std::vector<unsigned char> bytes;
  if (heif_context_get_encoder_for_format(context, format, &encoder).code != heif_error_Ok) {
    heif_context_free(context);
    return bytes;
  }
  heif_encoder_set_lossy_quality(encoder, 95);
  // The AV1 encoder takes deep samples only at full chroma resolution.
  if (bits > 8 && format == heif_compression_AV1) {
    heif_encoder_set_parameter_string(encoder, "chroma", "444");
  }
  heif_image* image = nullptr;
  heif_image_create(width, height, heif_colorspace_RGB, chromaOf(bits, alpha), &image);
  heif_image_add_plane(image, heif_channel_interleaved, width, height, bits);
  int stride = 0;
  std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
  const int channels = alpha ? 4 : 3;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < channels; ++c) {
        const int value = sample(x, y, c), at = x * channels + c;
        if (bits > 8) {
          reinterpret_cast<std::uint16_t*>(plane + y * stride)[at] = static_cast<std::uint16_t>(value);
        } else {
          plane[y * stride + at] = static_cast<std::uint8_t>(value);
        }
      }
    }
  }
  if (!icc.empty()) heif_image_set_raw_color_profile(image, "prof", icc.data(), icc.size());
  // libheif writes no nclx box unless told to.
  heif_encoding_options* options = nclx ? heif_encoding_options_alloc() : nullptr;
  if (nclx) {
    heif_image_set_nclx_color_profile(image, nclx);
    options->output_nclx_profile = const_cast<heif_color_profile_nclx*>(nclx);
    options->macOS_compatibility_workaround_no_nclx_profile = 0;
  }
  const heif_error encoded = heif_context_encode_image(context, image, encoder, options, nullptr);
  if (options) heif_encoding_options_free(options);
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
namespace {

using Bytes = std::vector<unsigned char>;

void putNumber(Bytes& out, std::uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

Bytes box(const char* type, const Bytes& body, int version = -1) {
  Bytes out;
  putNumber(out, body.size() + 8 + (version >= 0 ? 4 : 0), 4);
  out.insert(out.end(), type, type + 4);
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
      const std::size_t size = std::size_t{file[at - 4]} << 24 | file[at - 3] << 16 |
                               file[at - 2] << 8 | file[at - 1];
      return Bytes(file.begin() + at - 4, file.begin() + at - 4 + size);
    }
  }
  return Bytes();
}

Bytes ispe(std::uint32_t width, std::uint32_t height) {
  Bytes body;
  putNumber(body, width, 4);
  putNumber(body, height, 4);
  return box("ispe", body, 0);
}

Bytes infe(int id, const char* type) {
  Bytes body;
  putNumber(body, id, 2);
  putNumber(body, 0, 2);
  body.insert(body.end(), type, type + 4);
  body.push_back(0);
  return box("infe", body, 2);
}

// Tile dimensions as the tile's own ispe says.
void tileSize(const Bytes& tile, std::uint32_t& width, std::uint32_t& height) {
  const Bytes found = wholeBox(tile, "ispe");
  width = found.size() >= 20 ? found[12] << 24 | found[13] << 16 | found[14] << 8 | found[15] : 0;
  height = found.size() >= 20 ? found[16] << 24 | found[17] << 16 | found[18] << 8 | found[19] : 0;
}

// Items: 1 the grid (or overlay), 2.. the tiles, then the identity item.
Bytes meta(const HeifGrid& grid, std::uint64_t tileOffset, std::uint64_t tileLength) {
  const int tiles = grid.columns * grid.rows, present = tiles - grid.missingTiles;
  const int identity = tiles + 2;
  Bytes hdlr(4, 0);
  hdlr.insert(hdlr.end(), {'p', 'i', 'c', 't'});
  hdlr.insert(hdlr.end(), 13, 0);
  Bytes pitm;
  putNumber(pitm, grid.identity ? identity : 1, 2);
  Bytes boxes = box("hdlr", hdlr, 0) + box("pitm", pitm, 0);
  if (grid.decoyPitmLast) {
    Bytes decoy;
    putNumber(decoy, 2, 2);
    boxes = boxes + box("pitm", decoy, 0);
  }
  const int items = 1 + present + (grid.identity ? 1 : 0);
  Bytes iloc = {0x44, 0x00};  // 4-byte offsets and lengths, no base offset
  putNumber(iloc, items, 2);
  const bool wide = grid.width > 0xFFFF || grid.height > 0xFFFF;
  Bytes gridData = {0, static_cast<unsigned char>(wide ? 1 : 0)};
  if (grid.overlay) {
    gridData.insert(gridData.end(), 8, 0);  // the canvas fill
  } else {
    gridData.push_back(static_cast<unsigned char>(grid.rows - 1));
    gridData.push_back(static_cast<unsigned char>(grid.columns - 1));
  }
  putNumber(gridData, grid.width, wide ? 4 : 2);
  putNumber(gridData, grid.height, wide ? 4 : 2);
  if (grid.overlay) gridData.insert(gridData.end(), tiles * (wide ? 8 : 4), 0);
  auto location = [&](int id, int method, std::uint64_t offset, std::uint64_t length) {
    putNumber(iloc, id, 2);
    putNumber(iloc, method, 2);
    putNumber(iloc, 0, 2);
    putNumber(iloc, 1, 2);
    putNumber(iloc, offset, 4);
    putNumber(iloc, length, 4);
  };
  location(1, 1, 0, gridData.size());
  for (int i = 0; i < present; ++i) location(i + 2, 0, tileOffset, tileLength);
  if (grid.identity) location(identity, 0, tileOffset, 0);
  Bytes iinf;
  putNumber(iinf, items, 2);
  iinf = iinf + infe(1, grid.overlay ? "iovl" : "grid");
  for (int i = 0; i < present; ++i) iinf = iinf + infe(i + 2, "hvc1");
  if (grid.identity) iinf = iinf + infe(identity, "iden");
  Bytes dimg;
  putNumber(dimg, 1, 2);
  putNumber(dimg, tiles, 2);
  for (int i = 0; i < tiles; ++i) putNumber(dimg, i + 2, 2);
  Bytes references = box("dimg", dimg);
  if (grid.identity) {
    Bytes iden;
    putNumber(iden, identity, 2);
    putNumber(iden, 1, 2);
    putNumber(iden, 1, 2);
    references = references + box("dimg", iden);
  }
  std::uint32_t tileWidth = 0, tileHeight = 0;
  tileSize(grid.tile, tileWidth, tileHeight);
  const Bytes ipco = box("ipco", wholeBox(grid.tile, "hvcC") + ispe(tileWidth, tileHeight) +
                                     ispe(grid.declaredWidth, grid.declaredHeight));
  Bytes ipma;
  putNumber(ipma, items, 4);
  auto associate = [&](int id, std::vector<unsigned char> properties) {
    putNumber(ipma, id, 2);
    ipma.push_back(static_cast<unsigned char>(properties.size()));
    ipma.insert(ipma.end(), properties.begin(), properties.end());
  };
  associate(1, {3});
  for (int i = 0; i < present; ++i) associate(i + 2, {0x81, 2});
  if (grid.identity) associate(identity, {3});
  return box("meta", boxes + box("iloc", iloc, 1) + box("iinf", iinf, 0) +
                         box("iref", references, 0) + box("idat", gridData) +
                         box("iprp", ipco + box("ipma", ipma, 0)), 0);
}

}  // namespace

std::vector<unsigned char> heifGridFile(const HeifGrid& grid) {
  const Bytes ftyp = box("ftyp", {'h', 'e', 'i', 'c', 0, 0, 0, 0, 'm', 'i', 'f', '1', 'h', 'e', 'i', 'c'});
  const Bytes mdat = wholeBox(grid.tile, "mdat");
  const std::uint64_t length = mdat.size() - 8;
  // The meta box's size does not depend on the offsets it holds.
  const std::size_t before = ftyp.size() + meta(grid, 0, length).size();
  return ftyp + meta(grid, before + 8, length) + mdat;
}

}  // namespace montaja::test
