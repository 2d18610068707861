#pragma once

// Powered-off finder mode at shutdown: when the HAL gets its termination
// signal while the device shuts down, the controller is reset, loaded with
// the finder keys (batches of at most 12 with the vendor command 0xFD62)
// and told to start the mode, and is then left running. The mode and its
// keys are set with SetPoweredOffFinderMode before shutdown; each command
// waits at most 1 s for its answer.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

#include "bluetooth_hal/hci/hal_packet.h"
#include "bluetooth_hal/hci/hci_router_client.h"
#include "bluetooth_hal/watch/extensions/answered_command.h"

namespace bluetooth_hal::extensions::finder {

using FinderKey = std::array<uint8_t, 20>;

class BluetoothFinderHandler : public hci::HciRouterClient {
 public:
  enum class State : int { kIdle = 0, kReset = 1, kSendKeys = 2, kStartPof = 3, kPofStarted = 4 };

  static constexpr uint16_t kFinderOpcode = 0xFD62;
  static constexpr size_t kKeysPerBatch = 12;
  static constexpr std::chrono::milliseconds kAnswerTimeout{1000};

  static BluetoothFinderHandler* GetHandler();
  static bool IsEnabled();
  // Enables or disables the mode and replaces the keys; not during a start.
  static void SetPoweredOffFinderMode(bool enabled, std::vector<FinderKey> keys);

  // True only when the controller reached powered-off finder mode during
  // this call.
  bool StartPoweredOffFinderMode();
  State GetState() const { return state_.load(); }

  void OnCommandCallback(const hci::HalPacket& event) override;

 private:
  friend class hci::HciRouterClient;
  BluetoothFinderHandler() = default;

  void HandleNextStep(State state);
  bool SendCommandAndWait(const hci::HalPacket& packet);
  hci::HalPacket BuildKeyBatch(size_t first, size_t count) const;

  std::vector<FinderKey> keys_;
  std::atomic<State> state_{State::kIdle};
  uint32_t next_key_index_ = 0;
  std::mutex mutex_;
  AnsweredCommand answer_;
};

}  // namespace bluetooth_hal::extensions::finder
