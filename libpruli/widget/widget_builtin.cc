// The built-in widget table: the reserved names and the definitions bound
// to them so far.
#include "widget/widget_builtin.h"

#include "libc/pruli_string.h"
#include "log/log.h"

namespace {

// find_builtin_widget_name halves this list by pruli_strcmp, so the names must stay in ascending
// order; one out of place could be missed. A name's position is also its index in g_definitions.
constexpr const char* kNames[PRULI_BUILTIN_WIDGET_MAX] = {
    "AlignedArc",   "AlignedArcImage", "AlignedArcText", "AlignedLine", "ApplicationWidget", "Clock",
    "Complication", "DateText",        "DefaultWidget",  "Hand",        "JavaApiTestWidget", "LottiePlayer",
    "MarqueeText",  "Sprite",          "SpriteImage",
};

// Null at start, which means unbound. Only the pointers are kept, so a definition must outlive its
// binding.
const pruliwidgetdefinition* g_definitions[PRULI_BUILTIN_WIDGET_MAX];

}  // namespace

extern "C" {

const char* const* get_builtin_widget_names(void) { return kNames; }

const pruliwidgetdefinition* const* get_builtin_widget_definitions(int* out_count) {
  if (out_count != nullptr) *out_count = PRULI_BUILTIN_WIDGET_MAX;
  return g_definitions;
}

int find_builtin_widget_name(const char* name) {
  if (name == nullptr) return -1;
  int low = 0, high = PRULI_BUILTIN_WIDGET_MAX - 1;
  while (low <= high) {
    // For "Clock" the middle goes 7 (DateText), 3 (AlignedLine), then 5, the match.
    int middle = (low + high) / 2;
    int order = pruli_strcmp(kNames[middle], name);
    if (order == 0) return middle;
    if (order < 0) {
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  return -1;
}

int bind_builtin_widget_definition(const pruliwidgetdefinition* definition) {
  if (definition == nullptr || definition->callback == nullptr) return PRULI_REPORT(kPruliInvalid);
  int index = find_builtin_widget_name(definition->name);
  if (index < 0) return PRULI_LOG_ERROR(kPruliInvalid, "Not a built-in widget", definition->name);
  // Binding the same definition twice succeeds, so bind_builtin_widgets can run again; only a
  // different one is refused.
  if (g_definitions[index] != nullptr && g_definitions[index] != definition) {
    return PRULI_LOG_ERROR(kPruliAlreadySet, "Built-in widget bound already", definition->name);
  }
  g_definitions[index] = definition;
  return 0;
}

int unbind_builtin_widget_definition(const pruliwidgetdefinition* definition) {
  int index = definition != nullptr ? find_builtin_widget_name(definition->name) : -1;
  // The index test comes first, since -1 must not reach the array. Comparing pointers keeps a
  // namesake from emptying another definition's entry.
  if (index < 0 || g_definitions[index] != definition) return PRULI_REPORT(kPruliInvalid);
  g_definitions[index] = nullptr;
  return 0;
}

}  // extern "C"
