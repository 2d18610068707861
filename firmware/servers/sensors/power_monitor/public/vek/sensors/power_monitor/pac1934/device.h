#pragma once

// The PAC1934 quad power monitor: one device per registry node ("0" and
// "1" below "/dev/pac1934"), each on its own I2C address with its board
// power-down and SLOW/ALERT pins. While disabled the chip is powered down
// and powered only around each register access; enabled, it samples at 8
// per second (forced slow, the SLOW pin held high) or at the configured
// rate. Every reading toggles the SLOW pin, whose edge latches the four
// energy accumulators and restarts them, and converts them to mJ.
// Everything runs on the device worker (its waits block it).

#include <array>
#include <cstdint>

#include "chip_regs/pac1934.h"
#include "pw_digital_io/digital_io.h"
#include "pw_function/function.h"
#include "pw_span/span.h"
#include "vek/sensors/device_mgr_base.h"
#include "vek/sensors/io.h"
#include "vek/sensors/power_monitor/types.h"

namespace vek::sensors::power_monitor::pac1934 {

inline constexpr char kRegistryPath[] = "/dev/pac1934";
// The chip's identity (its register map, which its model shares, is
// chip_regs/pac1934.h).
using chip_regs::pac1934::kManufacturerId;
inline constexpr uint16_t kForcedSlowRate = 8;
inline constexpr uint64_t kPowerSettleNs = 20'000'000;
inline constexpr uint64_t kLatchSettleNs = 1'000'000;

// CTRL bits 7-6.
enum SamplingSpeeds : uint8_t { k1024Sps = 0, k256Sps = 1, k64Sps = 2, k8Sps = 3 };

// 1024 -> 0, 256 -> 1, 64 -> 2, anything else -> 3.
uint8_t GetSupportedRailSamplingRateBit(uint16_t rate);

// The waits (power-up, latch); tests hand the time to the chip model instead.
using SleepHook = pw::Function<void(uint64_t ns)>;
void SetPac1934SleepHook(SleepHook* hook);

// The board's pins of both monitors (index 0 and 1).
struct BoardPins {
  std::array<pw::digital_io::DigitalOut*, 2> power_down;
  std::array<pw::digital_io::DigitalOut*, 2> slow_alert;
};

// The I2C register access, with an optional hook called with true before
// and false after each access.
class IoImpl : public I2cIoBase {
 public:
  using AccessHook = pw::Function<void(bool)>;
  vud::VudErr ReadReg(uint16_t address, uint8_t* data, uint32_t length) override;
  vud::VudErr WriteReg(uint16_t address, const uint8_t* data, uint32_t length) override;
  void set_access_hook(AccessHook hook) { hook_ = std::move(hook); }
  bool has_access_hook() const { return static_cast<bool>(hook_); }

 private:
  AccessHook hook_;
};

class Device : public DeviceBase {
 public:
  Device(const BoardPins& pins, InitCallbackContext&& context);
  ~Device() override = default;

  bool IsPresent();
  vud::VudErr LoadRegistry();
  vud::VudErr ConfigHardware(bool enable);
  vud::VudErr ReadAccumulators(ODPMSample& sample);
  vud::VudErr SetPowerState(bool on);
  vud::VudErr SetForcedSlowRate(bool on);
  vud::VudErr SetDeviceSampleRate(uint8_t speed);
  void OnConfigurationChange(const char* path) override;

  IoBase* io() { return &retry_io_; }
  int index() const { return index_; }
  bool is_forced_slow() const { return is_forced_slow_; }
  // Forced slow as configured, or because the configured rate is one the
  // chip cannot run.
  bool forced_slow() const { return is_forced_slow_ || !rate_supported_; }
  uint16_t rail_rate_hz() const { return rail_rate_hz_; }
  uint16_t rate_in_use() const { return rate_in_use_; }
  bool enabled() const { return enabled_; }
  const std::array<uint32_t, 4>& sns_res_mohm() const { return sns_res_mohm_; }

 protected:
  vud::VudErr InternalInit() override;
  vud::VudErr InternalDeinit() override;

 private:
  const BoardPins& pins_;
  IoImpl io_impl_;
  RetryableIoBase retry_io_{io_impl_};
  int index_ = 0;
  bool is_forced_slow_ = true;
  bool rate_supported_ = true;
  uint16_t rail_rate_hz_ = kForcedSlowRate;
  std::array<uint32_t, 4> sns_res_mohm_{};
  uint16_t rate_in_use_ = kForcedSlowRate;
  bool enabled_ = false;
};

}  // namespace vek::sensors::power_monitor::pac1934
