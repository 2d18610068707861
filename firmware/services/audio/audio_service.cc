// Shares one microphone among several users and streams its samples to data callbacks or over I2S.
// AP messages, DMA completions and power changes are posted as private messages and handled in
// Dispatch, which passes types it does not know to the gesture handler. A start or stop first
// settles which users are on, then UpdateMicrophone brings the mic, the I2S sender and the ADSP in
// line with the prevailing user. I2S streams begin with mute data, and recording starts once the
// first chunk has gone out. Session markers keep completions of an earlier recording out of the
// current one.
#define PW_LOG_MODULE_NAME "AUDIO"

#include "vek/mf_services/audio/audio_service.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "morvel/sensors/telemetry_wrapper.h"
#include "pw_assert/check.h"
#include "pw_log/log.h"

namespace vek::mf_services::audio {
namespace {

using msgframework::Message;
using RecordingStatus = AudioServiceBase::UserState::RecordingStatus;
using hardware::adsp::AudioControlMessageType;

constexpr uint32_t kUserCount = static_cast<uint32_t>(MicUser::kMaxCount);
constexpr uint32_t kFakeMuteChunksAtStart = 10;
constexpr chrono::SteadyClock::duration kSecond{32768};

// Takes the low byte of the value, so 0x0102 means user 2. The result may be out of range;
// HandleStart and HandleStop check it before using it as an index.
MicUser UserOf(const Message& message) { return static_cast<MicUser>(message.Value() & 0xFF); }
uint8_t Index(MicUser user) { return static_cast<uint8_t>(user); }

}  // namespace

void AudioMetricsUploaderImpl::LogDspHotwordStartLatency(int64_t latency, int64_t minimum,
                                                         int64_t maximum) {
  morvel::sensors::TelemetryWrapper::LogDspHotwordStartLatency(latency, minimum, maximum);
}

void AudioMetricsUploaderImpl::LogRttStartLatency(int64_t latency, int64_t minimum,
                                                  int64_t maximum) {
  morvel::sensors::TelemetryWrapper::LogRttStartLatency(latency, minimum, maximum);
}

// Two views, full_ and i2s_, lie over the same receive buffer with different block sizes, so a
// block number means something only together with its view.
AudioServiceBase::AudioServiceBase(Owner& owner, const Dependencies& d)
    : Service(kServiceId, kServiceName),
      owner_(owner),
      mic_(d.microphone),
      i2s_sender_(d.i2s_sender),
      rx_buffer_(d.rx_buffer),
      ap_power_monitor_(d.ap_power_monitor),
      ap_power_handler_([this](hardware::ap::ApPowerMonitor::ApPowerState state) {
        OnApPowerStateChange(state);
      }),
      controller_(d.controller),
      transport_(d.transport),
      debug_log_(d.debug_log),
      rtt_client_(d.rtt_client),
      ttw_client_(d.ttw_client),
      metrics_uploader_(d.metrics_uploader),
      mute_data_(d.mute_data),
      gesture_handler_(*this, msgframework::Sender(this), d.ready_listener, d.rtt_client,
                       d.rtt_state_listener, d.ttw_client, d.controller),
      full_{d.rx_buffer.data(), kRxSamples, kFullBlockSamples,
            static_cast<uint32_t>(kRxSamples / kFullBlockSamples)},
      i2s_{d.rx_buffer.data(), kRxSamples, kI2sBlockSamples,
           static_cast<uint32_t>(kRxSamples / kI2sBlockSamples)},
      status_sync_timer_([this](chrono::SteadyClock::time_point) {
        PostPrivate(Message(msg::kAdspStatusSync)).IgnoreError();
      }) {
  for (uint32_t i = 0; i < kUserCount; ++i) {
    UserState& state = users_[i];
    const bool i2s_user = IsI2sUser(static_cast<MicUser>(i));
    // An I2S user can skip DMA when the sender can take the mic signal directly. Other users need
    // the samples in memory, so they get DMA and the larger block size.
    state.passthrough = i2s_user && i2s_sender_.PassthroughSupported();
    state.properties.descriptor_size =
        static_cast<uint16_t>(i2s_user ? kI2sBlockSamples : kFullBlockSamples);
    state.properties.use_dma = !state.passthrough;
  }
  InstallDebugLogUser();
}

void AudioServiceBase::InstallDebugLogUser() {
  UserState& state = user_state(MicUser::kDebugLog);
  std::lock_guard lock(state.mutex);
  state.data_callback = [this](std::span<const int16_t> samples) {
    // The size is asked for at the first data and then kept. Clearing the lowest bit makes it
    // even, so that no 16-bit sample is split between two log messages: 1023 becomes 1022. If it
    // comes out as 0, the loop below writes nothing.
    if (debug_log_chunk_bytes_ == 0)
      debug_log_chunk_bytes_ = debug_log_.MaxMessageSizeBytes() & ~size_t{1};
    const auto* bytes = reinterpret_cast<const uint8_t*>(samples.data());
    size_t left = samples.size_bytes();
    while (left > 0 && debug_log_chunk_bytes_ > 0) {
      const size_t n = std::min(left, debug_log_chunk_bytes_);
      // A failed write is logged and the loop moves on, so one lost chunk does not drop the rest
      // of the block.
      if (!debug_log_.Log(debug_log::DebugLogServiceInterface::LogTag::kAudioSamples, bytes, n)
               .ok()) {
        PW_LOG_ERROR("Error writing data to log file");
      }
      bytes += n;
      left -= n;
    }
  };
  state.event_callback = [this](StreamEvent event) {
    if (static_cast<uint8_t>(event) == 1 || static_cast<uint8_t>(event) == 2) {
      debug_log_.RequestFlush();
    }
  };
}

void AudioServiceBase::Setup() {
  PW_LOG_INFO("Audio Service Started");
  // The DMA callbacks just post messages, which leaves the block counters and the mic state to the
  // message handlers.
  mic_.SetRecordingCallback([this] { PostPrivate(Message(msg::kRxDmaDone)).IgnoreError(); });
  i2s_sender_.SetSendingCallback([this](pw::Status status) {
    // A cancelled transfer means a frame error and asks for a stream restart; any other status,
    // errors included, counts as a finished transfer.
    if (status.IsCancelled()) {
      PostPrivate(Message(msg::kI2sReset)).IgnoreError();
      PW_LOG_WARN("Frame Error Detected, restarting I2S stream");
    } else {
      PostPrivate(Message(msg::kTxDmaDone)).IgnoreError();
    }
  });
  transport_.AddMessageListener(kMessageService, this).IgnoreError();
  ap_power_monitor_.AddHandler(ap_power_handler_);
  const uint8_t hello[3] = {kProtocolVersion, 5, 0};
  // Sent after the listener is registered, so an answer from the AP finds one. The bytes have the
  // layout that DoOnMessage parses: version, type, argument.
  transport_.SendMessage(kChannel, hello, sizeof(hello)).IgnoreError();
  gesture_handler_.Setup();
}

void AudioServiceBase::Teardown() {
  ap_power_monitor_.RemoveHandler(ap_power_handler_);
  gesture_handler_.Teardown();
}

void AudioServiceBase::OnApPowerStateChange(hardware::ap::ApPowerMonitor::ApPowerState state) {
  // Other power states are ignored; waking is the moment at which HandleApWake uploads the stored
  // latencies.
  if (state == hardware::ap::ApPowerMonitor::ApPowerState::kAwake) {
    PostPrivate(Message(msg::kApWake)).IgnoreError();
  }
}

// Decodes version, type and argument from the first three bytes and posts the matching private
// message; further bytes are ignored. OK means that the request was understood, not that it was
// carried out, since the handler runs later and its result is not sent back here.
pw::Status AudioServiceBase::DoOnMessage(uint8_t, const uint8_t* data, uint32_t length) {
  if (data == nullptr || length < 3) {
    PW_LOG_ERROR("AP Service received SPI message for Audio Service Invalid Msg Size");
    return pw::Status::InvalidArgument();
  }
  if (data[0] != kProtocolVersion) {
    PW_LOG_ERROR("Version Mismatch. Expected %d, Actual %d", kProtocolVersion,
                 static_cast<int>(data[0]));
    return pw::Status::Unimplemented();
  }
  const uint8_t type = data[1];
  const uint8_t argument = data[2];
  PW_LOG_INFO("AP Service received SPI message for Audio Service %hhu", type);
  MessageType posted = 0;
  uint32_t value = 0;
  switch (type) {
    case 1:
      switch (argument) {
        case 1:
          posted = msg::kStart;
          break;
        case 10:
          posted = msg::kStopConditional;
          break;
        case 11:
          posted = msg::kStartConditional;
          break;
        case 12:
          posted = msg::kStartWithNotify;
          break;
        case 20:
          posted = msg::kRttApUserStop;
          break;
        case 21:
          posted = msg::kRttApUserStart;
          break;
        case 254:
          posted = msg::kStartSawtooth;
          break;
        case 255:
          posted = msg::kStartFake;
          break;
        default:
          // Any argument not listed, 0 included, stops the AP user.
          posted = msg::kStop;
          break;
      }
      value = Index(MicUser::kAp);
      break;
    case 2:
      posted = msg::kSampleRate;
      // The argument is in kHz: 16 becomes 16000. A value such as 44 is still posted, and
      // HandleSampleRate then refuses 44000.
      value = static_cast<uint32_t>(argument) * 1000;
      break;
    case 4:
      posted = msg::kGain;
      value = argument;
      break;
    case 6:
      posted = msg::kDspHotwordConfig;
      value = argument;
      break;
    case 7:
      posted = msg::kRttConfig;
      value = argument;
      break;
    default:
      PW_LOG_ERROR("Unknown Message Type %hhu", type);
      return pw::Status::InvalidArgument();
  }
  PostPrivate(Message(posted, value, 0)).IgnoreError();
  return pw::OkStatus();
}

void AudioServiceBase::SetChreDataCallback(DataCallback&& callback) {
  UserState& state = user_state(MicUser::kChre);
  // The data callback runs under this same lock, so a replacement waits until a running call has
  // ended.
  std::lock_guard lock(state.mutex);
  state.data_callback = std::move(callback);
}

void AudioServiceBase::SetChreEventCallback(EventCallback&& callback) {
  UserState& state = user_state(MicUser::kChre);
  std::lock_guard lock(state.mutex);
  state.event_callback = std::move(callback);
}

void AudioServiceBase::Dispatch(const Message* message) {
  if (message == nullptr) {
    PW_LOG_ERROR("message is null");
    return;
  }
  switch (message->Type()) {
    case msg::kStart:
      HandleStart(message, false, DmicDataPayload::kMic).IgnoreError();
      break;
    case msg::kStartWithNotify:
      HandleStart(message, true, DmicDataPayload::kMic).IgnoreError();
      break;
    case msg::kStartConditional:
      HandleStartConditional(*message).IgnoreError();
      break;
    case msg::kStartFake:
      HandleStart(message, false, DmicDataPayload::kFake).IgnoreError();
      break;
    case msg::kStartSawtooth:
      HandleStart(message, false, DmicDataPayload::kSawtooth).IgnoreError();
      break;
    case msg::kStop:
    case msg::kStopOther1:
    case msg::kStopOther2:
      HandleStop(message, false).IgnoreError();
      break;
    case msg::kStopConditional:
      HandleStopConditional();
      break;
    case msg::kSampleRate:
      HandleSampleRate(message->Value()).IgnoreError();
      break;
    case msg::kGain:
      HandleGain(message->Value()).IgnoreError();
      break;
    case msg::kResponse:
      break;
    case msg::kApWake:
      HandleApWake();
      break;
    case msg::kTxDmaDone:
      HandleTxDmaDone();
      break;
    case msg::kRxDmaDone:
      HandleRxDmaDone();
      break;
    case msg::kRxSessionMarker:
      HandleRxSessionMarker(message->Value());
      break;
    case msg::kI2sReset:
      HandleReset(*message).IgnoreError();
      break;
    case msg::kAdspStatusSync:
      HandleAdspStatusSync();
      break;
    default:
      gesture_handler_.Dispatch(message);
      break;
  }
}

pw::Status AudioServiceBase::HandleStart(const Message* message, bool notify,
                                         DmicDataPayload payload) {
  MicResponse response;
  const MicUser user = UserOf(*message);
  PW_LOG_INFO("Start: Mic user %hhu start requested, payload_data = %hhu", Index(user),
              static_cast<uint8_t>(payload));
  if (Index(user) >= kUserCount) {
    PW_LOG_ERROR("Invalid stream ID");
    response.status = pw::Status::InvalidArgument();
  } else {
    UserState& state = user_state(user);
    state.properties.audio_payload = payload;
    // Generated payloads are written into the receive buffer, so they need DMA mode even where the
    // user could use passthrough. For real mic data the passthrough setting decides.
    state.properties.use_dma = payload != DmicDataPayload::kMic || !state.passthrough;
    // The properties are set before this call and before UpdateMicrophone, which compares them
    // with the running mic to decide on a restart.
    RequestUserOnOff(user, RecordingStatus::kOn);
    DebugPrintMicUsersStatus();
    UpdateMicrophone(response, notify);
  }
  return SendReply(*message, response);
}

pw::Status AudioServiceBase::HandleStop(const Message* message, bool notify) {
  MicResponse response;
  const MicUser user = UserOf(*message);
  PW_LOG_INFO("Stop: Stopping mic user %hhu", Index(user));
  if (Index(user) >= kUserCount) {
    PW_LOG_ERROR("Invalid stream ID");
    response.status = pw::Status::InvalidArgument();
  } else {
    RequestUserOnOff(user, RecordingStatus::kOff);
    DebugPrintMicUsersStatus();
    UpdateMicrophone(response, notify);
  }
  return SendReply(*message, response);
}

// Starts the mic if the last tilt-to-bright state is on. Otherwise the mic stays as it is and the
// ADSP is told to stop audio, with the result of that send as the reply.
pw::Status AudioServiceBase::HandleStartConditional(const Message& message) {
  if (gesture_handler_.last_ttb_state() != AudioGestureHandler::kTtbOn) {
    MicResponse response;
    PW_LOG_INFO("HandleStartConditional - TTB Off => Ignore mic start and turn off ADSP");
    const pw::Status status = controller_.SendMsg(AudioControlMessageType::kAudioStop);
    if (!status.ok()) PW_LOG_ERROR("HandleStartConditional: Failed to disable ADSP");
    response.status = status;
    ProcessAdspSendStatus(status);
    return SendReply(message, response);
  }
  PW_LOG_INFO("HandleStartConditional - TTB On => Proceed with mic start request");
  return HandleStart(&message, true, DmicDataPayload::kMic);
}

void AudioServiceBase::HandleStopConditional() {
  if (gesture_handler_.last_ttb_state() != AudioGestureHandler::kTtbOn) {
    PW_LOG_INFO("HandleStopConditional - TTB Off => Turning off mic");
    const Message stop_gesture(msg::kStop, Index(MicUser::kMcuGesture));
    HandleStop(&stop_gesture, true).IgnoreError();
  } else {
    PW_LOG_INFO("HandleStopConditional - TTB On => Ignoring request for mic off");
  }
  // The AP user stops whatever the tilt-to-bright state is; just the gesture user depends on it.
  const Message stop_ap(msg::kStop, Index(MicUser::kAp));
  HandleStop(&stop_ap, true).IgnoreError();
}

pw::Status AudioServiceBase::HandleSampleRate(uint32_t rate) {
  PW_LOG_INFO("Sample rate change requested: %uHz", static_cast<unsigned>(rate));
  if (rate != 8000 && rate != 16000 && rate != 48000) return pw::Status::Unimplemented();
  // Stores the rate without touching a running stream. It takes effect when a later start or stop
  // runs UpdateMicrophone, which restarts the mic if the AP user prevails.
  user_state(MicUser::kAp).properties.sample_rate = rate;
  return pw::OkStatus();
}

pw::Status AudioServiceBase::HandleGain(uint32_t gain) {
  PW_LOG_INFO("Gain change requested: %u", static_cast<unsigned>(gain));
  // The limit is exclusive: kMaxGain itself is refused. As with the sample rate, an accepted value
  // waits for the next UpdateMicrophone.
  if (gain >= kMaxGain) {
    PW_LOG_ERROR("Invalid gain requested");
    return pw::Status::InvalidArgument();
  }
  user_state(MicUser::kAp).properties.gain = static_cast<int32_t>(gain);
  return pw::OkStatus();
}

pw::Status AudioServiceBase::SendReply(const Message& request, MicResponse& response) {
  // No reply goes to source 1 or to this service itself; such callers use the returned status.
  if (request.SourceId() == 1 || request.SourceId() == kServiceId) return response.status;
  auto* reply = new MicResponse(response);
  reply->request_type = request.Type();
  Reply(request, Message(msg::kResponse, Message::Payload(reply))).IgnoreError();
  return response.status;
}

// Visits the users in index order and collects those that may be on together, so a lower index
// wins a conflict. Say users 0 and 2 are incompatible and 0 is on: a start of 2 leaves it paused,
// and a later stop of 0 lets the walk reach 2 with an empty list and turn it on. If 2 is on and 0
// starts, 2 is paused instead.
void AudioServiceBase::RequestUserOnOff(MicUser user, RecordingStatus status) {
  PW_CHECK(Index(user) < kUserCount, "Check failed: user < MicUser::kMaxCount. ");
  PW_CHECK(status == RecordingStatus::kOn || status == RecordingStatus::kOff,
           "Check failed: status == UserState::RecordingStatus::kOn || status == "
           "UserState::RecordingStatus::kOff. ");
  // Each user is added at most once per walk, so the capacity of kUserCount is enough.
  pw::Vector<MicUser, kUserCount> candidates;
  for (uint8_t i = 0; i < kUserCount; ++i) {
    const MicUser u = static_cast<MicUser>(i);
    const RecordingStatus current = users_[i].status;
    if (u == user && status == RecordingStatus::kOff) {
      PW_LOG_INFO("RequestUserOnOff: Turning off mic user %hhu", i);
      TurnOffUser(u);
    } else if (u == user) {
      candidates.push_back(u);
      if (owner_.MicUsersCompatible(candidates)) {
        PW_LOG_INFO("RequestUserOnOff: Turning on mic user %hhu", i);
        TurnOnUser(u);
      } else {
        PW_LOG_INFO("RequestUserOnOff: Pausing mic user %hhu", i);
        PauseUser(u);
        candidates.pop_back();
      }
    } else if (current != RecordingStatus::kOff) {
      candidates.push_back(u);
      if (owner_.MicUsersCompatible(candidates)) {
        if (current == RecordingStatus::kPaused) {
          PW_LOG_INFO("RequestUserOnOff: Turning on user %hhu, now a prevailing user", i);
          TurnOnUser(u);
        }
      } else {
        // A refused user must leave the list again, or it would count against the users that
        // follow.
        candidates.pop_back();
        if (current == RecordingStatus::kOn) {
          PW_LOG_INFO("RequestUserOnOff: Pausing user %hhu, now not a prevailing user", i);
          PauseUser(u);
        }
      }
    }
  }
}

void AudioServiceBase::TurnOnUser(MicUser user) {
  UserState& state = user_state(user);
  if (state.status == RecordingStatus::kOn) return;
  // The status changes before the callback runs, and a repeated request returns above without a
  // second event.
  state.status = RecordingStatus::kOn;
  std::lock_guard lock(state.mutex);
  if (state.event_callback) state.event_callback(StreamEvent::kOn);
}

void AudioServiceBase::PauseUser(MicUser user) {
  UserState& state = user_state(user);
  if (state.status == RecordingStatus::kPaused) return;
  state.status = RecordingStatus::kPaused;
  std::lock_guard lock(state.mutex);
  // A user paused straight from off also gets this event, which tells it that its start brought no
  // audio for now.
  if (state.event_callback) state.event_callback(StreamEvent::kOff);
}

void AudioServiceBase::TurnOffUser(MicUser user) {
  UserState& state = user_state(user);
  if (state.status == RecordingStatus::kOff) return;
  const bool was_on = state.status == RecordingStatus::kOn;
  state.status = RecordingStatus::kOff;
  // A paused user already had its kOff event when it was paused, so turning it off sends no second
  // one.
  if (!was_on) return;
  std::lock_guard lock(state.mutex);
  if (state.event_callback) state.event_callback(StreamEvent::kOff);
}

void AudioServiceBase::DebugPrintMicUsersStatus() {
  // " %hhu(%c)" per user, built by hand: the audio thread's stack is small.
  static constexpr char kPrefix[] = "Mic Users:";
  char line[51];
  size_t used = sizeof(kPrefix) - 1;
  std::memcpy(line, kPrefix, used);
  // An entry takes five characters and the prefix ten, so the bound admits eight users: the last
  // begins at 45 and ends at 49, which leaves index 50 for the terminator.
  for (uint8_t i = 0; i < kUserCount && used + 5 < sizeof(line); ++i) {
    const RecordingStatus status = users_[i].status;
    line[used++] = ' ';
    line[used++] = static_cast<char>('0' + i);
    line[used++] = '(';
    line[used++] = status == RecordingStatus::kOn       ? '*'
                   : status == RecordingStatus::kPaused ? 'p'
                                                        : '-';
    line[used++] = ')';
  }
  line[used] = '\0';
  PW_LOG_INFO("%s", line);
}

// The lowest index that is on decides the mic's properties and the stream. Paused users do not
// count, and kMaxCount stands for nobody.
MicUser AudioServiceBase::PrevailingUser() const {
  for (uint8_t i = 0; i < kUserCount; ++i) {
    if (users_[i].status == RecordingStatus::kOn) return static_cast<MicUser>(i);
  }
  return MicUser::kMaxCount;
}

void AudioServiceBase::LogStreamStatistics() {
  if (current_payload_ == DmicDataPayload::kFake) {
    PW_LOG_INFO(
        "UpdateMicrophone: Fake buffers passed to I2S: %u, sent: %u, dropped: %u; Frame Errors: "
        "%zu",
        static_cast<unsigned>(fake_blocks_passed_), static_cast<unsigned>(sent_),
        static_cast<unsigned>(dropped_), i2s_sender_.frame_errors());
  } else {
    PW_LOG_INFO(
        "UpdateMicrophone: Buffers recorded: %u, passed to I2S: %u, sent: %u, dropped: %u; Frame "
        "Errors: %zu, Extra mute: %u",
        static_cast<unsigned>(blocks_recorded_), static_cast<unsigned>(blocks_passed_),
        static_cast<unsigned>(sent_), static_cast<unsigned>(dropped_), i2s_sender_.frame_errors(),
        static_cast<unsigned>(extra_mute_));
  }
}

// Compares the running mic with what the prevailing user wants, then acts in a fixed order: stop
// I2S, disable the mic, enable it with the new properties, start I2S, tell the ADSP. A failure
// before the last step returns with its status in the response and skips the rest.
void AudioServiceBase::UpdateMicrophone(MicResponse& response, bool notify) {
  MicProperties current;
  current.sample_rate = mic_.sample_rate_hz();
  current.gain = mic_.gain_step();
  current.descriptor_size = static_cast<uint16_t>(mic_.dma_block_samples());
  current.use_dma = mic_.IsDmaActive();
  current.audio_payload = current_payload_;
  const bool mic_enabled = mic_.IsEnabled();
  // Read before anything is stopped, because the ADSP step at the end compares the stream before
  // with the user after. A restart for an I2S user has both, so it sends nothing.
  const bool i2s_was_active = i2s_sender_.IsActive();
  const MicUser prevailing = PrevailingUser();
  const bool have_user = prevailing != MicUser::kMaxCount;
  const bool i2s_user = have_user && IsI2sUser(prevailing);

  bool turn_off = false;
  bool turn_on = false;
  bool restart = false;
  if (!have_user && mic_enabled) {
    PW_LOG_INFO("UpdateMicrophone: Turning off microphone");
    turn_off = true;
  } else if (have_user && !mic_enabled) {
    PW_LOG_INFO("UpdateMicrophone: Turning on microphone");
    turn_on = true;
  } else if (have_user && !(user_state(prevailing).properties == current)) {
    PW_LOG_INFO("UpdateMicrophone: Restarting mic with new properties");
    restart = true;
    turn_off = true;
    turn_on = true;
  }

  if (i2s_was_active && (turn_off || !i2s_user)) {
    // Logged before the stop and before StartI2sStream sets the counters back to zero.
    LogStreamStatistics();
    i2s_sender_.StopI2s();
  }
  if (turn_off) {
    DisableMicrophone(response);
    if (!response.status.ok()) return;
    // Ends a raise-to-talk session along with the mic. During a restart the state is therefore
    // idle by the time the mic comes back on.
    gesture_handler_.update_rtt_state_ap_user_state_if_needed(false);
  }
  if (turn_on) {
    const MicProperties& properties = user_state(prevailing).properties;
    // Clears the samples of the previous session, so they cannot be sent or handed out as new
    // audio.
    std::fill(rx_buffer_.begin(), rx_buffer_.end(), int16_t{0});
    pop_suppression_ = 0;
    blocks_recorded_ = 0;
    pw::Status status = mic_.ChangeInputGain(static_cast<uint8_t>(properties.gain));
    if (!status.ok()) {
      PW_LOG_ERROR("UpdateMicrophone: Failed to set mic input gain");
      response.status = status;
      return;
    }
    status = mic_.ChangeSampleRate(properties.sample_rate);
    if (!status.ok()) {
      PW_LOG_ERROR("UpdateMicrophone: Failed to set mic sample rate");
      response.status = status;
      return;
    }
    if (properties.audio_payload == DmicDataPayload::kMic) {
      // Converts milliseconds to samples: 100 ms at 16000 Hz gives 1600. HandleRxDmaDone zeroes
      // that many at the start of the recording. Generated payloads have no startup noise to hide.
      pop_suppression_ = owner_.MicStartupSuppressionMs() * properties.sample_rate / 1000;
    }
    status = EnableMicrophone();
    if (!status.ok()) {
      PW_LOG_ERROR("UpdateMicrophone: Failed to (re)enable mic)");
      response.status = status;
      return;
    }
    // Without I2S there is no mute phase to wait for. For an I2S user, HandleTxDmaDone starts the
    // recording after the first chunk has been sent.
    if (!i2s_user) {
      PW_LOG_INFO("UpdateMicrophone: Starting DMA transfer of mic samples immediately");
      status = owner_.MicRecordFullSamples();
      if (!status.ok()) response.status = status;
    }
    gesture_handler_.update_rtt_state_ap_user_state_if_needed(true);
  }
  // The last condition covers a mic that keeps running while the I2S stream is not active.
  if (i2s_user && (turn_on || restart || !i2s_was_active)) {
    StartI2sStream(response, user_state(prevailing).properties);
    if (!response.status.ok()) return;
  }
  // The ADSP hears about the stream just when the caller asked for it and hotword or raise-to-talk
  // is enabled.
  if (notify && (gesture_handler_.dsp_hotword_enabled() || gesture_handler_.rtt_enabled())) {
    pw::Status status = pw::OkStatus();
    bool sent = false;
    if (!i2s_was_active && i2s_user) {
      status = controller_.SendMsg(AudioControlMessageType::kAudioStart);
      if (!status.ok()) PW_LOG_ERROR("UpdateMicrophone: Failed to enable ADSP");
      sent = true;
    } else if (i2s_was_active && !i2s_user) {
      status = controller_.SendMsg(AudioControlMessageType::kAudioStop);
      if (!status.ok()) PW_LOG_ERROR("UpdateMicrophone: Failed to disable ADSP");
      sent = true;
    }
    if (sent) {
      // The send result replaces the earlier status, so a requester sees a failed ADSP message as
      // a failed start or stop.
      response.status = status;
      ProcessAdspSendStatus(status);
    }
  }
}

// Resets the counters of the previous stream, sets the rate, then starts either passthrough or the
// chunked stream. Chunked streams open with mute data, and its completion drives everything that
// follows through HandleTxDmaDone.
void AudioServiceBase::StartI2sStream(MicResponse& response, const MicProperties& properties) {
  blocks_passed_ = 0;
  fake_blocks_passed_ = 0;
  current_payload_ = properties.audio_payload;
  fake_mute_limit_ =
      current_payload_ == DmicDataPayload::kFake ? owner_.I2sFakeExtraMuteBuffers() : 0;
  dropped_ = 0;
  sent_ = 0;
  extra_mute_ = 0;
  first_tx_done_ = false;
  if (properties.sample_rate == 0) {
    PW_LOG_WARN(
        "UpdateMicrophone: Changing sample rate with zero sample rate. MicProperties: "
        "sample_rate: %u, gain: %d, descriptor_size: %hu, use_dma: %d, audio_payload: %hhu",
        static_cast<unsigned>(properties.sample_rate), static_cast<int>(properties.gain),
        properties.descriptor_size, properties.use_dma ? 1 : 0,
        static_cast<uint8_t>(properties.audio_payload));
  }
  const pw::Status status = i2s_sender_.ChangeSampleRateHz(properties.sample_rate);
  if (!status.ok()) {
    PW_LOG_ERROR("UpdateMicrophone: Failed to set I2S sender sample rate");
    response.status = status;
    return;
  }
  if (i2s_sender_.PassthroughSupported() && current_payload_ == DmicDataPayload::kMic) {
    PW_LOG_INFO("UpdateMicrophone: Starting I2S in passthrough mode");
    i2s_sender_.StartPassthrough();
    // Passthrough produces no receive blocks to measure by, so the latency is taken at the moment
    // of the start.
    RecordTriggerLatencies(0, false);
    return;
  }
  // One second divided by the rate, rounded down to whole nanoseconds: 48000 Hz gives 20833. Rates
  // other than 48000 and 8000 use the 16000 Hz value.
  const uint64_t sample_period_ns = properties.sample_rate == 48000  ? 20833
                                    : properties.sample_rate == 8000 ? 125000
                                                                     : 62500;
  // The number of recorded blocks to collect before sending begins; it is also how far HandleReset
  // steps back.
  prefill_blocks_ = properties.sample_rate == 48000 ? 12 : 2;
  block_period_ns_ = sample_period_ns * kI2sBlockSamples;
  PW_LOG_INFO(
      "UpdateMicrophone: Queueing mute data. Waiting for mute data to be sent before recording");
  i2s_sender_.SendFirstChunk(mute_data_).IgnoreError();
  if (current_payload_ == DmicDataPayload::kFake) {
    for (uint32_t i = 0; i < kFakeMuteChunksAtStart; ++i) {
      // These chunks count toward fake_mute_limit_. With a limit of 12, ten go out here and two
      // more from HandleTxDmaDone before the pattern starts.
      ++fake_blocks_passed_;
      if (!SendMute().ok()) ++dropped_;
    }
    int16_t* block = i2s_.Block(0);
    for (uint32_t i = 0; i < kI2sBlockSamples; ++i) {
      // A recognisable pattern that repeats after 16 samples: index 0 gives 0xF00F, index 1 gives
      // 0xF04F, index 15 gives 0xF3CF, and index 16 starts over.
      block[i] = static_cast<int16_t>(static_cast<uint16_t>(0xF00F | ((i & 15) << 6)));
    }
  }
}

void AudioServiceBase::DisableMicrophone(MicResponse& response) {
  const pw::Status status = mic_.Disable();
  rx_marker_valid_ = false;
  // Completions still queued from this session must not be taken for the next one's.
  // HandleRxDmaDone ignores them until the marker with the new number has arrived.
  ++rx_marker_;
  if (!status.ok()) {
    PW_LOG_ERROR("UpdateMicrophone: Failed to disable mic");
    response.status = status;
  }
}

pw::Status AudioServiceBase::EnableMicrophone() {
  // Posted before the mic is enabled, so that it is queued ahead of the first completion of the
  // new session. The scheme relies on messages being handled in the order in which they were
  // posted.
  PostPrivate(Message(msg::kRxSessionMarker, rx_marker_)).IgnoreError();
  PW_LOG_INFO("Placed marker %u", static_cast<unsigned>(rx_marker_));
  return mic_.Enable();
}

void AudioServiceBase::HandleRxSessionMarker(uint32_t marker) {
  PW_LOG_INFO("Received marker %u", static_cast<unsigned>(marker));
  // A marker from a session that has already ended does not match: if 4 is queued and a disable
  // raises the number to 5, then 4 is ignored and 5 opens the gate.
  if (marker == rx_marker_) rx_marker_valid_ = true;
}

pw::Status AudioServiceBase::SendChunk(std::span<const int16_t> samples) {
  return i2s_sender_.SendNextChunk(std::span<const uint8_t>(
      reinterpret_cast<const uint8_t*>(samples.data()), samples.size_bytes()));
}

// Runs after each finished I2S transfer. A fake stream feeds itself from here; a recorded one uses
// this to start the recording and to fill the time until enough blocks exist.
void AudioServiceBase::HandleTxDmaDone() {
  if (current_payload_ == DmicDataPayload::kFake) {
    if (!i2s_sender_.IsActive()) return;
    // Once the mute limit is reached, block 0 with the prepared pattern is sent over and over.
    const pw::Status status =
        fake_blocks_passed_ < fake_mute_limit_ ? SendMute() : SendChunk(i2s_.BlockSpan(0));
    ++fake_blocks_passed_;
    if (!status.ok()) ++dropped_;
  } else {
    if (!first_tx_done_) {
      // Recording waits for the first mute chunk to finish, so the clock and the link are already
      // running when samples arrive.
      owner_.MicRecordI2sSamples().IgnoreError();
      if (current_payload_ == DmicDataPayload::kSawtooth) {
        PW_LOG_INFO("Recording sawtooth data started");
      } else {
        PW_LOG_INFO("Recording mic data started");
      }
    }
    const uint32_t extra = owner_.I2sExtraMuteBuffers();
    for (uint32_t i = 0; i < extra; ++i) {
      // Mute fills the gap until the prefill is reached. From then on HandleRxDmaDone supplies the
      // sender, and more mute would add delay.
      if (blocks_recorded_ >= prefill_blocks_) continue;
      if (SendMute().ok()) {
        ++extra_mute_;
      } else {
        ++dropped_;
      }
    }
  }
  // The first completion belongs to the opening mute chunk and is not counted: after three
  // completions sent_ is 2.
  if (first_tx_done_) {
    ++sent_;
  } else {
    first_tx_done_ = true;
  }
}

void AudioServiceBase::HandleRxDmaDone() {
  // Also protects the check below: after the last user has stopped, a completion left in the queue
  // would otherwise find no prevailing user and halt the device.
  if (!rx_marker_valid_) {
    PW_LOG_INFO("HandleRxDmaDone: Ignoring stale RxDmaDone; waiting on marker %u",
                static_cast<unsigned>(rx_marker_));
    return;
  }
  const MicUser prevailing = PrevailingUser();
  PW_CHECK(prevailing != MicUser::kMaxCount,
           "Check failed: prevailing_user != MicUser::kMaxCount. ");
  UserState& state = user_state(prevailing);
  const uint32_t k = blocks_recorded_;
  const uint32_t block = state.properties.descriptor_size;
  if (block == kI2sBlockSamples) {
    owner_.FormatRxBlockI2s(k);
  } else {
    owner_.FormatRxBlockFull(k);
  }
  if (pop_suppression_ > 0 && block > 0) {
    const AudioBuffer<int16_t>& view = block == kFullBlockSamples ? full_ : i2s_;
    // Whole blocks are zeroed up to block n, which gets the remainder. For 1000 samples in blocks
    // of 320, n is 3: blocks 0 to 2 are cleared fully, block 3 loses its first 40 samples, and the
    // suppression ends.
    const uint32_t n = pop_suppression_ / block;
    if (k <= n) view.OverwriteBlockSamples(k, 0, k < n ? block : pop_suppression_ % block, 0);
    if (k == n) {
      PW_LOG_INFO("Suppressed mic pop by zeroing first %zu samples",
                  static_cast<size_t>(pop_suppression_));
      pop_suppression_ = 0;
    }
  }
  {
    // The callback runs under the user's lock, so it must not call the setters that take the same
    // lock.
    std::lock_guard lock(state.mutex);
    if (state.data_callback) {
      if (state.properties.audio_payload == DmicDataPayload::kSawtooth) {
        full_.PopulateSawtoothPattern(k);
      }
      state.data_callback(full_.BlockSpan(k));
    }
  }
  ++blocks_recorded_;
  if (!i2s_sender_.IsActive() || current_payload_ == DmicDataPayload::kFake) return;
  // The first block has just been completed, so its first sample is one block period old; that
  // offset moves the latency back to where the audio begins.
  if (blocks_recorded_ == 1) RecordTriggerLatencies(block_period_ns_, true);
  if (blocks_recorded_ >= prefill_blocks_) {
    // With a prefill of 2, the first block is held back, the second completion sends both, and
    // each later one normally sends a single block. After a reset the loop sends the blocks that
    // HandleReset stepped back over.
    while (blocks_passed_ < blocks_recorded_) {
      if (current_payload_ == DmicDataPayload::kSawtooth) {
        i2s_.PopulateSawtoothPattern(blocks_passed_);
      }
      const pw::Status status = SendChunk(i2s_.BlockSpan(blocks_passed_));
      // Advances after a failed send too: the block is counted as dropped, not retried, so the
      // stream keeps up with the recording.
      ++blocks_passed_;
      if (!status.ok()) ++dropped_;
    }
  }
}

// Restarts the I2S side after a frame error while the mic goes on recording. If the sender is no
// longer active, there is nothing to restart and just the reply is made.
pw::Status AudioServiceBase::HandleReset(const Message& message) {
  MicResponse response;
  if (i2s_sender_.IsActive()) {
    i2s_sender_.StopI2s();
    i2s_sender_.SendFirstChunk(mute_data_).IgnoreError();
    if (SendMute().ok()) ++extra_mute_;
    if (blocks_recorded_ > prefill_blocks_) {
      PW_LOG_INFO("Reset I2S from block: %u -> %u", static_cast<unsigned>(blocks_passed_),
                  static_cast<unsigned>(blocks_recorded_ - prefill_blocks_));
      // Steps back by the prefill to rebuild the cushion. With 10 blocks recorded and a prefill of
      // 2, this becomes 8, and the next completion sends blocks 8, 9 and 10.
      blocks_passed_ = blocks_recorded_ - prefill_blocks_;
    } else {
      PW_LOG_INFO("I2S error occurred during RX buffering phase: %u",
                  static_cast<unsigned>(blocks_passed_));
      blocks_passed_ = 0;
    }
  }
  return SendReply(message, response);
}

void AudioServiceBase::RecordLatency(LatencyRecord& record, std::optional<uint64_t>& trigger,
                                     int64_t latency) {
  record.last = latency;
  record.valid = true;
  // Clearing the trigger, which is a reference into the gesture handler, makes one gesture count
  // for one measurement.
  trigger.reset();
  record.min = std::min(record.min, latency);
  record.max = std::max(record.max, latency);
}

// Measures the time from a pending tilt or raise-to-talk trigger to the start of audio; a kind
// without a trigger is skipped. Each kind reads the time from its own sensor client.
void AudioServiceBase::RecordTriggerLatencies(uint64_t start_offset_ns, bool at_first_block) {
  struct Kind {
    std::optional<uint64_t>& trigger;
    AudioSensorClient& client;
    LatencyRecord& record;
    bool tilt;
  };
  Kind kinds[] = {
      {gesture_handler_.pending_tilt_trigger_ns(), ttw_client_, tilt_latency_, true},
      {gesture_handler_.pending_rtt_trigger_ns(), rtt_client_, rtt_latency_, false},
  };
  for (Kind& kind : kinds) {
    if (!kind.trigger.has_value()) continue;
    const uint64_t now = kind.client.GetCurrentTimeNs();
    if (!at_first_block) {
      const int64_t latency = static_cast<int64_t>(now - *kind.trigger);
      if (kind.tilt) {
        PW_LOG_INFO("i2s_tilt_start_latency: %llu", static_cast<unsigned long long>(latency));
      } else {
        PW_LOG_INFO("i2s_rtt_start_latency: %llu", static_cast<unsigned long long>(latency));
      }
      RecordLatency(kind.record, kind.trigger, latency);
      continue;
    }
    const uint64_t start = now - start_offset_ns;
    PW_LOG_INFO("I2S Audio Sample starts at @ %llu ns VUD Clock",
                static_cast<unsigned long long>(start));
    // With a block done at 50 ms, a block period of 10 ms and a trigger at 15 ms, the latency is
    // 25 ms. It can be negative when the gesture falls within the first block, hence the signed
    // type.
    const int64_t latency = static_cast<int64_t>(start - *kind.trigger);
    if (kind.tilt) {
      PW_LOG_INFO("I2S Audio start latency from tilt @ %lli ns VUD Clock",
                  static_cast<long long>(latency));
    } else {
      PW_LOG_INFO("I2S Audio start latency from rtt @ %lli ns VUD Clock",
                  static_cast<long long>(latency));
    }
    RecordLatency(kind.record, kind.trigger, latency);
  }
}

// Latencies are kept until the AP wakes and are then uploaded. Resetting the record starts minimum
// and maximum afresh and keeps the same values from being reported at the next wake.
void AudioServiceBase::HandleApWake() {
  if (tilt_latency_.valid) {
    metrics_uploader_.LogDspHotwordStartLatency(tilt_latency_.last, tilt_latency_.min,
                                                tilt_latency_.max);
    tilt_latency_ = LatencyRecord{};
  }
  if (rtt_latency_.valid) {
    metrics_uploader_.LogRttStartLatency(rtt_latency_.last, rtt_latency_.min, rtt_latency_.max);
    rtt_latency_ = LatencyRecord{};
  }
}

// Schedules status syncs after failed ADSP sends, with a delay that grows by one second per
// failure: one second after the first, two after the second. From kMaxStatusSyncRetries failures
// on no timer is set, until a success clears the count.
void AudioServiceBase::ProcessAdspSendStatus(pw::Status status) {
  if (status.ok()) {
    // The first success after failures still schedules one sync, since the messages that failed
    // earlier may have left the ADSP in a different state.
    if (status_sync_retries_ != 0 && !status_sync_timer_.IsActive()) {
      status_sync_timer_.InvokeAfter(kSecond);
    }
    status_sync_retries_ = 0;
    return;
  }
  // While a sync is pending, further failures are neither counted nor allowed to move it.
  if (status_sync_timer_.IsActive()) return;
  const uint8_t before = status_sync_retries_;
  // Stops at 255 so that the count cannot wrap to 0 and begin the retries again.
  if (status_sync_retries_ < 255) ++status_sync_retries_;
  if (before == kMaxStatusSyncRetries) {
    PW_LOG_ERROR("Exhausted ADSP Audio Status Sync retries %hhu", status_sync_retries_);
  }
  if (status_sync_retries_ <= kMaxStatusSyncRetries - 1) {
    status_sync_timer_.InvokeAfter(kSecond * status_sync_retries_);
  }
}

// Repairs differences between the two sides: the I2S sender decides whether audio should be on,
// and the gesture handler then does the same for hotword and raise-to-talk. A failed resend goes
// through ProcessAdspSendStatus and can schedule the next sync.
void AudioServiceBase::HandleAdspStatusSync() {
  const bool active = i2s_sender_.IsActive();
  if (active != controller_.AdspAudioStatusGet()) {
    PW_LOG_INFO("Resend Audio %s", active ? "Start" : "Stop");
    ProcessAdspSendStatus(controller_.SendMsg(active ? AudioControlMessageType::kAudioStart
                                                     : AudioControlMessageType::kAudioStop));
  }
  gesture_handler_.AdspStatusSync();
}

}  // namespace vek::mf_services::audio
