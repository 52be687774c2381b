/*
 * Implements --probe. Each named picture goes through the same openPicture gate a composition
 * uses, and one that passes is described from its header, EXIF orientation and embedded profile
 * without decoding pixels. probePicture builds one JSON object per picture. probePictures writes
 * each object as one line on standard output and returns kProbeSomeRefused when any object holds
 * "refused".
 */
#include "compose/check/probe_pictures.h"

#include <json/writer.h>

#include <cstdint>
#include <cstdio>

#include "compose/base/console_text.h"
#include "compose/codecs/library_codecs.h"
#include "compose/colour/profile_description.h"
#include "compose/decode/exif_orientation.h"
#include "compose/load/normalise_steps.h"
#include "compose/load/picture_file.h"

namespace montaja {
namespace {

Json::Value profileName(const EmbeddedProfile& profile) {
  // A PNG's sRGB chunk names itself. An ICC profile gives its description; any other kind, or an
  // empty description, gives null.
  if (profile.kind == EmbeddedProfile::kSrgb) return "sRGB";
  const std::string description =
      profile.kind == EmbeddedProfile::kIcc ? profileDescription(profile.icc) : "";
  return description.empty() ? Json::Value() : Json::Value(description);
}

// What the header says, with the size and orientation a composition uses.
void describe(const Picture& picture, Json::Value& shown) {
  const unsigned char* data = picture.file.data.get();
  const std::size_t size = picture.file.size;
  const PictureHeader& header = picture.header;
  ExifFields exif;
  const int turn = turnOf(readExifOrientation(data, static_cast<std::uint32_t>(size), exif), exif);
  // Orientations 5 to 8 are quarter turns, so width and height are reported swapped.
  const bool across = turn >= 5;
  // A nonzero decodedWidth selects the decoded size for both sides; otherwise the header's stored
  // size is used.
  const long long width = header.decodedWidth ? header.decodedWidth : header.width;
  const long long height = header.decodedWidth ? header.decodedHeight : header.height;
  const EmbeddedProfile profile =
      picture.heif ? libraryHeifProfile(data, size) : embeddedProfile(data, size, header);
  shown["width"] = static_cast<Json::Int64>(across ? height : width);
  shown["height"] = static_cast<Json::Int64>(across ? width : height);
  // A turn of 0, meaning no orientation applies, is reported as 1.
  shown["orientation"] = turn ? turn : 1;
  shown["format"] = header.format;
  shown["depth"] = header.sampleBits > 0 ? Json::Value(header.sampleBits) : Json::Value();
  const char* colour = storedColourName(header.colour);
  shown["colour"] = colour ? Json::Value(colour) : Json::Value();
  shown["profile"] = profileName(profile);
}

}  // namespace

Json::Value probePicture(const std::string& name, const PictureOptions& options) {
  Json::Value shown(Json::objectValue);
  shown["picture"] = systemTextAsUtf8(name);
  Picture picture;
  std::string refusal;
  try {
    // A missing codecs library is reported like any other refusal, so the probe goes on with the
    // next name.
    refusal = openPicture(name, options, picture);
  } catch (const LibraryCodecsMissing& e) {
    refusal = e.err;
  }
  if (!refusal.empty()) {
    // A refused picture carries only "picture" and "refused".
    shown["refused"] = "montaja: " + systemTextAsUtf8(name) + ": " + refusal;
    return shown;
  }
  describe(picture, shown);
  return shown;
}

int probePictures(const std::vector<std::string>& names, const PictureOptions& options) {
  // One line each; names of any bytes still give JSON (non-ASCII escaped).
  Json::StreamWriterBuilder builder;
  // No indentation keeps each object on a single line.
  builder["indentation"] = "";
  int status = kProbeAllRead;
  for (const std::string& name : names) {
    const Json::Value shown = probePicture(name, options);
    if (shown.isMember("refused")) status = kProbeSomeRefused;
    const std::string line = Json::writeString(builder, shown) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    // Flushed after each picture, so a reading process gets each line as soon as it is written.
    std::fflush(stdout);
  }
  return status;
}

}  // namespace montaja
