// The listener in another process: linked to death when set, and its death
// stops all tracking and clears it.

#include <android/binder_manager.h>
#include <gtest/gtest.h>

#include "fake_sensor_clients_manager.h"
#include "health_service/health_services.h"
#include "recording_listener.h"
#include "test_util.h"
#include "virtual_timers.h"

namespace vendor::norvale_hathwick::healthservices::implementation {
namespace {

using vek::binder_ndk::testing::ChildProcess;

TEST(HealthServicesListener, DeathStopsTracking) {
  vek::binder_ndk::testing::TestRoot();
  VirtualTimers timers;
  HealthServices::Options options;
  options.atoms = [](const auto&) { return true; };
  options.timers = &timers;
  auto service = ndk::SharedRefBase::make<HealthServices>(options);
  auto* manager = new FakeSensorClientsManager();
  manager->tracked = {SensorDataType::kHeartRate, SensorDataType::kSpeed};
  ASSERT_TRUE(service->Initialize([] {},
                                  [&](HealthServices&, std::function<void()>) {
                                    return std::unique_ptr<SensorClientsManager>(manager);
                                  }));

  ChildProcess listener_process({HEALTH_LISTENER_PROCESS});
  std::string name = std::string(hs::IHealthServicesCallback::descriptor) + "/test";
  auto listener = hs::IHealthServicesCallback::fromBinder(
      ndk::SpAIBinder(AServiceManager_waitForService(name.c_str())));
  ASSERT_NE(listener, nullptr);
  ASSERT_TRUE(listener->isRemote());
  ASSERT_TRUE(service->setDataListener(listener).isOk());

  listener_process.Stop();
  manager->WaitForStops(1);
  EXPECT_EQ(manager->stopped[0],
            (std::vector<SensorDataType>{SensorDataType::kHeartRate, SensorDataType::kSpeed}));
  // The batch lost its listener too: a flush sends nothing anywhere.
  service->batch().OnDataUpdate({hs::DataUpdate{}});
  service->batch().Flush();
  EXPECT_EQ(service->batch().pending(), 0u);
}

TEST(HealthServicesListener, ALocalListenerCannotBeWatched) {
  vek::binder_ndk::testing::TestRoot();
  VirtualTimers timers;
  HealthServices::Options options;
  options.atoms = [](const auto&) { return true; };
  options.timers = &timers;
  auto service = ndk::SharedRefBase::make<HealthServices>(options);
  service->Initialize(
      [] {},
      [](HealthServices&, std::function<void()>) {
        return std::unique_ptr<SensorClientsManager>(new FakeSensorClientsManager());
      });
  auto local = ndk::SharedRefBase::make<RecordingListener>();
  EXPECT_EQ(service->setDataListener(local).getExceptionCode(), EX_TRANSACTION_FAILED);
  EXPECT_TRUE(service->setDataListener(nullptr).isOk());
}

}  // namespace
}  // namespace vendor::norvale_hathwick::healthservices::implementation
