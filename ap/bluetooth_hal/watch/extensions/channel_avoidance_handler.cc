/*
 * Sends a channel map to the controller and blocks the caller until the command is answered or
 * times out. SetBluetoothChannelStatus prepares answer_, sends and waits; OnCommandCallback
 * completes answer_ from the event's status. mutex_ is held for the whole exchange, so calls run
 * one at a time. The callback must therefore come on another thread, and it does not take mutex_.
 */
#include "bluetooth_hal/watch/extensions/channel_avoidance_handler.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bluetooth_hal/util/log.h"

namespace bluetooth_hal::extensions::channel_avoidance {
namespace {

constexpr char kTag[] = "bluetooth_hal.extensions.channel_avoidance";

void Log(util::LogSeverity severity, const std::string& text) { util::Log(severity, kTag, text); }

std::string Hex(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof(text), "%x", value);
  return text;
}

}  // namespace

hci::HalPacket BuildSetChannelAvoidanceCommand(const ChannelMap& map) {
  // Four header bytes precede the map: packet type, opcode 0x0C3F low byte first, and the map's
  // length.
  std::vector<uint8_t> bytes(4 + map.size());
  bytes[0] = 0x01;
  bytes[1] = 0x3F;
  bytes[2] = 0x0C;
  bytes[3] = static_cast<uint8_t>(map.size());
  std::copy(map.begin(), map.end(), bytes.begin() + 4);
  return hci::HalPacket(std::move(bytes));
}

std::string BytesToHexString(const ChannelMap& map) {
  std::string text;
  for (size_t i = 0; i < map.size(); ++i) {
    // Holds "0x", two digits and the terminator, five characters in all.
    char byte[6];
    std::snprintf(byte, sizeof(byte), "0x%02x", map[i]);
    if (i > 0) text += ' ';
    text += byte;
  }
  return text;
}

BluetoothChannelAvoidanceHandler::BluetoothChannelAvoidanceHandler() { Register(); }

BluetoothChannelAvoidanceHandler::~BluetoothChannelAvoidanceHandler() { Unregister(); }

bool BluetoothChannelAvoidanceHandler::SetBluetoothChannelStatus(const ChannelMap& map) {
  std::lock_guard lock(mutex_);
  if (!IsBluetoothEnabled()) {
    Log(util::LogSeverity::kWarning,
        "SetBluetoothChannelStatus: BT off, unable to set channel map <" + BytesToHexString(map) +
            ">.");
    return false;
  }
  Log(util::LogSeverity::kInfo,
      "SetBluetoothChannelStatus: Setting Channel Map <" + BytesToHexString(map) + ">.");
  // Must come before the send, since the answer may arrive before Wait is reached.
  answer_.Begin();
  if (!SendCommand(BuildSetChannelAvoidanceCommand(map))) {
    Log(util::LogSeverity::kError, "SetBluetoothChannelStatus: Failed to send HCI command.");
    return false;
  }
  // An empty result means no answer in time, false means the controller refused; the caller gets
  // false for both.
  const std::optional<bool> result = answer_.Wait(kAnswerTimeout);
  if (!result) {
    Log(util::LogSeverity::kError, "SetBluetoothChannelStatus: Command timed out.");
    return false;
  }
  return *result;
}

void BluetoothChannelAvoidanceHandler::OnCommandCallback(const hci::HalPacket& event) {
  const uint8_t status = event.GetCommandCompleteEventResult();
  const bool succeeded = status == 0;
  Log(succeeded ? util::LogSeverity::kInfo : util::LogSeverity::kWarning,
      std::string("OnCommandCallback: Set Channel Avoidance VSE ") +
          (succeeded ? "succeeded" : "failed") + ". Status: 0x" + Hex(status));
  answer_.Complete(succeeded);
}

}  // namespace bluetooth_hal::extensions::channel_avoidance
