#include "hardware/cpu/core_wake_lock.h"

namespace vek::hardware::cpu {

// Lives for the whole run: locks with static storage free their slots while
// the program ends.
union CoreWakeManagerStorage {
  constexpr CoreWakeManagerStorage() : manager() {}
  ~CoreWakeManagerStorage() {}
  CoreWakeManager manager;
};

namespace {
constinit CoreWakeManagerStorage g_storage;
}  // namespace

CoreWakeManager& CoreWakeManager::Instance() { return g_storage.manager; }

int CoreWakeManager::Alloc(CoreWakeLock* lock) {
  uint32_t free = free_mask_.load();
  for (;;) {
    if (free == 0) return -1;
    const int slot = __builtin_clz(free);
    if (free_mask_.compare_exchange_weak(free, free & ~Bit(slot))) {
      locks_[slot].store(lock);
      return slot;
    }
  }
}

bool CoreWakeManager::Free(int slot) {
  if (slot < 0 || slot >= kMaxLocks) return false;
  if (free_mask_.load() & Bit(slot)) return false;
  held_mask_.fetch_and(~Bit(slot));
  locks_[slot].store(nullptr);
  free_mask_.fetch_or(Bit(slot));
  return true;
}

void CoreWakeManager::Lock(int slot) {
  if (slot < 0 || slot >= kMaxLocks) return;
  held_mask_.fetch_or(Bit(slot));
}

void CoreWakeManager::Unlock(int slot) {
  if (slot < 0 || slot >= kMaxLocks) return;
  held_mask_.fetch_and(~Bit(slot));
}

CoreWakeLock::CoreWakeLock(const char* name) : name_(name) { Init(); }

CoreWakeLock::~CoreWakeLock() { CoreWakeManager::Instance().Free(slot_); }

void CoreWakeLock::Init() {
  if (slot_ >= 0) return;
  slot_ = static_cast<int8_t>(CoreWakeManager::Instance().Alloc(this));
}

void CoreWakeLock::DoLockOperation(Operation operation) {
  if (operation == Operation::kLock) {
    CoreWakeManager::Instance().Lock(slot_);
  } else if (operation == Operation::kUnlock) {
    CoreWakeManager::Instance().Unlock(slot_);
  }
}

}  // namespace vek::hardware::cpu
