#pragma once

// The injection layer: the nanoapp API calls whose runtime managers are not
// linked here (TFLM inference) end here. Each call is recorded as one line
// ("name(arg, ...)") and answered as the manager would: requests are
// accepted unless the test refuses them, inference results are scripted
// per model id and delivered as event 0x7000 when the nanoapp's request is
// made. GNSS and settings run on the runtime's managers (harness.h).
// Payload builders give the other inputs in their CHRE layout (sensor
// batches with delta timestamps, GNSS fixes, BLE advertisement reports,
// setting changes) for Harness::PostEvent. When a manager lands, its calls
// leave this layer and the same tests run over it.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

extern "C" {

struct chrexTflmInferenceRequest {
  const void* cookie;
  uint8_t modelId;
  uint32_t inputSize;
  const void* input;
};
struct chrexTflmInferenceResult {
  const void* cookie;
  bool success;
  uint32_t outputSize;
  const void* output;
};
bool chrexTflmRequestInference(const struct chrexTflmInferenceRequest* request);

}  // extern "C"

namespace nanoapp_test {

inline constexpr uint16_t kGnssRequestResultEvent = 0x0300;
inline constexpr uint16_t kGnssLocationEvent = 0x0301;
inline constexpr uint16_t kUserSettingChangedEvent = 0x0340;
inline constexpr uint16_t kBleAdvertisementEvent = 0x0351;
inline constexpr uint16_t kTflmInferenceResultEvent = 0x7000;

// A GNSS fix in its event layout.
struct GnssLocation {
  uint64_t timestamp_ms;  // UTC
  int32_t latitude_deg_e7;
  int32_t longitude_deg_e7;
  float altitude;
  float speed;
  float bearing;
  float accuracy;
  uint16_t flags;
  uint8_t source;
  uint8_t reserved;
  float altitude_accuracy;
  float speed_accuracy;
  float bearing_accuracy;
};
static_assert(sizeof(GnssLocation) == 48, "GNSS location event layout");

// One BLE advertisement report in its event layout.
struct BleAdvertisingReport {
  uint64_t timestamp_ns;
  uint8_t event_type;
  uint8_t address_type;
  uint8_t address[6];
  uint8_t primary_phy;
  uint8_t secondary_phy;
  uint8_t advertising_sid;
  int8_t tx_power;
  uint16_t periodic_interval;
  int8_t rssi;  // 127 unknown
  uint8_t direct_address_type;
  uint8_t direct_address[6];
  uint16_t data_length;
  const uint8_t* data;
  uint32_t reserved;
};
struct BleAdvertisementEvent {
  uint16_t reserved;
  uint16_t num_reports;
  const BleAdvertisingReport* reports;
};

class Injection {
 public:
  static Injection& Get();
  void Reset();

  // Calls made through this layer, one line each, in order.
  std::vector<std::string> calls;

  // Answers of the pending services.
  bool accept_requests = true;
  // Scripted inference results by model id: output bytes and success.
  struct ScriptedInference {
    std::vector<uint8_t> output;
    bool success = true;
  };
  std::map<uint8_t, std::vector<ScriptedInference>> inference_script;
};

// Payloads of the inputs a test delivers with Harness::PostEvent.
struct ThreeAxisReading {
  uint32_t delta_ns;
  float x, y, z;
};
std::vector<uint8_t> ThreeAxisBatch(uint64_t base_ns, uint32_t handle, uint8_t accuracy,
                                    const std::vector<ThreeAxisReading>& readings);
struct FloatReading {
  uint32_t delta_ns;
  float value;
};
std::vector<uint8_t> FloatBatch(uint64_t base_ns, uint32_t handle, uint8_t accuracy,
                                const std::vector<FloatReading>& readings);
struct Uint64Reading {
  uint32_t delta_ns;
  alignas(8) uint64_t value;  // placed as in the runtime's sample (also on i386)
};
std::vector<uint8_t> Uint64Batch(uint64_t base_ns, uint32_t handle, uint8_t accuracy,
                                 const std::vector<Uint64Reading>& readings);
std::vector<uint8_t> GnssFix(const GnssLocation& fix);
std::vector<uint8_t> SettingChange(uint8_t setting, uint8_t state);

// Health-metric samples that consumer doubles capture, in order.
struct CapturedSample {
  uint32_t canonical_type;
  int64_t timestamp_ns;
  uint8_t status;  // 5 valid, 1 invalid
  double value;
};
std::vector<CapturedSample>& CapturedSamples();

// Calls on an algorithm double, recorded with the slot number the
// algorithm's interface gives the operation, so a test checks both the
// order of calls and which operation each one was.
struct AlgorithmCall {
  unsigned slot;
  std::string name;
  std::string args;
};
class AlgorithmCallLog {
 public:
  void Record(unsigned slot, std::string name, std::string args = {}) {
    calls.push_back({slot, std::move(name), std::move(args)});
  }
  std::vector<unsigned> Slots() const;
  std::vector<AlgorithmCall> calls;
};

}  // namespace nanoapp_test
