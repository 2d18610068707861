// The image's low-SpO2 nanoapp over the firmware: the nanoapp PPG client
// and inference on the ML service (identifier 11).

#include "chre/extensions/chrex.h"
#include "chre/extensions/ppg_client.h"
#include "tarvix/algorithms/sample_utils.h"
#include "tirrak_app/tirrak_app.h"

namespace chre {
namespace {

using extensions::sensors::ppg::ChrePpgClient;

constexpr extensions::sensors::ppg::PpgClientId kTirrakPpgClient = 7;

// Adapts the firmware's PPG client to the interface the manager uses. Results and output
// parameters pass through unchanged, so a failure in the client reaches the manager as false.
class ChrePpgSource final : public tirrak::PpgSource {
 public:
  bool Init() override { return client_.Init(); }
  // Stores the rates in the client without calling it, so unlike Start or SetLedChannels it has no
  // failure to report.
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
  bool GetInitialPpgPhaseSample(uint32_t phase, chrexPpgPhaseSample* sample) const override {
    return client_.GetInitialPpgPhaseSample(phase, sample);
  }
  void ProcessOpSwitchEvent(const void* event_data) override {
    client_.ProcessOpSwitchEvent(event_data);
  }

 private:
  ChrePpgClient client_{kTirrakPpgClient};
};

}  // namespace

// Builds the objects on the first call and returns the same instance afterwards. The dependencies
// are static like the app and constructed before it, so they are destroyed after it and outlast
// its use of them.
TirrakApp& BuiltInTirrakApp() {
  static ChrePpgSource ppg;
  static const tirrak::TekovaPpgPlatformUtils platform;
  static tarvix::inference::AsynchronousInference inference{CHREX_TFLM_MODEL_PPG_ML_SENSING};
#ifdef VEK_NANOAPP_DEBUG_COMMANDS
  // Fixed when the image is built. With false, the utility's detection triggers have no effect,
  // while its enable command still works.
  constexpr bool kDebugCommands = true;
#else
  constexpr bool kDebugCommands = false;
#endif
  static TirrakApp app({ppg, platform, inference, kDebugCommands});
  return app;
}

}  // namespace chre
