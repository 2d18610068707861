#include "health_service/timer.h"

#include <signal.h>
#include <time.h>

#include <utility>

namespace vendor::norvale_hathwick::healthservices::implementation {
namespace {

class PosixTimer final : public Timer {
 public:
  explicit PosixTimer(std::function<void()> action) : action_(std::move(action)) {
    sigevent event{};
    event.sigev_notify = SIGEV_THREAD;
    event.sigev_value.sival_ptr = this;
    event.sigev_notify_function = &PosixTimer::Expired;
    created_ = timer_create(CLOCK_BOOTTIME, &event, &timer_) == 0;
  }
  ~PosixTimer() override {
    if (created_) timer_delete(timer_);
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
    auto* self = static_cast<PosixTimer*>(value.sival_ptr);
    if (self->action_) self->action_();
  }

  std::function<void()> action_;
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
