#include "copro_fw_update/client_wakelock.h"

#include <hardware_legacy/power.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "copro_fw_update/tolvek_log.h"

client_wakelock& client_wakelock::get_instance() {
  static client_wakelock* const instance = new client_wakelock();
  return *instance;
}

void client_wakelock::get_n_locks(uint32_t n) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (n > std::numeric_limits<uint32_t>::max() - count_) {
    TOLVEK_LOGE("_in_count %d will overflow max of _accu_count %u", static_cast<int>(n), count_);
    return;
  }
  if (count_ == 0 && !held_) acquire();
  count_ += n;
}

void client_wakelock::put_n_locks(uint32_t n) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (n > count_) {
    TOLVEK_LOGE("_in_count %d is larger than _accu_count %u", static_cast<int>(n), count_);
    return;
  }
  count_ -= n;
  if (count_ == 0 && n > 0 && held_) release();
}

uint32_t client_wakelock::count() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return count_;
}

bool client_wakelock::held() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return held_;
}

void client_wakelock::acquire() {
  if (acquire_wake_lock(PARTIAL_WAKE_LOCK, kTolvekWakeLockName) > 0) {
    TOLVEK_LOGV("sucess wakelock acquire:%s", kTolvekWakeLockName);
    held_ = true;
  } else {
    TOLVEK_LOGE("write fail wakelock acquire:%s, error = %s", kTolvekWakeLockName,
                std::strerror(errno));
  }
}

void client_wakelock::release() {
  if (release_wake_lock(kTolvekWakeLockName) > 0) {
    TOLVEK_LOGV("sucess release %s wakelock", kTolvekWakeLockName);
    held_ = false;
  } else {
    TOLVEK_LOGE("failed in write:%s wake unlock, error = %s", kTolvekWakeLockName,
                std::strerror(errno));
  }
}
