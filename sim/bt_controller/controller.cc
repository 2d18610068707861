/*
 * Rebuilds H4 packets from the incoming byte stream, answers commands from a fixed table and loops
 * data back when loopback is on. Bytes enter through Receive, pass OnPacket and OnCommand, and
 * leave through Send, which is also where power and sleep are checked. Answers built by
 * CommandComplete may wait in held_, and output produced while asleep passes through
 * asleep_output_. The private helpers take no lock of their own and rely on the public method that
 * called them; Wake is also called with the lock held, so the lock has to be recursive.
 */
#include "bt_controller/controller.h"

#include <utility>

namespace bt_sim {
namespace {

constexpr uint8_t kCommand = 1;
constexpr uint8_t kAcl = 2;
constexpr uint8_t kSco = 3;
constexpr uint8_t kEvent = 4;
constexpr uint8_t kIso = 5;

constexpr uint16_t kReset = 0x0C03;
constexpr uint16_t kReadLocalVersion = 0x1001;
constexpr uint16_t kReadBufferSize = 0x1005;
constexpr uint16_t kWriteLoopbackMode = 0x1802;
constexpr uint16_t kLeReadBufferSize = 0x2002;
constexpr uint16_t kLeReadBufferSizeV2 = 0x2060;
constexpr uint16_t kVendorBaud = 0xFC18;

constexpr uint8_t kCommandCompleteEvent = 0x0E;
constexpr uint8_t kLoopbackCommandEvent = 0x19;
constexpr uint8_t kStatusUnknownCommand = 0x01;

// Header length after the type byte, and where its payload length is.
bool HeaderOf(uint8_t type, size_t* header) {
  switch (type) {
    case kCommand:
    case kSco:
      *header = 3;
      return true;
    case kAcl:
    case kIso:
      *header = 4;
      return true;
    case kEvent:
      *header = 2;
      return true;
    default:
      return false;
  }
}

// Needs the whole header in the packet, since it reads up to packet[4]. Two-byte lengths are
// little-endian: FD 03 gives 0x03FD, 1021. For ISO the top two bits are not part of the length and
// are masked off.
size_t PayloadOf(uint8_t type, const Bytes& packet) {
  switch (type) {
    case kCommand:
    case kSco:
      return packet[3];
    case kEvent:
      return packet[2];
    case kAcl:
      return packet[3] | (packet[4] << 8);
    case kIso:
      return (packet[3] | (packet[4] << 8)) & 0x3FFF;
    default:
      return 0;
  }
}

}  // namespace

Controller::Controller(Output output, HostWake host_wake)
    : output_(std::move(output)), host_wake_(std::move(host_wake)) {}

// A repeated level changes nothing. A real change in either direction drops half-received packets
// and queued output and restores the default baud, while the hold setting and the counters
// survive.
void Controller::SetPowered(bool on) {
  std::lock_guard lock(lock_);
  if (on == powered_) return;
  powered_ = on;
  partial_.clear();
  held_.clear();
  asleep_output_.clear();
  loopback_ = false;
  baud_ = kDefaultBaud;
  asleep_ = false;
  if (host_wake_) host_wake_(on);
}

void Controller::Receive(const uint8_t* bytes, size_t size) {
  std::lock_guard lock(lock_);
  if (!powered_) return;
  // Incoming bytes wake the controller first, so queued output leaves before any answer to them.
  if (asleep_) Wake();
  for (size_t i = 0; i < size; ++i) {
    partial_.push_back(bytes[i]);
    size_t header = 0;
    if (!HeaderOf(partial_[0], &header)) {
      partial_.clear();  // not a packet start: dropped like line noise
      continue;
    }
    if (partial_.size() < 1 + header) continue;
    // A packet without payload completes as soon as its header does: 01 03 0C 00 has 1 + 3 + 0 = 4
    // bytes.
    if (partial_.size() == 1 + header + PayloadOf(partial_[0], partial_)) {
      // The packet is taken out of partial_ before it is handled, because the output function may
      // call Receive again and must find an empty buffer.
      Bytes packet = std::move(partial_);
      partial_.clear();
      OnPacket(packet[0], packet);
    }
  }
}

void Controller::OnPacket(uint8_t type, const Bytes& packet) {
  if (type == kCommand) {
    OnCommand(packet);
  } else if (loopback_ && (type == kAcl || type == kSco || type == kIso)) {
    Send(packet);
  }
}

void Controller::OnCommand(const Bytes& packet) {
  // With holding on, the first command still runs and its answer is queued; the next one stops
  // here and enters neither commands_ nor opcodes_.
  if (!held_.empty()) {
    ++credit_violations_;
    return;
  }
  ++commands_;
  const uint16_t opcode = static_cast<uint16_t>(packet[1] | (packet[2] << 8));
  opcodes_.push_back(opcode);
  switch (opcode) {
    case kReset:
      loopback_ = false;
      CommandComplete(opcode, {0x00});
      return;
    case kReadLocalVersion:
      // Status, HCI version, revision, LMP version, manufacturer, subversion.
      CommandComplete(opcode, {0x00, 0x0C, 0x01, 0x00, 0x0C, 0x0A, 0x00, 0x34, 0x12});
      return;
    case kReadBufferSize:
      CommandComplete(opcode, {0x00, kAclPacketLength & 0xFF, kAclPacketLength >> 8, 64,
                               kAclPackets & 0xFF, kAclPackets >> 8, 0, 0});
      return;
    case kLeReadBufferSize:
      CommandComplete(opcode, {0x00, kLeAclPacketLength & 0xFF, kLeAclPacketLength >> 8,
                               kLeAclPackets});
      return;
    case kLeReadBufferSizeV2:
      CommandComplete(opcode, {0x00, kLeAclPacketLength & 0xFF, kLeAclPacketLength >> 8,
                               kLeAclPackets, 0, 0, 0});
      return;
    case kVendorBaud:
      // The rate is the little-endian word at bytes 6 to 9, so 00 C2 01 00 gives 0x0001C200,
      // 115200. A shorter packet leaves pending_baud_ at 0, which keeps the current rate.
      if (packet.size() >= 10) {
        pending_baud_ = packet[6] | (packet[7] << 8) | (packet[8] << 16) |
                        (static_cast<uint32_t>(packet[9]) << 24);
      }
      CommandComplete(opcode, {0x00});
      if (pending_baud_ != 0) baud_ = std::exchange(pending_baud_, 0);
      return;
    case kWriteLoopbackMode:
      loopback_ = packet.size() > 4 && packet[4] == 0x01;
      CommandComplete(opcode, {0x00});
      return;
    default:
      if (loopback_) {
        // The event carries the command without its type byte: 01 09 10 00 comes back as 04 19 03
        // 09 10 00.
        Bytes event{kEvent, kLoopbackCommandEvent, static_cast<uint8_t>(packet.size() - 1)};
        event.insert(event.end(), packet.begin() + 1, packet.end());
        Send(std::move(event));
      } else {
        CommandComplete(opcode, {kStatusUnknownCommand});
      }
      return;
  }
}

void Controller::CommandComplete(uint16_t opcode, const Bytes& parameters) {
  // The length counts the credit byte, the two opcode bytes and the parameters. A reset is
  // answered with 04 0E 04 01 03 0C 00.
  Bytes event{kEvent, kCommandCompleteEvent, static_cast<uint8_t>(3 + parameters.size()), 0x01,
              static_cast<uint8_t>(opcode & 0xFF), static_cast<uint8_t>(opcode >> 8)};
  event.insert(event.end(), parameters.begin(), parameters.end());
  if (hold_) {
    held_.push_back(std::move(event));
  } else {
    Send(std::move(event));
  }
}

// Turning holding off does not send what is already queued; that takes ReleaseResponses.
void Controller::HoldResponses(bool hold) {
  std::lock_guard lock(lock_);
  hold_ = hold;
}

void Controller::ReleaseResponses() {
  std::lock_guard lock(lock_);
  // The queue is emptied before sending, so a command that arrives from within the output function
  // is not counted as a violation.
  std::deque<Bytes> held = std::move(held_);
  held_.clear();
  for (Bytes& event : held) Send(std::move(event));
}

void Controller::Sleep() {
  std::lock_guard lock(lock_);
  if (!powered_ || asleep_) return;
  asleep_ = true;
  if (host_wake_) host_wake_(false);
}

void Controller::Wake() {
  std::lock_guard lock(lock_);
  if (!powered_ || !asleep_) return;
  asleep_ = false;
  if (host_wake_) host_wake_(true);
  Flush();
}

// Only a raised line acts; lowering it does not put the controller to sleep.
void Controller::SetDeviceWake(bool active) {
  std::lock_guard lock(lock_);
  if (active) Wake();
}

void Controller::InjectRaw(const Bytes& bytes) {
  std::lock_guard lock(lock_);
  Send(bytes);
}

void Controller::InjectQualityReport(uint8_t report_id, const Bytes& payload) {
  std::lock_guard lock(lock_);
  // The length covers 0x58 and the report id as well, so a 3-byte payload gives 5.
  Bytes event{kEvent, 0xFF, static_cast<uint8_t>(2 + payload.size()), 0x58, report_id};
  event.insert(event.end(), payload.begin(), payload.end());
  Send(std::move(event));
}

void Controller::Send(Bytes bytes) {
  if (!powered_) return;
  if (asleep_) {
    // The controller raises host wake before it sends.
    asleep_output_.push_back(std::move(bytes));
    // The bytes are queued before waking, so Wake raises the host line and then flushes them
    // behind anything older.
    Wake();
    return;
  }
  output_(bytes);
}

void Controller::Flush() {
  std::deque<Bytes> pending = std::move(asleep_output_);
  asleep_output_.clear();
  for (const Bytes& bytes : pending) output_(bytes);
}

}  // namespace bt_sim
