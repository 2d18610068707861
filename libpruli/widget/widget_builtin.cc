// The built-in widget table. A built-in widget adds its definition here, in
// name order, when its implementation joins the engine; the table is empty
// until then, so their type handles answer "not found".
#include "widget/widget_builtin.h"

extern "C" const pruliwidgetdefinition* const* get_builtin_widget_definitions(int* out_count) {
  if (out_count != nullptr) *out_count = 0;
  return nullptr;
}
