// Prints OpenCV's parallel framework (as its build information names it)
// and the number of threads its parallel loops use, one per line: the
// Windows build must spread them over every core, as the Linux one does.
#include <cstdio>
#include <opencv2/core/utility.hpp>
#include <sstream>
#include <string>

int main() {
  std::istringstream info(cv::getBuildInformation());
  std::string line, framework = "none";
  const std::string label = "Parallel framework:";
  while (std::getline(info, line)) {
    const auto at = line.find(label);
    if (at != std::string::npos) framework = line.substr(line.find_first_not_of(' ', at + label.size()));
  }
  std::printf("%s\n%d\n", framework.c_str(), cv::getNumThreads());
  return 0;
}
