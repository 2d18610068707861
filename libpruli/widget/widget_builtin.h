#pragma once

// The engine's built-in widgets: 15 names in ascending byte order, entry i
// with the type handle 0xFF01 + i. A built-in's definition fills its entry
// when its implementation joins the engine (a library outside this one
// binds it at start-up); until then its name and handle are reserved and
// lookups answer "not found".

#include "widget/widget.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PRULI_BUILTIN_WIDGET_MAX 15

// The names, PRULI_BUILTIN_WIDGET_MAX of them.
const char* const* get_builtin_widget_names(void);
// The definitions by index (PRULI_BUILTIN_WIDGET_MAX entries; an entry is
// null while its built-in is missing).
const pruliwidgetdefinition* const* get_builtin_widget_definitions(int* out_count);
// The index of a built-in name, or -1.
int find_builtin_widget_name(const char* name);
// Fills the entry of the definition's name: 0, 22 for a name that is no
// built-in's, 17 when another definition holds the entry.
int bind_builtin_widget_definition(const pruliwidgetdefinition* definition);
// Empties the entry the definition holds: 0, or 22 when it holds none.
int unbind_builtin_widget_definition(const pruliwidgetdefinition* definition);

#ifdef __cplusplus
}
#endif
