#pragma once
// HEIC and AVIF files written with libheif's encoders (HEVC, AV1), for the
// tests and the fuzzer's pictures: an 8-bit picture, or deeper samples.

#include <libheif/heif.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace montaja::test {

// Fills the interleaved RGB(A) samples (16 bits each when `bits` > 8) of
// pixel (x, y), channel c.
using HeifSample = std::function<int(int x, int y, int c)>;

// The encoder's own parameters by name ("x265:slices", ...), and values.
using HeifEncoderParameters = std::vector<std::pair<std::string, std::string>>;

// The whole file; empty when the encoder refuses. With `nclx`, its colr
// box holds those primaries and transfer; with `icc`, that profile; with
// `orientation`, the turn and mirror a reader applies.
std::vector<unsigned char> heifFile(heif_compression_format format, int width, int height,
                                    int bits, bool alpha, const HeifSample& sample,
                                    const heif_color_profile_nclx* nclx = nullptr,
                                    const std::vector<unsigned char>& icc = {},
                                    const HeifEncoderParameters& parameters = {},
                                    heif_orientation orientation = heif_orientation_normal);

// A picture coded as a grid of HEVC tiles, as phones and heif-enc's tiled
// input write it: each tile its own item, cut from one picture whose pixel
// (x, y) is the sample's; the tiles at the right and bottom overhang the
// picture where its size is no multiple of theirs.
struct HeifTiledPicture {
  int width = 0, height = 0;
  int tileWidth = 512, tileHeight = 512;
  int bits = 8;
  bool alpha = false;  // each tile with an alpha image of its own
  std::vector<unsigned char> icc;  // each tile's colour profile, when given
  HeifSample sample;
  HeifEncoderParameters parameters;
};
std::vector<unsigned char> heifTiledFile(const HeifTiledPicture& picture);

}  // namespace montaja::test

namespace montaja::test {

// HEVC parameter sets bit by bit, for crafted streams: the bits of a raw
// byte sequence payload, made a NAL unit with its stop bit and emulation
// prevention bytes.
class HevcBits {
 public:
  void put(std::uint64_t value, int bits);
  void putUe(std::uint64_t value);  // unsigned Exp-Golomb
  std::vector<unsigned char> nal(int type) const;

 private:
  std::vector<bool> bits_;
};

// An SPS's picture: its coded luma size and the luma samples its
// conformance window crops on the right and at the bottom.
struct SpsSize {
  std::uint32_t width = 0, height = 0;
  std::uint32_t cropRight = 0, cropBottom = 0;
};

// A HEIC whose primary item is a grid of `columns` x `rows` copies of the
// one image of `tile` (a HEIC or AVIF as heifFile writes it), written box
// by box.
struct HeifGrid {
  std::vector<unsigned char> tile;
  int columns = 2, rows = 2;
  std::uint32_t width = 0, height = 0;          // the grid's output size
  std::uint32_t declaredWidth = 0, declaredHeight = 0;  // its ispe
  int missingTiles = 0;       // the last tiles referenced but absent
  bool identity = false;      // the primary item an 'iden' of the grid
  bool decoyPitmLast = false; // a second pitm after the first, naming a tile
  bool overlay = false;       // an 'iovl' of the tiles, all at its corner, for the grid
  bool primaryTile = false;   // the primary item the first tile itself
  // The overlay's layers' places (x, y), in order; (0, 0) for those not given.
  std::vector<std::pair<std::int32_t, std::int32_t>> layerOffsets;
  std::uint32_t tileDeclaredWidth = 0, tileDeclaredHeight = 0;  // the tiles' ispe; 0: their own
  int tilePieces = 1;  // the iloc extents each tile's data is split into
  // An HEVC tile's SPS rewritten to each of these sizes, in place of the
  // hvcC's own; and ahead of its coded data.
  std::vector<SpsSize> configSps, inBandSps;
  // What a damaged file holds, where libheif and a reader of its own may
  // take different boxes: a second infe for item 1 (after its own) naming
  // an 'iden'; a second iloc entry for item 1 of a grid or overlay of its
  // declared size; a second ipma row for item 1; a second 'dimg' from item
  // 1 naming the first tile; item 1's infe marked version 1 over a version 2
  // body; the iloc's base offsets of this many bytes.
  bool secondInfe = false, secondIloc = false, secondIpma = false, secondDimg = false;
  bool damagedInfe = false;
  int ilocBaseOffsetBytes = 0;
};
std::vector<unsigned char> heifGridFile(const HeifGrid& grid);

}  // namespace montaja::test

namespace montaja::test {

// A photo-like square HEIC of `side` pixels coded in `slices` slices, one
// per row of 64-pixel CTUs.
std::vector<unsigned char> heifInSlices(int side, int slices);

// Where the slice NAL units of a one-image HEIC's mdat start.
std::vector<std::size_t> heifSlices(const std::vector<unsigned char>& file);

// The file with the slices numbered in `lost` turned into filler data,
// which decoders skip: as if they never arrived.
std::vector<unsigned char> heifWithLostSlices(std::vector<unsigned char> file,
                                              const std::vector<int>& lost);

}  // namespace montaja::test
