// The board's audio service over the board's microphone and I2S sender.

#include <array>
#include <cstdint>

#include "pw_assert/check.h"
#include "vek/device/palvine/adsp_channels.h"
#include "vek/device/palvine/microphone/audio_service.h"
#include "vek/device/palvine/rtt/rtt_sensors.h"
#include "vek/mf_services/audio/audio_sensor_client_impl.h"
#include "xrb/board.h"

namespace vek::device::palvine::microphone {
namespace {

using mf_services::audio::AudioSensorClientImpl;

// The DMA writes the raw words and the sender reads the 16-bit blocks:
// whole cache lines, so a block's cache maintenance touches nothing else.
alignas(32) std::array<int32_t, AudioService::kRawWords> g_raw;
alignas(32) std::array<int16_t, AudioServiceBase::kRxSamples> g_rx;
alignas(4) constexpr std::array<uint8_t, AudioService::kMuteBytes> kMuteData{};

static_assert(AudioServiceBase::kI2sBlockSamples * sizeof(int32_t) % 32 == 0);
static_assert(AudioServiceBase::kI2sBlockSamples * sizeof(int16_t) % 32 == 0);

AudioService* g_service = nullptr;

}  // namespace

AudioService& GetAudioService(mf_services::ap::PellakTransport& transport,
                              mf_services::debug_log::DebugLogServiceInterface& debug_log) {
  xrb::Board& board = xrb::Board::Instance();
  static mf_services::audio::AudioClientReadyListenerImpl ready_listener;
  static AudioSensorClientImpl rtt_client(AudioSensorClientImpl::SensorType::kRaiseToTalk);
  static AudioSensorClientImpl ttw_client(AudioSensorClientImpl::SensorType::kTiltToWake);
  static mf_services::audio::AudioMetricsUploaderImpl uploader;
  static AudioService service(
      AudioServiceBase::Dependencies{
          board.microphone(), board.i2s_sender(),
          std::span<int16_t, AudioServiceBase::kRxSamples>(g_rx), board.ap_power_monitor(),
          hardware::adsp::GetAdspAudioController(), transport, debug_log, ready_listener,
          rtt_client, rtt::RttStateListener(), ttw_client, uploader, kMuteData},
      AudioService::BoardParts{&board.microphone(),
                               std::span<int32_t, AudioService::kRawWords>(g_raw),
                               /*rx_dma_data_offset=*/0});
  g_service = &service;
  return service;
}

AudioService& GetAudioService() {
  PW_CHECK_NOTNULL(g_service, "the audio service is not built yet");
  return *g_service;
}

}  // namespace vek::device::palvine::microphone
