// Turns sensor samples, AP requests and timer expiries into starts and stops of microphone users,
// and tells the ADSP about raise-to-talk and hotword changes. Sensor and timer callbacks post
// private messages, and the state changes when Dispatch handles them. Raise-to-talk goes from idle
// to MCU-owned to AP-owned, with a pending state while a cancel waits for the AP. Mic requests
// call the owner's HandleStart and HandleStop directly, and these can re-enter
// update_rtt_state_ap_user_state_if_needed before returning, so the order of mic calls and state
// changes matters. A sensor client starts once its configuration and the ready message have both
// arrived.
#define PW_LOG_MODULE_NAME "AUDIO"

#include "vek/mf_services/audio/audio_gesture_handler.h"

#include "pw_log/log.h"
#include "vek/mf_services/uidata/sensor_samples.h"

namespace vek::mf_services::audio {
namespace {

using hardware::adsp::AudioControlMessageType;
using msgframework::Message;

constexpr ServiceId kUiDataServiceId = kUiDataService;
constexpr ServiceId kRenderServiceId = kRenderService;

}  // namespace

AudioGestureHandler::AudioGestureHandler(Owner& owner, msgframework::Sender sender,
                                         AudioClientReadyListener& ready_listener,
                                         AudioSensorClient& rtt_client,
                                         sensors::rtt::RttStateListener& rtt_state_listener,
                                         AudioSensorClient& ttw_client,
                                         hardware::adsp::AdspAudioController& controller)
    : owner_(owner),
      sender_(sender),
      ready_listener_(ready_listener),
      rtt_client_(rtt_client),
      rtt_state_listener_(rtt_state_listener),
      rtt_timeout_timer_([this](chrono::SteadyClock::time_point) {
        sender_.PostPrivate(Message(msg::kRttTimeout)).IgnoreError();
      }),
      rtt_on_delay_timer_([this](chrono::SteadyClock::time_point) {
        // This trigger carries no payload, so Dispatch stamps it with the time at which it handles
        // the message, not the time at which the delay was requested.
        sender_.PostPrivate(Message(msg::kRttTrigger)).IgnoreError();
      }),
      rtt_off_delay_timer_([this](chrono::SteadyClock::time_point) {
        sender_.PostPrivate(Message(msg::kRttCancel)).IgnoreError();
      }),
      ttw_client_(ttw_client),
      controller_(controller) {
  rtt_client_.SetSampleCallback(
      [this](uint32_t result, uint64_t timestamp) { OnRttSample(result, timestamp); });
  ttw_client_.SetSampleCallback(
      [this](uint32_t result, uint64_t timestamp) { OnTtwSample(result, timestamp); });
}

void AudioGestureHandler::Setup() {
  ready_listener_.SetOnClientReadyCallback([this] { OnSensorClientsReady(); });
}

// Walks both clients back through their states: a started one is stopped before it is
// deinitialised, and an initialised one is just deinitialised. Errors are ignored so that one
// failing client does not keep the other from being released. Resetting the state to kClientNone
// makes a later update call InitClient again.
void AudioGestureHandler::Teardown() {
  struct Client {
    AudioSensorClient& client;
    uint8_t& state;
  };
  Client clients[] = {{ttw_client_, ttw_client_state_}, {rtt_client_, rtt_client_state_}};
  for (Client& c : clients) {
    if (c.state == kClientStarted) c.client.StopClient().IgnoreError();
    if (c.state != kClientNone) c.client.DeinitClient().IgnoreError();
    c.state = kClientNone;
  }
}

void AudioGestureHandler::OnRttSample(uint32_t result, uint64_t timestamp_ns) {
  if (result == 0) {
    sender_.PostPrivate(Message(msg::kRttCancel)).IgnoreError();
  } else if (result == 1) {
    // The sample's own timestamp travels with the message, so the start latency is measured from
    // the gesture and not from the moment the queue gets to it.
    sender_
        .PostPrivate(
            Message(msg::kRttTrigger, Message::Payload(new Message::TypedPayload<RttStartPayload>(
                                          RttStartPayload{timestamp_ns}))))
        .IgnoreError();
  } else {
    PW_LOG_ERROR("Invalid rtt_result: %d", static_cast<int>(result));
  }
}

void AudioGestureHandler::OnTtwSample(uint32_t result, uint64_t timestamp_ns) {
  // A result other than 1 is dropped without a log; unlike raise-to-talk, the tilt sensor has no
  // cancel result here.
  if (result != 1) return;
  sender_
      .PostPrivate(
          Message(msg::kTtwStart, Message::Payload(new Message::TypedPayload<TtwStartPayload>(
                                      TtwStartPayload{timestamp_ns}))))
      .IgnoreError();
}

void AudioGestureHandler::OnSensorClientsReady() {
  sender_.PostPrivate(Message(msg::kSensorClientsReady)).IgnoreError();
}

void AudioGestureHandler::Dispatch(const Message* message) {
  if (message == nullptr) {
    PW_LOG_ERROR("message is null");
    return;
  }
  switch (message->Type()) {
    case msg::kRttApUserStart:
      HandleRttApStatus(true);
      break;
    case msg::kRttApUserStop:
      HandleRttApStatus(false);
      break;
    case msg::kDspHotwordConfig:
      HandleDspHotwordStatus(message->Value());
      break;
    case msg::kTtbOutput:
      HandleTtbEvent(*message);
      break;
    case msg::kTtwConfig:
      HandleTtwConfig(message->Value());
      break;
    case msg::kTtwStart:
      HandleTtwStart(*message);
      break;
    case msg::kRttConfig:
      HandleRttConfig(message->Value());
      break;
    case msg::kRttCancel:
      HandleRttOffEvent();
      break;
    case msg::kRttCancelDelayed:
      HandleDelayed(*message, false);
      break;
    case msg::kRttTrigger:
      // A trigger from OnRttSample has a payload with the sensor timestamp. One from the delay
      // timer has none, and reading a payload from it would be wrong, so both the kind and the
      // pointer are checked before falling back to the current time.
      HandleRttOnEvent(message->Kind() == Message::PayloadKind::kPayload &&
                               message->GetPayload().get() != nullptr
                           ? message->PayloadAs<RttStartPayload>().timestamp_ns
                           : rtt_client_.GetCurrentTimeNs());
      break;
    case msg::kRttTriggerDelayed:
      HandleDelayed(*message, true);
      break;
    case msg::kRttTimeout:
      HandleRttTimeout();
      break;
    case msg::kMcuYieldDisplayControl:
      PW_LOG_INFO("HandleMcuYieldDisplayControl");
      // Recording this state makes the owner's conditional start refuse the mic and its
      // conditional stop release the gesture user, until the next tilt-to-bright event overwrites
      // it.
      last_ttb_state_ = kTtbOffWhileApHasControl;
      break;
    case msg::kSensorClientsReady:
      HandleSensorClientsReady();
      break;
    default:
      PW_LOG_WARN("Unknown message was received: %d", static_cast<int>(message->Type()));
      break;
  }
}

// Calls the owner directly instead of posting, so the mic and the I2S stream have been updated by
// the time this returns. The message lives on the stack and carries the user number in its value.
void AudioGestureHandler::StartUser(MicUser user) {
  const Message start(msg::kStart, static_cast<uint32_t>(user));
  owner_.HandleStart(&start, true).IgnoreError();
}

void AudioGestureHandler::StopUser(MicUser user) {
  const Message stop(msg::kStop, static_cast<uint32_t>(user));
  owner_.HandleStop(&stop, true).IgnoreError();
}

// Sends to the ADSP and reports the outcome to the owner, whose ProcessAdspSendStatus schedules a
// status sync after a failure. Callers therefore need to log the error but not to retry.
pw::Status AudioGestureHandler::Notify(AudioControlMessageType type) {
  const pw::Status status = controller_.SendMsg(type);
  owner_.ProcessAdspSendStatus(status);
  return status;
}

void AudioGestureHandler::CancelTimeout() {
  if (rtt_timeout_timer_.IsActive()) rtt_timeout_timer_.Cancel();
}

// The listener hears of each state change, while the UI data and render services hear of
// visibility changes alone. Going from kRttMcu to kRttApUser keeps the indicator shown, so it
// calls the listener but posts nothing.
void AudioGestureHandler::UpdateRttState(sensors::rtt::RttState state) {
  if (state == rtt_state_) return;
  rtt_state_ = state;
  rtt_state_listener_.OnRttStateChanged(state);
  const bool shown = state == kRttMcu || state == kRttApUser;
  if (shown == indicator_shown_) return;
  // The UI data service reads the indicator as a sample of its variant; the
  // render service as the message value.
  const uidata::SensorSample sample{uidata::RttVisualIndicatorSample{
      uidata::RttVisualIndicatorData{rtt_client_.GetCurrentTimeNs(), shown}}};
  sender_
      .Post(kUiDataServiceId,
            Message(messages::AsType(messages::ui_data::UiDataMessageType::kSensorSample),
                    Message::Payload(new Message::TypedPayload<uidata::SensorSample>(sample))))
      .IgnoreError();
  sender_
      .Post(kRenderServiceId,
            Message(messages::AsType(messages::render::RenderMessageType::kAudioState),
                    shown ? 1u : 0u))
      .IgnoreError();
  indicator_shown_ = shown;
  PW_LOG_INFO("RVI visibility updated: %d", shown ? 1 : 0);
}

void AudioGestureHandler::HandleRttOnEvent(uint64_t timestamp_ns) {
  if (rtt_state_ == kRttIdle) {
    // Must be stored before StartUser: in passthrough mode the I2S start inside that call already
    // reads the pending trigger to compute the latency.
    pending_rtt_trigger_ns_ = timestamp_ns;
    PW_LOG_INFO("RTTm: starting mic");
    StartUser(MicUser::kMcuGesture);
    const pw::Status status = controller_.SendMsg(AudioControlMessageType::kRTTmNotify);
    if (status.ok()) {
      PW_LOG_INFO("Notified ADSP of RTTm trigger");
    } else {
      PW_LOG_ERROR("Failed to notify ADSP of RTTm trigger");
    }
    owner_.ProcessAdspSendStatus(status);
    // The state changes after StartUser on purpose of order: when the mic turns on, the owner
    // calls update_rtt_state_ap_user_state_if_needed(true), which would promote kRttMcu to
    // kRttApUser at once. While the state is still idle, that call leaves it alone.
    UpdateRttState(kRttMcu);
    rtt_timeout_timer_.InvokeAfter(kRttTimeout);
  } else if (rtt_state_ == kRttMcu) {
    PW_LOG_INFO("RTTm received during RTTm state. Resetting RTTm timeout.");
    // A repeated trigger extends the session by a fresh timeout without starting the mic or
    // notifying the ADSP again.
    rtt_timeout_timer_.InvokeAfter(kRttTimeout);
  } else {
    PW_LOG_INFO("Ignore RTTm trigger.  RTT state = %hhu", static_cast<uint8_t>(rtt_state_));
  }
}

void AudioGestureHandler::HandleRttOffEvent() {
  // With kRttCancelPending included, a second cancel has no effect while the AP has yet to answer
  // the first.
  if (rtt_state_ == kRttIdle || rtt_state_ == kRttCancelPending) {
    PW_LOG_INFO("Ignore RTT Cancel.  RTT state = %hhu", static_cast<uint8_t>(rtt_state_));
    return;
  }
  CancelTimeout();
  sensors::rtt::RttState next = kRttIdle;
  if (rtt_state_ == kRttApUser) {
    PW_LOG_INFO("RTT Cancel during AP User state. Pending until AP user acks.");
    // The AP owns the session now, so its mic user keeps running and the ADSP is not told. The
    // session ends when kRttApUserStop arrives or the mic turns off.
    next = kRttCancelPending;
  } else {
    if (rtt_state_ == kRttMcu) {
      const pw::Status status = controller_.SendMsg(AudioControlMessageType::kRTTmCancel);
      if (status.ok()) {
        PW_LOG_INFO("Notified ADSP of RTTm cancel");
      } else {
        PW_LOG_ERROR("Failed to notify ADSP of RTTm cancel");
      }
      owner_.ProcessAdspSendStatus(status);
    }
    // With hotword and tilt-to-wake both enabled, the gesture user also serves tilt events, so the
    // end of a raise-to-talk session leaves it on.
    if (!(dsp_hotword_enabled_ && ttw_enabled_)) StopUser(MicUser::kMcuGesture);
  }
  // If StopUser turned the mic off, the owner has already set the state to idle, and this call
  // then returns without notifying twice.
  UpdateRttState(next);
}

void AudioGestureHandler::HandleRttTimeout() {
  // A timeout message can already be queued when the timer is cancelled or the AP takes over;
  // checking the state drops such a late one.
  if (rtt_state_ != kRttMcu) return;
  PW_LOG_INFO("RTTm timeout");
  if (!Notify(AudioControlMessageType::kRTTmTimeout).ok())
    PW_LOG_ERROR("Failed to notify ADSP of RTTm timeout");
  if (!(dsp_hotword_enabled_ && ttw_enabled_)) StopUser(MicUser::kMcuGesture);
  UpdateRttState(kRttIdle);
}

// Each direction has its own timer, and a new request replaces the pending one of the same
// direction. A delay of 0 ms acts at once, without the timer and the message queue.
void AudioGestureHandler::HandleDelayed(const Message& message, bool trigger) {
  chrono::SteadyTimer& timer = trigger ? rtt_on_delay_timer_ : rtt_off_delay_timer_;
  if (timer.IsActive()) timer.Cancel();
  const uint32_t ms = message.Value();
  if (ms == 0) {
    if (trigger) {
      HandleRttOnEvent(rtt_client_.GetCurrentTimeNs());
    } else {
      HandleRttOffEvent();
    }
    return;
  }
  timer.InvokeAfter(MsToTicks(ms));
}

void AudioGestureHandler::HandleRttApStatus(bool start) {
  // With raise-to-talk disabled, AP start and stop reports change neither the state nor the mic
  // users.
  if (!rtt_enabled_) return;
  PW_LOG_INFO("Handle RTT AP User status %d", start ? 1 : 0);
  if (start) {
    if (rtt_state_ != kRttMcu) {
      PW_LOG_WARN("RTT AP User Start in unexpected RTT state = %hhu",
                  static_cast<uint8_t>(rtt_state_));
    }
    UpdateRttState(kRttApUser);
    // The AP user is started before the gesture user is stopped. The other way round could leave
    // no user on for a moment, which would turn the mic off and reset the state to idle.
    StartUser(MicUser::kAp);
    StopUser(MicUser::kMcuGesture);
    // AdspStatusSync takes an active timer to mean that an MCU session is running, so the handover
    // to the AP has to cancel it.
    CancelTimeout();
  } else {
    if (rtt_state_ != kRttApUser && rtt_state_ != kRttCancelPending) {
      PW_LOG_WARN("RTT AP User Stop in unexpected RTT state = %hhu",
                  static_cast<uint8_t>(rtt_state_));
    }
    UpdateRttState(kRttIdle);
    // With hotword enabled the AP user stays on after the raise-to-talk session ends.
    if (!dsp_hotword_enabled_) StopUser(MicUser::kAp);
  }
}

// Called by the owner's UpdateMicrophone after it has turned the mic off or on. Mic off ends
// whatever session was running; mic on hands an MCU session to the AP and leaves the other states
// as they are.
void AudioGestureHandler::update_rtt_state_ap_user_state_if_needed(bool mic_on) {
  if (!rtt_enabled_) return;
  const sensors::rtt::RttState original = rtt_state_;
  if (!mic_on) {
    UpdateRttState(kRttIdle);
  } else if (rtt_state_ == kRttMcu) {
    UpdateRttState(kRttApUser);
  }
  PW_LOG_INFO("mic on:%x, orig RTT state:%x, new RTT state:%x", mic_on ? 1u : 0u,
              static_cast<unsigned>(original), static_cast<unsigned>(rtt_state_));
}

void AudioGestureHandler::HandleRttConfig(uint32_t value) {
  // Just the low byte counts, and 1 is its sole enabling value: 0, 2 and 255 all disable the
  // feature.
  const uint8_t byte = static_cast<uint8_t>(value);
  const bool enabled = byte == 1;
  PW_LOG_INFO("RaiseToTalk config: current_state=%d, enable=%d, status=%d", rtt_client_state_,
              enabled ? 1 : 0, byte);
  rtt_enabled_ = enabled;
  UpdateRttClient();
}

// Brings the client in line with rtt_enabled_ and can be called repeatedly. Init and start are
// separate steps with the state saved between them, so after a failed start the next call retries
// the start without a second init. Disabling stops the client but keeps it initialised.
void AudioGestureHandler::UpdateRttClient() {
  if (rtt_enabled_) {
    if (rtt_client_state_ == kClientStarted) return;
    if (!clients_ready_) {
      PW_LOG_INFO("Not starting RTT client until ready");
      return;
    }
    if (rtt_client_state_ == kClientNone) {
      const pw::Status status = rtt_client_.InitClient();
      if (!status.ok()) {
        PW_LOG_ERROR("RTT Client init failed: %d", static_cast<int>(status.code()));
        return;
      }
      rtt_client_state_ = kClientInitialised;
    }
    const pw::Status status = rtt_client_.StartClient();
    if (!status.ok()) {
      PW_LOG_ERROR("RTT Client start failed: %d", static_cast<int>(status.code()));
      return;
    }
    PW_LOG_INFO("Started RTT client");
    rtt_client_state_ = kClientStarted;
  } else if (rtt_client_state_ == kClientStarted) {
    PW_LOG_INFO("Stopping RTT client");
    rtt_client_.StopClient().IgnoreError();
    rtt_client_state_ = kClientInitialised;
    // The timer goes first, so that the status sync posted below no longer sees an active MCU
    // session.
    CancelTimeout();
    if (rtt_state_ == kRttMcu) {
      if (!Notify(AudioControlMessageType::kRTTmCancel).ok())
        PW_LOG_ERROR("Failed to notify ADSP of RTTm cancel");
    }
    UpdateRttState(kRttIdle);
  }
  sender_.PostPrivate(Message(msg::kAdspStatusSync)).IgnoreError();
}

void AudioGestureHandler::HandleDspHotwordStatus(uint32_t value) {
  const uint8_t byte = static_cast<uint8_t>(value);
  const bool enabled = byte == 1;
  PW_LOG_INFO("DSP Hotword config: enabled=%d, status=%d", enabled ? 1 : 0, byte);
  if (controller_.AdspHotwordStatusGet() != enabled) {
    if (!Notify(enabled ? AudioControlMessageType::kHwEnable : AudioControlMessageType::kHwDisable)
             .ok())
      PW_LOG_ERROR("Failed to notify ADSP of DSP HW config");
  }
  // The flag is set even if the send failed. AdspStatusSync compares it with what the controller
  // reports and resends the command when they differ.
  dsp_hotword_enabled_ = enabled;
  UpdateTtwClient();
  sender_.PostPrivate(Message(msg::kAdspStatusSync)).IgnoreError();
}

void AudioGestureHandler::HandleTtwConfig(uint32_t value) {
  // Here a nonzero value enables, unlike the hotword and raise-to-talk settings, which need
  // exactly 1.
  const bool enabled = value != 0;
  if (enabled == ttw_enabled_) return;
  PW_LOG_INFO("TiltToWake config: ttw_enabled=%d", enabled ? 1 : 0);
  ttw_enabled_ = enabled;
  UpdateTtwClient();
}

// The tilt client runs while hotword and tilt-to-wake are both enabled, so a change of either flag
// must lead here. Like UpdateRttClient, it keeps its progress between init and start.
void AudioGestureHandler::UpdateTtwClient() {
  if (dsp_hotword_enabled_ && ttw_enabled_) {
    if (ttw_client_state_ == kClientStarted) return;
    if (!clients_ready_) {
      PW_LOG_INFO("Not starting TTW client until ready");
      return;
    }
    if (ttw_client_state_ == kClientNone) {
      const pw::Status status = ttw_client_.InitClient();
      if (!status.ok()) {
        PW_LOG_ERROR("TTW Client init failed: %d", static_cast<int>(status.code()));
        return;
      }
      ttw_client_state_ = kClientInitialised;
    }
    const pw::Status status = ttw_client_.StartClient();
    if (!status.ok()) {
      PW_LOG_ERROR("TTW Client start failed: %d", static_cast<int>(status.code()));
      return;
    }
    PW_LOG_INFO("Started TTW client; will start mic on TTW event");
    ttw_client_state_ = kClientStarted;
  } else if (ttw_client_state_ == kClientStarted) {
    PW_LOG_INFO("Stopping TTW client; won't start mic on TTW event; turn off MCU mic user");
    ttw_client_.StopClient().IgnoreError();
    ttw_client_state_ = kClientInitialised;
    // The gesture user may have been started by a tilt; it is stopped unless a raise-to-talk
    // session still needs it.
    if (rtt_state_ != kRttMcu) StopUser(MicUser::kMcuGesture);
  }
}

void AudioGestureHandler::HandleTtwStart(const Message& message) {
  if (message.Kind() == Message::PayloadKind::kPayload && message.GetPayload().get() != nullptr) {
    // Stored before the mic starts, for the same latency measurement as the raise-to-talk trigger.
    pending_tilt_trigger_ns_ = message.PayloadAs<TtwStartPayload>().timestamp_ns;
  }
  PW_LOG_INFO("TiltToWake OnGaze event; starting mic");
  StartUser(MicUser::kMcuGesture);
}

const char* AudioGestureHandler::TtbStateName(uint8_t state) {
  switch (state) {
    case kTtbOn:
      return "kOn";
    case kTtbOffWhileMcuHasControl:
      return "kOffWhileMcuHasControl";
    case kTtbOffWhileApHasControl:
      return "kOffWhileApHasControl";
    default:
      return "kUndefined";
  }
}

void AudioGestureHandler::HandleTtbEvent(const Message& message) {
  uint8_t state = kTtbOffWhileApHasControl;
  if (message.Kind() == Message::PayloadKind::kPayload && message.GetPayload().get() != nullptr) {
    state = message.PayloadAs<TtbOutputPayload>().output;
  } else {
    state = static_cast<uint8_t>(message.Value());
  }
  // Stored even when both features are disabled, because the owner's conditional start and stop
  // read it regardless of them.
  last_ttb_state_ = state;
  if (dsp_hotword_enabled_ || rtt_enabled_) {
    PW_LOG_INFO("TiltToBright event: %s", TtbStateName(state));
    // In the other off state the AP has control, so the gesture user is left for the AP's own
    // requests to end.
    if (state == kTtbOffWhileMcuHasControl) StopUser(MicUser::kMcuGesture);
  } else {
    PW_LOG_INFO("Tilt-to-bright output: %s; no action due to DSP HW disabled and RTT disabled",
                TtbStateName(state));
  }
}

void AudioGestureHandler::HandleSensorClientsReady() {
  // Set before the updates, which return early without it. Settings that arrived before the
  // clients were ready take effect here.
  clients_ready_ = true;
  UpdateRttClient();
  UpdateTtwClient();
}

// Compares the wanted state with what the controller reports and resends on a mismatch. For
// raise-to-talk the wanted state is the timeout timer: active means an MCU session, so the trigger
// is resent, and inactive resends the timeout.
void AudioGestureHandler::AdspStatusSync() {
  const bool hotword = controller_.AdspHotwordStatusGet();
  if (dsp_hotword_enabled_ != hotword) {
    PW_LOG_INFO("Resend DSP HW %s", dsp_hotword_enabled_ ? "Enable" : "Disable");
    Notify(dsp_hotword_enabled_ ? AudioControlMessageType::kHwEnable
                                : AudioControlMessageType::kHwDisable)
        .IgnoreError();
  }
  const bool active = rtt_timeout_timer_.IsActive();
  if (active != controller_.AdspRaiseToTalkStatusGet()) {
    PW_LOG_INFO("Resend RTTm %s", active ? "Trigger" : "Timeout");
    Notify(active ? AudioControlMessageType::kRTTmNotify : AudioControlMessageType::kRTTmTimeout)
        .IgnoreError();
  }
}

}  // namespace vek::mf_services::audio
