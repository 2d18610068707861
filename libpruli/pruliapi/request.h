#pragma once

// Requests to widgets: the checks the widget data functions share, child
// addressing by id and the synchronous delivery of a request event from the
// APPLICATION pseudo-element. The third argument of a request is
// pointer-wide: texts and buffers travel in it.

#include <stdint.h>

#include "svgml/svgml_types.h"

struct pruliwidgetdefinition;

namespace pruliapi {

// A definition that can be registered or unregistered: it, its type name
// and its handler are set.
bool IsCompleteDefinition(const pruliwidgetdefinition* definition);

// Request events (markup numbering).
enum : uint32_t {
  kRequestPreload = 33,
  kRequestReload = 37,
  kRequestSetState = 57,
  kRequestSetValue = 58,
  kRequestGetValue = 59,
  kRequestSetText = 60,
  kRequestGetText = 61,
  kRequestSetImage = 62,
  kRequestGetImage = 63,
  kRequestSetMode = 64,
  kRequestGetMode = 65,
  kRequestSetData = 66,
  kRequestGetData = 67,
  kRequestForward = 28,
  kRequestBackward = 29,
};

// Animation modes of requests: the widget animates, or jumps.
inline int32_t AnimationMode(int animate) { return animate != 0 ? 0 : 3; }

// The widget's offset after the view and handle checks; SVGML_NO_OFFSET
// after a report.
uint32_t WidgetOffset(svgml* view, uint32_t widget, bool needs_elements, const char* function);

// The element a text or image request goes to: the widget itself without a
// child id, else its child with that id (found under the widget; a null or
// empty namespace is the widget's own). SVGML_NO_OFFSET when not found.
uint32_t ChildOffset(svgml* view, uint32_t widget, const char* child, const char* ns);

// Delivers a request synchronously; the handler's result.
int Request(svgml* view, uint32_t target, uint32_t event, int32_t x, intptr_t y, intptr_t z);

// The event address of a handle for the send functions: 1 and 2 the
// pseudo-elements (a target 1 is the host's system callback), else the
// element's offset. False for 0 and handles that do not resolve.
bool Endpoint(svgml* view, uint32_t handle, bool target, uint32_t* out_address);

// Sends a data record from source to target at the given time; the
// handler's result or the reported 22.
int SendRecord(svgml* view, uint32_t source, uint32_t target, int64_t time, uint32_t event,
               int32_t x, intptr_t y, const void* record, const char* function);

// Whether the element at the offset is one of the text kinds, or an image.
bool IsTextKind(svgml* view, uint32_t offset);
bool IsImageKind(svgml* view, uint32_t offset);

// The id text of the element at the offset, for messages.
const char* IdAt(svgml* view, uint32_t offset);

}  // namespace pruliapi
