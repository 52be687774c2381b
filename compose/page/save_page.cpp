#include "compose/page/save_page.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "compose/imaging/resize_bicubic.h"

namespace montaja {

namespace {

bool resamples(cv::Size canvasSize, const RunSettings& settings) {
  return settings.resampleOutput == 1 && settings.workDpi != settings.outputDpi &&
         outputPageSize(canvasSize, settings) != canvasSize;
}

std::string extensionOf(const std::string& path) {
  const auto dot = path.find_last_of('.');
  const auto separator = path.find_last_of("/\\");
  if (dot == std::string::npos || (separator != std::string::npos && dot < separator)) return "";
  return path.substr(dot);
}

std::string directoryOf(const std::string& path) {
  const auto separator = path.find_last_of('/');
  if (separator == std::string::npos) return ".";
  return separator == 0 ? "/" : path.substr(0, separator);
}

}  // namespace

cv::Size outputPageSize(cv::Size canvasSize, const RunSettings& settings) {
  if (settings.resampleOutput != 1 || settings.workDpi == settings.outputDpi) return canvasSize;
  const double scale = static_cast<double>(settings.outputDpi);
  const double height = std::nearbyint(canvasSize.height * scale / settings.workDpi);
  const double width = std::nearbyint(canvasSize.width * scale / settings.workDpi);
  return cv::Size(static_cast<int>(width), static_cast<int>(height));
}

void patchJfifDensity(std::vector<unsigned char>& bytes, int outputDpi) {
  static const unsigned char kJfifStart[] = {0xFF, 0xD8, 0xFF, 0xE0, 0, 0, 'J', 'F', 'I', 'F', 0};
  if (bytes.size() < 18) return;
  for (size_t i = 0; i < sizeof kJfifStart; ++i) {
    if (i != 4 && i != 5 && bytes[i] != kJfifStart[i]) return;
  }
  const unsigned char high = static_cast<unsigned char>((outputDpi >> 8) & 0xFF);
  const unsigned char low = static_cast<unsigned char>(outputDpi & 0xFF);
  const unsigned char record[] = {1, high, low, high, low};
  std::memcpy(&bytes[13], record, sizeof record);
}

bool encodePage(const cv::Mat& canvas, const std::string& outputPath, const RunSettings& settings,
                std::vector<unsigned char>& bytes, std::string& error) {
  const std::vector<int> parameters = {cv::IMWRITE_JPEG_QUALITY, 96};
  try {
    cv::Mat page = canvas;
    if (resamples(canvas.size(), settings)) {
      page.create(outputPageSize(canvas.size(), settings), canvas.type());
      resizeBicubic(canvas, page);
    }
    if (!cv::imencode(extensionOf(outputPath), page, bytes, parameters)) {
      error = "the page could not be encoded";
      return false;
    }
  } catch (const cv::Exception& e) {
    error = "the page could not be encoded: " + e.err;
    return false;
  }
  patchJfifDensity(bytes, settings.outputDpi);
  return true;
}

bool replaceFile(const std::string& path, const std::vector<unsigned char>& bytes,
                 std::string& error) {
  std::string temporary = directoryOf(path) + "/.montaja-XXXXXX";
  const int fd = mkstemp(&temporary[0]);
  if (fd < 0) {
    error = std::string("cannot write beside the output: ") + std::strerror(errno);
    return false;
  }
  const mode_t mask = umask(0);
  umask(mask);
  bool written = fchmod(fd, 0666 & ~mask) == 0;
  size_t done = 0;
  while (written && done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    written = n > 0;
    if (written) done += static_cast<size_t>(n);
  }
  const int writeErrno = errno;
  written = close(fd) == 0 && written;
  if (written && std::rename(temporary.c_str(), path.c_str()) == 0) return true;
  error = std::string("cannot write the output: ") + std::strerror(written ? errno : writeErrno);
  unlink(temporary.c_str());
  return false;
}

}  // namespace montaja
