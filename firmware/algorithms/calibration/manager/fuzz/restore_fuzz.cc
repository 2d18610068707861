// Restored calibrations are outside input: the parameters that the
// calibration interface kept for the accelerometer, the gyroscope and the
// magnetometer (72 bytes each, in that order, as the store loads them), and
// then a stream of sensor readings (17 bytes each: a kind byte, a 32-bit time
// step in microseconds and three floats) for the manager to process.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ash/ash.h"
#include "calibration/manager/calibration_manager.h"
#include "chre/sensor.h"
#include "pw_assert/check.h"

extern "C" void __xrb_assert_func(const char* file, int line, const char* expression) {
  PW_CRASH("%s:%d: %s", file, line, expression);
}

namespace {

ashCalParams g_stored[3];
bool g_present[3];

int slotOf(uint8_t type) { return type == 1 ? 0 : type == 6 ? 1 : 2; }

}  // namespace

extern "C" bool ashSetCalibration(uint8_t, const ashCalInfo*) { return true; }
extern "C" bool ashSaveCalibrationParams(uint8_t, const ashCalParams*) { return true; }
extern "C" bool ashLoadCalibrationParams(uint8_t type, uint8_t, ashCalParams* params) {
  if (!g_present[slotOf(type)]) return false;
  *params = g_stored[slotOf(type)];
  return true;
}

namespace online_calibration {
namespace {

// Every sensor present (handle = type), nothing enabled by others.
class Hub final : public ContextHubApi {
 public:
  bool SensorFind(uint8_t type, uint8_t, uint32_t* handle) override {
    *handle = type;
    return true;
  }
  bool GetSamplingStatus(uint32_t, chreSensorSamplingStatus* status) override {
    status->enabled = false;
    return true;
  }
  bool SensorConfigure(uint32_t, uint8_t, uint64_t, uint64_t) override { return true; }
  uint32_t TimerSet(uint64_t, const void*, bool) override { return 1; }
  bool TimerCancel(uint32_t) override { return true; }
  void ConfigureDebugDumpEvent(bool) override {}
  uint64_t Now() override { return now; }
  Print DebugDumpLog() override { return nullptr; }
  uint64_t now = 1000000000;
};

constexpr uint8_t kHandles[] = {kChreAccelerometerUncal, kChreGyroscopeUncal,
                                kChreMagnetometerUncal, kChreAccelTemperature, kChreStepCounter};
constexpr SensorType kTypes[] = {SensorType::kAccelerometer, SensorType::kGyroscope,
                                 SensorType::kMagnetometer, SensorType::kTemperature,
                                 SensorType::kStepCount};

}  // namespace
}  // namespace online_calibration

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace online_calibration;
  for (int i = 0; i < 3; ++i) {
    g_present[i] = size >= sizeof(ashCalParams);
    if (g_present[i]) {
      std::memcpy(&g_stored[i], data, sizeof(ashCalParams));
      data += sizeof(ashCalParams);
      size -= sizeof(ashCalParams);
    }
  }
  static Hub hub;
  // One wrapper for the process; Initialize starts every calibration anew.
  static ImuCalWrapper* wrapper = new ImuCalWrapper(hub);
  if (!wrapper->Initialize()) return 0;
  uint64_t t = 1000000000;
  constexpr size_t kReading = 17;
  for (; size >= kReading; data += kReading, size -= kReading) {
    const uint8_t kind = data[0] % 5;
    uint32_t step_us;
    std::memcpy(&step_us, data + 1, 4);
    t += uint64_t{step_us % 1000000} * 1000;
    SensorData sample;
    sample.timestamp_nanos = t;
    std::memcpy(sample.data, data + 5, 12);
    sample.type = kTypes[kind];
    wrapper->manager().ProcessSample(sample, kHandles[kind]);
  }
  return 0;
}
