#include "compose/imaging/heif_picture.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <opencv2/imgproc.hpp>

#include "compose/imaging/bounded_bytes.h"
#include "compose/imaging/heif_hevc_decoder.h"
#include "compose/imaging/lcms_handles.h"

namespace montaja {
namespace {

// A grid of more tiles than this is no photo: a 100-megapixel picture in
// 512 x 512 tiles has about 400.
constexpr std::uint64_t kMaxGridTiles = 1024;
// How far tiles are counted, for the message: a loop of references stops there.
constexpr std::uint64_t kCountedTiles = 1 << 20;
// The widest or tallest picture libheif is asked to decode.
constexpr int kMaxHeifSide = 1 << 20;
// The largest ICC profile read, as from the other formats.
constexpr std::size_t kMaxProfileBytes = 16u << 20;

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

// The item references of the meta box libheif reads (the last one at the
// file's top, its first iref box): derived items to the items they are made
// of ('dimg'), and auxiliary items (alpha) to the item they belong to.
struct References {
  std::multimap<std::uint64_t, std::uint64_t> madeOf;
  std::multimap<std::uint64_t, std::uint64_t> auxiliaryOf;
};

References itemReferences(const unsigned char* file, std::size_t count) {
  BoundedBytes meta(nullptr, 0);
  forEachBox(BoundedBytes(file, count), [&](const std::string& type, const BoundedBytes& box) {
    if (type == "meta") meta = box;
  });
  References references;
  bool first = true;
  forEachBox(afterVersion(meta), [&](const std::string& inner, const BoundedBytes& box) {
    if (inner != "iref" || !first) return;
    first = false;
    const int idBytes = box.byteAt(0) > 0 ? 4 : 2;  // version 0: 16-bit item ids
    forEachBox(afterVersion(box), [&](const std::string& type, const BoundedBytes& ref) {
      std::uint64_t from = 0, items = 0, to = 0;
      if (!ref.number(0, idBytes, from) || !ref.number(idBytes, 2, items)) return;
      for (std::uint64_t i = 0; i < items && ref.number(idBytes + 2 + i * idBytes, idBytes, to); ++i) {
        if (type == "dimg") references.madeOf.emplace(from, to);
        if (type == "auxl") references.auxiliaryOf.emplace(to, from);
      }
    });
  });
  return references;
}

// The coded images a decode of `item` reaches: the item itself, or every
// tile of a grid, the image an identity or overlay item derives from,
// through derived items of derived items; its auxiliary images too. Counts
// no further than past `limit`.
std::uint64_t codedImages(const References& references, std::uint64_t item, std::uint64_t limit,
                          int depth = 0) {
  const auto parts = references.madeOf.equal_range(item);
  std::uint64_t images = parts.first == parts.second ? 1 : 0;
  // Deeper than any real file nests: a loop of references counts as too many.
  if (depth > 8) return limit + 1;
  for (auto part = parts.first; part != parts.second && images <= limit; ++part) {
    images += codedImages(references, part->second, limit - images, depth + 1);
  }
  const auto auxiliary = references.auxiliaryOf.equal_range(item);
  for (auto image = auxiliary.first; image != auxiliary.second && images <= limit; ++image) {
    images += codedImages(references, image->second, limit - images, depth + 1);
  }
  return images;
}

// The largest colour property ('colr') of the meta box's item properties:
// libheif reads each whole, slowly, before anything else.
std::uint64_t largestColourBox(const unsigned char* file, std::size_t count) {
  std::uint64_t largest = 0;
  auto inside = [](const BoundedBytes& span, const char* type, auto visit) {
    forEachBox(span, [&](const std::string& inner, const BoundedBytes& box) {
      if (inner == type) visit(box);
    });
  };
  inside(BoundedBytes(file, count), "meta", [&](const BoundedBytes& meta) {
    inside(afterVersion(meta), "iprp", [&](const BoundedBytes& iprp) {
      inside(iprp, "ipco", [&](const BoundedBytes& ipco) {
        inside(ipco, "colr", [&](const BoundedBytes& colr) {
          largest = std::max<std::uint64_t>(largest, colr.size());
        });
      });
    });
  });
  return largest;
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

// libheif's reason, on one line: some of its messages end in a newline.
std::string reason(const heif_error& error) {
  std::string text = std::string("HEIF ") + error.message;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

// The file's primary image, or none (with libheif's reason).
Handle primaryImage(const unsigned char* file, std::size_t count, Context& context,
                    std::string& why) {
  context.reset(heif_context_alloc());
  heif_context_set_maximum_image_size_limit(context.get(), kMaxHeifSide);
  heif_register_decoder(context.get(), &zeroingHevcDecoder());
  heif_error error = heif_context_read_from_memory_without_copy(context.get(), file, count, nullptr);
  heif_image_handle* handle = nullptr;
  if (error.code == heif_error_Ok) error = heif_context_get_primary_image_handle(context.get(), &handle);
  if (error.code != heif_error_Ok) why = reason(error);
  return Handle(handle);
}

// An nclx transfer as lcms2's parametric curve: light from the coded value.
struct ParametricCurve {
  int type;
  cmsFloat64Number parameters[5];
};
constexpr ParametricCurve kBt709Curve{4, {1 / 0.45, 1 / 1.099, 0.099 / 1.099, 1 / 4.5, 0.081}};
constexpr ParametricCurve kSrgbTransfer{4, {kSrgbCurve[0], kSrgbCurve[1], kSrgbCurve[2], kSrgbCurve[3], kSrgbCurve[4]}};
constexpr ParametricCurve kGamma22{1, {2.2}};
constexpr ParametricCurve kGamma28{1, {2.8}};
constexpr ParametricCurve kSmpte240Curve{4, {1 / 0.45, 1 / 1.1115, 0.1115 / 1.1115, 1 / 4.0, 4 * 0.0228}};
constexpr ParametricCurve kLinear{1, {1.0}};
// The logarithmic ones give their floor's light below it.
constexpr ParametricCurve kLog100{8, {1, 10, 2, -2, 0}};
constexpr ParametricCurve kLog316{8, {1, 10, 2.5, -2.5, 0}};
// Cinema's gamma 2.6 with its white at 52.37 over 48 cd/m2, clipped there.
constexpr ParametricCurve kSmpte428Curve{2, {2.6, 1.034081, 0}};

// None for PQ and HLG (HDR: they need a tone mapping montaja does not make)
// and the reserved values.
const ParametricCurve* transferCurve(int transfer) {
  switch (transfer) {
    case heif_transfer_characteristic_ITU_R_BT_709_5:
    case heif_transfer_characteristic_ITU_R_BT_601_6:
    case heif_transfer_characteristic_IEC_61966_2_4:
    case heif_transfer_characteristic_ITU_R_BT_1361:
    case heif_transfer_characteristic_ITU_R_BT_2020_2_10bit:
    case heif_transfer_characteristic_ITU_R_BT_2020_2_12bit:
      return &kBt709Curve;
    case heif_transfer_characteristic_unspecified:
    case heif_transfer_characteristic_IEC_61966_2_1:
      return &kSrgbTransfer;
    case heif_transfer_characteristic_ITU_R_BT_470_6_System_M:
      return &kGamma22;
    case heif_transfer_characteristic_ITU_R_BT_470_6_System_B_G:
      return &kGamma28;
    case heif_transfer_characteristic_SMPTE_240M:
      return &kSmpte240Curve;
    case heif_transfer_characteristic_linear:
      return &kLinear;
    case heif_transfer_characteristic_logarithmic_100:
      return &kLog100;
    case heif_transfer_characteristic_logarithmic_100_sqrt10:
      return &kLog316;
    case heif_transfer_characteristic_SMPTE_ST_428_1:
      return &kSmpte428Curve;
    default:
      return nullptr;
  }
}

// An RGB profile of the nclx primaries and transfer; none for sRGB itself.
EmbeddedProfile nclxProfile(const heif_color_profile_nclx& nclx) {
  EmbeddedProfile profile;
  // Unspecified primaries and transfer are sRGB's, as viewers take them.
  const int transfer = nclx.transfer_characteristics;
  const bool srgbTransfer = transfer == heif_transfer_characteristic_IEC_61966_2_1 ||
                            transfer == heif_transfer_characteristic_unspecified;
  const bool srgbPrimaries = nclx.color_primaries == heif_color_primaries_ITU_R_BT_709_5 ||
                             nclx.color_primaries == heif_color_primaries_unspecified;
  if (srgbPrimaries && srgbTransfer) {
    profile.kind = EmbeddedProfile::kSrgb;
    return profile;
  }
  const ParametricCurve* shape = transferCurve(transfer);
  if (!shape) {
    profile.problem = "its nclx transfer " + std::to_string(transfer) + " is none montaja converts";
    return profile;
  }
  cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, shape->type, shape->parameters);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  const cmsCIExyY white{nclx.color_primary_white_x, nclx.color_primary_white_y, 1};
  const cmsCIExyYTRIPLE primaries{{nclx.color_primary_red_x, nclx.color_primary_red_y, 1},
                                  {nclx.color_primary_green_x, nclx.color_primary_green_y, 1},
                                  {nclx.color_primary_blue_x, nclx.color_primary_blue_y, 1}};
  const LcmsProfile made(curve ? cmsCreateRGBProfile(&white, &primaries, curves) : nullptr);
  if (curve) cmsFreeToneCurve(curve);
  cmsUInt32Number size = 0;
  if (made && cmsSaveProfileToMem(made.get(), nullptr, &size)) {
    profile.icc.resize(size);
    cmsSaveProfileToMem(made.get(), profile.icc.data(), &size);
    profile.kind = EmbeddedProfile::kIcc;
  } else {
    profile.problem = "its nclx primaries " + std::to_string(nclx.color_primaries) +
                      " make no RGB profile";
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
  const std::uint64_t colour = largestColourBox(file, count);
  if (colour > kMaxProfileBytes) {
    return "HEIF colour profile of " + std::to_string(colour) + " bytes, more than the limit of " +
           std::to_string(kMaxProfileBytes);
  }
  Context context;
  std::string why;
  const Handle handle = primaryImage(file, count, context, why);
  if (!handle) return why;
  // The primary item libheif decodes, and every item that decode reaches.
  heif_item_id primary = 0;
  heif_context_get_primary_image_ID(context.get(), &primary);
  const std::uint64_t tiles = codedImages(itemReferences(file, count), primary, kCountedTiles);
  if (tiles > kMaxGridTiles) {
    return "HEIF is a grid of " + std::to_string(tiles) + " tiles, more than the limit of " +
           std::to_string(kMaxGridTiles);
  }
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

cv::Mat decodeHeif(const unsigned char* file, std::size_t count, std::string& why) {
  Context context;
  const Handle handle = primaryImage(file, count, context, why);
  if (!handle) return cv::Mat();
  const bool alpha = heif_image_handle_has_alpha_channel(handle.get());
  const int bits = heif_image_handle_get_luma_bits_per_pixel(handle.get());
  const bool deep = bits > 8;
  const heif_chroma chroma = deep ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                                  : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
  heif_image* decoded = nullptr;
  const heif_error error = heif_decode_image(handle.get(), &decoded, heif_colorspace_RGB, chroma, nullptr);
  const Image image(decoded);
  if (error.code != heif_error_Ok) {
    why = reason(error);
    return cv::Mat();
  }
  int stride = 0;
  const std::uint8_t* pixels =
      heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
  const int width = heif_image_get_primary_width(image.get());
  const int height = heif_image_get_primary_height(image.get());
  if (pixels == nullptr || width < 1 || height < 1) {
    why = "HEIF decode gave no picture";
    return cv::Mat();
  }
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
  if (type != heif_color_profile_type_nclx) return profile;
  heif_color_profile_nclx* nclx = nullptr;
  // Allocated even when it fails (unknown primaries, say).
  const heif_error error = heif_image_handle_get_nclx_color_profile(handle.get(), &nclx);
  if (error.code != heif_error_Ok) {
    profile.problem = "its nclx colour description cannot be read (" + reason(error) + ")";
  } else if (nclx) {
    profile = nclxProfile(*nclx);
  }
  if (nclx) heif_nclx_color_profile_free(nclx);
  return profile;
}

}  // namespace montaja
