// Requests to widgets: checks, child addressing and delivery.
#include "pruliapi/request.h"

#include "event/event_context.h"
#include "libc/pruli_string.h"
#include "pruliapi/frame.h"
#include "pruliapi/walk.h"
#include "svgml/svgml_buffer.h"
#include "svgml/svgml_elem.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_names.h"
#include "widget/widget.h"

// Turns the handles and child ids of the public widget calls into element offsets and delivers
// events to them. A caller first gets the widget's offset from WidgetOffset, which reports bad
// input itself, or a child's from ChildOffset, which fails silently and leaves the message to the
// caller. Request then sends from the view at the current time, while SendRecord takes source,
// target and time from its caller.
extern "C" void request_function(void) {}

namespace pruliapi {
namespace {

// Falls back to an empty string, so the kind checks can compare without testing for null.
const char* TagAt(svgml* view, uint32_t offset) {
  const svgelement* element = get_svgml_elem(view, offset, 0);
  if (element == nullptr) return "";
  const char* name = xml_elem_tag_type_to_tag_name(element->type & SVGML_ELEM_TYPE_MASK);
  return name != nullptr ? name : "";
}

}  // namespace

bool IsCompleteDefinition(const pruliwidgetdefinition* definition) {
  return definition != nullptr && definition->name != nullptr && definition->name[0] != '\0' &&
         definition->callback != nullptr;
}

uint32_t WidgetOffset(svgml* view, uint32_t widget, bool needs_elements, const char* function) {
  const char* kFunction = function;
  if (!(needs_elements ? HasElements(view) : IsValidView(view) && view->handles != nullptr)) {
    // The comma operator drops the code the report yields and returns the offset that marks
    // failure.
    return PRULI_API_FAIL(kPruliInvalid, kInvalidView, nullptr), SVGML_NO_OFFSET;
  }
  // Checked before the lookup, so that special handles get their own message.
  if (IsSpecial(widget))
    return PRULI_API_FAIL(kPruliInvalid, kElementSpecial, nullptr), SVGML_NO_OFFSET;
  uint32_t offset;
  if (Resolve(view, widget, &offset) == nullptr) {
    return PRULI_API_FAIL(kPruliInvalid, kElementNull, nullptr), SVGML_NO_OFFSET;
  }
  return offset;
}

uint32_t ChildOffset(svgml* view, uint32_t widget, const char* child, const char* ns) {
  uint32_t offset = SVGML_NO_OFFSET;
  if (child == nullptr) {
    if (ns == nullptr) Resolve(view, widget, &offset);
    return offset;
  }
  uint32_t handle = pruliGetElementById(view, widget, child, ns);
  if (handle == 0) return SVGML_NO_OFFSET;
  Resolve(view, handle, &offset);
  // The lookup handed out a handle that is needed only to find the offset. It is given back after
  // Resolve, because the offset is read through it.
  Drop(view, handle);
  return offset;
}

int Request(svgml* view, uint32_t target, uint32_t event, int32_t x, intptr_t y, intptr_t z) {
  return call_event_handler(view, kEventView, target, EVENT_TIME_NOW, event, x, y, z);
}

bool IsTextKind(svgml* view, uint32_t offset) {
  const char* tag = TagAt(view, offset);
  return pruli_strcmp(tag, "text") == 0 || pruli_strcmp(tag, "textArc") == 0 ||
         pruli_strcmp(tag, "textArea") == 0 || pruli_strcmp(tag, "textarea") == 0;
}

bool IsImageKind(svgml* view, uint32_t offset) {
  return pruli_strcmp(TagAt(view, offset), "image") == 0;
}

const char* IdAt(svgml* view, uint32_t offset) {
  const svgelement* element = get_svgml_elem(view, offset, 0);
  return element != nullptr ? get_svgml_name(view, IdOf(element)) : "";
}

bool Endpoint(svgml* view, uint32_t handle, bool target, uint32_t* out_address) {
  // One handle, two addresses: as a source it stands for the system, as a target for the system
  // callback.
  if (handle == PRULI_SYSTEM_ELEMENT) {
    *out_address = target ? kEventSystemCallback : kEventSystem;
    return true;
  }
  if (handle == PRULI_APPLICATION_ELEMENT) {
    *out_address = kEventView;
    return true;
  }
  // The two pseudo-elements are already dealt with, so this refuses 0 and the rest of the reserved
  // range without a lookup.
  if (handle <= PRULI_RESERVED_ELEMENT) return false;
  return Resolve(view, handle, out_address) != nullptr;
}

int SendRecord(svgml* view, uint32_t source, uint32_t target, int64_t time, uint32_t event,
               int32_t x, intptr_t y, const void* record, const char* function) {
  const char* kFunction = function;
  if (!IsValidView(view) || view->handles == nullptr)
    return PRULI_API_FAIL(kPruliInvalid, kInvalidView, nullptr);
  uint32_t from, to;
  if (!Endpoint(view, source, false, &from) || !Endpoint(view, target, true, &to))
    return PRULI_API_FAIL(kPruliInvalid, kInvalidElement, nullptr);
  // The record goes out as an address and is not copied here, so the caller's memory must last
  // until the event has been handled.
  return call_event_handler(view, from, to, time, event, x, y, reinterpret_cast<intptr_t>(record));
}

}  // namespace pruliapi
