// The image's wellness nanoapp over the firmware: the wellness library on
// the nanoapp heap, a nanoapp PPG client of its own and the firmware's
// event publisher.

#include "chre/extensions/ppg_client.h"
#include "tarvix_app/tarvix_app.h"
#include "tarvix_app/wellness_algolib.h"
#include "vek/chrono/steady_clock.h"
#include "vek/mf_services/event_publisher/event_publisher.h"
#include "vek/msgframework/service_registry.h"

namespace chre {
namespace {

using extensions::sensors::ppg::ChrePpgClient;

// The PPG client slot of the wellness library (0 on-body detection, 1 heart
// rate, 4 sensor compression).
constexpr extensions::sensors::ppg::PpgClientId kWellnessPpgClient = 2;

class ChreTarvixPpgClient final : public tarvix::algolib::PpgClient {
 public:
  bool Init() override { return client_.Init(); }
  bool Start(uint64_t interval_ns, uint64_t latency_ns) override {
    client_.reconfigure_pending = client_.started() && (client_.interval_ns != interval_ns ||
                                                        client_.latency_ns != latency_ns);
    client_.interval_ns = interval_ns;
    client_.latency_ns = latency_ns;
    return client_.Start();
  }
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
  void ProcessOpSwitchEvent(const void* event_data) override {
    client_.ProcessOpSwitchEvent(event_data);
  }

 private:
  ChrePpgClient client_{kWellnessPpgClient};
};

// The event publisher service of the service registry, looked up at the
// first event (the registry is complete once the firmware runs).
class ServiceFirmwareEvents final : public tarvix::FirmwareEvents {
 public:
  uint64_t NowTicks() override {
    return static_cast<uint64_t>(vek::chrono::SteadyClock::now().time_since_epoch().count());
  }
  void PublishEvent(const vek::mf_services::event_publisher::Event& event) override {
    vek::tasks::ServiceRegistry::GetServiceOrDie<
        vek::mf_services::event_publisher::Service,
        vek::tasks::GloballyAvailableServiceId::kEventPublisher>()
        .PublishEvent(event);
  }
};

}  // namespace

TarvixAlgolibApp& BuiltInTarvixAlgolibApp() {
  static tarvix::WellnessAlgolib library;
  static ChreTarvixPpgClient ppg;
  static ServiceFirmwareEvents events;
#ifdef VEK_NANOAPP_DEBUG_COMMANDS
  constexpr bool kDebugCommands = true;
#else
  constexpr bool kDebugCommands = false;
#endif
  static TarvixAlgolibApp app({library, ppg, kDebugCommands, &events});
  return app;
}

}  // namespace chre
