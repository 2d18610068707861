#pragma once

// The legacy generation's one road of HCI traffic. At most one command is
// outstanding at the controller; later ones wait in a queue until a Command
// Complete (0x0E), Command Status (0x0F) or Loopback Command (0x19) event of
// the outstanding one arrives, and the next goes out with the first such
// event that carries credits. Received events are offered first to the
// registered event watchers, which may consume them (the stack then never
// sees them); a consumed event still completes its command.
//
// Packets carry no H4 type byte; the type travels beside them: 1 command,
// 2 ACL, 3 SCO, 4 event, 5 ISO.
//
// A command whose parameter-length byte disagrees with its size is never
// queued: it would hold the one outstanding place forever. Its sender gets
// 0 and the stack a Command Status with status 0x12 (invalid parameters).
//
// One process-wide mutex guards the queue, the watchers and the halted flag;
// it is held across the transport write and across every watcher's
// `OnEventReceive`, so a watcher must not send or (un)register from there.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace android::hardware::bluetooth::hci {

using PacketCallback = std::function<void(const std::vector<uint8_t>&)>;

// "[3]{14, 1, 5}": the size, then the bytes in decimal.
std::string PacketText(const uint8_t* bytes, size_t size);
std::string PacketText(const std::vector<uint8_t>& bytes);

// The command opcode an event completes: Command Complete at byte 3,
// Command Status at byte 4, Loopback Command at byte 2, any other 0. An
// event too short for its opcode raises error 130 and yields 0.
uint16_t hci_event_extract_command_opcode(const std::vector<uint8_t>& event);

class HciEventWatcher {
 public:
  HciEventWatcher(std::string label, uint8_t event_code, uint16_t opcode)
      : label_(std::move(label)), event_code_(event_code), opcode_(opcode) {}
  virtual ~HciEventWatcher() = default;
  // True: the event is consumed and must not reach the stack.
  virtual bool OnEventReceive(const std::vector<uint8_t>& event) = 0;

  const std::string& label() const { return label_; }
  uint8_t event_code() const { return event_code_; }
  uint16_t opcode() const { return opcode_; }

 private:
  std::string label_;
  uint8_t event_code_;
  uint16_t opcode_;
};

struct HciCmdFrame {
  std::vector<uint8_t> bytes;
  bool sent = false;
};

class HciFlowControl {
 public:
  static constexpr uint8_t kCommand = 1;
  static constexpr uint8_t kAcl = 2;
  static constexpr uint8_t kSco = 3;
  static constexpr uint8_t kEvent = 4;
  static constexpr uint8_t kIso = 5;
  // The status of the Command Status a malformed command gets.
  static constexpr uint8_t kInvalidParameters = 0x12;

  // Installs the receive wrappers in the shim's transport, then clears
  // halted.
  HciFlowControl(PacketCallback event, PacketCallback acl, PacketCallback sco, PacketCallback iso);
  ~HciFlowControl();
  HciFlowControl(const HciFlowControl&) = delete;
  HciFlowControl& operator=(const HciFlowControl&) = delete;

  // Bytes accepted (`length`), 0 on failure.
  size_t Send(uint8_t type, const uint8_t* data, size_t length);
  size_t SendNoAck(uint8_t type, const uint8_t* data, size_t length);
  void RegisterEventWatcher(HciEventWatcher* watcher);
  void UnregisterEventWatcher(HciEventWatcher* watcher);
  void Halt();

  // The transport's receive thread.
  void OnHciEventReady(const std::vector<uint8_t>& event, const PacketCallback& callback);
  void OnDataReady(uint8_t type, const std::vector<uint8_t>& packet,
                   const PacketCallback& callback);
  bool HciEventPreProcess(const std::vector<uint8_t>& event);
  void HciEventPostProcess(const std::vector<uint8_t>& event);

  size_t queued_commands();

 private:
  PacketCallback event_callback_;
  std::deque<HciCmdFrame> command_queue_;
  std::vector<HciEventWatcher*> watchers_;
};

}  // namespace android::hardware::bluetooth::hci
