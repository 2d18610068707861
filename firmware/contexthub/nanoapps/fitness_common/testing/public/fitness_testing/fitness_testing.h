#pragma once

// What the fitness nanoapp tests share on top of the nanoapp harness:
//  - Testable<App>: the nanoapp under test, which also runs a test's code
//    as its own event (Harness::runtime().RunInNanoapp), so calls into its
//    manager act for the nanoapp;
//  - SensorPlatform: the runtime's sensors over a recording platform that
//    offers every sensor type these nanoapps use and records each
//    configuration.
// The recording metric consumer and its samples: recording_consumer.h.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "chre/core/sensor.h"
#include "chre/platform/platform_sensor_manager.h"
#include "chre_test/test_nanoapp.h"
#include "nanoapp_test/harness.h"

namespace fitness::testing {

template <typename App>
class Testable : public App {
 public:
  using App::App;
  void DoHandleEvent(uint32_t sender, uint16_t type, const void* data) override {
    if (type == chre_test::kRunInNanoappEvent) {
      (*static_cast<const std::function<void()>*>(data))();
      return;
    }
    App::DoHandleEvent(sender, type, data);
  }
};

struct SensorConfigure {
  uint8_t type;
  uint8_t mode;  // chre::SensorMode
  uint64_t interval;
  uint64_t latency;
};

class SensorPlatform : public chre::PlatformSensorManager {
 public:
  // Installs the sensor manager on the harness's loop with the given sensor
  // types (all of this file's when empty).
  explicit SensorPlatform(nanoapp_test::Harness& harness, std::vector<uint8_t> types = {});
  ~SensorPlatform() override;

  void init() override {}
  chre::DynamicVector<chre::Sensor> getSensors() override;
  bool configureSensor(chre::Sensor& sensor, const chre::SensorRequest& request) override;
  bool flush(const chre::Sensor&, uint32_t* id) override;
  bool configureBiasEvents(const chre::Sensor&, bool, uint64_t) override { return true; }
  bool getThreeAxisBias(const chre::Sensor&, chreSensorThreeAxisData*) const override {
    return false;
  }

  std::vector<SensorConfigure> Configures(uint8_t type) const;
  bool accept = true;

 private:
  nanoapp_test::Harness& harness_;
  std::vector<uint8_t> types_;
  mutable std::mutex mutex_;
  std::vector<SensorConfigure> configures_;
};

// Activity events published through the runtime's extension (timestamp,
// activity), in order.
struct PublishedActivity {
  uint64_t timestamp_ns;
  uint32_t activity;
};
std::vector<PublishedActivity>& PublishedActivities();

// Runs a debug dump of the runtime and returns its text.
std::string DebugDump(nanoapp_test::Harness& harness);

// protoc over `bytes`: "--decode_raw", or "--decode=<type>" of `proto` in
// `proto_dir`; the text protoc prints (a failing protoc fails the test).
std::string ProtocDecodeRaw(const std::vector<uint8_t>& bytes);
std::string ProtocDecode(const std::vector<uint8_t>& bytes, const std::string& proto_dir,
                         const std::string& proto, const std::string& type);

}  // namespace fitness::testing
