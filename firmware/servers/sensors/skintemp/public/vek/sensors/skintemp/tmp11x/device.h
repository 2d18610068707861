/*
 * Splits the driver into a register layer, a layer for each chip model and one Device that serves
 * the sensors. IoImpl carries register transfers, a Hal turns them into configuration, conversion
 * and ready checks, and each SubDevice pairs one chip's Io with the Hal model chosen for it.
 * Device keeps requests per sensor slot but runs its hardware per chip, with one period and one
 * conversion wait for both chips. Finished samples leave through the three callbacks given to its
 * constructor, one for each slot.
 */
#pragma once

// The skin-temperature driver: two TMP114 or TMP118 chips on one I2C bus
// (bottom against the skin, top towards the case), probed for their model,
// converted one-shot on a periodic timer and read after the conversion
// wait (a chip not ready yet is polled again alone), delivered to three
// sensor slots: 0 bottom chip, 1 top chip, 2 heat flux (both). Everything
// runs on the device worker (its timers too).

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <variant>

#include "pw_function/function.h"
#include "pw_metric/metric.h"
#include "pw_span/span.h"
#include "vek/sensors/device_mgr_base.h"
#include "vek/sensors/io.h"
#include "vek/sensors/skintemp/types.h"
#include "vud/vud_time.h"

namespace vek::sensors::skintemp::tmp11x {

// Root of the registry tree: a device sits one level below, as in /dev/tmp11x/0, and its chips one
// level further, at /dev/tmp11x/0/0 and /dev/tmp11x/0/1.
inline constexpr char kRegistryPath[] = "/dev/tmp11x";
// 125 ms, so at most 8 conversions a second. It must stay above the longest conversion wait below
// (100 ms), which leaves 25 ms to read or poll again before the next start.
inline constexpr uint64_t kMinPeriodNs = 125'000'000;
// Exactly 1/128, so a float holds it without rounding: 128 counts are 1 degree and 33 degrees are
// 4224 counts.
inline constexpr float kCelsiusPerCount = 0.0078125f;

// The accessor below takes no device, so these counts cannot be told apart by chip. Compare a
// value before and after rather than expecting it to start at zero.
struct Tmp11xMetrics {
  pw::metric::Group group{"tmp11x"};
  PW_METRIC(group, retry_timer_count, "retry_timer_count", 0u);
  PW_METRIC(group, missing_sample_count, "missing_sample_count", 0u);
  PW_METRIC(group, stat_i2c_read_errors, "i2c_rd_errors", 0u);
  PW_METRIC(group, stat_i2c_write_errors, "i2c_wr_errors", 0u);
  PW_METRIC(group, stat_i2c_read_errors_total, "i2c_rd_err_total", 0u);
  PW_METRIC(group, stat_i2c_write_errors_total, "i2c_wr_err_total", 0u);
};
Tmp11xMetrics& GetTmp11xMetricGroup();

// Type and id together pick the slot: {1, 0} is slot 0, {1, 1} is slot 1 and {2, 0} is slot 2. An
// unknown type such as 3 is refused with kErrInvalidArg.
struct SensorSpec {
  uint8_t type = 1;  // 1 one chip, 2 heat flux
  uint8_t id = 0;
};

struct SamplingConfig {
  uint64_t period_ns = 0;
};

// The chip's 16-bit big-endian registers; read errors of DEVICE_ID are not
// counted (probing the other model fails there normally).
class IoImpl : public I2cIoBigEndianBase {
 public:
  // The base gets a pointer to a member that is initialised only after the base constructor has
  // run, so that constructor may keep the pointer but must not use the bytes behind it.
  IoImpl() : I2cIoBigEndianBase(2, buffer_, sizeof(buffer_)) {}
  vud::VudErr ReadReg(uint16_t address, uint8_t* data, uint32_t length) override;
  vud::VudErr WriteReg(uint16_t address, const uint8_t* data, uint32_t length) override;

 private:
  uint8_t buffer_[8] = {};
};

// Holds its Io by reference, so the Io must outlive it. The reference also rules out assignment: a
// SubDevice changes model by constructing a new variant alternative in place.
class Hal {
 public:
  explicit Hal(Io& io) : io_(io) {}
  virtual ~Hal() = default;
  virtual vud::VudErr InitConfig(bool averaging) = 0;
  virtual vud::VudErr SetAveraging(bool averaging) = 0;
  virtual vud::VudErr StartSampling() = 0;
  virtual vud::VudErr IsTemperatureValid(bool& valid) = 0;
  // Has a default body, unlike its neighbours, and both models below use it unchanged. A model
  // overrides it only if its temperature read differs.
  virtual vud::VudErr ReadRawTemperature(uint16_t& raw);
  virtual pw::span<const RegisterRange> GetDumpableRegisters() const = 0;
  // The models differ here, 55 ms against 100 ms. A pair with one of each waits 100 ms, because
  // one timer serves both chips and must suit the slower.
  virtual uint64_t GetConversionWaitTimeNs() const = 0;
  virtual vud::VudErr ReadDeviceId(uint16_t& id) = 0;
  virtual bool IsValidDeviceId(const uint16_t& id) const = 0;

  bool IsPresent(bool log_as_error, bool report_bad_id);
  vud::VudErr ReadTemperature(float& celsius);
  uint16_t config() const { return config_; }

 protected:
  vud::VudErr Read16(uint8_t reg, uint16_t& v);
  vud::VudErr Write16(uint8_t reg, uint16_t v);
  vud::VudErr WriteConfig(uint8_t reg, uint16_t v, bool cache);
  Io& io_;
  uint16_t config_ = 0;
};

namespace tmp114 {
class HalImpl final : public Hal {
 public:
  using Hal::Hal;
  vud::VudErr InitConfig(bool averaging) override;
  vud::VudErr SetAveraging(bool averaging) override;
  vud::VudErr StartSampling() override;
  vud::VudErr IsTemperatureValid(bool& valid) override;
  pw::span<const RegisterRange> GetDumpableRegisters() const override;
  uint64_t GetConversionWaitTimeNs() const override { return 55'000'000; }
  vud::VudErr ReadDeviceId(uint16_t& id) override;
  // Compares the whole 16-bit value, so one extra bit set in id makes the match fail.
  bool IsValidDeviceId(const uint16_t& id) const override { return id == 0x114; }
};
}  // namespace tmp114

namespace tmp118 {
class HalImpl final : public Hal {
 public:
  using Hal::Hal;
  vud::VudErr InitConfig(bool averaging) override;
  vud::VudErr SetAveraging(bool averaging) override;
  vud::VudErr StartSampling() override;
  vud::VudErr IsTemperatureValid(bool& valid) override;
  pw::span<const RegisterRange> GetDumpableRegisters() const override;
  uint64_t GetConversionWaitTimeNs() const override { return 100'000'000; }
  vud::VudErr ReadDeviceId(uint16_t& id) override;
  bool IsValidDeviceId(const uint16_t& id) const override { return id == 0x118; }
};
}  // namespace tmp118

class Device : public DeviceBase {
 public:
  using SampleCallback = pw::Function<vud::VudErr(const HeatFluxSample&)>;

  struct SubDevice {
    // Borrows the Io and starts with no reading and no model.
    explicit SubDevice(Io* io) : io(io) {}
    Io* io;
    // Empty means no reading, which keeps a real 0.0 degrees distinct from a missing one.
    std::optional<float> temperature;
    // monostate comes first because neither model has a default constructor, and it stands for a
    // chip with no model chosen yet.
    std::variant<std::monostate, tmp114::HalImpl, tmp118::HalImpl> hal;
    Hal* GetHal();
  };

  // The Io pointers are borrowed and must outlive the device. With dual_chip set, a missing chip
  // fails bring-up with kErrNotFound; without it, one bottom chip is enough.
  Device(bool dual_chip, std::array<Io*, 2> io, std::array<SampleCallback, 3> callbacks,
         InitCallbackContext&& context);
  ~Device() override;

  vud::VudErr EnableSensor(const SensorSpec& spec);
  vud::VudErr DisableSensor(const SensorSpec& spec);
  // Call this before EnableSensor, so that the slot's period is known when sampling starts.
  vud::VudErr SetSamplingConfig(const SensorSpec& spec, const SamplingConfig& config);
  bool IsPresent(const SensorSpec& spec);
  Io* GetIo(const SensorSpec& spec);
  pw::span<const RegisterRange> GetDumpableRegisters(const SensorSpec& spec);
  void OnConfigurationChange(const char* path) override;

  // Counts found chips from the bottom one up and stays readable after a failed bring-up: bottom
  // alone gives 1, top alone gives 0.
  size_t count() const { return count_; }
  uint64_t conversion_wait_ns() const { return conversion_wait_ns_; }
  uint64_t period_ns() const { return period_ns_; }
  std::bitset<2> active_chips() const { return active_; }
  bool shutdown_mode() const { return shutdown_mode_; }
  bool averaging() const { return averaging_; }
  // The index is not checked and must be 0 or 1. False can also mean that no model was chosen.
  bool is_tmp118(size_t chip) const {
    return std::holds_alternative<tmp118::HalImpl>(sub_[chip].hal);
  }

  vud::VudErr StartSampling();
  void OnConversionTimer();

 protected:
  vud::VudErr InternalInit() override;
  vud::VudErr InternalDeinit() override;

 private:
  static vud::VudErr SlotOf(const SensorSpec& spec, size_t& slot);
  vud::VudErr LoadProperties();
  vud::VudErr UpdateSampling();
  void StopSampling();
  vud::VudErr UpdateConfiguration();
  vud::VudErr ReadRawTemperatures(bool& not_ready);
  vud::VudErr RunSensorCallbacks();
  vud::VudErr FillSampleDataElement(size_t chip, size_t element, HeatFluxSample& s);
  static void OnSamplingTimer(void* ctx);
  static void OnConversionTimerCb(void* ctx);

  bool dual_chip_;
  bool averaging_ = false;
  bool shutdown_mode_ = false;
  size_t count_ = 0;
  // Indexed by slot, while active_ is indexed by chip. Heat flux alone on a two-chip device needs
  // both chips, so active_ reads 3 with a single sensor enabled.
  std::bitset<3> enabled_;
  std::bitset<2> active_;
  SamplingConfig configs_[3];
  uint64_t conversion_wait_ns_ = 0;
  uint64_t period_ns_ = 0;
  SubDevice sub_[2];
  std::array<SampleCallback, 3> callbacks_;
  refcount::reffed_ptr<vud::VudTimer> sampling_timer_;
  refcount::reffed_ptr<vud::VudTimer> conversion_timer_;
};

}  // namespace vek::sensors::skintemp::tmp11x
