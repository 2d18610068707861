/*
 * Carries packets between the stack and the controller through the shim, and keeps at most one
 * queued command outstanding. Send writes a command at once if the queue was empty and otherwise
 * leaves it waiting. An incoming event passes a length check, the watchers, the stack's callback
 * and last the post-processing, which removes the finished command and writes the next. Data
 * packets and SendNoAck go round the queue. One static mutex guards the queue and the watchers,
 * and a halted instance sends nothing.
 */
#include "bluetooth_hal/legacy/hci/hci_flow_control.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "android/log.h"
#include "bluetooth_hal/legacy/common/debug_central.h"
#include "bluetooth_hal/legacy/common/vnd_snoop_logger.h"
#include "bluetooth_hal/legacy/common/watchdog.h"
#include "bluetooth_hal/legacy/hci/bt_bcm_protocol.h"
#include "bluetooth_hal/legacy/hci/shim.h"

namespace android::hardware::bluetooth::hci {
namespace {

using V1_1::btlinux::debug::BqrErrorCode;
using V1_1::btlinux::debug::CoredumpReason;
using V1_1::btlinux::debug::DebugAnchor;
using V1_1::btlinux::debug::DebugCentral;
using Tag = Wakelock::WakelockTag;
using V1_1::btlinux::VndSnoopLogger;

constexpr char kTag[] = "veder.flow_control";
constexpr uint8_t kCommandComplete = 0x0E;
constexpr uint8_t kCommandStatus = 0x0F;
constexpr uint8_t kLoopbackCommand = 0x19;
constexpr uint8_t kInvalidHciEvent = 130;

// Shared by all instances and not recursive: code that holds it must not call Send, Halt or the
// register methods.
std::mutex& Mutex() {
  static std::mutex mutex;
  return mutex;
}
// True until an instance exists.
std::atomic<bool> halted{true};

// The second byte counts what follows the two-byte header. {0x0E, 0x05, 0x01, 0x03, 0x0C} has 5
// bytes where 2 + 5 = 7 are due, so it is not complete.
bool IsComplete(const std::vector<uint8_t>& event) {
  return event.size() >= 2 && event.size() == 2u + event[1];
}

// How many commands the controller will take now. The place depends on the event: byte 2 of 0E 04
// 01 03 0C 00, but byte 3 of 0F 04 00 01 03 0C, where the status comes first. Short or other
// events give 0, which releases nothing.
uint8_t Credits(const std::vector<uint8_t>& event) {
  if (event.empty()) return 0;
  switch (event[0]) {
    case kLoopbackCommand:
      // This event returns the command itself and carries no count; with 0 the next command would
      // stay queued.
      return 1;
    case kCommandStatus:
      return event.size() > 3 ? event[3] : 0;
    case kCommandComplete:
      return event.size() > 2 ? event[2] : 0;
    default:
      return 0;
  }
}

// Low byte first: 03 0C 00 gives 0x0C03.
uint16_t CommandOpcode(const std::vector<uint8_t>& command) {
  return command.size() >= 2 ? static_cast<uint16_t>(command[0] | (command[1] << 8)) : 0;
}

// The format must take an int and then a size_t, in that order. Text beyond 127 characters is cut.
void RecordFailure(AnchorType kind, const char* operation, const char* format, uint8_t type,
                   size_t size) {
  char text[128];
  std::snprintf(text, sizeof(text), format, type, size);
  DebugCentral::Get().UpdateRecord(kind, text);
  __android_log_print(ANDROID_LOG_ERROR, kTag, "%s: %s", operation, text);
}

void Capture(const uint8_t* data, size_t length, VndSnoopLogger::Direction direction, uint8_t type,
             bool suppress) {
  VndSnoopLogger::Get().Capture(data, length, direction,
                                static_cast<VndSnoopLogger::PacketType>(type), suppress);
}

}  // namespace

// Bytes are written in decimal after the size: 03 0C 00 becomes [3]{3, 12, 0}.
std::string PacketText(const uint8_t* bytes, size_t size) {
  std::string text = "[" + std::to_string(size) + "]{";
  for (size_t i = 0; i < size; ++i) {
    if (i != 0) text += ", ";
    text += std::to_string(bytes[i]);
  }
  return text + "}";
}

std::string PacketText(const std::vector<uint8_t>& bytes) {
  return PacketText(bytes.data(), bytes.size());
}

// Returns 0 for an event that names no command, and the callers read 0 that way.
uint16_t hci_event_extract_command_opcode(const std::vector<uint8_t>& event) {
  if (event.empty()) return 0;
  size_t offset;
  switch (event[0]) {
    case kCommandComplete:
      offset = 3;
      break;
    case kCommandStatus:
      offset = 4;
      break;
    case kLoopbackCommand:
      offset = 2;
      break;
    default:
      return 0;
  }
  // The length byte can be right and the opcode still be absent: 0F 02 00 01 is complete with 4
  // bytes, but its opcode would take bytes 4 and 5, so 6 are needed.
  if (event.size() < offset + 2) {
    DebugCentral::Get().ReportBqrError(static_cast<BqrErrorCode>(kInvalidHciEvent),
                                       "Invalid HCI event: " + PacketText(event));
    return 0;
  }
  return static_cast<uint16_t>(event[offset] | (event[offset + 1] << 8));
}

// The event callback is a member because Send also answers refused commands with it; the other
// three live in their lambdas. The lambdas hold this, so the object must outlive the shim's use of
// them.
HciFlowControl::HciFlowControl(PacketCallback event, PacketCallback acl, PacketCallback sco,
                               PacketCallback iso)
    : event_callback_(std::move(event)) {
  shim::InitializeCallback(
      [this](const std::vector<uint8_t>& bytes) { OnHciEventReady(bytes, event_callback_); },
      [this, acl = std::move(acl)](const std::vector<uint8_t>& bytes) {
        OnDataReady(kAcl, bytes, acl);
      },
      [this, sco = std::move(sco)](const std::vector<uint8_t>& bytes) {
        OnDataReady(kSco, bytes, sco);
      },
      [this, iso = std::move(iso)](const std::vector<uint8_t>& bytes) {
        OnDataReady(kIso, bytes, iso);
      });
  // Comes last, so sends are refused until the callbacks are in place.
  halted = false;
}

HciFlowControl::~HciFlowControl() {
  // Waits for a send or a watcher call still running on another thread.
  std::lock_guard lock(Mutex());
  halted = true;
}

// Returns the full length for a command that was only queued, the shim's count for a packet that
// was written, and 0 when halted, malformed or not written.
size_t HciFlowControl::Send(uint8_t type, const uint8_t* data, size_t length) {
  DebugAnchor anchor(static_cast<AnchorType>(12), "HciFlowControl::Send");
  std::unique_lock lock(Mutex());
  if (halted) {
    __android_log_print(ANDROID_LOG_WARN, kTag, "%s: called after being halted!", "Send");
    return 0;
  }
  if (type == kCommand) {
    // A command is an opcode, a length byte and that many parameters: 03 0C 05 needs 8 bytes and
    // has 3. The size is tested first so that data[2] exists.
    if (length < 3 || length != 3u + data[2]) {
      // Never queued: it would hold the outstanding place for good.
      const uint16_t opcode = length >= 2 ? static_cast<uint16_t>(data[0] | (data[1] << 8)) : 0;
      __android_log_print(ANDROID_LOG_ERROR, kTag, "%s: malformed HCI CMD <%s> refused", "Send",
                          PacketText(data, length).c_str());
      // The stack gets an answer as if from the controller: a command status with one credit and
      // the command's opcode, or opcode 0 when fewer than two bytes came.
      const std::vector<uint8_t> status = {kCommandStatus,
                                           4,
                                           kInvalidParameters,
                                           1,
                                           static_cast<uint8_t>(opcode),
                                           static_cast<uint8_t>(opcode >> 8)};
      // The callback may call Send again, which takes the same mutex.
      lock.unlock();
      if (event_callback_) event_callback_(status);
      return 0;
    }
    command_queue_.push_back({std::vector<uint8_t>(data, data + length), false});
    Watchdog::Get().StartWatchdog(Tag::kHciQueued);
    // Another command is ahead, so this one waits for HciEventPostProcess.
    if (command_queue_.size() >= 2) {
      __android_log_print(ANDROID_LOG_DEBUG, kTag, "%s: HCI CMD Frame <%s> enqueued", "Send",
                          PacketText(data, length).c_str());
      return length;
    }
    // Alone in the queue, so it goes out now. The mark makes HciEventPostProcess match events
    // against it.
    command_queue_.back().sent = true;
  }
  BtBcmProtocol::GetInstance().LpmWakeUp();
  Capture(data, length, VndSnoopLogger::Direction::kOutgoing, type, type != kCommand);
  const uint32_t written = shim::Send(type, data, static_cast<uint32_t>(length), type == kCommand);
  if (written == 0) {
    RecordFailure(static_cast<AnchorType>(108), "Send", "Send() failed, type: %d. size: %zu", type,
                  length);
    return 0;
  }
  return written;
}

// Takes no place in the queue and checks no length, so even a command goes out while another is
// outstanding, and no queue entry waits for its completion.
size_t HciFlowControl::SendNoAck(uint8_t type, const uint8_t* data, size_t length) {
  std::lock_guard lock(Mutex());
  if (halted) {
    __android_log_print(ANDROID_LOG_WARN, kTag, "%s: called after being halted!", "SendNoAck");
    return 0;
  }
  BtBcmProtocol::GetInstance().LpmWakeUp();
  Capture(data, length, VndSnoopLogger::Direction::kOutgoing, type, type != kCommand);
  const uint32_t written = shim::Send(type, data, static_cast<uint32_t>(length), false);
  if (written == 0) {
    RecordFailure(static_cast<AnchorType>(109), "SendNoAck",
                  "SendNoAck() failed, type: %d. size: %zu", type, length);
    return 0;
  }
  return written;
}

void HciFlowControl::OnHciEventReady(const std::vector<uint8_t>& event,
                                     const PacketCallback& callback) {
  DebugAnchor anchor(static_cast<AnchorType>(20), "HciFlowControl::OnHciEventReady");
  Watchdog::Get().StartWatchdog(Tag::kRx);
  // A bad event ends here, before the watchers, the stack and the queue. The receive watchdog has
  // to be stopped on this path too.
  if (!IsComplete(event)) {
    DebugCentral::Get().ReportBqrError(static_cast<BqrErrorCode>(kInvalidHciEvent),
                                       "Invalid / un-reassembled HCI event: " + PacketText(event));
    Watchdog::Get().StopWatchdog(Tag::kRx);
    return;
  }
  Capture(event.data(), event.size(), VndSnoopLogger::Direction::kIncoming, kEvent, false);
  if (HciEventPreProcess(event)) {
    __android_log_print(ANDROID_LOG_DEBUG, kTag, "%s: HCI Event <%s> handled", "OnHciEventReady",
                        PacketText(event).c_str());
  } else if (callback) {
    // Called without the lock, so the stack may send from inside its callback.
    callback(std::vector<uint8_t>(event));
  }
  // Runs for consumed events too, or a watcher that takes a completion would leave the queue
  // stuck. It follows the callback: a command the stack sends in answer to a completion is queued
  // second, and this call then removes the first and sends it if the event has credits.
  HciEventPostProcess(event);
  Watchdog::Get().StopWatchdog(Tag::kRx);
}

void HciFlowControl::OnDataReady(uint8_t type, const std::vector<uint8_t>& packet,
                                 const PacketCallback& callback) {
  DebugAnchor anchor(static_cast<AnchorType>(22), "HciFlowControl::OnDataReady");
  Watchdog::Get().StartWatchdog(Tag::kRx);
  Capture(packet.data(), packet.size(), VndSnoopLogger::Direction::kIncoming, type, true);
  if (callback) callback(std::vector<uint8_t>(packet));
  Watchdog::Get().StopWatchdog(Tag::kRx);
}

bool HciFlowControl::HciEventPreProcess(const std::vector<uint8_t>& event) {
  const uint16_t op = hci_event_extract_command_opcode(event);
  std::lock_guard lock(Mutex());
  // False leaves the event to the stack, so a halted instance still passes events up, but past the
  // watchers.
  if (halted) {
    __android_log_print(ANDROID_LOG_WARN, kTag, "%s: called after being halted!",
                        "HciEventPreProcess");
    return false;
  }
  bool consumed = false;
  // The lock is held during OnEventReceive, so a watcher must not send, register or unregister
  // from there.
  for (HciEventWatcher* watcher : watchers_) {
    if (watcher == nullptr || event.empty() || watcher->event_code() != event[0]) continue;
    // The opcode filters only these two events; for others, such as 0xFF, the event code is
    // enough. A watcher's opcode 0 matches any command.
    const uint16_t wanted =
        (event[0] == kCommandComplete || event[0] == kCommandStatus) ? watcher->opcode() : 0;
    // The |= does not stop at the first true, so a consumed event still reaches the remaining
    // matching watchers.
    if (wanted == op || wanted == 0) consumed |= watcher->OnEventReceive(event);
  }
  return consumed;
}

void HciFlowControl::HciEventPostProcess(const std::vector<uint8_t>& event) {
  const uint16_t op = hci_event_extract_command_opcode(event);
  const uint8_t credits = Credits(event);
  __android_log_print(ANDROID_LOG_VERBOSE, kTag, "%s: HCI Event %#hx Opcode %#x credits %u <%s>",
                      "HciEventPostProcess", static_cast<unsigned short>(event[0]), op, credits,
                      PacketText(event).c_str());
  std::lock_guard lock(Mutex());
  if (halted) {
    __android_log_print(ANDROID_LOG_WARN, kTag, "%s: called after being halted!",
                        "HciEventPostProcess");
    return;
  }
  if (command_queue_.empty()) return;
  // Only the front can be marked sent. An unsent front was left by an event without credits; there
  // is nothing to match, and any event with credits may release it.
  if (command_queue_.front().sent) {
    // Not the answer to the outstanding command, which stays in front; the event's credits go
    // unused. Opcode 0 is normal for events tied to no command and is not logged.
    if (op != CommandOpcode(command_queue_.front().bytes)) {
      if (op != 0) {
        __android_log_print(ANDROID_LOG_WARN, kTag,
                            "%s: HCI CMD Frame and Event not matched <%s> <%s>",
                            "HciEventPostProcess", PacketText(command_queue_.front().bytes).c_str(),
                            PacketText(event).c_str());
      }
      return;
    }
    __android_log_print(ANDROID_LOG_VERBOSE, kTag, "%s: HCI CMD Frame <%s> finished",
                        "HciEventPostProcess", PacketText(command_queue_.front().bytes).c_str());
    command_queue_.pop_front();
    if (command_queue_.empty()) {
      Watchdog::Get().StopWatchdog(Tag::kHciQueued);
      return;
    }
  }
  // The finished command is gone, but its successor stays unsent until an event with credits
  // comes.
  if (credits == 0) return;
  HciCmdFrame& frame = command_queue_.front();
  __android_log_print(ANDROID_LOG_DEBUG, kTag, "%s: HCI CMD Frame <%s> dequeued",
                      "HciEventPostProcess", PacketText(frame.bytes).c_str());
  frame.sent = true;
  BtBcmProtocol::GetInstance().LpmWakeUp();
  Capture(frame.bytes.data(), frame.bytes.size(), VndSnoopLogger::Direction::kOutgoing, kCommand,
          false);
  if (shim::Send(kCommand, frame.bytes.data(), static_cast<uint32_t>(frame.bytes.size()), true) ==
      0) {
    RecordFailure(static_cast<AnchorType>(108), "HciEventPostProcess",
                  "HciEventPostProcess() shim::Send() failed, type: %d. size: %zu", kCommand,
                  frame.bytes.size());
  }
}

// Keeps the bare pointer, so the watcher has to be unregistered before it is destroyed.
void HciFlowControl::RegisterEventWatcher(HciEventWatcher* watcher) {
  std::lock_guard lock(Mutex());
  if (halted) {
    __android_log_print(ANDROID_LOG_WARN, kTag, "%s: called after being halted!",
                        "RegisterEventWatcher");
  } else if (watcher == nullptr) {
    __android_log_print(ANDROID_LOG_WARN, kTag, "%s: the watcher is null!", "RegisterEventWatcher");
  } else {
    std::erase(watchers_, nullptr);
    // A watcher listed twice would be called twice for one event.
    if (std::find(watchers_.begin(), watchers_.end(), watcher) == watchers_.end()) {
      watchers_.push_back(watcher);
    }
  }
}

// Once this returns, no call to the watcher is running on another thread, since events are handed
// out under the same lock.
void HciFlowControl::UnregisterEventWatcher(HciEventWatcher* watcher) {
  std::lock_guard lock(Mutex());
  if (halted) {
    __android_log_print(ANDROID_LOG_WARN, kTag, "%s: called after being halted!",
                        "UnregisterEventWatcher");
  } else if (watcher == nullptr) {
    __android_log_print(ANDROID_LOG_WARN, kTag, "%s: the watcher is null!",
                        "UnregisterEventWatcher");
  } else {
    std::erase(watchers_, nullptr);
    std::erase(watchers_, watcher);
  }
}

void HciFlowControl::Halt() {
  std::lock_guard lock(Mutex());
  if (halted) {
    __android_log_print(ANDROID_LOG_WARN, kTag, "%s: called after being halted!", "Halt");
    return;
  }
  halted = true;
}

size_t HciFlowControl::queued_commands() {
  std::lock_guard lock(Mutex());
  return command_queue_.size();
}

}  // namespace android::hardware::bluetooth::hci
