#pragma once

// pw::sync::Mutex of the application processor's programs (standard library
// back end; the firmware's is built on the kernel).

#include <mutex>

namespace pw::sync {

class Mutex {
 public:
  using native_handle_type = std::mutex&;

  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() { mutex_.lock(); }
  bool try_lock() { return mutex_.try_lock(); }
  void unlock() { mutex_.unlock(); }

  native_handle_type native_handle() { return mutex_; }

 private:
  std::mutex mutex_;
};

}  // namespace pw::sync
