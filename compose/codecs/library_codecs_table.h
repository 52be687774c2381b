#pragma once
// What the codecs modules give the executable that loads them: their linked
// codecs, as pointers. The modules and the executable come from one build,
// so the tables hold C++ signatures as they are.

#include "compose/codecs/library_codecs.h"

namespace montaja {

// montaja-codecs.so: the image library's general codecs.
struct LibraryCodecTable {
  cv::Mat (*decode)(const cv::Mat& bytes, int flags);
  bool (*encode)(const std::string& extension, const cv::Mat& image,
                 std::vector<unsigned char>& bytes, const std::vector<int>& params);
  bool (*hasWriter)(const std::string& fileName);
};

// montaja-heif.so: libheif and its decoders, a module of their own so that
// a HEIF picture does not load the image library's hundred-odd libraries.
struct HeifCodecTable {
  std::string (*header)(const unsigned char* file, std::size_t count, PictureHeader& header);
  cv::Mat (*decode)(const unsigned char* file, std::size_t count, std::string& why);
  HeifTiles (*decodeTiles)(const unsigned char* file, std::size_t count, HeifStripSink& sink,
                           std::string& why);
  EmbeddedProfile (*profile)(const unsigned char* file, std::size_t count);
};

// Each module's one table export: a function returning its table, which
// lives as long as the module.
inline constexpr char kLibraryCodecTableSymbol[] = "montaja_library_codecs";
inline constexpr char kHeifCodecTableSymbol[] = "montaja_heif_codecs";

}  // namespace montaja
