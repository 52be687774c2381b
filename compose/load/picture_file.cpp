#include "compose/load/picture_file.h"

#include <climits>

#include "compose/codecs/library_codecs.h"
#include "compose/intake/utf8_to_ansi.h"

namespace montaja {
namespace {

// Pictures as large as a decode from memory can take.
constexpr std::size_t kMaxPictureFileBytes = INT_MAX;

std::string refusalOf(const Picture& picture) {
  if (picture.file.status != FileReadStatus::kRead) return picture.file.reason;
  if (picture.file.size == 0) return "empty file";
  const std::string refusal = refusalOf(picture.header);
  // HEIF is read only when colour-managed: the refusal says how to turn that on.
  if (!picture.options.colorManaged && !picture.header.accepted && !picture.header.format &&
      isHeif(picture.file.data.get(), picture.file.size)) {
    return refusal +
           "; HEIC and AVIF pictures are read with colour management on "
           "(\"colorManaged\": true or MONTAJA_COLOR_MANAGED=1)";
  }
  return refusal;
}

}  // namespace

std::string picturePath(const std::string& baseDirectory, const Json::Value& source) {
  return std::string(baseDirectory.c_str()) + utf8ToAnsi(source.asString()).c_str();
}

std::string openPicture(const std::string& path, const PictureOptions& options, Picture& picture) {
  picture.path = path;
  picture.options = options;
  picture.file = readRegularFile(path, kMaxPictureFileBytes);
  picture.header = readPictureHeader(picture.file.data.get(), picture.file.size);
  picture.heif = options.colorManaged && !picture.header.format &&
                 isHeif(picture.file.data.get(), picture.file.size);
  // A HEIF's size is read by libheif, and its grid counted, before any decode.
  const std::string refusal =
      picture.heif ? libraryHeifHeader(picture.file.data.get(), picture.file.size, picture.header)
                   : std::string();
  return refusal.empty() ? refusalOf(picture) : refusal;
}

}  // namespace montaja
