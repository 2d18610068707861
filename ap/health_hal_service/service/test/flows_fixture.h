/*
 * Starts a HealthServices on a FakeSensorClientsManager so that a test can send requests and
 * sensor events in and check what comes out in the manager's records, the listener and the failure
 * atoms. Time moves only when a test advances 'timers'. The helpers below build the events that
 * tests feed to the service.
 */
#pragma once

// The service on a recording sensor clients manager, timers on the test's
// clock and a recording listener, for the request-flow tests.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "fake_sensor_clients_manager.h"
#include "health_service/health_services.h"
#include "recording_listener.h"
#include "virtual_timers.h"

namespace vendor::norvale_hathwick::healthservices::implementation {

struct FlowsFixture : ::testing::Test {
  FlowsFixture() {
    HealthServices::Options options;
    options.atoms = [this](const ::aidl::android::frameworks::stats::VendorAtom& atom) {
      atoms.push_back(atom);
      return true;
    };
    options.timers = &timers;
    options.flags = CapabilityFlagsForDeviceType(2);
    service = ndk::SharedRefBase::make<HealthServices>(options);
    // Set before Initialize, so whatever the service reads while starting finds these answers.
    manager->supported = {SensorDataType::kHeartRate, SensorDataType::kAutoStart,
                          SensorDataType::kSpeedStats, SensorDataType::kDistanceWorkout};
    manager->callback = service.get();
    EXPECT_TRUE(service->Initialize([] {},
                                    [this](HealthServices&, std::function<void()>) {
                                      // Ownership passes to the service here and 'manager' becomes
                                      // a borrowed pointer. A second run of this factory would
                                      // create a second owner.
                                      return std::unique_ptr<SensorClientsManager>(manager);
                                    }));
    // A local listener cannot be watched for death; it is kept all the same.
    (void)service->setDataListener(listener);
  }

  // The site of the last failed-request atom.
  int32_t LastSite() const {
    using ::aidl::android::frameworks::stats::VendorAtomValue;
    // Gives 0 when no atom has been recorded, so a missing failure does not match a nonzero site.
    return atoms.empty() ? 0 : atoms.back().values[3].get<VendorAtomValue::Tag::intValue>();
  }

  // Declared before 'service' and therefore destroyed after it, since the service is given
  // pointers to 'timers' and, through the lambda, to 'atoms'.
  VirtualTimers timers;
  std::vector<::aidl::android::frameworks::stats::VendorAtom> atoms;
  FakeSensorClientsManager* manager = new FakeSensorClientsManager();
  std::shared_ptr<RecordingListener> listener = ndk::SharedRefBase::make<RecordingListener>();
  std::shared_ptr<HealthServices> service;
};

inline SensorEvent MetricEvent(SensorDataType type, uint64_t time_ns, float value) {
  SensorEvent event;
  event.sensor_data_type = type;
  event.time_stamp_ns = time_ns;
  event.accuracy = 3;
  event.value = value;
  return event;
}

// Only the goal id is filled in; the other threshold fields stay 0.
inline SensorEvent GoalEvent(SensorDataType type, int32_t goal_id, uint64_t time_ns) {
  SensorEvent event;
  event.sensor_data_type = type;
  event.time_stamp_ns = time_ns;
  event.value = ThresholdEvent{goal_id, 0, 0, 0};
  return event;
}

}  // namespace vendor::norvale_hathwick::healthservices::implementation
