#pragma once

// Tilt-to-bright: brightens the always-on display for a while when the
// wearer tilts the wrist to look, without waking the application
// processor. `TiltToBright` is the state machine (run on the brightness
// service's thread); `TiltToBrightImpl` binds it to the tilt-to-wake sensor
// and a steady timer, which only schedule events.
//
// Outputs: 0 brighten, 1 end of an MCU-side brightening, 2 end of a
// brightening that began before a hand-back.

#include <cstdint>
#include <optional>

#include "pw_function/function.h"
#include "pw_status/status.h"
#include "vek/chrono/steady_clock.h"
#include "vek/chrono/steady_timer.h"
#include "vek/mf_services/brightness/sensor_ports.h"

namespace vek::mf_services::tilt_to_bright {

enum class TtbEvent : uint8_t {
  kEnable = 0,
  kDisable = 1,
  kOnGaze = 2,
  kOffGaze = 3,
  kTimeout = 4,
  kYieldDisplayControl = 5,
  kTakeDisplayControlModeOff = 6,
  kTakeDisplayControlModeOn = 7,
  kInteractiveMode = 8,
  kPalmDown = 9,
};
const char* TtbEventName(TtbEvent event);

enum class TtbState : uint8_t {
  kMcuTtbStopped = 0,
  kMcuTtbInactive = 1,
  kMcuTtbActive = 2,
  kApTtbStopped = 3,
  kApTtbActive = 4,
};
const char* TtbStateName(TtbState state);

struct TtbEventPayload {
  TtbEvent event;
  std::optional<uint64_t> timestamp_ns;
};

enum class TtbOutput : uint8_t { kBrighten = 0, kMcuEnd = 1, kApEnd = 2 };

struct TtbOutputPayload {
  TtbOutput output;
  std::optional<uint64_t> timestamp_ns;
};

// 5 s of the 32768 Hz steady clock.
inline constexpr chrono::SteadyClock::duration kDefaultScreenTimeout{163840};

class TiltToBright {
 public:
  using OutputCallback = pw::Function<void(const TtbOutputPayload&)>;

  explicit TiltToBright(OutputCallback&& callback) : output_(std::move(callback)) {}
  virtual ~TiltToBright() = default;

  pw::Status Init() { return InitTtwSensor() ? pw::OkStatus() : pw::Status::Internal(); }
  void OnTtbEventPayload(const TtbEventPayload& payload);
  void SetScreenTimeout(chrono::SteadyClock::duration timeout);

  bool enabled() const { return enabled_; }
  bool brightened() const { return brightened_; }
  TtbState state() const { return state_; }
  chrono::SteadyClock::duration screen_timeout() const { return screen_timeout_; }

 protected:
  virtual void StartTimer(chrono::SteadyClock::duration duration) = 0;
  virtual void StopTimer() = 0;
  virtual bool IsTimerRunning() = 0;
  virtual bool InitTtwSensor() = 0;
  virtual bool SubscribeToTtwSensor() = 0;
  virtual bool UnsubscribeFromTtwSensor() = 0;

 private:
  void Emit(TtbOutput output, const std::optional<uint64_t>& timestamp_ns);
  void EndBrightening(const std::optional<uint64_t>& timestamp_ns);
  void TakeDisplayControl(bool panel_on, const std::optional<uint64_t>& timestamp_ns);

  OutputCallback output_;
  bool enabled_ = false;
  bool brightened_ = false;
  TtbState state_ = TtbState::kApTtbStopped;
  chrono::SteadyClock::duration screen_timeout_ = kDefaultScreenTimeout;
};

class TiltToBrightImpl final : public TiltToBright {
 public:
  using EventScheduler = pw::Function<void(TtbEvent)>;
  using PayloadScheduler = pw::Function<void(const TtbEventPayload&)>;

  TiltToBrightImpl(brightness::TiltSensorPort& sensor, brightness::TiltToWakeControl& ttw,
                   EventScheduler&& scheduler, PayloadScheduler&& payload_scheduler,
                   OutputCallback&& output);

  void SendDisplayStatus(uint8_t status) { sensor_.SendDisplayStatus(status); }
  // On the sensor worker: the last sample of a batch.
  void OnTtwSample(const brightness::TiltSample& sample);
  bool subscribed() const { return subscribed_; }

 protected:
  void StartTimer(chrono::SteadyClock::duration duration) override { timer_.InvokeAfter(duration); }
  void StopTimer() override { timer_.Cancel(); }
  bool IsTimerRunning() override { return timer_.IsActive(); }
  bool InitTtwSensor() override;
  bool SubscribeToTtwSensor() override;
  bool UnsubscribeFromTtwSensor() override;

 private:
  EventScheduler scheduler_;
  PayloadScheduler payload_scheduler_;
  brightness::TiltSensorPort& sensor_;
  bool subscribed_ = false;
  chrono::SteadyTimer timer_;
  brightness::TiltToWakeControl& ttw_;
};

}  // namespace vek::mf_services::tilt_to_bright
