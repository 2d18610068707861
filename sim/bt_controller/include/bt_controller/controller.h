#pragma once

// A Bluetooth controller on H4, for the host: it takes the MCU's bytes
// (commands and data), answers what the offload and the host stack ask at
// bring-up and sends its bytes back through the caller's output function.
//
// - One command credit: every Command Complete and Command Status announces
//   one command packet; a command that arrives while an answer is held back
//   (HoldResponses) is not processed and counted as a credit violation.
// - Answers: HCI_Reset, Read_Local_Version_Information, Read_Buffer_Size,
//   LE_Read_Buffer_Size v1/v2, the vendor baud-rate command 0xFC18 (the new
//   rate applies after its answer), Write_Loopback_Mode; any other command
//   gets Command Complete with status 0x01 (unknown command).
// - Local loopback: ACL, SCO and ISO data come back unchanged; commands
//   other than those above come back in a Loopback Command event.
// - Power follows the regulator line; a powered-off controller drops what it
//   gets and sends nothing. Low-power mode: Sleep() lowers the host-wake
//   line and holds output; output or a raised device-wake line wakes it.
// - Faults on demand: raw bytes (bad type bytes, oversize headers) and
//   quality-report events (FF len 58 <report id> ...).
//
// Calls are serialised by one recursive lock, held while output is passed
// on (the output function may call back into the controller).

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace bt_sim {

using Bytes = std::vector<uint8_t>;

class Controller {
 public:
  // Bytes towards the MCU, as they leave the controller.
  using Output = std::function<void(const Bytes& bytes)>;
  // The host-wake line level (true active) whenever it changes.
  using HostWake = std::function<void(bool active)>;

  static constexpr uint32_t kDefaultBaud = 115200;
  static constexpr uint16_t kAclPacketLength = 1021;
  static constexpr uint16_t kAclPackets = 8;
  static constexpr uint16_t kLeAclPacketLength = 251;
  static constexpr uint8_t kLeAclPackets = 8;

  Controller(Output output, HostWake host_wake = nullptr);

  void SetPowered(bool on);
  bool powered() const {
    std::lock_guard lock(lock_);
    return powered_;
  }
  // MCU to controller.
  void Receive(const uint8_t* bytes, size_t size);

  // Low-power mode.
  void Sleep();
  void Wake();
  void SetDeviceWake(bool active);
  bool asleep() const {
    std::lock_guard lock(lock_);
    return asleep_;
  }

  // Held answers wait until ReleaseResponses.
  void HoldResponses(bool hold);
  void ReleaseResponses();

  void InjectRaw(const Bytes& bytes);
  void InjectQualityReport(uint8_t report_id, const Bytes& payload);

  uint32_t baud() const {
    std::lock_guard lock(lock_);
    return baud_;
  }
  bool loopback() const {
    std::lock_guard lock(lock_);
    return loopback_;
  }
  size_t commands() const {
    std::lock_guard lock(lock_);
    return commands_;
  }
  size_t credit_violations() const {
    std::lock_guard lock(lock_);
    return credit_violations_;
  }
  std::vector<uint16_t> opcodes() const {
    std::lock_guard lock(lock_);
    return opcodes_;
  }

 private:
  void OnPacket(uint8_t type, const Bytes& packet);
  void OnCommand(const Bytes& packet);
  void CommandComplete(uint16_t opcode, const Bytes& parameters);
  void Send(Bytes bytes);
  void Flush();

  mutable std::recursive_mutex lock_;
  Output output_;
  HostWake host_wake_;
  bool powered_ = false;
  bool asleep_ = false;
  bool hold_ = false;
  bool loopback_ = false;
  uint32_t baud_ = kDefaultBaud;
  uint32_t pending_baud_ = 0;
  std::deque<Bytes> held_;
  std::deque<Bytes> asleep_output_;
  Bytes partial_;  // an incoming packet so far
  size_t commands_ = 0;
  size_t credit_violations_ = 0;
  std::vector<uint16_t> opcodes_;
};

}  // namespace bt_sim
