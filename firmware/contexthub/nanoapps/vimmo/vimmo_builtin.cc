// The image's loss-of-pulse nanoapp over the firmware: the nanoapp PPG
// client, the heart-rate gating extension and inference on the ML service.

#include "chre/extensions/chrex.h"
#include "chre/extensions/ppg_client.h"
#include "tarvix/algorithms/sample_utils.h"
#include "vimmo_app/vimmo_app.h"

namespace chre {
namespace {

using extensions::sensors::ppg::ChrePpgClient;

// Handed to the client's constructor below, so requests made through this source run under client
// ID 5.
constexpr extensions::sensors::ppg::PpgClientId kVimmoPpgClient = 5;

// Forwards each PpgSource call to a ChrePpgClient. The app depends only on the interface, so the
// same detector code can run against another source, such as a test double.
class ChrePpgSource final : public vimmo::PpgSource {
 public:
  bool Init() override { return client_.Init(); }
  bool Deinit() override { return client_.Deinit(); }
  void SetRates(uint64_t interval_ns, uint64_t latency_ns) override {
    // Only the two fields change here and no request goes out, so the caller sets the rates before
    // the Start() that is meant to use them.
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
  bool GetAmbientDataByChannelId(uint32_t channel, const float* values,
                                 int32_t* out) const override {
    return client_.GetAmbientDataByChannelId(channel, values, out);
  }
  bool GetInitialPpgPhaseSample(uint32_t phase, chrexPpgPhaseSample* sample) const override {
    return client_.GetInitialPpgPhaseSample(phase, sample);
  }
  void ProcessOpSwitchEvent(const void* event_data) override {
    client_.ProcessOpSwitchEvent(event_data);
  }

 private:
  ChrePpgClient client_{kVimmoPpgClient};
};

// Gives the gating call the plain function form whose address is passed to the app below.
bool RegisterGating(bool enable) { return chrexRegisterForHeartRateGatingEvents(enable); }

}  // namespace

// Function-local statics are built on the first call, in the order written, so ppg and inference
// exist before app receives them, and they are destroyed after it. Later calls return the same
// app. Moving app above its dependencies would not compile, and making either of them non-static
// would leave app with a dangling reference if it keeps one.
VimmoApp& BuiltInVimmoApp() {
  static ChrePpgSource ppg;
  static tarvix::inference::AsynchronousInference inference{vimmo::MicroInference::kModel};
#ifdef VEK_NANOAPP_DEBUG_COMMANDS
  // This flag travels with the dependencies and decides whether the utility's fake detection
  // command is carried out or refused.
  constexpr bool kDebugCommands = true;
#else
  constexpr bool kDebugCommands = false;
#endif
  static VimmoApp app(vek::device::palvine::system::kVimmoPpgPhaseConfig,
                      {ppg, inference, &RegisterGating, kDebugCommands});
  return app;
}

}  // namespace chre
