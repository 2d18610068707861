#include "nanoapp_test/injection.h"

#include <cstring>
#include <memory>

#include "chre.h"
#include "chre/core/event_loop_manager.h"
#include "chre/platform/context.h"

namespace nanoapp_test {
namespace {

template <typename Reading>
std::vector<uint8_t> Batch(uint64_t base_ns, uint32_t handle, uint8_t accuracy,
                           const std::vector<Reading>& readings) {
  chreSensorDataHeader header{base_ns, handle, static_cast<uint16_t>(readings.size()), accuracy, 0};
  std::vector<uint8_t> bytes(sizeof(header) + readings.size() * sizeof(Reading));
  std::memcpy(bytes.data(), &header, sizeof(header));
  if (!readings.empty()) {
    std::memcpy(bytes.data() + sizeof(header), readings.data(), readings.size() * sizeof(Reading));
  }
  return bytes;
}

struct InferenceDelivery {
  chrexTflmInferenceResult result;
  std::vector<uint8_t> output;
};

void FreeInference(uint16_t /*event_type*/, void* data) {
  delete static_cast<InferenceDelivery*>(data);
}

uint16_t CallerInstance() {
  chre::EventLoop* loop = chre::getCurrentEventLoop();
  return loop != nullptr && loop->getCurrentNanoapp() != nullptr
             ? loop->getCurrentNanoapp()->getInstanceId()
             : 0;
}

}  // namespace

static_assert(sizeof(ThreeAxisReading) == sizeof(chreSensorThreeAxisData::readings[0]));
static_assert(sizeof(FloatReading) == sizeof(chreSensorFloatData::readings[0]));
static_assert(sizeof(Uint64Reading) == sizeof(chreSensorUint64Data::readings[0]));

Injection& Injection::Get() {
  static Injection injection;
  return injection;
}

void Injection::Reset() { *this = Injection(); }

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
  static std::vector<CapturedSample> samples;
  return samples;
}

std::vector<unsigned> AlgorithmCallLog::Slots() const {
  std::vector<unsigned> slots;
  for (const AlgorithmCall& call : calls) slots.push_back(call.slot);
  return slots;
}

}  // namespace nanoapp_test

using nanoapp_test::Injection;

extern "C" {

bool chrexTflmRequestInference(const struct chrexTflmInferenceRequest* request) {
  Injection& injection = Injection::Get();
  injection.calls.push_back("chrexTflmRequestInference(model " + std::to_string(request->modelId) +
                            ", " + std::to_string(request->inputSize) + " bytes)");
  auto script = injection.inference_script.find(request->modelId);
  if (!injection.accept_requests || script == injection.inference_script.end() ||
      script->second.empty()) {
    return false;
  }
  auto* delivery = new nanoapp_test::InferenceDelivery;
  delivery->output = std::move(script->second.front().output);
  delivery->result = chrexTflmInferenceResult{request->cookie, script->second.front().success,
                                              static_cast<uint32_t>(delivery->output.size()),
                                              delivery->output.data()};
  script->second.erase(script->second.begin());
  // The result is the event's data: it starts with the result record.
  static_assert(offsetof(nanoapp_test::InferenceDelivery, result) == 0);
  chre::EventLoopManagerSingleton::get()->postEventOrDie(nanoapp_test::kTflmInferenceResultEvent,
                                                         delivery, nanoapp_test::FreeInference,
                                                         nanoapp_test::CallerInstance());
  return true;
}

}  // extern "C"
