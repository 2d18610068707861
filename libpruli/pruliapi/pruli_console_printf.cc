// pruliConsolePrintf: one console line, cut to the console buffer (no entry guard).
#include <stdarg.h>

#include "pruliapi/frame.h"
#include "prulilib/prulilib.h"

extern "C" void pruli_console_printf_function(void) {}

extern "C" {

void pruliConsolePrintf(const char* format, ...) {
  if (format == nullptr) return;
  char line[kPruliConsoleLineSize];
  va_list arguments;
  va_start(arguments, format);
  pruli_vsnprintf(line, sizeof(line), format, arguments);
  va_end(arguments);
  console_puts(line);
}

}  // extern "C"
