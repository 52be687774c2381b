/*
 * Each decode runs inside gtest's standard-error capture, so whatever a decoder prints becomes
 * Decoded::notes to compare. The two library paths swallow cv::Exception, so a refusal by throwing
 * becomes an empty image. One helper maps each form to imdecode or imread flags, so both library
 * paths read a given form the same way.
 */
#include "tests/decode/codec_comparison.h"

#include <cctype>
#include <cstring>
#include <opencv2/imgcodecs.hpp>

#include "tests/support/test_files.h"

namespace montaja::test {

namespace {

int libraryFlags(DecodedForm form) {
  // kAsStored keeps the stored channels and depth. Any other form asks for three-channel BGR with
  // EXIF orientation ignored, so the library's result is not rotated.
  return form == DecodedForm::kAsStored ? cv::IMREAD_UNCHANGED
                                        : cv::IMREAD_COLOR | cv::IMREAD_IGNORE_ORIENTATION;
}

}  // namespace

Decoded decodeByLibrary(const std::vector<unsigned char>& file, DecodedForm form) {
  Decoded decoded;
  testing::internal::CaptureStderr();
  try {
    decoded.image = cv::imdecode(file, libraryFlags(form));
  } catch (const cv::Exception&) {
  }
  // The capture is read even after a throw, so each capture is ended before the next one begins.
  decoded.notes = testing::internal::GetCapturedStderr();
  return decoded;
}

Decoded decodeFileByLibrary(const std::vector<unsigned char>& file, DecodedForm form) {
  TempDir dir;
  // imread takes a path, so the bytes go through a file inside dir.
  writeBytes(dir.file("picture"), std::string(file.begin(), file.end()));
  Decoded decoded;
  testing::internal::CaptureStderr();
  try {
    decoded.image = cv::imread(dir.file("picture"), libraryFlags(form));
  } catch (const cv::Exception&) {
  }
  decoded.notes = testing::internal::GetCapturedStderr();
  return decoded;
}

Decoded decodeDirectly(DirectDecoder decoder, const std::vector<unsigned char>& file,
                       DecodedForm form) {
  Decoded decoded;
  testing::internal::CaptureStderr();
  decoded.image = decoder(file.data(), file.size(), form);
  decoded.notes = testing::internal::GetCapturedStderr();
  return decoded;
}

testing::AssertionResult sameImage(const cv::Mat& direct, const cv::Mat& library) {
  if (direct.empty() || library.empty()) {
    if (direct.empty() == library.empty()) return testing::AssertionSuccess();
    return testing::AssertionFailure() << (direct.empty() ? "only the library decoded it"
                                                          : "only the direct decoder decoded it");
  }
  if (direct.type() != library.type() || direct.size() != library.size()) {
    return testing::AssertionFailure() << "type " << direct.type() << " " << direct.size()
                                       << " against " << library.type() << " " << library.size();
  }
  // Only cols * elemSize bytes of each row are compared, so padding past a row's end never counts
  // as a difference.
  const std::size_t rowBytes = direct.cols * direct.elemSize();
  for (int y = 0; y < direct.rows; ++y) {
    if (std::memcmp(direct.ptr(y), library.ptr(y), rowBytes) != 0) {
      return testing::AssertionFailure() << "row " << y << " of " << direct.rows << " differs";
    }
  }
  return testing::AssertionSuccess();
}

std::string caseName(const char* title) {
  std::string name;
  for (; *title; ++title) {
    // The cast keeps std::isalnum defined for bytes above 127; for example "4:2:0" becomes
    // "4_2_0".
    name += std::isalnum(static_cast<unsigned char>(*title)) ? *title : '_';
  }
  return name;
}

}  // namespace montaja::test
