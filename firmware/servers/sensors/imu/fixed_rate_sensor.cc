// Publishes accelerometer and gyroscope data at one fixed output rate by resampling whatever rate
// the primary sensor delivers. Starting a sensor starts a client on the primary. Input samples
// then queue in the resampler, which works in blocks and hands each output back through a callback
// that publishes it as a sample event. The end of an input batch flushes the partly filled block,
// so outputs leave with the batch that produced them. The input rate is set separately from start
// and stop, and must have been accepted by the resampler before samples can be converted.
#define PW_LOG_MODULE_NAME "IMU"

#include "vek/sensors/imu/fixed_rate_sensor.h"

#include "morvel/sensors/common/imu_resampler_config.h"
#include "pw_log/log.h"

namespace vek::sensors::imu {
namespace {

using vud::VudErr;

constexpr uint64_t kNsPerSecond = 1000000000;
constexpr int64_t kPrimaryMaxLatencyNs = 500000000;

}  // namespace

// --- Resampler ----------------------------------------------------------------

VudErr RationalResamplerImpl::Init(uint16_t input_rate_hz, uint16_t output_rate_hz) {
  // A zero rate succeeds and leaves the wrapper as it was. SetInputSamplingRate() then records
  // period 0, so going 120, 0, 120 Hz configures the resampler again on the return to 120.
  if (input_rate_hz == 0) return vud::kErrNone;
  int taps_per_phase = 0;
  float cutoff = 0.0f;
  float gap_factor = 0.0f;
  if (!morvel::sensors::GetImuResamplerConfig(morvel::sensors::ImuResamplerType::kImu50and60Hz,
                                              input_rate_hz, output_rate_hz, &taps_per_phase,
                                              &cutoff, &gap_factor)) {
    PW_LOG_ERROR("%s: unsupported ImuResamplerType %hu %hu", name_, input_rate_hz, output_rate_hz);
    return vud::kErrNotSupported;
  }
  const morvel::sensors::ResamplerError error =
      wrapper_.Reconfigure(input_rate_hz, output_rate_hz, taps_per_phase, cutoff, gap_factor);
  if (error != morvel::sensors::ResamplerError::kOk) {
    PW_LOG_ERROR("%s resampler reconfig  failed, %hhu", name_, static_cast<uint8_t>(error));
    return vud::kErrUnknown;
  }
  wrapper_.RegisterCallback(morvel::sensors::ImuRationalResampler::Callback::MemberFunction<
                                RationalResamplerImpl, &RationalResamplerImpl::OnOutput>(this),
                            name_);
  // Samples still queued belong to the previous rate and are dropped here. The failure paths above
  // return earlier and leave the queue alone.
  count_ = 0;
  PW_LOG_DEBUG("%s: resampler configured: %hu %hu %u %.5f %.5f", name_, input_rate_hz,
               output_rate_hz, static_cast<unsigned>(taps_per_phase), static_cast<double>(cutoff),
               static_cast<double>(gap_factor));
  return vud::kErrNone;
}

void RationalResamplerImpl::Reset() { wrapper_.Reset(); }

void RationalResamplerImpl::InputSample(const ThreeAxesSample& sample) {
  // A full block is processed only when the next sample needs room: with blocks of 16, the 17th
  // sample triggers the first run and becomes the first entry of the next block.
  if (count_ >= kBlockSize) (void)ProcessData();
  timestamps_[count_] = static_cast<int64_t>(sample.timestamp);
  x_[count_] = sample.x;
  y_[count_] = sample.y;
  z_[count_] = sample.z;
  ++count_;
}

// Hands over whatever is queued, even a single sample; an empty queue is a success and does not
// count as a block.
VudErr RationalResamplerImpl::ProcessData() {
  if (count_ == 0) return vud::kErrNone;
  const float* axes[3] = {x_, y_, z_};
  const morvel::sensors::ResamplerError error = wrapper_.ProcessBlock(axes, timestamps_, count_);
  ++blocks_processed_;
  last_block_size_ = count_;
  // Cleared before the error check, so a failed block is discarded rather than retried and
  // InputSample() can rely on index 0 being free.
  count_ = 0;
  if (error != morvel::sensors::ResamplerError::kOk) {
    PW_LOG_ERROR("%s: process data failed, %hhu", name_, static_cast<uint8_t>(error));
    return vud::kErrUnknown;
  }
  return vud::kErrNone;
}

void RationalResamplerImpl::OnOutput(const float* values, int64_t timestamp_ns) {
  if (!callback_) return;
  // The callback takes a reference to an array of exactly three floats, which a bare pointer
  // cannot bind to.
  const float out[3] = {values[0], values[1], values[2]};
  callback_(out, static_cast<uint64_t>(timestamp_ns));
}

// --- Sensor -------------------------------------------------------------------

FixedRateImuSensor::FixedRateImuSensor(const char* name, vud::VudSensorType type, float max_range,
                                       const char* child, uint16_t output_rate_hz,
                                       ResamplerBase& resampler, const char* vendor,
                                       float resolution)
    : SensorBase(name, vendor, type, max_range, false, false),
      child_(child),
      output_rate_hz_(output_rate_hz),
      resampler_(resampler) {
  if (resolution > 0.0f) this->resolution = resolution;
  // The only rate offered.
  min_delay_ns = static_cast<int64_t>(kNsPerSecond / output_rate_hz);
  // Equal limits leave one period to choose, 20000000 ns for a 50 Hz output. The output rate is a
  // divisor here and in StartSampling(), so it must not be zero.
  max_delay_ns = min_delay_ns;
}

// A null device node takes the same error path as a child that is not found.
VudErr FixedRateImuSensor::Init(vud::VudRegistryNode* device_node) {
  refcount::reffed_ptr<vud::VudRegistryNode> child;
  VudErr err =
      device_node != nullptr ? device_node->FindChild(child_, &child) : vud::kErrInvalidArg;
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: failed to find child node %s", static_cast<int>(err), child_);
    return err;
  }
  err = SensorBase::Init(child.get());
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: sensor base init failed", static_cast<int>(err));
    return err;
  }
  initialised_ = true;
  return vud::kErrNone;
}

void FixedRateImuSensor::Deinit() {
  initialised_ = false;
  current_period_ns_ = 0;
  SensorBase::Deinit();
}

VudErr FixedRateImuSensor::StartSampling() {
  // A nonzero period doubles as the "already started" mark, so a repeated start does not reset the
  // filter in mid-stream.
  if (current_period_ns_ != 0) return vud::kErrNone;
  resampler_.SetOutSampleCallback(
      [this](const float(&values)[3], uint64_t t) { OnResamplerCallback(values, t); });
  // The callback and the cleared filter have to be in place before the primary starts delivering.
  resampler_.Reset();
  // Set ahead of StartPrimarySensor(), because StartClient() does nothing while the period is 0.
  current_period_ns_ = kNsPerSecond / output_rate_hz_;
  const VudErr err = StartPrimarySensor();
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: %s, start primary sensor failed", static_cast<int>(err), name());
  }
  return err;
}

VudErr FixedRateImuSensor::StopSampling() {
  // Still in use: the primary keeps running and the call reports success.
  if (active()) return vud::kErrNone;
  current_period_ns_ = 0;
  const VudErr err = StopPrimarySensor();
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: %s, stop primary sensor failed", static_cast<int>(err), name());
  }
  return err;
}

// `client_ready` is the subclass's own flag, taken by reference: the client is initialised on the
// first start, kept across stops, and torn down in the subclass's Deinit() only if this succeeded.
VudErr FixedRateImuSensor::StartClient(ThreeAxesClient& client, bool& client_ready) {
  if (period_ns() == 0 || client.started()) return vud::kErrNone;
  if (!client_ready) {
    const VudErr err = client.Init(worker());
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("%s, init client failed, %hhu", name(), static_cast<uint8_t>(err));
      return err;
    }
    client_ready = true;
  }
  ClientDefaultConfig config;
  config.reporting_mode = vud::kVudReportingModeContinuous;
  // Asks the primary for the output period. The chip may run faster for another client, for
  // example at 120 Hz beside a 50 Hz output; the resampler then converts by 5/12.
  config.sampling_period_ns = period_ns();
  config.max_latency_ns = kPrimaryMaxLatencyNs;
  return client.Start(config);
}

void FixedRateImuSensor::SetInputSamplingRate(uint16_t hz) {
  const uint64_t period = hz != 0 ? kNsPerSecond / hz : 0;
  // Configuring again would drop the queued samples, so an unchanged rate is ignored.
  if (period == current_input_period_ns_) return;
  const VudErr err = resampler_.Init(hz, output_rate_hz_);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("%s: configure resampler failed, %hhu", name(), static_cast<uint8_t>(err));
    return;
  }
  // Recorded only on success, so a rejected rate, such as 75 Hz into 50 Hz, is tried again the
  // next time it is reported.
  current_input_period_ns_ = period;
}

void FixedRateImuSensor::OnInputData(const ThreeAxesSample& sample) {
  resampler_.InputSample(sample);
}

void FixedRateImuSensor::OnBatchSampleEvent(BatchingEvent event, uint64_t time_ns) {
  if (!sampling()) return;
  if (event == kBatchStart) {
    StartBatch();
    return;
  }
  (void)resampler_.ProcessData();
  // The block was flushed just above, while the batch is still open, so its last outputs are
  // published before EndBatch() closes it.
  SetHwFifoFlushTime(time_ns);
  EndBatch();
}

void FixedRateImuSensor::OnResamplerCallback(const float (&values)[3], uint64_t timestamp_ns) {
  (void)ProcessSampleEvent(values, 3, timestamp_ns, vud::kVudSampleAccuracyHigh);
}

// --- Accelerometer and gyroscope ------------------------------------------------

FixedRateAccelSensor::FixedRateAccelSensor(const char* name, vud::VudSensorType type,
                                           const char* child, uint16_t output_rate_hz,
                                           ResamplerBase& resampler, const FixedRateChip& chip)
    : FixedRateImuSensor(name, type, chip.accel_range, child, output_rate_hz, resampler,
                         chip.vendor, chip.accel_resolution),
      client_(nullptr) {}

VudErr FixedRateAccelSensor::StartPrimarySensor() { return StartClient(client_, client_ready_); }

VudErr FixedRateAccelSensor::StopPrimarySensor() {
  return client_.started() ? client_.Stop() : vud::kErrNone;
}

// The client is stopped before it is deinitialised, and both happen before the base class clears
// its own state. Clearing the flag lets a later start initialise the client again.
void FixedRateAccelSensor::Deinit() {
  if (client_ready_) {
    if (client_.started()) (void)client_.Stop();
    client_.Deinit();
    client_ready_ = false;
  }
  FixedRateImuSensor::Deinit();
}

FixedRateGyroSensor::FixedRateGyroSensor(const char* name, vud::VudSensorType type,
                                         const char* child, uint16_t output_rate_hz,
                                         ResamplerBase& resampler, const FixedRateChip& chip)
    : FixedRateImuSensor(name, type, chip.gyro_range, child, output_rate_hz, resampler, chip.vendor,
                         chip.gyro_resolution),
      client_(nullptr) {}

VudErr FixedRateGyroSensor::StartPrimarySensor() { return StartClient(client_, client_ready_); }

VudErr FixedRateGyroSensor::StopPrimarySensor() {
  // Stopping a client that never started counts as success.
  return client_.started() ? client_.Stop() : vud::kErrNone;
}

void FixedRateGyroSensor::Deinit() {
  if (client_ready_) {
    if (client_.started()) (void)client_.Stop();
    client_.Deinit();
    client_ready_ = false;
  }
  FixedRateImuSensor::Deinit();
}

}  // namespace vek::sensors::imu
