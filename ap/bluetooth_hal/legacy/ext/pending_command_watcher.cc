/*
 * Tells the answers to a service's own commands from those to the stack's by a count of commands
 * in flight. Send raises the count and OnEventReceive lowers it, possibly at the same time, so the
 * count is atomic and no lock is held.
 */
#include "bluetooth_hal/legacy/ext/pending_command_watcher.h"

#include <cstdio>
#include <string>
#include <utility>

#include "android/log.h"

namespace vendor::norvale::bluetooth_ext::legacy {

PendingCommandWatcher::PendingCommandWatcher(std::string name, uint16_t opcode, bool show_opcode)
    : HciEventWatcher(std::move(name), 0x0E, opcode), show_opcode_(show_opcode) {}

// True keeps the answer from the stack, whether its status is success or failure.
bool PendingCommandWatcher::OnEventReceive(const std::vector<uint8_t>& event) {
  // Code, length, credits, opcode (2), status: a shorter answer has no
  // status and counts as a failure.
  const bool has_status = event.size() > 5;
  const uint8_t status = has_status ? event[5] : 0xFF;
  const bool success = has_status && status == 0;
  const int32_t count = pending_.load();
  const std::string text = ::android::hardware::bluetooth::hci::PacketText(event);
  const int priority = success ? ANDROID_LOG_INFO : ANDROID_LOG_WARN;
  if (show_opcode_) {
    // The opcode comes low byte first: 20 FE is 0xFE20.
    const unsigned opcode = event.size() > 4 ? unsigned{event[3]} | unsigned{event[4]} << 8 : 0;
    __android_log_print(priority, label().c_str(),
                        "OnEventReceive: (%d) Recv %s Opcode=0x%04x, Status=0x%02x VSE <%s>", count,
                        success ? "Success" : "Failure", opcode, unsigned{status}, text.c_str());
  } else {
    __android_log_print(priority, label().c_str(), "OnEventReceive: (%d) Recv %s VSE <%s>", count,
                        success ? "Success" : "Failure", text.c_str());
  }
  // Take one off the count unless an answer of the stack's own command
  // raced it to zero.
  int32_t expected = count;
  // A failed exchange reloads `expected`, so the loop tries again with the current count and stops
  // at zero, never going below.
  while (expected > 0) {
    if (pending_.compare_exchange_weak(expected, expected - 1)) return true;
  }
  return false;
}

bool PendingCommandWatcher::Send(HciFlowControl& flow_control,
                                 const std::vector<uint8_t>& command) {
  // Counted before sending, since the answer may arrive before Send returns and would then find a
  // count of zero and go to the stack.
  pending_.fetch_add(1);
  if (flow_control.Send(HciFlowControl::kCommand, command.data(), command.size()) == 0) {
    // No answer will come for a refused command, so its count is taken back.
    pending_.fetch_sub(1);
    __android_log_print(ANDROID_LOG_ERROR, label().c_str(), "Send: the flow control refused <%s>",
                        ::android::hardware::bluetooth::hci::PacketText(command).c_str());
    return false;
  }
  return true;
}

}  // namespace vendor::norvale::bluetooth_ext::legacy
