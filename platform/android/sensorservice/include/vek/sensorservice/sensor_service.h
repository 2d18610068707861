#pragma once

// The sensor service (vek_sensor_service) as a library: it serves
// "android.frameworks.sensorservice.ISensorManager/default" with a fixed
// list of sensors and hands each posted sample to every event queue that
// has its sensor enabled. What feeds the samples (a test's script, the
// MCU's sensors) is its owner's; the owner learns through the enabled
// listener when a sensor's first queue enables it and its last one stops.
//
// Binder threads call the interface; Post and IsEnabled may be called from
// any thread. A queue whose client has gone (a failed call on its callback,
// or its binder released) is dropped.

#include <aidl/android/frameworks/sensorservice/BnSensorManager.h>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace vek::sensorservice {

namespace ss = ::aidl::android::frameworks::sensorservice;

inline constexpr char kSensorServiceInstance[] =
    "android.frameworks.sensorservice.ISensorManager/default";

class EventQueue;

class SensorService : public ss::BnSensorManager {
 public:
  // Told (outside the service's lock) when `handle` goes from no queue to
  // some queue enabling it, and back.
  using EnabledListener = std::function<void(int32_t handle, bool enabled)>;

  explicit SensorService(std::vector<ss::SensorInfo> sensors, EnabledListener listener = {});

  ndk::ScopedAStatus getSensorList(std::vector<ss::SensorInfo>* result) override;
  ndk::ScopedAStatus createEventQueue(const std::shared_ptr<ss::IEventQueueCallback>& callback,
                                      std::shared_ptr<ss::IEventQueue>* result) override;

  // Hands `event` to the queues that have its sensor enabled; returns how
  // many took it.
  int Post(const ss::SensorEvent& event);
  bool IsEnabled(int32_t handle);

 private:
  friend class EventQueue;
  bool Known(int32_t handle) const;
  // Tells the listener about `handle` if whether it is enabled changed.
  void Changed(int32_t handle);

  const std::vector<ss::SensorInfo> sensors_;
  const EnabledListener listener_;
  std::mutex mutex_;
  std::vector<std::weak_ptr<EventQueue>> queues_;  // guarded by mutex_
  std::vector<int32_t> reported_enabled_;          // guarded by mutex_
};

}  // namespace vek::sensorservice
