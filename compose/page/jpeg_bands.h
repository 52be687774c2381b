#pragma once
// The page's JPEG encode on the loop threads. Only the Huffman coding is
// serial: the page is cut into bands of whole MCU rows, and each band is
// compressed by a libjpeg compressor of its own up to its quantised
// coefficients (colour conversion, chroma downsampling, DCT and quantisation
// are libjpeg's, and independent per MCU row, so each coefficient is the one
// the whole-page compress computes). One compressor Huffman codes them in
// page order with jpeg_write_coefficients, taking each band as it is ready
// while the other threads compute the bands after it; a band is computed by
// the coder itself when no other thread has taken it, so the encode finishes
// with no thread to help it. A few bands are held at a time.

#include <opencv2/core.hpp>

#include "compose/decode/jpeg_errors.h"
#include "compose/page/jpeg_encode.h"

namespace montaja {

// True when encodeJpeg encodes `page` in bands: the form asks for bands, the
// page is taller than one, and more than one loop thread is wanted.
bool encodesInBands(const cv::Mat& page, const JpegForm& form);

// Compresses `page` (8-bit, three channels) in the form's bands into
// `destination`, giving the bytes of one compressor over the whole page.
// `info` has its `err` set and is not yet created; the caller destroys it.
// On a libjpeg error returns false, the error in info's `err`.
bool compressInBands(jpeg_compress_struct& info, JpegErrors& errors,
                     jpeg_destination_mgr& destination, const cv::Mat& page, const JpegForm& form);

}  // namespace montaja
