#pragma once
// The image library's general codecs, for what the direct JPEG and PNG codecs
// leave to them: other pictures, pages in other formats, and whether a file
// name has an encoder at all. Each call behaves as the library call it
// names, cv::Exception included.
//
// Two builds: library_codecs_linked.cpp calls the library's codecs directly
// (the tests, the tools, montaja.exe); library_codecs_loaded.cpp, in the
// Linux montaja only, loads them on first use from montaja-codecs.so beside
// the running executable, so that a page that needs none of them never pays
// for loading the libraries behind them. Safe to call from several threads.

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "compose/codecs/heif_tiles.h"
#include "compose/colour/embedded_profile.h"
#include "compose/decode/picture_header.h"

namespace montaja {

// Thrown by every call of the loaded build when its module cannot be loaded,
// with the reason in `err`. A cv::Exception, so that a caller handling the
// library's own errors handles this one too.
class LibraryCodecsMissing : public cv::Exception {
 public:
  explicit LibraryCodecsMissing(const std::string& reason)
      : cv::Exception(cv::Error::StsError, reason, "", "", 0) {}
};

// cv::imdecode(bytes, flags): `bytes` one row of CV_8U, flags cv::IMREAD_*.
cv::Mat libraryDecode(const cv::Mat& bytes, int flags);

// cv::imencode(extension, image, bytes, params).
bool libraryEncode(const std::string& extension, const cv::Mat& image,
                   std::vector<unsigned char>& bytes, const std::vector<int>& params);

// cv::haveImageWriter(fileName).
bool libraryHasWriter(const std::string& fileName);

// heif_picture.h's readHeifHeader, decodeHeif and heifProfile, and
// heif_tiles.h's decodeHeifTiles.
std::string libraryHeifHeader(const unsigned char* file, std::size_t count, PictureHeader& header);
cv::Mat libraryHeifDecode(const unsigned char* file, std::size_t count, std::string& why);
HeifTiles libraryHeifDecodeTiles(const unsigned char* file, std::size_t count, HeifStripSink& sink,
                                 std::string& why);
EmbeddedProfile libraryHeifProfile(const unsigned char* file, std::size_t count);

// How this build holds the codecs, for --version: the identity the loaded
// build shares with its modules, or that the codecs are linked in.
std::string libraryCodecsBuild();

}  // namespace montaja
