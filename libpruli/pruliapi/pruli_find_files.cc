// pruliFindFiles: not supported by this engine (95).
#include "pruliapi/frame.h"

extern "C" void pruli_find_files_function(void) {}

extern "C" {

int pruliFindFiles(svgml* view, const char* pattern, void* callback, void* user_data) {
  static constexpr char kFunction[] = "pruliFindFiles";
  pruliapi::Enter(view, kFunction);
  return kPruliNotSupported;
}

}  // extern "C"
