#pragma once

// The engine's built-in widget definitions, sorted by name; each has the
// type handle 0xFF01 + its index.

#include "widget/widget.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PRULI_BUILTIN_WIDGET_MAX 15

// The table and its entry count (0: an empty table, possibly null).
const pruliwidgetdefinition* const* get_builtin_widget_definitions(int* out_count);

#ifdef __cplusplus
}
#endif
