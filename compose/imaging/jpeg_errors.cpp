/*
 * Makes libjpeg's fatal errors longjmp back to the return point last set in the caller's
 * JpegErrors.
 */
#include "compose/imaging/jpeg_errors.h"

namespace montaja {
namespace {

void jumpBack(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1);
}

}  // namespace

jpeg_error_mgr* jumpingErrors(JpegErrors& errors) {
  jpeg_error_mgr* methods = jpeg_std_error(&errors.methods);
  // Only error_exit changes; warnings and messages keep libjpeg's standard handling.
  methods->error_exit = jumpBack;
  return methods;
}

}  // namespace montaja
