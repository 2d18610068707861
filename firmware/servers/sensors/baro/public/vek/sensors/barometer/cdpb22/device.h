/*
 * Drives the barometer chip from register access up to converted samples, with Device at the
 * centre. Requests through OnStartSampling and OnStopSampling set up the two channels, whose
 * SamplingRecords are copied into FifoTimestampManager. Raw words from the FIFO or from direct
 * polling meet in ProcessSample, where conversion depends on the coefficients having been loaded.
 * The outcome goes to the callback installed for that channel, while batch starts and ends travel
 * through a separate flush callback. There is no locking here, so calls from another thread would
 * race with the timers.
 */
#pragma once

// The CDPB22 (or register-compatible MMB109) barometer driver: presence and
// identity, calibration coefficients, the serial number against the factory
// registry, the two channels' configuration (temperature follows pressure),
// the FIFO path with its timestamp reconstruction and the direct path
// polling the ready flags, conversion with temperature compensation, jump
// correction and overpressure compensation, stall recovery and the idle
// state. Everything runs on the device worker (its timers too).

#include <array>
#include <bitset>
#include <cstdint>

#include "pw_containers/inline_deque.h"
#include "pw_function/function.h"
#include "vek/sensors/barometer/types.h"
#include "vek/sensors/device_mgr_base.h"
#include "vek/sensors/io.h"
#include "vud/vud_stat.h"
#include "vud/vud_time.h"

namespace vek::sensors::barometer::cdpb22 {

inline constexpr char kRegistryPath[] = "/dev/cdpb22";
inline constexpr char kSerialRegistryPath[] = "/fac_cal/dev/cdpb22/0/pressure";
// The default interval and latency of a SamplingRecord. Being the largest 64-bit value, it can't
// be mistaken for a real period and loses a minimum against one.
inline constexpr uint64_t kOff = UINT64_MAX;
inline constexpr uint64_t kIdleTimeoutNs = 2'000'000'000;
inline constexpr uint64_t kStallTimeoutNs = 1'000'000'000;

inline constexpr uint8_t kRegPrsB2 = 0x00;
inline constexpr uint8_t kRegTmpB2 = 0x03;
inline constexpr uint8_t kRegPrsCfg = 0x06;
inline constexpr uint8_t kRegTmpCfg = 0x07;
inline constexpr uint8_t kRegMeasCfg = 0x08;
inline constexpr uint8_t kRegCfgReg = 0x09;
inline constexpr uint8_t kRegFifoSts = 0x0B;
inline constexpr uint8_t kRegReset = 0x0C;
inline constexpr uint8_t kRegProductId = 0x0D;
inline constexpr uint8_t kRegCoef = 0x10;
inline constexpr uint8_t kRegSerial = 0x25;
inline constexpr uint8_t kModeIdle = 0;
inline constexpr uint8_t kModeTemperature = 6;
inline constexpr uint8_t kModeBoth = 7;
inline constexpr uint32_t kFifoEndWord = 0x800000;

inline constexpr float kCompensationScaleFactors[8] = {524288, 1572864, 3670016, 7864320,
                                                       253952, 516096,  1040384, 2088960};

// The values match the positions in kDeviceTypeNames, so the two have to change together; with the
// array size fixed at 3, a new type also needs a larger size there.
enum DeviceType : uint8_t { kUnknown = 0, kCdpb22 = 1, kMmb109 = 2 };
inline constexpr const char* kDeviceTypeNames[3] = {"Unknown", "Goermicro CDPB22", "Merry MMB109"};
DeviceType DeviceTypeFromId(uint8_t product_id);

// The driver's waits (bring-up, soft reset); tests replace them.
using SleepHook = pw::Function<void(uint64_t ns)>;
void SetBaroSleepHook(SleepHook* hook);

// Device and the controller keep a reference to this, not a copy, so it has to outlive them. A
// later change would reach Device but not FifoTimestampManager, which copies the minimum interval
// when it is built.
struct DeviceConfig {
  // 62.5 ms is 1e9 / 2^4 ns, so with this default RateCodeForPeriod stops at code 4. A 100 ms
  // period also gives 4, because code 3 means 125 ms, which is too long; a 1 s period gives 0.
  uint64_t min_polling_interval_ns = 62'500'000;
  uint64_t unused_ns = 1'000'000'000;
};

struct Coefficients {
  float c0 = 0, c1 = 0, c00 = 0, c10 = 0, c01 = 0, c11 = 0, c20 = 0, c21 = 0, c30 = 0;
};
// Unpacks the 18 coefficient bytes (c0 kept halved).
Coefficients UnpackCoefficients(const uint8_t (&bytes)[18]);

// Device keeps one per channel and FifoTimestampManager has its own copies, so a change is seen
// there only after SetRecords runs again.
struct SamplingRecord {
  uint64_t interval_ns = kOff;
  uint64_t latency_ns = kOff;
  uint32_t rate_hz = 0;
  uint8_t rate_code = 0;
  uint8_t oversampling = 0;
  bool active = false;
  bool requested = false;
  uint32_t misses = 0;
  uint32_t late_limit = 0;
  uint32_t stall_limit = 0;
};

// The smallest rate code whose interval 1e9 / 2^k is not longer than the
// period, stopping at the minimum polling interval and at 8.
uint8_t RateCodeForPeriod(uint64_t period_ns, uint64_t min_polling_ns);

// Per channel the previous and current reading; one correction allowed
// after each configuration.
class SampleProcessor {
 public:
  static constexpr float kThresholds[2] = {5.0f, 10.0f};
  struct Reading {
    float value = 0;
    float scaled = 0;
  };
  void SetCoefficients(const Coefficients& c) { c_ = c; }
  const Coefficients& coefficients() const { return c_; }
  // T or P from the scaled raw value (pressure uses the last temperature).
  float ApplyTemperatureCompensation(SensorType type, float scaled);
  // Jump check on the channel's current reading; returns the value to
  // deliver.
  float ApplyCorrection(SensorType type, float value, float scaled);
  // Sets the budget to one instead of adding to it, so several configurations in a row still leave
  // a single correction.
  void AllowCorrection(SensorType type) { budget_[type] = 1; }
  // Rebuilds the object through the private constructor so that the calibration survives, while
  // history, budgets and last temperature return to zero. No correction is left after it until
  // AllowCorrection is called for the channel.
  void Reset() { *this = SampleProcessor{c_}; }
  float last_scaled_temperature() const { return t_sc_; }

  SampleProcessor() = default;

 private:
  explicit SampleProcessor(const Coefficients& c) : c_(c) {}
  Coefficients c_;
  Reading previous_[2];
  uint8_t budget_[2] = {0, 0};
  // Pressure conversion depends on this, so a temperature has to be converted first; until then it
  // is the zero it starts with.
  float t_sc_ = 0;
};

class OverpressureCompensationProcessor {
 public:
  void SetCoefficients(float a, float b) {
    a_ = a;
    b_ = b;
  }
  float Apply(float hpa) const;

 private:
  float a_ = 0, b_ = 0;
};

// Reconstructs the FIFO samples' timestamps from the poll times.
class FifoTimestampManager {
 public:
  explicit FifoTimestampManager(const DeviceConfig& config)
      : min_interval_ns_(config.min_polling_interval_ns) {}
  // Pressure comes first, matching the SensorType values; swapped arguments would still compile,
  // since both have the same type.
  void SetRecords(const SamplingRecord& p, const SamplingRecord& t) {
    records_[0] = p;
    records_[1] = t;
  }
  vud::VudErr ComputePollingPeriod(uint64_t& out);
  void StartBatch(uint64_t t);
  void StopBatch();
  vud::VudErr ConfigureBatchBySensor(SensorType type, size_t n);
  vud::VudErr ComputeTimestamp(SensorType type, uint64_t& out);
  // Makes t both the previous and the current poll time, so the gap between them is zero. The last
  // timestamps go back to zero too; the records and the polling interval stay.
  void Restart(uint64_t t) {
    previous_ = current_ = t;
    last_[0] = last_[1] = 0;
  }
  uint64_t polling_interval_ns() const { return interval_ns_; }

 private:
  uint64_t previous_ = 0;
  uint64_t current_ = 0;
  uint64_t delta_ = 0;
  uint64_t interval_ns_ = 0;
  uint64_t slow_limit_ = 0;
  uint64_t time_ = 0;
  uint64_t step_ = 0;
  uint64_t last_[2] = {0, 0};
  bool slow_ = false;
  uint32_t slow_logs_ = 0;
  uint32_t bad_start_logs_ = 0;
  uint32_t repeat_logs_ = 0;
  SamplingRecord records_[2];
  uint64_t min_interval_ns_;
};

class Fifo {
 public:
  // Bounds each channel's queue separately. InlineDeque keeps its storage inside the object and
  // can't grow, so a full queue has to be noticed before a word is pushed.
  static constexpr size_t kMaxWords = 32;
  using BatchCallback = pw::Function<void(SensorType, bool start, uint64_t time_ns)>;
  using SampleCallback = pw::Function<vud::VudErr(SensorType, int32_t raw, uint64_t time_ns)>;
  using RawRead = pw::Function<vud::VudErr(uint8_t reg, uint8_t* buf, uint32_t len)>;

  explicit Fifo(const DeviceConfig& config) : timestamps_(config) {}
  void SetRawRead(RawRead read) { read_ = std::move(read); }
  void SetSampleCallback(SampleCallback cb) { on_sample_ = std::move(cb); }
  void SetBatchCallback(BatchCallback cb) { on_batch_ = std::move(cb); }
  FifoTimestampManager& timestamps() { return timestamps_; }
  vud::VudErr ProcessSamples(uint64_t now_ns);
  vud::VudErr ReadSamples();
  // Drops the queued words of both channels but leaves the timestamp state alone; for a fresh time
  // base Restart has to be called as well.
  void Clear() {
    queues_[0].clear();
    queues_[1].clear();
  }
  std::bitset<2> last_batch() const { return last_batch_; }

 private:
  vud::VudErr ProcessBatch(SensorType type, uint64_t t);
  pw::InlineDeque<uint32_t, kMaxWords> queues_[2];
  BatchCallback on_batch_;
  SampleCallback on_sample_;
  RawRead read_;
  FifoTimestampManager timestamps_;
  std::bitset<2> last_batch_;
  uint32_t full_logs_ = 0;
};

// Register access: the run of failures and their total.
class I2cIoImpl : public I2cIoBase {
 public:
  vud::VudErr ReadReg(uint16_t address, uint8_t* data, uint32_t length) override;
  vud::VudErr WriteReg(uint16_t address, const uint8_t* data, uint32_t length) override;
};

// The "barometer_stat" table: one row named by the serial number.
class Telemetry {
 public:
  static constexpr char kTableName[] = "barometer_stat";
  // Eight hexadecimal digits of a 32-bit serial number and the terminating null.
  static constexpr size_t kRowSize = 9;
  vud::VudErr Init(uint32_t serial);
  void Deinit();
  const char* row() const { return row_; }

 private:
  char row_[kRowSize] = {};
  // Declared before stat_row_, so on destruction the row is released first and its table after it.
  refcount::reffed_ptr<vud::VudStatTable> table_;
  refcount::reffed_ptr<vud::VudStatRow> stat_row_;
};

class Device : public DeviceBase {
 public:
  using OnSample = pw::Function<vud::VudErr(const Sample&)>;
  using FifoFlushCallback = pw::Function<void(bool start, uint64_t time_ns)>;

  Device(const DeviceConfig& config, IoBase& io, InitCallbackContext&& context);
  ~Device() override;

  vud::VudErr OnStartSampling(SensorType type, uint64_t period_ns, uint64_t latency_ns);
  vud::VudErr OnStopSampling(SensorType type);
  // The previous callback is replaced. The sensors install lambdas that capture their own pointer,
  // so a sensor must not be destroyed while the device can still deliver samples.
  void SetOnSampleCallback(SensorType type, OnSample cb) { on_sample_[type] = std::move(cb); }
  void SetFifoFlushCallback(SensorType type, FifoFlushCallback cb);
  vud::VudErr SetShutdownState(bool shutdown);
  vud::VudErr ProcessStall();
  uint32_t GetStatPressureJumps() const;
  void OnConfigurationChange(const char* path) override;

  vud::VudErr ReadReg(uint8_t reg, uint8_t* buf, uint32_t len);
  vud::VudErr WriteReg(uint8_t reg, uint8_t value);

  // Conversion of one raw word (FIFO and direct paths).
  vud::VudErr ProcessSample(SensorType type, int32_t raw, uint64_t time_ns);
  void PollingTimerHandler();
  void IdleTimeout();

  bool IsPresent();
  IoBase& io() { return io_; }
  DeviceType device_type() const { return type_; }
  bool shutdown() const { return shutdown_; }
  // PressureSensor::Init reads this to decide whether to load the factory calibration, so it has
  // to be settled before the sensors are initialized.
  bool golden_calibration() const { return golden_; }
  bool fifo_enabled() const { return fifo_enabled_; }
  uint32_t serial() const { return serial_; }
  const SamplingRecord& record(SensorType t) const { return records_[t]; }
  uint64_t polling_interval_ns() const { return polling_interval_ns_; }
  // A timer counts as running while its pointer is set, so stopping one has to release the pointer
  // too. The stall timer has a flag of its own.
  bool polling() const { return static_cast<bool>(poll_timer_); }
  bool idle_timer_running() const { return static_cast<bool>(idle_timer_); }
  uint8_t stall_stage() const { return stall_stage_; }
  uint64_t min_polling_interval_ns() const { return config_.min_polling_interval_ns; }
  SampleProcessor& processor() { return processor_; }
  Fifo& fifo() { return fifo_; }
  const Telemetry& telemetry() const { return telemetry_; }

 protected:
  vud::VudErr InternalInit() override;
  vud::VudErr InternalDeinit() override;

 private:
  vud::VudErr LoadCoefficients();
  vud::VudErr LoadProperties();
  vud::VudErr ReadSerialNumber();
  vud::VudErr CheckSerialNumber();
  vud::VudErr SetLowPowerState();
  vud::VudErr RestartSensors();
  vud::VudErr ConfigureSampling(SensorType type, uint64_t period_ns, uint64_t latency_ns,
                                bool from_request);
  vud::VudErr ConfigureSensor();
  vud::VudErr SetMeasurementMode(uint8_t mode);
  vud::VudErr FlushRegisters();
  vud::VudErr SoftReset();
  vud::VudErr StartPollingTimer(uint64_t interval_ns);
  void StopPollingTimer();
  vud::VudErr StartIdleTimer();
  void StopIdleTimer();
  vud::VudErr StartStallTimer();
  vud::VudErr ProcessDirectSample(SensorType type);
  void PollDirectChannel(SensorType type);
  // The three timer handlers are static so that they work as plain function pointers; the instance
  // can reach them only through ctx.
  static void OnPollTimer(void* ctx);
  static void OnIdleTimer(void* ctx);
  static void OnStallTimer(void* ctx);

  const DeviceConfig& config_;
  // Refers to the controller's retrying wrapper, so the controller must outlive the device.
  IoBase& io_;
  DeviceType type_ = kUnknown;
  SampleProcessor processor_;
  OverpressureCompensationProcessor ovp_;
  Fifo fifo_;
  SamplingRecord records_[2];
  OnSample on_sample_[2];
  FifoFlushCallback on_flush_[2];
  uint8_t prs_cfg_ = 0, tmp_cfg_ = 0, cfg_reg_ = 0, meas_cfg_ = 0;
  bool shutdown_ = false;
  bool golden_ = false;
  bool fifo_enabled_ = true;
  bool check_serial_ = true;
  bool ovp_enable_ = false;
  uint32_t passive_rate_hz_ = 0;
  uint32_t polling_rate_ = 2;
  bool temperature_received_ = false;
  bool pressure_blocked_ = false;
  bool samples_since_recovery_ = false;
  uint8_t stall_stage_ = 0;
  bool stall_timer_running_ = false;
  uint8_t boost_state_ = 0;
  uint8_t boost_shift_ = 0;
  uint32_t serial_ = 0;
  uint64_t polling_interval_ns_ = 0;
  refcount::reffed_ptr<vud::VudTimer> poll_timer_;
  refcount::reffed_ptr<vud::VudTimer> idle_timer_;
  refcount::reffed_ptr<vud::VudTimer> stall_timer_;
  Telemetry telemetry_;
};

}  // namespace vek::sensors::barometer::cdpb22
