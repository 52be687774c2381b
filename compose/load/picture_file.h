#pragma once
// A picture named in the job: its path, its bytes read whole and what its
// header says, and whether those bytes may reach a decoder. Composing and
// checking a job go through this one gate, so a check refuses exactly the
// pictures a composition would.

#include <json/value.h>

#include <string>

#include "compose/base/regular_file.h"
#include "compose/decode/picture_header.h"
#include "compose/load/element_image_loader.h"

namespace montaja {

struct Picture {
  std::string path;
  FileBytes file;
  PictureHeader header;
  PictureOptions options;
  bool heif = false;  // a HEIC or AVIF picture, read when colour-managed
};

// The job's file name (UTF-8 text) joined to the job's folder
// (`baseDirectory`, ending with a separator), in the platform's narrow
// encoding. Each part ends at its first NUL byte, if any.
std::string picturePath(const std::string& baseDirectory, const Json::Value& source);

// Reads the picture at `path` whole and its header into `picture`. Returns
// why its bytes must not be decoded (cannot be read, empty, a refused format
// or size, a HEIC or AVIF without colour management: with how to turn it
// on); empty when they may.
std::string openPicture(const std::string& path, const PictureOptions& options, Picture& picture);

}  // namespace montaja
