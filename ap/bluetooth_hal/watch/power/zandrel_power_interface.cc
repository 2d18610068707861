/*
 * Runs platform wake lock calls on a worker thread while the caller waits a bounded time for the
 * result. PostMessage numbers each request it queues and HandleTask counts them off in the same
 * order, so comparing completed_ with a request's number tells whether it is answered.
 */
#include "bluetooth_hal/watch/power/zandrel_power_interface.h"

#include <chrono>

#include "hardware_legacy/power.h"

namespace bluetooth_hal::zandrel::util::power {
namespace {

using bluetooth_hal::util::LogSeverity;
constexpr char kTag[] = "bluetooth_hal.zandrel.power_interface";

}  // namespace

void ZandrelPowerInterface::Enable() {
  bluetooth_hal::util::power::PowerInterface::RegisterPowerInterface(
      [] { return std::make_unique<ZandrelPowerInterfaceImpl>(); });
}

ZandrelPowerInterfaceImpl::ZandrelPowerInterfaceImpl() {
  SetClientLogTag("Zandrel Power Interface");
  worker_ = std::make_unique<bluetooth_hal::util::Worker<Task>>(
      [this](Task task) { HandleTask(task); }, kQueueCapacity, kTag);
  ClientLog(LogSeverity::kInfo, kTag) << "ZandrelPowerInterface is enabled";
}

// The worker goes first: a call it is in finishes before the fields go.
ZandrelPowerInterfaceImpl::~ZandrelPowerInterfaceImpl() { worker_.reset(); }

bool ZandrelPowerInterfaceImpl::AcquireWakelock() { return PostMessage(Task::kAcquireWakelock); }

bool ZandrelPowerInterfaceImpl::ReleaseWakelock() { return PostMessage(Task::kReleaseWakelock); }

bool ZandrelPowerInterfaceImpl::PostMessage(Task task) {
  // Posting and numbering share one lock, so numbers match queue order even with several callers.
  std::unique_lock lock(mutex_);
  if (!worker_->Post(task)) return false;
  // The worker takes the request only once this lock is released.
  const uint64_t request = ++posted_;
  // The request stays queued and may still be carried out, although the caller gets false.
  if (stuck_) return false;
  // The test is >= because a skipped request gets no completion of its own: with 3 and 4 queued
  // behind a hung 2, 3 is skipped and completed_ = 4 answers its waiter.
  const bool signalled = done_.wait_for(lock, std::chrono::milliseconds(kWaitTimeoutMs),
                                        [this, request] { return completed_ >= request; });
  if (!signalled) {
    ClientLog(LogSeverity::kError, kTag)
        << "Bluetooth wakelock thread is stuck! Skipping wakelock requests from the HAL";
    stuck_ = true;
    return false;
  }
  return true;
}

void ZandrelPowerInterfaceImpl::HandleTask(Task task) {
  uint64_t request = 0;
  {
    std::lock_guard lock(mutex_);
    request = ++taken_;
  }
  // Only the newest of the queued requests takes effect.
  if (worker_ && worker_->QueueSize() > 0) return;
  // Called without mutex_ held: wait_for must retake it to report a timeout, which a hung call
  // would otherwise prevent.
  if (task == Task::kAcquireWakelock) {
    acquire_wake_lock(PARTIAL_WAKE_LOCK, kWakelockName);
  } else {
    release_wake_lock(kWakelockName);
  }
  std::lock_guard lock(mutex_);
  completed_ = request;
  done_.notify_all();
  if (stuck_) {
    stuck_ = false;
    ClientLog(LogSeverity::kWarning, kTag) << "Recovering Bluetooth wakelock thread.";
  }
}

}  // namespace bluetooth_hal::zandrel::util::power
