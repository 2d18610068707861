#pragma once

// Back end of plain-string logs (no token: the text is formatted at the
// call). The firmware defines it.

#include <cstdarg>

extern "C" {
void pw_log_string_HandleMessageVaList(int level, unsigned flags, const char* module_name,
                                       const char* file_name, int line_number, const char* message,
                                       va_list args);
// Variadic form; forwards to pw_log_string_HandleMessageVaList.
void pw_log_string_HandleMessage(int level, unsigned flags, const char* module_name,
                                 const char* file_name, int line_number, const char* message, ...)
    __attribute__((format(printf, 6, 7)));
}
