/*
 * Each call goes straight to OpenCV's function of the same job, for builds that link the codecs
 * into the executable.
 */
#include "compose/codecs/library_codecs.h"

namespace montaja {

cv::Mat libraryDecode(const cv::Mat& bytes, int flags) { return cv::imdecode(bytes, flags); }

bool libraryEncode(const std::string& extension, const cv::Mat& image,
                   std::vector<unsigned char>& bytes, const std::vector<int>& params) {
  return cv::imencode(extension, image, bytes, params);
}

bool libraryHasWriter(const std::string& fileName) { return cv::haveImageWriter(fileName); }

// The text --version prints for this build.
std::string libraryCodecsBuild() { return "the image library's and HEIF codecs linked in"; }

}  // namespace montaja
