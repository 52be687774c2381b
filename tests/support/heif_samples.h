#pragma once
// HEIC and AVIF files written with libheif's encoders (HEVC, AV1), for the
// tests and the fuzzer's pictures: an 8-bit picture, or deeper samples.

#include <libheif/heif.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace montaja::test {

// Fills the interleaved RGB(A) samples (16 bits each when `bits` > 8) of
// pixel (x, y), channel c.
using HeifSample = std::function<int(int x, int y, int c)>;

// The whole file; empty when the encoder refuses. With `nclx`, its colr
// box holds those primaries and transfer; with `icc`, that profile.
std::vector<unsigned char> heifFile(heif_compression_format format, int width, int height,
                                    int bits, bool alpha, const HeifSample& sample,
                                    const heif_color_profile_nclx* nclx = nullptr,
                                    const std::vector<unsigned char>& icc = {});

}  // namespace montaja::test

namespace montaja::test {

// A HEIC whose primary item is a grid of `columns` x `rows` copies of the
// one image of `tile` (a HEIC as heifFile writes it), written box by box.
struct HeifGrid {
  std::vector<unsigned char> tile;
  int columns = 2, rows = 2;
  std::uint32_t width = 0, height = 0;          // the grid's output size
  std::uint32_t declaredWidth = 0, declaredHeight = 0;  // its ispe
  int missingTiles = 0;       // the last tiles referenced but absent
  bool identity = false;      // the primary item an 'iden' of the grid
  bool decoyPitmLast = false; // a second pitm after the first, naming a tile
  bool overlay = false;       // an 'iovl' of the tiles, all at its corner, for the grid
};
std::vector<unsigned char> heifGridFile(const HeifGrid& grid);

}  // namespace montaja::test
