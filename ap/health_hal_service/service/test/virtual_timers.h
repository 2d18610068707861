/*
 * Keeps every timer's state in a list that the factory shares with the timer it hands out. Start
 * and Cancel only write expiry and armed in that state, and nothing fires until Advance searches
 * the list. The mutex guards the list and the states, but is released while an action runs.
 */
#pragma once

// Timers on a clock the test moves: Advance runs, on the test's thread and in
// expiry order, the action of every timer whose time has come.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "health_service/timer.h"

namespace vendor::norvale_hathwick::healthservices::implementation {

class VirtualTimers final : public TimerFactory {
 public:
  std::unique_ptr<Timer> Create(std::function<void()> action) override {
    auto state = std::make_shared<State>();
    state->action = std::move(action);
    std::lock_guard lock(mutex_);
    states_.push_back(state);
    return std::make_unique<VirtualTimer>(this, state);
  }

  uint64_t now_ns() const { return now_ns_; }
  bool armed(size_t index) const { return states_.at(index)->armed; }

  void Advance(uint64_t ns) {
    uint64_t end = now_ns_ + ns;
    for (;;) {
      std::shared_ptr<State> next;
      {
        std::lock_guard lock(mutex_);
        for (const auto& s : states_) {
          // The strict comparison lets the timer created first win when two expire at the same
          // time.
          if (s->armed && s->expiry <= end && (!next || s->expiry < next->expiry)) next = s;
        }
        if (!next) break;
        now_ns_ = next->expiry;
        // Disarmed before the action runs, so an action may start its own timer again; if the new
        // expiry is still within end, it fires again in this same call.
        next->armed = false;
      }
      next->action();
    }
    now_ns_ = end;
  }

 private:
  struct State {
    std::function<void()> action;
    uint64_t expiry = 0;
    bool armed = false;
  };
  class VirtualTimer final : public Timer {
   public:
    VirtualTimer(VirtualTimers* owner, std::shared_ptr<State> state)
        : owner_(owner), state_(std::move(state)) {}
    // Takes the owner's mutex, so the factory must outlive its timers.
    ~VirtualTimer() override { Cancel(); }
    bool Start(uint64_t duration_ns) override {
      std::lock_guard lock(owner_->mutex_);
      state_->expiry = owner_->now_ns_ + duration_ns;
      state_->armed = true;
      return true;
    }
    bool Cancel() override {
      std::lock_guard lock(owner_->mutex_);
      state_->armed = false;
      return true;
    }

   private:
    VirtualTimers* owner_;
    std::shared_ptr<State> state_;
  };

  std::mutex mutex_;
  std::vector<std::shared_ptr<State>> states_;
  uint64_t now_ns_ = 0;
};

}  // namespace vendor::norvale_hathwick::healthservices::implementation
