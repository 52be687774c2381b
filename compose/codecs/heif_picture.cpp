/*
 * Reads the primary image of a HEIF file through libheif: its header, its decoded pixels, and its
 * colour profile. Each entry point opens its own context from the bytes, so no state is shared
 * between calls. readHeifHeader runs the box and item checks of heif_items.h before it accepts a
 * file. decodeHeif runs no checks of its own and relies on that header having been accepted.
 * heifProfile either copies the embedded ICC profile or builds one with lcms2 from the nclx
 * primaries and a parametric curve chosen for the transfer.
 */
#include "compose/codecs/heif_picture.h"

#include <libheif/heif.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <system_error>
#include <opencv2/imgproc.hpp>

#include "compose/codecs/heif_context.h"
#include "compose/codecs/heif_items.h"
#include "compose/colour/lcms_handles.h"

namespace montaja {
namespace {

// An nclx transfer as lcms2's parametric curve: light from the coded value.
struct ParametricCurve {
  // lcms2's parametric curve type: 1 is Y = X^g, 2 is Y = (aX+b)^g, 4 adds a linear segment Y = cX
  // below the break d, and 8 is Y = a·b^(cX+d)+e.
  int type;
  cmsFloat64Number parameters[5];
};
// Parameters are g, a, b, c, d. Coded values below 0.081 give coded/4.5, so 0.045 gives 0.01.
// Above the break, 0.5 gives ((0.5+0.099)/1.099)^2.222, about 0.26.
constexpr ParametricCurve kBt709Curve{4, {1 / 0.45, 1 / 1.099, 0.099 / 1.099, 1 / 4.5, 0.081}};
constexpr ParametricCurve kSrgbTransfer{4, {kSrgbCurve[0], kSrgbCurve[1], kSrgbCurve[2], kSrgbCurve[3], kSrgbCurve[4]}};
constexpr ParametricCurve kGamma22{1, {2.2}};
constexpr ParametricCurve kGamma28{1, {2.8}};
// The break 4 × 0.0228 = 0.0912 is the coded value of light 0.0228 on the slope-4 segment.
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
  // BT.601, BT.1361, IEC 61966-2-4 and both BT.2020 depths share BT.709's curve. Any value not
  // listed reaches the default, which nclxProfile reports as a problem.
  switch (transfer) {
    case heif_transfer_characteristic_ITU_R_BT_709_5:
    case heif_transfer_characteristic_ITU_R_BT_601_6:
    case heif_transfer_characteristic_IEC_61966_2_4:
    case heif_transfer_characteristic_ITU_R_BT_1361:
    case heif_transfer_characteristic_ITU_R_BT_2020_2_10bit:
    case heif_transfer_characteristic_ITU_R_BT_2020_2_12bit:
      return &kBt709Curve;
    // Unspecified is treated as sRGB, matching nclxProfile's test for sRGB.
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
  // Reached when the primaries or the transfer are not sRGB's. For example, BT.709 transfer with
  // BT.709 primaries builds a profile here rather than answering sRGB.
  const ParametricCurve* shape = transferCurve(transfer);
  if (!shape) {
    profile.problem = "its nclx transfer " + std::to_string(transfer) + " is none montaja converts";
    return profile;
  }
  // One curve serves all three channels. It is freed once, after the profile is built, whether or
  // not building succeeded.
  cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, shape->type, shape->parameters);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  // The chromaticities are given with Y = 1. cmsCreateRGBProfile derives the colorant matrix from
  // them and the white.
  const cmsCIExyY white{nclx.color_primary_white_x, nclx.color_primary_white_y, 1};
  const cmsCIExyYTRIPLE primaries{{nclx.color_primary_red_x, nclx.color_primary_red_y, 1},
                                  {nclx.color_primary_green_x, nclx.color_primary_green_y, 1},
                                  {nclx.color_primary_blue_x, nclx.color_primary_blue_y, 1}};
  const LcmsProfile made(curve ? cmsCreateRGBProfile(&white, &primaries, curves) : nullptr);
  if (curve) cmsFreeToneCurve(curve);
  cmsUInt32Number size = 0;
  // Two passes: with a null buffer the call only reports the size, then the second call fills the
  // resized buffer.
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

}  // namespace

// Boxes are checked before heifPrimaryImage lets libheif parse the file. Items are checked only
// afterwards, because that check needs libheif's primary item id.
std::string readHeifHeader(const unsigned char* file, std::size_t count, PictureHeader& header) {
  std::string why = heifBoxesRefusal(file, count);
  if (!why.empty()) return why;
  HeifContext context;
  const HeifHandle handle = heifPrimaryImage(file, count, context, why);
  if (!handle) return why;
  // The primary item libheif decodes, and every item that decode reaches.
  heif_item_id primary = 0;
  // The status is not read; primary stays 0 if no id is given.
  heif_context_get_primary_image_ID(context.get(), &primary);
  why = heifItemsRefusal(file, count, primary);
  if (!why.empty()) return why;
  const long long width = heif_image_handle_get_ispe_width(handle.get());
  const long long height = heif_image_handle_get_ispe_height(handle.get());
  // libheif reports zero here when the item has no ispe property.
  if (width < 1 || height < 1) return "HEIF declares no image size";
  header = PictureHeader();
  header.format = "HEIF";
  header.accepted = header.sizeKnown = true;
  header.width = width;
  header.height = height;
  header.sampleBits = heif_image_handle_get_luma_bits_per_pixel(handle.get());
  // Four channels, with two bytes each above 8 bits: a 10-bit picture gives 8 bytes per pixel.
  header.bytesPerPixel = 4 * (header.sampleBits > 8 ? 2 : 1);
  heif_colorspace space = heif_colorspace_undefined;
  heif_chroma chroma = heif_chroma_undefined;
  heif_image_handle_get_preferred_decoding_colorspace(handle.get(), &space, &chroma);
  header.colour = chroma == heif_chroma_monochrome ? StoredColour::kGrey : StoredColour::kRgb;
  // These sizes come after the file's turn and crop, so a 90° turn swaps them relative to the ispe
  // width and height.
  header.decodedWidth = heif_image_handle_get_width(handle.get());
  header.decodedHeight = heif_image_handle_get_height(handle.get());
  return std::string();
}

namespace {

// libheif decodes a grid's tiles on threads of its own and lets a failure
// to start one escape; where they cannot start, the tiles are decoded on
// this thread instead, to the same pixels.
heif_error decodePrimary(const HeifContext& context, const HeifHandle& handle, heif_chroma chroma,
                         heif_image*& decoded) {
  // Only a std::system_error triggers the retry. With zero decoding threads, the second call
  // decodes every tile on this thread.
  try {
    return heif_decode_image(handle.get(), &decoded, heif_colorspace_RGB, chroma, nullptr);
  } catch (const std::system_error&) {
    heif_context_set_max_decoding_threads(context.get(), 0);
    return heif_decode_image(handle.get(), &decoded, heif_colorspace_RGB, chroma, nullptr);
  }
}

}  // namespace

cv::Mat decodeHeif(const unsigned char* file, std::size_t count, std::string& why) {
  HeifContext context;
  const HeifHandle handle = heifPrimaryImage(file, count, context, why);
  if (!handle) return cv::Mat();
  // Alpha and luma depth choose the interleaved chroma; bits above 8 select 16-bit samples.
  const bool alpha = heif_image_handle_has_alpha_channel(handle.get());
  const int bits = heif_image_handle_get_luma_bits_per_pixel(handle.get());
  heif_image* decoded = nullptr;
  const heif_error error = decodePrimary(context, handle, heifInterleavedChroma(alpha, bits > 8), decoded);
  // Taking ownership before checking the error releases whatever libheif returned on either path.
  const HeifImage image(decoded);
  if (error.code != heif_error_Ok) {
    why = heifReason(error);
    return cv::Mat();
  }
  const cv::Mat rgb = heifSamples(image.get(), alpha, bits > 8);
  if (rgb.empty()) {
    why = "HEIF decode gave no picture";
    return cv::Mat();
  }
  cv::Mat bgr;
  // The luma bits are passed along so deeper samples are scaled down to 8 bits.
  heifSamplesToBgr(rgb, bits, bgr);
  return bgr;
}

EmbeddedProfile heifProfile(const unsigned char* file, std::size_t count) {
  HeifContext context;
  std::string why;
  const HeifHandle handle = heifPrimaryImage(file, count, context, why);
  EmbeddedProfile profile;
  if (!handle) return profile;
  const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle.get());
  // The raw bytes are copied unchanged. If the copy fails, kind keeps its default and no problem
  // is set.
  if (type == heif_color_profile_type_prof || type == heif_color_profile_type_rICC) {
    profile.icc.resize(heif_image_handle_get_raw_color_profile_size(handle.get()));
    if (heif_image_handle_get_raw_color_profile(handle.get(), profile.icc.data()).code == heif_error_Ok) {
      profile.kind = EmbeddedProfile::kIcc;
    }
    return profile;
  }
  if (type != heif_color_profile_type_nclx) return profile;
  heif_color_profile_nclx* nclx = nullptr;
  const heif_error error = heif_image_handle_get_nclx_color_profile(handle.get(), &nclx);
  heif_item_id primary = 0;
  heif_context_get_primary_image_ID(context.get(), &primary);
  // libheif refuses a transfer value it does not know. The file's own value is then read from its
  // boxes so the message can name it; -1 falls through to the generic error branch.
  const int transfer = error.subcode == heif_suberror_Unknown_NCLX_transfer_characteristics
                           ? heifNclxTransfer(file, count, primary)
                           : -1;
  if (transfer >= 0) {
    profile.problem = "its nclx transfer " + std::to_string(transfer) + " is none montaja converts";
  } else if (error.code != heif_error_Ok) {
    profile.problem = "its nclx colour description cannot be read (" + heifReason(error) + ")";
  } else if (nclx) {
    profile = nclxProfile(*nclx);
  }
  // Freed on every path, after nclxProfile has read its fields.
  if (nclx) heif_nclx_color_profile_free(nclx);
  return profile;
}

}  // namespace montaja
