// The image's heart-rate nanoapp over the firmware: the nanoapp PPG client,
// the runtime's extensions (gating, heart-rate injection, inference), the
// runtime's heap and the statistics service.

#include "chre.h"
#include "chre/extensions/chrex.h"
#include "chre/extensions/ppg_client.h"
#include "heartrate/heartrate_app.h"
#include "morvel/sensors/telemetry_wrapper.h"
#include "tarvix/algorithms/sample_utils.h"

namespace chre {
namespace {

using extensions::sensors::ppg::ChrePpgClient;

constexpr extensions::sensors::ppg::PpgClientId kHeartRatePpgClient = 1;
// Published heart rates go out under this sensor type.
constexpr uint8_t kSensorHeartRate = 193;

// Adapts ChrePpgClient to the interface that the manager uses; all calls end at the one client_
// held here.
class ChrePpgSource final : public heartrate::PpgSource {
 public:
  bool Init() override { return client_.Init(); }
  // Stores the values without starting anything, which is why StartSensors calls it before the PPG
  // starts.
  void SetRates(uint64_t interval_ns, uint64_t latency_ns) override {
    client_.interval_ns = interval_ns;
    client_.latency_ns = latency_ns;
  }
  bool Start() override { return client_.Start(); }
  bool Stop() override { return client_.Stop(); }
  bool SetLedChannels(const chrexPpgLedChannel* channels, uint32_t count) override {
    return client_.SetLedChannels(channels, count);
  }
  bool GetChannelCount(uint32_t* count) const override { return client_.GetChannelCount(count); }
  bool GetCurrentOperationId(uint16_t* id) const override {
    return client_.GetCurrentOperationId(id);
  }
  bool GetChannelInfo(uint32_t channel, chrexPpgChannelInfo* info) const override {
    return client_.GetChannelInfo(channel, info);
  }
  bool GetLedDataByChannelId(uint32_t channel, const float* values, int32_t* out) const override {
    return client_.GetLedDataByChannelId(channel, values, out);
  }
  void ProcessOpSwitchEvent(const void* event_data) override {
    client_.ProcessOpSwitchEvent(event_data);
  }

 private:
  ChrePpgClient client_{kHeartRatePpgClient};
};

class ChrexHeartratePlatform final : public heartrate::HeartratePlatform {
 public:
  bool RegisterForGatingEvents(bool enable) override {
    return chrexRegisterForHeartRateGatingEvents(enable);
  }
  bool PublishHeartRate(const chreSensorFloatData& data) override {
    return chrexPublishFloatSensorSample(kSensorHeartRate, &data);
  }
  void LogOpModeRecord(int32_t operation, int32_t requested, int64_t duration_ns) override {
    morvel::sensors::AtomLogger::logAtom(heartrate::kOpModeAtomId, operation, requested,
                                         duration_ns);
  }
  // The number of values selects the layout: three go out as three int32 fields, five as four
  // int32 fields and a last int64. Any other number logs nothing, so an atom of a new shape needs
  // its own branch.
  void LogAlgorithmAtom(uint32_t atom, std::span<const int64_t> v) override {
    // Narrows one value to 32 bits. The size checks below keep k within the span.
    auto i32 = [&](size_t k) { return static_cast<int32_t>(v[k]); };
    if (v.size() == 3) {
      morvel::sensors::AtomLogger::logAtom(atom, i32(0), i32(1), i32(2));
    } else if (v.size() == 5) {
      morvel::sensors::AtomLogger::logAtom(atom, i32(0), i32(1), i32(2), i32(3), v[4]);
    }
  }
};

// Sends requests to the heart-rate model. The cookie comes back in the result event, where
// HandleInferenceResult ignores a null one.
class ModelInference final : public tarvix::algorithms::extensions::InferenceInterface {
 public:
  bool RequestInference(std::span<const uint8_t> input, const void* cookie) override {
    return inference_.RequestInference(input, cookie);
  }

 private:
  tarvix::inference::AsynchronousInference inference_{CHREX_TFLM_MODEL_HEART_RATE};
};

class ChreHeapAllocator final : public pw::Allocator {
 private:
  void* DoAllocate(Layout layout) override {
    // Null from an exhausted heap is passed on, which is how pw::Allocator reports failure.
    return chreHeapAlloc(static_cast<uint32_t>(layout.size()));
  }
  void DoDeallocate(void* ptr) override { chreHeapFree(ptr); }
};

}  // namespace

// The statics are built on the first call in the order written, so the four dependencies exist
// before app and outlive it. Later calls return the same app.
HeartrateApp& BuiltInHeartrateApp() {
  static ChrePpgSource ppg;
  static ChrexHeartratePlatform platform;
  static ModelInference inference;
  static ChreHeapAllocator allocator;
#ifdef VEK_NANOAPP_DEBUG_COMMANDS
  // When this is false, a host request to overwrite the heart rate is refused.
  constexpr bool kDebugCommands = true;
#else
  constexpr bool kDebugCommands = false;
#endif
  static HeartrateApp app({ppg, platform, inference, allocator, kDebugCommands});
  return app;
}

}  // namespace chre
