#pragma once

// This board's answer to an event the loop cannot take: each hook works out
// which sender, target and event type dominate the queue, logs them and
// stops the firmware.

#include <cstddef>
#include <cstdint>

#include "chre/core/event_loop.h"
#include "pw_string/string_builder.h"

namespace vek::chre::platform {

using EventQueue = ::chre::EventLoop::EventQueue;

// The largest instance id the statistics count is kMaxInstances - 1.
inline constexpr uint16_t kMaxInstances = 40;

enum class EventValueType : uint8_t {
  kEventType = 0,
  kSenderInstanceId = 1,
  kTargetInstanceId = 2,
};

struct ModeResult {
  uint16_t key = 0;
  size_t count = 0;
  bool found = false;
};

struct EventLoopModes {
  uint16_t sender_mode = 0;
  size_t sender_count = 0;
  uint16_t target_mode = 0;
  size_t target_count = 0;
  uint16_t event_type_mode = 0;
  size_t event_type_count = 0;
};

// The three hooks; none returns.
void HandleFailedSystemEventEnqueue(::chre::EventLoop* event_loop, EventQueue& queue);
void HandleLowPriorityEnqueueFailure(::chre::EventLoop* event_loop, EventQueue& queue);
void HandleEventQueueFullDuringSystemPost(::chre::EventLoop* event_loop, EventQueue& queue);

// The most frequent sender, target and event type of the queued events.
EventLoopModes CalculateEventLoopModesAndLog(EventQueue& queue);
ModeResult CalculateModeAndCount(EventQueue& queue, EventValueType kind);

// "System", "Broadcast", the nanoapp's name or "Unknown".
void AppendNanoappName(pw::StringBuilder& builder, uint16_t instance_id);

}  // namespace vek::chre::platform
