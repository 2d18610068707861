#pragma once

// The answer watcher of the legacy vendor services that send a command and
// do not wait for it: it counts the service's commands in flight and takes
// the Command Complete of each away from the stack. While none is in
// flight, an answer of the same opcode belongs to a command the stack sent
// itself and goes on to the stack.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "bluetooth_hal/legacy/hci/hci_flow_control.h"

namespace vendor::norvale::bluetooth_ext::legacy {

using ::android::hardware::bluetooth::hci::HciEventWatcher;
using ::android::hardware::bluetooth::hci::HciFlowControl;

class PendingCommandWatcher : public HciEventWatcher {
 public:
  // `name` is also the log tag; with `show_opcode` the answer line names the
  // answered opcode and its status.
  PendingCommandWatcher(std::string name, uint16_t opcode, bool show_opcode = false);

  bool OnEventReceive(const std::vector<uint8_t>& event) override;

  // Sends `command` (no H4 byte) as a command through `flow_control` and
  // counts it; a command the flow control refuses is not counted. True when
  // it was accepted.
  bool Send(HciFlowControl& flow_control, const std::vector<uint8_t>& command);

  int32_t pending() const { return pending_.load(); }

 private:
  std::atomic<int32_t> pending_{0};
  bool show_opcode_;
};

}  // namespace vendor::norvale::bluetooth_ext::legacy
