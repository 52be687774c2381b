#pragma once
// A HEIF grid decoded tile by tile, so that the whole picture is never
// held: each row of tiles is decoded on every core (OpenCV's parallel
// loops) into a strip of the picture's width, which is handed on before
// the next row is decoded. Each tile is decoded as libheif's whole-grid
// decode decodes it (its own item, its alpha, HEVC through
// heif_hevc_decoder.h, libheif's limits) and converted to RGB on its own:
// libheif's default conversion upsamples chroma by the nearest sample, so
// a tile of even sides converts to the very samples the whole picture
// does. The strips are decodeHeif's pixels, row for row.
//
// Only for grids the whole decode would assemble from the tiles alone:
// not for other images, a grid turned, mirrored or cropped (irot, imir,
// clap), one with an alpha image of its own, tiles of odd sides, or tiles
// of other depths, alpha or colour descriptions (nclx) than the grid
// declares. The caller has read the file's header (readHeifHeader) first:
// its item checks cover every tile.

#include <cstddef>
#include <opencv2/core.hpp>
#include <string>

namespace montaja {

// Where the strips go, top to bottom.
class HeifStripSink {
 public:
  virtual ~HeifStripSink() = default;
  // The picture's size and channels (3, or 4 with alpha), before any
  // strip; false declines the picture, to be decoded whole.
  virtual bool begin(int width, int height, int channels) = 0;
  // The picture's next rows, whole: blue, green, red (and alpha) at 8
  // bits. The sink may change them.
  virtual void add(cv::Mat& strip) = 0;
};

enum class HeifTiles {
  kDeclined,  // not such a grid, or the sink declined it: nothing was decoded
  kFailed,    // a tile failed to decode, with libheif's reason
  kDecoded,
};

HeifTiles decodeHeifTiles(const unsigned char* file, std::size_t count, HeifStripSink& sink,
                          std::string& why);

}  // namespace montaja
