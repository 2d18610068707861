/*
 * Keeps a table of 32 device slots with a count of active holds for each. A device takes a slot in
 * its constructor and gives it back in its destructor; in between, its active lock raises and
 * lowers the slot's count atomically, without the spin lock. EnterSleep calls the devices whose
 * count is 0 and marks them in sleeping_mask_; ExitSleep wakes the marked ones and clears the
 * marks.
 */
#include "hardware/ambiq/apollo5/power_manager.h"

#include <limits>
#include <mutex>

#include "pw_assert/check.h"

namespace vek::hardware::ambiq::apollo5 {

// The instance lives for the whole run: devices with static storage
// unregister while the program ends.
union PowerManagerStorage {
  // Constant-initialised through constinit, so a device built by a static constructor can register
  // whatever the order of those constructors.
  constexpr PowerManagerStorage() : manager() {}
  ~PowerManagerStorage() {}
  PowerManager manager;
};

namespace {
constinit PowerManagerStorage g_storage;
}  // namespace

PowerManager& PowerManager::Instance() { return g_storage.manager; }

pw::Result<uint32_t> PowerManager::Alloc(PowerManagedDevice* device) {
  if (device == nullptr) return pw::Status::InvalidArgument();
  std::lock_guard lock(lock_);
  if (free_mask_ == 0) return pw::Status::ResourceExhausted();
  // Slot 0 is the top bit, so the leading zeros give the lowest free slot: with slots 0 and 1
  // taken the mask is 0x3FFFFFFF and the result is 2. __builtin_clz is undefined for 0, hence the
  // check above.
  const uint32_t slot = static_cast<uint32_t>(__builtin_clz(free_mask_));
  free_mask_ &= ~Bit(slot);
  devices_[slot] = device;
  active_counts_[slot].store(0);
  return slot;
}

pw::Status PowerManager::Free(uint32_t slot) {
  if (slot >= kMaxDevices) return pw::Status::InvalidArgument();
  std::lock_guard lock(lock_);
  if (free_mask_ & Bit(slot)) return pw::Status::NotFound();
  free_mask_ |= Bit(slot);
  // Without this, a new device in the slot could be woken from a sleep it never entered.
  sleeping_mask_ &= ~Bit(slot);
  devices_[slot] = nullptr;
  return pw::OkStatus();
}

void PowerManager::Lock(uint32_t slot) {
  if (slot >= kMaxDevices) return;
  const uint32_t index = slot;
  // fetch_add returns the old count: 254 passes and becomes 255, while 255 fails instead of
  // wrapping to 0.
  PW_CHECK(active_counts_[index].fetch_add(1) < std::numeric_limits<uint8_t>::max());
}

void PowerManager::Unlock(uint32_t slot) {
  if (slot >= kMaxDevices) return;
  const uint32_t index = slot;
  PW_CHECK(active_counts_[index].fetch_sub(1) > 0);
}

void PowerManager::EnterSleep() {
  std::lock_guard lock(lock_);
  for (uint32_t slot = 0; slot < kMaxDevices; ++slot) {
    PowerManagedDevice* device = devices_[slot];
    if (device == nullptr || active_counts_[slot].load() != 0) continue;
    device->EnterSleep();
    sleeping_mask_ |= Bit(slot);
  }
}

void PowerManager::ExitSleep() {
  std::lock_guard lock(lock_);
  for (uint32_t slot = 0; slot < kMaxDevices; ++slot) {
    // The mark decides, not the count: a device locked since EnterSleep is still woken.
    if ((sleeping_mask_ & Bit(slot)) == 0) continue;
    if (devices_[slot] != nullptr) devices_[slot]->WakeUp();
    sleeping_mask_ &= ~Bit(slot);
  }
}

uint32_t PowerManager::QueryLocks() {
  std::lock_guard lock(lock_);
  uint32_t held = 0;
  for (const auto& count : active_counts_) {
    if (count.load() != 0) ++held;
  }
  return held;
}

PowerManagedDevice::PowerManagedDevice(std::string_view name) : name_(name) {
  pw::Result<uint32_t> slot = PowerManager::Instance().Alloc(this);
  if (slot.ok()) slot_ = *slot;
}

PowerManagedDevice::~PowerManagedDevice() {
  if (slot_.has_value()) PowerManager::Instance().Free(*slot_).IgnoreError();
}

void PowerManagedDevice::DeviceActiveLock::DoLockOperation(Operation operation) {
  if (!device_.slot_.has_value()) return;
  if (operation == Operation::kLock) {
    PowerManager::Instance().Lock(*device_.slot_);
  } else {
    PowerManager::Instance().Unlock(*device_.slot_);
  }
}

}  // namespace vek::hardware::ambiq::apollo5
