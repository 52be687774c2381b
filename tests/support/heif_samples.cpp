#include "tests/support/heif_samples.h"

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
                                    int bits, bool alpha, const HeifSample& sample) {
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
  if (heif_context_encode_image(context, image, encoder, nullptr, nullptr).code == heif_error_Ok) {
    heif_writer writer{1, appendBytes};
    heif_context_write(context, &writer, &bytes);
  }
  heif_image_release(image);
  heif_encoder_release(encoder);
  heif_context_free(context);
  return bytes;
}

}  // namespace montaja::test
