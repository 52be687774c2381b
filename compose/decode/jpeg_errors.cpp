#include "compose/decode/jpeg_errors.h"

#include <string>

#include "compose/base/log_line.h"

namespace montaja {
namespace {

void jumpBack(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1);
}

// libjpeg's own text and line, through our console so that a decode run
// ahead of its turn keeps its note for then.
void writeMessage(j_common_ptr info) {
  char text[JMSG_LENGTH_MAX];
  info->err->format_message(info, text);
  errorText(std::string(text) + "\n");
}

}  // namespace

jpeg_error_mgr* jumpingErrors(JpegErrors& errors) {
  jpeg_error_mgr* methods = jpeg_std_error(&errors.methods);
  methods->error_exit = jumpBack;
  methods->output_message = writeMessage;
  return methods;
}

}  // namespace montaja
