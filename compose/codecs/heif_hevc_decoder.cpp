#include "compose/codecs/heif_hevc_decoder.h"

#include <libde265/de265.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "compose/codecs/hevc_picture_memory.h"

namespace montaja {
namespace {

constexpr char kName[] = "montaja HEVC (libde265, damaged streams refused)";

heif_error ok() { return {heif_error_Ok, heif_suberror_Unspecified, ""}; }
heif_error failed(heif_suberror_code why, const char* text) {
  return {heif_error_Decoder_plugin_error, why, text};
}

const char* name() { return kName; }

// Ahead of libheif's own decoders, which ask for 100.
int priority(heif_compression_format format) { return format == heif_compression_HEVC ? 200 : 0; }

// The stream's NAL units, kept for the two decodes.
struct Stream {
  std::vector<std::uint8_t> nals;
  std::vector<std::size_t> starts, lengths;
};

heif_error newDecoder(void** decoder) {
  *decoder = new (std::nothrow) Stream;
  return *decoder ? ok() : failed(heif_suberror_Unspecified, "no memory for an HEVC decoder");
}

void freeDecoder(void* decoder) { delete static_cast<Stream*>(decoder); }

// NAL units, each after its size in four bytes.
heif_error pushData(void* decoder, const void* data, std::size_t size) {
  auto& stream = *static_cast<Stream*>(decoder);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  for (std::size_t at = 0; at < size;) {
    if (size - at < 4) return failed(heif_suberror_End_of_data, "HEVC data cut inside a NAL size");
    const std::uint32_t length = std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
                                 std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
    at += 4;
    if (length > size - at) return failed(heif_suberror_End_of_data, "HEVC NAL unit cut short");
    stream.starts.push_back(stream.nals.size());
    stream.lengths.push_back(length);
    stream.nals.insert(stream.nals.end(), bytes + at, bytes + at + length);
    at += length;
  }
  return ok();
}

struct ContextFree {
  void operator()(de265_decoder_context* context) const { de265_free_decoder(context); }
};
using Context = std::unique_ptr<de265_decoder_context, ContextFree>;

// A libde265 decoder of the stream. No worker thread: libde265 decodes on
// the calling thread. A worker buys nothing (the caller only waits for
// it), and where it cannot start libde265 still queues work for it and
// waits for ever.
Context decoderOf(const Stream& stream) {
  Context context(de265_new_decoder());
  if (!context) return context;
  for (std::size_t n = 0; n < stream.starts.size(); ++n) {
    de265_push_NAL(context.get(), stream.nals.data() + stream.starts[n],
                   static_cast<int>(stream.lengths[n]), 0, nullptr);
  }
  de265_flush_data(context.get());
  return context;
}

// The decoded picture's planes, copied, with the colour description its
// stream carries (the file's own, when it has one, takes its place).
heif_error toHeifImage(const de265_image* picture, heif_image** out) {
  const auto chroma = static_cast<heif_chroma>(de265_get_chroma_format(picture));
  const bool mono = chroma == heif_chroma_monochrome;
  heif_error error = heif_image_create(de265_get_image_width(picture, 0),
                                       de265_get_image_height(picture, 0),
                                       mono ? heif_colorspace_monochrome : heif_colorspace_YCbCr,
                                       chroma, out);
  if (error.code != heif_error_Ok) return error;
  const heif_channel channels[3] = {heif_channel_Y, heif_channel_Cb, heif_channel_Cr};
  const int bits = de265_get_bits_per_pixel(picture, 0);
  for (int c = 0; c < (mono ? 1 : 3); ++c) {
    const int width = de265_get_image_width(picture, c), height = de265_get_image_height(picture, c);
    if (de265_get_bits_per_pixel(picture, c) != bits || width <= 0 || height <= 0) {
      return failed(heif_suberror_Invalid_image_size, "HEVC planes of different depths or no size");
    }
    error = heif_image_add_plane(*out, channels[c], width, height, bits);
    if (error.code != heif_error_Ok) return error;
    int from = 0, to = 0;
    const std::uint8_t* source = de265_get_image_plane(picture, c, &from);
    std::uint8_t* target = heif_image_get_plane(*out, channels[c], &to);
    const std::size_t row = static_cast<std::size_t>(width) * ((bits + 7) / 8);
    for (int y = 0; y < height; ++y) std::memcpy(target + y * to, source + y * from, row);
  }
  heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
  heif_nclx_color_profile_set_color_primaries(
      nclx, static_cast<std::uint16_t>(de265_get_image_colour_primaries(picture)));
  heif_nclx_color_profile_set_transfer_characteristics(
      nclx, static_cast<std::uint16_t>(de265_get_image_transfer_characteristics(picture)));
  heif_nclx_color_profile_set_matrix_coefficients(
      nclx, static_cast<std::uint16_t>(de265_get_image_matrix_coefficients(picture)));
  nclx->full_range_flag = de265_get_image_full_range_flag(picture) != 0;
  heif_image_set_nclx_color_profile(*out, nclx);
  heif_nclx_color_profile_free(nclx);
  return ok();
}

// The first warning that tells of damage: a slice cut short, an invalid
// header, a reference to what the stream lacks. None for a whole stream;
// the two about threads say nothing of the data.
const char* damage(de265_decoder_context* context) {
  const char* first = nullptr;
  for (de265_error warning; (warning = de265_get_warning(context)) != DE265_OK;) {
    const bool aboutThreads = warning == DE265_WARNING_NO_WPP_CANNOT_USE_MULTITHREADING ||
                              warning == DE265_WARNING_NUMBER_OF_THREADS_LIMITED_TO_MAXIMUM;
    if (!first && !aboutThreads) first = de265_get_error_text(warning);
  }
  return first;
}

void release(heif_image*& image) {
  if (image) heif_image_release(image);
  image = nullptr;
}

// Whether every picture of the stream is wholly decoded. libde265 decodes
// into memory of ours only where no loop filter runs after it (SAO decodes
// into a picture of its own), so this decode has none: the filters change
// no block's middle, and a check needs no more.
bool wholeBlocks(const Stream& stream) {
  const Context context = decoderOf(stream);
  if (!context) return false;
  de265_set_parameter_bool(context.get(), DE265_DECODER_PARAM_DISABLE_DEBLOCKING, 1);
  de265_set_parameter_bool(context.get(), DE265_DECODER_PARAM_DISABLE_SAO, 1);
  de265_set_image_allocation_functions(
      context.get(), const_cast<de265_image_allocation*>(&patternedPictureMemory()), nullptr);
  bool whole = true;
  int more = 0;
  do {
    more = 0;
    if (de265_decode(context.get(), &more) != DE265_OK) break;
    if (const de265_image* picture = de265_get_next_picture(context.get())) {
      whole = whole && !hasUndecodedBlocks(picture);
      de265_release_next_picture(context.get());
    }
  } while (more);
  return whole;
}

// The last picture the stream gives, as libheif's own decoder takes it,
// after a decode that shows every block of it is decoded.
heif_error decodeImage(void* decoder, heif_image** out) {
  const auto& stream = *static_cast<const Stream*>(decoder);
  *out = nullptr;
  if (!wholeBlocks(stream)) {
    return failed(heif_suberror_Unspecified, "HEVC stream leaves part of the picture undecoded");
  }
  const Context context = decoderOf(stream);
  if (!context) return failed(heif_suberror_Unspecified, "libde265 has no decoder");
  int more = 0;
  do {
    more = 0;
    if (de265_decode(context.get(), &more) != DE265_OK) break;
    const de265_image* picture = de265_get_next_picture(context.get());
    if (!picture) continue;
    release(*out);
    const heif_error error = toHeifImage(picture, out);
    de265_release_next_picture(context.get());
    if (error.code != heif_error_Ok) {
      release(*out);
      return error;
    }
  } while (more);
  if (const char* why = damage(context.get())) {
    release(*out);
    return failed(heif_suberror_Unspecified, why);
  }
  // A stream that lost its first slice starts no picture.
  return *out ? ok() : failed(heif_suberror_Unspecified, "HEVC stream gives no picture");
}

void setStrictDecoding(void*, int) {}

}  // namespace

const heif_decoder_plugin& checkedHevcDecoder() {
  static const heif_decoder_plugin plugin{3,          &name,        nullptr,   nullptr,
                                          &priority,  &newDecoder,  &freeDecoder,
                                          &pushData,  &decodeImage, &setStrictDecoding,
                                          "montaja-hevc"};
  return plugin;
}

}  // namespace montaja
