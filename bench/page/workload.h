#pragma once
// The benchmark page: a 4960 x 3508 two-page spread at 300 dpi with a
// full-spread background, six large photos (three of them turned), three
// ornaments, two text pictures, a barcode and every print mark. The
// pictures are deterministic: the same bytes on every machine. At a smaller
// scale (the tests use one) every size and position shrinks alike.

#include <string>

namespace montaja::bench {

// Writes page.json and its pictures into `folder`; false (with a line on
// standard error) when a file cannot be written.
bool writeWorkload(const std::string& folder, double scale = 1);

// A photo of `width` x `height` cut into tiles of `tile` pixels a side, as
// heif-enc's tiled input reads them: tile-ROW-COLUMN.png in `folder`, the
// last ones reaching past the photo's edge (repeated there). False (with a
// line on standard error) when a file cannot be written.
bool writePhotoTiles(const std::string& folder, int width, int height, int tile);

}  // namespace montaja::bench
