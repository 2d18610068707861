// Defines the offload data provider, wear-comms and sensor compression nanoapps as static objects,
// wires them to their collaborators and passes them to the loader on request. Provider samples
// reach gUiData, which counts them, converts them with ToUiDataSample and forwards them to the
// consumer set through SetUiDataConsumer. Until a consumer is set, samples are counted and
// dropped. The compression objects form a separate group that shares nothing with the UI path.
#define PW_LOG_MODULE_NAME "DataStatic"

#include "data_static/data_static_nanoapps.h"

#include <atomic>
#include <cstring>
#include <optional>

#include "chre/extensions/chrex.h"
#include "chre/extensions/ppg_client.h"
#include "offload_data_provider/offload_data_provider_app.h"
#include "pw_log/log.h"
#include "sensor_compression/library_algorithm.h"
#include "sensor_compression/ppg_handler.h"
#include "sensor_compression/sensor_compression_app.h"
#include "sensor_compression/token_consumer.h"
#include "vek/mf_services/uidata/sensor_samples.h"
#include "wear_comms_offload/wear_comms_offload_app.h"

namespace data_static {
namespace {

namespace wc = vek::mf_services::wear_comms_offload;

// Until the wear-comms offload service lands: endpoints register, nothing
// ever connects, so every send is refused as unavailable and messages from
// the host's stack have nowhere to go.
class UnconnectedWearComms final : public wc::WearCommsOffloadApiInterface,
                                   public wc::WearCommsOffloadInterface {
 public:
  // Reports success without keeping the endpoint; the other registration calls do the same.
  pw::Status RegisterLocalEndpointClient(const wc::ChreLocalEndpoint&) override {
    return pw::OkStatus();
  }
  pw::Status UnregisterLocalEndpointClient(const char*) override { return pw::OkStatus(); }
  pw::Status RegisterRemoteEndpointListener(const wc::RemoteEndpoint&) override {
    return pw::OkStatus();
  }
  pw::Status UnregisterRemoteEndpointListener(uint32_t) override { return pw::OkStatus(); }
  // Refuses without looking at the payload, so a caller can tell that nothing was sent.
  pw::Status SendMessage(uint32_t, const char*, pw::ConstByteSpan) override {
    return pw::Status::Unavailable();
  }
  void DelegateApMessage(pw::ConstByteSpan) override {}
  void SetApMessageSender(wc::ApMessageSender*) override {}
};

namespace ud = vek::mf_services::uidata;

}  // namespace

// Maps by the position of the alternative in the source variant, so reordering that variant means
// changing the cases here. Each case label and its std::get index must agree, as std::get fails on
// an alternative that is not held. It stands outside the unnamed namespaces to have external
// linkage.
std::optional<ud::SensorSample> ToUiDataSample(const vek::ui_data::SensorSample& sample) {
  using namespace vek::ui_data;
  // Casts by number, so both enums must give the same value to the same scope.
  const auto scope = [](MetricKind kind) { return static_cast<ud::MetricScope>(kind); };
  const auto averaged = [](const auto& s) {
    return ud::AveragedFloatData{s.timestamp_ns, static_cast<float>(s.value),
                                 static_cast<float>(s.average)};
  };
  // The casts drop any fraction, so an average of 172.8 would become 172.
  const auto counted = [](const auto& s) {
    return ud::AveragedCountData{s.timestamp_ns, static_cast<uint32_t>(s.value),
                                 static_cast<uint32_t>(s.average)};
  };
  const auto single = [](const auto& s) { return ud::FloatData{s.timestamp_ns, s.value}; };
  switch (sample.index()) {
    case 0: {
      const auto& s = std::get<0>(sample);
      return ud::StepCounterSample{scope(s.kind), {s.timestamp_ns, s.value}};
    }
    case 1: {
      const auto& s = std::get<1>(sample);
      // Built without a scope, unlike most cases; the inner braces fill the data member in the
      // order timestamp, accuracy, rate.
      return ud::HeartRateSample{{s.timestamp_ns, s.accuracy, s.beats_per_minute}};
    }
    case 2: {
      const auto& s = std::get<2>(sample);
      // The source supplies one value; the two remaining fields are set to zero.
      return ud::CaloriesSample{scope(s.kind), {s.timestamp_ns, s.value, 0.0f, 0.0f}};
    }
    case 3: {
      const auto& s = std::get<3>(sample);
      ud::CardioLoadData data{s.timestamp_ns, {}, s.values[1]};
      // Copies the bytes of values[0] unchanged, without converting the number. The length comes
      // from the destination, so the source element must be at least that large.
      std::memcpy(data.not_bound, &s.values[0], sizeof data.not_bound);
      return ud::CardioLoadSample{scope(s.kind), data};
    }
    case 4:
      return ud::DistanceSample{scope(std::get<4>(sample).kind), single(std::get<4>(sample))};
    case 5:
      return ud::PaceSample{scope(std::get<5>(sample).kind), averaged(std::get<5>(sample))};
    case 6:
      return ud::SpeedSample{scope(std::get<6>(sample).kind), averaged(std::get<6>(sample))};
    case 7:
      return ud::ElevationGainSample{scope(std::get<7>(sample).kind), single(std::get<7>(sample))};
    case 8:
      return ud::AbsoluteElevationSample{scope(std::get<8>(sample).kind),
                                         single(std::get<8>(sample))};
    case 9:
      return ud::FloorsSample{scope(std::get<9>(sample).kind), single(std::get<9>(sample))};
    case 10: {
      const auto& s = std::get<10>(sample);
      // Only the total is carried over; the empty braces leave the last member value-initialized.
      return ud::ActiveZoneMinuteSample{scope(s.kind), {s.timestamp_ns, s.total, {}}};
    }
    case 11: {
      const auto& s = std::get<11>(sample);
      // The casts are explicit because brace initialization rejects narrowing. A negative time
      // would wrap to a very large one.
      return ud::WorkoutStateSample{{s.state, static_cast<uint64_t>(s.state_change_ns),
                                     static_cast<uint64_t>(s.duration_ns)}};
    }
    case 12: {
      const auto& s = std::get<12>(sample);
      return ud::SegmentStateSample{{s.state, static_cast<uint64_t>(s.state_change_ns),
                                     static_cast<uint64_t>(s.duration_ns)}};
    }
    case 13:
      return ud::StepsPerMinuteSample{scope(std::get<13>(sample).kind),
                                      counted(std::get<13>(sample))};
    case 14: {
      const auto& s = std::get<14>(sample);
      return ud::HrZonesSample{
          scope(s.kind), {s.timestamp_ns, {s.zones[0], s.zones[1], s.zones[2], s.zones[3], 0}}};
    }
    case 15: {
      const auto& s = std::get<15>(sample);
      return ud::MoveScoreSample{{s.timestamp_ns, s.value}};
    }
    // Index 16 is passed over on purpose and ends in the default branch, so the labels jump from
    // 15 to 17.
    case 17:
      return ud::GroundContactTimeSample{scope(std::get<17>(sample).kind),
                                         counted(std::get<17>(sample))};
    case 18:
      return ud::VerticalOscillationSample{scope(std::get<18>(sample).kind),
                                           averaged(std::get<18>(sample))};
    case 19:
      return ud::VerticalRatioSample{scope(std::get<19>(sample).kind),
                                     averaged(std::get<19>(sample))};
    case 20:
      return ud::StrideLengthSample{scope(std::get<20>(sample).kind),
                                    averaged(std::get<20>(sample))};
    case 21: {
      const auto& s = std::get<21>(sample);
      return ud::SwimLapCountSample{scope(s.kind),
                                    {s.timestamp_ns, static_cast<uint32_t>(s.value)}};
    }
    default:
      return std::nullopt;  // the reserved alternative
  }
}

namespace {

// Hands the provider's samples to the UI data service once the image has
// installed it, and counts them.
class UiDataBridge final : public vek::ui_data::SensorSampleConsumer {
 public:
  void OnSensorSample(const vek::ui_data::SensorSample& sample) override {
    // Counted before the consumer is checked, so the total includes samples that are dropped or
    // have no conversion. Relaxed order is enough because no other data depends on the counter.
    samples_.fetch_add(1, std::memory_order_relaxed);
    // Loaded once, so the null check and the call use the same pointer even if SetConsumer runs in
    // between. Acquire pairs with the release store there, making the consumer's earlier
    // initialization visible to this thread.
    ud::SensorSampleConsumer* consumer = consumer_.load(std::memory_order_acquire);
    if (consumer == nullptr) return;
    // An empty result, as for the reserved alternative, is skipped without telling the consumer.
    if (auto converted = ToUiDataSample(sample)) consumer->OnSensorSample(*converted);
  }
  void SetConsumer(ud::SensorSampleConsumer* consumer) {
    // The pointer is not owned: the consumer must stay valid as long as samples can reach it. Null
    // turns forwarding off again.
    consumer_.store(consumer, std::memory_order_release);
  }
  uint32_t samples() const { return samples_.load(std::memory_order_relaxed); }

 private:
  std::atomic<uint32_t> samples_{0};
  std::atomic<ud::SensorSampleConsumer*> consumer_{nullptr};
};

// The maker's platform-services application, which the endpoints admit.
constexpr const char* kHostPackage = "com.norvale.platformservices";
constexpr const char* kHostCertificateDigest = "0000000000000000000000000000000000000000";

namespace sc = chre::sensor_compression;
namespace ppg = chre::extensions::sensors::ppg;

// The sensor compression nanoapp's slot on the PPG sensor (0 is the off-body
// sensor's, 1 the raw-data logger's).
constexpr ppg::PpgClientId kCompressionPpgClient = 4;
// Selects the green channels of one LED group; gCompressionPpg is built with this table.
constexpr chrexPpgLedChannel kCompressionLedChannels[] = {
    {sc::kGreenLedGroup, sc::kGreenChannelMask}};

// Objects in one source file are initialized from top to bottom, so each one is defined above
// those that receive it. gWearComms serves both gProvider and gBridge.
UnconnectedWearComms gWearComms;
UiDataBridge gUiData;
chre::offload_data_provider::OffloadDataProviderApp gProvider(chre::offload_data_provider::Services{
    gWearComms, gUiData, kHostPackage, kHostCertificateDigest});
chre::wear_comms_offload::WearCommsOffloadApp gBridge(gWearComms);

ppg::ChrePpgClient gCompressionPpgClient(kCompressionPpgClient);
sc::AccelHandler gCompressionAccel;
// Needs the client above, which is bound to the compression slot.
sc::PpgHandler<ppg::ChrePpgClient> gCompressionPpg(gCompressionPpgClient, kCompressionLedChannels);
sc::LibraryCompressionAlgorithm gCompressionModel;
sc::LibraryTokenPacker gTokenizer;
#if defined(VEK_MCU)
__attribute__((section(".dtcm_bss")))  // in DTCM: shared SRAM keeps its margin
#endif
sc::TokenConsumer gCompressionTokens;
// Comes last in the group because it receives all of the objects above; the final empty braces
// leave the last dependency at its default.
sc::SensorCompressionApp gCompression(sc::Dependencies{
    gCompressionAccel, gCompressionPpg, gCompressionModel, gTokenizer, gCompressionTokens, {}});

}  // namespace

::chre::UniquePtr<::chre::Nanoapp> LoadOffloadDataProviderApp() {
  // Passes on the static object instead of creating an app here; the other two loaders work the
  // same way.
  return vek::chre::Load(gProvider);
}
::chre::UniquePtr<::chre::Nanoapp> LoadWearCommsOffloadApp() { return vek::chre::Load(gBridge); }

::chre::UniquePtr<::chre::Nanoapp> LoadSensorCompressionApp() {
  return vek::chre::Load(gCompression);
}

// Counts what the provider delivered, not what the consumer received; the two differ while no
// consumer is set.
uint32_t UiSamplesReceived() { return gUiData.samples(); }
void SetUiDataConsumer(vek::mf_services::uidata::SensorSampleConsumer* consumer) {
  gUiData.SetConsumer(consumer);
}
// Read from the compression model itself, so it is independent of the UI sample count.
uint32_t CompressionSamplesReceived() { return gCompressionModel.samples(); }

}  // namespace data_static
