#pragma once

// Doubles of the router's surroundings for its tests, fuzz target and
// benchmark: a scripted controller behind the test transport (type 150), a
// scripted chip provisioner and a recording stack.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bluetooth_hal/hal_state.h"
#include "bluetooth_hal/hci/hal_packet.h"
#include "bluetooth_hal/hci/hci_router.h"
#include "bluetooth_hal/hci/sim_chip_provisioner.h"
#include "bluetooth_hal/transport/transport_interface.h"
#include "bluetooth_hal/util/system_call_wrapper.h"

namespace bluetooth_hal::hci::testing {

// The platform wake-lock calls, answered without touching the system.
class NoWakeLocks : public util::SystemCallWrapperImpl {
 public:
  int AcquireWakeLock(int, const char*) override { return 0; }
  int ReleaseWakeLock(const char*) override { return 0; }
};

inline constexpr auto kTestTransportType = static_cast<transport::TransportType>(150);

// The controller's side of the test transport: records what the HAL sends
// and answers every command with a Command Complete (status 0, the opcode
// echoed) unless told to hold the answers.
class ScriptedController {
 public:
  static ScriptedController& Get();

  void Reset();
  void SetAutoReply(bool on) { auto_reply_ = on; }
  void RefuseOpcode(uint16_t opcode) { refused_.insert(opcode); }
  std::vector<HalPacket> Sent();
  size_t SentCount();
  // Hands a packet from the controller to the HAL (as the transport's
  // reader thread would).
  void Deliver(const HalPacket& packet);

  // Called by the transport.
  bool OnSend(const HalPacket& packet);
  void Attach(transport::TransportInstanceCallback* callback);
  void Detach();

 private:
  std::mutex mutex_;
  std::vector<HalPacket> sent_;
  std::set<uint16_t> refused_;
  std::atomic<bool> auto_reply_{true};
  transport::TransportInstanceCallback* callback_ = nullptr;
};

// A Command Complete of `opcode` with `status`.
HalPacket CommandComplete(uint16_t opcode, uint8_t status = 0);
HalPacket CommandStatus(uint16_t opcode, uint8_t status = 0);
HalPacket Command(uint16_t opcode, std::vector<uint8_t> params = {});

// Registers the test transport (type 150) with the factory.
void RegisterTestTransport();

// The controller bring-up stand-in, shared with the host service.
using ScriptedChipProvisioner = SimChipProvisioner;

class RecordingStack : public HciRouterCallback {
 public:
  void OnCommandCallback(const HalPacket& packet) override;
  void OnPacketCallback(const HalPacket& packet) override;
  void OnHalStateChanged(HalState new_state, HalState old_state) override;

  std::vector<std::string> States();
  std::vector<HalPacket> Commands();
  std::vector<HalPacket> Packets();

 private:
  std::mutex mutex_;
  std::vector<std::string> states_;
  std::vector<HalPacket> commands_;
  std::vector<HalPacket> packets_;
};

// The router's asynchronous half (for draining and direct calls).
HciRouterAsync& RouterAsync();
// Returns once every task posted to the router before has run.
void DrainRouter();

}  // namespace bluetooth_hal::hci::testing
