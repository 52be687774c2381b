#include "compose/page/jpeg_encode.h"

#include <algorithm>
#include <new>

#include "compose/page/jpeg_bands.h"
#include "compose/page/jpeg_compressor.h"

// After libjpeg's main header, which it needs.
#include <jerror.h>

namespace montaja {
namespace {

bool isAsciiAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Writes straight into the caller's vector, doubling it when full and
// cutting it to the written length at the end.
struct Destination {
  jpeg_destination_mgr methods;
  std::vector<unsigned char>* bytes;
};

void startOutput(j_compress_ptr info) {
  Destination& destination = *reinterpret_cast<Destination*>(info->dest);
  destination.methods.next_output_byte = destination.bytes->data();
  destination.methods.free_in_buffer = destination.bytes->size();
}

boolean growOutput(j_compress_ptr info) {
  Destination& destination = *reinterpret_cast<Destination*>(info->dest);
  std::vector<unsigned char>& bytes = *destination.bytes;
  const std::size_t used = bytes.size();
  bool grown = true;
  try {
    bytes.resize(2 * used);
  } catch (const std::bad_alloc&) {
    grown = false;
  }
  if (!grown) ERREXIT(info, JERR_OUT_OF_MEMORY);
  destination.methods.next_output_byte = bytes.data() + used;
  destination.methods.free_in_buffer = bytes.size() - used;
  return TRUE;
}

void endOutput(j_compress_ptr info) {
  Destination& destination = *reinterpret_cast<Destination*>(info->dest);
  destination.bytes->resize(destination.bytes->size() - destination.methods.free_in_buffer);
}

// The whole compression, in a frame without C++ objects for the longjmp.
bool compressWhole(jpeg_compress_struct& info, JpegErrors& errors,
                   jpeg_destination_mgr& destination, const cv::Mat& page, const JpegForm& form) {
  if (setjmp(errors.jump)) return false;
  createPageCompressor(info, destination, form, page.cols, page.rows);
  jpeg_start_compress(&info, TRUE);
  writeFormMarkers(info, form);
  for (int y = 0; y < page.rows; ++y) {
    // libjpeg only reads the rows it is given.
    JSAMPROW row = const_cast<JSAMPROW>(page.ptr(y));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  return true;
}

}  // namespace

bool namesJpeg(const std::string& extension) {
  const auto dot = extension.find_last_of('.');
  if (dot == std::string::npos || extension.size() <= 1) return false;
  std::string name;
  for (auto at = dot + 1; at < extension.size() && isAsciiAlnum(extension[at]); ++at) {
    name += lower(extension[at]);
  }
  return name == "jpg" || name == "jpeg" || name == "jpe";
}

bool encodeJpeg(const cv::Mat& page, const JpegForm& form, std::vector<unsigned char>& bytes,
                std::string& error) {
  jpeg_compress_struct info{};
  JpegErrors errors{};
  info.err = jumpingErrors(errors);
  // Room for half a byte a pixel, about what a photo page takes at high
  // quality; noisier pages grow it.
  bytes.assign(std::max<std::size_t>(page.total() / 2, 1 << 16), 0);
  Destination destination{{}, &bytes};
  destination.methods.init_destination = startOutput;
  destination.methods.empty_output_buffer = growOutput;
  destination.methods.term_destination = endOutput;
  const bool written = encodesInBands(page, form)
                           ? compressInBands(info, errors, destination.methods, page, form)
                           : compressWhole(info, errors, destination.methods, page, form);
  if (!written) {
    char message[JMSG_LENGTH_MAX];
    (*info.err->format_message)(reinterpret_cast<j_common_ptr>(&info), message);
    error = message;
    bytes.clear();
  }
  jpeg_destroy_compress(&info);
  return written;
}

}  // namespace montaja
