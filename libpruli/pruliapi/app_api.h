#pragma once

// What the application calls share: they take the view record that the
// application's start and exit callbacks receive (glueviewcontext) and
// forward to one slot of its engine context. They run without the entry
// guard: the engine calls the application's start and exit callbacks
// outside event processing.

#include "glue/glue.h"
#include "pruliapi/frame.h"

namespace pruliapi {

inline bool IsValidApp(const glueviewcontext* view) {
  return view != nullptr && view->context != nullptr;
}

// A getter's value, or the type's zero for an invalid view.
template <typename T>
T GetAppSlot(const glueviewcontext* view, T (*getter)(gluecontext*)) {
  return IsValidApp(view) ? getter(view->context) : T{};
}

// A setter's result; an invalid view and a refusal of the engine context
// are reported with their code.
template <typename T>
int SetAppSlot(glueviewcontext* view, int (*setter)(gluecontext*, T), T value, const char* message,
               const char* function) {
  if (!IsValidApp(view))
    return Fail(__FILE__, __LINE__, kPruliInvalid, kInvalidView, nullptr, function);
  const int result = setter(view->context, value);
  if (result != 0) return Fail(__FILE__, __LINE__, result, message, nullptr, function);
  return 0;
}

}  // namespace pruliapi
