/*
 * Gives the library-facing HEIF functions by calling heif_picture's functions directly, with the
 * same arguments and results. These four are the functions montaja_heif_codecs places in the
 * module's table.
 */
#include "compose/codecs/heif_picture.h"
#include "compose/codecs/library_codecs.h"

namespace montaja {

std::string libraryHeifHeader(const unsigned char* file, std::size_t count, PictureHeader& header) {
  return readHeifHeader(file, count, header);
}

cv::Mat libraryHeifDecode(const unsigned char* file, std::size_t count, std::string& why) {
  return decodeHeif(file, count, why);
}

HeifTiles libraryHeifDecodeTiles(const unsigned char* file, std::size_t count, HeifStripSink& sink,
                                 std::string& why) {
  return decodeHeifTiles(file, count, sink, why);
}

EmbeddedProfile libraryHeifProfile(const unsigned char* file, std::size_t count) {
  return heifProfile(file, count);
}

}  // namespace montaja
