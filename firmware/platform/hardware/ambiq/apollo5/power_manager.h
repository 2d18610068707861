#pragma once

// The register of peripheral drivers that can be put to sleep. When the idle
// path decides on deep sleep it asks the power manager to put every device
// that nobody holds active to sleep, and to wake those devices once the MCU
// has woken. A driver holds its device active for the length of an
// operation through the device's lock, so sleep never cuts an operation.

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

#include "pw_result/result.h"
#include "pw_status/status.h"
#include "pw_sync/interrupt_spin_lock.h"
#include "pw_sync/virtual_basic_lockable.h"

namespace vek::hardware::ambiq::apollo5 {

class PowerManagedDevice;

class PowerManager {
 public:
  static constexpr uint32_t kMaxDevices = 32;

  // Built on first use.
  static PowerManager& Instance();

  // INVALID_ARGUMENT for a null device, RESOURCE_EXHAUSTED when every slot
  // is taken; otherwise the lowest free slot, with an active count of 0.
  pw::Result<uint32_t> Alloc(PowerManagedDevice* device);
  // INVALID_ARGUMENT above the last slot, NOT_FOUND for a free slot.
  pw::Status Free(uint32_t slot);

  // Holds / releases a slot's device active (from any context). Slots above
  // the last are ignored; a count outside 0-255 is fatal.
  void Lock(uint32_t slot);
  void Unlock(uint32_t slot);

  // Puts every registered device whose active count is 0 to sleep.
  void EnterSleep();
  // Wakes every device that EnterSleep put to sleep.
  void ExitSleep();
  // The number of devices held active.
  uint32_t QueryLocks();

  // Once set, the idle path's next deep sleep masks every interrupt and
  // stops the tick sources when no device is held active: the MCU then
  // stays asleep until it is reset. Never cleared.
  void SetFinalSleep() { final_sleep_.store(true, std::memory_order_release); }
  bool final_sleep() const { return final_sleep_.load(std::memory_order_acquire); }

 private:
  friend union PowerManagerStorage;
  constexpr PowerManager() = default;

  static constexpr uint32_t Bit(uint32_t slot) { return 1u << (31 - slot); }

  pw::sync::InterruptSpinLock lock_;
  std::array<PowerManagedDevice*, kMaxDevices> devices_{};
  std::array<std::atomic<uint8_t>, kMaxDevices> active_counts_{};
  uint32_t free_mask_ = 0xFFFFFFFF;  // bit 31 - slot set: slot free
  uint32_t sleeping_mask_ = 0;       // bit 31 - slot set: put to sleep by EnterSleep
  std::atomic<bool> final_sleep_{false};
};

// Base of every driver the power manager may put to sleep. The constructor
// registers the device; the destructor frees its slot. A device whose
// registration failed has no slot: its active lock then does nothing.
class PowerManagedDevice {
 public:
  // Lock = hold the device active, unlock = release it.
  class DeviceActiveLock final : public pw::sync::VirtualBasicLockable {
   public:
    explicit DeviceActiveLock(PowerManagedDevice& device) : device_(device) {}

   private:
    void DoLockOperation(Operation operation) override;
    PowerManagedDevice& device_;
  };

  explicit PowerManagedDevice(std::string_view name);
  virtual ~PowerManagedDevice();
  PowerManagedDevice(const PowerManagedDevice&) = delete;
  PowerManagedDevice& operator=(const PowerManagedDevice&) = delete;

  // Called by the power manager with its lock held (interrupts masked).
  virtual void EnterSleep() = 0;
  // Called after the MCU woke, for devices that EnterSleep put to sleep.
  // Drivers that wake lazily at their next operation leave it empty.
  virtual void WakeUp() = 0;

  std::string_view name() const { return name_; }
  std::optional<uint32_t> slot() const { return slot_; }
  DeviceActiveLock& active_lock() { return active_lock_; }

 private:
  DeviceActiveLock active_lock_{*this};
  std::optional<uint32_t> slot_;
  std::string_view name_;
};

}  // namespace vek::hardware::ambiq::apollo5
