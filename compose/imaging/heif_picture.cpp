#include "compose/imaging/heif_picture.h"

#include <libheif/heif.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <opencv2/imgproc.hpp>

#include "compose/imaging/bounded_bytes.h"
#include "compose/imaging/lcms_handles.h"

namespace montaja {
namespace {

// A grid of more tiles than this is no photo: a 100-megapixel picture in
// 512 x 512 tiles has about 400.
constexpr std::uint64_t kMaxGridTiles = 1024;
// The widest or tallest picture libheif is asked to decode.
constexpr int kMaxHeifSide = 1 << 20;

// The boxes of `span`: calls visit(type, body) for each, and stops at a box
// that does not fit.
template <typename Visit>
void forEachBox(const BoundedBytes& span, Visit visit) {
  std::uint64_t size = 0;
  for (std::size_t at = 0; span.has(at, 8) && span.number(at, 4, size); at += size) {
    std::uint64_t header = 8;
    if (size == 1 && span.number(at + 8, 8, size)) header = 16;
    if (size == 0) size = span.size() - at;
    if (size < header || !span.has(at, size)) return;
    visit(std::string(reinterpret_cast<const char*>(span.at(at + 4)), 4),
          BoundedBytes(span.at(at + header), size - header));
  }
}

// The box's body after its version and flags, or an empty one.
BoundedBytes afterVersion(const BoundedBytes& box) {
  return box.has(0, 4) ? BoundedBytes(box.at(4), box.size() - 4) : BoundedBytes(nullptr, 0);
}

// The number of items the primary item is made of ('dimg' references):
// its grid tiles. Read from the boxes, before libheif builds anything.
std::uint64_t gridTiles(const unsigned char* file, std::size_t count) {
  std::uint64_t primary = 0, tiles = 0;
  forEachBox(BoundedBytes(file, count), [&](const std::string& type, const BoundedBytes& meta) {
    if (type != "meta") return;
    forEachBox(afterVersion(meta), [&](const std::string& inner, const BoundedBytes& box) {
      const int idBytes = box.byteAt(0) > 0 ? 4 : 2;  // version 0: 16-bit item ids
      if (inner == "pitm") afterVersion(box).number(0, idBytes, primary);
      if (inner != "iref") return;
      forEachBox(afterVersion(box), [&](const std::string& reference, const BoundedBytes& ref) {
        std::uint64_t from = 0, references = 0;
        if (reference != "dimg" || !ref.number(0, idBytes, from) ||
            !ref.number(idBytes, 2, references)) {
          return;
        }
        if (from == primary || primary == 0) tiles += references;
      });
    });
  });
  return tiles;
}

struct ContextFree {
  void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleRelease {
  void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageRelease {
  void operator()(heif_image* image) const { heif_image_release(image); }
};
using Context = std::unique_ptr<heif_context, ContextFree>;
using Handle = std::unique_ptr<heif_image_handle, HandleRelease>;
using Image = std::unique_ptr<heif_image, ImageRelease>;

// The file's primary image, or none (with libheif's reason).
Handle primaryImage(const unsigned char* file, std::size_t count, Context& context,
                    std::string& why) {
  context.reset(heif_context_alloc());
  heif_context_set_maximum_image_size_limit(context.get(), kMaxHeifSide);
  heif_error error = heif_context_read_from_memory_without_copy(context.get(), file, count, nullptr);
  heif_image_handle* handle = nullptr;
  if (error.code == heif_error_Ok) error = heif_context_get_primary_image_handle(context.get(), &handle);
  if (error.code != heif_error_Ok) why = std::string("HEIF ") + error.message;
  return Handle(handle);
}

// An RGB profile of the nclx primaries with sRGB's or BT.709's transfer;
// none for sRGB itself or what cannot be built.
EmbeddedProfile nclxProfile(const heif_color_profile_nclx& nclx) {
  EmbeddedProfile profile;
  // Unspecified primaries and transfer are sRGB's, as viewers take them.
  const bool srgbTransfer =
      nclx.transfer_characteristics == heif_transfer_characteristic_IEC_61966_2_1 ||
      nclx.transfer_characteristics == heif_transfer_characteristic_unspecified;
  const bool bt709Transfer =
      nclx.transfer_characteristics == heif_transfer_characteristic_ITU_R_BT_709_5 ||
      nclx.transfer_characteristics == heif_transfer_characteristic_ITU_R_BT_601_6;
  const bool srgbPrimaries = nclx.color_primaries == heif_color_primaries_ITU_R_BT_709_5 ||
                             nclx.color_primaries == heif_color_primaries_unspecified;
  if (srgbPrimaries && srgbTransfer) {
    profile.kind = EmbeddedProfile::kSrgb;
    return profile;
  }
  if (!srgbTransfer && !bt709Transfer) {
    profile.problem = "its nclx transfer " + std::to_string(nclx.transfer_characteristics) +
                      " is none montaja converts";
    return profile;
  }
  const cmsFloat64Number bt709[5] = {1 / 0.45, 1 / 1.099, 0.099 / 1.099, 1 / 4.5, 0.081};
  cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, srgbTransfer ? kSrgbCurve : bt709);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  const cmsCIExyY white{nclx.color_primary_white_x, nclx.color_primary_white_y, 1};
  const cmsCIExyYTRIPLE primaries{{nclx.color_primary_red_x, nclx.color_primary_red_y, 1},
                                  {nclx.color_primary_green_x, nclx.color_primary_green_y, 1},
                                  {nclx.color_primary_blue_x, nclx.color_primary_blue_y, 1}};
  const LcmsProfile made(cmsCreateRGBProfile(&white, &primaries, curves));
  cmsFreeToneCurve(curve);
  cmsUInt32Number size = 0;
  if (made && cmsSaveProfileToMem(made.get(), nullptr, &size)) {
    profile.icc.resize(size);
    cmsSaveProfileToMem(made.get(), profile.icc.data(), &size);
    profile.kind = EmbeddedProfile::kIcc;
  }
  return profile;
}

// Rows of 16-bit samples of `bits` bits rounded to 8 bits.
cv::Mat roundedTo8Bits(const cv::Mat& deep, int bits) {
  cv::Mat image;
  deep.convertTo(image, CV_8U, 255.0 / ((1 << bits) - 1));
  return image;
}

}  // namespace

std::string readHeifHeader(const unsigned char* file, std::size_t count, PictureHeader& header) {
  const std::uint64_t tiles = gridTiles(file, count);
  if (tiles > kMaxGridTiles) {
    return "HEIF is a grid of " + std::to_string(tiles) + " tiles, more than the limit of " +
           std::to_string(kMaxGridTiles);
  }
  Context context;
  std::string why;
  const Handle handle = primaryImage(file, count, context, why);
  if (!handle) return why;
  const long long width = heif_image_handle_get_ispe_width(handle.get());
  const long long height = heif_image_handle_get_ispe_height(handle.get());
  if (width < 1 || height < 1) return "HEIF declares no image size";
  header = PictureHeader();
  header.format = "HEIF";
  header.accepted = header.sizeKnown = true;
  header.width = width;
  header.height = height;
  const int deep = heif_image_handle_get_luma_bits_per_pixel(handle.get()) > 8 ? 2 : 1;
  header.bytesPerPixel = 4 * deep;
  return std::string();
}

cv::Mat decodeHeif(const unsigned char* file, std::size_t count) {
  Context context;
  std::string why;
  const Handle handle = primaryImage(file, count, context, why);
  if (!handle) return cv::Mat();
  const bool alpha = heif_image_handle_has_alpha_channel(handle.get());
  const int bits = heif_image_handle_get_luma_bits_per_pixel(handle.get());
  const bool deep = bits > 8;
  const heif_chroma chroma = deep ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                                  : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
  heif_image* decoded = nullptr;
  if (heif_decode_image(handle.get(), &decoded, heif_colorspace_RGB, chroma, nullptr).code !=
      heif_error_Ok) {
    return cv::Mat();
  }
  const Image image(decoded);
  int stride = 0;
  const std::uint8_t* pixels =
      heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
  const int width = heif_image_get_primary_width(image.get());
  const int height = heif_image_get_primary_height(image.get());
  if (pixels == nullptr || width < 1 || height < 1) return cv::Mat();
  const int channels = alpha ? 4 : 3;
  const cv::Mat rgb(height, width, CV_MAKETYPE(deep ? CV_16U : CV_8U, channels),
                    const_cast<std::uint8_t*>(pixels), static_cast<std::size_t>(stride));
  cv::Mat bgr;
  cv::cvtColor(deep ? roundedTo8Bits(rgb, bits) : rgb, bgr, alpha ? cv::COLOR_RGBA2BGRA : cv::COLOR_RGB2BGR);
  return bgr;
}

EmbeddedProfile heifProfile(const unsigned char* file, std::size_t count) {
  Context context;
  std::string why;
  const Handle handle = primaryImage(file, count, context, why);
  EmbeddedProfile profile;
  if (!handle) return profile;
  const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle.get());
  if (type == heif_color_profile_type_prof || type == heif_color_profile_type_rICC) {
    profile.icc.resize(heif_image_handle_get_raw_color_profile_size(handle.get()));
    if (heif_image_handle_get_raw_color_profile(handle.get(), profile.icc.data()).code == heif_error_Ok) {
      profile.kind = EmbeddedProfile::kIcc;
    }
    return profile;
  }
  heif_color_profile_nclx* nclx = nullptr;
  if (heif_image_handle_get_nclx_color_profile(handle.get(), &nclx).code != heif_error_Ok) return profile;
  profile = nclxProfile(*nclx);
  heif_nclx_color_profile_free(nclx);
  return profile;
}

}  // namespace montaja
