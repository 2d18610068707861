/*
 * Runs a callback once after a delay, on a virtual alarm when the process uses the virtual clock
 * and on a POSIX timer otherwise. The constructor makes that choice, and ArmOnce and the
 * destructor follow it by testing virtual_alarm. The callback lives in a shared State, so an
 * expiry thread that starts late still has something valid to look at.
 */
#include "bluetooth_hal/legacy/common/alarm_timer.h"

#include <android/log.h>
#include <signal.h>
#include <time.h>

#include <mutex>
#include <utility>

#include "pw_chrono/system_clock.h"
#include "pw_chrono_stl/time_source.h"

namespace android::hardware::bluetooth {

struct AlarmTimer::State {
  std::mutex callback_mutex;
  std::function<void()> callback;
  bool created = false;
  timer_t timer{};
  std::unique_ptr<pw::chrono::stl::VirtualAlarm> virtual_alarm;
};

namespace {

constexpr char kTag[] = "veder.timer";

void Expired(sigval value) {
  auto* state = static_cast<std::shared_ptr<AlarmTimer::State>*>(value.sival_ptr);
  // Held for the whole callback, so the destructor can wait for a running one. The callback may
  // re-arm the timer, since ArmOnce takes no lock, but must not destroy it: the destructor would
  // lock the same mutex.
  std::lock_guard lock((*state)->callback_mutex);
  if ((*state)->callback) (*state)->callback();
}

}  // namespace

AlarmTimer::AlarmTimer(std::function<void()> callback) : state_(std::make_shared<State>()) {
  state_->callback = std::move(callback);
  if (pw::chrono::stl::UsesVirtualClock()) {
    // A raw pointer, because State owns the alarm: a shared_ptr captured here would make State
    // keep itself alive.
    State* state = state_.get();
    state_->virtual_alarm = std::make_unique<pw::chrono::stl::VirtualAlarm>([state] {
      std::function<void()> callback = state->callback;
      if (callback) callback();
    });
    state_->created = true;
    return;
  }
  // The expiry thread holds its own reference: a notification already on
  // its way when the timer is deleted still finds live state (cleared).
  // The holder is never freed, one per timer.
  auto* holder = new std::shared_ptr<State>(state_);
  sigevent event{};
  event.sigev_notify = SIGEV_THREAD;
  event.sigev_value.sival_ptr = holder;
  event.sigev_notify_function = &Expired;
  // The alarm clock counts suspended time and can wake the device, but needs a privilege. The
  // fallback also counts suspended time but does not wake it.
  if (timer_create(CLOCK_BOOTTIME_ALARM, &event, &state_->timer) == 0) {
    state_->created = true;
    return;
  }
  __android_log_print(ANDROID_LOG_INFO, kTag, "CLOCK_BOOTTIME_ALARM refused, using CLOCK_BOOTTIME");
  state_->created = timer_create(CLOCK_BOOTTIME, &event, &state_->timer) == 0;
}

AlarmTimer::~AlarmTimer() {
  if (state_->virtual_alarm) {
    state_->virtual_alarm.reset();
    return;
  }
  if (state_->created) timer_delete(state_->timer);
  // Deleting the timer first stops new expiries; the lock then waits out a running callback. A
  // notification that arrives later finds an empty function and does nothing.
  std::lock_guard wait_for_running_callback(state_->callback_mutex);
  state_->callback = nullptr;
}

bool AlarmTimer::created() const { return state_->created; }

bool AlarmTimer::ArmOnce(std::chrono::milliseconds delay) {
  if (!state_->created) return false;
  if (state_->virtual_alarm) {
    if (delay.count() <= 0) {
      state_->virtual_alarm->Cancel();
    } else {
      // for_at_least rounds up to whole ticks, so the alarm is not early.
      state_->virtual_alarm->ArmAt(pw::chrono::SystemClock::now() +
                                   pw::chrono::SystemClock::for_at_least(delay));
    }
    return true;
  }
  // it_interval stays zero, which makes the timer one-shot. 1500 ms becomes 1 s and 500000000 ns;
  // a delay of 0 leaves both parts zero, which disarms it, as Disarm relies on.
  itimerspec timing{};
  timing.it_value.tv_sec = static_cast<time_t>(delay.count() / 1000);
  timing.it_value.tv_nsec = static_cast<long>((delay.count() % 1000) * 1000000);
  return timer_settime(state_->timer, 0, &timing, nullptr) == 0;
}

bool AlarmTimer::Disarm() { return ArmOnce(std::chrono::milliseconds(0)); }

}  // namespace android::hardware::bluetooth
