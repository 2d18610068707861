#pragma once

// The raise-to-talk and tilt-to-wake gesture handler: decides when the MCU
// turns on its own microphone user (user 1) for a voice interaction, hands
// the microphone to the application processor's user when that one takes
// over, keeps the DSP told of raise-to-talk triggers, time-outs, cancels and
// the hotword setting, and the raise-to-talk indicator of the UI in step.
//
// A member of the audio service, on its thread: the service passes every
// message it does not handle itself to Dispatch. Sensor callbacks arrive on
// sensor-framework workers and only post.

#include <cstdint>
#include <optional>

#include "pw_status/status.h"
#include "vek/chrono/steady_timer.h"
#include "vek/hardware/adsp/audio_control_channel.h"
#include "vek/mf_services/audio/audio_sensor_client.h"
#include "vek/mf_services/audio/audio_types.h"
#include "vek/msgframework/service.h"
#include "vek/sensors/rtt/state.h"

namespace vek::mf_services::audio {

class AudioGestureHandler {
 public:
  class Owner {
   public:
    virtual pw::Status HandleStart(const msgframework::Message* message, bool notify) = 0;
    virtual pw::Status HandleStop(const msgframework::Message* message, bool notify) = 0;
    virtual void ProcessAdspSendStatus(pw::Status status) = 0;
    virtual ~Owner() = default;
  };

  // Raise-to-talk states.
  static constexpr sensors::rtt::RttState kRttMcu = 1;     // the MCU holds the mic (RTTm)
  static constexpr sensors::rtt::RttState kRttApUser = 2;  // the AP's user holds it
  static constexpr sensors::rtt::RttState kRttIdle = 3;
  static constexpr sensors::rtt::RttState kRttCancelPending = 4;

  // Tilt-to-bright outputs.
  static constexpr uint8_t kTtbOn = 0;
  static constexpr uint8_t kTtbOffWhileMcuHasControl = 1;
  static constexpr uint8_t kTtbOffWhileApHasControl = 2;

  // Client states.
  static constexpr uint8_t kClientNone = 0;
  static constexpr uint8_t kClientInitialised = 1;
  static constexpr uint8_t kClientStarted = 2;

  // 1.6 s on the 32768 Hz steady clock.
  static constexpr chrono::SteadyClock::duration kRttTimeout{52429};

  struct RttStartPayload {
    uint64_t timestamp_ns = 0;
  };
  struct TtwStartPayload {
    uint64_t timestamp_ns = 0;
  };
  // The brightness service's tilt-to-bright output (msg::kTtbOutput): its first byte.
  struct TtbOutputPayload {
    uint8_t output = kTtbOffWhileApHasControl;
  };

  AudioGestureHandler(Owner& owner, msgframework::Sender sender,
                      AudioClientReadyListener& ready_listener, AudioSensorClient& rtt_client,
                      sensors::rtt::RttStateListener& rtt_state_listener,
                      AudioSensorClient& ttw_client,
                      hardware::adsp::AdspAudioController& controller);

  void Setup();
  void Teardown();
  void Dispatch(const msgframework::Message* message);

  // Sensor-framework threads: these only post.
  void OnRttSample(uint32_t result, uint64_t timestamp_ns);
  void OnTtwSample(uint32_t result, uint64_t timestamp_ns);
  void OnSensorClientsReady();

  // Called by the audio service after it turned the microphone off or on.
  void update_rtt_state_ap_user_state_if_needed(bool mic_on);
  // The DSP's view of hotword and raise-to-talk, resent when it differs.
  void AdspStatusSync();

  // ceil(ms x 4096 / 125): milliseconds as steady ticks, rounded up.
  static constexpr chrono::SteadyClock::duration MsToTicks(uint32_t ms) {
    return chrono::SteadyClock::duration((static_cast<uint64_t>(ms) * 4096 + 124) / 125);
  }
  static const char* TtbStateName(uint8_t state);

  // What the audio service reads.
  bool dsp_hotword_enabled() const { return dsp_hotword_enabled_; }
  bool rtt_enabled() const { return rtt_enabled_; }
  bool ttw_enabled() const { return ttw_enabled_; }
  uint8_t last_ttb_state() const { return last_ttb_state_; }
  std::optional<uint64_t>& pending_rtt_trigger_ns() { return pending_rtt_trigger_ns_; }
  std::optional<uint64_t>& pending_tilt_trigger_ns() { return pending_tilt_trigger_ns_; }
  sensors::rtt::RttState rtt_state() const { return rtt_state_; }
  uint8_t rtt_client_state() const { return rtt_client_state_; }
  uint8_t ttw_client_state() const { return ttw_client_state_; }
  bool indicator_shown() const { return indicator_shown_; }
  bool rtt_timeout_active() { return rtt_timeout_timer_.IsActive(); }

 private:
  void HandleRttOnEvent(uint64_t timestamp_ns);
  void HandleRttOffEvent();
  void HandleRttTimeout();
  void HandleDelayed(const msgframework::Message& message, bool trigger);
  void HandleRttApStatus(bool start);
  void HandleRttConfig(uint32_t value);
  void UpdateRttClient();
  void HandleDspHotwordStatus(uint32_t value);
  void HandleTtwConfig(uint32_t value);
  void UpdateTtwClient();
  void HandleTtwStart(const msgframework::Message& message);
  void HandleTtbEvent(const msgframework::Message& message);
  void HandleSensorClientsReady();
  void UpdateRttState(sensors::rtt::RttState state);
  void StartUser(MicUser user);
  void StopUser(MicUser user);
  // Sends to the DSP and accounts for the result.
  pw::Status Notify(hardware::adsp::AudioControlMessageType type);
  void CancelTimeout();

  Owner& owner_;
  msgframework::Sender sender_;
  AudioClientReadyListener& ready_listener_;
  bool clients_ready_ = false;
  AudioSensorClient& rtt_client_;
  uint8_t rtt_client_state_ = kClientNone;
  sensors::rtt::RttState rtt_state_ = kRttIdle;
  sensors::rtt::RttStateListener& rtt_state_listener_;
  chrono::SteadyTimer rtt_timeout_timer_;
  chrono::SteadyTimer rtt_on_delay_timer_;
  chrono::SteadyTimer rtt_off_delay_timer_;
  std::optional<uint64_t> pending_rtt_trigger_ns_;
  bool rtt_enabled_ = false;
  bool indicator_shown_ = false;
  AudioSensorClient& ttw_client_;
  uint8_t ttw_client_state_ = kClientNone;
  bool ttw_enabled_ = false;
  uint8_t last_ttb_state_ = kTtbOffWhileApHasControl;
  std::optional<uint64_t> pending_tilt_trigger_ns_;
  bool dsp_hotword_enabled_ = false;
  hardware::adsp::AdspAudioController& controller_;
};

}  // namespace vek::mf_services::audio
