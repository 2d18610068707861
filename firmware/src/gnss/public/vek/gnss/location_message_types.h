#pragma once

// The message types of the location service (block 0x0F00, ServiceId 15)
// and of the offload location service (block 0x1400, ServiceId 20), in one
// table: both services post types of the other's block to themselves.

#include <cstdint>

namespace vek::gnss {

enum class LocationMessageType : uint16_t {
  kLocationServiceStart = 0x0F00,
  kLocationEventLocalData = 0x0F01,
  kLocationEventLocalLocation = 0x0F02,
  kLocationEventOffloadData = 0x0F03,
  kLocationEventOffloadLocation = 0x0F04,
  kLocationEventLocationStateTimerExpired = 0x0F05,
  kLocationEventMeasurementStateTimerExpired = 0x0F06,
  kLocationLocationLinkTimerExpired = 0x0F07,
  kLocationMeasurementLinkTimerExpired = 0x0F08,
  kLocationOffloadLocationTimerExpired = 0x0F09,
  kLocationOffloadMeasurementTimerExpired = 0x0F0A,
  kLocationOperatingModeDisabled = 0x0F0B,
  kLocationOperatingModeLocal = 0x0F0C,
  kLocationOperatingModeOffload = 0x0F0D,
  kLocationOperatingModeSmart = 0x0F0E,
  kLocationOperatingModeComprehensive = 0x0F0F,
  kLocationResetData = 0x0F10,
  kLocationStatusRequest = 0x0F11,
  kLocationTelemetryTimerExpired = 0x0F12,
  kLocationLocalLocationSubscribed = 0x0F13,
  kLocationLocalLocationUnsubscribed = 0x0F14,
  kLocationLocalMeasurementSubscribed = 0x0F15,
  kLocationLocalMeasurementUnsubscribed = 0x0F16,
  kLocationOffloadLocationUnavailable = 0x0F18,
  kLocationOffloadMeasurementUnavailable = 0x0F19,

  kLocationEventOffloadResponse = 0x1401,
  kLocationEventOffloadDataResponse = 0x1402,
  kLocationOffloadLinkConnected = 0x1403,
  kLocationOffloadLinkDisconnected = 0x1404,
  kLocationOffloadOptIn = 0x1405,
  kLocationOffloadOptOut = 0x1406,
  kLocationOffloadServerLocationStart = 0x1407,
  kLocationOffloadServerLocationStop = 0x1408,
  kLocationOffloadServerMeasurementStart = 0x1409,
  kLocationOffloadServerMeasurementStop = 0x140A,
};

constexpr uint16_t ToUint(LocationMessageType type) { return static_cast<uint16_t>(type); }

// The type's name for logs; "Unknown/Other MessageType" for the rest.
const char* MessageTypeToString(uint16_t type);

}  // namespace vek::gnss
