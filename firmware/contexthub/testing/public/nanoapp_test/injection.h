#pragma once

// The inputs and doubles nanoapp tests share. Payload builders give inputs
// in their CHRE layout (sensor batches with delta timestamps, GNSS fixes,
// BLE advertisement reports, setting changes) for Harness::PostEvent. The
// ML service double sits under the runtime's inference extension: it
// answers with results scripted per model id and keeps every request it is
// handed. Algorithm doubles record their calls with their slots; consumer
// doubles capture health-metric samples.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "chre/extensions/bindings.h"
#include "chre/extensions/chrex.h"
#include "pw_status/status.h"
#include "vek/mf_services/ml/ml_request.h"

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

// The ML service under the inference extension (chrexTflmRequestInference).
// A model with a scripted result is one the service holds: its output size
// is that of its longest scripted output (at least one byte), and each
// request takes the next result, which completes at once (the extension
// then posts event 0x7000 to the requester). A model with nothing scripted
// is unknown, so the extension refuses the request, unless `answer` is
// set: it then answers the models with nothing scripted (true: the
// inference succeeded), its output the size `answer_bytes` gives.
class MlServiceDouble final : public chre::extensions::InferenceBackend {
 public:
  using Answer = std::function<bool(vek::ml::ModelId, pw::span<const uint8_t> input,
                                    pw::span<uint8_t> output)>;
  Answer answer;
  std::function<size_t(vek::ml::ModelId)> answer_bytes;

  struct ScriptedInference {
    std::vector<uint8_t> output;
    bool success = true;
  };
  // A request as the service received it (also a refused one), with the
  // nanoapp's model id.
  struct Request {
    uint8_t model_id;
    std::vector<uint8_t> input;
  };

  // The next result for the nanoapp model id `model_id` (1-18).
  void Script(uint8_t model_id, ScriptedInference result);

  std::vector<Request> requests;
  // While false the service refuses every request it is handed.
  bool accept_requests = true;

  size_t GetOutputBytes(vek::ml::ModelId model_id) override;
  pw::Status SubmitRequest(std::unique_ptr<vek::mf_services::ml::MlRequest>& request) override;

 private:
  std::map<uint8_t, std::deque<ScriptedInference>> script_;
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
