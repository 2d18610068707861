// Routing of events: from the host to the topmost view, within a view to its
// elements, and to the code that handles them (scripts, widget types, the
// view callback, the host's system callback).
#include <stddef.h>

#include "event/event_context.h"
#include "event/event_input.h"
#include "event/event_loop.h"
#include "event/event_pointer.h"
#include "event/event_shell.h"
#include "event/view_services.h"
#include "glue/glue_context.h"
#include "glue/glue_host_bridge.h"
#include "libc/pruli_string.h"
#include "log/log.h"
#include "svgml/svgml.h"
#include "svgml/svgml_anim.h"
#include "svgml/svgml_attr.h"
#include "svgml/svgml_buffer.h"
#include "svgml/svgml_elem.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_lookup.h"
#include "svgml/svgml_names.h"
#include "svgml/svgml_trove.h"
#include "trove/trove.h"
#include "widget/widget.h"

// Carries an event down in stages. dispatch_system_event picks the receiving view and scales
// pointer coordinates, send_system_event puts handlers, queue flushes and animations in order, and
// send_event_to_elements walks the element tree. call_event_callback then finds the element that
// handles the event, and the invoke functions run its code. Elements are byte offsets into the
// view on the way; they become handles just at the call into outside code, inside a temporary
// handle scope closed right after it. The stages share the event context's queue, with queue_hold
// and dispatch_depth raised and lowered in pairs.
extern "C" void event_dispatch_function(void) {}

namespace {

// Enum values of the element event properties.
constexpr int8_t kValueAll = 45;
constexpr int8_t kValueBubbling = 35;
constexpr int8_t kValueCapturing = 36;
constexpr int8_t kValueInherit = -64;
constexpr int8_t kValueUnset = -128;

event_context* EventsOf(gluecontext* ctx) { return static_cast<event_context*>(glueGetEventContext(ctx)); }

// Sources and targets are either element offsets or small codes such as kEventView, and this test
// tells them apart. The range is half open: with first 16 and end 64, offset 48 can be an element
// and 64 cannot.
bool IsElementOf(const svgml* view, uint32_t offset) {
  return offset >= view->first_offset && offset < view->end_offset && offset != EVENT_UNDEFINED;
}

bool IsLoaded(const svgml* view) { return (view->state_flags & SVGML_STATE_LOADED) != 0; }

// Null for codes and for offsets outside the view, which is what ends the walks along parent
// links.
svgelement* ElementAt(svgml* view, uint32_t offset) {
  if (!IsElementOf(view, offset)) return nullptr;
  return get_svgml_elem_pointer(view, offset);
}

// Elements under a symbol or mask get no tree-wide events: send_event_to_elements jumps over the
// whole subtree.
bool SkipsSubtree(const svgelement* element) {
  uint32_t type = element->type & SVGML_ELEM_TYPE_MASK;
  return type == SVGML_TYPE_SYMBOL || type == SVGML_TYPE_MASK;
}

// The element's own value of an enum attribute; kValueUnset when it has
// none.
int8_t OwnEnum(svgml* view, const svgelement* element, const char* name) {
  uint32_t template_handle = parse_standard_attribute_type(name, pruli_strlen(name));
  uint32_t complete = create_attribute_handle(view, element, template_handle);
  if (complete == 0) return kValueUnset;
  // Bits 16 to 24 of the attribute handle hold the byte position of the value inside the element
  // record: 0x00300000 gives 0x30, byte 48.
  uint32_t offset = (complete >> 16) & 0x1FF;
  // A record that ends before that byte does not store the attribute, and reading on would take
  // bytes of the next element.
  if (offset >= element->own_size) return kValueUnset;
  // The value is one signed byte: 0xC0 reads as -64, which is kValueInherit. Taken as unsigned it
  // would be 192 and match none of the negative constants.
  return static_cast<int8_t>(reinterpret_cast<const uint8_t*>(element)[offset]);
}

// The inherited value: unset and "inherit" defer to the parent.
int InheritedEnum(svgml* view, uint32_t offset, const char* name) {
  while (svgelement* element = ElementAt(view, offset)) {
    int8_t value = OwnEnum(view, element, name);
    if (value != kValueUnset && value != kValueInherit) return value;
    offset = element->parent;
  }
  // No element up to the last parent in the view decided the value.
  return kValueUnset;
}

// Looks at the element's own value alone, unlike get_script_events. A child that merely inherits
// the setting has no handler of its own; call_event_callback reaches the parent by walking up.
bool HasScriptHandlers(svgml* view, const svgelement* element) {
  int8_t value = OwnEnum(view, element, "script-events");
  return value == kValueBubbling || value == kValueCapturing || value == kValueAll;
}

uint16_t Field16(const svgelement* element, uint32_t offset) {
  uint16_t value;
  // Copied bytewise because the field need not be aligned for a direct 16-bit read. The caller
  // makes sure that it lies inside the record.
  __builtin_memcpy(&value, reinterpret_cast<const uint8_t*>(element) + offset, sizeof(value));
  return value;
}

// A container that can carry a widget and names a widget type.
bool HasWidgetType(const svgelement* element) {
  uint32_t number = element->type & 0x3F;
  bool carrier = number == (SVGML_TYPE_CANVAS & 0x3F) || number == (SVGML_TYPE_SECTION & 0x3F) ||
                 number == (SVGML_TYPE_SVG & 0x3F) || number == (SVGML_TYPE_USE & 0x3F) ||
                 number == (SVGML_TYPE_WIDGET & 0x3F);
  // The size test has to come before the reads, as a shorter record has no room for the two-byte
  // type field.
  if (!carrier || element->own_size < kSvgmlWidgetTypeOffset + 2) return false;
  return Field16(element, kSvgmlWidgetTypeOffset) != 0 || Field16(element, kSvgmlWidgetTypeHandleOffset) != 0;
}

// The cached widget type handle, else the interned type name (which the
// handle lookup resolves by name).
uint16_t WidgetTypeHandle(const svgelement* element) {
  // Reads the fields without a size test, so call it only once HasWidgetType has accepted the
  // element.
  uint16_t handle = Field16(element, kSvgmlWidgetTypeHandleOffset);
  if (handle >= PRULI_WIDGET_HANDLE_FIRST && handle <= PRULI_WIDGET_HANDLE_LAST) return handle;
  return Field16(element, kSvgmlWidgetTypeOffset);
}

constexpr uint32_t kMarkupSetState = 57;

// The event and its arguments in engine numbering.
// The animation flag of state, value and text requests is argument 2.
int32_t ToEngine(uint32_t event, intptr_t* y, intptr_t* z) {
  // Only a changed flag is written back: other requests pass pointers here.
  uint32_t original = static_cast<uint32_t>(*y);
  // The mapping works on a 32-bit copy of y. For a pointer such as 0x7F0012345678 the copy is
  // 0x12345678, and storing it back unchanged would cut the pointer in half.
  uint32_t flag = original;
  int32_t engine = map_xml_event_and_arguments_to_pruli(event, nullptr, &flag, nullptr);
  if (flag != original) *y = static_cast<int32_t>(flag);
  // Here z is a state number, not a pointer: 20 becomes 2.
  if (event == kMarkupSetState) *z = map_xml_state_to_pruli_state(*z);
  return engine;
}

// Runs widget code inside a temporary handle scope; with engine numbering
// the elements become handles and the event is translated.
int RunWidgetCode(svgml* view, uint32_t source, uint32_t target, int64_t time, uint32_t event, int32_t x, intptr_t y,
                  intptr_t z, pruli_widget_callback code, bool engine_numbers) {
  if (view == nullptr || view->ctx == nullptr || code == nullptr) return PRULI_REPORT(kPruliInvalid);
  // The scope opens before any handle is made, so closing it frees them. Code that wants to keep
  // an element past the call can't rely on the handle it was given.
  uint32_t mark = create_temporary_handle_stack(view->ctx);
  if (mark == SVGML_NO_SCOPE_MARK) return PRULI_REPORT(kPruliNoMemory);
  int32_t out_event = static_cast<int32_t>(event);
  if (engine_numbers) {
    // Codes such as kEventSystem are no elements and pass through unchanged.
    if (IsElementOf(view, source)) source = get_xml_elem_handle(view, source);
    if (IsElementOf(view, target)) target = get_xml_elem_handle(view, target);
    out_event = ToEngine(event, &y, &z);
  }
  int result = code(view, source, target, time, out_event, x, y, z);
  delete_temporary_handle_stack(view->ctx, mark);
  return result;
}

}  // namespace

extern "C" {

// 20 to 27 shift down by 18, so 23 becomes 5; 30 becomes 99; 0 and values from 100 stay as they
// are. Anything else, such as 28 or a negative number, is reported and becomes 0.
int32_t map_xml_state_to_pruli_state(int32_t state) {
  if (state == 0) return 0;
  if (state >= 20 && state <= 27) return state - 18;
  if (state == 30) return 99;
  if (state >= 100) return state;
  PRULI_REPORT(kPruliInvalid);
  return 0;
}

// The inverse of map_xml_state_to_pruli_state: 5 becomes 23 and 99 becomes 30. The values 1 and 10
// to 98 have no counterpart and are reported. A new state must be added to both functions.
int32_t map_pruli_state_to_xml_state(int32_t state) {
  if (state == 0) return 0;
  if (state >= 2 && state <= 9) return state + 18;
  if (state == 99) return 30;
  if (state > 99) return state;
  PRULI_REPORT(kPruliInvalid);
  return 0;
}

svgml* event_bottom_view(gluecontext* ctx) { return static_cast<svgml*>(glueGetSVGML(ctx)); }

// The last view in the next chain, whether visible or not; null when the list is empty.
svgml* event_top_view(gluecontext* ctx) {
  svgml* view = event_bottom_view(ctx);
  while (view != nullptr && view->next != nullptr) view = view->next;
  return view;
}

// Checks the pointer and hands the same one back.
svgml* PRULIsvgml2view(svgml* view) {
  if (view == nullptr || view->ctx == nullptr) {
    PRULI_REPORT(kPruliInvalid);
    return nullptr;
  }
  return view;
}

// kValueUnset (-128) when neither the element nor a parent sets the property, so compare with the
// wanted value instead of testing for nonzero.
int get_system_events(svgml* view, uint32_t element) { return InheritedEnum(view, element, "system-events"); }

int get_script_events(svgml* view, uint32_t element) { return InheritedEnum(view, element, "script-events"); }

int is_event_target(svgml* view, uint32_t element, uint32_t event) {
  if (ElementAt(view, element) == nullptr) return 0;
  // Events 17 to 45 and the custom range need "system-events" to come out as all, whether set on
  // the element or inherited.
  if ((event >= 17 && event <= kMarkupUnlisten) || (event >= kMarkupCustomFirst && event <= kMarkupCustomLast)) {
    return get_system_events(view, element) == kValueAll ? 1 : 0;
  }
  if (event == kMarkupKeypress) return get_focusable(view, element) == kFocusableTrue ? 1 : 0;
  if (event >= kMarkupPointerFirst && event <= kMarkupPointerLast) {
    // The element must itself be the pointer target; being its parent is not enough.
    return get_pointer_event_target(view, element) == element ? 1 : 0;
  }
  // Other codes, for instance kMarkupTimer, have no element targets in a tree walk.
  return 0;
}

// The view passed in serves just to find the context; the event goes to the topmost visible view,
// which may be another one.
int dispatch_system_event(svgml* view, int64_t time, uint32_t event, int32_t x, int32_t y, int32_t z) {
  if (view == nullptr || view->ctx == nullptr) return PRULI_REPORT(kPruliInvalid);
  gluecontext* ctx = view->ctx;
  event_context* events = EventsOf(ctx);
  if (events == nullptr) return PRULI_REPORT(kPruliInvalid);
  time = event_resolve_time(ctx, time);
  svgml* top = find_topmost_visible_svgml(event_top_view(ctx));
  if (top == nullptr) return kPruliInvalid;
  // Applied after the pointer captures had their turn, so a capture still gets events while the
  // top view is loading or finishing.
  bool usable = IsLoaded(top) && (top->view_flags & SVGML_VIEW_FINISHING) == 0;
  if ((event >= kMarkupPointerFirst && event <= kMarkupPointerLast) || event == kMarkupContextMenu) {
    // Window coordinates into the view's declared size.
    const svgml_record* r = top->record;
    auto scale = [](int32_t v, int32_t base, int32_t declared) {
      // An undefined coordinate must stay recognizable, so it is not scaled.
      if (static_cast<uint32_t>(v) == EVENT_UNDEFINED) return v;
      // With v 100, base 400 and declared size 200 the result is 200. The product is taken in 64
      // bits so that large coordinates don't overflow, and a declared size of 0 gives 0 instead of
      // a division by zero.
      return declared == 0 ? 0 : static_cast<int32_t>(static_cast<int64_t>(v) * base / declared);
    };
    if (r->undefined_values[0] != PRULI_UNDEFINED) x = scale(x, r->view_width, r->undefined_values[0]);
    if (r->undefined_values[1] != PRULI_UNDEFINED) y = scale(y, r->view_height, r->undefined_values[1]);
    // Recorded before delivery, so the pointer state is current even when a capture takes the
    // event or the view can't receive it.
    event_record_pointer(events, time, event, x, y, z);
    // Nonzero means that a capture took the event, and the view doesn't see it.
    if (event_deliver_to_pointer_capture(events, time, event, x, y, z) != 0) return 0;
    return usable ? send_mouse_event(top, time, event, x, y, z) : 0;
  }
  if (event >= kMarkupKeydown && event <= kMarkupKeypress) {
    return send_key_event(top, top->first_offset, time, event, x, z);
  }
  if (usable) send_system_event(top, top->first_offset, time, event, x, y, z, 0);
  return 0;
}

int send_system_event(svgml* view, uint32_t element, int64_t time, uint32_t event, int32_t x, int32_t y, int32_t z,
                      int reserved) {
  if (view == nullptr || view->ctx == nullptr || reserved != 0) return PRULI_REPORT(kPruliInvalid);
  // Not an error: events for a view that is not loaded are dropped silently.
  if (!IsLoaded(view)) return 0;
  gluecontext* ctx = view->ctx;
  event_context* events = EventsOf(ctx);
  svgelement* record = ElementAt(view, element);
  if (record == nullptr) return PRULI_FATAL(kPruliInvalidPost, "Missing element", nullptr, nullptr);
  // The exclusive end of the element's subtree, where the tree walks stop.
  uint32_t end = element + record->subtree_size;
  switch (event) {
    case kMarkupLoad:
    case kMarkupUnload:
    case kMarkupReload: {
      // Load, unload and reload run in two phases whose numbers are set below, so the caller may
      // not pass a phase of its own.
      if (static_cast<uint32_t>(z) != EVENT_UNDEFINED || events == nullptr) return PRULI_REPORT(kPruliInvalid);
      view->view_flags |= SVGML_VIEW_HANDLERS_RUN;
      if (event == kMarkupLoad && element == view->first_offset) {
        // The preloading flag covers just the preload call, and update_svgml_state runs after each
        // change of it. The flag is cleared before the result is looked at, so a refused preload
        // doesn't leave it set.
        view->view_flags |= SVGML_VIEW_PRELOADING;
        update_svgml_state(view);
        int result = call_event_handler(view, element, kEventView, time, kMarkupPreload, PRULI_UNDEFINED,
                                        PRULI_UNDEFINED, PRULI_UNDEFINED);
        view->view_flags &= ~static_cast<uint32_t>(SVGML_VIEW_PRELOADING);
        update_svgml_state(view);
        // A nonzero answer to preload stops the load before any element has seen it.
        if (result != 0) return result;
      }
      if (event == kMarkupUnload) {
        send_event_to_elements(view, element, time, event, x, y, 1, end, 0);
        // Must come before the unloaded flag: from then on call_event_callback gives widgets
        // nothing but the phase-2 unload, so events still queued would not reach them.
        flush_event_queue(events);
        view->view_flags |= SVGML_VIEW_UNLOADED;
      } else {
        if (event == kMarkupLoad) {
          // Raised for the phase-1 handlers alone and lowered again before the flush below.
          events->queue_hold++;
          send_event_to_elements(view, element, time, event, x, y, 1, end, 0);
          events->queue_hold--;
        } else {
          // A reload starts its animations before the handlers run; a load starts them further
          // down, after the handlers and the bound values.
          start_svgml_animation(view, element, time, event, 0);
          send_event_to_elements(view, element, time, event, x, y, 1, end, 0);
        }
        flush_event_queue(events);
        // The values the view binds, as they stand now (an engine without
        // a trove has none).
        auto* store = static_cast<trove*>(glueGetTrove(ctx));
        // Runs between the phases, so phase-2 handlers find the bound values already set. An
        // unload doesn't come here.
        if (store != nullptr && update_svgml_trove_names(view) != kPruliNotPermitted) {
          iterate_trove_values(store, time, &view->record->bindings, set_data_binding_callback, view);
        }
        if (event == kMarkupLoad) {
          int flag = (view->load_flags & 0x40000) != 0 ? 3 : 0;
          start_svgml_animation(view, element, time, event, flag);
        }
      }
      // Phase 2 also goes to the view callback for each target element; in phase 1 the view hears
      // of the first element alone.
      send_event_to_elements(view, element, time, event, x, y, 2, end, 1);
      return 0;
    }
    case kMarkupPause:
    case kMarkupResume:
      return send_pause_resume_event(view, element, time, event, x, y, z);
    default:
      break;
  }
  if ((event >= kMarkupHipower && event <= kMarkupUnlisten) ||
      (event >= kMarkupCustomFirst && event <= kMarkupCustomLast)) {
    // For these events y doubles as the animation flag, with undefined counting as 0, and z is the
    // phase chosen by the caller.
    int32_t flag = static_cast<uint32_t>(y) == EVENT_UNDEFINED ? 0 : y;
    start_svgml_animation(view, element, time, event, flag);
    send_event_to_elements(view, element, time, event, x, y, z, end, 1);
    return 0;
  }
  if (event >= kMarkupKeydown && event <= kMarkupKeypress) return send_key_event(view, element, time, event, x, z);
  if (event == kMarkupOrientate) return PRULI_FATAL(kPruliNotSupported, "Not supported yet", "orientate", nullptr);
  return send_mouse_event(view, time, event, x, y, z);
}

// Walks the flat records without recursion. Pause and unload reach a container before its
// children, other events after them. With a root at 0 to 100 and a container at 20 to 60, a load
// reaches the container once the walk gets to offset 60, and the root last.
int send_event_to_elements(svgml* view, uint32_t first, int64_t time, uint32_t event, int32_t x, int32_t y,
                           int32_t phase, uint32_t end, int to_view) {
  if (view == nullptr || view->ctx == nullptr) return PRULI_REPORT(kPruliInvalid);
  bool pre_order = event == kMarkupPause || event == kMarkupUnload;
  // Open containers, innermost last: (offset, end of subtree).
  constexpr int kDepth = 128;
  uint32_t open[kDepth];
  uint32_t open_end[kDepth];
  int depth = 0;
  auto close_until = [&](uint32_t offset) {
    // Closes from the innermost container outwards, which keeps children ahead of their parents.
    while (depth > 0 && open_end[depth - 1] <= offset) {
      --depth;
      if (!pre_order) send_global_event_to_target(view, open[depth], time, event, x, y, phase, to_view);
    }
  };
  uint32_t offset = first;
  while (offset < end) {
    close_until(offset);
    svgelement* element = ElementAt(view, offset);
    // A size of 0 would keep the walk on the same offset forever.
    if (element == nullptr || element->own_size == 0) break;
    uint32_t subtree_end = offset + element->subtree_size;
    if (SkipsSubtree(element)) {
      offset = subtree_end;
      continue;
    }
    if (pre_order) send_global_event_to_target(view, offset, time, event, x, y, phase, to_view);
    // With 128 containers open, a further one is handled like a leaf: its event goes out at once
    // and its children follow.
    if (subtree_end > offset + element->own_size && depth < kDepth) {
      open[depth] = offset;
      open_end[depth] = subtree_end;
      ++depth;
    } else if (!pre_order) {
      send_global_event_to_target(view, offset, time, event, x, y, phase, to_view);
    }
    // Steps over the element's own record alone, which leads to its first child or, for a leaf, to
    // the next element.
    offset += element->own_size;
    if (view->record == nullptr) return 0;  // a handler deleted the view
  }
  // An offset past every subtree closes the containers still open, the root among them.
  close_until(SVGML_NO_OFFSET);
  return 0;
}

int send_global_event_to_target(svgml* view, uint32_t element, int64_t time, uint32_t event, int32_t x, int32_t y,
                                int32_t phase, int to_view) {
  svgelement* record = ElementAt(view, element);
  if (record == nullptr) return PRULI_REPORT(kPruliInvalid);
  bool target = is_event_target(view, element, event) != 0;
  if (target) {
    if (HasWidgetType(record) || HasScriptHandlers(view, record)) {
      // The element is the target here and the system the source; in the call to the view below,
      // the element becomes the source.
      call_event_handler(view, kEventSystem, element, time, event, x, y, phase);
    } else if (event == kMarkupLoad) {
      glueWriteLogEntry(view->record->path, 0, kPruliInvalid, "Load event was not sent due to missing type handler",
                        get_svgml_name(view, record->id), nullptr);
    }
  }
  // The view's first element is announced to the view in every case, even when it is no target and
  // to_view is 0.
  if ((target && to_view) || element == view->first_offset) {
    call_event_handler(view, element, kEventView, time, event, x, y, phase);
  }
  return 0;
}

int call_event_callback(svgml* view, uint32_t source, uint32_t target, int64_t time, uint32_t event, int32_t x,
                        intptr_t y, intptr_t z) {
  if (view == nullptr || view->ctx == nullptr) return PRULI_REPORT(kPruliInvalid);
  // Before loading is done, just an error or signal from the system to the view gets through, so
  // that a failed load can still be told.
  if (!IsLoaded(view) &&
      !((event == kMarkupError || event == kMarkupSignal) && source == kEventSystem && target == kEventView)) {
    return 0;
  }
  if (EventsOf(view->ctx) == nullptr) return PRULI_REPORT(kPruliInvalid);
  uint32_t handler_element = EVENT_UNDEFINED;
  // Climbs from the target to the nearest element with a widget type or script handlers. A code
  // such as kEventView is no offset, so the loop doesn't run and the event goes to the view.
  for (uint32_t offset = target; IsElementOf(view, offset);) {
    svgelement* element = ElementAt(view, offset);
    if (element == nullptr) break;
    if (HasWidgetType(element) || HasScriptHandlers(view, element)) {
      handler_element = offset;
      break;
    }
    offset = element->parent;
  }
  if (handler_element == EVENT_UNDEFINED) {
    // Delivery to the view: an element source must have a name.
    if (IsElementOf(view, source)) {
      svgelement* named = ElementAt(view, source);
      // The host tells elements apart by name, so events from unnamed ones are not passed to it.
      if (named == nullptr || named->id == 0) return 0;
    }
    return invoke_view_callback(view, source, target, time, event, x, y, z);
  }

  svgelement* element = ElementAt(view, handler_element);
  const void* definition = nullptr;
  if (HasWidgetType(element)) {
    uint16_t type = WidgetTypeHandle(element);
    glue_widget_by_handle_func lookup = glueGetTypeHandleToWidgetDefinitionCallback(view->ctx);
    if (type != 0 && lookup != nullptr) lookup(view, type, &definition);
    // A definition without a callback counts as not found, so the code below can call it without a
    // further test.
    if (definition != nullptr && static_cast<const pruliwidgetdefinition*>(definition)->callback == nullptr) {
      definition = nullptr;
    }
    // An unresolved type is an error only if no script can take the event instead.
    if (definition == nullptr && !HasScriptHandlers(view, element)) {
      const char* name = get_svgml_name(view, Field16(element, kSvgmlWidgetTypeOffset));
      glueWriteLogEntry(
          __FILE__, __LINE__, kPruliInvalidPost, "Invalid type",
          name != nullptr ? name : svgml_elem_type_to_tag_name(view, get_xml_elem_handle(view, handler_element)),
          nullptr);
      return 0;
    }
  }
  int result = 0;
  // Traces only while event_trace itself is the installed handler. It gets y and z cut to 32 bits,
  // while the handlers get them whole.
  if (glueGetTraceHandler(view->ctx) == reinterpret_cast<void*>(&event_trace)) {
    event_trace(view, source, handler_element, time, event, x, static_cast<int32_t>(y), static_cast<int32_t>(z));
  }
  // Scripts run before the widget's code. Their result is not passed on: the caller gets the
  // widget's, or 0 without a widget.
  if (HasScriptHandlers(view, element)) script_event_callback(view, source, handler_element, time, event, x, y, z);
  if (definition != nullptr) {
    // After phase 1 of the unload a widget gets one more kind of event, the system's phase-2
    // unload, as its last chance to clean up.
    if ((view->view_flags & SVGML_VIEW_UNLOADED) != 0 &&
        !(event == kMarkupUnload && source == kEventSystem && z == 2)) {
      return 0;
    }
    const pruliwidgetdefinition* widget = static_cast<const pruliwidgetdefinition*>(definition);
    pulse_recording(widget->name);
    // The kind decides the numbering: a widget callback gets handles and engine codes, an event
    // handler plain offsets and markup codes.
    if (widget->callback_kind == PRULI_WIDGET_CALLBACK) {
      result = invoke_widget_callback(view, source, handler_element, time, event, x, y, z, widget->callback);
    } else if (widget->callback_kind == PRULI_WIDGET_EVENT_HANDLER) {
      result = invoke_event_handler(view, source, handler_element, time, event, x, y, z, widget->callback);
    } else {
      result = PRULI_FATAL(kPruliInvalid, "Invalid widget callback kind", widget->name, nullptr);
    }
  }
  return result;
}

int invoke_widget_callback(svgml* view, uint32_t source, uint32_t target, int64_t time, uint32_t event, int32_t x,
                           intptr_t y, intptr_t z, pruli_widget_callback callback) {
  return RunWidgetCode(view, source, target, time, event, x, y, z, callback, true);
}

int invoke_event_handler(svgml* view, uint32_t source, uint32_t target, int64_t time, uint32_t event, int32_t x,
                         intptr_t y, intptr_t z, pruli_widget_callback handler) {
  return RunWidgetCode(view, source, target, time, event, x, y, z, handler, false);
}

int invoke_view_callback(svgml* view, uint32_t source, uint32_t target, int64_t time, uint32_t event, int32_t x,
                         intptr_t y, intptr_t z) {
  if (view == nullptr || view->ctx == nullptr || view->record == nullptr ||
      (view->view_flags & SVGML_VIEW_BEING_DESTROYED) != 0) {
    return PRULI_REPORT(kPruliInvalid);
  }
  gluecontext* ctx = view->ctx;
  uint32_t mark = create_temporary_handle_stack(ctx);
  if (mark == SVGML_NO_SCOPE_MARK) return PRULI_REPORT(kPruliNoMemory);
  // The host's system callback gets engine numbers in every case, the view callback just with the
  // feature on.
  bool engine_numbers = target == kEventSystemCallback || glueIsEnabled(ctx, kGlueFeatureEngineEvents);
  int32_t out_source = static_cast<int32_t>(source);
  int32_t out_event = static_cast<int32_t>(event);
  if (engine_numbers) {
    if (IsElementOf(view, source)) out_source = static_cast<int32_t>(get_xml_elem_handle(view, source));
    out_event = ToEngine(event, &y, &z);
  } else if (source == EVENT_UNDEFINED) {
    // In markup numbering a missing source is 0; in engine numbering the undefined value is kept.
    out_source = 0;
  }
  int result = 0;
  if (target == kEventSystemCallback) {
    glue_system_callback system = glueGetSystemCallback(ctx);
    // Lives on the stack, so the host may use the pointer only during the call.
    glueviewcontext host_view{ctx};
    if (system != nullptr) {
      result = system(&host_view, out_source, 1, glueGetSystemContext(ctx), time, out_event, x, y, z);
    }
  } else if (view->record->view_callback != nullptr) {
    result = view->record->view_callback(view, static_cast<uint32_t>(out_source), view->record->user_data, time,
                                         out_event, x, y, z);
  }
  delete_temporary_handle_stack(ctx, mark);
  return result;
}

int script_event_callback(svgml* view, uint32_t source, uint32_t target, int64_t time, uint32_t event, int32_t x,
                          intptr_t y, intptr_t z) {
  if (view == nullptr || view->ctx == nullptr || view->record == nullptr) return PRULI_REPORT(kPruliInvalid);
  svgml_script_event_callback script = view->record->script_event_callback;
  // Without a script engine the event goes to the view instead, with the element as its source.
  if (script == nullptr) return call_event_handler(view, target, kEventView, time, event, x, y, z);
  gluecontext* ctx = view->ctx;
  event_context* events = EventsOf(ctx);
  if (events == nullptr) return PRULI_REPORT(kPruliInvalid);
  // Events queued earlier are delivered before the script runs, so it sees their effects. The
  // depth is raised first, so scripts started by that flush count as nested.
  events->dispatch_depth++;
  flush_event_queue(events);
  int result = 0;
  uint32_t mark = create_temporary_handle_stack(ctx);
  if (mark != SVGML_NO_SCOPE_MARK) {
    uint32_t out_source = source, out_target = target;
    int32_t out_event = static_cast<int32_t>(event);
    if (glueIsEnabled(ctx, kGlueFeatureEngineEvents)) {
      if (IsElementOf(view, source)) out_source = get_xml_elem_handle(view, source);
      if (IsElementOf(view, target)) out_target = get_xml_elem_handle(view, target);
      out_event = ToEngine(event, &y, &z);
    }
    result = script(view, out_source, out_target, view->record->user_data, time, out_event, x, y, z);
    delete_temporary_handle_stack(ctx, mark);
  } else {
    result = PRULI_REPORT(kPruliNoMemory);
  }
  // Just the outermost script call empties the queue afterwards; at depth 2 that is left to the
  // caller. The depth drops only after the flush, so handlers run by it are nested too.
  if (events->dispatch_depth == 1) flush_event_queue(events);
  events->dispatch_depth--;
  return result;
}

// Sends from the system to the view, the one pairing that call_event_callback accepts for a view
// not yet loaded.
int send_error_event(svgml* view, uint32_t element, int64_t time, uint32_t event, int32_t x, int32_t y, int32_t z,
                     int reserved) {
  if (element != EVENT_UNDEFINED || event != kMarkupError || reserved != 0) return PRULI_REPORT(kPruliInvalid);
  return call_event_handler(view, kEventSystem, kEventView, time, event, x, y, z);
}

int send_pause_resume_event(svgml* view, uint32_t element, int64_t time, uint32_t event, int32_t x, int32_t y,
                            int32_t z) {
  (void)z;
  if (view == nullptr || view->ctx == nullptr || (event != kMarkupPause && event != kMarkupResume)) {
    return PRULI_REPORT(kPruliInvalid);
  }
  svgelement* record = ElementAt(view, element);
  if (record == nullptr) return PRULI_REPORT(kPruliInvalidPost);
  auto* store = static_cast<trove*>(glueGetTrove(view->ctx));
  // The trove changes state before animations and handlers run, so they already find it paused or
  // resumed.
  if (store != nullptr) set_trove_state(store, event == kMarkupPause ? 1 : 0);
  start_svgml_animation(view, element, time, event, 0);
  return send_event_to_elements(view, element, time, event, x, y, 0, element + record->subtree_size, 1);
}

int set_focus_elem(svgml* view, uint32_t element, int set, int animate, int32_t x, int32_t y, int32_t z) {
  if (view == nullptr || view->record == nullptr) return PRULI_REPORT(kPruliInvalid);
  // A reference into the view's record: handlers called below see each change at once, and a
  // nested call changes the same slot.
  uint32_t& focus = view->record->event_offsets[kEventFocusSlot];
  // Setting the current focus again does nothing. Clearing works for the focused element or
  // SVGML_NO_OFFSET: with the focus at 40, clearing 64 is ignored.
  bool acts = set != 0 ? element != focus : (element == focus || element == SVGML_NO_OFFSET);
  if (!acts) return 0;
  int64_t time = event_resolve_time(view->ctx, EVENT_TIME_NOW);
  // With voice-over the focus events are the accessibility ones.
  bool aria = glueIsVoiceOverEnabled(view->ctx) != 0;
  uint32_t focusout = aria ? kMarkupAriaFocusout : kMarkupFocusout;
  uint32_t focusin = aria ? kMarkupAriaFocusin : kMarkupFocusin;
  if (focus != SVGML_NO_OFFSET) {
    uint32_t old = focus;
    // Cleared before the handler runs, so get_focus_elem answers none inside it and a nested clear
    // doesn't send focusout twice.
    focus = SVGML_NO_OFFSET;
    if (ElementAt(view, old) != nullptr) {
      call_event_handler(view, kEventSystem, old, time, focusout, x, y, z);
      start_svgml_animation(view, old, time, focusout, 0);
    }
  }
  // The old focus is gone by now, so a target that is missing or not focusable leaves the view
  // without focus.
  if (set == 0 || element == SVGML_NO_OFFSET || ElementAt(view, element) == nullptr) return 0;
  if (get_focusable(view, element) != kFocusableTrue) return 0;
  // Stored before the call, so the focusin handler already finds the element focused and may move
  // the focus on.
  focus = element;
  call_event_handler(view, kEventSystem, element, time, focusin, x, y, z);
  if (animate != 0) start_svgml_animation(view, element, time, focusin, 0);
  return 0;
}

uint32_t get_focus_elem(svgml* view) {
  if (view == nullptr || view->record == nullptr) return SVGML_NO_OFFSET;
  return view->record->event_offsets[kEventFocusSlot];
}

}  // extern "C"
