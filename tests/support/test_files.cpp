/*
 * Gives tests a scratch folder made by mkdtemp under the system's temporary directory and deleted
 * with its contents when the TempDir is destroyed. Also provides helpers that write bytes or
 * encoded images and fail the test if they cannot, plus a reader and a JSON parser.
 */
#include "tests/support/test_files.h"

#include <gtest/gtest.h>
#include <json/reader.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <opencv2/imgcodecs.hpp>

namespace montaja::test {

TempDir::TempDir() {
  // mkdtemp replaces the trailing XXXXXX in place, so the pattern must be a writable buffer that
  // ends in exactly those six characters.
  std::string pattern = (std::filesystem::temp_directory_path() / "montaja-test-XXXXXX").string();
  if (mkdtemp(&pattern[0]) == nullptr) ADD_FAILURE() << "cannot create a temporary folder";
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload keeps the destructor from throwing when removal fails.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::file(const std::string& name) const { return path_ + "/" + name; }

void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // ASSERT_TRUE in a void function ends it early and marks the test failed.
  ASSERT_TRUE(out.good()) << path;
}

void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
  writeBytes(path, std::string(bytes.begin(), bytes.end()));
}

std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // An unreadable or missing file yields an empty string, not an error.
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

Json::Value parseJson(const std::string& text) {
  Json::Value root;
  // When parsing fails, the test is marked failed but the root is still returned, so callers keep
  // running.
  EXPECT_TRUE(Json::Reader().parse(text, root)) << text;
  return root;
}

void writeImage(const std::string& path, const cv::Mat& image, const std::vector<int>& params) {
  ASSERT_TRUE(cv::imwrite(path, image, params)) << path;
}

}  // namespace montaja::test
