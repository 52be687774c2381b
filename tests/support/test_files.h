#pragma once
// Scratch files for tests: a private folder removed at the end of the test,
// and small writers for job files, raw bytes and pictures.

#include <json/value.h>

#include <opencv2/core.hpp>
#include <string>
#include <vector>

namespace montaja::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string file(const std::string& name) const;

 private:
  std::string path_;
};

void writeBytes(const std::string& path, const std::string& bytes);
void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes);
std::string readBytes(const std::string& path);
// Parses job text as montaja does; fails the test when it is not JSON.
Json::Value parseJson(const std::string& text);
// Encodes by the extension of `path` (PNG, JPEG, BMP...); fails the test when it cannot.
void writeImage(const std::string& path, const cv::Mat& image, const std::vector<int>& params = {});

}  // namespace montaja::test
