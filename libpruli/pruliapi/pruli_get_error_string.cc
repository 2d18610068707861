// pruliGetErrorString: the context's error text, which this engine keeps empty.
#include "pruliapi/frame.h"

extern "C" void pruli_get_error_string_function(void) {}

extern "C" {

int pruliGetErrorString(svgml* view, char* buffer, int size) {
  static constexpr char kFunction[] = "pruliGetErrorString";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::IsValidView(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  if (buffer == nullptr || size <= 0)
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kValueNull, nullptr);
  buffer[0] = '\0';
  return 0;
}

}  // extern "C"
