#include "compose/page/print_marks.h"

namespace montaja {

// Not built yet: draws nothing.
void drawPrintMarks(cv::Mat&, int, const RunSettings&, const std::string&) {}

}  // namespace montaja
