#pragma once

// A DelayedRunner on a clock the test moves: tasks run when Advance passes
// their time, and a wait ends when AdvanceWait passes its deadline.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "display_offload_service/display_offload_transport.h"

namespace vendor::norvale_hathwick::displayoffload3::testing {

using std::chrono::milliseconds;

class ManualRunner final : public DelayedRunner {
 public:
  struct State {
    milliseconds now{0};
    std::optional<milliseconds> due;
    std::function<void()> task;
    std::vector<milliseconds> delays;
    // The wait in progress, published before `waiting` is set; `now` moves
    // under its mutex while one is in progress (see AdvanceWait).
    std::mutex* wait_mutex = nullptr;
    std::condition_variable* wait_ready = nullptr;
    std::atomic<bool> waiting{false};
  };
  explicit ManualRunner(State& state) : state_(state) {}
  void RunAfter(milliseconds delay, std::function<void()> task) override {
    state_.delays.push_back(delay);
    state_.due = state_.now + delay;
    state_.task = std::move(task);
  }
  void Cancel() override {
    state_.due.reset();
    state_.task = nullptr;
  }
  bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& ready,
               milliseconds timeout, const std::function<bool()>& done) override {
    const milliseconds deadline = state_.now + timeout;
    state_.wait_mutex = lock.mutex();
    state_.wait_ready = &ready;
    state_.waiting = true;
    ready.wait(lock, [&] { return done() || state_.now >= deadline; });
    state_.waiting = false;
    return done();
  }

 private:
  State& state_;
};

inline void Advance(ManualRunner::State& clock, milliseconds by) {
  clock.now += by;
  if (clock.due.has_value() && *clock.due <= clock.now) {
    clock.due.reset();
    std::function<void()> task = std::move(clock.task);
    clock.task = nullptr;
    task();
  }
}

// Moves the clock while another thread waits in ManualRunner::WaitFor.
inline void AdvanceWait(ManualRunner::State& clock, milliseconds by) {
  while (!clock.waiting) std::this_thread::yield();
  {
    std::lock_guard lock(*clock.wait_mutex);
    clock.now += by;
  }
  clock.wait_ready->notify_all();
}

}  // namespace vendor::norvale_hathwick::displayoffload3::testing
