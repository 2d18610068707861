/*
 * Turns typed test inputs into the raw bytes of CHRE events and plays the ML service under the
 * inference extension. The payload builders copy structs byte for byte into vectors the caller
 * owns, and the sensor ones share one template. On the inference side, GetOutputBytes() sizes the
 * output from the same queues that SubmitRequest() later drains, both keyed by the nanoapp's model
 * id.
 */
#include "nanoapp_test/injection.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "chre.h"

namespace nanoapp_test {
namespace {

template <typename Reading>
std::vector<uint8_t> Batch(uint64_t base_ns, uint32_t handle, uint8_t accuracy,
                           const std::vector<Reading>& readings) {
  // The header's count has 16 bits, so a batch can describe at most 65535 readings.
  chreSensorDataHeader header{base_ns, handle, static_cast<uint16_t>(readings.size()), accuracy, 0};
  // The readings follow the header without a gap: three FloatReadings give 16 + 3 * 8 = 40 bytes.
  std::vector<uint8_t> bytes(sizeof(header) + readings.size() * sizeof(Reading));
  std::memcpy(bytes.data(), &header, sizeof(header));
  // An empty vector's data() may be null, which memcpy does not allow even for zero bytes.
  if (!readings.empty()) {
    std::memcpy(bytes.data() + sizeof(header), readings.data(), readings.size() * sizeof(Reading));
  }
  return bytes;
}

// The nanoapp's model id of an ML service model, 0 for none.
uint8_t NanoappModelId(vek::ml::ModelId model_id) {
  for (uint8_t id = 1; id <= 18; ++id) {
    if (chre::extensions::MlModelIdFor(id) == model_id) return id;
  }
  return 0;
}

}  // namespace

// Batch() copies readings as one block, so a size that differs from the runtime's sample would
// shift every reading after the first.
static_assert(sizeof(ThreeAxisReading) == sizeof(chreSensorThreeAxisData::readings[0]));
static_assert(sizeof(FloatReading) == sizeof(chreSensorFloatData::readings[0]));
static_assert(sizeof(Uint64Reading) == sizeof(chreSensorUint64Data::readings[0]));

void MlServiceDouble::Script(uint8_t model_id, ScriptedInference result) {
  script_[model_id].push_back(std::move(result));
}

size_t MlServiceDouble::GetOutputBytes(vek::ml::ModelId model_id) {
  auto script = script_.find(NanoappModelId(model_id));
  // A drained queue stays in the map, so a model whose results are used up counts as one with
  // nothing scripted.
  if (script == script_.end() || script->second.empty()) {
    return answer && answer_bytes ? answer_bytes(model_id) : 0;
  }
  // Only results still queued count: with outputs of 12 and 4 bytes this gives 12, and 4 once the
  // first is taken.
  size_t bytes = 1;
  for (const ScriptedInference& result : script->second) {
    bytes = std::max(bytes, result.output.size());
  }
  return bytes;
}

pw::Status MlServiceDouble::SubmitRequest(
    std::unique_ptr<vek::mf_services::ml::MlRequest>& request) {
  const uint8_t model_id = NanoappModelId(request->model_id());
  const pw::span<uint8_t> input = request->input();
  requests.push_back({model_id, std::vector<uint8_t>(input.begin(), input.end())});
  if (!accept_requests) return pw::Status::Unavailable();
  // Ownership moves only past the refusal above, so a caller told Unavailable still holds its
  // request, while one told NotFound does not.
  std::unique_ptr<vek::mf_services::ml::MlRequest> taken = std::move(request);
  auto script = script_.find(model_id);
  if (script == script_.end() || script->second.empty()) {
    if (!answer) return pw::Status::NotFound();
    taken->Complete(answer(taken->model_id(), taken->input(), taken->output()));
    return pw::OkStatus();
  }
  // The result leaves the queue before Complete(), so a request submitted during completion would
  // get the next one.
  const ScriptedInference result = std::move(script->second.front());
  script->second.pop_front();
  const pw::span<uint8_t> output = taken->output();
  // An output longer than the buffer is cut, and a shorter one leaves the buffer's tail as it was.
  std::copy_n(result.output.begin(), std::min(result.output.size(), output.size()), output.begin());
  taken->Complete(result.success);
  return pw::OkStatus();
}

std::vector<uint8_t> ThreeAxisBatch(uint64_t base_ns, uint32_t handle, uint8_t accuracy,
                                    const std::vector<ThreeAxisReading>& readings) {
  return Batch(base_ns, handle, accuracy, readings);
}
std::vector<uint8_t> FloatBatch(uint64_t base_ns, uint32_t handle, uint8_t accuracy,
                                const std::vector<FloatReading>& readings) {
  return Batch(base_ns, handle, accuracy, readings);
}
std::vector<uint8_t> Uint64Batch(uint64_t base_ns, uint32_t handle, uint8_t accuracy,
                                 const std::vector<Uint64Reading>& readings) {
  return Batch(base_ns, handle, accuracy, readings);
}

std::vector<uint8_t> GnssFix(const GnssLocation& fix) {
  std::vector<uint8_t> bytes(sizeof(fix));
  std::memcpy(bytes.data(), &fix, sizeof(fix));
  return bytes;
}

std::vector<uint8_t> SettingChange(uint8_t setting, uint8_t state) { return {setting, state}; }

std::vector<CapturedSample>& CapturedSamples() {
  // One list serves the whole process, so samples stay from test to test until a caller clears
  // them.
  static std::vector<CapturedSample> samples;
  return samples;
}

std::vector<unsigned> AlgorithmCallLog::Slots() const {
  std::vector<unsigned> slots;
  for (const AlgorithmCall& call : calls) slots.push_back(call.slot);
  return slots;
}

}  // namespace nanoapp_test
