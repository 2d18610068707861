// Models the UART and lines as two queues and two pending slots. Controller bytes enter through
// FromController, wait in wire_ while the MCU is asleep, and otherwise go to rx_, from which
// Deliver fills the pending read. MCU bytes wait in write_ until SendPendingWrite hands them to
// the controller. One lock guards this state, and each path moves the callback out under the lock
// and calls it after release, so a callback may start the next transfer. SimBtBoard joins these
// paths to the controller.
#define PW_LOG_MODULE_NAME "BTSIM"

#include "chre/bt/sim/sim_uart.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "hostsim/interrupts.h"
#include "pw_log/log.h"

namespace bt_sim {

using pw::digital_io::InterruptTrigger;
using pw::digital_io::State;

pw::Status OutputLine::DoEnable(bool enable) {
  enabled_ = enable;
  return pw::OkStatus();
}

// With a failure set, the line keeps its old level and on_change_ stays silent. Setting the level
// it already has succeeds without a call, so the controller sees edges only.
pw::Status OutputLine::DoSetState(State state) {
  if (!fail_.ok()) return fail_;
  const bool active = state == State::kActive;
  const bool changed = active != active_;
  active_ = active;
  if (changed && on_change_) on_change_(active);
  return pw::OkStatus();
}

// The level is recorded before the enable checks, so DoGetState reports it even when no handler
// may run. An edge that comes while the line or its handler is disabled is not replayed on a later
// enable.
void InterruptLine::Drive(bool active) {
  if (active == active_) return;
  active_ = active;
  if (!enabled_ || !handler_enabled_ || handler_ == nullptr) return;
  const bool fire = trigger_ == InterruptTrigger::kBothEdges ||
                    (trigger_ == InterruptTrigger::kActivatingEdge && active) ||
                    (trigger_ == InterruptTrigger::kDeactivatingEdge && !active);
  if (fire) {
    hostsim::RunAsInterrupt([&] { handler_(active ? State::kActive : State::kInactive); });
  }
}

pw::Status InterruptLine::DoEnable(bool enable) {
  enabled_ = enable;
  return pw::OkStatus();
}

pw::Result<State> InterruptLine::DoGetState() {
  return active_ ? State::kActive : State::kInactive;
}

pw::Status InterruptLine::DoSetInterruptHandler(InterruptTrigger trigger,
                                                pw::digital_io::InterruptHandler&& handler) {
  trigger_ = trigger;
  handler_ = std::move(handler);
  return pw::OkStatus();
}

pw::Status InterruptLine::DoEnableInterruptHandler(bool enable) {
  handler_enabled_ = enable;
  return pw::OkStatus();
}

void SimBtUart::FromController(const Bytes& bytes) {
  {
    std::lock_guard lock(lock_);
    if (wake_state_ == BtControllerWakeState::kAsleep) {
      wire_.insert(wire_.end(), bytes.begin(), bytes.end());
      return;
    }
    rx_.insert(rx_.end(), bytes.begin(), bytes.end());
  }
  Deliver();
}

// Loops because a callback may queue another read that the remaining bytes already satisfy. With 5
// bytes in rx_ and a 3-byte read, the read completes and 2 bytes stay for the next one; a 4-byte
// read would then wait with those 2 untouched, as reads are never filled in part.
void SimBtUart::Deliver() {
  while (true) {
    Callback callback;
    {
      std::lock_guard lock(lock_);
      if (!enabled_ || !read_.has_value() || rx_.size() < read_->first.size()) return;
      pw::ByteSpan buffer = read_->first;
      for (std::byte& b : buffer) {
        b = static_cast<std::byte>(rx_.front());
        rx_.pop_front();
      }
      callback = std::move(read_->second);
      // Empties the slot before the callback runs; otherwise a read started from the callback
      // would get Unavailable.
      read_.reset();
    }
    hostsim::RunAsInterrupt([&] { callback(pw::OkStatus()); });
  }
}

void SimBtUart::StallWrites(bool stalled) {
  {
    std::lock_guard lock(lock_);
    stalled_ = stalled;
  }
  if (!stalled) SendPendingWrite();
}

bool SimBtUart::write_pending() {
  std::lock_guard lock(lock_);
  return write_.has_value();
}

bool SimBtUart::read_pending() {
  std::lock_guard lock(lock_);
  return read_.has_value();
}

pw::Status SimBtUart::DoEnable() {
  std::lock_guard lock(lock_);
  enabled_ = true;
  return pw::OkStatus();
}

// Drops received and held bytes, so none from before the disable reach a read after the next
// enable. Baud rate and wake state are kept.
pw::Status SimBtUart::DoDisable() {
  std::lock_guard lock(lock_);
  enabled_ = false;
  rx_.clear();
  wire_.clear();
  return pw::OkStatus();
}

bool SimBtUart::DoIsEnabled() {
  std::lock_guard lock(lock_);
  return enabled_;
}

pw::Status SimBtUart::DoSetBaudRate(uint32_t baud_rate) {
  std::lock_guard lock(lock_);
  baud_ = baud_rate;
  return pw::OkStatus();
}

uint32_t SimBtUart::DoGetBaudRate() {
  std::lock_guard lock(lock_);
  return baud_;
}

// One read at a time. The buffer is kept as a span and filled later, so the caller must keep it
// alive until the callback. Deliver runs at once because enough bytes may already be waiting, in
// which case the callback can run before this returns.
pw::Status SimBtUart::DoRead(pw::ByteSpan buffer, Callback&& callback) {
  {
    std::lock_guard lock(lock_);
    if (!enabled_) return pw::Status::FailedPrecondition();
    if (read_.has_value()) return pw::Status::Unavailable();
    read_.emplace(buffer, std::move(callback));
  }
  Deliver();
  return pw::OkStatus();
}

// Takes the callback under the same lock as Deliver, so a read ends either completed or cancelled,
// not both. With no read pending, no callback runs.
void SimBtUart::DoCancelRead() {
  Callback callback;
  {
    std::lock_guard lock(lock_);
    if (!read_.has_value()) return;
    callback = std::move(read_->second);
    read_.reset();
  }
  hostsim::RunAsInterrupt([&] { callback(pw::Status::Cancelled()); });
}

size_t SimBtUart::DoConservativeReadAvailable() {
  std::lock_guard lock(lock_);
  return rx_.size();
}

pw::Status SimBtUart::DoWrite(pw::ConstByteSpan data, Callback&& callback) {
  {
    std::lock_guard lock(lock_);
    if (!enabled_) return pw::Status::FailedPrecondition();
    if (write_.has_value()) return pw::Status::Unavailable();
    write_.emplace(data, std::move(callback));
    // Counts accepted writes, including those cancelled later; refused ones are left out.
    ++writes_;
  }
  SendPendingWrite();
  return pw::OkStatus();
}

// Reached from both DoWrite and StallWrites(false). Whichever call empties the slot under the lock
// sends the bytes, so a write goes out once.
void SimBtUart::SendPendingWrite() {
  pw::ConstByteSpan data;
  Callback callback;
  {
    std::lock_guard lock(lock_);
    if (stalled_ || !write_.has_value()) return;
    data = write_->first;
    callback = std::move(write_->second);
    write_.reset();
  }
  // Runs without the lock, as the controller may answer from inside this call through
  // FromController. Such an answer arrives before the write's own completion.
  if (to_controller_) {
    to_controller_(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  }
  hostsim::RunAsInterrupt([&] { callback(pw::OkStatus()); });
}

void SimBtUart::DoCancelWrite() {
  Callback callback;
  {
    std::lock_guard lock(lock_);
    if (!write_.has_value()) return;
    callback = std::move(write_->second);
    write_.reset();
  }
  hostsim::RunAsInterrupt([&] { callback(pw::Status::Cancelled()); });
}

void SimBtUart::DoSetBtControllerWakeState(BtControllerWakeState state) {
  {
    std::lock_guard lock(lock_);
    wake_state_ = state;
    if (state != BtControllerWakeState::kAwake) return;
    // Held bytes go behind those already in rx_, which keeps the order sent: 01 in rx_ and 02 03
    // in wire_ become 01 02 03.
    rx_.insert(rx_.end(), wire_.begin(), wire_.end());
    wire_.clear();
  }
  Deliver();
}

void SimBtUart::DoDumpRegisterStatus() {
  std::lock_guard lock(lock_);
  PW_LOG_INFO("sim uart: enabled %d, baud %u, rx %u, read pending %d, write pending %d",
              enabled_ ? 1 : 0, static_cast<unsigned>(baud_), static_cast<unsigned>(rx_.size()),
              read_.has_value() ? 1 : 0, write_.has_value() ? 1 : 0);
}

bool SimBtUart::DoGetRtsState() {
  std::lock_guard lock(lock_);
  return wake_state_ == BtControllerWakeState::kAsleep;
}

bool SimBtUart::DoGetCtsState() {
  std::lock_guard lock(lock_);
  return stalled_;
}

// controller_ is declared last in the class, so the UART and host wake line its callbacks use are
// built before it and destroyed after it.
SimBtBoard::SimBtBoard()
    : controller_([this](const Bytes& bytes) { uart_.FromController(bytes); },
                  [this](bool active) { host_wake_.Drive(active); }) {
  uart_.set_to_controller(
      [this](const uint8_t* bytes, size_t size) { controller_.Receive(bytes, size); });
  reg_on_.set_on_change([this](bool active) { controller_.SetPowered(active); });
  dev_wake_.set_on_change([this](bool active) { controller_.SetDeviceWake(active); });
}

}  // namespace bt_sim
