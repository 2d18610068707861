/*
 * Keeps the state of both chips in one device, so a single trigger timer, sample queue and set of
 * compensations serves the two. A change to a control register first edits the shadow in
 * SensorRegs, which marks the register as changed; FlushRegisters and WriteReg then lead to the
 * chip's own I/O object. Clients register callbacks by chip index and sensor type, and queued
 * records carry the same two numbers. Above the device, the manager holds the controller, and the
 * controller holds the sensors, I/O objects and interrupts and creates the device.
 */
#pragma once

// The MMC3630 driver: one device for up to two chips on one I2C bus
// ("/dev/mmc3630", chip nodes "0" and "1"), its register layer (shadowed
// control registers, cached write-only registers), bring-up with the OTP
// trim and the first SET/RESET offset, the triggered measurement cycle with
// its periodic SET/RESET offset tracking and the six-record sample queue,
// and the compensations of every published sample.
//
// The trigger timer runs on the bus worker; interrupt jobs, queue flushes
// and the current hook's timers on the device worker. No locks: the two
// workers never run at the same time.

#include <array>
#include <bitset>
#include <cstdint>

#include "chip_regs/mmc3630.h"
#include "pw_containers/inline_deque.h"
#include "pw_digital_io/digital_io.h"
#include "pw_function/function.h"
#include "pw_metric/metric.h"
#include "vek/sensors/device_mgr_base.h"
#include "vek/sensors/imu/clients.h"
#include "vek/sensors/imu/interrupt.h"
#include "vek/sensors/io.h"
#include "vek/sensors/mag/compensation.h"
#include "vek/sensors/mag/mmc3630/sensor.h"
#include "vek/sensors/mag/types.h"

namespace vek::sensors::mag::mmc3630 {

inline constexpr char kRegistryPath[] = "/dev/mmc3630";
inline constexpr char kRegistryMag1Root[] = "mag";
inline constexpr char kRegistryMag2Root[] = "1";
inline constexpr char kChip1NodePath[] = "/dev/mmc3630/0/1";
inline constexpr unsigned kMagDeviceCount = 2;
// The chip node's interrupt id; data-ready interrupts on the activating edge.
inline constexpr char kInterruptRegistryPropName[] = "intr_id";
// 20 ms, or 50 Hz, is the shortest period; the limit below, 1 s or 1 Hz, is the longest.
inline constexpr uint64_t kMinPeriodNs = 20'000'000;
inline constexpr uint64_t kMaxPeriodNs = 1'000'000'000;
inline constexpr uint64_t kMinTickSpacingNs = 2'000'000;
inline constexpr size_t kSampleQueueSize = 6;

// Registers (the chip's map, which its model shares).
using chip_regs::mmc3630::kOtpPassword;
using chip_regs::mmc3630::kRegOtpMode;
using chip_regs::mmc3630::kRegPassword;
using chip_regs::mmc3630::kRegProductId;
using chip_regs::mmc3630::kRegStatus;
using chip_regs::mmc3630::kRegTestMode;
using chip_regs::mmc3630::kRegTout;
using chip_regs::mmc3630::kRegTrim0;
using chip_regs::mmc3630::kRegTrim1;
using chip_regs::mmc3630::kRegXout;
using chip_regs::mmc3630::kStatusMagDone;
using chip_regs::mmc3630::kStatusTempDone;
// The position in this table is the `reg` number that SensorRegs uses, so the order has to stay
// control register 0, 1, 2.
inline constexpr uint8_t kCtrlRegAddrs[3] = {
    chip_regs::mmc3630::kRegCtrl0, chip_regs::mmc3630::kRegCtrl1, chip_regs::mmc3630::kRegCtrl2};

// The values double as indexes into the two-entry arrays of SensorDeviceState, such as
// `on_sample`, and match SensorSample::kind. Renumbering them would mix up the callbacks.
enum SensorType : uint8_t { kMagnetic = 0, kTemperature = 1 };
enum StrapType : uint8_t { kStrapSet = 0, kStrapReset = 1 };
enum OperationState : uint32_t { kIdle = 0, kMeasuring = 1, kSetPulsed = 2, kResetPulsed = 3 };
using StatusReg = uint8_t;

// The decoding of the chip's outputs (also used by the tests).
// A 6-bit OTP trim code as a signed value: c below 32, else 32 - c.
int TrimCodeToSigned(uint8_t code);
// Trim set 1 from the OTP bytes.
std::array<float, 3> TrimScale(uint8_t r0, uint8_t r1);
// x, y, z in uT from the six output bytes and the trim set.
std::array<float, 3> DecodeMag(const uint8_t* raw, const std::array<float, 3>& trim);
float DecodeTemperature(uint8_t raw);
// The period a request runs at.
uint64_t ClampPeriodNs(uint64_t period_ns);

// Shadow of the three control registers. The setters change only their own bit field and leave the
// rest of the byte as it was, so fields that share a register can be set independently. Nothing
// here touches the bus.
class SensorRegs {
 public:
  // 0xB8 drops bits 0 to 2 and bit 6 but keeps the strap bits 3 and 4: 0x91 becomes 0x90.
  void ClearMeasurementBits() { Set(0, ctrl_[0] & 0xB8); }
  // Bits 0 to 2 are cleared before the low two bits of `m` are added, so the sum cannot carry into
  // a neighbouring field. Bit 2 of `m` is ignored. With a shadow of 0x80 and m = 01 the result is
  // 0x81.
  void TriggerMeasurement(std::bitset<3> m) {
    Set(0, static_cast<uint8_t>((ctrl_[0] & 0xF8) + (m.to_ulong() & 3)));
  }
  // The two strap bits land in bits 3 and 4, and measurement bits already in the shadow stay. From
  // 0x81, s = 10 gives 0x91; a caller that wants the pulse alone has to clear the measurement bits
  // first.
  void TriggerStrapPulse(std::bitset<2> s) {
    Set(0, static_cast<uint8_t>((ctrl_[0] & 0xE7) | ((s.to_ulong() & 3) << 3)));
  }
  // Removes measurement and strap requests together, since only bit 7 of register 0 survives: 0x91
  // becomes 0x80. Bit 7 of register 1 goes as well. Both registers are marked even when their bits
  // were already clear.
  void ClearTriggerBits() {
    Set(0, ctrl_[0] & 0x80);
    Set(1, ctrl_[1] & 0x7F);
  }
  // Only the low two bits of `code` count, so 5 selects the same setting as 1.
  void ConfigureBandwidth(uint8_t code) {
    Set(1, static_cast<uint8_t>((ctrl_[1] & 0xFC) + (code & 3)));
  }
  // The mask occupies bits 2 to 4, above the bandwidth code in bits 0 and 1. With a shadow of
  // 0x01, m = 101 gives 0x01 | 0x14 = 0x15, and the bandwidth is unchanged.
  void ConfigureMeasurementMask(std::bitset<3> m) {
    Set(1, static_cast<uint8_t>((ctrl_[1] & 0xE3) | ((m.to_ulong() & 7) << 2)));
  }
  // Replaces the low four bits and keeps the upper four: 0x40 with code 5 becomes 0x45. A code
  // above 15 is cut to its low four bits.
  void ConfigureDataRate(uint8_t code) {
    Set(2, static_cast<uint8_t>((ctrl_[2] & 0xF0) + (code & 0x0F)));
  }
  void ConfigureInterruptSource(std::bitset<2> s) {
    Set(2, static_cast<uint8_t>((ctrl_[2] & 0x9F) | ((s.to_ulong() & 1) << 6)));
  }
  // Edits the shadow directly and marks all three registers whether or not a bit changed, so
  // registers whose shadow was already clear are due for writing too. Cleared are bits 7 and 4 of
  // register 2, bits 6 and 5 of register 1 and bit 7 of register 0.
  void ClearFactoryBits() {
    changed_.set();
    ctrl_[2] &= 0x6F;
    ctrl_[1] &= 0x9F;
    ctrl_[0] &= 0x7F;
  }
  // Shadow-only edits (no register marked).
  void ClearShadowBits(int reg, uint8_t mask) { ctrl_[reg] &= static_cast<uint8_t>(~mask); }

  // `reg` must be 0, 1 or 2; the array index is not checked here.
  uint8_t value(int reg) const { return ctrl_[reg]; }
  bool changed(int reg) const { return changed_.test(static_cast<size_t>(reg)); }
  void clear_changed(int reg) { changed_.reset(static_cast<size_t>(reg)); }

 private:
  // Marks the register without comparing old and new values. Trigger bits depend on this: a second
  // measurement request may produce the same byte as the first and must still count as a change.
  void Set(int reg, uint8_t v) {
    ctrl_[reg] = v;
    changed_.set(static_cast<size_t>(reg));
  }
  uint8_t ctrl_[3] = {0, 0, 0};
  // Nothing is marked at construction, so the zeros in the shadow do not count as changes until a
  // setter or ClearFactoryBits runs.
  std::bitset<3> changed_;
};

// The chip's register access: writes of the write-only registers are
// cached and their reads answered from the cache.
class IoImpl : public I2cIoBase {
 public:
  vud::VudErr ReadReg(uint16_t address, uint8_t* data, uint32_t length) override;
  vud::VudErr WriteReg(uint16_t address, const uint8_t* data, uint32_t length) override;
  static bool IsCached(uint16_t address);
  // Test hook: the next `count` accesses fail with `err`.
  void FailNext(uint32_t count, vud::VudErr err) {
    // A new call replaces both the remaining count and the error; counts do not add up, and a
    // count of 0 ends the injection.
    fail_count_ = count;
    fail_err_ = err;
  }

 private:
  // Indexed by register address, which gives room for addresses 0x00 to 0x20. A cached register
  // above that needs a larger array.
  uint8_t cache_[0x21] = {};
  uint32_t fail_count_ = 0;
  vud::VudErr fail_err_ = vud::kErrNone;
};

class Device : public DeviceBase {
 public:
  using SampleCallback = pw::Function<vud::VudErr(const Sample&)>;
  using PeriodCallback = pw::Function<vud::VudErr(uint64_t period_ns)>;
  using ReloadCallback = pw::Function<vud::VudErr()>;

  // Both chips and both kinds share one queue, so each record has to name its chip and kind for
  // the flush to find the right callback.
  struct SensorSample {
    uint8_t chip = 0;
    uint8_t kind = 0;  // 0 magnetic, 1 temperature
    Sample sample;
  };

  struct SensorDeviceState {
    bool present = false;
    uint8_t index = 0;
    bool trim_enabled = true;
    // Scale factors of 1 leave a reading unscaled as long as no trim has been loaded.
    std::array<float, 3> trim[2] = {{1, 1, 1}, {1, 1, 1}};
    SensorRegs regs;
    // SET and RESET pulses give the field's share of a reading opposite signs while the bridge
    // offset keeps its sign, so the mean of the two readings leaves the offset. Readings of 43 and
    // -37 uT mean an offset of 3 and a field of 40. The pair only fits together if the field
    // barely changes between the two.
    Sample set_measurement;
    Sample reset_measurement;
    Sample offset;
    Sample last_measurement;
    MovingAverageData offset_average[3] = {};
    // Three floats for each of the three offset averages; a longer averaging window needs a larger
    // second dimension.
    float offset_storage[3][3] = {};
    uint8_t rejection_history[3] = {0, 0, 0};
    bool offset_valid = false;
    uint32_t stall_counter[2] = {0, 0};
    uint32_t stall_limit[2] = {0, 0};
    uint32_t discard_countdown[2] = {0, 0};
    SampleCallback on_sample[2];
    PeriodCallback on_hw_period[3];
    ReloadCallback on_orientation;
    ReloadCallback on_factory_calibration;
    uint64_t requested_period_ns[3] = {0, 0, 0};
    std::bitset<3> enabled;
    bool measuring_temperature = false;
    // Counts from 1, unlike SensorType and SensorSample::kind, where magnetic is 0 and temperature
    // 1. Convert before using it as an index; 0 here is the initial value and names neither kind.
    uint32_t measurement_kind = 0;  // 1 magnetic, 2 temperature
    uint32_t operation_state = kIdle;
    uint32_t measurements_since_calibration = 0;
    bool calibration_pending = false;
    uint16_t trim_word = 0;
  };

  // The metrics add themselves to `group` while they are constructed, so `group` has to be
  // declared ahead of them. The same order matters for `metrics_` in Device.
  struct ChipMetrics {
    explicit ChipMetrics(const char* name) : group(name) {}
    pw::metric::Group group;
    PW_METRIC(group, deferred_calibration, "deferred_calibration", 0u);
    PW_METRIC(group, pending_calibration, "pending_calibration", 0u);
    PW_METRIC(group, i2c_wr_errors, "i2c_wr_errors", 0u);
    PW_METRIC(group, i2c_rd_errors, "i2c_rd_errors", 0u);
    PW_METRIC(group, i2c_wr_err_total, "i2c_wr_err_total", 0u);
    PW_METRIC(group, i2c_rd_err_total, "i2c_rd_err_total", 0u);
  };

  // The arrays hold plain pointers and the Pmic member keeps a reference to `current`, so these
  // objects have to live for as long as the device uses them.
  Device(CurrentProvider& current, std::array<IoBase*, 2> io,
         std::array<imu::VudInterrupt*, 2> interrupts,
         std::array<pw::digital_io::DigitalInInterrupt*, 2> drdy, InitCallbackContext&& context);
  ~Device() override;

  void SetWorker(refcount::reffed_ptr<vud::VudWorker> worker) override;
  void SetIoWorker(refcount::reffed_ptr<vud::VudWorker> worker);

  bool IsPresent(uint8_t i);
  // Like the other accessors by chip, this passes the index through Checked before it reaches a
  // two-entry array.
  IoBase* GetIo(uint8_t i) { return io_[Checked(i)]; }
  SensorDeviceState& GetSensorDeviceState(uint8_t i) { return state_[Checked(i)]; }
  uint8_t count() const { return count_; }
  bool shutdown() const { return shutdown_; }

  vud::VudErr SetIdleState(uint8_t i, bool idle);
  vud::VudErr SetShutdownState(bool shutdown);
  vud::VudErr StartSampling(uint8_t i, SensorType type, uint64_t period_ns, uint64_t latency_ns);
  vud::VudErr StopSampling(uint8_t i, SensorType type);
  uint64_t GetSamplePeriodNs(uint8_t i, SensorType type);

  void SetOnSampleCallback(uint8_t i, SensorType type, SampleCallback cb);
  void SetOnHwSamplingPeriodChangeCallback(uint8_t i, SensorType type, PeriodCallback cb);
  void SetOnOrientationTransformChangeCallback(uint8_t i, ReloadCallback cb);
  void SetOnFactoryCalibrationChangeCallback(uint8_t i, ReloadCallback cb);

  // Register access with error accounting.
  vud::VudErr ReadReg(uint8_t i, uint8_t reg, uint8_t* buf, uint32_t len);
  vud::VudErr WriteReg(uint8_t i, uint8_t reg, const uint8_t* buf, uint32_t len);
  // Passes the address of its own parameter, which lives only until this call returns, so the
  // pointer overload must be done with the buffer by then and may not keep it for a later
  // transfer.
  vud::VudErr WriteReg(uint8_t i, uint8_t reg, uint8_t value) {
    return WriteReg(i, reg, &value, 1);
  }
  vud::VudErr FlushRegisters(uint8_t i);
  vud::VudErr GetSingleMeasurement(uint8_t i, SensorType type, Sample& out);
  vud::VudErr PulseStrap(uint8_t i, StrapType strap);
  vud::VudErr LoadTrimData(uint8_t i);
  vud::VudErr InitSensorState(uint8_t i);
  vud::VudErr ReadMagSample(uint8_t i, Sample& s);
  vud::VudErr ReadTempSample(uint8_t i, Sample& s);
  pw::Result<bool> IsMagDrdyPinAsserted(uint8_t i);

  // The measurement cycle.
  vud::VudErr ReconfigureTriggerRate();
  vud::VudErr TriggerTimerCallback(uint64_t now_ns);
  void OnInterrupt(uint8_t i, uint64_t time_ns);
  void ComputeOffset(uint8_t i);
  void ApplyCompensation(uint8_t i, Sample& s);
  void FlushSampleQueue();
  bool AnySensorsRunning() const;
  bool AnySensorsRunningByDevice(uint8_t i) const;

  void ProcessExternalTempSample(const barometer::BarometerSample& sample);
  bool external_temp() const { return external_temp_; }
  // Clears the flag inside the compensation only, which sends it back to each sample's own
  // temperature. external_temp() reads the device's separate `external_temp_` and does not change.
  void DisableExternalTemp() { temp_comp_.external_temp = false; }
  const TempCompensation& temp_compensation() const { return temp_comp_; }
  bool haptics_enabled() const { return haptics_enabled_; }
  bool accel_client_running() const { return accel_running_; }
  HapticsCompensation& haptics() { return haptics_; }
  // The haptics compensation's accelerometer: started on the device worker
  // with the first magnetic sample while the compensation is on.
  vud::VudErr StartAccelClient();
  void OnAccelData(imu::AccelClient::Iterator* it);
  bool sw_temp_comp() const { return sw_temp_comp_; }
  bool current_compensation_enabled() const { return current_comp_.enable; }
  uint64_t trigger_period_ns() const { return trigger_period_ns_; }
  bool split_calibration() const { return split_calibration_; }
  uint32_t cal_interval() const { return cal_interval_; }
  Pmic& pmic() { return pmic_; }
  const pw::metric::Group& metrics() const { return metrics_; }
  const pw::metric::Group& chip_metrics(uint8_t i) const { return chip_metrics_[Checked(i)].group; }
  size_t queue_size() const { return queue_.size(); }
  const std::array<uint16_t, 2>& trim_words() const { return trim_words_; }

  // Test hooks: queue a record as the cycle does; stop the timer so that
  // the test runs the ticks.
  void QueueSample(const SensorSample& s);
  void StopTriggerTimerForTest() { StopTriggerTimer(); }

  void OnConfigurationChange(const char* path) override;

 protected:
  vud::VudErr InternalInit() override;
  vud::VudErr InternalDeinit() override;

 private:
  static uint8_t Checked(uint8_t i);
  vud::VudErr LoadProperties(const char* path);
  vud::VudErr LoadPropertiesByDevice(uint8_t i);
  vud::VudErr LoadCompensationProperties();
  vud::VudErr LoadHapticsCompensationProperties(vud::VudRegistryNode* mag);
  void StopAccelClient();
  vud::VudErr ApplySensorProperties(uint8_t i);
  vud::VudErr ConfigureInterrupt(uint8_t i, bool enable);
  // Reads the same register that WriteInterruptAcknowledge writes: a read returns the flags, a
  // write acknowledges the given bits. Fetch the flags before acknowledging them.
  vud::VudErr ReadStatusFlags(uint8_t i, StatusReg& status) {
    return ReadReg(i, kRegStatus, &status, 1);
  }
  vud::VudErr WriteInterruptAcknowledge(uint8_t i, uint8_t bits) {
    return WriteReg(i, kRegStatus, bits);
  }
  vud::VudErr TriggerMagnetic(uint8_t i);
  void CheckOverruns(uint8_t i);
  vud::VudErr ReadSamples(uint8_t i, uint64_t time_ns, StatusReg status);
  vud::VudErr AdvanceTriggerSequenceInInterrupt(uint8_t i);
  vud::VudErr EnqueueSampleQueueFlushTask();
  void StartTriggerTimer(uint64_t period_ns);
  void StopTriggerTimer();
  // Static, so the device has to arrive through `ctx`; the pointer must stay valid for as long as
  // the timer can fire. The same holds for the flush job below.
  static void OnTriggerTimer(void* ctx);
  static void OnFlushJob(void* ctx);

  std::array<IoBase*, 2> io_;
  std::array<imu::VudInterrupt*, 2> interrupts_;
  std::array<pw::digital_io::DigitalInInterrupt*, 2> drdy_;
  uint8_t count_ = 0;
  uint8_t inhibit_mask_ = 0;
  uint8_t pulse_width_ = 0;
  uint8_t bandwidth_ = 0;
  uint8_t current_bandwidth_ = 0;
  bool shutdown_ = false;
  uint32_t cal_interval_ = 50;
  SensorDeviceState state_[2];
  refcount::reffed_ptr<vud::VudTimer> trigger_timer_;
  bool polling_enabled_ = false;
  Pmic pmic_;
  CurrentCompensation current_comp_;
  uint64_t cc_threshold_ns_ = 0;
  // The largest value stands for no rate chosen yet and compares as slower than any real period.
  uint64_t trigger_period_ns_ = UINT64_MAX;
  TempCompensation temp_comp_;
  bool sw_temp_comp_ = false;
  bool external_temp_ = false;
  bool cal_enable_ = false;
  uint8_t cal_bandwidth_ = 0;
  uint64_t cal_split_period_ns_ = 50'000'000;
  bool split_calibration_ = false;
  // The callback captures `this`, so the device must stay at one address. `haptics_` is declared
  // later and therefore destroyed earlier, so the client has to be stopped before destruction
  // begins.
  imu::AccelClient accel_client_{[this](imu::AccelClient::Iterator* it) { OnAccelData(it); }};
  bool accel_ready_ = false;
  bool accel_running_ = false;
  HapticsCompensation haptics_;
  bool haptics_enabled_ = false;
  bool debug_offsets_ = false;
  float offset_threshold_ut_ = 5.0f;
  bool flush_task_queued_ = false;
  // The capacity is fixed and the deque does not grow, so room has to be made before a push when
  // six records are waiting.
  pw::InlineDeque<SensorSample, kSampleQueueSize> queue_;
  refcount::reffed_ptr<vud::VudWorker> io_worker_;
  uint64_t last_tick_ns_ = 0;
  MagSpikeDetector spike_detector_;
  std::array<uint16_t, 2> trim_words_ = {0, 0};

  pw::metric::Group metrics_{"mag"};
  PW_METRIC(metrics_, spikes_, "spikes", 0u);
  PW_METRIC(metrics_, trigger_overlap_, "trigger_overlap", 0u);
  PW_METRIC(metrics_, bcl_not_ready_, "bcl_not_ready", 0u);
  PW_METRIC(metrics_, bad_offsets_, "bad_offsets", 0u);
  PW_METRIC(metrics_, external_samples_, "external_samples", 0u);
  PW_METRIC(metrics_, idle_during_int_, "idle_during_int", 0u);
  PW_METRIC(metrics_, set_cycles_, "set_cycles", 0u);
  PW_METRIC(metrics_, reset_cycles_, "reset_cycles", 0u);
  PW_METRIC(metrics_, offs_x_, "offs_x", 0.0f);
  PW_METRIC(metrics_, offs_y_, "offs_y", 0.0f);
  PW_METRIC(metrics_, offs_z_, "offs_z", 0.0f);
  PW_METRIC(metrics_, mag_overrun_, "mag_overrun", 0u);
  PW_METRIC(metrics_, set_overrun_, "set_overrun", 0u);
  PW_METRIC(metrics_, reset_overrun_, "reset_overrun", 0u);
  PW_METRIC(metrics_, temp_overrun_, "temp_overrun", 0u);
  PW_METRIC(metrics_, spurious_irq_, "spurious_irq", 0u);
  PW_METRIC(metrics_, lost_readiness_, "lost_readiness", 0u);
  PW_METRIC(metrics_, mag_not_ready_, "mag_not_ready", 0u);
  PW_METRIC(metrics_, temp_not_ready_, "temp_not_ready", 0u);
  PW_METRIC(metrics_, status_errors_, "status_errors", 0u);
  PW_METRIC(metrics_, sample_errors_, "sample_errors", 0u);
  PW_METRIC(metrics_, irq_ack_errors_, "irq_ack_errors", 0u);
  PW_METRIC(metrics_, flush_reg_errors_, "flush_reg_errors", 0u);
  PW_METRIC(metrics_, common_stalls_, "common_stalls", 0u);
  PW_METRIC(metrics_, dropped_samples_, "dropped_samples", 0u);
  PW_METRIC(metrics_, watermark_, "watermark", 0u);
  PW_METRIC(metrics_, enqueue_failures_, "enqueue_failures", 0u);
  PW_METRIC(metrics_, tco_cbe_0_, "tco_cbe_event_0", 0u);
  PW_METRIC(metrics_, tco_cbe_1_, "tco_cbe_event_1", 0u);
  PW_METRIC(metrics_, tco_cbe_2_, "tco_cbe_event_2", 0u);
  // The elements are built in place from these temporaries, with no copy or move; the metrics are
  // linked into their group by address and could not be relocated.
  ChipMetrics chip_metrics_[2] = {ChipMetrics("mag0"), ChipMetrics("mag1")};
};

class DeviceController : public DeviceControllerBase {
 public:
  DeviceController(CurrentProvider& current,
                   std::array<pw::digital_io::DigitalInInterrupt*, 2> drdy,
                   ContextFactory&& factory);

  vud::VudErr CreateDevice(refcount::reffed_ptr<vud::VudDevice>* out) override;
  vud::VudErr InitSensors(Device& device, const refcount::reffed_ptr<vud::VudWorker>& worker);
  void DeinitSensors();
  void SetIoWorker(refcount::reffed_ptr<vud::VudWorker> worker) { io_worker_ = std::move(worker); }

  // Any index other than 0 selects the second chip, with no range check, unlike the accessors of
  // Device. temp() follows the same rule.
  MagSensor& mag(uint8_t i) { return i == 0 ? mag0_ : mag1_; }
  TempSensor& temp(uint8_t i) { return i == 0 ? temp0_ : temp1_; }
  size_t sensor_count() const { return sensor_count_; }
  const Telemetry& telemetry() const { return telemetry_; }

 private:
  MagSensor mag0_{0, 6, kRegistryMag1Root, true};
  TempSensor temp0_{0, 7};
  MagSensor mag1_{1, 86, kRegistryMag2Root, false};
  TempSensor temp1_{1, 87};
  // One object per chip, so a cached register value of one chip cannot answer a read meant for the
  // other.
  IoImpl io_[2];
  imu::VudInterrupt interrupts_[2] = {
      imu::VudInterrupt(kInterruptRegistryPropName, vud::kVudIntrTriggerRisingEdge),
      imu::VudInterrupt(kInterruptRegistryPropName, vud::kVudIntrTriggerRisingEdge)};
  CurrentProvider& current_;
  std::array<pw::digital_io::DigitalInInterrupt*, 2> drdy_;
  refcount::reffed_ptr<vud::VudWorker> io_worker_;
  Telemetry telemetry_;
  // Room for a magnetic and a temperature sensor on each of two chips. `sensor_count_` tells how
  // many entries are in use; the others are null.
  std::array<Sensor*, 4> sensors_ = {};
  size_t sensor_count_ = 0;
};

// Keeps the current provider by reference and the data-ready lines as plain pointers, so both must
// outlive the manager's use of them. The controller is reference counted and may therefore outlive
// the manager if someone else still holds it.
class DeviceMgrImpl : public DeviceMgrBase {
 public:
  DeviceMgrImpl(CurrentProvider& current, std::array<pw::digital_io::DigitalInInterrupt*, 2> drdy);

  // The bus worker (the trigger timer's); without one the device worker.
  void SetIoWorker(refcount::reffed_ptr<vud::VudWorker> worker) { io_worker_ = std::move(worker); }
  vud::VudErr Init() override;
  vud::VudErr Deinit() override;
  // Returns a borrowed pointer without adding a reference; it is null as long as `controller_` is
  // empty.
  vud::VudDeviceController* GetController() override { return controller_.get(); }
  DeviceController* controller() { return controller_.get(); }
  Device* device() const { return device_; }

  vud::VudErr OnInitDerived(DeviceBase* device);
  vud::VudErr OnDeinitDerived(DeviceBase* device);

 protected:
  DeviceControllerBase* GetControllerBase() override { return controller_.get(); }

 private:
  CurrentProvider& current_;
  std::array<pw::digital_io::DigitalInInterrupt*, 2> drdy_;
  refcount::reffed_ptr<vud::VudWorker> io_worker_;
  refcount::reffed_ptr<DeviceController> controller_;
  // Not an owning pointer, and null at first, so callers of device() have to check it before use.
  Device* device_ = nullptr;
};

}  // namespace vek::sensors::mag::mmc3630
