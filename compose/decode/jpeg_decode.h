#pragma once
// Decodes a JPEG file held in memory with libjpeg, straight into the blue,
// green, red order the renderers use, giving what the image library's
// general decoder gives when it reads the same bytes from a file
// (cv::imread; any that start with FF D8 FF, as the library picks its JPEG
// decoder): type, size, pixels, the notes libjpeg writes on standard error,
// and the failures.
//
// As stored, a one-component picture gives one channel and any other three;
// in colour, always three. Four-component (CMYK, YCCK) pictures are turned
// into blue, green, red as the library does. Data that ends early decodes
// as libjpeg decodes a cut file: "Premature end of JPEG file" on standard
// error, and the rows past the data grey (a progressive picture's from the
// scans received). An undecodable picture, or one over the library's size
// limits, gives an empty image.

#include <cstddef>
#include <opencv2/core.hpp>

#include "compose/decode/direct_codecs.h"

namespace montaja {

// `shrink` 2, 4 or 8 decodes the picture at that fraction of its size, as
// libjpeg scales while decoding (sides rounded up); 1 decodes it whole.
cv::Mat decodeJpeg(const unsigned char* data, std::size_t size, DecodedForm form, int shrink = 1);

// A four-component (CMYK or YCCK) picture's ink samples as libjpeg gives
// them, 4 channels, for a colour profile to convert; `inverted` when an
// Adobe marker says they are stored inverted (0 is full ink). Empty for any
// other picture or when it cannot be decoded; libjpeg's notes as above.
cv::Mat decodeJpegInks(const unsigned char* data, std::size_t size, int shrink, bool& inverted);

// Where the rows of a decode go, one after the other, top to bottom.
class JpegRowSink {
 public:
  virtual ~JpegRowSink() = default;
  // Before the first row: the decoded size and channels (1 or 3). False
  // declines the decode.
  virtual bool begin(int width, int height, int channels) = 0;
  // Where row `y` is to be written; after rowDone(y - 1).
  virtual unsigned char* row(int y) = 0;
  // Row `y` is written.
  virtual void rowDone(int y) = 0;
};

enum class JpegRows { kDecoded, kFailed, kDeclined };

// The same decode, row by row into `sink`. On a failure the rows already
// handed over are to be discarded.
JpegRows decodeJpegRows(const unsigned char* data, std::size_t size, DecodedForm form,
                        JpegRowSink& sink, int shrink = 1);

}  // namespace montaja
