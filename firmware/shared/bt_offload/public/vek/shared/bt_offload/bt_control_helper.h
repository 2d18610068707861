#pragma once

// Builders of the control messages of a controller behind the MCU's sensor
// framework: each returns one finished buffer (no identifier, no size
// prefix) whose root holds the member; defaults are left out.

#include <cstdint>
#include <vector>

#include "bt_control_generated.h"

namespace bt::fbs::helper {

std::vector<uint8_t> EncodeNotifyConfig(bool hci_passthrough, bool snoop_log_mode);
std::vector<uint8_t> EncodeSetPower(bool power_on, bool mcu_drives_pin);
std::vector<uint8_t> EncodeSetLowPowerMode(bool enable, uint8_t idle_time);
std::vector<uint8_t> EncodeSetBaudRate(int32_t speed, uint8_t stop_bits);
std::vector<uint8_t> EncodeGetDebugDump();

// The message of `buffer` when it verifies, else null.
const BtControlMsg* DecodeControl(const uint8_t* buffer, size_t size);

}  // namespace bt::fbs::helper
