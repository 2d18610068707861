#define PW_LOG_MODULE_NAME "DataStatic"

#include "data_static/data_static_nanoapps.h"

#include <atomic>

#include "chre/extensions/chrex.h"
#include "chre/extensions/ppg_client.h"
#include "offload_data_provider/offload_data_provider_app.h"
#include "pw_log/log.h"
#include "sensor_compression/library_algorithm.h"
#include "sensor_compression/ppg_handler.h"
#include "sensor_compression/sensor_compression_app.h"
#include "sensor_compression/token_consumer.h"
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
  pw::Status RegisterLocalEndpointClient(const wc::ChreLocalEndpoint&) override {
    return pw::OkStatus();
  }
  pw::Status UnregisterLocalEndpointClient(const char*) override { return pw::OkStatus(); }
  pw::Status RegisterRemoteEndpointListener(const wc::RemoteEndpoint&) override {
    return pw::OkStatus();
  }
  pw::Status UnregisterRemoteEndpointListener(uint32_t) override { return pw::OkStatus(); }
  pw::Status SendMessage(uint32_t, const char*, pw::ConstByteSpan) override {
    return pw::Status::Unavailable();
  }
  void DelegateApMessage(pw::ConstByteSpan) override {}
  void SetApMessageSender(wc::ApMessageSender*) override {}
};

// Until the UI data service lands: counts what it is given.
class CountingUiData final : public vek::ui_data::SensorSampleConsumer {
 public:
  void OnSensorSample(const vek::ui_data::SensorSample&) override {
    samples_.fetch_add(1, std::memory_order_relaxed);
  }
  uint32_t samples() const { return samples_.load(std::memory_order_relaxed); }

 private:
  std::atomic<uint32_t> samples_{0};
};

// The maker's platform-services application, which the endpoints admit.
constexpr const char* kHostPackage = "com.norvale.platformservices";
constexpr const char* kHostCertificateDigest = "0000000000000000000000000000000000000000";

namespace sc = chre::sensor_compression;
namespace ppg = chre::extensions::sensors::ppg;

// The sensor compression nanoapp's slot on the PPG sensor (0 is the off-body
// sensor's, 1 the raw-data logger's).
constexpr ppg::PpgClientId kCompressionPpgClient = 4;
constexpr chrexPpgLedChannel kCompressionLedChannels[] = {
    {sc::kGreenLedGroup, sc::kGreenChannelMask}};

UnconnectedWearComms gWearComms;
CountingUiData gUiData;
chre::offload_data_provider::OffloadDataProviderApp gProvider(chre::offload_data_provider::Services{
    gWearComms, gUiData, kHostPackage, kHostCertificateDigest});
chre::wear_comms_offload::WearCommsOffloadApp gBridge(gWearComms);

ppg::ChrePpgClient gCompressionPpgClient(kCompressionPpgClient);
sc::AccelHandler gCompressionAccel;
sc::PpgHandler<ppg::ChrePpgClient> gCompressionPpg(gCompressionPpgClient, kCompressionLedChannels);
sc::LibraryCompressionAlgorithm gCompressionModel;
sc::LibraryTokenPacker gTokenizer;
sc::TokenConsumer gCompressionTokens;
sc::SensorCompressionApp gCompression(sc::Dependencies{
    gCompressionAccel, gCompressionPpg, gCompressionModel, gTokenizer, gCompressionTokens, {}});

}  // namespace

::chre::UniquePtr<::chre::Nanoapp> LoadOffloadDataProviderApp() {
  return vek::chre::Load(gProvider);
}
::chre::UniquePtr<::chre::Nanoapp> LoadWearCommsOffloadApp() { return vek::chre::Load(gBridge); }

::chre::UniquePtr<::chre::Nanoapp> LoadSensorCompressionApp() {
  return vek::chre::Load(gCompression);
}

uint32_t UiSamplesReceived() { return gUiData.samples(); }
uint32_t CompressionSamplesReceived() { return gCompressionModel.samples(); }

}  // namespace data_static
