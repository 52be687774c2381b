/*
 * Plain functions for the module's codec table, each passing its arguments straight to OpenCV's
 * codecs or to the HEIF reader.
 */
#include "compose/imaging/heif_picture.h"
#include "compose/imaging/library_codecs.h"

namespace montaja {

// Flags reach cv::imdecode unchanged; bytes it cannot decode give an empty image.
cv::Mat libraryDecode(const cv::Mat& bytes, int flags) { return cv::imdecode(bytes, flags); }

bool libraryEncode(const std::string& extension, const cv::Mat& image,
                   std::vector<unsigned char>& bytes, const std::vector<int>& params) {
  return cv::imencode(extension, image, bytes, params);
}

bool libraryHasWriter(const std::string& fileName) { return cv::haveImageWriter(fileName); }

// The refusal text comes back from readHeifHeader as it is, with `header` filled by it.
std::string libraryHeifHeader(const unsigned char* file, std::size_t count, PictureHeader& header) {
  return readHeifHeader(file, count, header);
}

cv::Mat libraryHeifDecode(const unsigned char* file, std::size_t count) {
  return decodeHeif(file, count);
}

// The same profile that heifProfile returns.
EmbeddedProfile libraryHeifProfile(const unsigned char* file, std::size_t count) {
  return heifProfile(file, count);
}

}  // namespace montaja
