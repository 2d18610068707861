#pragma once

// Pointer and key dispatch inside a view. A pointer event goes to the
// element under the pointer, found by drawing the view in select mode; the
// view keeps, among its tracked element offsets, the element a gesture
// started on, the element pressed, the element hovered, the click candidate,
// the keyboard focus and the wheel target. Keys go to the focus after the
// key maps on its way to the root, then to an element whose access key they
// are, then to the view, and end in the default key actions (tab order,
// activation, context menu, back).

#include <stdint.h>

#include "event/event_context.h"
#include "gl/gfx.h"

#ifdef __cplusplus
extern "C" {
#endif

// Tracked element offsets of a view (svgml_record.event_offsets); the focus
// is kEventFocusSlot.
enum {
  kPointerTargetSlot = 0,
  kPointerDownSlot = 1,
  kPointerHoverSlot = 2,
  kPointerClickSlot = 3,
  kPointerWheelSlot = 5,
};

enum {
  kPointerSlop = 40,  // a press moved farther than this is no click
  kKeyTab = 9,
  kKeyShiftTab = 0x1E20,
  kKeySpace = 32,
  kKeyContextMenu = 0x2000,
  kKeyBack = 0x2008,
  kKeyUndefined = 0x8000,
};

// Pointer dispatch of the events 5-16 and 39; other events, and an engine
// without a canvas, give 0.
int send_mouse_event(svgml* view, int64_t time, uint32_t event, int32_t x, int32_t y, int32_t z);
// "mouseup" to a defined element (z = 1 with its link action when
// follow_link is set, else undefined and no link); the pressed element is
// forgotten.
int send_mouseup_event(svgml* view, uint32_t element, int64_t time, int follow_link);
// Draws the view in select mode on the graphics engine.
int select_callback(gfxengine* engine, void* view);
// The element under the context's pointer that takes pointer events,
// SVGML_NO_OFFSET for none; a failing hit test gives its result.
int hit_test_svgml(svgml* view, uint32_t* out_element);
// Ends the pointer gesture of one view, or of every loaded view from the
// top down: what was pressed, hovered or wheeled is told "mouseup" or
// "mouseout" and forgotten, and the event counts as consumed.
int reset_svgml_event_pointer(svgml* view);
int reset_event_pointer(svgml* view);
// A long tap is no click: the view forgets its click candidate.
void clear_click_candidate(svgml* view);
// Marks the pointer event being dispatched in the view as consumed.
void consume_pointer_event(svgml* view);
// The host's system callback and the "monitor" elements from the element
// up see a pointer event.
int call_event_monitor(svgml* view, uint32_t source, uint32_t element, int64_t time, uint32_t event, int32_t x,
                       int32_t y, int32_t z);
// The element when it takes pointer events itself, else SVGML_NO_OFFSET.
uint32_t get_pointer_event_target(svgml* view, uint32_t element);
// 0 when the element or an ancestor has display "none".
int is_displayable(svgml* view, uint32_t element);
int get_visibility(svgml* view, uint32_t element);
uint32_t get_fill(svgml* view, uint32_t element);

// Key dispatch of 2 "keydown", 3 "keyup" and 4 "keypress".
int send_key_event(svgml* view, uint32_t element, int64_t time, uint32_t event, int32_t key, int32_t z);
// The next element in focus order: document order, the subtrees of "symbol"
// and "mask" passed over, from the end back to the root.
uint32_t get_next_offset(svgml* view, uint32_t element);

#ifdef __cplusplus
}
#endif
