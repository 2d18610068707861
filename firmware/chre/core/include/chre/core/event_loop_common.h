#pragma once

#include <cstdint>

namespace chre {

// The runtime itself as sender of its events, and the target that marks a
// system event.
inline constexpr uint16_t kSystemInstanceId = 0;
// Every nanoapp (a nanoapp never holds it).
inline constexpr uint16_t kBroadcastInstanceId = 0xFFFF;
inline constexpr uint16_t kInvalidInstanceId = kBroadcastInstanceId;

// Group mask that every registration accepts.
inline constexpr uint16_t kDefaultTargetGroupMask = 0;

// Types of deferred runtime work, posted as system events of type 0x8000 and
// above and always run on the event loop.
enum class SystemCallbackType : uint16_t {
  FirstCallbackType = 0x8000,
  MessageToHostComplete = 0x8001,
  NanoappListResponse = 0x8005,
  FinishLoadingNanoapp = 0x8007,
  HandleUnloadNanoapp = 0x8009,
  PerformDebugDump = 0x800C,
  DebugDumpNextLoop = 0x803F,
  HandleMessageFromHost = 0x8015,
  HostEndpointConnected = 0x801E,
  HostEndpointDisconnected = 0x801F,
  TimerPoolTick = 0x800D,
  TimerPoolTimerExpired = 0x802F,
  CycleNanoappWakeupBuckets = 0x8038,
  SensorLastEventUpdate = 0x8006,
  SensorStatusUpdate = 0x800B,
  SensorStatusRead = 0x8040,
  SensorFlushComplete = 0x8012,
  SensorFlushTimeout = 0x8013,
  SensorOneShotEvent = 0x803D,
  FreeEventOnSenderLoop = 0x803E,
};

// Nanoapp timers carry this callback type, which they do not use.
inline constexpr SystemCallbackType kNanoappTimerCallbackType =
    SystemCallbackType::FirstCallbackType;

using SystemEventCallbackFunction = void(uint16_t type, void* data, void* extraData);

}  // namespace chre
