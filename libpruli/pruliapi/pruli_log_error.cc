// pruliLogError: one error line of the API, kept as the last error.
#include "pruliapi/frame.h"

extern "C" void pruli_log_error_function(void) {}

extern "C" {

int pruliLogError(const char* source_path, int line, int code, const char* message,
                  const char* argument, const char* argument2) {
  return write_log_entry(source_path, line, code, message, argument, argument2, code);
}

}  // extern "C"
