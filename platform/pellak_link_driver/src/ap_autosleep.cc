/*
 * Wraps the wire to the MCU and drives the suspend-state line like a processor that falls asleep
 * by itself. Start raises the line, Tick lowers it when the waking period has run out, and an
 * active signal from either end raises it again through WakeSignal. The state is kept under a
 * mutex, which is released before the wire is called.
 */
#include "pellak/ap_autosleep.h"

namespace pellak {

AutosleepPort::AutosleepPort(InitiatorPort& wire, Clock::duration stay_awake)
    : wire_(wire), stay_awake_(stay_awake) {}

void AutosleepPort::Start(Clock::time_point now) {
  {
    std::lock_guard lock(mutex_);
    started_ = true;
    awake_ = true;
    resume_pending_ = false;
    awake_since_ = now;
  }
  wire_.SetApAwake(true);
}

bool AutosleepPort::Tick(Clock::time_point now) {
  std::unique_lock lock(mutex_);
  if (!started_) return false;
  if (resume_pending_) {
    // Woken on another thread since the last look: its time counts from now.
    resume_pending_ = false;
    awake_since_ = now;
  }
  // With a stay of 100 ms, a wake first seen by a Tick at 500 ms lets the line fall at the first
  // Tick from 600 ms on.
  if (awake_ && now - awake_since_ >= stay_awake_) {
    awake_ = false;
    lock.unlock();
    wire_.SetApAwake(false);
    return false;
  }
  return awake_;
}

bool AutosleepPort::awake() const {
  std::lock_guard lock(mutex_);
  return awake_;
}

uint32_t AutosleepPort::resumes() const {
  std::lock_guard lock(mutex_);
  return resumes_;
}

void AutosleepPort::WakeSignal() {
  {
    std::lock_guard lock(mutex_);
    // A signal while already awake does not lengthen the waking period.
    if (!started_ || awake_) return;
    awake_ = true;
    resume_pending_ = true;
    ++resumes_;
  }
  wire_.SetApAwake(true);
}

void AutosleepPort::SetInitiatorSignal(bool active) {
  // Waking comes first, so the suspend-state line is driven high before the handshake signal goes
  // out.
  if (active) WakeSignal();
  wire_.SetInitiatorSignal(active);
}

bool AutosleepPort::ResponderSignal() { return wire_.ResponderSignal(); }

void AutosleepPort::SetResponderSignalListener(std::function<void(bool active)> listener) {
  // An empty listener is passed on as empty: wrapped, it would look set and throw when called.
  if (!listener) {
    wire_.SetResponderSignalListener(nullptr);
    return;
  }
  wire_.SetResponderSignalListener([this, listener = std::move(listener)](bool active) {
    // The SoC resumes on the MCU's wake interrupt before its driver looks.
    if (active) WakeSignal();
    listener(active);
  });
}

bool AutosleepPort::Transfer(const uint8_t* tx, uint8_t* rx, size_t size) {
  return wire_.Transfer(tx, rx, size);
}

bool AutosleepPort::TransferLost(const uint8_t* tx, uint8_t* rx, size_t size) {
  return wire_.TransferLost(tx, rx, size);
}

void AutosleepPort::SetApAwake(bool awake) { wire_.SetApAwake(awake); }

}  // namespace pellak
