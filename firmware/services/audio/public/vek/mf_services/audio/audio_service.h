/*
 * Declares a queue-driven service and the narrow interfaces around it: consumers see only callback
 * setters, the board only hooks, and the hardware comes in as references bundled in Dependencies.
 * Requests enter as link bytes through DoOnMessage, as queue messages through Dispatch, or as
 * direct HandleStart and HandleStop calls from the gesture handler. User states sit in one table
 * indexed by MicUser, and AudioBuffer gives ring access to sample blocks. Construct the service,
 * add it to a queue, then call Setup, as the test harness does.
 */
#pragma once

// The audio service (service 3 "Audio" on "audio_queue"): owns the watch's
// microphone. Four users compete for it; the lowest-index user that is on
// prevails (the board decides which users may share it). For the
// application processor and the MCU's gesture path the samples stream over
// I2S to the SoC's audio DSP; CHRE nanoapps and the debug log get blocks of
// samples through callbacks. The DSP is told over the DSP link whether MCU
// audio flows; a failed notification is resynchronised at growing
// intervals. Trigger-to-I2S latencies of the gesture path are uploaded as
// statistics atoms when the application processor wakes.
//
// Interrupt callbacks (receive, transmit), the AP power monitor and the
// channel listener only post; everything else runs on "audio_task".

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>

#include "pw_containers/vector.h"
#include "pw_function/function.h"
#include "pw_status/status.h"
#include "pw_sync/mutex.h"
#include "vek/chrono/steady_timer.h"
#include "vek/hardware/adsp/audio_control_channel.h"
#include "vek/hardware/ap/ap_power_monitor.h"
#include "vek/hardware/audio/microphone.h"
#include "vek/korrima/pellak_transport.h"
#include "vek/mf_services/audio/audio_gesture_handler.h"
#include "vek/mf_services/audio/audio_sensor_client.h"
#include "vek/mf_services/audio/audio_types.h"
#include "vek/mf_services/debug_log/debug_log_service.h"
#include "vek/msgframework/service.h"

namespace vek::mf_services::audio {

class AudioServiceInterface : public ap::PellakTransport::MessageListener {
 public:
  enum class StreamEvent : uint8_t { kOn = 0, kOff = 1 };
  using DataCallback = pw::Function<void(std::span<const int16_t>)>;
  using EventCallback = pw::Function<void(StreamEvent)>;

  ~AudioServiceInterface() override = default;
  // Taken by rvalue reference because pw::Function can be moved but not copied: the caller passes
  // a temporary or std::move and must not call its own object afterwards.
  virtual void SetChreDataCallback(DataCallback&& callback) = 0;
  virtual void SetChreEventCallback(EventCallback&& callback) = 0;
};

// Uploads the gesture path's start latencies (ns) as statistics atoms.
class AudioMetricsUploader {
 public:
  virtual ~AudioMetricsUploader() = default;
  virtual void LogDspHotwordStartLatency(int64_t latency, int64_t minimum, int64_t maximum) = 0;
  virtual void LogRttStartLatency(int64_t latency, int64_t minimum, int64_t maximum) = 0;
};

class AudioMetricsUploaderImpl final : public AudioMetricsUploader {
 public:
  void LogDspHotwordStartLatency(int64_t latency, int64_t minimum, int64_t maximum) override;
  void LogRttStartLatency(int64_t latency, int64_t minimum, int64_t maximum) override;
};

class AudioServiceBase : public AudioServiceInterface,
                         public msgframework::Service,
                         public AudioGestureHandler::Owner {
 public:
  static constexpr ServiceId kServiceId = kAudioService;
  static constexpr const char* kServiceName = "Audio";
  static constexpr ap::MessageService kMessageService = ap::MessageService::kAudio;
  static constexpr uint8_t kChannel = ap::ChannelOf(kMessageService);
  static constexpr uint8_t kProtocolVersion = 1;
  // Counts int16_t samples, so the buffer takes 20480 bytes. It divides evenly into both block
  // sizes, 20 blocks of 512 or 80 of 128; a new value must stay a multiple of 512, or the last
  // block of the ring would be cut short.
  static constexpr size_t kRxSamples = 10240;
  static constexpr uint32_t kFullBlockSamples = 512;
  static constexpr uint32_t kI2sBlockSamples = 128;
  static constexpr uint8_t kMaxStatusSyncRetries = 8;
  static constexpr uint8_t kMaxGain = 16;

  // A ring of equal blocks over caller-owned storage.
  template <typename T>
  struct AudioBuffer {
    T* data = nullptr;
    size_t size = 0;
    // Counted in elements of T, not bytes. block_size times block_count must stay within size,
    // since the block methods do not look at size.
    uint32_t block_size = 0;
    uint32_t block_count = 0;

    // Accepts a running block number and wraps it into the ring: with 20 blocks of 512, k = 23
    // selects block 3, which starts at element 1536. A ring with block_count 0 skips the modulo,
    // which would otherwise divide by zero.
    T* Block(uint32_t k) const {
      return data + static_cast<size_t>(block_size) * (block_count == 0 ? k : k % block_count);
    }
    std::span<T> BlockSpan(uint32_t k) const { return std::span<T>(Block(k), block_size); }
    // Writes a ramp that runs on from block to block, because the value uses the unwrapped k while
    // only the position wraps. With 128-sample blocks, block 1 holds 128 to 255. The cast through
    // uint16_t keeps the low 16 bits, so for int16_t the ramp steps from 32767 to -32768 at k =
    // 256.
    void PopulateSawtoothPattern(uint32_t k) const {
      T* block = Block(k);
      for (uint32_t i = 0; i < block_size; ++i) {
        block[i] = static_cast<T>(static_cast<uint16_t>(k * block_size + i));
      }
    }
    // Changes nothing when the range leaves the block, rather than clipping it: in a block of 512,
    // start 500 with count 12 fills the tail, while count 13 is ignored.
    void OverwriteBlockSamples(uint32_t k, uint32_t start, uint32_t count, T value) const {
      if (start + count > block_size) return;
      T* block = Block(k);
      for (uint32_t i = start; i < start + count; ++i) block[i] = value;
    }
  };

  // The board hooks.
  class Owner {
   public:
    virtual bool MicUsersCompatible(const pw::Vector<MicUser>& users) = 0;
    virtual uint32_t MicStartupSuppressionMs() = 0;
    virtual uint32_t I2sFakeExtraMuteBuffers() = 0;
    virtual uint32_t I2sExtraMuteBuffers() = 0;
    virtual pw::Status MicRecordFullSamples() = 0;
    virtual pw::Status MicRecordI2sSamples() = 0;
    virtual void FormatRxBlockFull(uint32_t block) = 0;
    virtual void FormatRxBlockI2s(uint32_t block) = 0;
    virtual ~Owner() = default;
  };

  // The mutex makes a UserState impossible to copy or move, so the entries stay in place in users_
  // and are handed out by reference.
  struct UserState {
    enum class RecordingStatus : uint8_t { kOff = 0, kPaused = 1, kOn = 2 };
    RecordingStatus status = RecordingStatus::kOff;
    bool passthrough = false;
    MicProperties properties;
    DataCallback data_callback;
    EventCallback event_callback;
    pw::sync::Mutex mutex;
  };

  // The service keeps references and spans, not copies, so what is passed here must outlive it.
  // The harness fills this struct by position: a field inserted or moved here must be matched
  // there.
  struct Dependencies {
    hardware::audio::Microphone& microphone;
    hardware::audio::I2sSender& i2s_sender;
    std::span<int16_t, kRxSamples> rx_buffer;
    hardware::ap::ApPowerMonitor& ap_power_monitor;
    hardware::adsp::AdspAudioController& controller;
    ap::PellakTransport& transport;
    debug_log::DebugLogServiceInterface& debug_log;
    AudioClientReadyListener& ready_listener;
    AudioSensorClient& rtt_client;
    sensors::rtt::RttStateListener& rtt_state_listener;
    AudioSensorClient& ttw_client;
    AudioMetricsUploader& metrics_uploader;
    std::span<const uint8_t> mute_data;
  };

  // Owner here is the nested board interface, not the AudioGestureHandler::Owner that this class
  // derives from.
  AudioServiceBase(Owner& owner, const Dependencies& dependencies);

  // msgframework::Service
  void Dispatch(const msgframework::Message* message) override;
  void Setup() override;
  void Teardown() override;

  // AudioServiceInterface (the link's receive thread: parses and posts).
  pw::Status DoOnMessage(uint8_t channel, const uint8_t* data, uint32_t length) override;
  void SetChreDataCallback(DataCallback&& callback) override;
  void SetChreEventCallback(EventCallback&& callback) override;

  // AudioGestureHandler::Owner
  pw::Status HandleStart(const msgframework::Message* message, bool notify) override {
    // The gesture handler's interface has no payload argument, so starts through it use real
    // microphone samples; test patterns need the three-argument overload.
    return HandleStart(message, notify, DmicDataPayload::kMic);
  }
  pw::Status HandleStart(const msgframework::Message* message, bool notify,
                         DmicDataPayload payload);
  pw::Status HandleStop(const msgframework::Message* message, bool notify) override;
  void ProcessAdspSendStatus(pw::Status status) override;

  void OnApPowerStateChange(hardware::ap::ApPowerMonitor::ApPowerState state);

  // Inspection.
  const UserState& user(MicUser user) const { return users_[static_cast<size_t>(user)]; }
  AudioGestureHandler& gesture_handler() { return gesture_handler_; }
  const AudioBuffer<int16_t>& full_view() const { return full_; }
  const AudioBuffer<int16_t>& i2s_view() const { return i2s_; }
  uint32_t blocks_recorded() const { return blocks_recorded_; }
  uint32_t blocks_passed() const { return blocks_passed_; }
  uint32_t dropped() const { return dropped_; }
  uint32_t sent() const { return sent_; }
  uint32_t extra_mute() const { return extra_mute_; }
  uint32_t prefill_blocks() const { return prefill_blocks_; }
  uint32_t pop_suppression() const { return pop_suppression_; }
  uint8_t status_sync_retries() const { return status_sync_retries_; }
  bool status_sync_timer_active() { return status_sync_timer_.IsActive(); }
  uint64_t block_period_ns() const { return block_period_ns_; }
  bool rx_marker_valid() const { return rx_marker_valid_; }
  uint32_t rx_marker() const { return rx_marker_; }

 protected:
  hardware::audio::I2sSender& i2s_sender() { return i2s_sender_; }

 private:
  struct LatencyRecord {
    int64_t last = 0;
    bool valid = false;
    // Starts at the largest value so that the first latency compared with it is lower. max starts
    // at 0, which suits latencies that are not negative: after a single 5, a plain minimum and
    // maximum give 5 and 5.
    int64_t min = std::numeric_limits<int64_t>::max();
    int64_t max = 0;
  };

  UserState& user_state(MicUser user) { return users_[static_cast<size_t>(user)]; }
  pw::Status HandleStartConditional(const msgframework::Message& message);
  void HandleStopConditional();
  pw::Status HandleSampleRate(uint32_t rate);
  pw::Status HandleGain(uint32_t gain);
  pw::Status SendReply(const msgframework::Message& request, MicResponse& response);
  void RequestUserOnOff(MicUser user, UserState::RecordingStatus status);
  void TurnOnUser(MicUser user);
  void PauseUser(MicUser user);
  void TurnOffUser(MicUser user);
  void DebugPrintMicUsersStatus();
  MicUser PrevailingUser() const;
  // A user added to MicUser counts as not using I2S until it is named here.
  static bool IsI2sUser(MicUser user) {
    return user == MicUser::kAp || user == MicUser::kMcuGesture;
  }
  void UpdateMicrophone(MicResponse& response, bool notify);
  void StartI2sStream(MicResponse& response, const MicProperties& properties);
  void LogStreamStatistics();
  void DisableMicrophone(MicResponse& response);
  pw::Status EnableMicrophone();
  void HandleRxSessionMarker(uint32_t marker);
  void HandleTxDmaDone();
  void HandleRxDmaDone();
  pw::Status HandleReset(const msgframework::Message& message);
  void HandleApWake();
  void HandleAdspStatusSync();
  void RecordLatency(LatencyRecord& record, std::optional<uint64_t>& trigger, int64_t latency);
  void RecordTriggerLatencies(uint64_t start_offset_ns, bool at_first_block);
  pw::Status SendChunk(std::span<const int16_t> samples);
  // Sends the mute block as a following chunk, so the stream must already be running; the test
  // sender answers FailedPrecondition before a first chunk. The result is passed on for the caller
  // to handle.
  pw::Status SendMute() { return i2s_sender_.SendNextChunk(mute_data_); }
  void InstallDebugLogUser();

  Owner& owner_;
  hardware::audio::Microphone& mic_;
  hardware::audio::I2sSender& i2s_sender_;
  std::span<int16_t, kRxSamples> rx_buffer_;
  hardware::ap::ApPowerMonitor& ap_power_monitor_;
  hardware::ap::ApPowerMonitor::Handler ap_power_handler_;
  hardware::adsp::AdspAudioController& controller_;
  ap::PellakTransport& transport_;
  debug_log::DebugLogServiceInterface& debug_log_;
  AudioSensorClient& rtt_client_;
  AudioSensorClient& ttw_client_;
  AudioMetricsUploader& metrics_uploader_;
  std::span<const uint8_t> mute_data_;
  // Members are built in declaration order: the references above are bound before the handler is
  // constructed, while the user table and counters below are not yet initialised at that moment.
  AudioGestureHandler gesture_handler_;
  AudioBuffer<int16_t> full_;
  AudioBuffer<int16_t> i2s_;

  uint32_t blocks_recorded_ = 0;
  uint32_t blocks_passed_ = 0;
  uint32_t fake_blocks_passed_ = 0;
  uint32_t fake_mute_limit_ = 0;
  uint32_t dropped_ = 0;
  uint32_t sent_ = 0;
  uint32_t extra_mute_ = 0;
  uint32_t prefill_blocks_ = 0;
  bool first_tx_done_ = false;
  DmicDataPayload current_payload_ = DmicDataPayload::kMic;
  uint64_t block_period_ns_ = 0;
  LatencyRecord tilt_latency_;
  LatencyRecord rtt_latency_;
  std::array<UserState, static_cast<size_t>(MicUser::kMaxCount)> users_;
  uint32_t rx_marker_ = 0;
  // Needed beside rx_marker_ because the marker's initial 0 is also a value a uint32_t marker can
  // take.
  bool rx_marker_valid_ = false;
  chrono::SteadyTimer status_sync_timer_;
  uint8_t status_sync_retries_ = 0;
  uint32_t pop_suppression_ = 0;
  size_t debug_log_chunk_bytes_ = 0;
};

}  // namespace vek::mf_services::audio
