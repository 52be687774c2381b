/*
 * Forwards the library HEIF header, decode and profile calls directly to the matching functions of
 * the HEIF picture reader.
 */
#include "compose/imaging/heif_picture.h"
#include "compose/imaging/library_codecs.h"

namespace montaja {

std::string libraryHeifHeader(const unsigned char* file, std::size_t count, PictureHeader& header) {
  return readHeifHeader(file, count, header);
}

cv::Mat libraryHeifDecode(const unsigned char* file, std::size_t count) {
  return decodeHeif(file, count);
}

EmbeddedProfile libraryHeifProfile(const unsigned char* file, std::size_t count) {
  return heifProfile(file, count);
}

}  // namespace montaja
