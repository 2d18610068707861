// Starting and stopping animations when an event reaches an element: the
// animation elements of its subtree whose `begin` or `end` names the event
// get their interval, and their value for that moment is applied at once.
#include "svgml/svgml_anim.h"

#include "svgml/svgml.h"
#include "svgml/svgml_anim_internal.h"
#include "svgml/svgml_buffer.h"
#include "svgml/svgml_elem.h"
#include "svgml/svgml_events.h"
#include "svgml/svgml_internal.h"

using namespace svgml_detail;
using namespace svgml_anim_detail;

namespace {

// Turns an event on an element into start and stop times on the timed records below it.
// start_svgml_animation chooses whether ends and begins share one pass or run as two, and
// animate_svgml walks the subtree by byte offset for each pass. Trigger matches the event against
// a record's begin and end sets and rewrites its state, interval and loop count. When it acted,
// animate_one_svgml runs over that record's range at the same time value, so the new interval
// takes effect before the walk moves on.
constexpr uint32_t kEventLoad = 35;
constexpr uint32_t kEventContextMenu = 39;
constexpr uint32_t kSystemEventsOffset = 26;
constexpr int8_t kValueAll = 45;
constexpr int kCodeOverflow = kPruliTooLarge;

bool IsSystemEvent(uint32_t event) { return event >= 35 && event <= 43 && event != kEventContextMenu; }
bool IsInternalEvent(uint32_t event) { return event >= 224 && event <= 255; }

// A begin or end offset in whole milliseconds; negative offsets are
// reported and count as 0.
int64_t Offset(float milliseconds) {
  if (milliseconds < 0.0f) {
    SVGML_FAIL(kCodeOverflow);
    return 0;
  }
  // Capped before the cast, so the result always fits 32 bits; fractions are dropped, so 1500.7
  // gives 1500. Callers test for NaN first, since it would pass both comparisons.
  if (milliseconds >= 4294967296.0f) return 0xFFFFFFFF;
  return static_cast<int64_t>(milliseconds);
}

// Begins or ends one animation element; true when it did either.
bool Trigger(svgml* view, svgelement* element, bool is_self, int64_t now, uint32_t event, int flags, int phases,
             float factor) {
  uint8_t* record = reinterpret_cast<uint8_t*>(element);
  eventset begin = ReadSet(record, kSvgmlBeginOffset);
  eventset end = ReadSet(record, kSvgmlEndOffset);
  bool begins, ends;
  if (event != 0) {
    // A load event also begins records whose begin set holds bit 0.
    begins = EVENTSET_ISSET(&begin, event) || (event == kEventLoad && EVENTSET_ISSET(&begin, 0));
    ends = EVENTSET_ISSET(&end, event);
  } else {
    // Without an event only the element the walk started from reacts, and the flag decides whether
    // it ends or begins.
    begins = is_self && (flags & SVGML_START_END_SELF) == 0;
    ends = is_self && (flags & SVGML_START_END_SELF) != 0;
  }
  uint8_t state = Read8(record, kSvgmlTimingStateOffset);
  // A finished animation is not ended again, unless the same event also begins it.
  if (ends && !begins && state == SVGML_TIMING_FINISHED) ends = false;
  if (TagType(element) == kTypeTransform) {
    if (begins) control_expression_trove_signal_updates(element, 1);
    if (ends) {
      control_expression_trove_signal_updates(element, 0);
      Write8(record, kSvgmlTimingStateOffset, SVGML_TIMING_FINISHED);
    }
  }
  bool acted = false;
  uint16_t repeat = Read16(record, kSvgmlRepeatCountOffset);
  if ((phases & 1) != 0 && begins) {
    // Read again because the transform branch above may have just written the state.
    state = Read8(record, kSvgmlTimingStateOffset);
    int64_t old_start = Read64(record, kSvgmlStartOffset);
    // Only an animation that started before now becomes a restart. One begun at this same moment,
    // or finished earlier, is armed afresh, while a pending restart stays one.
    if (state == SVGML_TIMING_RUNNING && old_start != SVGML_TIME_UNSET && old_start < now) {
      state = SVGML_TIMING_RESTART;
    } else if (state != SVGML_TIMING_RESTART) {
      state = SVGML_TIMING_ARMED;
    }
    Write8(record, kSvgmlTimingStateOffset, state);
    int64_t start = now;
    float delay = ReadFloat(record, kSvgmlBeginOffset + 8);
    if ((flags & SVGML_START_RESTART) == 0 && !IsNaN(delay) && event != 0) start += Offset(delay);
    Write64(record, kSvgmlStartOffset, start);
    if ((flags & SVGML_START_RESTART) != 0) {
      // A restart gets an empty interval with its loop count already at the repeat count.
      Write64(record, kSvgmlStopOffset, start);
      Write16(record, kSvgmlLoopCountOffset, repeat);
    } else {
      uint32_t dur = get_animation_duration(ReadFloat(record, kSvgmlDurOffset), factor);
      int64_t stop = SVGML_TIME_UNSET;
      if (dur != SVGML_DURATION_UNSET) {
        // With start 1000 and a scaled duration of 250, stop is 1250.
        stop = start + dur;
      } else if (!IsNaN(ReadFloat(record, kSvgmlRepeatDurOffset)) || EVENTSET_ISSET(&end, 0)) {
        stop = start;
      }
      Write64(record, kSvgmlStopOffset, stop);
      Write16(record, kSvgmlLoopCountOffset, 0);
    }
    acted = true;
  }
  if ((phases & 2) != 0 && ends) {
    int64_t stop = now;
    float delay = ReadFloat(record, kSvgmlEndOffset + 8);
    if (!IsNaN(delay) && event != 0 && (flags & SVGML_START_RESTART) == 0) stop += Offset(delay);
    Write64(record, kSvgmlStopOffset, stop);
    if (repeat != 0x8000) Write16(record, kSvgmlLoopCountOffset, repeat);
    int64_t start = Read64(record, kSvgmlStartOffset);
    // An end that falls before a delayed begin cancels it: begun at 1000 with a 500 ms delay,
    // start is 1500, so an undelayed end at 1200 clears both times.
    if (start != SVGML_TIME_UNSET && stop < start) {
      Write64(record, kSvgmlStartOffset, SVGML_TIME_UNSET);
      Write64(record, kSvgmlStopOffset, SVGML_TIME_UNSET);
    }
    acted = true;
  }
  (void)view;
  return acted;
}

}  // namespace

extern "C" {

int animate_svgml(svgml* view, uint32_t element, int64_t time, uint32_t event, int flags, int phases) {
  if (!IsView(view)) return SVGML_FAIL(kPruliInvalid);
  if ((view->state_flags & SVGML_STATE_ANIMATED) == 0) return 0;
  svgelement* top = get_svgml_elem(view, element, 0);
  if (top == nullptr) return SVGML_FAIL(kPruliInvalid);
  float factor = get_animation_multiplier(view->ctx);
  bool system = IsSystemEvent(event) || IsInternalEvent(event);
  uint32_t end = element + top->subtree_size;
  for (uint32_t at = element; at < end;) {
    svgelement* record = get_svgml_elem(view, at, 0);
    // A zero own_size would keep the walk on the same record forever.
    if (record == nullptr || record->own_size == 0) return SVGML_FAIL(kPruliInvalid);
    uint32_t type = TagType(record);
    if (type == kTypeManifest || type == SVGML_TYPE_SYMBOL || type == SVGML_TYPE_MASK ||
        (!system && (type & SVGML_CLASS_EVENTS) != 0 &&
         static_cast<int8_t>(Read8(record, kSystemEventsOffset)) == kValueAll)) {
      // Steps over the whole subtree, whereas own_size at the bottom of the loop leads on to the
      // first child.
      at += record->subtree_size;
      continue;
    }
    bool timed = (type & SVGML_CLASS_TIMING) != 0 && !(type == kTypeAudio && (flags & SVGML_START_NO_AUDIO) != 0);
    if (timed && Trigger(view, record, at == element, time, event, flags, phases, factor)) {
      // The value for this moment, at once.
      record = get_svgml_elem(view, at, 0);
      if (record == nullptr) return SVGML_FAIL(kPruliInvalid);
      int64_t next = animate_one_svgml(view, 0, time, at, at + record->subtree_size);
      (void)next;
      // Looked up again by offset, so the step below does not depend on a pointer taken before the
      // animation pass.
      record = get_svgml_elem(view, at, 0);
      if (record == nullptr) return SVGML_FAIL(kPruliInvalid);
    }
    at += record->own_size;
  }
  return 0;
}

int start_svgml_animation(svgml* view, uint32_t element, int64_t time, uint32_t event, int flags) {
  int result;
  if ((flags & (SVGML_START_NO_AUDIO | SVGML_START_RESTART)) != 0) {
    // Ends go through the whole subtree before any begin, so a record named by both keeps the
    // interval its begin writes. In the single pass below, each record begins first and its end
    // then adjusts that interval.
    result = animate_svgml(view, element, time, event, flags, 2);
    if (result == 0) result = animate_svgml(view, element, time, event, flags, 1);
  } else {
    result = animate_svgml(view, element, time, event, flags, 3);
  }
  return result != 0 ? SVGML_FAIL(kPruliInvalid) : 0;
}

}  // extern "C"
