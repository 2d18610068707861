#include "fitness_testing/fitness_testing.h"

#include <cstdio>
#include <cstring>
#include <fstream>

#include <unistd.h>

#include "chre/core/event_loop_manager.h"
#include "chre/core/sensor_request_manager.h"
#include "fitness_common/chre_services.h"
#include "gtest/gtest.h"
#include "nanoapp_test/injection.h"

namespace fitness::testing {
namespace {

constexpr uint8_t kAllTypes[] = {CHRE_SENSOR_TYPE_ACCELEROMETER,
                                 CHRE_SENSOR_TYPE_GYROSCOPE,
                                 CHRE_SENSOR_TYPE_PRESSURE,
                                 CHRE_SENSOR_TYPE_STEP_COUNTER,
                                 kSensorHeartRate,
                                 kSensorOnBody,
                                 kSensorCadence};

std::mutex gDumpMutex;
std::string gDump;

}  // namespace

SensorPlatform::SensorPlatform(nanoapp_test::Harness& harness, std::vector<uint8_t> types)
    : harness_(harness), types_(std::move(types)) {
  if (types_.empty()) types_.assign(std::begin(kAllTypes), std::end(kAllTypes));
  harness_.runtime().RunOnLoop([this] {
    chre::SensorRequestManagerSingleton::init(*this);
    chre::SensorRequestManagerSingleton::get()->init();
  });
}

SensorPlatform::~SensorPlatform() {
  harness_.runtime().RunOnLoop([] { chre::SensorRequestManagerSingleton::deinit(); });
}

chre::DynamicVector<chre::Sensor> SensorPlatform::getSensors() {
  chre::DynamicVector<chre::Sensor> sensors;
  for (uint8_t type : types_) {
    sensors.emplace_back();
    // 0x13: continuous, passive supported, flushable; 1 ms minimum interval.
    sensors.back().initWithoutFramework(type, 0, 0x13, 1'000'000, "sensor");
  }
  return sensors;
}

bool SensorPlatform::configureSensor(chre::Sensor& sensor, const chre::SensorRequest& request) {
  std::lock_guard lock(mutex_);
  configures_.push_back({sensor.getSensorType(), static_cast<uint8_t>(request.getMode()),
                         request.getInterval(), request.getLatency()});
  return accept;
}

bool SensorPlatform::flush(const chre::Sensor&, uint32_t* id) {
  *id = 1;
  return true;
}

std::vector<SensorConfigure> SensorPlatform::Configures(uint8_t type) const {
  std::lock_guard lock(mutex_);
  std::vector<SensorConfigure> out;
  for (const SensorConfigure& c : configures_) {
    if (c.type == type) out.push_back(c);
  }
  return out;
}

std::string DebugDump(nanoapp_test::Harness& harness) {
  {
    std::lock_guard lock(gDumpMutex);
    gDump.clear();
  }
  harness.runtime().manager().getDebugDumpManager().trigger();
  chre_test::Runtime::Settle();
  std::lock_guard lock(gDumpMutex);
  return gDump;
}

namespace {
std::string RunProtoc(const std::vector<uint8_t>& bytes, const std::string& how) {
  // One file per process: tests run in parallel.
  const std::string path =
      std::string(VEK_TEST_OUTPUT_DIR) + "/protoc_input_" + std::to_string(getpid()) + ".pb";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  const std::string command = std::string(VEK_PROTOC) + " " + how + " < " + path;
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  char chunk[1024];
  size_t n;
  while ((n = fread(chunk, 1, sizeof(chunk), pipe)) > 0) out.append(chunk, n);
  EXPECT_EQ(pclose(pipe), 0) << command;
  std::remove(path.c_str());
  return out;
}
}  // namespace

std::string ProtocDecodeRaw(const std::vector<uint8_t>& bytes) {
  return RunProtoc(bytes, "--decode_raw");
}

std::string ProtocDecode(const std::vector<uint8_t>& bytes, const std::string& proto_dir,
                         const std::string& proto, const std::string& type) {
  return RunProtoc(bytes, "-I" + proto_dir + " --decode=" + type + " " + proto);
}

std::vector<PublishedActivity>& PublishedActivities() {
  static std::vector<PublishedActivity> published;
  return published;
}

}  // namespace fitness::testing

// The debug dump's way to the host: the tests read the text.
namespace chre {
void sendDebugDumpResultToHost(uint16_t /*hostClientId*/, const char* debugStr, size_t debugStrSize,
                               bool /*complete*/, uint32_t /*dataCount*/) {
  std::lock_guard lock(fitness::testing::gDumpMutex);
  if (debugStr != nullptr) fitness::testing::gDump.append(debugStr, debugStrSize);
}
}  // namespace chre

// The activity event extension of the runtime: tests read what was
// published.
bool chrexPublishArEvent(const void* event_data, uint16_t event_type) {
  if (event_type != 0x8004 || event_data == nullptr) return false;
  fitness::testing::PublishedActivity published;
  std::memcpy(&published.timestamp_ns, event_data, sizeof(published.timestamp_ns));
  std::memcpy(&published.activity, static_cast<const uint8_t*>(event_data) + 8,
              sizeof(published.activity));
  fitness::testing::PublishedActivities().push_back(published);
  return true;
}
