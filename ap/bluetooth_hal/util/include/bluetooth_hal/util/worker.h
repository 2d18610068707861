#pragma once

// A private thread of the HAL: one thread draining a bounded first-in
// first-out queue of messages through one handler. A poster into a full
// queue waits up to 10 s for a slot; a queue still full then means a stuck
// worker and ends the process (TryPost never waits).

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "bluetooth_hal/util/log.h"
#include "pw_chrono/system_clock.h"
#include "pw_chrono_stl/time_source.h"

namespace bluetooth_hal::util {

template <typename T>
class Worker {
 public:
  static constexpr std::chrono::seconds kPostTimeout{10};

  Worker(std::function<void(T)> handler, size_t bound, const char* log_tag = "bluetooth_hal.worker")
      : handler_(std::move(handler)), bound_(bound), log_tag_(log_tag) {
    thread_ = std::thread([this] { RunWorkerLoop(); });
  }

  ~Worker() {
    Stop();
    if (thread_.joinable()) {
      if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();
      } else {
        thread_.join();
      }
    }
  }

  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // True when queued; false once the worker is stopped.
  bool Post(T message) {
    std::unique_lock lock(mutex_);
    const auto deadline = pw::chrono::SystemClock::now() + kPostTimeout;
    while (true) {
      if (!running_) return false;
      if (queue_size_ < bound_) break;
      const bool room = not_full_.wait_until(lock, deadline,
                                             [this] { return !running_ || queue_size_ < bound_; });
      if (room) continue;
      if (!running_) return false;
      if (queue_size_ < bound_) break;
      LogFatal(log_tag_, "Post: Timeout, no space in the message queue.");
    }
    queue_.push_back(std::move(message));
    ++queue_size_;
    not_empty_.notify_one();
    return true;
  }

  // Queues `message` only when there is room now: never waits. False when
  // the queue is full or the worker stopped.
  bool TryPost(T message) {
    std::lock_guard lock(mutex_);
    if (!running_ || queue_size_ >= bound_) return false;
    queue_.push_back(std::move(message));
    ++queue_size_;
    not_empty_.notify_one();
    return true;
  }

  // Stops the worker and drops what is queued; a message being handled
  // finishes.
  void Stop() {
    std::lock_guard lock(mutex_);
    if (!running_) return;
    running_ = false;
    queue_.clear();
    queue_size_ = 0;
    not_empty_.notify_one();
    not_full_.notify_one();
  }

  size_t QueueSize() const { return queue_size_; }

  // Nothing queued and no message being handled: what a test that moves a
  // virtual clock waits for before it moves it again.
  bool IsIdleForTesting() {
    std::lock_guard lock(mutex_);
    return queue_.empty() && !handling_;
  }

 private:
  void RunWorkerLoop() {
    while (running_) {
      std::unique_lock lock(mutex_);
      not_empty_.wait(lock, [this] { return !queue_.empty() || !running_; });
      if (!queue_.empty() && running_) {
        T message = std::move(queue_.front());
        queue_.pop_front();
        --queue_size_;
        handling_ = true;
        lock.unlock();
        handler_(std::move(message));
        // A poster waiting for this slot re-checks under the lock.
        std::lock_guard relock(mutex_);
        handling_ = false;
        not_full_.notify_one();
      }
    }
  }

  std::function<void(T)> handler_;
  const size_t bound_;
  const char* log_tag_;
  std::deque<T> queue_;
  std::atomic<size_t> queue_size_{0};
  std::atomic<bool> running_{true};
  bool handling_ = false;
  std::mutex mutex_;
  pw::chrono::stl::ConditionVariable not_empty_;
  pw::chrono::stl::ConditionVariable not_full_;
  std::thread thread_;
};

}  // namespace bluetooth_hal::util
