#include "health_service/timer.h"

#include <signal.h>
#include <time.h>

#include <map>
#include <mutex>
#include <utility>

namespace vendor::norvale_hathwick::healthservices::implementation {
namespace {

// An expiry runs on a thread of its own and may race with the timer's
// destruction: it finds its timer through a registry by number, and runs the
// action under the timer's own lock, which the destructor takes after the
// timer left the registry and where it clears the action, so no action runs
// once destruction has finished.
struct TimerState {
  std::mutex action_mutex;
  std::function<void()> action;
};

std::mutex& RegistryMutex() {
  static std::mutex* mutex = new std::mutex();
  return *mutex;
}

std::map<int, std::shared_ptr<TimerState>>& Registry() {
  static auto* registry = new std::map<int, std::shared_ptr<TimerState>>();
  return *registry;
}

class PosixTimer final : public Timer {
 public:
  explicit PosixTimer(std::function<void()> action) : state_(std::make_shared<TimerState>()) {
    state_->action = std::move(action);
    {
      std::lock_guard lock(RegistryMutex());
      static int next_id = 0;
      id_ = ++next_id;
      Registry()[id_] = state_;
    }
    sigevent event{};
    event.sigev_notify = SIGEV_THREAD;
    event.sigev_value.sival_int = id_;
    event.sigev_notify_function = &PosixTimer::Expired;
    created_ = timer_create(CLOCK_BOOTTIME, &event, &timer_) == 0;
  }
  ~PosixTimer() override {
    if (created_) timer_delete(timer_);
    {
      std::lock_guard lock(RegistryMutex());
      Registry().erase(id_);
    }
    std::lock_guard wait_for_running_action(state_->action_mutex);
    state_->action = nullptr;
  }

  bool Start(uint64_t duration_ns) override { return Arm(duration_ns); }
  bool Cancel() override { return Arm(0); }

 private:
  bool Arm(uint64_t duration_ns) {
    if (!created_) return false;
    itimerspec spec{};
    spec.it_value.tv_sec = static_cast<time_t>(duration_ns / 1000000000u);
    spec.it_value.tv_nsec = static_cast<long>(duration_ns % 1000000000u);
    return timer_settime(timer_, 0, &spec, nullptr) == 0;
  }
  static void Expired(sigval value) {
    std::shared_ptr<TimerState> state;
    {
      std::lock_guard lock(RegistryMutex());
      auto it = Registry().find(value.sival_int);
      if (it == Registry().end()) return;
      state = it->second;
    }
    std::lock_guard lock(state->action_mutex);
    if (state->action) state->action();
  }

  std::shared_ptr<TimerState> state_;
  int id_ = 0;
  timer_t timer_{};
  bool created_ = false;
};

class PosixTimerFactory final : public TimerFactory {
 public:
  std::unique_ptr<Timer> Create(std::function<void()> action) override {
    return std::make_unique<PosixTimer>(std::move(action));
  }
};

}  // namespace

TimerFactory& PosixTimers() {
  static PosixTimerFactory* factory = new PosixTimerFactory();
  return *factory;
}

}  // namespace vendor::norvale_hathwick::healthservices::implementation
