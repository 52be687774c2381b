#pragma once
// What montaja-codecs.so gives the executable that loads it: its linked
// library codecs, as pointers. The module and the executable come from one
// build, so the table holds C++ signatures as they are.

#include "compose/imaging/library_codecs.h"

namespace montaja {

struct LibraryCodecTable {
  cv::Mat (*decode)(const cv::Mat& bytes, int flags);
  bool (*encode)(const std::string& extension, const cv::Mat& image,
                 std::vector<unsigned char>& bytes, const std::vector<int>& params);
  bool (*hasWriter)(const std::string& fileName);
  std::string (*heifHeader)(const unsigned char* file, std::size_t count, PictureHeader& header);
  cv::Mat (*heifDecode)(const unsigned char* file, std::size_t count);
  EmbeddedProfile (*heifProfile)(const unsigned char* file, std::size_t count);
};

// The module's one exported symbol: a function returning its table, which
// lives as long as the module.
inline constexpr char kLibraryCodecTableSymbol[] = "montaja_library_codecs";
using LibraryCodecTableEntry = const LibraryCodecTable* (*)();

}  // namespace montaja
