#pragma once

// HCI injection: one command of the caller's opcode and parameters sent to
// the controller; the caller waits at most 1 s for the answer. Parameters
// that do not fit the command's one-byte length are refused, not cut.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "bluetooth_hal/hci/hal_packet.h"
#include "bluetooth_hal/hci/hci_router_client.h"
#include "bluetooth_hal/watch/extensions/answered_command.h"

namespace bluetooth_hal::extensions::ext {

class BluetoothExtHandler : public hci::HciRouterClient {
 public:
  static constexpr std::chrono::milliseconds kAnswerTimeout{1000};
  static constexpr size_t kMaxParameterBytes = 255;

  BluetoothExtHandler();
  ~BluetoothExtHandler() override;

  // The command as sent: 01, opcode little-endian, length, parameters.
  // Nothing when the parameters exceed kMaxParameterBytes.
  static std::optional<hci::HalPacket> BuildCommand(uint16_t opcode,
                                                    const std::vector<uint8_t>& params);

  // Returns true once the call has run; `*result` is whether the
  // controller answered with status 0 within the time-out (false for
  // parameters too long to send).
  bool SetBluetoothCmdPacket(uint16_t opcode, const std::vector<uint8_t>& params, bool* result);

  void OnCommandCallback(const hci::HalPacket& event) override;

 private:
  std::mutex mutex_;
  AnsweredCommand answer_;
};

}  // namespace bluetooth_hal::extensions::ext
