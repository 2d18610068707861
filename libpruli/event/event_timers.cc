// Event timers: the 32-entry table of the event context, its used and free
// lists, the engine timers that run the entries, delivery of "timer" events
// and the suspension of periodic timers while their view is hidden. Also
// the release of a view's pointer and key captures when it goes.
#include "event/event_timers.h"

#include <inttypes.h>

#include "cache/cache_assets.h"
#include "event/event_input.h"
#include "event/event_loop.h"
#include "glue/glue.h"
#include "log/log.h"
#include "svgml/svgml_buffer.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_names.h"
#include "view/view_state.h"

// Timers live in a fixed table whose entries are chained by index into a used and a free list, and
// each armed entry has an engine timer that carries its index back. Setting a timer takes or
// reuses an entry and starts the engine timer; the callback enters through run_event_entry and
// hands the index to glue_event_timer, which calls the handler. One-shot entries are freed before
// the handler runs, while periodic ones are re-armed after it, or marked suspended when the view
// is hidden until resume_event_timers fires them. Cancelling a view's timers or captures releases
// element handles through that view, so it has to happen while the view still has its context.
extern "C" void event_timers_function(void) {}

namespace {

constexpr uint32_t kNoOffset = SVGML_NO_OFFSET;
// The list end marker doubles as "no entry found" in searches and as "no such interval" from
// timer_interval_to_ms.
constexpr uint32_t kNoIndex = kEventListEnd;
constexpr int64_t kTimerLate = 5;  // ms after the whole multiple

// Null for a missing view or one without a context. The set functions report that as invalid,
// while the cancel functions take it as nothing to do.
event_context* EventsOf(svgml* view) {
  if (view == nullptr || view->ctx == nullptr) return nullptr;
  return static_cast<event_context*>(glueGetEventContext(view->ctx));
}

// These values name event endpoints, not element handles, so set_event_timer_2 refuses them.
// EVENT_UNDEFINED is not among them: it passes and gives a timer without an element.
bool IsSpecialElement(uint32_t element) {
  return element == kEventSystem || element == kEventView || element == kEventSystemCallback;
}

// The offset an element handle names; none for undefined or 0.
uint32_t OffsetOf(svgml* view, uint32_t element) {
  if (element == 0 || element == EVENT_UNDEFINED) return kNoOffset;
  return get_xml_elem_offset(view, element);
}

// Compares addresses only and never reads through the given view, so the answer does not depend on
// that view still existing.
bool IsInStack(gluecontext* ctx, const svgml* view) {
  for (auto* v = static_cast<svgml*>(glueGetSVGML(ctx)); v != nullptr; v = v->next) {
    if (v == view) return true;
  }
  return false;
}

// The first delay of a periodic timer: 5 ms after the next whole multiple of
// the interval in engine time.
int64_t PeriodicDelay(gluecontext* ctx, int64_t interval) {
  // With an interval of 1000 and now at 12345, 345 ms have passed since the multiple, so the delay
  // is 660 and the timer fires at 13005. From there the next delay is exactly 1000. The interval
  // must not be 0.
  int64_t now = glueGetTime(ctx);
  int64_t into = now % interval;
  // The remainder takes the sign of the dividend, so a negative time needs lifting into
  // 0..interval-1: -345 becomes 655, giving a delay of 350 and a firing at 5.
  if (into < 0) into += interval;
  return interval - into + kTimerLate;
}

// The engine takes a 32-bit delay, so the 64-bit one is clamped first; anything longer than
// INT32_MAX ms, about 24.8 days, fires at that limit. The index is the value handed back to the
// callback.
int StartEngineTimer(gluecontext* ctx, int64_t delay, uint32_t index) {
  if (delay < 0) delay = 0;
  if (delay > INT32_MAX) delay = INT32_MAX;
  return glueStartTimer(ctx, static_cast<uint32_t>(delay), glue_event_timer_callback, index);
}

const char* SourceName(uint16_t source) {
  switch (source) {
    case kTimerSourceWidget:
      return "W";
    case kTimerSourceApplication:
      return "A";
    case kTimerSourceSystem:
      return "S";
    default:
      return "-";
  }
}

// Removes the view's capture entries, keeping the order of the others; the
// turn moves down with the entries removed below it.
template <typename Capture>
int32_t DropCapturesOf(svgml* view, Capture* captures, int32_t depth, int32_t* level) {
  // A depth outside the array counts as empty, which keeps both loops within bounds.
  if (depth < 0 || depth > kEventCaptureCount) depth = 0;
  int32_t kept = 0;
  // Entries are compared with the turn as it was on entry, because *level moves during the loop.
  // With captures A, A, C and turn 2, removing both A entries must bring the level to 0, still at
  // C; testing against the moving level would stop at 1.
  const int32_t turn = *level;
  for (int32_t i = 0; i < depth; ++i) {
    if (captures[i].view == view) {
      if (captures[i].element != 0) delete_xml_elem_handle(view, captures[i].element);
      if (i < turn) --*level;
      continue;
    }
    captures[kept++] = captures[i];
  }
  // The vacated slots are cleared so that no pointer to the removed view remains beyond the new
  // depth.
  for (int32_t i = kept; i < depth; ++i) captures[i] = Capture{};
  return kept;
}

}  // namespace

extern "C" {

int32_t timer_interval_to_ms(int32_t code) {
  switch (code) {
    case kTimerEveryMinute:
      return 60000;
    case kTimerEverySecond:
      return 1000;
    case kTimerEvery100ms:
      return 100;
    case kTimerEvery10ms:
      return 10;
    default:
      return kEventListEnd;
  }
}

int check_interval_timer_types(void) { return 0; }
int check_setdata_event_type_identifiers(void) { return 0; }

// The list is walked twice because the header prints the count ahead of the rows. Both walks are
// bounded by the table size, so a list that loops back on itself still ends. The free figure is
// derived from the used count, not from the free list.
int dump_event_timers(event_context* events) {
  if (events == nullptr) return PRULI_REPORT(kPruliInvalid);
  int used = 0;
  for (uint16_t i = events->used_timers; i < kEventTimerCount && used <= kEventTimerCount; i = events->timers[i].next) {
    ++used;
  }
  console_puts("\n");
  console_printf("      Event timers: used %d, free %d, total %d (configured %d)\n", used, kEventTimerCount - used,
                 static_cast<int>(kEventTimerCount), static_cast<int>(kEventTimerCount));
  console_puts("      Index of the event timer can be seen at value field in glue timers.\n");
  console_puts("      Event timer source can be (W)idget, (A)pplication or (S)ystem.\n\n");
  console_puts("    index                  view               element src interval  susp          value\n");
  int steps = 0;
  for (uint16_t i = events->used_timers; i < kEventTimerCount && steps++ < kEventTimerCount;
       i = events->timers[i].next) {
    const event_timer_entry& entry = events->timers[i];
    const char* root = nullptr;
    const char* id = nullptr;
    if (entry.view != nullptr) {
      // The id of the view's first element stands for the view in the table.
      const svgelement* top = get_svgml_elem_pointer(entry.view, entry.view->first_offset);
      if (top != nullptr && top->id != 0) root = get_svgml_name(entry.view, top->id);
      if (entry.element != 0) id = get_xml_elem_id(entry.view, entry.element);
    }
    console_printf("%9d  %20s  %20s   %s  %7d     %d  %13lld\n", static_cast<int>(i), root != nullptr ? root : "-",
                   id != nullptr ? id : "-", SourceName(entry.source), static_cast<int>(entry.interval),
                   static_cast<int>(entry.suspended), static_cast<long long>(entry.value));
  }
  console_puts("\n");
  console_puts("      Event loop timer callbacks:\n");
  console_printf("             animation timer: %p\n", reinterpret_cast<void*>(&glue_anim_timer_callback));
  console_printf("              keypress timer: %p\n", reinterpret_cast<void*>(&glue_keypress_timer_callback));
  console_printf("             doubletap timer: %p\n", reinterpret_cast<void*>(&glue_doubletap_timer_callback));
  console_printf("               longtap timer: %p\n", reinterpret_cast<void*>(&glue_longtap_timer_callback));
  console_printf("                 event timer: %p\n", reinterpret_cast<void*>(&glue_event_timer_callback));
  console_printf("              wheelend timer: %p\n", reinterpret_cast<void*>(&glue_wheelend_timer_callback));
  console_printf("          cache_update timer: %p\n", reinterpret_cast<void*>(&glue_cache_update_callback));
  console_puts("\n");
  return 0;
}

// Returns an entry to the free list. Pass cancel as 0 when no engine timer is pending, as after it
// has fired or failed to start. An index not on the used list is refused before anything changes,
// so resetting twice cannot put an entry on the free list twice.
int reset_event_timer(event_context* events, uint32_t index, int cancel) {
  if (events == nullptr || index >= kEventTimerCount) return PRULI_REPORT(kPruliInvalid);
  uint16_t* link = &events->used_timers;
  int steps = 0;
  // Following the address of each link treats the head and the middle alike. For a used list 4, 2,
  // 7 and index 2, the walk ends at the next field of entry 4, which then receives 7.
  while (*link != index) {
    if (*link >= kEventTimerCount || ++steps > kEventTimerCount) {
      console_puts("PRULI: error, active timer_data was not in used timer data list\n");
      return PRULI_REPORT(kPruliInvalid);
    }
    link = &events->timers[*link].next;
  }
  event_timer_entry& entry = events->timers[index];
  if (cancel) glueCancelTimer(events->ctx, glue_event_timer_callback, index);
  // The handle is released through the entry's view, so this must come before the entry is
  // cleared.
  if (entry.element != 0 && entry.view != nullptr) delete_xml_elem_handle(entry.view, entry.element);
  *link = entry.next;
  // The cleared view is what glue_event_timer recognises as a cancelled timer; the next index had
  // to be taken out before this.
  entry = event_timer_entry{};
  entry.next = events->free_timers;
  events->free_timers = static_cast<uint16_t>(index);
  return 0;
}

// Derives the source from the target: kEventView gives an application timer with no element,
// anything else accepted gives a widget timer.
int set_event_timer(svgml* view, uint32_t element, uint32_t delay_low, uint32_t delay_high, int32_t value) {
  if (element == EVENT_UNDEFINED || element == kEventSystem || element == kEventSystemCallback)
    return PRULI_REPORT(kPruliInvalid);
  if (element == kEventView)
    return set_event_timer_2(view, EVENT_UNDEFINED, delay_low, delay_high, value, kTimerSourceApplication);
  return set_event_timer_2(view, element, delay_low, delay_high, value, kTimerSourceWidget);
}

// The delay selects the action: 0 cancels the matching timer and succeeds if there is none, a
// positive value runs once, and a negative one is a periodic code. A matching entry is reused, so
// setting a timer again takes no second slot.
int set_event_timer_2(svgml* view, uint32_t element, uint32_t delay_low, uint32_t delay_high, int32_t value,
                      int source) {
  event_context* events = EventsOf(view);
  if (IsSpecialElement(element) || events == nullptr) return PRULI_REPORT(kPruliInvalid);
  gluecontext* ctx = view->ctx;
  // The halves form one signed value: low 0xFFFFFFFD with high 0xFFFFFFFF is -3, the code for
  // every second.
  int64_t delay = static_cast<int64_t>((static_cast<uint64_t>(delay_high) << 32) | delay_low);
  uint32_t offset = OffsetOf(view, element);

  // The same (view, element, value, source) names the same timer.
  uint32_t index = kNoIndex;
  int steps = 0;
  for (uint32_t i = events->used_timers; i != kNoIndex; i = events->timers[i].next) {
    if (i >= kEventTimerCount || ++steps > kEventTimerCount) return PRULI_REPORT(kPruliInvalid);
    const event_timer_entry& entry = events->timers[i];
    // Elements are compared by offset, so two different handles to one element still match.
    if (entry.view == view && entry.value == value && entry.source == source &&
        OffsetOf(view, entry.element) == offset) {
      index = i;
      break;
    }
  }
  if (delay == 0) return index == kNoIndex ? 0 : reset_event_timer(events, index, 1);

  int32_t interval = 0;
  if (delay < 0) {
    interval = timer_interval_to_ms(static_cast<int32_t>(delay_low));
    if (interval == static_cast<int32_t>(kNoIndex)) return PRULI_REPORT(kPruliInvalid);
  }
  if (index == kNoIndex) {
    index = events->free_timers;
    if (index >= kEventTimerCount) {
      dump_event_timers(events);
      return PRULI_REPORT(kPruliBusy);
    }
    event_timer_entry& entry = events->timers[index];
    events->free_timers = entry.next;
    entry.view = view;
    entry.value = value;
    // The entry owns a persistent handle of its own, resolved to an offset again at each firing
    // and deleted by reset_event_timer.
    entry.element = offset != kNoOffset ? create_persistent_xml_elem_handle(view, offset) : 0;
    entry.interval = 0;
    entry.suspended = 0;
    entry.source = static_cast<uint16_t>(source);
    entry.next = events->used_timers;
    events->used_timers = static_cast<uint16_t>(index);
  }
  event_timer_entry& entry = events->timers[index];
  // The longest interval, 60000, still fits 16 bits. An interval of 0 marks a one-shot timer.
  entry.interval = static_cast<uint16_t>(interval);
  entry.suspended = 0;
  int64_t first = interval != 0 ? PeriodicDelay(ctx, interval) : delay;
  int result = StartEngineTimer(ctx, first, index);
  if (result != 0) {
    // A timer that cannot run gives its entry back, so that failures do not
    // use up the table.
    dump_event_timers(events);
    reset_event_timer(events, index, 0);
    return PRULI_REPORT(result);
  }
  return 0;
}

int glue_event_timer_callback(gluecontext* ctx, int64_t time, uint64_t index) {
  struct Fire {
    static int Work(gluecontext* ctx, event_context* events, int64_t time, void* user) {
      return glue_event_timer(ctx, events, time, *static_cast<uint32_t*>(user));
    }
  };
  // An index beyond the table becomes kEventTimerCount, which glue_event_timer refuses. Plain
  // truncation would turn 0x100000003 into the valid index 3.
  uint32_t entry = index < kEventTimerCount ? static_cast<uint32_t>(index) : static_cast<uint32_t>(kEventTimerCount);
  return run_event_entry(ctx, time, Fire::Work, &entry);
}

int glue_event_timer(gluecontext* ctx, event_context* events, int64_t time, uint32_t index) {
  if (events == nullptr || index >= kEventTimerCount) return PRULI_REPORT(kPruliInvalid);
  event_timer_entry& entry = events->timers[index];
  // The entry was reset while its engine timer was still on the way; this is logged but is not an
  // error.
  if (entry.view == nullptr) {
    console_puts("PRULI: cancelled timer has fired\n");
    return 0;
  }
  svgml* view = entry.view;
  bool alive = IsInStack(ctx, view);
  uint32_t offset = kNoOffset;
  if (alive && entry.element != 0) {
    offset = get_xml_elem_offset(view, entry.element);
    if (offset == kNoOffset) return PRULI_REPORT(kPruliInvalid);
  }
  // Copied now because the reset below clears the entry and the handler may change it.
  const int32_t value = entry.value;
  const uint16_t source = entry.source;
  const int32_t interval = entry.interval;
  bool deliver;
  if (interval == 0) {
    // Freed before delivery so that the handler can set the same timer again; a reset afterwards
    // would remove the new one.
    reset_event_timer(events, index, 0);
    deliver = alive;
  } else {
    // Only periodic timers are held back by a hidden view; a one-shot timer is delivered
    // regardless.
    deliver = alive && is_svgml_visible(view) != 0;
  }
  if (deliver) {
    // The handler takes the element by its offset in the view.
    uint32_t element = offset != kNoOffset ? offset : 0;
    uint32_t from, to;
    // The source decides which end of the event the element takes: it is the receiver for a widget
    // timer and the sender for application and system timers.
    switch (source) {
      case kTimerSourceWidget:
        from = kEventSystem;
        to = element != 0 ? element : static_cast<uint32_t>(EVENT_UNDEFINED);
        break;
      case kTimerSourceApplication:
        from = element != 0 ? element : static_cast<uint32_t>(kEventSystem);
        to = kEventView;
        break;
      case kTimerSourceSystem:
        from = element != 0 ? element : static_cast<uint32_t>(kEventSystem);
        to = kEventSystemCallback;
        break;
      default:
        return PRULI_REPORT(kPruliInvalid);
    }
    call_event_handler(view, from, to, time, kMarkupTimer, static_cast<int32_t>(EVENT_UNDEFINED),
                       static_cast<intptr_t>(EVENT_UNDEFINED), value);
  }
  // A periodic timer runs on while its view exists (the handler may have
  // cancelled it meanwhile).
  if (interval != 0 && alive && IsInStack(ctx, view) && entry.view == view) {
    // Visibility is asked again because the handler may have hidden or shown the view.
    if (is_svgml_visible(view) != 0) {
      // The delay is worked out from the current time, so lateness does not add up and missed
      // multiples are skipped: a 100 ms timer whose handler ends at 1330 next fires at 1405.
      int result = StartEngineTimer(ctx, PeriodicDelay(ctx, interval), index);
      if (result != 0) {
        dump_event_timers(events);
        reset_event_timer(events, index, 0);
        return PRULI_REPORT(result);
      }
    } else {
      // No engine timer runs from here on; the entry keeps its place on the used list until it is
      // resumed or cancelled.
      entry.suspended = 1;
    }
  }
  return 0;
}

int resume_event_timers(event_context* events, svgml* view, int64_t time) {
  if (events == nullptr || view == nullptr) return PRULI_REPORT(kPruliInvalid);
  // Goes through the table by index, not along the used list, since handlers run here may relink
  // that list.
  for (int i = 0; i < kEventTimerCount; ++i) {
    event_timer_entry& entry = events->timers[i];
    if (entry.view != view || entry.suspended == 0) continue;
    // Cleared before firing because glue_event_timer sets it again if the view is hidden after
    // all. A failure ends the pass and leaves the later entries suspended.
    entry.suspended = 0;
    int result = glue_event_timer(events->ctx, events, time, static_cast<uint32_t>(i));
    if (result != 0) return result;
  }
  return 0;
}

int cancel_event_timers(svgml* view) {
  event_context* events = EventsOf(view);
  if (events == nullptr) return 0;
  int result = 0;
  uint16_t i = events->used_timers;
  int steps = 0;
  while (i != kEventListEnd) {
    if (i >= kEventTimerCount || ++steps > kEventTimerCount) return PRULI_REPORT(kPruliInvalid);
    // Read before the reset, which redirects the entry's next field into the free list.
    uint16_t next = events->timers[i].next;
    if (events->timers[i].view == view) {
      // A failed reset does not stop the others; the last failure is what the caller gets.
      int r = reset_event_timer(events, i, 1);
      if (r != 0) result = r;
    }
    i = next;
  }
  return result;
}

// Pointer and key captures are compacted separately, each with its own depth and turn, and the
// element handles they held are deleted.
int cancel_event_pointer_captures(svgml* view) {
  event_context* events = EventsOf(view);
  if (events == nullptr) return 0;
  events->pointer_capture_depth =
      DropCapturesOf(view, events->pointer_captures, events->pointer_capture_depth, &events->pointer_capture_level);
  events->key_capture_depth =
      DropCapturesOf(view, events->key_captures, events->key_capture_depth, &events->key_capture_level);
  return 0;
}

}  // extern "C"
