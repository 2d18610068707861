#pragma once

// One counted kernel wake lock, "TOLVEKDAEMON_WAKEUP", for the whole process:
// the first holder takes it, the last one lets it go. Channels hold it while
// they write a packet, wait for a response or deliver a packet.
//
// The kernel writes go through one seam, the platform's wake-lock calls
// (acquire_wake_lock / release_wake_lock), which keep the kernel's lists of
// held and released names intact for the other programs that use them.
// get_n_locks and put_n_locks may be called from any thread; one mutex
// serialises the count and the kernel writes. A failed take leaves the lock
// not held, so the next holder that finds the count at 0 tries again.

#include <cstdint>
#include <mutex>

inline constexpr char kTolvekWakeLockName[] = "TOLVEKDAEMON_WAKEUP";

class client_wakelock {
 public:
  // Created on first use, never destroyed.
  static client_wakelock& get_instance();

  void get_n_locks(uint32_t n);
  void put_n_locks(uint32_t n);

  uint32_t count() const;
  bool held() const;

 private:
  client_wakelock() = default;
  void acquire();  // with mutex_ held
  void release();  // with mutex_ held

  mutable std::mutex mutex_;
  uint32_t count_ = 0;
  bool held_ = false;
};

// Holds one count for a scope.
class scoped_wakelock {
 public:
  scoped_wakelock() { client_wakelock::get_instance().get_n_locks(1); }
  ~scoped_wakelock() { client_wakelock::get_instance().put_n_locks(1); }
  scoped_wakelock(const scoped_wakelock&) = delete;
  scoped_wakelock& operator=(const scoped_wakelock&) = delete;
};
