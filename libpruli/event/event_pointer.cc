// Pointer and key dispatch inside a view: hit testing through the canvas,
// press / release / click pairing, hover, wheel targets, pass-through to the
// view below, monitors, and the keyboard: focus, key maps, access keys and
// the default key actions.
#include "event/event_pointer.h"

#include "canvas/canvas.h"
#include "event/event_input.h"
#include "event/event_loop.h"
#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "graphics/graphics.h"
#include "log/log.h"
#include "svgml/svgml_anim.h"
#include "svgml/svgml_buffer.h"
#include "svgml/svgml_draw.h"
#include "svgml/svgml_elem.h"
#include "svgml/svgml_lookup.h"
#include "view/view_lifecycle.h"
#include "view/view_state.h"

// Pointer input enters at send_mouse_event, which hit tests the view, tells the monitors, forwards
// to the view below where asked, and then delivers to the element and runs its animation and link.
// Keys enter at send_key_event and pass through a chain of handlers that can rewrite or use up the
// key before the default action runs. Gesture state lives in the view's record as element offsets,
// one slot each for target, press, click, hover and wheel, next to a consumed flag. Handlers can
// change all of this during a call, so slots, flags and elements are read again after a delivery.
extern "C" void event_pointer_function(void) {}

namespace {

// The order matters: send_mouse_event tests the range from kLongTap to kWheelBegin, so a number
// placed between them would also claim the target slot.
enum : uint32_t {
  kMove = 5,
  kDown = 6,
  kUp = 7,
  kOver = 8,
  kOut = 9,
  kClick = 10,
  kLongTap = 11,
  kWheelBegin = 14,
  kWheelEnd = 15,
  kWheel = 16,
  kActivate = 17,
};

// pointer-events values.
constexpr int kPeVisible = 1;
constexpr int kPeVisiblePainted = 41;
constexpr int kPePainted = 43;
constexpr int kPeFill = 44;
constexpr int kPeAll = 45;
constexpr int kPeInterior = 46;
constexpr int kPeMonitor = 47;
constexpr int kPePassthrough = 48;
// Stronger than merely not focusable: a click on such an element does not even look for a
// focusable ancestor.
constexpr int kFocusableNone = -32;

constexpr int8_t kUndefinedByte = -128;
constexpr int8_t kInheritByte = -64;
constexpr int8_t kDisplayNone = -32;
constexpr int8_t kDisplayDiscard = 3;

// Record offsets read here.
constexpr uint32_t kFillOffset = 56;
constexpr uint32_t kVisibilityOffset = 81;
constexpr uint32_t kShortcutOffset = 212;  // the access key of viewport elements
constexpr uint32_t kKeymapKeyOffset = 32;
constexpr uint32_t kKeymapCodeOffset = 34;
// Compared as a whole word, because opaque colours share its top three bits.
constexpr uint32_t kFillNone = 0xE0000000u;

// Element type numbers (low six bits of the tag type).
constexpr uint32_t kTypeA = 1;
constexpr uint32_t kTypeKeymap = 17;

constexpr int32_t kUndefined = PRULI_UNDEFINED;

bool Defined(uint32_t offset) { return offset != SVGML_NO_OFFSET; }
bool Undefined(int32_t value) { return value == kUndefined; }

event_context* EventsOf(gluecontext* ctx) { return static_cast<event_context*>(glueGetEventContext(ctx)); }

bool IsView(const svgml* view) { return view != nullptr && view->ctx != nullptr && view->record != nullptr; }
bool IsLoaded(const svgml* view) { return (view->state_flags & SVGML_STATE_LOADED) != 0; }
bool IsFinishing(const svgml* view) { return (view->view_flags & SVGML_VIEW_FINISHING) != 0; }

// Turns an offset into an element, or null when it lies outside the document. The climbs through
// parents rely on that null to stop. The pointer should not be kept across a handler call; keep
// the offset and look it up again.
svgelement* At(svgml* view, uint32_t offset) {
  if (offset == SVGML_NO_OFFSET || offset < view->first_offset || offset >= view->end_offset) return nullptr;
  return get_svgml_elem(view, offset, 0);
}

uint32_t Number(const svgelement* e) { return e->type & 0x3F; }
bool Has(const svgelement* e, uint32_t group) { return (e->type & group) != 0; }
// Records differ in length, so a field beyond own_size reads as undefined instead of running into
// the next element.
int8_t Byte(const svgelement* e, uint32_t offset) {
  return offset < e->own_size ? static_cast<int8_t>(reinterpret_cast<const uint8_t*>(e)[offset]) : kUndefinedByte;
}
uint16_t Half(const svgelement* e, uint32_t offset) {
  uint16_t value = kKeyUndefined;
  if (offset + 2 <= e->own_size) __builtin_memcpy(&value, reinterpret_cast<const uint8_t*>(e) + offset, 2);
  return value;
}
// The fallback 0x80000000 carries a tag that get_fill skips, so an element too short to hold a
// fill defers to its parent.
uint32_t Word(const svgelement* e, uint32_t offset) {
  uint32_t value = 0x80000000u;
  if (offset + 4 <= e->own_size) __builtin_memcpy(&value, reinterpret_cast<const uint8_t*>(e) + offset, 4);
  return value;
}

bool SkipsSubtree(const svgelement* e) {
  uint32_t type = e->type & SVGML_ELEM_TYPE_MASK;
  return type == SVGML_TYPE_SYMBOL || type == SVGML_TYPE_MASK;
}

// Viewport element types: the only ones with an access key.
bool IsViewport(const svgelement* e) {
  switch (Number(e)) {
    case 7:
    case 21:
    case 24:
    case 27:
    case 28:
    case 34:
    case 48:
    case 49:
      return true;
    default:
      return false;
  }
}

// Needs a non-null record. The reference points into that record, so it is fetched anew at each
// use and not held over a delivery.
uint32_t& Slot(svgml* view, int slot) { return view->record->event_offsets[slot]; }

int PointerEventsOf(svgml* view, uint32_t offset) {
  const svgelement* e = At(view, offset);
  // With no element the result is a value that is neither monitor nor passthrough, so an empty
  // slot triggers neither path.
  return e != nullptr ? get_pointer_events(view, e) : kDisplayNone;
}

bool IsMonitorOrPassthrough(int value) { return value == kPeMonitor || value == kPePassthrough; }

// Delivery of a pointer or key event to an element, and whether that
// consumed the pointer.
int Deliver(svgml* view, uint32_t element, int64_t time, uint32_t event, int32_t x, intptr_t y, intptr_t z) {
  return call_event_handler(view, kEventSystem, element, time, event, x, y, z);
}
// The flag is cleared once per event in send_mouse_event, before the monitors run, and is tested
// after deliveries to skip what would follow.
bool Consumed(svgml* view) { return view->record != nullptr && view->record->pointer_consumed != 0; }

void Animate(svgml* view, uint32_t element, int64_t time, uint32_t event) {
  // The element is looked up again because callers usually come here straight after a handler that
  // may have changed the document.
  if (At(view, element) != nullptr) start_svgml_animation(view, element, time, event, 0);
}

void Link(svgml* view, uint32_t element, uint32_t event) {
  if (At(view, element) != nullptr) load_link(view, element, event, kUndefined, kUndefined, nullptr, nullptr, 1);
}

// From this view's space into the other's: back to the window by this
// view's declared size, into the other by its own.
void ToOtherView(const svgml* from, const svgml* to, int32_t* x, int32_t* y) {
  // The product is taken in 64 bits before dividing, so large coordinates do not overflow; a zero
  // divisor gives 0.
  auto scale = [](int32_t v, int32_t mul, int32_t div) {
    return div == 0 ? 0 : static_cast<int32_t>(static_cast<int64_t>(v) * mul / div);
  };
  const svgml_record* a = from->record;
  const svgml_record* b = to->record;
  // An undefined declared size skips its step. For example, x = 50 in a view 200 wide declared as
  // 400 becomes 100 in the window, and a target 300 wide declared as 600 turns that into 50.
  if (!Undefined(a->undefined_values[0])) *x = scale(*x, a->undefined_values[0], a->view_width);
  if (!Undefined(a->undefined_values[1])) *y = scale(*y, a->undefined_values[1], a->view_height);
  if (!Undefined(b->undefined_values[0])) *x = scale(*x, b->view_width, b->undefined_values[0]);
  if (!Undefined(b->undefined_values[1])) *y = scale(*y, b->view_height, b->undefined_values[1]);
}

// The key scratch as the handlers' reference to it.
intptr_t KeyRef(event_context* events) { return reinterpret_cast<intptr_t>(&events->key_scratch); }

// The nearest element from the start up that is focusable.
uint32_t NearestFocusable(svgml* view, uint32_t offset) {
  // The offset is assigned inside the lookup, so it always names the element being tested and can
  // be returned as it is.
  for (const svgelement* e = At(view, offset); e != nullptr; e = At(view, offset = e->parent)) {
    if (get_focusable(view, offset) == kFocusableTrue) return offset;
  }
  return SVGML_NO_OFFSET;
}

// The key after the "keymap" children of the element and its ancestors;
// outer maps apply to what the inner ones made of the key.
int32_t MapKey(svgml* view, uint32_t offset, int32_t key) {
  for (const svgelement* e = At(view, offset); e != nullptr; e = At(view, offset = e->parent)) {
    uint32_t end = offset + e->subtree_size;
    // Starts after the element's own record and steps by whole subtrees, so only direct children
    // are looked at.
    for (uint32_t child = offset + e->own_size; child < end;) {
      const svgelement* c = At(view, child);
      // A zero size would never advance the scan, so it ends here.
      if (c == nullptr || c->own_size == 0) break;
      // The first map for the key decides at this level, even if its code is undefined and the key
      // stays as it was. With 5 to 9 on the inner element and 9 to 12 on the outer, key 5 ends as
      // 12.
      if (Number(c) == kTypeKeymap && Half(c, kKeymapKeyOffset) == static_cast<uint16_t>(key)) {
        uint16_t code = Half(c, kKeymapCodeOffset);
        if (code != kKeyUndefined) key = static_cast<int16_t>(code);
        break;
      }
      child += c->subtree_size;
    }
  }
  return key;
}

// The deepest element of the subtree whose access key is the key: a match
// is searched further inside; subtrees that are hidden, "symbol", "mask" or
// carry another access key are passed over.
uint32_t FindAccessKey(svgml* view, uint32_t first, int32_t key) {
  const svgelement* root = At(view, first);
  if (root == nullptr) return SVGML_NO_OFFSET;
  uint32_t end = first + root->subtree_size;
  uint32_t match = SVGML_NO_OFFSET;
  for (uint32_t at = first; at < end;) {
    const svgelement* e = At(view, at);
    if (e == nullptr || e->own_size == 0) break;
    uint32_t after = at + e->subtree_size;
    if (SkipsSubtree(e) || is_displayable(view, at) == 0) {
      at = after;
      continue;
    }
    // Both an undefined and a zero access key count as none, and the search simply goes on into
    // the children.
    uint16_t access = IsViewport(e) ? Half(e, kShortcutOffset) : static_cast<uint16_t>(kKeyUndefined);
    if (access != kKeyUndefined && access != 0) {
      if (access != static_cast<uint16_t>(key)) {
        at = after;
        continue;
      }
      // Narrowing the end makes the first match in document order win over its siblings. If a
      // match at 160 has a subtree of 80 bytes, the end becomes 240 and an element at 240 with the
      // same key is not reached.
      match = at;
      end = after;  // only deeper matches from here on
    }
    // Stepping by own_size enters the children; stepping by subtree_size, as above, passes them
    // over.
    at += e->own_size;
  }
  return match;
}

// Tab order: the first focusable element after the start, or (backward) the
// last one before coming round to it again.
uint32_t NextFocus(svgml* view, uint32_t start, bool backward) {
  uint32_t found = SVGML_NO_OFFSET;
  // Every element at most once, however the order runs.
  uint32_t steps = (view->end_offset - view->first_offset) / kSvgmlElemHeaderSize + 2;
  // get_next_offset wraps from the end to the first element, so the walk normally ends on meeting
  // the start again. The step limit covers a start that the walk never returns to, such as one
  // inside a "symbol". The start itself is not a candidate.
  for (uint32_t at = get_next_offset(view, start); Defined(at) && at != start && steps-- > 0;
       at = get_next_offset(view, at)) {
    if (get_focusable(view, at) != kFocusableTrue) continue;
    found = at;
    // Backward keeps overwriting the result until the walk closes. With focusable A, B, C and a
    // start at B, the walk meets C and then A: forward gives C, backward gives A.
    if (!backward) break;
  }
  return found;
}

// Plain document order, children before later siblings. Unlike get_next_offset it also enters
// "symbol" and "mask" subtrees.
uint32_t FirstLink(svgml* view) {
  for (uint32_t at = view->first_offset; at < view->end_offset;) {
    const svgelement* e = At(view, at);
    if (e == nullptr || e->own_size == 0) break;
    if (Number(e) == kTypeA) return at;
    at += e->own_size;
  }
  return SVGML_NO_OFFSET;
}

}  // namespace

extern "C" {

// One hidden ancestor is enough to give 0. Elements outside the presentation class have no say and
// are stepped over. An offset that names no element gives 1, as there is nothing to reject.
int is_displayable(svgml* view, uint32_t element) {
  if (!IsView(view)) return 0;
  for (const svgelement* e = At(view, element); e != nullptr; e = At(view, e->parent)) {
    if (!Has(e, SVGML_CLASS_PRESENTATION)) continue;
    int8_t display = Byte(e, kSvgmlDisplayOffset);
    if (display == kDisplayNone || display == kDisplayDiscard) return 0;
  }
  return 1;
}

// The nearest element up the tree with a definite value decides, so a visible child of a hidden
// parent counts as visible. Undefined and inherit climb on, and with no value at all the result is
// visible.
int get_visibility(svgml* view, uint32_t element) {
  if (!IsView(view)) return 0;
  for (const svgelement* e = At(view, element); e != nullptr; e = At(view, e->parent)) {
    if (!Has(e, SVGML_CLASS_PRESENTATION)) continue;
    int8_t value = Byte(e, kVisibilityOffset);
    if (value != kUndefinedByte && value != kInheritByte) return value == kPeVisible ? 1 : 0;
  }
  return 1;
}

uint32_t get_fill(svgml* view, uint32_t element) {
  if (!IsView(view)) return kFillNone;
  for (const svgelement* e = At(view, element); e != nullptr; e = At(view, e->parent)) {
    if (!Has(e, SVGML_CLASS_PRESENTATION)) continue;
    uint32_t fill = Word(e, kFillOffset);
    // Only the tags 0x80000000 and 0xC0000000 climb to the parent. The default 0xFF000000 also has
    // the tag 0xE0000000, so a caller must compare the full value with kFillNone, not the tag.
    uint32_t tag = fill & 0xE0000000u;
    if (tag != 0x80000000u && tag != 0xC0000000u) return fill;
  }
  return 0xFF000000u;  // black
}

// Answers for this one element and does not climb: the result is either the same offset or
// SVGML_NO_OFFSET. hit_test_svgml uses that equality as its test.
uint32_t get_pointer_event_target(svgml* view, uint32_t element) {
  if (!IsView(view)) return SVGML_NO_OFFSET;
  const svgelement* e = At(view, element);
  if (e == nullptr || Has(e, SVGML_CLASS_NOT_DRAWN)) return SVGML_NO_OFFSET;
  bool target = false;
  switch (get_pointer_events(view, e)) {
    // These values take events whatever the visibility and fill; only the display check at the end
    // can still refuse them.
    case kPeFill:
    case kPeAll:
    case kPeInterior:
    case kPeMonitor:
    case kPePassthrough:
      target = true;
      break;
    case kPeVisible:
      target = get_visibility(view, element) != 0;
      break;
    case kPePainted:
      target = get_fill(view, element) != kFillNone;
      break;
    case kPeVisiblePainted:
      target = get_visibility(view, element) != 0 && get_fill(view, element) != kFillNone;
      break;
    default:
      break;
  }
  // Display is checked last for every mode, as it also covers the ancestors and overrides the
  // choice above.
  return target && is_displayable(view, element) != 0 ? element : SVGML_NO_OFFSET;
}

uint32_t get_next_offset(svgml* view, uint32_t element) {
  if (!IsView(view)) return SVGML_NO_OFFSET;
  const svgelement* e = At(view, element);
  if (e == nullptr) return SVGML_NO_OFFSET;
  // Stepping by own_size goes to the first child, if there is one; a "symbol" or "mask" is left by
  // its full size.
  uint32_t next = element + (SkipsSubtree(e) ? e->subtree_size : e->own_size);
  while (next < view->end_offset) {
    const svgelement* n = At(view, next);
    if (n == nullptr || n->own_size == 0) break;
    if (!SkipsSubtree(n)) return next;
    next += n->subtree_size;
  }
  // Running off the end, or meeting a broken record, wraps to the first element. Callers must
  // therefore bound their own loops.
  return view->first_offset;
}

// A release after this still gives the pressed element its mouseup, because the press slot is
// kept, but no click follows.
void clear_click_candidate(svgml* view) {
  if (IsView(view)) Slot(view, kPointerClickSlot) = SVGML_NO_OFFSET;
}

void consume_pointer_event(svgml* view) {
  if (IsView(view)) view->record->pointer_consumed = 1;
}

int select_callback(gfxengine*, void* view) { return draw_one_svgml(static_cast<svgml*>(view)); }

// Draws the view in the canvas's selection mode and reads back which elements were touched. The
// point tested is the context's current pointer position, not coordinates from the caller. Hitting
// nothing is a success with SVGML_NO_OFFSET, so callers must look at the offset as well as the
// result.
int hit_test_svgml(svgml* view, uint32_t* out_element) {
  if (!IsView(view) || out_element == nullptr) return PRULI_REPORT(kPruliInvalid);
  *out_element = SVGML_NO_OFFSET;
  gluecontext* ctx = view->ctx;
  event_context* events = EventsOf(ctx);
  void* canvas = glueGetCanvas(ctx);
  if (canvas == nullptr || events == nullptr) return 0;
  // A hit test asked for while one runs (from a paint handler) finds nothing.
  if (begin_canvas_select(canvas, events->pointer_x, events->pointer_y) != 0) return 0;
  void* engine = glueGetGfx(ctx);
  // Without a graphics engine the drawing callback is run directly.
  int drawn = engine != nullptr ? gfxExecute(engine, select_callback, view) : select_callback(nullptr, view);
  // The selection is closed before either result is examined, so a failed drawing does not leave
  // it open and block later hit tests.
  int ended = end_canvas_select(canvas);
  if (drawn != 0) return drawn;
  if (ended != 0) return ended;
  // No view names a canvas of its own, so no name is pushed before the
  // selection is read.
  for (int i = 0; i < kGraphicsNameListSize; ++i) {
    int32_t name = 0;
    if (get_canvas_select(canvas, i, &name) != 0) break;
    uint32_t offset = static_cast<uint32_t>(name);
    // Names are element offsets. One that does not take pointer events is skipped, which lets the
    // pointer reach the next name in the list.
    if (get_pointer_event_target(view, offset) == offset) {
      *out_element = offset;
      break;
    }
  }
  return 0;
}

// The system callback comes first and can stop everything by consuming the event. After that the
// monitors are called from the element outwards, and a monitor that consumes the event does not
// keep the outer ones from seeing it.
int call_event_monitor(svgml* view, uint32_t source, uint32_t element, int64_t time, uint32_t event, int32_t x,
                       int32_t y, int32_t z) {
  if (!IsView(view)) return PRULI_REPORT(kPruliInvalid);
  if (glueGetSystemCallback(view->ctx) != nullptr) {
    invoke_view_callback(view, kEventSystem, kEventSystemCallback, time, event, x, y, z);
    if (Consumed(view)) return 0;
  }
  for (const svgelement* e = At(view, element); e != nullptr; e = At(view, element = e->parent)) {
    if (Has(e, SVGML_CLASS_EVENTS) && Byte(e, 25) == kPeMonitor) {
      call_event_handler(view, source, element, time, event, x, y, z);
      // The handler may have unloaded the view or changed the document, so the record is checked
      // and the element looked up again before its parent is read.
      if (view->record == nullptr) break;
      e = At(view, element);
      if (e == nullptr) break;
    }
  }
  return 0;
}

// Ends a press. A real release passes follow_link 1, giving z = 1 and following the link; a
// cancelled press passes 0, giving an undefined z and no link. The press slot is emptied in both
// cases, even when there is no element to tell.
int send_mouseup_event(svgml* view, uint32_t element, int64_t time, int follow_link) {
  if (!IsView(view)) return PRULI_REPORT(kPruliInvalid);
  event_context* events = EventsOf(view->ctx);
  if (At(view, element) != nullptr && events != nullptr) {
    Deliver(view, element, time, kUp, events->pointer_x, events->pointer_y, follow_link != 0 ? 1 : kUndefined);
    Animate(view, element, time, kUp);
    if (follow_link != 0) Link(view, element, kUp);
  }
  Slot(view, kPointerDownSlot) = SVGML_NO_OFFSET;
  return 0;
}

int send_mouse_event(svgml* view, int64_t time, uint32_t event, int32_t x, int32_t y, int32_t z) {
  if (!IsView(view)) return PRULI_REPORT(kPruliInvalid);
  // Events that are not pointer events are ignored with 0 and not reported as errors.
  if (!((event >= kMarkupPointerFirst && event <= kMarkupPointerLast) || event == kMarkupContextMenu)) return 0;
  gluecontext* ctx = view->ctx;
  event_context* events = EventsOf(ctx);
  if (glueGetCanvas(ctx) == nullptr || events == nullptr) return 0;
  svgml_record* r = view->record;
  // Recorded before the hit test, since the later distance check and the click's time check both
  // measure from here.
  if (event == kDown) {
    r->press_time = time;
    r->press_x = x;
    r->press_y = y;
  }
  uint32_t hit = SVGML_NO_OFFSET;
  int result = hit_test_svgml(view, &hit);
  if (result != 0) return result;
  // The target is fixed at the start of a gesture, even if nothing was hit. Later moves reach the
  // monitors above this element although the pointer has left it.
  if (event == kDown || (event >= kLongTap && event <= kWheelBegin)) Slot(view, kPointerTargetSlot) = hit;
  r->pointer_consumed = 0;
  call_event_monitor(view, kEventSystem, Slot(view, kPointerTargetSlot), time, event, x, y, z);

  int target_pe = PointerEventsOf(view, Slot(view, kPointerTargetSlot));
  int hit_pe = PointerEventsOf(view, hit);
  if (target_pe == kPePassthrough || hit_pe == kPePassthrough) {
    // The view below repeats the whole dispatch, so an event can fall through several passthrough
    // views in turn. Views that do not take events are not forwarded to.
    svgml* below = find_previous_visible_svgml(view);
    if (below != nullptr && IsView(below) && (below->state_flags & SVGML_STATE_EVENTS) != 0) {
      int32_t bx = x, by = y;
      ToOtherView(view, below, &bx, &by);
      send_mouse_event(below, time, event, bx, by, z);
    }
  }
  // A monitor or passthrough target takes no part in press, hover or click, so this view stops at
  // the check below.
  if (IsMonitorOrPassthrough(target_pe)) r->pointer_consumed = 1;
  // Emptied before the consumed check, so a release that a monitor consumed still ends the target.
  if (event == kUp || event == kWheelEnd) Slot(view, kPointerTargetSlot) = SVGML_NO_OFFSET;
  if (Consumed(view)) return 0;
  if (Defined(hit) && !(event == kMove && z != 1) && !IsMonitorOrPassthrough(hit_pe)) {
    glueSetTouchEventHandled(ctx, kInputTouchHandled);
  }

  // A press that moved too far is no click.
  if (z != 0 && Defined(Slot(view, kPointerClickSlot))) {
    // Squared distances avoid a root, and 64 bits hold squares that would overflow 32. A move of 3
    // across and 4 down gives 25, which is over the limit only if the slop is below 5.
    int64_t dx = static_cast<int64_t>(x) - r->press_x, dy = static_cast<int64_t>(y) - r->press_y;
    if (dx * dx + dy * dy > static_cast<int64_t>(kPointerSlop) * kPointerSlop) {
      // With the click slot empty, further moves do not enter this block again. The call below
      // empties the press slot too, so the later release finds nobody to tell a second time.
      Slot(view, kPointerClickSlot) = SVGML_NO_OFFSET;
      send_mouseup_event(view, Slot(view, kPointerDownSlot), time, 0);
    }
  }

  // Hover.
  uint32_t hovered = Slot(view, kPointerHoverSlot);
  // The old element is told "out" before the new one is told "over".
  if (Defined(hovered) && hovered != hit) {
    Deliver(view, hovered, time, kOut, x, y, z);
    if (Consumed(view)) return 0;
    Animate(view, hovered, time, kOut);
    Link(view, hovered, kOut);
    Slot(view, kPointerHoverSlot) = SVGML_NO_OFFSET;
    // Leaving the element also gives up the click, even if the pointer comes back before the
    // release.
    Slot(view, kPointerClickSlot) = SVGML_NO_OFFSET;
  }
  // A new hover starts only without a press, with a first press, or under VoiceOver; dragging
  // across elements with the button held does not start one.
  if (Defined(hit) && hit != Slot(view, kPointerHoverSlot) &&
      (z == 0 || (event == kDown && z == 1) || glueIsVoiceOverEnabled(ctx) != 0)) {
    Slot(view, kPointerHoverSlot) = hit;
    Deliver(view, hit, time, kOver, x, y, z);
    if (!Consumed(view)) {
      Animate(view, hit, time, kOver);
      Link(view, hit, kOver);
    }
  }

  switch (event) {
    case kUp: {
      // The release goes to the element that was pressed, which may differ from the one now under
      // the pointer.
      send_mouseup_event(view, Slot(view, kPointerDownSlot), time, 1);
      // Read after the mouseup delivery, so its handler can still cancel the click through
      // clear_click_candidate.
      if (Defined(hit) && Slot(view, kPointerClickSlot) == hit && z != 0 && !Undefined(z)) {
        if (get_focusable(view, hit) != kFocusableNone) {
          uint32_t focus = NearestFocusable(view, hit);
          if (Defined(focus)) set_focus_elem(view, focus, 1, 1, x, y, z);
        }
        // A release stamped earlier than the press gives no click: with a press at 1000, a release
        // at 999 is dropped here and one at 1000 passes.
        if (r->press_time <= time) {
          Deliver(view, hit, time, kClick, x, y, kUndefined);
          if (!Consumed(view)) {
            Animate(view, hit, time, kClick);
            Link(view, hit, kClick);
          }
        }
      }
      Slot(view, kPointerDownSlot) = SVGML_NO_OFFSET;
      Slot(view, kPointerClickSlot) = SVGML_NO_OFFSET;
      break;
    }
    case kMove:
      if (Defined(hit)) Deliver(view, hit, time, kMove, x, y, z);
      break;
    case kDown:
    case kLongTap:
      if (!Defined(hit)) break;
      // A long tap is delivered like a press but does not claim these slots, so release and click
      // stay paired with the press. They are set before delivery so that the handler can clear the
      // click again.
      if (event == kDown) {
        Slot(view, kPointerDownSlot) = hit;
        Slot(view, kPointerClickSlot) = hit;
      }
      Deliver(view, hit, time, event, x, y, z);
      if (!Consumed(view)) {
        Animate(view, hit, time, event);
        Link(view, hit, event);
      }
      break;
    case kWheel: {
      uint32_t wheel = Slot(view, kPointerWheelSlot);
      // Wheel steps go to the element that was hit at the beginning, wherever the pointer is now;
      // undefined amounts count as 0.
      if (Defined(wheel)) Deliver(view, wheel, time, kWheel, Undefined(x) ? 0 : x, Undefined(y) ? 0 : y, z);
      break;
    }
    case kWheelEnd: {
      uint32_t wheel = Slot(view, kPointerWheelSlot);
      // An end with z zero or undefined tells the element nothing and only forgets it.
      if (Defined(wheel) && z != 0 && !Undefined(z)) {
        Deliver(view, wheel, time, kWheelEnd, x, y, z);
        if (!Consumed(view)) Animate(view, wheel, time, kWheelEnd);
      }
      Slot(view, kPointerWheelSlot) = SVGML_NO_OFFSET;
      break;
    }
    case kWheelBegin:
      if (!Defined(hit)) break;
      Slot(view, kPointerWheelSlot) = hit;
      if (Undefined(x)) x = events->pointer_x;
      if (Undefined(y)) y = events->pointer_y;
      Deliver(view, hit, time, kWheelBegin, x, y, z);
      if (!Consumed(view)) Animate(view, hit, time, kWheelBegin);
      break;
    case kMarkupContextMenu:
      reset_svgml_event_pointer(view);
      // The reset has just set the flag; without clearing it the animation and link below would be
      // skipped.
      r->pointer_consumed = 0;
      if (!Defined(hit)) break;
      Deliver(view, hit, time, event, x, y, z);
      if (!Consumed(view)) {
        Animate(view, hit, time, event);
        Link(view, hit, event);
      }
      break;
    default:
      break;
  }
  return 0;
}

// Breaks off whatever gesture is running: pressed, wheel and hovered elements get "up" or "out"
// with an undefined z, and neither links nor clicks follow.
int reset_svgml_event_pointer(svgml* view) {
  if (!IsView(view)) return PRULI_REPORT(kPruliInvalid);
  gluecontext* ctx = view->ctx;
  event_context* events = EventsOf(ctx);
  if (events == nullptr) return PRULI_REPORT(kPruliInvalid);
  int64_t time = event_resolve_time(ctx, EVENT_TIME_NOW);
  int32_t px = events->pointer_x, py = events->pointer_y;
  Slot(view, kPointerClickSlot) = SVGML_NO_OFFSET;
  call_event_monitor(view, kEventSystem, Slot(view, kPointerTargetSlot), time, kUp, px, py, kUndefined);
  // The wheel target is told the gesture ended too, and forgotten with the
  // rest: a later wheel step would otherwise reach an element told "mouseup".
  constexpr int kEnded[] = {kPointerDownSlot, kPointerWheelSlot};
  for (int slot : kEnded) {
    uint32_t element = Slot(view, slot);
    // Emptied before the delivery, so a handler that comes back into this code finds the gesture
    // already ended.
    Slot(view, slot) = SVGML_NO_OFFSET;
    // Monitors are left out because call_event_monitor has already told them.
    if (At(view, element) == nullptr || PointerEventsOf(view, element) == kPeMonitor) continue;
    Deliver(view, element, time, kUp, px, py, kUndefined);
    Animate(view, element, time, kUp);
  }
  uint32_t hovered = Slot(view, kPointerHoverSlot);
  Slot(view, kPointerHoverSlot) = SVGML_NO_OFFSET;
  if (At(view, hovered) != nullptr) {
    Deliver(view, hovered, time, kOut, px, py, kUndefined);
    Animate(view, hovered, time, kOut);
  }
  // Only the first capture held by this view is told, and the array size bounds the scan as well
  // as the depth.
  for (int32_t i = 0; i < events->pointer_capture_depth && i < kEventCaptureCount; ++i) {
    if (events->pointer_captures[i].view != view) continue;
    event_call_pointer_capture(events, i, time, kUp, px, py, kUndefined);
    break;
  }
  // Cleared again in case a handler above stored something new.
  Slot(view, kPointerTargetSlot) = SVGML_NO_OFFSET;
  Slot(view, kPointerDownSlot) = SVGML_NO_OFFSET;
  Slot(view, kPointerHoverSlot) = SVGML_NO_OFFSET;
  // If a handler called this in the middle of send_mouse_event, the flag stops the rest of that
  // dispatch.
  view->record->pointer_consumed = 1;
  glueSetTouchEventHandled(ctx, kInputTouchHandled);
  return 0;
}

int reset_event_pointer(svgml* view) {
  if (!IsView(view)) return PRULI_REPORT(kPruliInvalid);
  for (svgml* v = event_top_view(view->ctx); v != nullptr;) {
    // Read before the reset, because its handlers may remove this view from the stack.
    svgml* below = v->prev;
    if (IsView(v) && IsLoaded(v)) reset_svgml_event_pointer(v);
    v = below;
  }
  return 0;
}

// The key travels in key_scratch, which each stage may rewrite through the reference and which 0
// marks as used up. The order is system callback, capture, key maps, focused element, access key,
// view, and then the default action for a key press.
int send_key_event(svgml* view, uint32_t element, int64_t time, uint32_t event, int32_t key, int32_t) {
  if (!IsView(view)) return PRULI_REPORT(kPruliInvalid);
  gluecontext* ctx = view->ctx;
  event_context* events = EventsOf(ctx);
  if (events == nullptr) return PRULI_REPORT(kPruliInvalid);
  events->key_scratch = static_cast<int16_t>(key);
  if (glueGetSystemCallback(ctx) != nullptr) {
    invoke_view_callback(view, kEventSystem, kEventSystemCallback, time, event, events->key_scratch, kUndefined,
                         KeyRef(events));
  }
  deliver_key_to_capture(events, time, event, events->key_scratch);
  // The callback or the capture may have started to unload the view, so nothing in it is touched
  // before this check.
  if (!IsLoaded(view) || IsFinishing(view)) return 0;
  key = events->key_scratch;

  // The first key press after pointer use runs only the "out" animation of the hovered element; no
  // handler is called and the hover slot is kept.
  if (event == kMarkupKeypress && key != 0 && static_cast<uint16_t>(key) != kKeyUndefined &&
      events->keyboard_in_use == 0) {
    svgml* top = find_topmost_visible_svgml(event_top_view(ctx));
    if (top != nullptr && IsView(top)) {
      events->keyboard_in_use = 1;
      Animate(top, Slot(top, kPointerHoverSlot), time, kOut);
    }
  }

  uint32_t focus = get_focus_elem(view);
  key = MapKey(view, Defined(focus) ? focus : element, key);
  events->key_scratch = static_cast<int16_t>(key);

  if (Defined(focus) && key != 0 && get_focusable(view, focus) == kFocusableTrue && is_displayable(view, focus) != 0) {
    int handled = Deliver(view, focus, time, event, key, kUndefined, KeyRef(events));
    // The animation runs only when the handler succeeded and also used the key up.
    if (handled == 0 && events->key_scratch == 0) Animate(view, focus, time, event);
  }

  uint32_t matched = SVGML_NO_OFFSET;
  if (events->key_scratch != 0) {
    uint32_t match = FindAccessKey(view, element, events->key_scratch);
    if (Defined(match)) {
      if (get_focusable(view, match) == kFocusableTrue) {
        set_focus_elem(view, match, 1, 1, kUndefined, kUndefined, kUndefined);
      }
      int16_t before = events->key_scratch;
      // The matched element sees a space whatever its access key is. For access key 97 it gets
      // kKeySpace, and if it does not use it up, 97 is put back for the view and the default
      // actions.
      events->key_scratch = kKeySpace;
      int handled = Deliver(view, match, time, event, kKeySpace, kUndefined, KeyRef(events));
      if (handled != 0 || events->key_scratch != 0) {
        events->key_scratch = before;
      } else {
        Animate(view, match, time, event);
      }
      matched = match;
    }
  }

  if (events->key_scratch != 0) {
    call_event_handler(view, kEventSystem, kEventView, time, event, events->key_scratch, kUndefined, KeyRef(events));
  }
  // Handlers may have unloaded the view, so it is checked again, and the focus is read anew
  // because they or the access key may have moved it.
  if (event != kMarkupKeypress || !IsView(view)) return 0;
  focus = get_focus_elem(view);
  switch (static_cast<uint16_t>(events->key_scratch)) {
    case kKeyTab:
    case kKeyShiftTab: {
      uint32_t next = NextFocus(view, Defined(focus) ? focus : element, events->key_scratch == kKeyShiftTab);
      if (Defined(next)) {
        set_focus_elem(view, next, 1, 1, kUndefined, kUndefined, kUndefined);
      } else {
        // NextFocus does not offer the start, so when the only focusable element already has the
        // focus, Tab removes it.
        set_focus_elem(view, SVGML_NO_OFFSET, 0, 1, kUndefined, kUndefined, kUndefined);
      }
      break;
    }
    case kKeySpace:
      // An element found by access key takes precedence over the focused one.
      Link(view, Defined(matched) ? matched : focus, kActivate);
      break;
    case kKeyContextMenu:
      Link(view, Defined(focus) ? focus : FirstLink(view), kMarkupContextMenu);
      break;
    case kKeyBack:
      // A persistent view ignores the key, and one already finishing is not unloaded a second
      // time.
      if (!IsFinishing(view) && (view->view_flags & SVGML_VIEW_PERSISTENT) == 0) unload_svgml_view(view, 0);
      break;
    default:
      break;
  }
  return 0;
}

}  // extern "C"
