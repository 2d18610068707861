#pragma once

// Channel avoidance: a 10-byte map of the classic channels (one bit a
// channel) sent to the controller as HCI Set AFH Host Channel
// Classification (0x0C3F); the caller waits at most 1 s for the answer.

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "bluetooth_hal/hci/hal_packet.h"
#include "bluetooth_hal/hci/hci_router_client.h"
#include "bluetooth_hal/watch/extensions/answered_command.h"

namespace bluetooth_hal::extensions::channel_avoidance {

using ChannelMap = std::array<uint8_t, 10>;

hci::HalPacket BuildSetChannelAvoidanceCommand(const ChannelMap& map);
// "0x00 0x1f ... 0xff".
std::string BytesToHexString(const ChannelMap& map);

class BluetoothChannelAvoidanceHandler : public hci::HciRouterClient {
 public:
  static constexpr std::chrono::milliseconds kAnswerTimeout{1000};

  BluetoothChannelAvoidanceHandler();
  ~BluetoothChannelAvoidanceHandler() override;

  // True when the controller accepted the map within the time-out.
  bool SetBluetoothChannelStatus(const ChannelMap& map);

  void OnCommandCallback(const hci::HalPacket& event) override;

 private:
  std::mutex mutex_;
  AnsweredCommand answer_;
};

}  // namespace bluetooth_hal::extensions::channel_avoidance
