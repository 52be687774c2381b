// The Linux montaja's library codecs: montaja-codecs.so, loaded the first
// time a picture or an output name needs it, and montaja-heif.so, the first
// time a HEIF picture does. Linked in, the library's codecs and the
// hundred-odd libraries behind them cost every run about a tenth of a
// second of start-up, and a JPEG and PNG page never calls them; a HEIF
// page needs libheif's few alone.

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "compose/codecs/build_identity.h"
#include "compose/codecs/library_codecs.h"
#include "compose/codecs/library_codecs_table.h"
#include "compose/codecs/module_identity.h"

namespace montaja {
namespace {

struct Loaded {
  const void* table = nullptr;
  std::string reason;  // why there is no table
};

// The running executable's folder, with its trailing slash, as the kernel
// names it: neither argv[0], a search path nor the environment may change
// which code runs.
bool executableFolder(std::string& folder, std::string& reason) {
  std::string path(256, '\0');
  for (;;) {
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    if (length < 0) {
      reason = std::string("cannot find the running executable: ") + std::strerror(errno);
      return false;
    }
    if (static_cast<std::size_t>(length) < path.size()) {
      path.resize(static_cast<std::size_t>(length));
      break;
    }
    path.resize(path.size() * 2);
  }
  folder = path.substr(0, path.rfind('/') + 1);
  return true;
}

// The table `symbol` gives of `file`, beside the executable. The module's
// identity is read from the file first, and the very file read is loaded
// (by its descriptor): a module of another build runs no code of its own.
Loaded load(const char* file, const char* symbol) {
  Loaded loaded;
  std::string folder;
  if (!executableFolder(folder, loaded.reason)) return loaded;
  const std::string path = folder + file;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    loaded.reason = path + ": cannot open shared object file: " + std::strerror(errno);
    return loaded;
  }
  std::string identity;
  const bool foreignFormat = !isElfOfThisMachine(fd);
  if (!foreignFormat && (!readModuleIdentity(fd, identity) || identity != kBuildIdentity)) {
    close(fd);
    loaded.reason = path + " is from another build of montaja";
    return loaded;
  }
  // Kept to the end of the run, as a linked library would be; the
  // descriptor with it. A file of another format is the loader's to refuse.
  const std::string opened = "/proc/self/fd/" + std::to_string(fd);
  void* module = dlopen(opened.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr || foreignFormat) {
    std::string why = module == nullptr ? dlerror() : "not a module of this machine";
    if (why.compare(0, opened.size(), opened) == 0) why = path + why.substr(opened.size());
    loaded.reason = why;
    if (module == nullptr) close(fd);
    return loaded;
  }
  const auto entry = reinterpret_cast<const void* (*)()>(dlsym(module, symbol));
  if (entry == nullptr) {
    loaded.reason = dlerror();
    return loaded;
  }
  loaded.table = entry();
  return loaded;
}

// One attempt a module for the whole process; a thread asking during it
// waits for it.
const LibraryCodecTable& codecs() {
  static const Loaded loaded = load(MONTAJA_CODECS_MODULE, kLibraryCodecTableSymbol);
  if (loaded.table == nullptr) {
    throw LibraryCodecsMissing("the image library's codecs cannot be loaded: " + loaded.reason);
  }
  return *static_cast<const LibraryCodecTable*>(loaded.table);
}

const HeifCodecTable& heifCodecs() {
  static const Loaded loaded = load(MONTAJA_HEIF_MODULE, kHeifCodecTableSymbol);
  if (loaded.table == nullptr) {
    throw LibraryCodecsMissing("the HEIF codecs cannot be loaded: " + loaded.reason);
  }
  return *static_cast<const HeifCodecTable*>(loaded.table);
}

}  // namespace

cv::Mat libraryDecode(const cv::Mat& bytes, int flags) { return codecs().decode(bytes, flags); }

bool libraryEncode(const std::string& extension, const cv::Mat& image,
                   std::vector<unsigned char>& bytes, const std::vector<int>& params) {
  return codecs().encode(extension, image, bytes, params);
}

bool libraryHasWriter(const std::string& fileName) { return codecs().hasWriter(fileName); }

std::string libraryHeifHeader(const unsigned char* file, std::size_t count, PictureHeader& header) {
  return heifCodecs().header(file, count, header);
}

cv::Mat libraryHeifDecode(const unsigned char* file, std::size_t count, std::string& why) {
  return heifCodecs().decode(file, count, why);
}

HeifTiles libraryHeifDecodeTiles(const unsigned char* file, std::size_t count, HeifStripSink& sink,
                                 std::string& why) {
  return heifCodecs().decodeTiles(file, count, sink, why);
}

EmbeddedProfile libraryHeifProfile(const unsigned char* file, std::size_t count) {
  return heifCodecs().profile(file, count);
}

std::string libraryCodecsBuild() {
  return std::string(kBuildIdentity) + ", shared with " MONTAJA_CODECS_MODULE " and " MONTAJA_HEIF_MODULE;
}

}  // namespace montaja
