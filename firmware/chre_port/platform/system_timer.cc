#include <mutex>

#include "chre/platform/system_timer.h"
#include "pw_assert/check.h"

namespace chre {
namespace {

vek::chre::platform::TimerWorker* sWorker = nullptr;

// Steady-clock ticks: 32768 per second = 64 per 1953125 ns.
constexpr uint64_t kTicksPerUnit = 64;
constexpr uint64_t kNanosecondsPerUnit = 1953125;

// What the worker gets: two pointers (8 bytes on the MCU).
struct TimerWork {
  void (*callback)(void* data);
  void* data;
};

void RunTimerWork(void* copy) {
  const auto* work = static_cast<const TimerWork*>(copy);
  work->callback(work->data);
}

}  // namespace

void SystemTimerBase::SetTimerWorker(vek::chre::platform::TimerWorker* worker) { sWorker = worker; }

uint64_t SystemTimerBase::NanosecondsToTicks(uint64_t delay_ns) {
  // ceil(delay * 64 / 1953125), without overflowing for long delays.
  const uint64_t whole = delay_ns / kNanosecondsPerUnit;
  const uint64_t rest = delay_ns % kNanosecondsPerUnit * kTicksPerUnit;
  return whole * kTicksPerUnit + rest / kNanosecondsPerUnit +
         (rest % kNanosecondsPerUnit != 0 ? 1 : 0);
}

SystemTimerBase::SystemTimerBase()
    : mSteadyTimer([this](vek::chrono::SteadyClock::time_point) { HandleTimerCallback(this); }) {}

void SystemTimerBase::HandleTimerCallback(void* context) {
  auto* self = static_cast<SystemTimerBase*>(context);
  PW_CHECK(sWorker, "Worker thread must exist");
  TimerWork work{nullptr, nullptr};
  {
    std::lock_guard lock(self->mLock);
    work.callback = self->mCallback;
    work.data = self->mData;
  }
  if (work.callback == nullptr) return;
  const vek::chre::platform::TimerWorker::Error err =
      sWorker->Enqueue(RunTimerWork, &work, sizeof(work));
  PW_CHECK(err == vek::chre::platform::TimerWorker::kErrNone);
}

SystemTimer::~SystemTimer() { cancel(); }

bool SystemTimer::init() { return true; }

bool SystemTimer::set(SystemTimerCallback* callback, void* data, Nanoseconds delay) {
  std::lock_guard lock(mLock);
  mSteadyTimer.Cancel();
  mCallback = callback;
  mData = data;
  mSteadyTimer.InvokeAfter(vek::chrono::SteadyClock::duration(
      static_cast<vek::chrono::SteadyClock::rep>(NanosecondsToTicks(delay.toRawNanoseconds()))));
  return true;
}

bool SystemTimer::cancel() {
  std::lock_guard lock(mLock);
  mSteadyTimer.Cancel();
  return true;
}

}  // namespace chre
