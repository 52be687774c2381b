// Feeds arbitrary bytes to readExifOrientation. Besides the sanitizers'
// checks it asks two things of every input: the status is one of the five
// codes, and the bytes after the last FF D9 pair change nothing. The second
// read gets an exact-size copy of the data up to that pair, so a read past
// the trimmed end is caught as a heap overflow.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "compose/decode/exif_orientation.h"

namespace {

bool knownStatus(montaja::ExifStatus status) {
  switch (status) {
    case montaja::ExifStatus::Parsed:
    case montaja::ExifStatus::NotJpeg:
    case montaja::ExifStatus::NoExifSegment:
    case montaja::ExifStatus::UnknownByteOrder:
    case montaja::ExifStatus::Malformed:
      return true;
  }
  return false;
}

// Bytes up to and including the last FF D9 pair; 0 when there is none.
std::size_t trimmedSize(const std::uint8_t* data, std::size_t size) {
  for (std::size_t end = size; end >= 2; --end) {
    if (data[end - 2] == 0xFF && data[end - 1] == 0xD9) return end;
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > UINT32_MAX) return 0;
  montaja::ExifFields fields;
  const montaja::ExifStatus status =
      montaja::readExifOrientation(data, static_cast<std::uint32_t>(size), fields);
  if (!knownStatus(status)) std::abort();

  const std::size_t trimmed = trimmedSize(data, size);
  if (size < 4 || trimmed == 0 || trimmed == size) return 0;
  const std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[trimmed]);
  std::memcpy(copy.get(), data, trimmed);
  montaja::ExifFields again;
  const montaja::ExifStatus statusAgain =
      montaja::readExifOrientation(copy.get(), static_cast<std::uint32_t>(trimmed), again);
  if (statusAgain != status || again.orientation != fields.orientation ||
      again.littleEndian != fields.littleEndian) {
    std::abort();
  }
  return 0;
}
