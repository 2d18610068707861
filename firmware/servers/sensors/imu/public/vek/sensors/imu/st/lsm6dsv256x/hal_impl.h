#pragma once

// The LSM6DSV256X behind the IMU's Hal: register configuration through the
// register kit, output data rates and their tables, the high-accuracy rate
// switch, FIFO enable, motion-detection registers and the self test.
//
// The kit's context is one static object bound to the one HalImpl at
// construction (one IMU per system); its hooks go to the driver's Io. All
// calls run on the IMU device worker; nothing here takes a lock.

#include <array>
#include <cstdint>

#include "lsm6dsv256x_reg.h"
#include "pw_function/function.h"
#include "pw_span/span.h"
#include "vek/sensors/imu/hal.h"
#include "vek/sensors/io.h"

namespace vek::sensors::imu::st::lsm6dsv256x {

inline constexpr uint8_t kWhoAmI = 0x73;
inline constexpr uint8_t kWhoAmIAlternate = 0x75;
inline constexpr uint8_t kFifoWordSize = LSM6DSV256X_FIFO_WORD_SIZE;
// The chip's watermark field is 8 bits wide.
inline constexpr uint16_t kMaxFifoWatermark = 255;

// ODR tables, indexed by the chip's code (0 = off).
inline constexpr std::array<uint64_t, 13> kSampleIntervalNs = {
    0,       533333344, 133333336, 66666668, 33333334, 16666667, 8333333,
    4166666, 2083333,   1041666,   520833,   260416,   130208};
inline constexpr std::array<uint64_t, 13> kHAOdrModeSampleIntervalNs = {
    0,       0,       0,       80000000, 40000000, 20000000, 10000000,
    5000000, 2500000, 1250000, 625000,   312500,   156250};
inline constexpr std::array<uint64_t, 8> kHighGAccelSampleIntervalNs = {
    0, 0, 0, 2083333, 1041666, 520833, 260416, 130208};
inline constexpr std::array<uint64_t, 8> kHighGAccelHAOdrModeSampleIntervalNs = {
    0, 0, 0, 2500000, 1250000, 625000, 312500, 156250};

uint64_t BitsValueToNanoseconds(uint8_t code, bool high_accuracy);
uint8_t SampleIntervalNsToBitsValue(uint64_t period_ns, bool high_accuracy);
uint64_t HighGAccelBitsValueToNanoseconds(uint8_t code, bool high_accuracy);
uint8_t HighGAccelSampleIntervalNsToBitsValue(uint64_t period_ns, bool high_accuracy);
uint64_t RoundPeriodNs(uint64_t period_ns, bool high_accuracy);
uint16_t PeriodToRoundedRate(uint64_t period_ns, bool high_accuracy);

// SPI register access: reads set bit 7 of the address; chunks of a FIFO
// read stay on the FIFO output port. The transfer buffer holds whole FIFO
// words so that no chunk splits one.
class IoSpiImpl : public SpiIoBase {
 public:
  // One burst holds the whole raw FIFO buffer.
  static constexpr uint32_t kMaxPayload = 257u * kFifoWordSize;
  IoSpiImpl() : SpiIoBase(kMaxPayload, buffer_) {}
  uint16_t GetNextChunkAddr(uint16_t address) const override;
  uint8_t FormReadAddressByte(uint16_t address) const override {
    return static_cast<uint8_t>(address | 0x80);
  }

 private:
  uint8_t buffer_[kMaxPayload + 1] = {};
};

class HalImpl : public Hal {
 public:
  explicit HalImpl(Io& io);
  ~HalImpl() override;
  HalImpl(const HalImpl&) = delete;
  HalImpl& operator=(const HalImpl&) = delete;

  vud::VudErr Init() override;
  bool CheckChipId() override;
  bool SoftReset() override;
  vud::VudErr SetSamplingConfig(SensorType type, const SensorConfig& config) override;
  vud::VudErr GetSamplingConfig(SensorType type, SensorConfig& config) override;
  // The chip's power modes come with the rate (SensorConfig::power_mode).
  vud::VudErr SetSensorLowPowerMode(SensorType, bool) override { return vud::kErrNotSupported; }
  vud::VudErr ReadSample(SensorType type, RawSample& sample) override;
  vud::VudErr SyncSensorsSettings() override;
  vud::VudErr SelfTest(bool accel, bool gyro) override;
  vud::VudErr ReadInterruptMask(uint8_t interrupt_id, uint8_t& mask) override;
  vud::VudErr ConfigureMotionDetection(bool enable) override;
  vud::VudErr EnableFifo(const FifoConfig& config) override;
  vud::VudErr DisableFifo() override;
  vud::VudErr ReadFifo(uint8_t* buffer, uint16_t capacity, uint16_t& read, uint16_t count) override;
  vud::VudErr GetAvailableFifoSamples(uint16_t& count) override;
  vud::VudErr SetSamplingConfigExtended(ExtendedSensorType type,
                                        const SensorConfig& config) override;
  vud::VudErr GetSamplingConfigExtended(ExtendedSensorType type, SensorConfig& config) override;
  vud::VudErr ReadSampleExtended(ExtendedSensorType type, RawSample& sample) override;
  bool high_accuracy() const override { return high_accuracy_; }

  bool motion_detection_enabled() const { return motion_detection_enabled_; }
  uint16_t stored_watermark() const { return fifo_config_.watermark; }
  const lsm6dsv256x_ctx_t* context() const;

 private:
  using OdrSetter = vud::VudErr (HalImpl::*)(uint64_t period_ns);
  using ModeSetter = vud::VudErr (HalImpl::*)(PowerMode mode);
  struct SensorSetting {
    SensorConfig config;
    bool dirty = false;
    bool active = false;
    OdrSetter set_odr = nullptr;
    ModeSetter set_mode = nullptr;
  };
  using Preconfig = vud::VudErr (HalImpl::*)();
  using ReadFn = vud::VudErr (HalImpl::*)(float* mg_or_dps);
  using ModeFn = vud::VudErr (HalImpl::*)(bool on);

  vud::VudErr SetFifoSupportingSensorConfig(uint8_t fifo_type, const SensorConfig& config);
  vud::VudErr SetDefaultConfig();
  vud::VudErr SetAccelOdr(uint64_t period_ns);
  vud::VudErr SetGyroOdr(uint64_t period_ns);
  vud::VudErr SetHighGOdr(uint64_t period_ns);
  vud::VudErr SetAccelMode(PowerMode mode);
  vud::VudErr SetGyroMode(PowerMode mode);
  vud::VudErr UpdateRegister(uint8_t address, uint8_t clear, uint8_t set);
  vud::VudErr WriteRegisters(uint8_t first, const uint8_t* values, uint16_t count);

  vud::VudErr RunAccelSelfTest();
  vud::VudErr RunGyroSelfTest();
  vud::VudErr RunSelfTest(ReadFn read, Preconfig preconfig, ModeFn set_mode, float min, float max);
  vud::VudErr RestoreImuConfig();
  vud::VudErr LowGPreconfig();
  vud::VudErr HighGPreconfig();
  vud::VudErr GyroPreconfig();
  vud::VudErr ReadLowGMg(float* out);
  vud::VudErr ReadHighGMg(float* out);
  vud::VudErr ReadGyroDps(float* out);
  vud::VudErr LowGSelfTestMode(bool on);
  vud::VudErr HighGSelfTestMode(bool on);
  vud::VudErr GyroSelfTestMode(bool on);

  Io& io_;
  bool motion_detection_enabled_ = false;
  bool high_accuracy_ = false;
  std::array<SensorSetting, kFifoSensorCount> settings_{};
  FifoConfig fifo_config_{};
};

}  // namespace vek::sensors::imu::st::lsm6dsv256x
