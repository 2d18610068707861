// Turns the chip's motion interrupt into two events, instant motion and stillness, which share one
// hardware setup. The first Start adds the accelerometer listener and, if needed, a request of its
// own for accelerometer data, then switches on the chip's detection and interrupt; the last Stop
// takes these down, with active_ telling which call is first or last. An interrupt calls the
// instant-motion callback and restarts the stillness timer, and that timer's expiry calls the
// stillness callback. MotionSensor ties one event type to a published sensor. Init must succeed
// before Start, which needs the device.
#define PW_LOG_MODULE_NAME "TdkMotionDetection"

#include "vek/sensors/imu/tdk/icm45686/motion.h"

#include "pw_log/log.h"
#include "vek/sensors/imu/tdk/device.h"
#include "vud/vud_sample_reporter.h"

namespace vek::sensors::imu::tdk::icm45686 {

using vud::VudErr;

namespace {
constexpr uint8_t kWakeOnMotionBit = 1u << 1;
}  // namespace

VudErr MotionDetection::Init(Device* device) {
  // A repeated Init succeeds without looking at its argument, so several sensors can share one
  // detection; the first device stays in use.
  if (initialised_) return vud::kErrNone;
  if (device == nullptr) {
    PW_LOG_ERROR("Null device");
    return vud::kErrInvalidArg;
  }
  device_ = device;
  initialised_ = true;
  return vud::kErrNone;
}

bool MotionDetection::AccelTooSlow() const {
  const uint64_t period = accel_.chip_period_ns();
  // A period equal to kAccelPeriodNs is fast enough; a longer one, or 0, is not.
  return period == 0 || period > kAccelPeriodNs;
}

VudErr MotionDetection::Start(EventType type, Callback callback) {
  // The range check comes first because type indexes both active_ and callbacks_.
  if (type >= kEventCount || !initialised_) return vud::kErrInvalidArg;
  // Starting a type that is already active succeeds but keeps the earlier callback; the new one is
  // dropped.
  if (active_.test(type)) return vud::kErrNone;
  VudErr err = vud::kErrNone;
  if (active_.none()) {
    // After a Start that failed further down, the listener may still be registered; the null check
    // keeps a retry from adding it twice.
    if (listener_ == nullptr) {
      err = accel_.sampling_event_type()->AddListener(
          device_->worker(), &MotionDetection::OnAccelStatus, this, &listener_);
      if (err != vud::kErrNone) {
        PW_LOG_ERROR("err %d: register accel sampling update event failed.", static_cast<int>(err));
        return err;
      }
    }
    // A stopped accelerometer counts as too slow: without its data the
    // chip never reports motion.
    if (AccelTooSlow()) {
      err = client_.Start(device_->worker());
      if (err != vud::kErrNone) {
        PW_LOG_ERROR("err %d: start accel failed", static_cast<int>(err));
        return err;
      }
    }
    err = device_->hal().ConfigureMotionDetection(true);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: config motion detection failed", static_cast<int>(err));
      return err;
    }
    err = device_->GetInterrupt().Enable(Interrupt::kFlagMotion,
                                         [this](uint64_t t) { InterruptHandler(0, t); });
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: enable interrupt failed", static_cast<int>(err));
      return err;
    }
  }
  callbacks_[type] = std::move(callback);
  if (type == kStillness) {
    // One-shot, so a quiet spell is reported once rather than every kStillnessNs.
    err = vud::VudTimer::AddTimer(kStillnessNs, vud::VudTimer::kOneShot, device_->worker(),
                                  &MotionDetection::OnStillness, this, &stillness_timer_,
                                  vud::kVudHeapLowPower);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: start stillness detection timer failed", static_cast<int>(err));
      PW_LOG_ERROR("err %d: start stillness detection failed", static_cast<int>(err));
      return err;
    }
  }
  // Set last, so a type whose setup failed stays inactive and the next Start runs the setup again.
  active_.set(type);
  return vud::kErrNone;
}

VudErr MotionDetection::Stop(EventType type) {
  if (type >= kEventCount || !active_.test(type)) return vud::kErrNone;
  // The bit is cleared before the any() test below, which then tells whether the other type still
  // needs the hardware.
  active_.reset(type);
  callbacks_[type] = nullptr;
  if (type == kStillness && stillness_timer_) {
    stillness_timer_->Cancel();
    stillness_timer_ = nullptr;
  }
  if (active_.any()) return vud::kErrNone;
  VudErr err = device_->hal().ConfigureMotionDetection(false);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: deconfig motion detection failed", static_cast<int>(err));
    return err;
  }
  (void)client_.Stop();
  if (listener_ != nullptr && accel_.sampling_event_type() != nullptr) {
    accel_.sampling_event_type()->RemoveListener(listener_);
  }
  listener_ = nullptr;
  (void)device_->GetInterrupt().Disable(Interrupt::kFlagMotion);
  return vud::kErrNone;
}

void MotionDetection::Deinit() {
  if (!initialised_) return;
  client_.Deinit();
  if (stillness_timer_) {
    stillness_timer_->Cancel();
    stillness_timer_ = nullptr;
  }
  if (listener_ != nullptr && accel_.sampling_event_type() != nullptr) {
    accel_.sampling_event_type()->RemoveListener(listener_);
  }
  listener_ = nullptr;
  initialised_ = false;
}

void MotionDetection::InterruptHandler(uint8_t pin, uint64_t time_ns) {
  (void)pin;
  uint8_t mask = 0;
  if (device_->hal().ReadInterruptMask(0, mask) != vud::kErrNone) {
    PW_LOG_ERROR("read interrupt status failed");
    return;
  }
  // Other interrupt causes are ignored: a mask of 0x02 or 0x03 goes on, 0x01 returns here.
  if ((mask & kWakeOnMotionBit) == 0) return;
  // Motion reports nothing to the stillness user; it only starts the wait over.
  if (active_.test(kStillness) && stillness_timer_) (void)stillness_timer_->Restart(uint64_t{0});
  if (active_.test(kInstantMotion) && callbacks_[kInstantMotion]) {
    callbacks_[kInstantMotion](time_ns);
  }
}

void MotionDetection::OnStillness(void* ctx) {
  auto* self = static_cast<MotionDetection*>(ctx);
  if (self->active_.test(kStillness) && self->callbacks_[kStillness]) {
    self->callbacks_[kStillness](vud::VudGetCurrentTimeNs());
  }
}

void MotionDetection::OnAccelStatus(void* ctx, vud::VudEvent* event) {
  (void)event;
  static_cast<MotionDetection*>(ctx)->OnAccelSamplingStatusEvent();
}

void MotionDetection::OnAccelSamplingStatusEvent() {
  // With no type active the accelerometer request is left alone, so a late status event cannot
  // bring it back after the last Stop.
  if (active_.none()) return;
  client_.KeepFast(AccelTooSlow(), device_->worker());
}

// --- Motion sensors ---

MotionSensor::MotionSensor(const char* name, vud::VudSensorType type,
                           MotionDetection::EventType event, MotionDetection& detection)
    : OnChangeSensorBase(name, kImuVendor, type, 1.0f, false),
      event_(event),
      detection_(detection) {
  resolution = 1.0f;
}

VudErr MotionSensor::Init(Device* device, vud::VudRegistryNode* node) {
  VudErr err = SensorBase::Init(node);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: init OnChangeSensorBase failed", static_cast<int>(err));
    return err;
  }
  // When another MotionSensor has already set up the shared detection, this returns success at
  // once.
  err = detection_.Init(device);
  if (err != vud::kErrNone)
    PW_LOG_ERROR("err %d: init motion detection failed", static_cast<int>(err));
  return err;
}

VudErr MotionSensor::StartSampling() {
  const VudErr err = detection_.Start(event_, [this](uint64_t t) { OnMotionEvent(t); });
  if (err != vud::kErrNone)
    PW_LOG_ERROR("err %d: start motion detection failed", static_cast<int>(err));
  return err;
}

VudErr MotionSensor::StopSampling() {
  const VudErr err = detection_.Stop(event_);
  if (err != vud::kErrNone)
    PW_LOG_ERROR("err %d: stop motion detection failed", static_cast<int>(err));
  return err;
}

void MotionSensor::Deinit() {
  detection_.Deinit();
  SensorBase::Deinit();
}

void MotionSensor::OnMotionEvent(uint64_t time_ns) {
  // An event has no measured quantity, so the value is a constant 1 and the timestamp carries the
  // information.
  const float value = 1.0f;
  const VudErr err = ProcessSampleEvent(&value, 1, time_ns, vud::kVudSampleAccuracyUnknown);
  if (err != vud::kErrNone) PW_LOG_ERROR("process sample event failed, %d", static_cast<int>(err));
}

}  // namespace vek::sensors::imu::tdk::icm45686
