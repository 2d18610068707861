/*
 * Gives each message of the two location services a 16-bit number, built by MessageTypeOf from a
 * service id and an index within that service's block. The offload endpoint picks one of these to
 * tell its client what has arrived, and ToUint turns it into the plain number that the client
 * interface takes.
 */
#pragma once

// The message types of the location service (ServiceId 15's block) and of
// the offload location service (ServiceId 20's block), in one table: both
// services post types of the other's block to themselves.

#include <cstdint>

#include "vek/msgframework/ids.h"

namespace vek::gnss {

// The index is unique only within its block: 0x01 occurs once for each service, and the service id
// keeps the two apart. A new entry needs an unused index of its block, because C++ accepts two
// enumerators with the same value without an error.
enum class LocationMessageType : uint16_t {
  // MessageTypeOf has to be usable in constant expressions, since enumerator values are fixed at
  // compile time.
  kLocationServiceStart = msgframework::MessageTypeOf(msgframework::kLocationService, 0x00),
  kLocationEventLocalData = msgframework::MessageTypeOf(msgframework::kLocationService, 0x01),
  kLocationEventLocalLocation = msgframework::MessageTypeOf(msgframework::kLocationService, 0x02),
  // The offload endpoint posts this for a C/N0 message and the next but one entry's neighbour,
  // kLocationEventOffloadLocation, for a position. Both belong to the location service's block
  // although the data comes from the phone.
  kLocationEventOffloadData = msgframework::MessageTypeOf(msgframework::kLocationService, 0x03),
  kLocationEventOffloadLocation = msgframework::MessageTypeOf(msgframework::kLocationService, 0x04),
  kLocationEventLocationStateTimerExpired =
      msgframework::MessageTypeOf(msgframework::kLocationService, 0x05),
  kLocationEventMeasurementStateTimerExpired =
      msgframework::MessageTypeOf(msgframework::kLocationService, 0x06),
  kLocationLocationLinkTimerExpired =
      msgframework::MessageTypeOf(msgframework::kLocationService, 0x07),
  kLocationMeasurementLinkTimerExpired =
      msgframework::MessageTypeOf(msgframework::kLocationService, 0x08),
  kLocationOffloadLocationTimerExpired =
      msgframework::MessageTypeOf(msgframework::kLocationService, 0x09),
  kLocationOffloadMeasurementTimerExpired =
      msgframework::MessageTypeOf(msgframework::kLocationService, 0x0A),
  kLocationOperatingModeDisabled =
      msgframework::MessageTypeOf(msgframework::kLocationService, 0x0B),
  kLocationOperatingModeLocal = msgframework::MessageTypeOf(msgframework::kLocationService, 0x0C),
  kLocationOperatingModeOffload = msgframework::MessageTypeOf(msgframework::kLocationService, 0x0D),
  kLocationOperatingModeSmart = msgframework::MessageTypeOf(msgframework::kLocationService, 0x0E),
  kLocationOperatingModeComprehensive =
      msgframework::MessageTypeOf(msgframework::kLocationService, 0x0F),
  kLocationResetData = msgframework::MessageTypeOf(msgframework::kLocationService, 0x10),
  kLocationStatusRequest = msgframework::MessageTypeOf(msgframework::kLocationService, 0x11),
  kLocationTelemetryTimerExpired =
      msgframework::MessageTypeOf(msgframework::kLocationService, 0x12),
  kLocationLocalLocationSubscribed =
      msgframework::MessageTypeOf(msgframework::kLocationService, 0x13),
  kLocationLocalLocationUnsubscribed =
      msgframework::MessageTypeOf(msgframework::kLocationService, 0x14),
  kLocationLocalMeasurementSubscribed =
      msgframework::MessageTypeOf(msgframework::kLocationService, 0x15),
  kLocationLocalMeasurementUnsubscribed =
      msgframework::MessageTypeOf(msgframework::kLocationService, 0x16),
  // The indices jump from 0x16 to 0x18; no entry here has 0x17. Each value is written out, so the
  // gap does not shift the entries after it.
  kLocationOffloadLocationUnavailable =
      msgframework::MessageTypeOf(msgframework::kLocationService, 0x18),
  kLocationOffloadMeasurementUnavailable =
      msgframework::MessageTypeOf(msgframework::kLocationService, 0x19),

  // The offload service's block begins here and counts from 0x01 again. This entry announces a
  // response whose data type is location; the next one announces a response of any other data
  // type.
  kLocationEventOffloadResponse =
      msgframework::MessageTypeOf(msgframework::kOffloadLocationService, 0x01),
  kLocationEventOffloadDataResponse =
      msgframework::MessageTypeOf(msgframework::kOffloadLocationService, 0x02),
  kLocationOffloadLinkConnected =
      msgframework::MessageTypeOf(msgframework::kOffloadLocationService, 0x03),
  kLocationOffloadLinkDisconnected =
      msgframework::MessageTypeOf(msgframework::kOffloadLocationService, 0x04),
  kLocationOffloadOptIn = msgframework::MessageTypeOf(msgframework::kOffloadLocationService, 0x05),
  kLocationOffloadOptOut = msgframework::MessageTypeOf(msgframework::kOffloadLocationService, 0x06),
  // Location and measurement have a start and stop pair each, so the type alone tells which stream
  // is meant.
  kLocationOffloadServerLocationStart =
      msgframework::MessageTypeOf(msgframework::kOffloadLocationService, 0x07),
  kLocationOffloadServerLocationStop =
      msgframework::MessageTypeOf(msgframework::kOffloadLocationService, 0x08),
  kLocationOffloadServerMeasurementStart =
      msgframework::MessageTypeOf(msgframework::kOffloadLocationService, 0x09),
  kLocationOffloadServerMeasurementStop =
      msgframework::MessageTypeOf(msgframework::kOffloadLocationService, 0x0A),
};

// A scoped enumeration does not convert to an integer by itself, so this spells the cast once.
// Being constexpr, it also works in case labels and other constants.
constexpr uint16_t ToUint(LocationMessageType type) { return static_cast<uint16_t>(type); }

// The type's name for logs; "Unknown/Other MessageType" for the rest.
const char* MessageTypeToString(uint16_t type);

}  // namespace vek::gnss
