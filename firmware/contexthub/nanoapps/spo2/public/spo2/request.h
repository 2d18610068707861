#pragma once

// The nighttime SpO2 nanoapp's requests from the health service
// (`hsvq_hal.oem.nighttime_spo2.Request`, message type 1): a signal for the
// state machine or a new wall-clock offset; and those of the command-line
// utility.

#include <cstdint>
#include <optional>
#include <span>

#include "spo2/state_machine.h"

namespace chre::spo2 {

struct SpO2Request {
  enum class Kind : uint8_t { kSignal, kWallClockOffset } kind = Kind::kSignal;
  Signal signal = Signal::kEnable;
  uint64_t wall_clock_offset_ns = 0;
};

// nullopt when the bytes are no request or ask for nothing (pause, resume,
// delivery types other than 1, 2 and 4, a configuration without offset).
std::optional<SpO2Request> DecodeSpO2HostRequest(std::span<const uint8_t> bytes);

// The command-line utility's SpO2 member (host endpoint 0x9027): enable or
// disable the nanoapp, or switch the minute log.
struct SpO2UtilityRequest {
  enum class Kind : uint8_t { kSignal, kMinuteLogging } kind = Kind::kSignal;
  Signal signal = Signal::kEnable;
  bool minute_logging = false;
};

// nullopt, with its log, when the bytes do not decode ("Failed to decode
// util message with error: %s"), belong to another nanoapp ("Incoming util
// request is not for SpO2") or carry no command this nanoapp knows
// ("Unknown utility command: %u").
std::optional<SpO2UtilityRequest> DecodeSpO2UtilityRequest(std::span<const uint8_t> bytes);

}  // namespace chre::spo2
