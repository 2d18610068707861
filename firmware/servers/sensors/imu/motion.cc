// Runs the chip's motion detection for the motion sensors and the high-g accelerometer with its
// optional gating. MotionSensor objects share one MotionDetection: the first event started sets up
// the accelerometer, the chip and the interrupt, and the last one stopped takes them down, with
// active_ recording which events are in use. An interrupt leads to InterruptHandler, which reads
// the chip's status and calls the matching callbacks, and these publish a sample. High-g samples
// go through the current streaming mode, which passes them on or holds them back until an impact.
// Init has to come before Start, because the device supplies the worker, the chip access and the
// interrupt.
#define PW_LOG_MODULE_NAME "MotionDetection"

#include "vek/sensors/imu/st/lsm6dsv256x/motion.h"

#include <cmath>

#include "pw_log/log.h"
#include "vek/sensors/imu/st/lsm6dsv256x/device.h"
#include "vud/vud_sample_reporter.h"

namespace vek::sensors::imu::st::lsm6dsv256x {
namespace {

using vud::VudErr;

constexpr int64_t kHighGMinLatencyNs = 50000000;
// Bits of the mask from ReadInterruptMask. Both can be set at once: a mask of 6 (2 + 4) reports
// wake-up and sleep together.
constexpr uint8_t kWakeUpMaskBit = 1u << 1;
constexpr uint8_t kSleepMaskBit = 1u << 2;

}  // namespace

// --- Motion detection ---

MotionDetection::MotionDetection(AccelSensor& accel)
    : accel_(accel), client_(accel, kAccelPeriodNs, 0) {}

VudErr MotionDetection::Init(Device* device) {
  // Each motion sensor sharing this object calls Init; the first device is kept and later calls
  // succeed without effect.
  if (device_ != nullptr) return vud::kErrNone;
  if (device == nullptr) {
    PW_LOG_ERROR("Null device");
    return vud::kErrInvalidArg;
  }
  device_ = device;
  return vud::kErrNone;
}

bool MotionDetection::AccelTooSlow() const {
  // An accelerometer that is off counts as too slow: the chip's detection
  // needs its data, so the own client starts it.
  const uint64_t period = accel_.hw_period_ns();
  // These are periods, so larger means slower. An accelerometer running at exactly kAccelPeriodNs
  // is fast enough and needs no client from here.
  return period == 0 || period > kAccelPeriodNs;
}

VudErr MotionDetection::StartAccel() { return client_.Start(device_->worker()); }

VudErr MotionDetection::Start(EventType event, Callback callback) {
  if (event >= kEventCount || device_ == nullptr) return vud::kErrInvalidArg;
  // The callback given first stays in force until Stop clears it.
  if (active_.test(event)) return vud::kErrNone;
  if (active_.none()) {
    VudErr err = vud::kErrNone;
    // A Start that failed further down, or a Stop that returned early, leaves the listener
    // registered. Testing the pointer keeps a retry from adding a second one.
    if (listener_ == nullptr) {
      err = accel_.sampling_event_type()->AddListener(
          device_->worker(), &MotionDetection::OnAccelStatus, this, &listener_);
      if (err != vud::kErrNone) {
        PW_LOG_ERROR("err %d: register accel sampling update event failed.", static_cast<int>(err));
        return err;
      }
    }
    if (AccelTooSlow() && !client_.started()) {
      err = StartAccel();
      if (err != vud::kErrNone) {
        PW_LOG_ERROR("err %d: start accel failed", static_cast<int>(err));
        return err;
      }
    }
    err = device_->hal().ConfigureMotionDetection(true);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: failed to start motion detection", static_cast<int>(err));
      return err;
    }
    err = device_->GetInterrupt().Enable(Interrupt::kFlagMotion,
                                         [this](uint64_t t) { InterruptHandler(t); });
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: enable interrupt failed", static_cast<int>(err));
      return err;
    }
  }
  // The event becomes active only after the whole setup has succeeded, so after a failure the next
  // Start runs the setup again.
  callbacks_[event] = std::move(callback);
  active_.set(event);
  return vud::kErrNone;
}

VudErr MotionDetection::Stop(EventType event) {
  if (event >= kEventCount || device_ == nullptr) return vud::kErrInvalidArg;
  // The event is given up before the chip is touched, so its callback is not called again even if
  // a step below fails.
  active_.reset(event);
  callbacks_[event] = nullptr;
  // The chip, the accelerometer client and the interrupt are shared, so they stay on while the
  // other event is in use.
  if (active_.any()) return vud::kErrNone;
  VudErr err = device_->hal().ConfigureMotionDetection(false);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: failed to stop motion detection", static_cast<int>(err));
    // Returning here leaves the client, the interrupt and the listener in place. As active_ is
    // already empty, the next Start goes through the setup again, and calling Stop again retries
    // the shutdown.
    return err;
  }
  if ((err = client_.Stop()) != vud::kErrNone) return err;
  (void)device_->GetInterrupt().Disable(Interrupt::kFlagMotion);
  // Nothing to watch until the next start.
  if (listener_ != nullptr && accel_.sampling_event_type() != nullptr) {
    accel_.sampling_event_type()->RemoveListener(listener_);
  }
  listener_ = nullptr;
  return vud::kErrNone;
}

// Called by each motion sensor on the shared object: the first call releases everything, later
// ones find device_ null and return. Start is refused from then on until Init sets a device again.
void MotionDetection::Deinit() {
  if (device_ == nullptr) return;
  client_.Deinit();
  // The accelerometer may be gone already (it is released first), its
  // listeners with it.
  if (listener_ != nullptr && accel_.sampling_event_type() != nullptr) {
    accel_.sampling_event_type()->RemoveListener(listener_);
  }
  listener_ = nullptr;
  (void)device_->GetInterrupt().Disable(Interrupt::kFlagMotion);
  device_ = nullptr;
}

void MotionDetection::InterruptHandler(uint64_t timestamp_ns) {
  uint8_t mask = 0;
  // The interrupt does not say which event occurred, so the chip is asked. If the read fails, this
  // interrupt reaches no callback.
  if (device_->hal().ReadInterruptMask(1, mask) != vud::kErrNone) {
    PW_LOG_ERROR("read interrupt status failed.");
    return;
  }
  if (active_.test(kMotion) && (mask & kWakeUpMaskBit) != 0 && callbacks_[kMotion]) {
    callbacks_[kMotion](timestamp_ns);
  }
  if (active_.test(kStationary) && (mask & kSleepMaskBit) != 0 && callbacks_[kStationary]) {
    callbacks_[kStationary](timestamp_ns);
  }
}

void MotionDetection::OnAccelStatus(void* ctx, vud::VudEvent* event) {
  (void)event;
  static_cast<MotionDetection*>(ctx)->OnAccelSamplingStatusEvent();
}

void MotionDetection::OnAccelSamplingStatusEvent() {
  // Status changes that arrive before the first event is active or after the last has stopped must
  // not touch the client.
  if (active_.none()) return;
  // The rate that was sufficient at Start can change later as others use the accelerometer, so the
  // need for the own client is judged afresh on each change.
  client_.KeepFast(AccelTooSlow(), device_->worker());
}

// --- Motion sensors ---

MotionSensor::MotionSensor(const char* name, vud::VudSensorType type,
                           MotionDetection::EventType event, MotionDetection& detection)
    : OnChangeSensorBase(name, kImuVendor, type, 1.0f, false),
      event_(event),
      detection_(detection) {}

VudErr MotionSensor::Init(Device* device, vud::VudRegistryNode* node) {
  VudErr err = SensorBase::Init(node);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: failed to init SensorBase.", static_cast<int>(err));
    return err;
  }
  err = detection_.Init(device);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: init motion detection failed.", static_cast<int>(err));
  }
  return err;
}

VudErr MotionSensor::StartSampling() {
  const VudErr err =
      detection_.Start(event_, [this](uint64_t timestamp_ns) { OnMotionEvent(timestamp_ns); });
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: failed to stat motion detection.", static_cast<int>(err));
  }
  return err;
}

VudErr MotionSensor::StopSampling() {
  // While the sensor is still active, a stop request leaves detection running.
  if (active()) return vud::kErrNone;
  const VudErr err = detection_.Stop(event_);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: stop motion detection failed.", static_cast<int>(err));
  }
  return err;
}

// The value is always 1; what carries information is the timestamp, which comes from the interrupt
// and not from the time the status was read.
void MotionSensor::OnMotionEvent(uint64_t timestamp_ns) {
  const float value = 1.0f;
  const VudErr err = ProcessSampleEvent(&value, 1, timestamp_ns, vud::kVudSampleAccuracyHigh);
  if (err != vud::kErrNone)
    PW_LOG_ERROR("failed to process sample event, %d", static_cast<int>(err));
}

void MotionSensor::Deinit() {
  detection_.Deinit();
  SensorBase::Deinit();
}

// --- High-g accelerometer ---

VudErr HighGAccelPostSampleGatingModeImpl::PostSample(const ThreeAxesSample& sample) {
  // The newest sample always goes in, at the cost of the oldest when the buffer is full. This is
  // how the samples leading up to an impact are at hand when it comes.
  if (history_.full()) history_.pop_front();
  history_.push_back(sample);
  if (IsMotionPassThreshold(sample)) {
    // A new impact during streaming restarts the count and so extends the stream.
    streamed_ = 0;
    streaming_ = true;
  } else if (!streaming_) {
    return vud::kErrNone;
  }
  if (history_.empty()) ++streamed_;
  VudErr result = vud::kErrNone;
  // Each call adds one sample and sends up to two, oldest first, so a backlog shrinks by one per
  // call while order is kept. With 10 samples held at the impact, 8 remain after that call, 7
  // after the next, and the ninth call empties the buffer. A sample whose output fails is removed
  // all the same, and the last error is returned.
  for (int i = 0; i < 2 && !history_.empty(); ++i) {
    const VudErr err = output_(history_.front());
    if (err != vud::kErrNone) result = err;
    history_.pop_front();
  }
  // Counting starts once the backlog is gone, so the limit covers live samples only. With limit_
  // at 2, the calls that bring streamed_ to 1, 2 and 3 all send their sample, and the third ends
  // the stream.
  if (history_.empty()) ++streamed_;
  streaming_ = streamed_ <= limit_;
  return result;
}

void HighGAccelPostSampleGatingModeImpl::Restart() {
  history_.clear();
  previous_ = 0;
  streamed_ = 0;
  streaming_ = false;
}

void HighGAccelPostSampleGatingModeImpl::SetImpactEventThresholdInG(uint8_t g) {
  const float a = static_cast<float>(g) * kStandardGravity;
  // Squared because IsMotionPassThreshold compares squared magnitudes, which spares it a square
  // root per sample.
  threshold_ = a * a;
}

// Compares the squared magnitudes of consecutive samples. With a 2 g threshold the limit is 4 g²:
// going from 1 g to 2 g changes the square by 3 and does not pass, from 1 g to 2.5 g by 5.25 and
// does. A previous_ of 0 means there is nothing to compare with, so the first sample after Restart
// never passes. It has to see each sample, since it also stores the value for the next comparison.
bool HighGAccelPostSampleGatingModeImpl::IsMotionPassThreshold(const ThreeAxesSample& sample) {
  const float m = sample.x * sample.x + sample.y * sample.y + sample.z * sample.z;
  const bool pass = previous_ != 0 && std::fabs(m - previous_) > threshold_;
  previous_ = m;
  return pass;
}

namespace {
constexpr ImuSensor::Params kHighGParams{"HighG Accelerometer",
                                         84,
                                         2511.84f,
                                         "highg_accel",
                                         0.0766112f,
                                         kFifoHighGAccel,
                                         true,
                                         10000000,
                                         4,
                                         0,
                                         1041666,
                                         2083333,
                                         1250000,
                                         2500000};
}  // namespace

// The output function names ImuSensor::OnSample explicitly. A plain OnSample call would reach the
// override below, which hands the sample back to the streaming mode, and the gating would call
// itself.
HighGAccelSensor::HighGAccelSensor(AccelSensor& accel)
    : ImuSensor(kHighGParams),
      accel_(accel),
      output_([this](const ThreeAxesSample& s) { return ImuSensor::OnSample(s); }) {
  min_batching_latency_ns = kHighGMinLatencyNs;
}

VudErr HighGAccelSensor::OnSample(const ThreeAxesSample& sample) {
  return current_->PostSample(sample);
}

VudErr HighGAccelSensor::ConfigSensor(const SensorConfig& config) {
  return device_->hal().SetSamplingConfigExtended(kExtendedSensorHighGAccel, config);
}

VudErr HighGAccelSensor::ReadSample(RawSample& raw) {
  return device_->hal().ReadSampleExtended(kExtendedSensorHighGAccel, raw);
}

void HighGAccelSensor::SetStreamingMode(bool gating) {
  // Only a real change of mode acts, so reloading the same configuration does not discard the
  // samples held or cut a running stream short.
  if (gating && current_ != &gating_mode_) {
    PW_LOG_INFO("switching to motion gating streaming mode");
    current_ = &gating_mode_;
    // The buffer may still hold samples from an earlier spell of gating, which must not be sent as
    // if they led up to the next impact.
    gating_mode_.Restart();
    gating_mode_.SetAfterEventStreamingSamplesCount(streaming_seconds_ * kSamplesPerSecond);
    gating_mode_.SetImpactEventThresholdInG(threshold_g_);
  } else if (!gating && current_ != &normal_mode_) {
    PW_LOG_INFO("switching to default/standard streaming mode");
    current_ = &normal_mode_;
  }
}

// Only a failure of the base class is returned. A gating setting that is missing or unreadable
// falls back to its default, and the sensor stays usable.
VudErr HighGAccelSensor::LoadRegistryConfig(bool& changed) {
  const VudErr err = ImuSensor::LoadRegistryConfig(changed);
  if (err != vud::kErrNone) return err;
  vud::VudRegistryNode* child = node();
  uint8_t gating = 0;
  if (child == nullptr || child->GetPropValue("enable_gating_mode", &gating) != vud::kErrNone) {
    PW_LOG_INFO("load %s registry failed %hhu, default to normal mode.", "enable_gating_mode",
                static_cast<uint8_t>(vud::kErrNotFound));
    gating = 0;
  }
  uint8_t threshold = kDefaultThresholdG;
  if (child == nullptr ||
      child->GetPropValue("motion_gating_g_threshold", &threshold) != vud::kErrNone) {
    PW_LOG_INFO("load %s registry failed %hhu, default to %hhuG", "motion_gating_g_threshold",
                static_cast<uint8_t>(vud::kErrNotFound), kDefaultThresholdG);
    threshold = kDefaultThresholdG;
  }
  if (threshold != threshold_g_) {
    threshold_g_ = threshold;
    gating_mode_.SetImpactEventThresholdInG(threshold);
  }
  uint8_t seconds = kDefaultStreamingSeconds;
  if (child == nullptr ||
      child->GetPropValue("motion_gating_streaming_seconds", &seconds) != vud::kErrNone) {
    PW_LOG_INFO("load %s registry failed %hhu, default to %hhuG", "motion_gating_streaming_seconds",
                static_cast<uint8_t>(vud::kErrNotFound), kDefaultStreamingSeconds);
    seconds = kDefaultStreamingSeconds;
  }
  if (seconds > kMaxStreamingSeconds) {
    PW_LOG_INFO("cap after event streaming duration to %hhu seconds", kMaxStreamingSeconds);
    seconds = kMaxStreamingSeconds;
  }
  if (seconds != streaming_seconds_) {
    streaming_seconds_ = seconds;
    // The gating mode counts samples, not time, so the seconds are converted at the nominal rate.
    gating_mode_.SetAfterEventStreamingSamplesCount(seconds * kSamplesPerSecond);
  }
  // Comes after the threshold and the duration are stored, because a switch to gating applies both
  // from the members.
  SetStreamingMode(gating != 0);
  ApplyDelayRange();
  return vud::kErrNone;
}

}  // namespace vek::sensors::imu::st::lsm6dsv256x
