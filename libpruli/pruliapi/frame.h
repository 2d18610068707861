#pragma once

// The calling frame every public API function shares: the entry guard, the
// view check, handle resolution and the error report.
//
// A function runs the guard first (a call from outside event processing is
// reported with 13 and then carried out all the same), checks its view and
// arguments in order, each failure reported with 22 and a standard message,
// resolves its element handles and calls one engine service. Every failure
// ends in the engine's error report ("PRULI: <file>:<line>: Error <code>
// <message> '<subject>' in <function>"), and the function returns its code
// or its failure value.

#include <stdint.h>

#include "log/log.h"
#include "pruliapi/pruliapi.h"
#include "svgml/svgml_types.h"

namespace pruliapi {

// Standard failure messages.
inline constexpr char kInvalidView[] = "Invalid view pointer";
inline constexpr char kElementNull[] = "Element must not be null";
inline constexpr char kElementSpecial[] = "Element must not be system or application element";
inline constexpr char kElementSpecialOrNull[] =
    "Element must not be system or application element or null";
inline constexpr char kInvalidElement[] = "Invalid element";
inline constexpr char kAttributeNull[] = "Attribute must not be null";
inline constexpr char kValueNull[] = "Value must not be null";

// The entry guard: normal calls pass inside event processing or under the
// UI lock; strict calls (the timers) only inside event processing.
void Enter(svgml* view, const char* function);
void EnterStrict(svgml* view, const char* function);
// The guard of a function that may be called without a view (the widget
// registry is the engine's, not a view's): it runs when a view is given. A
// null view has no event context to check and is not a fault there.
void EnterIfView(svgml* view, const char* function);

// Not null and attached to an engine context.
bool IsValidView(const svgml* view);
// A valid view with an element buffer and the handle table.
bool HasElements(const svgml* view);

// The error report of a failed call; returns `code`.
int Fail(const char* file, int line, int code, const char* message, const char* subject,
         const char* function);

inline bool IsSpecial(uint32_t handle) {
  return handle == PRULI_SYSTEM_ELEMENT || handle == PRULI_APPLICATION_ELEMENT;
}

// The element a real handle names in the view, with its offset; null for 0,
// the pseudo-elements and handles that do not resolve.
svgelement* Resolve(svgml* view, uint32_t handle, uint32_t* out_offset);

// A temporary handle of the caller (refused when only the engine's reserve
// of handles is left); 0 for no element.
uint32_t TemporaryHandle(svgml* view, uint32_t offset);
// Deletes a temporary handle made while walking (0 and specials ignored).
void Drop(svgml* view, uint32_t handle);

}  // namespace pruliapi

#define PRULI_API_FAIL(code, message, subject) \
  ::pruliapi::Fail(__FILE__, __LINE__, (code), (message), (subject), kFunction)
