// pruliFormatTime: a broken-down time formatted by the engine's time formatter.
#include "pruliapi/frame.h"
#include "svgml/svgml_print.h"

extern "C" void pruli_format_time_function(void) {}

extern "C" {

int pruliFormatTime(svgml* view, char* buffer, int size, const char* format,
                    const print_time_fields* time) {
  static constexpr char kFunction[] = "pruliFormatTime";
  pruliapi::Enter(view, kFunction);
  if (buffer == nullptr || size <= 0 || format == nullptr || time == nullptr) {
    return PRULI_API_FAIL(kPruliInvalid, "Buffer, format and time must be given", nullptr), 0;
  }
  const int written = print_strftime(view, buffer, size, format, time);
  if (written <= 0) {
    buffer[0] = '\0';
    return 0;
  }
  return written;
}

}  // extern "C"
