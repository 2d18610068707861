#pragma once

// The server side of the cross-process tests: counts the calls and the ones
// whose values differed from what the client was to send.

#include <android/binder_auto_utils.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>

namespace e2e {

class Counter {
 public:
  static Counter& Get() {
    static Counter counter;
    return counter;
  }
  void Expect(int calls) {
    std::lock_guard lock(mutex_);
    expected_ = calls;
  }
  // A call arrived: OK when its values were the expected ones.
  ndk::ScopedAStatus Call(const std::string& method, bool same) {
    std::lock_guard lock(mutex_);
    if (!called_.insert(method).second) ++differed_;  // called twice
    if (!same) {
      ++differed_;
      std::fprintf(stderr, "e2e server: %s received other values\n", method.c_str());
    }
    cv_.notify_all();
    return same ? ndk::ScopedAStatus::ok() : ndk::ScopedAStatus::fromServiceSpecificError(1);
  }
  // Waits for every method, then gives the count of calls that differed.
  int WaitAll() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return static_cast<int>(called_.size()) >= expected_; });
    return differed_ > 99 ? 99 : differed_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::set<std::string> called_;
  int expected_ = 0;
  int differed_ = 0;
};

}  // namespace e2e
