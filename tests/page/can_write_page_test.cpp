// Output names answered without the library's codecs get the library's own
// answer for the file's own name: its name matching (the last dot, letters
// and digits only, any case) is easy to widen by mistake, and it would take
// a dot in a folder's name for the format.

#include "compose/page/can_write_page.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <string>

namespace montaja {
namespace {

// Grouped by what the library's matching does with them.
const char* const kNames[] = {
    // The JPEG letters after the last dot, in any case, up to the first
    // character that is no letter or digit.
    "page.jpg", "page.JPG", "page.Jpeg", "page.jpe", "page.JPE", "a.b.jpg", "page.png.jpg",
    "page.jpg~", "page.jpg ", "page.jpeg-1", "page.jpg\xE9", "page.jpg\\x",
    // Near misses.
    "page.jp", "page.jpgx", "page.jpeg2", "page.j", "page.~jpg", "page.jpg.png", "page.",
    // No dot, or nothing before it.
    "", ".", "j", "jpg", "page", ".jpg",
    // The last dot in a folder's name: no format.
    "out.jpg/page", "out.jpg/page.", "out.d/page", "out.d/page.jpg", "out.png/page.jpg",
    "page.png\\x.jpg",
    // The library's other encoders, and none.
    "page.png", "page.PNG", "page.bmp", "page.tif", "page.tiff", "page.webp", "page.jp2",
    "page.exr", "page.pgm", "page.xyz"};

TEST(CanWritePage, AnswersAsTheLibraryForEveryFileName) {
  for (const std::string name : kNames) {
    const std::string fileName = name.substr(name.find_last_of('/') + 1);
    EXPECT_EQ(canWritePage(name), cv::haveImageWriter(fileName)) << "\"" << name << "\"";
  }
}

}  // namespace
}  // namespace montaja
