#pragma once

// The ICM45686 behind the IMU's Hal, over the inv_imu register kit: rate
// codes, the chip's default configuration, sensor configuration with its
// deferral while a sensor runs, FIFO and interrupt register sequences,
// wake-on-motion and the self test.
//
// The kit's device record is one static object whose transport reaches
// the chip through the one HalImpl of the image (set by its constructor).
// All calls run on the IMU device worker; nothing here takes a lock.

#include <array>
#include <cstdint>

#include "inv_imu.h"
#include "vek/sensors/imu/hal.h"
#include "vek/sensors/io.h"

namespace vek::sensors::imu::tdk {

inline constexpr uint8_t kChipId = INV_IMU_WHO_AM_I_VALUE;
inline constexpr uint16_t kFrameSize = INV_IMU_FIFO_FRAME_SIZE;
// Frames one FIFO read takes (2048 bytes).
inline constexpr uint16_t kMaxFifoFrames = 128;
inline constexpr uint8_t kMinOdrCode = 3;
inline constexpr uint8_t kMaxOdrCode = 15;

// Sampling interval of the rate codes 3..15 (6400 Hz .. 1.5625 Hz).
inline constexpr std::array<uint64_t, 13> kSampleIntervalNs = {
    156250,   312500,   625000,   1250000,   2500000,   5000000,  10000000,
    20000000, 40000000, 80000000, 160000000, 320000000, 640000000};

// The slowest code whose interval × 9/10 is not above the period (0 for 0).
uint8_t SampleIntervalNsToBitsValue(uint64_t period_ns);
uint64_t BitsValueToNanoseconds(uint8_t code);
uint64_t RoundPeriodNs(uint64_t period_ns);
// The code's rate in Hz, rounded down (0 for a period of 0).
uint16_t PeriodToRoundedRate(uint64_t period_ns);

// Kit result to framework error.
vud::VudErr TdkRetToVud(int ret);

namespace icm45686 {

// SPI register access: reads set bit 7 of the address; a long read of the
// FIFO data or the indirect data register stays on that register.
class IoSpiImpl : public SpiIoBase {
 public:
  static constexpr uint32_t kChunkSize = 1024;
  IoSpiImpl() : SpiIoBase(kChunkSize, buffer_) {}
  uint16_t GetNextChunkAddr(uint16_t address) const override;
  uint8_t FormReadAddressByte(uint16_t address) const override {
    return static_cast<uint8_t>((address & 0xFF) | 0x80);
  }

 private:
  uint8_t buffer_[kChunkSize + 1] = {};
};

class HalImpl : public Hal {
 public:
  struct SensorInfo {
    SensorConfig config;
    bool pending = false;
    bool powered = false;
    bool low_power = false;
  };

  // `clear_pull_resistor`: the default configuration clears the chip's
  // internal pull resistor (the board passes false).
  HalImpl(Io& io, bool clear_pull_resistor);
  ~HalImpl() override;
  HalImpl(const HalImpl&) = delete;
  HalImpl& operator=(const HalImpl&) = delete;

  vud::VudErr Init() override;
  bool CheckChipId() override;
  bool SoftReset() override;
  vud::VudErr SetSamplingConfig(SensorType type, const SensorConfig& config) override;
  vud::VudErr GetSamplingConfig(SensorType type, SensorConfig& config) override;
  vud::VudErr SetSensorLowPowerMode(SensorType type, bool low_power) override;
  vud::VudErr ReadSample(SensorType type, RawSample& sample) override;
  vud::VudErr SyncSensorsSettings() override;
  vud::VudErr SelfTest(bool accel, bool gyro) override;
  // Pin 0 is INT1, pin 1 INT2. Bit 0: FIFO threshold, bit 1: wake-on-motion.
  vud::VudErr ReadInterruptMask(uint8_t pin, uint8_t& mask) override;
  vud::VudErr ConfigureMotionDetection(bool enable) override;
  vud::VudErr EnableFifo(const FifoConfig& config) override;
  vud::VudErr DisableFifo() override;
  // Frames of kFrameSize bytes: `capacity` and `count` in frames; at most
  // kMaxFifoFrames and `capacity` are read; `count` 0 reads what is there.
  vud::VudErr ReadFifo(uint8_t* buffer, uint16_t capacity, uint16_t& read, uint16_t count) override;
  vud::VudErr GetAvailableFifoSamples(uint16_t& count) override;
  vud::VudErr SetSamplingConfigExtended(ExtendedSensorType, const SensorConfig&) override {
    return vud::kErrNotSupported;
  }
  vud::VudErr GetSamplingConfigExtended(ExtendedSensorType, SensorConfig&) override {
    return vud::kErrNotSupported;
  }
  vud::VudErr ReadSampleExtended(ExtendedSensorType, RawSample&) override {
    return vud::kErrNotSupported;
  }
  bool high_accuracy() const override { return false; }

  const SensorInfo& sensor_info(SensorType type) const { return info_[type]; }
  const FifoConfig& saved_fifo_config() const { return saved_fifo_; }
  bool motion_configured() const { return motion_configured_; }
  Io& io() { return io_; }

 private:
  vud::VudErr SetDefaultCustomConfig();
  vud::VudErr ApplyAccel();
  vud::VudErr ApplyGyro();
  vud::VudErr RestoreImuConfig();

  Io& io_;
  bool motion_configured_ = false;
  bool clear_pull_resistor_;
  std::array<SensorInfo, 3> info_{};
  FifoConfig saved_fifo_{};
};

}  // namespace icm45686
}  // namespace vek::sensors::imu::tdk
