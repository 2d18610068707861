#include "chre/target_platform/event_loop_policy.h"

#include "chre/core/event.h"
#include "chre/core/event_loop_common.h"
#include "chre/core/event_loop_manager.h"
#include "chre/core/nanoapp.h"
#include "chre/platform/log.h"
#include "pw_assert/check.h"
#include "pw_span/span.h"

namespace vek::chre::platform {
namespace {

using ::chre::Event;

struct CountEntry {
  uint16_t key;
  uint32_t count;  // 0: empty
};

// Scratch space on the way to the crash handler (never on the stack).
CountEntry gInstanceCounts[48];
CountEntry gEventTypeCounts[256];

constexpr size_t kNameBufferSize = 44;

uint16_t KeyOf(const Event& event, EventValueType kind) {
  switch (kind) {
    case EventValueType::kEventType:
      return event.eventType;
    case EventValueType::kSenderInstanceId:
      // A system event's second word is not a sender: count it as the
      // runtime's.
      return event.isSystemEvent() ? ::chre::kSystemInstanceId : event.senderInstanceId;
    case EventValueType::kTargetInstanceId:
      return event.targetInstanceId();
  }
  return 0;
}

// Start slots of the instance-id table: 0 for broadcast, id + 1 for ids
// below kMaxInstances. Each of those ids owns its start slot, so it is always
// counted. Larger ids (nanoapps past the 39th, other loops) share the slots
// after them and go uncounted when those are taken.
constexpr size_t kFirstSharedSlot = kMaxInstances + 1;

size_t EventTypeSlot(uint16_t type) { return ((type ^ 0xC5u) * 147u) % 256u; }

// Linear probing from `start`: an empty entry takes the key, a matching one
// counts it. Instance ids give up after every entry was probed (a check that
// the key range keeps from failing).
// An empty entry takes the key, a matching one counts it; false for an
// entry held by another key.
bool TakeOrCount(CountEntry& entry, uint16_t key) {
  if (entry.count != 0 && entry.key != key) return false;
  entry.key = key;
  ++entry.count;
  return true;
}

void CountEventType(pw::span<CountEntry> counts, uint16_t key) {
  size_t slot = EventTypeSlot(key);
  while (!TakeOrCount(counts[slot], key)) slot = (slot + 1) % counts.size();
}

void CountInstanceId(pw::span<CountEntry> counts, uint16_t key) {
  if (key != ::chre::kBroadcastInstanceId && key >= kMaxInstances) {
    for (size_t slot = kFirstSharedSlot; slot < counts.size(); ++slot) {
      if (TakeOrCount(counts[slot], key)) return;
    }
    return;
  }
  size_t slot = key == ::chre::kBroadcastInstanceId ? 0 : static_cast<size_t>(key) + 1;
  for (size_t probe_count = 0;; ++probe_count) {
    PW_CHECK(probe_count < counts.size(), "Linear probing failed: hash table full");
    if (TakeOrCount(counts[slot], key)) return;
    slot = (slot + 1) % counts.size();
  }
}

ModeResult ModeOf(pw::span<const CountEntry> counts) {
  ModeResult result;
  for (const CountEntry& entry : counts) {
    // Ties keep the lower slot.
    if (entry.count > result.count) {
      result.key = entry.key;
      result.count = entry.count;
    }
  }
  result.found = result.count != 0;
  return result;
}

[[noreturn]] void Fail(const char* title, EventQueue& queue) {
  LOGE("%s", title);
  LOGE(" mEvent contents:");
  const EventLoopModes modes = CalculateEventLoopModesAndLog(queue);
  PW_CRASH(
      "%s: SenderId Mode (Freq): %hu (%zu), TargetId Mode (Freq): %hu (%zu), EventType Mode "
      "(Freq): 0x%04x (%zu)",
      title, modes.sender_mode, modes.sender_count, modes.target_mode, modes.target_count,
      static_cast<unsigned>(modes.event_type_mode), modes.event_type_count);
}

}  // namespace

ModeResult CalculateModeAndCount(EventQueue& queue, EventValueType kind) {
  const size_t queued = queue.unlockedSize();
  if (queued == 0) return ModeResult{};
  const bool by_type = kind == EventValueType::kEventType;
  const pw::span<CountEntry> counts =
      by_type ? pw::span<CountEntry>(gEventTypeCounts) : pw::span<CountEntry>(gInstanceCounts);
  for (CountEntry& entry : counts) entry = CountEntry{0, 0};

  for (size_t i = 0; i < queued; ++i) {
    const Event* event = queue.unlockedAt(i);
    if (event == nullptr) continue;
    const uint16_t key = KeyOf(*event, kind);
    if (by_type) {
      CountEventType(counts, key);
    } else {
      CountInstanceId(counts, key);
    }
  }
  return ModeOf(counts);
}

EventLoopModes CalculateEventLoopModesAndLog(EventQueue& queue) {
  EventLoopModes modes;
  // Logs "  <label>IdName Mode  [ID#]  (Frequency): <name> [<id>] (<count>)".
  auto log_instance_mode = [&queue](EventValueType kind, const char* label, uint16_t& mode,
                                    size_t& count) {
    const ModeResult result = CalculateModeAndCount(queue, kind);
    if (!result.found) {
      LOGE("  %sIdName Mode  [ID#]  (Frequency): None", label);
      return;
    }
    mode = result.key;
    count = result.count;
    pw::StringBuffer<kNameBufferSize> name;
    AppendNanoappName(name, result.key);
    LOGE("  %sIdName Mode  [ID#]  (Frequency): %s [%hu] (%zu)", label, name.c_str(), result.key,
         result.count);
  };
  log_instance_mode(EventValueType::kSenderInstanceId, "Sender", modes.sender_mode,
                    modes.sender_count);
  log_instance_mode(EventValueType::kTargetInstanceId, "Target", modes.target_mode,
                    modes.target_count);

  const ModeResult type = CalculateModeAndCount(queue, EventValueType::kEventType);
  if (type.found) {
    modes.event_type_mode = type.key;
    modes.event_type_count = type.count;
    LOGE("  EventType Mode            (Frequency): 0x%04x (%zu)", static_cast<unsigned>(type.key),
         type.count);
  } else {
    LOGE("  EventType Mode            (Frequency): None");
  }
  return modes;
}

void AppendNanoappName(pw::StringBuilder& builder, uint16_t instance_id) {
  if (instance_id == ::chre::kSystemInstanceId) {
    builder << "System";
    return;
  }
  if (instance_id == ::chre::kBroadcastInstanceId) {
    builder << "Broadcast";
    return;
  }
  ::chre::EventLoop* event_loop =
      ::chre::EventLoopManagerSingleton::get()->getEventLoopByInstanceId(instance_id);
  const ::chre::Nanoapp* nanoapp =
      event_loop != nullptr ? event_loop->findNanoappByInstanceId(instance_id) : nullptr;
  builder << (nanoapp != nullptr ? nanoapp->getAppName() : "Unknown");
}

void HandleFailedSystemEventEnqueue(::chre::EventLoop*, EventQueue& queue) {
  Fail("System event enqueue failure", queue);
}

void HandleLowPriorityEnqueueFailure(::chre::EventLoop*, EventQueue& queue) {
  Fail("Low priority enqueue failure", queue);
}

void HandleEventQueueFullDuringSystemPost(::chre::EventLoop*, EventQueue& queue) {
  Fail("Event queue full during system event post", queue);
}

}  // namespace vek::chre::platform
