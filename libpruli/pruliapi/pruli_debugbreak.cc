// pruliDebugbreak: the engine's debug break (backtrace and marker line).
#include "pruliapi/frame.h"

extern "C" void pruli_debugbreak_function(void) {}

extern "C" {

void pruliDebugbreak(void) { debugbreak(__FILE__, __LINE__); }

}  // extern "C"
