#pragma once

// Core wake locks keep the MCU out of deep sleep while a driver or service
// needs the CPU's clocks: the idle path sleeps deeply only when none is
// held. Up to 32 locks have a slot; a lock without one cannot block deep
// sleep. The masks change only by atomic operations, from any context.

#include <array>
#include <atomic>
#include <cstdint>

#include "pw_sync/virtual_basic_lockable.h"

namespace vek::hardware::cpu {

class CoreWakeLock;

class CoreWakeManager {
 public:
  static constexpr int kMaxLocks = 32;

  static CoreWakeManager& Instance();

  // The lowest free slot for `lock`, or -1 when all are taken.
  int Alloc(CoreWakeLock* lock);
  // Frees a slot (and releases it if held); false when it was already free.
  bool Free(int slot);
  // Slots outside 0-31 are ignored.
  void Lock(int slot);
  void Unlock(int slot);

  // Bit 31 - i set: lock i is held.
  uint32_t held_mask() const { return held_mask_.load(); }
  bool IsAnyHeld() const { return held_mask() != 0; }

 private:
  friend union CoreWakeManagerStorage;
  constexpr CoreWakeManager() = default;

  static constexpr uint32_t Bit(int slot) { return 1u << (31 - slot); }

  std::array<std::atomic<CoreWakeLock*>, kMaxLocks> locks_{};
  std::atomic<uint32_t> free_mask_{0xFFFFFFFF};  // bit 31 - i set: slot i free
  std::atomic<uint32_t> held_mask_{0};
};

class CoreWakeLock final : public pw::sync::VirtualBasicLockable {
 public:
  explicit CoreWakeLock(const char* name = "unknown");
  ~CoreWakeLock();
  CoreWakeLock(const CoreWakeLock&) = delete;
  CoreWakeLock& operator=(const CoreWakeLock&) = delete;

  // Takes a slot if the lock has none yet.
  void Init();

  int slot() const { return slot_; }
  const char* name() const { return name_; }

 private:
  void DoLockOperation(Operation operation) override;

  int8_t slot_ = -1;
  const char* name_;
};

}  // namespace vek::hardware::cpu
