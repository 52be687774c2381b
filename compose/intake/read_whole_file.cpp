#include "compose/intake/read_whole_file.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace montaja {

std::string readWholeFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::string();
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return std::string();
  bytes.resize(std::strlen(bytes.c_str()));
  return bytes;
}

}  // namespace montaja
