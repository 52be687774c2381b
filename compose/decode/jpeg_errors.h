#pragma once
// libjpeg's error handling for a decode or an encode run from C++: an error
// longjmps back to the setjmp of the step that called libjpeg (libjpeg's own
// handler would exit()); warnings keep libjpeg's standard handling, which
// prints the first one of each run on standard error, as the image
// library's codecs do.

#include <csetjmp>
#include <cstdio>

// After <cstdio>: libjpeg's header uses FILE and size_t without including them.
#include <jpeglib.h>

namespace montaja {

struct JpegErrors {
  jpeg_error_mgr methods;
  std::jmp_buf jump;
};

// Sets `errors` up; the result goes into the libjpeg object's `err` before
// it is created. The step calling libjpeg then does
// `if (setjmp(errors.jump)) ...` in a frame that holds no C++ objects.
jpeg_error_mgr* jumpingErrors(JpegErrors& errors);

}  // namespace montaja
