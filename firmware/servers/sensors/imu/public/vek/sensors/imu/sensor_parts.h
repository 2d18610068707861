#pragma once

// Pieces the IMU drivers share: the device's bring-up of its register
// access and pins, the board's fixed-rate sensors in the manager, the FIFO
// subscriptions of a FIFO-fed sensor, the hold-back of settling samples,
// the feeding of the fixed-rate sensors, the own accelerometer client of
// the motion detection and the temperature sensor. Each driver's
// ImuSensor keeps its own configuration, timestamp checks and registry
// keys; the templates add no virtual call to the sample path.

#include <cstddef>
#include <cstdint>

#include "pw_containers/inline_deque.h"
#include "pw_log/log.h"
#include "pw_span/span.h"
#include "vek/sensors/imu/clients.h"
#include "vek/sensors/imu/fixed_rate_sensor.h"
#include "vek/sensors/imu/imu_types.h"
#include "vek/sensors/imu/interrupt.h"
#include "vek/sensors/io.h"
#include "vud/vud_event.h"
#include "vud/vud_registry.h"
#include "vud/vud_sensor.h"

namespace vek::sensors::imu {

// A device's bring-up before its chip layer: the register access and both
// interrupt pins on the device's registry node.
vud::VudErr InitIoAndPins(IoBase& io, vud::VudRegistryNode* node, VudInterrupt& pin1,
                          VudInterrupt& pin2);

// The board's fixed-rate accelerometer and gyroscope sensors, brought up on
// the manager's `worker` after the IMU's own sensors, and let go before
// them.
vud::VudErr InitFixedRateSensors(pw::span<FixedRateImuSensor* const> accel,
                                 pw::span<FixedRateImuSensor* const> gyro,
                                 const refcount::reffed_ptr<vud::VudWorker>& worker,
                                 vud::VudRegistryNode* node);
void DeinitFixedRateSensors(pw::span<FixedRateImuSensor* const> accel,
                            pw::span<FixedRateImuSensor* const> gyro);

// Subscribes `sensor` to the FIFO's samples, batch events and rate-change
// notifications of FIFO sensor `type` (PostSample, BatchingEventCallback,
// OdrUpdateEventHandler).
template <typename FifoT, typename Sensor>
vud::VudErr SubscribeToFifo(FifoT& fifo, uint8_t type, Sensor& sensor) {
  Sensor* self = &sensor;
  vud::VudErr err = fifo.SetFifoSampleCallback(
      type, [self](uint64_t t, const RawSample& raw) { (void)self->PostSample(t, raw); });
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: subscribe to fifo sample callback failed", static_cast<int>(err));
    return err;
  }
  err = fifo.SetBatchEventNotification(
      type, [self](BatchingEvent e, uint64_t t) { self->BatchingEventCallback(e, t); });
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: subscribe to batch event failed", static_cast<int>(err));
    return err;
  }
  err = fifo.SetOdrUpdateNotification(type, [self] { self->OdrUpdateEventHandler(); });
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: subscribe to odr update event failed", static_cast<int>(err));
  }
  return err;
}

// The settling samples after a (re)start or a rate change: the first
// `count` samples are held back and only their times kept; after them,
// each new sample goes out twice with the two oldest kept times (its own
// time kept in their place) until the kept times are spent, so that the
// stream keeps its times and loses the settling values.
template <size_t kCapacity>
class SettlingHoldBack {
 public:
  // A new hold-back of `count` samples (at most kCapacity); 0: none.
  void Reset(uint16_t count) {
    held_.clear();
    count_ = count < kCapacity ? count : static_cast<uint16_t>(kCapacity);
    taken_ = 0;
    done_ = count_ == 0;
  }

  uint16_t count() const { return count_; }
  bool done() const { return done_; }

  // True when `sample` was taken (held back or re-used); `publish` gets
  // the samples that go out in its place.
  template <typename Publish>
  bool Take(const ThreeAxesSample& sample, Publish&& publish) {
    if (done_) return false;
    if (taken_ < count_) {
      held_.push_back(sample.timestamp);
      ++taken_;
      return true;
    }
    for (int i = 0; i < 2 && !held_.empty(); ++i) {
      ThreeAxesSample restamped = sample;
      restamped.timestamp = held_.front();
      held_.pop_front();
      publish(restamped);
    }
    if (held_.empty()) {
      done_ = true;
      return false;
    }
    held_.push_back(sample.timestamp);
    return true;
  }

 private:
  pw::InlineDeque<uint64_t, kCapacity> held_;
  uint16_t count_ = 0;
  uint16_t taken_ = 0;
  bool done_ = true;
};

// Hands each published (axis-mapped) sample of `sensor` to the sampling
// fixed-rate sensors.
inline void FeedFixedRate(const vud::VudSensor& sensor,
                          pw::span<FixedRateImuSensor* const> fixed_rate) {
  if (!sensor.last_sample_valid()) return;
  const vud::VudSampleEventNew& mapped = sensor.last_sample();
  if (mapped.count < 3) return;
  const ThreeAxesSample input{mapped.timestamp_ns, mapped.values[0], mapped.values[1],
                              mapped.values[2]};
  for (FixedRateImuSensor* fixed : fixed_rate) {
    if (fixed->sampling()) fixed->OnInputData(input);
  }
}

// A driver's accelerometer or gyroscope (`Base`, its ImuSensor) that also
// feeds its fixed-rate sensors: every sampling one gets each published,
// axis-mapped sample; every one gets the chip's rate on a change
// (Base::FixedRateInputRate) and the FIFO's batch events.
template <typename Base>
class FixedRateFeeding : public Base {
 public:
  FixedRateFeeding(const typename Base::Params& params,
                   pw::span<FixedRateImuSensor* const> fixed_rate)
      : Base(params), fixed_rate_(fixed_rate) {}

  vud::VudErr OnSample(const ThreeAxesSample& sample) override {
    const vud::VudErr err = Base::OnSample(sample);
    if (err == vud::kErrNone) FeedFixedRate(*this, fixed_rate_);
    return err;
  }
  void UpdateHwPeriodNs(uint64_t period_ns) override {
    Base::UpdateHwPeriodNs(period_ns);
    const uint16_t rate = this->FixedRateInputRate(period_ns);
    for (FixedRateImuSensor* sensor : fixed_rate_) sensor->SetInputSamplingRate(rate);
  }
  void BatchingEventCallback(BatchingEvent event, uint64_t time_ns) override {
    Base::BatchingEventCallback(event, time_ns);
    for (FixedRateImuSensor* sensor : fixed_rate_) sensor->OnBatchSampleEvent(event, time_ns);
  }
  pw::span<FixedRateImuSensor* const> fixed_rate() const { return fixed_rate_; }

 private:
  pw::span<FixedRateImuSensor* const> fixed_rate_;
};

// A sensor's own accelerometer client, streaming every `period_ns` (with
// `max_latency_ns`), made on its first start.
class OwnAccelClient {
 public:
  OwnAccelClient(vud::VudSensor& accel, uint64_t period_ns, int64_t max_latency_ns)
      : accel_(accel), period_ns_(period_ns), max_latency_ns_(max_latency_ns) {}

  // Starts the client on `worker` (nothing when it runs).
  vud::VudErr Start(vud::VudWorker* worker);
  // Stops the client when it runs.
  vud::VudErr Stop();
  void Deinit();
  bool started() const { return client_.started(); }
  uint32_t sampling_id() const { return client_.sampling_id(); }

  // For a detection that needs the accelerometer at `period_ns` or faster,
  // on a change of its sampling: the client starts when the accelerometer
  // is `too_slow` (off or slower), and stops when another client keeps it
  // that fast.
  void KeepFast(bool too_slow, vud::VudWorker* worker);

 private:
  // A client other than this one asks the accelerometer for `period_ns`
  // or faster.
  bool AnotherClientKeepsAccelFast() const;

  vud::VudSensor& accel_;
  const uint64_t period_ns_;
  const int64_t max_latency_ns_;
  AccelClient client_{nullptr};
  bool client_ready_ = false;
};

// The accelerometer kept running, through a client of its own, while its
// owner (the temperature sensor) samples and no other client runs it;
// handed back when another client takes the accelerometer.
class AccelKeeper {
 public:
  AccelKeeper(const vud::VudSensor& owner, vud::VudSensor& accel, int64_t period_ns,
              int64_t max_latency_ns)
      : owner_(owner),
        accel_(accel),
        client_(accel, static_cast<uint64_t>(period_ns), max_latency_ns) {}

  // On the owner's start (on `worker`): follows the accelerometer's
  // sampling and starts the client when nothing runs it.
  vud::VudErr Start(vud::VudWorker* worker);
  // On the owner's stop: stops following and stops the client.
  vud::VudErr Stop();
  void Deinit() { client_.Deinit(); }
  bool client_started() const { return client_.started(); }

 private:
  static void OnAccelStatus(void* ctx, vud::VudEvent* event);
  void AccelStatusChanged();

  const vud::VudSensor& owner_;
  vud::VudSensor& accel_;
  vud::VudWorker* worker_ = nullptr;
  OwnAccelClient client_;
  vud::VudEventListener* listener_ = nullptr;
};

// A driver's temperature sensor (`Base`, its ImuSensor): read on the
// sensor's timer, with the accelerometer kept running through its own
// client while it samples (AccelKeeper). The driver reads the chip
// (ReadSample) and converts its raw value (Celsius).
template <typename Base>
class KeptAccelTemperature : public Base {
 public:
  KeptAccelTemperature(const typename Base::Params& params, vud::VudSensor& accel,
                       uint64_t accel_period_ns, uint64_t accel_latency_ns)
      : Base(params),
        accel_(*this, accel, static_cast<int64_t>(accel_period_ns),
               static_cast<int64_t>(accel_latency_ns)) {}

  vud::VudErr StartSampling() override {
    vud::VudErr err = accel_.Start(this->worker());
    if (err != vud::kErrNone) return err;
    err = this->StartSampleTimer(static_cast<uint64_t>(this->period_ns()));
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: failed to start sensor.", static_cast<int>(err));
    }
    return err;
  }
  vud::VudErr StopSampling() override {
    if (this->active()) return vud::kErrNone;
    this->StopSampleTimer();
    return accel_.Stop();
  }
  void ProcessSamples(uint64_t time_ns) override {
    RawSample raw{};
    vud::VudErr err = this->ReadSample(raw);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("read temp data failed, %d.", static_cast<int>(err));
      return;
    }
    err = this->OnSample({time_ns, Celsius(raw.x), 0, 0});
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("failed to process temperature sample, %d.", static_cast<int>(err));
    }
  }
  vud::VudErr RunSelfTest(bool* passed) override {
    (void)passed;
    return vud::kErrNotSupported;
  }
  void Deinit() override {
    accel_.Deinit();
    Base::Deinit();
  }
  bool client_started() const { return accel_.client_started(); }

 protected:
  // The chip's raw temperature in degrees Celsius.
  virtual float Celsius(int16_t raw) const = 0;

 private:
  AccelKeeper accel_;
};

}  // namespace vek::sensors::imu
