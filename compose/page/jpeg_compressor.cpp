/*
 * Configures a libjpeg compressor from a page's size and JpegForm, and writes the sRGB profile
 * markers when the form asks for them. The whole-page encode, every band compressor and the band
 * Huffman coder all call createPageCompressor, so they share one set of tables, sampling and
 * density.
 */
#include "compose/page/jpeg_compressor.h"

#include <vector>

#include "compose/colour/convert_to_srgb.h"

namespace montaja {

void createPageCompressor(jpeg_compress_struct& info, jpeg_destination_mgr& destination,
                          const JpegForm& form, int width, int height) {
  jpeg_create_compress(&info);
  info.dest = &destination;
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&info);
  info.restart_interval = 0;
  // Forcing baseline keeps every quantisation table entry within 8 bits.
  jpeg_set_quality(&info, form.quality, TRUE);
  // Setting every component to 1x1 makes the MCU 8x8 instead of 16x16, which bandShape relies on.
  if (form.fullChroma) {
    for (int c = 0; c < info.num_components; ++c) {
      info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
    }
  }
  // A density_unit of 1 means dots per inch, and the cast keeps only the low 16 bits of dpi.
  info.density_unit = 1;
  info.X_density = static_cast<UINT16>(form.dpi);
  info.Y_density = static_cast<UINT16>(form.dpi);
}

void writeFormMarkers(jpeg_compress_struct& info, const JpegForm& form) {
  if (!form.srgbProfile) return;
  const std::vector<unsigned char>& icc = srgbProfileBytes();
  jpeg_write_icc_profile(&info, icc.data(), static_cast<unsigned>(icc.size()));
}

}  // namespace montaja
