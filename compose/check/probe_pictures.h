#pragma once
// montaja --probe: what montaja takes from each picture, read as a
// composition reads it (the same gate, openPicture, then the EXIF
// orientation and the embedded profile), pixels never decoded: for an order
// system that must know a photo's upright size before it writes the job.

#include <json/value.h>

#include <string>
#include <vector>

#include "compose/load/element_image_loader.h"

namespace montaja {

// Exit statuses of a probe.
enum ProbeStatus : int {
  kProbeAllRead = 0,      // every picture can be used
  kProbeSomeRefused = 1,  // montaja refuses one or more
};

// One picture, named as the system names files (not a job's UTF-8 name):
//   {"picture", "width", "height", "orientation", "format", "depth",
//    "colour", "profile"}
// width and height upright, once turned by the orientation montaja applies
// (1 to 8, 1 for none) or, for HEIF, by the file's own turn and crop;
// depth the bits a sample as stored; colour "grey", "RGB", "CMYK" or null;
// profile the embedded profile's description, "sRGB" for a PNG's sRGB
// chunk, or null. A picture montaja refuses is {"picture", "refused"},
// "refused" holding the line montaja writes for it. Names are UTF-8.
Json::Value probePicture(const std::string& name, const PictureOptions& options);

// Writes probePicture's value for each name as one line of JSON on standard
// output, in order; the status.
int probePictures(const std::vector<std::string>& names, const PictureOptions& options);

}  // namespace montaja
