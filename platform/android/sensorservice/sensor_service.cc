/*
 * Fans each posted sample out to the clients that enabled its sensor, and tells the owner when a
 * sensor's use starts or ends. A queue holds the service strongly while the service holds its
 * queues weakly, so the client's reference decides how long a queue lives. Each queue guards its
 * own set of enabled sensors. The service's lock is taken first and a queue's inside it, so queues
 * call `Changed` only after releasing their own.
 */
#include "vek/sensorservice/sensor_service.h"

#include <aidl/android/frameworks/sensorservice/BnEventQueue.h>

#include <algorithm>
#include <set>

namespace vek::sensorservice {

// One client's queue: the sensors it enabled and its callback.
class EventQueue : public ss::BnEventQueue {
 public:
  EventQueue(std::shared_ptr<SensorService> service,
             std::shared_ptr<ss::IEventQueueCallback> callback)
      : service_(std::move(service)), callback_(std::move(callback)) {}

  ~EventQueue() override {
    std::set<int32_t> enabled;
    {
      std::lock_guard lock(mutex_);
      enabled.swap(enabled_);
    }
    // By now the weak references to this queue have expired, so `Changed` no longer counts it and
    // reports a sensor off unless another queue has it enabled.
    for (int32_t handle : enabled) service_->Changed(handle);
  }

  ndk::ScopedAStatus enableSensor(int32_t handle, int32_t sampling_period_us,
                                  int64_t /*max_batch_report_latency_us*/) override {
    if (!service_->Known(handle) || sampling_period_us < 0) {
      return ndk::ScopedAStatus::fromExceptionCode(EX_ILLEGAL_ARGUMENT);
    }
    {
      std::lock_guard lock(mutex_);
      enabled_.insert(handle);
    }
    // Called with `mutex_` released: `Changed` comes back to `Enabled` on this queue, which would
    // lock the same non-recursive mutex again.
    service_->Changed(handle);
    return ndk::ScopedAStatus::ok();
  }

  ndk::ScopedAStatus disableSensor(int32_t handle) override {
    if (!service_->Known(handle)) {
      return ndk::ScopedAStatus::fromExceptionCode(EX_ILLEGAL_ARGUMENT);
    }
    {
      std::lock_guard lock(mutex_);
      enabled_.erase(handle);
    }
    service_->Changed(handle);
    return ndk::ScopedAStatus::ok();
  }

  bool Enabled(int32_t handle) {
    std::lock_guard lock(mutex_);
    return enabled_.count(handle) != 0;
  }

  // False when the client is gone.
  bool Deliver(const ss::SensorEvent& event) { return callback_->onEvent(event).isOk(); }

  void DisableAll() {
    std::lock_guard lock(mutex_);
    enabled_.clear();
  }

 private:
  const std::shared_ptr<SensorService> service_;
  const std::shared_ptr<ss::IEventQueueCallback> callback_;
  std::mutex mutex_;
  std::set<int32_t> enabled_;  // guarded by mutex_
};

SensorService::SensorService(std::vector<ss::SensorInfo> sensors, EnabledListener listener)
    : sensors_(std::move(sensors)), listener_(std::move(listener)) {}

ndk::ScopedAStatus SensorService::getSensorList(std::vector<ss::SensorInfo>* result) {
  *result = sensors_;
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus SensorService::createEventQueue(
    const std::shared_ptr<ss::IEventQueueCallback>& callback,
    std::shared_ptr<ss::IEventQueue>* result) {
  if (callback == nullptr) {
    return ndk::ScopedAStatus::fromExceptionCode(EX_ILLEGAL_ARGUMENT);
  }
  // `ref` yields a shared pointer to this object, so the service must itself have been made with
  // `SharedRefBase::make`.
  auto queue = ndk::SharedRefBase::make<EventQueue>(ref<SensorService>(), callback);
  {
    std::lock_guard lock(mutex_);
    // Expired entries linger until a pruning such as this one, which is why the other loops check
    // `lock()` for null.
    std::erase_if(queues_, [](const std::weak_ptr<EventQueue>& q) { return q.expired(); });
    queues_.push_back(queue);
  }
  *result = queue;
  return ndk::ScopedAStatus::ok();
}

int SensorService::Post(const ss::SensorEvent& event) {
  // Strong references taken under the lock keep the queues alive while the callbacks run without
  // it, so a slow client does not hold up other calls on the service.
  std::vector<std::shared_ptr<EventQueue>> targets;
  {
    std::lock_guard lock(mutex_);
    for (const auto& weak : queues_) {
      if (auto queue = weak.lock(); queue != nullptr && queue->Enabled(event.sensorHandle)) {
        targets.push_back(queue);
      }
    }
  }
  int delivered = 0;
  for (const auto& queue : targets) {
    if (queue->Deliver(event)) {
      ++delivered;
      continue;
    }
    // The client is gone: its queue samples nothing more.
    queue->DisableAll();
    {
      std::lock_guard lock(mutex_);
      std::erase_if(queues_, [&](const std::weak_ptr<EventQueue>& q) {
        return q.expired() || q.lock() == queue;
      });
    }
    Changed(event.sensorHandle);
  }
  return delivered;
}

bool SensorService::IsEnabled(int32_t handle) {
  std::lock_guard lock(mutex_);
  for (const auto& weak : queues_) {
    if (auto queue = weak.lock(); queue != nullptr && queue->Enabled(handle)) return true;
  }
  return false;
}

bool SensorService::Known(int32_t handle) const {
  return std::any_of(sensors_.begin(), sensors_.end(),
                     [handle](const ss::SensorInfo& s) { return s.handle == handle; });
}

void SensorService::Changed(int32_t handle) {
  // With two queues enabling sensor 9 in turn, the first finds it enabled but unreported and calls
  // the listener; the second finds it already reported and returns.
  bool enabled = IsEnabled(handle);
  {
    std::lock_guard lock(mutex_);
    auto at = std::find(reported_enabled_.begin(), reported_enabled_.end(), handle);
    bool reported = at != reported_enabled_.end();
    if (reported == enabled) return;
    if (enabled) {
      reported_enabled_.push_back(handle);
    } else {
      reported_enabled_.erase(at);
    }
  }
  if (listener_) listener_(handle, enabled);
}

}  // namespace vek::sensorservice
