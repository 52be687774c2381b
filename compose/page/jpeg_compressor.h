#pragma once
// A libjpeg compressor set for a page in a JpegForm. The whole-page encode,
// each band of the banded encode and its Huffman coder all start here, so
// that they compute the same coefficients and write the same headers.

#include "compose/decode/jpeg_errors.h"
#include "compose/page/jpeg_encode.h"

namespace montaja {

// Creates `info` (its `err` already set) writing into `destination`, for
// 8-bit blue, green, red rows of `width` x `height`, with the form's
// quality, chroma sampling and density. Call it, like libjpeg, in the frame
// of the setjmp that info's errors jump to.
void createPageCompressor(jpeg_compress_struct& info, jpeg_destination_mgr& destination,
                          const JpegForm& form, int width, int height);

// The sRGB profile's APP2 markers when the form asks for them; after
// jpeg_start_compress or jpeg_write_coefficients, as createPageCompressor.
void writeFormMarkers(jpeg_compress_struct& info, const JpegForm& form);

}  // namespace montaja
