// Runs the colour libraries as colour-managed reading will, printing
// results the Windows and Linux builds must print alike, byte for byte:
// lcms2 converting pixels from a P3 profile to sRGB, both read back from
// their ICC bytes as embedded profiles are (8-bit, 16-bit and float), and
// libheif decoding HEIC (libde265) and AVIF (dav1d) pictures to 8-bit RGB
// or RGBA, by checksum.
// Usage: colour_libraries <picture>...
#include <lcms2.h>
#include <libheif/heif.h>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

const int kPixels[][3] = {{0, 0, 0},     {255, 255, 255}, {255, 0, 0},    {0, 255, 0},
                          {0, 0, 255},   {128, 128, 128}, {200, 120, 40}, {30, 90, 210}};
const int kPixelCount = sizeof kPixels / sizeof kPixels[0];

// Display P3's primaries and white point with the sRGB curve.
cmsHPROFILE p3_profile() {
  const cmsCIExyY white = {0.3127, 0.3290, 1};
  const cmsCIExyYTRIPLE primaries = {{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}};
  const cmsFloat64Number srgb_curve[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, srgb_curve);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(curve);
  return profile;
}

// The profile as a picture would embed it: its ICC bytes, opened again.
cmsHPROFILE reopened(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::vector<unsigned char> bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return cmsOpenProfileFromMem(bytes.data(), size);
}

void print_sample(int value) { std::printf(" %d", value); }
// Hexadecimal: every bit of the float shows.
void print_sample(float value) { std::printf(" %a", static_cast<double>(value)); }

// Converts kPixels, scaled to the format's range, and prints the results.
template <typename Sample>
void convert(const char* name, cmsHPROFILE from, cmsHPROFILE to, cmsUInt32Number format, float scale) {
  std::vector<Sample> in, out(kPixelCount * 3);
  for (const auto& pixel : kPixels)
    for (int channel : pixel) in.push_back(static_cast<Sample>(channel * scale));
  cmsHTRANSFORM transform = cmsCreateTransform(from, format, to, format, INTENT_PERCEPTUAL, 0);
  cmsDoTransform(transform, in.data(), out.data(), kPixelCount);
  cmsDeleteTransform(transform);
  std::printf("lcms2 P3 to sRGB, %s:", name);
  for (Sample sample : out) print_sample(sample);
  std::printf("\n");
}

void convert_pixels() {
  cmsHPROFILE p3 = reopened(p3_profile());
  cmsHPROFILE srgb = reopened(cmsCreate_sRGBProfile());
  std::printf("lcms2 %d\n", cmsGetEncodedCMMversion());
  convert<std::uint8_t>("8-bit", p3, srgb, TYPE_RGB_8, 1);
  convert<std::uint16_t>("16-bit", p3, srgb, TYPE_RGB_16, 257);
  convert<float>("float", p3, srgb, TYPE_RGB_FLT, 1 / 255.0f);
  cmsCloseProfile(p3);
  cmsCloseProfile(srgb);
}

const char* decoder(heif_compression_format format) {
  const heif_decoder_descriptor* first = nullptr;
  return heif_get_decoder_descriptors(format, &first, 1) == 1 ? heif_decoder_descriptor_get_id_name(first)
                                                              : "none";
}

// FNV-1a over the rows' pixels (not the padding after them).
std::uint64_t checksum(const heif_image* image, int channels) {
  int stride = 0;
  const std::uint8_t* plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
  const int width = heif_image_get_width(image, heif_channel_interleaved);
  const int height = heif_image_get_height(image, heif_channel_interleaved);
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width * channels; ++x) hash = (hash ^ plane[y * stride + x]) * 0x100000001b3u;
  return hash;
}

bool decode(const char* path) {
  heif_context* context = heif_context_alloc();
  heif_image_handle* handle = nullptr;
  heif_image* image = nullptr;
  bool alpha = false;
  heif_error error = heif_context_read_from_file(context, path, nullptr);
  if (!error.code) error = heif_context_get_primary_image_handle(context, &handle);
  if (!error.code) {
    alpha = heif_image_handle_has_alpha_channel(handle);
    error = heif_decode_image(handle, &image, heif_colorspace_RGB,
                              alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr);
  }
  if (error.code)
    std::fprintf(stderr, "%s: %s\n", path, error.message);
  else
    std::printf("libheif %s: %dx%d %s %016llx\n", path, heif_image_get_primary_width(image),
                heif_image_get_primary_height(image), alpha ? "RGBA" : "RGB",
                static_cast<unsigned long long>(checksum(image, alpha ? 4 : 3)));
  heif_image_release(image);
  heif_image_handle_release(handle);
  heif_context_free(context);
  return !error.code;
}

}  // namespace

int main(int argc, char** argv) {
  convert_pixels();
  heif_init(nullptr);
  std::printf("libheif %s, HEVC by %s, AV1 by %s\n", heif_get_version(), decoder(heif_compression_HEVC),
              decoder(heif_compression_AV1));
  bool decoded = true;
  for (int i = 1; i < argc; ++i) decoded = decode(argv[i]) && decoded;
  heif_deinit();
  return decoded ? 0 : 1;
}
