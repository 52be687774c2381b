#include "compose/codecs/heif_tiles.h"

#include <libheif/heif.h>
#include <libheif/heif_properties.h>

#include <algorithm>
#include <mutex>
#include <tuple>
#include <vector>

#include "compose/codecs/heif_context.h"

namespace montaja {
namespace {

// What the colour conversion of a tile reads from its colour description:
// whether it has one (and why not), and its fields.
using NclxKey = std::tuple<int, int, int, int, int, int>;

NclxKey nclxKey(const heif_image_handle* handle) {
  heif_color_profile_nclx* nclx = nullptr;
  const heif_error error = heif_image_handle_get_nclx_color_profile(handle, &nclx);
  NclxKey key{error.code, error.subcode, 0, 0, 0, 0};
  if (nclx) {
    key = {error.code, error.subcode, nclx->color_primaries, nclx->transfer_characteristics,
           nclx->matrix_coefficients, nclx->full_range_flag};
    heif_nclx_color_profile_free(nclx);
  }
  return key;
}

struct Grid {
  heif_image_tiling tiling{};
  std::vector<HeifHandle> tiles;  // row by row
  bool alpha = false;
  int bits = 8;
};

bool transformed(heif_context* context, const heif_image_handle* handle) {
  return heif_item_get_transformation_properties(context, heif_image_handle_get_item_id(handle),
                                                 nullptr, 0) > 0;
}

// Whether `tile` decodes on its own to what the whole grid's decode pastes
// there: its size, no turn of its own, and what the conversion reads.
bool likeTheGrid(heif_context* context, const heif_image_handle* tile, const Grid& grid,
                 const NclxKey& nclx) {
  return heif_image_handle_get_width(tile) == static_cast<int>(grid.tiling.tile_width) &&
         heif_image_handle_get_height(tile) == static_cast<int>(grid.tiling.tile_height) &&
         !transformed(context, tile) &&
         static_cast<bool>(heif_image_handle_has_alpha_channel(tile)) == grid.alpha &&
         heif_image_handle_get_luma_bits_per_pixel(tile) == grid.bits && nclxKey(tile) == nclx;
}

// The primary image as a grid whose tiles decode on their own to its
// pixels, or false.
bool tiledGrid(heif_context* context, const heif_image_handle* primary, Grid& grid) {
  heif_item_id first = 0;
  if (heif_image_handle_get_grid_image_tile_id(primary, 0, 0, 0, &first).code != heif_error_Ok ||
      heif_image_handle_get_image_tiling(primary, 0, &grid.tiling).code != heif_error_Ok ||
      transformed(context, primary)) {
    return false;
  }
  // An alpha image of the grid's own takes the place of its tiles' alpha.
  if (heif_image_handle_get_number_of_auxiliary_images(primary, 0) !=
      heif_image_handle_get_number_of_auxiliary_images(primary, LIBHEIF_AUX_IMAGE_FILTER_OMIT_ALPHA)) {
    return false;
  }
  const heif_image_tiling& tiling = grid.tiling;
  // Chroma is upsampled from the nearest sample: in step with the whole
  // picture's only where every tile starts on an even column and row.
  if (tiling.top_offset != 0 || tiling.left_offset != 0 || tiling.tile_width == 0 || tiling.tile_height == 0 || tiling.tile_width % 2 ||
      tiling.tile_height % 2 || tiling.image_width == 0 || tiling.image_height == 0 ||
      1ULL * tiling.tile_width * tiling.num_columns < tiling.image_width ||
      1ULL * tiling.tile_height * tiling.num_rows < tiling.image_height) {
    return false;
  }
  grid.alpha = heif_image_handle_has_alpha_channel(primary);
  grid.bits = heif_image_handle_get_luma_bits_per_pixel(primary);
  const NclxKey nclx = nclxKey(primary);
  for (std::uint32_t y = 0; y < tiling.num_rows; ++y) {
    for (std::uint32_t x = 0; x < tiling.num_columns; ++x) {
      heif_item_id id = 0;
      heif_image_handle* tile = nullptr;
      if (heif_image_handle_get_grid_image_tile_id(primary, 0, x, y, &id).code != heif_error_Ok ||
          heif_context_get_image_handle(context, id, &tile).code != heif_error_Ok) {
        return false;
      }
      grid.tiles.emplace_back(tile);
      if (!likeTheGrid(context, tile, grid, nclx)) return false;
    }
  }
  return true;
}

// Decodes the tiles of one row into `strip` (the rows from `top`).
class TileRow : public cv::ParallelLoopBody {
 public:
  TileRow(const Grid& grid, std::uint32_t row, cv::Mat& strip) : grid_(grid), row_(row), strip_(strip) {}

  void operator()(const cv::Range& columns) const override {
    for (int x = columns.start; x < columns.end; ++x) decode(static_cast<std::uint32_t>(x));
  }

  // The first failure's reason, in tile order, or empty.
  std::string failure() const {
    for (const std::string& why : failures_) {
      if (!why.empty()) return why;
    }
    return std::string();
  }

 private:
  void decode(std::uint32_t x) const {
    const heif_image_tiling& tiling = grid_.tiling;
    const heif_image_handle* tile = grid_.tiles[row_ * tiling.num_columns + x].get();
    heif_image* decoded = nullptr;
    const heif_error error = heif_decode_image(tile, &decoded, heif_colorspace_RGB,
                                               heifInterleavedChroma(grid_.alpha, grid_.bits > 8), nullptr);
    const HeifImage image(decoded);
    const cv::Mat rgb = error.code == heif_error_Ok ? heifSamples(image.get(), grid_.alpha, grid_.bits > 8)
                                                    : cv::Mat();
    const int left = static_cast<int>(x * tiling.tile_width);
    const int width = std::min(static_cast<int>(tiling.tile_width), strip_.cols - left);
    if (rgb.cols < width || rgb.rows < strip_.rows) {
      note(x, error.code != heif_error_Ok ? heifReason(error) : "HEIF tile decode gave no picture");
      return;
    }
    cv::Mat into = strip_(cv::Rect(left, 0, width, strip_.rows));
    heifSamplesToBgr(rgb(cv::Rect(0, 0, width, strip_.rows)), grid_.bits, into);
  }

  void note(std::uint32_t x, const std::string& why) const {
    std::lock_guard<std::mutex> lock(mutex_);
    failures_.resize(grid_.tiling.num_columns);
    failures_[x] = why;
  }

  const Grid& grid_;
  std::uint32_t row_;
  cv::Mat& strip_;
  mutable std::mutex mutex_;
  mutable std::vector<std::string> failures_;
};

}  // namespace

HeifTiles decodeHeifTiles(const unsigned char* file, std::size_t count, HeifStripSink& sink,
                          std::string& why) {
  HeifContext context;
  std::string unopened;
  const HeifHandle primary = heifPrimaryImage(file, count, context, unopened);
  Grid grid;
  if (!primary || !tiledGrid(context.get(), primary.get(), grid)) return HeifTiles::kDeclined;
  const int width = static_cast<int>(grid.tiling.image_width);
  const int height = static_cast<int>(grid.tiling.image_height);
  const int channels = grid.alpha ? 4 : 3;
  if (!sink.begin(width, height, channels)) return HeifTiles::kDeclined;
  const int tileHeight = static_cast<int>(grid.tiling.tile_height);
  cv::Mat rows(tileHeight, width, CV_8UC(channels));
  for (std::uint32_t y = 0; y < grid.tiling.num_rows; ++y) {
    const int top = static_cast<int>(y) * tileHeight;
    cv::Mat strip = rows.rowRange(0, std::min(tileHeight, height - top));
    TileRow row(grid, y, strip);
    cv::parallel_for_(cv::Range(0, static_cast<int>(grid.tiling.num_columns)), row);
    why = row.failure();
    if (!why.empty()) return HeifTiles::kFailed;
    sink.add(strip);
  }
  return HeifTiles::kDecoded;
}

}  // namespace montaja
