#pragma once

// Fixed-rate accelerometer and gyroscope sensors: the primary sensor's
// samples (already axis-mapped) pass through a rational resampler and are
// published at exactly the sensor's rate (50 or 100 Hz), whatever rate the
// chip runs at. While requested, a fixed-rate sensor holds its own client on
// the primary sensor so the chip keeps running.
//
// Threads: configuration (Start/StopSampling, SetInputSamplingRate) runs on
// the IMU device worker; OnInputData and OnBatchSampleEvent run on the
// thread that processes the IMU's FIFO batches, which also publishes. Inputs
// reach the resampler in blocks of at most kBlockSize and are flushed into it
// at every FIFO batch end. Nothing allocates on the sample path.

#include <cstdint>

#include "morvel/sensors/common/rational_resampler_wrapper.h"
#include "pw_function/function.h"
#include "vek/sensors/imu/clients.h"
#include "vek/sensors/imu/imu_types.h"
#include "vek/sensors/sensor_base.h"

namespace vek::sensors::imu {

// A three-axis resampler between two rates.
class ResamplerBase {
 public:
  using OutSampleCallback = pw::Function<void(const float (&values)[3], uint64_t timestamp_ns)>;

  virtual ~ResamplerBase() = default;
  // Configures in → out; input rate 0 leaves it unconfigured.
  virtual vud::VudErr Init(uint16_t input_rate_hz, uint16_t output_rate_hz) = 0;
  virtual void Reset() = 0;
  virtual void InputSample(const ThreeAxesSample& sample) = 0;
  // Runs the pending inputs through the resampler.
  virtual vud::VudErr ProcessData() = 0;
  virtual void SetOutSampleCallback(OutSampleCallback callback) = 0;
};

class RationalResamplerImpl final : public ResamplerBase {
 public:
  static constexpr uint16_t kBlockSize = 16;

  explicit RationalResamplerImpl(const char* name) : name_(name) {}

  vud::VudErr Init(uint16_t input_rate_hz, uint16_t output_rate_hz) override;
  void Reset() override;
  void InputSample(const ThreeAxesSample& sample) override;
  vud::VudErr ProcessData() override;
  void SetOutSampleCallback(OutSampleCallback callback) override {
    callback_ = std::move(callback);
  }

  // Blocks handed to the resampler so far (for tests).
  uint32_t blocks_processed() const { return blocks_processed_; }
  uint16_t last_block_size() const { return last_block_size_; }
  const morvel::sensors::ImuRationalResampler& wrapper() const { return wrapper_; }

 private:
  void OnOutput(const float* values, int64_t timestamp_ns);

  const char* name_;
  morvel::sensors::ImuRationalResampler wrapper_;
  int64_t timestamps_[kBlockSize] = {};
  float x_[kBlockSize] = {};
  float y_[kBlockSize] = {};
  float z_[kBlockSize] = {};
  uint16_t count_ = 0;
  OutSampleCallback callback_;
  uint32_t blocks_processed_ = 0;
  uint16_t last_block_size_ = 0;
};

// What the fixed-rate sensors take from the chip they resample: its vendor
// and its accelerometer's and gyroscope's ranges and resolutions (a
// resolution of 0 leaves the framework's default).
struct FixedRateChip {
  const char* vendor;
  float accel_range;       // m/s²
  float accel_resolution;  // m/s²
  float gyro_range;        // rad/s
  float gyro_resolution;   // rad/s
};
inline constexpr FixedRateChip kStFixedRateChip{"STMicro", 156.99f, 0.0f, 34.9066f, 0.0f};
inline constexpr FixedRateChip kTdkFixedRateChip{"TDK", 313.98016f, 0.0095819142f, 34.906586f,
                                                 0.0010652969f};

class FixedRateImuSensor : public SensorBase {
 public:
  FixedRateImuSensor(const char* name, vud::VudSensorType type, float max_range, const char* child,
                     uint16_t output_rate_hz, ResamplerBase& resampler,
                     const char* vendor = kStFixedRateChip.vendor, float resolution = 0.0f);

  // Finds the child node under the IMU's device node (the argument) and
  // initialises the sensor base with it.
  vud::VudErr Init(vud::VudRegistryNode* device_node) override;

  uint32_t GetDataVectorSize() override { return 3; }
  vud::VudErr StartSampling() override;
  vud::VudErr StopSampling() override;
  bool IsAvailable() const override { return initialised_; }
  void Deinit() override;

  // The primary sensor's chip rate changed (device worker).
  void SetInputSamplingRate(uint16_t hz);
  // One primary sample, already axis-mapped (sample thread).
  void OnInputData(const ThreeAxesSample& sample);
  // The primary sensor's FIFO batch start (0) or end (1) (sample thread).
  void OnBatchSampleEvent(BatchingEvent event, uint64_t time_ns);

  // Sampling, as seen by the primary sensor: a current period is set.
  bool sampling() const { return current_period_ns_ != 0; }
  uint16_t output_rate_hz() const { return output_rate_hz_; }
  uint64_t current_input_period_ns() const { return current_input_period_ns_; }

 protected:
  virtual vud::VudErr StartPrimarySensor() = 0;
  virtual vud::VudErr StopPrimarySensor() = 0;
  // Starts `client` at the requested period (initialising it on first use).
  vud::VudErr StartClient(ThreeAxesClient& client, bool& client_ready);

 private:
  void OnResamplerCallback(const float (&values)[3], uint64_t timestamp_ns);

  const char* child_;
  uint16_t output_rate_hz_;
  uint64_t current_period_ns_ = 0;
  uint64_t current_input_period_ns_ = 0;
  ResamplerBase& resampler_;
  bool initialised_ = false;
};

class FixedRateAccelSensor final : public FixedRateImuSensor {
 public:
  FixedRateAccelSensor(const char* name, vud::VudSensorType type, const char* child,
                       uint16_t output_rate_hz, ResamplerBase& resampler,
                       const FixedRateChip& chip = kStFixedRateChip);
  void Deinit() override;

 protected:
  vud::VudErr StartPrimarySensor() override;
  vud::VudErr StopPrimarySensor() override;

 private:
  AccelClient client_;
  bool client_ready_ = false;
};

class FixedRateGyroSensor final : public FixedRateImuSensor {
 public:
  FixedRateGyroSensor(const char* name, vud::VudSensorType type, const char* child,
                      uint16_t output_rate_hz, ResamplerBase& resampler,
                      const FixedRateChip& chip = kStFixedRateChip);
  void Deinit() override;

 protected:
  vud::VudErr StartPrimarySensor() override;
  vud::VudErr StopPrimarySensor() override;

 private:
  GyroClient client_;
  bool client_ready_ = false;
};

// The four fixed-rate sensors of the system, each with its resampler.
struct FixedRateImuSensors {
  explicit FixedRateImuSensors(const FixedRateChip& chip_of_board = kStFixedRateChip)
      : chip(chip_of_board) {}
  const FixedRateChip chip;
  RationalResamplerImpl accel50_resampler{"accel50"};
  RationalResamplerImpl accel100_resampler{"accel100"};
  RationalResamplerImpl gyro50_resampler{"gyro50"};
  RationalResamplerImpl gyro100_resampler{"gyro100"};
  FixedRateAccelSensor accel50{"Accelerometer 50Hz", 91, "accel50", 50, accel50_resampler, chip};
  FixedRateAccelSensor accel100{"Accelerometer 100Hz", 92,  "accel100", 100,
                                accel100_resampler,    chip};
  FixedRateGyroSensor gyro50{"Gyroscope 50Hz", 93, "gyro50", 50, gyro50_resampler, chip};
  FixedRateGyroSensor gyro100{"Gyroscope 100Hz", 94, "gyro100", 100, gyro100_resampler, chip};
  FixedRateImuSensor* accel[2] = {&accel50, &accel100};
  FixedRateImuSensor* gyro[2] = {&gyro50, &gyro100};
};

}  // namespace vek::sensors::imu
