#include "health_service/health_services.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "fake_sensor_clients_manager.h"
#include "virtual_timers.h"

namespace vendor::norvale_hathwick::healthservices::implementation {
namespace {

using ::aidl::android::frameworks::stats::VendorAtom;
using ::aidl::android::frameworks::stats::VendorAtomValue;

std::string Dump(HealthServices& service) {
  char path[] = "/tmp/health_dump_XXXXXX";
  int fd = mkstemp(path);
  service.dump(fd, nullptr, 0);
  std::string text(4096, '\0');
  text.resize(static_cast<size_t>(pread(fd, text.data(), text.size(), 0)));
  close(fd);
  unlink(path);
  return text;
}

struct ServiceFixture : ::testing::Test {
  explicit ServiceFixture(
      std::chrono::milliseconds lock_timeout = std::chrono::milliseconds(5000)) {
    HealthServices::Options options;
    options.atoms = [this](const VendorAtom& atom) {
      atoms.push_back(atom);
      return true;
    };
    options.timers = &timers;
    options.flags = CapabilityFlagsForDeviceType(2);
    options.request_lock_timeout = lock_timeout;
    service = ndk::SharedRefBase::make<HealthServices>(options);
    manager->supported = {SensorDataType::kHeartRate, SensorDataType::kAutoStart};
    EXPECT_TRUE(service->Initialize([this] { ++registrations; },
                                    [this](HealthServices&, std::function<void()> registration) {
                                      registration();
                                      return std::unique_ptr<SensorClientsManager>(manager);
                                    }));
  }
  VirtualTimers timers;
  std::vector<VendorAtom> atoms;
  int registrations = 0;
  FakeSensorClientsManager* manager = new FakeSensorClientsManager();
  std::shared_ptr<HealthServices> service;
};

TEST_F(ServiceFixture, GolfShotDetectionIsUnsupportedAndCounted) {
  EXPECT_EQ(Dump(*service),
            "Failed requests: 0\nmanager\n#######################\nFlushController\n"
            "Number of requests in flush queue: 0\n");
  ndk::ScopedAStatus status = service->setGolfShotDetectionParams({});
  EXPECT_EQ(status.getExceptionCode(), EX_UNSUPPORTED_OPERATION);
  EXPECT_EQ(service->failed_requests(), 1u);
  ASSERT_EQ(atoms.size(), 1u);
  EXPECT_EQ(atoms[0].atomId, 100206);
  EXPECT_EQ(atoms[0].reverseDomainName, "com.norvale.zandrel");
  ASSERT_EQ(atoms[0].values.size(), 4u);
  EXPECT_GT(atoms[0].values[0].get<VendorAtomValue::Tag::longValue>(), 0);
  EXPECT_EQ(atoms[0].values[1].get<VendorAtomValue::Tag::intValue>(), 4);
  EXPECT_EQ(atoms[0].values[2].get<VendorAtomValue::Tag::intValue>(), 20);
  EXPECT_EQ(atoms[0].values[3].get<VendorAtomValue::Tag::intValue>(), 1462);
  EXPECT_EQ(Dump(*service).rfind(
                "Failed requests: 1\nLast request failed in func setGolfShotDetectionParams "
                "line#: 1462 ts: ",
                0),
            0u);
}

TEST_F(ServiceFixture, QueriesAndSetters) {
  EXPECT_EQ(registrations, 1);
  std::vector<hs::DataType> metrics;
  ASSERT_TRUE(service->getSupportedMetrics(&metrics).isOk());
  EXPECT_EQ(metrics, (std::vector<hs::DataType>{hs::DataType::HEART_RATE_BPM,
                                                hs::DataType::AUTO_START_DETECTION}));
  // Clients built later (the MCU's nanoapps announced themselves) are asked
  // again: the answer follows them.
  manager->supported.push_back(SensorDataType::kStepsPerMinute);
  ASSERT_TRUE(service->getSupportedMetrics(&metrics).isOk());
  EXPECT_EQ(metrics.size(), 3u);
  hs::AutoStartCapabilities auto_start;
  ASSERT_TRUE(service->getAutoStartCapabilities(&auto_start).isOk());
  EXPECT_EQ(auto_start.capabilities.size(), 6u);
  hs::ConnectedDevicesCapabilities connected;
  ASSERT_TRUE(service->getConnectedDevicesCapabilities(&connected).isOk());
  EXPECT_EQ(connected.supportedDeviceTypes, std::vector<uint8_t>{0});
  hs::AggregationCapabilities aggregation;
  ASSERT_TRUE(service->getAggregationCapabilities(&aggregation).isOk());
  EXPECT_EQ(aggregation.supportedAggregationTypes, (std::vector<uint8_t>{0, 1}));

  EXPECT_TRUE(service->setTestMode(true).isOk());
  EXPECT_TRUE(service->setSwimmingPoolLength(25).isOk());
  EXPECT_EQ(manager->pool_length, 25.0f);
  manager->accept = false;
  EXPECT_EQ(service->setSwimmingPoolLengthMeters(50.0f).getExceptionCode(), EX_SERVICE_SPECIFIC);
  EXPECT_EQ(service->setOemCustomConfiguration(1, {}).getExceptionCode(), EX_SERVICE_SPECIFIC);
  ASSERT_EQ(atoms.size(), 2u);
  EXPECT_EQ(atoms[0].values[3].get<VendorAtomValue::Tag::intValue>(), 1450);
  EXPECT_EQ(atoms[1].values[3].get<VendorAtomValue::Tag::intValue>(), 1476);
}

TEST_F(ServiceFixture, StopTrackingMapsAndExpands) {
  ASSERT_TRUE(service->stopTracking({hs::DataType::SPEED_STATS}).isOk());
  ASSERT_EQ(manager->stopped.size(), 1u);
  EXPECT_EQ(manager->stopped[0], (std::vector<SensorDataType>{SensorDataType::kSpeedStats,
                                                              SensorDataType::kDistanceWorkout}));
  EXPECT_EQ(service->stopTracking({}).getExceptionCode(), EX_ILLEGAL_ARGUMENT);
}

struct ShortLockFixture : ServiceFixture {
  ShortLockFixture() : ServiceFixture(std::chrono::milliseconds(0)) {}
};

TEST_F(ShortLockFixture, ACallHeldByTheRequestLockFailsWithItsSite) {
  manager->hold_stop = true;
  std::thread holder([this] { (void)service->stopTracking({hs::DataType::SPEED}); });
  manager->WaitUntilStopping();
  EXPECT_EQ(service->stopTracking({hs::DataType::SPEED}).getExceptionCode(), EX_SERVICE_SPECIFIC);
  manager->Release();
  holder.join();
  ASSERT_EQ(atoms.size(), 1u);
  EXPECT_EQ(atoms[0].values[1].get<VendorAtomValue::Tag::intValue>(), 1);
  EXPECT_EQ(atoms[0].values[3].get<VendorAtomValue::Tag::intValue>(), 891);
}

}  // namespace
}  // namespace vendor::norvale_hathwick::healthservices::implementation
