#pragma once
// Runs a direct decoder and the library's general decoder on the same bytes
// (from memory, cv::imdecode, or from a file, cv::imread) and compares what
// each gives: type, size, every byte, and what it wrote on standard error.

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "compose/decode/direct_codecs.h"

namespace montaja::test {

struct Decoded {
  cv::Mat image;      // empty when the decode failed
  std::string notes;  // standard error during the decode
};

using DirectDecoder = cv::Mat (*)(const unsigned char*, std::size_t, DecodedForm);

inline constexpr DecodedForm kBothForms[] = {DecodedForm::kAsStored, DecodedForm::kColour};

// A refusal by throwing (over the library's size limits) counts as empty.
Decoded decodeByLibrary(const std::vector<unsigned char>& file, DecodedForm form);
Decoded decodeFileByLibrary(const std::vector<unsigned char>& file, DecodedForm form);
Decoded decodeDirectly(DirectDecoder decoder, const std::vector<unsigned char>& file,
                       DecodedForm form);

// Same type, size and bytes (two empty images are the same); otherwise
// says where the first difference lies.
testing::AssertionResult sameImage(const cv::Mat& direct, const cv::Mat& library);

// A test name made of a case's title: other characters become '_'.
std::string caseName(const char* title);

}  // namespace montaja::test
