#pragma once
// Benchmark case for the photo renderer: one photo turned by a few degrees
// over a whole 4960 x 3508 page, seen through a window with an alpha shape
// and an overlay picture, timed next to encoding the same page as JPEG.

#include <string>

namespace montaja {

struct ImageElementTimes {  // medians, in seconds
  double draw;    // drawImageElement: decode, turn, stretch, frame, blend
  double blend;   // the pixel loop alone, on pictures already stretched
  double encode;  // cv::imencode of the page, JPEG quality 96
};

// Writes its picture files into `workDirectory` (which must exist) and runs
// each step `runs` times.
ImageElementTimes benchImageElement(const std::string& workDirectory, int runs);

}  // namespace montaja
