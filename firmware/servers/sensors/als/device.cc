// Runs a TCS3701 light sensor: it programs the chip, takes samples at each interrupt and restarts
// the chip when the watchdog expires. An interrupt clears STATUS, reads samples directly or
// through the FIFO, passes them to the process_raw_sample callback, and then applies the new gain,
// integration time and on or off state. Shadow copies of several registers decide which writes can
// be skipped, so code that writes such a register has to keep its shadow in step. The define must
// precede the pw_log include to name the log module.
#define PW_LOG_MODULE_NAME "Tcs3701"

#include "vek/sensors/als/tcs3701/device.h"

#include <algorithm>

#include "pw_assert/check.h"
#include "pw_log/log.h"
#include "vek/sensors/als/registry_config.h"
#include "vud/vud_time.h"

namespace vek::sensors::als::tcs3701 {
namespace {

using vud::VudErr;
int Err(VudErr e) { return static_cast<int>(e); }

constexpr uint8_t kIntDirect = 10;
constexpr uint8_t kIntFifo = 6;
// Added to the always-on delay on alternate drains by RemoveAliasing.
constexpr uint32_t kAntialiasShiftNs = 4'170'000;
// Reads of STATUS for one interrupt (the first and the re-checks).
constexpr uint8_t kMaxInterruptPasses = 4;

}  // namespace

// --- I2cIoImpl ---------------------------------------------------------------

VudErr I2cIoImpl::ReadReg(uint16_t address, uint8_t* data, uint32_t length) {
  AlsMetrics& m = GetAlsMetricGroup();
  const VudErr err = I2cIoBase::ReadReg(address, data, length);
  if (err != vud::kErrNone) {
    m.i2c_rd_errors.Increment();
  } else if (m.i2c_rd_errors.value() != 0) {
    // A run of failures is moved to the total at the first success: three failed reads and a good
    // one add 3 to the total and return the run counter to 0. While the bus keeps failing, the
    // total does not move.
    m.i2c_rd_err_total.Increment(m.i2c_rd_errors.value());
    m.i2c_rd_errors.Set(0);
  }
  return err;
}

VudErr I2cIoImpl::WriteReg(uint16_t address, const uint8_t* data, uint32_t length) {
  AlsMetrics& m = GetAlsMetricGroup();
  const VudErr err = I2cIoBase::WriteReg(address, data, length);
  if (err != vud::kErrNone) {
    m.i2c_wr_errors.Increment();
  } else if (m.i2c_wr_errors.value() != 0) {
    // Same bookkeeping as for reads, kept apart so that the two directions can be told from each
    // other.
    m.i2c_wr_err_total.Increment(m.i2c_wr_errors.value());
    m.i2c_wr_errors.Set(0);
  }
  return err;
}

// --- Fifo --------------------------------------------------------------------

namespace fifo {

// With the timer, one burst has to fill the filter's block; in vsync sampling the FIFO is drained
// every two samples.
uint8_t Fifo::GetDesiredSampleCount() const {
  return config_.timer_sampling ? filter_.GetRequiredSampleCount() : 2;
}

// False just for timer sampling without a block filter. Setup and ReadFromDevice test that same
// combination, so the three have to change together.
bool Fifo::ShouldUseFifo() const { return filter_.windowing() || !config_.timer_sampling; }

VudErr Fifo::Clear() {
  uint8_t v = 0x02;
  const VudErr err = io_->WriteReg(kRegControl, &v, 1);
  if (err != vud::kErrNone) PW_LOG_ERROR("err %d: Failed to clear fifo.", Err(err));
  // Reset even when the register write fails, so PopSample hands out nothing from before the
  // clear.
  count_ = index_ = 0;
  return err;
}

VudErr Fifo::EnableRegisters() {
  uint8_t map = 0x7E;
  VudErr err = io_->WriteReg(kRegFifoMap, &map, 1);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to write fifo map", Err(err));
    return err;
  }
  // The read keeps the other CFG0 bits; a failed read skips the write, so a zero is not written
  // over them.
  uint8_t cfg = 0;
  if ((err = io_->ReadReg(kRegFifoCfg0, &cfg, 1)) == vud::kErrNone) {
    cfg |= 0x40;
    err = io_->WriteReg(kRegFifoCfg0, &cfg, 1);
  }
  if (err != vud::kErrNone) PW_LOG_ERROR("err %d: Failed to update CFG0", Err(err));
  return err;
}

// Empties the FIFO and sets its watermark. EnableLight calls this on each pass in FIFO mode, so a
// new measurement starts with no old samples.
VudErr Fifo::Setup() {
  VudErr err = Clear();
  if (err != vud::kErrNone) return err;
  if (!filter_.windowing() && config_.timer_sampling) return vud::kErrNone;
  const uint8_t desired = GetDesiredSampleCount();
  // At most two samples are awaited per interrupt, at six words each. A block of six is thus
  // gathered over several drains: desired 6 gives expected_ 2 and 12 words, desired 1 gives 1 and
  // 6 words.
  expected_ = std::min<uint8_t>(desired, 2);
  const unsigned words = std::min<unsigned>(desired * 6u, 12u);
  // Takes the first level that holds the wanted words, or code 3, the largest that fits the two
  // register bits, when none does.
  threshold_code_ = 3;
  for (uint8_t i = 0; i < kFifoThrToLvlMap.size(); ++i) {
    if (words <= kFifoThrToLvlMap[i]) {
      threshold_code_ = i;
      break;
    }
  }
  uint8_t cfg8 = 0;
  if ((err = io_->ReadReg(kRegCfg8, &cfg8, 1)) == vud::kErrNone) {
    cfg8 = static_cast<uint8_t>((cfg8 & 0x3F) | (threshold_code_ << 6));
    err = io_->WriteReg(kRegCfg8, &cfg8, 1);
  }
  if (err != vud::kErrNone) PW_LOG_ERROR("err %d: Failed to update FIFO watermark", Err(err));
  return err;
}

VudErr Fifo::GetLevel(uint8_t& level) {
  const VudErr err = io_->ReadReg(kRegFifoLevel, &level, 1);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to read fifo level", Err(err));
    return err;
  }
  AlsMetrics& m = GetAlsMetricGroup();
  // The level counts words, six to a sample: with two samples expected, anything under 12 is
  // thrown away and reported as an error.
  if (level < expected_ * 6u) {
    PW_LOG_WARN("Insufficient data in fifo: %u. Clearing fifo", static_cast<unsigned>(level));
    m.level_too_low.Increment();
    (void)Clear();
    return vud::kErrBufferTooSmall;
  }
  // Allows two samples beyond the whole ones at the watermark, for a read that runs late. More
  // than that is counted and logged, but the data is still used.
  if (level > (kFifoThrToLvlMap[threshold_code_] / 6u) * 6u + 12u) {
    PW_LOG_WARN("Fifo level higher than expected: %u", static_cast<unsigned>(level));
    m.level_too_high.Increment();
  }
  // This limit also bounds the FDATA read, whose length ReadFromDevice computes from the level.
  if (level > kMaxWords) {
    PW_LOG_ERROR("Fifo level out of bounds: %d. Clearing fifo", level);
    (void)Clear();
    return vud::kErrTooMany;
  }
  return vud::kErrNone;
}

VudErr Fifo::ReadFromDevice() {
  if (!filter_.windowing() && config_.timer_sampling) {
    PW_LOG_ERROR(
        "FIFO mode should not be enabled if default filtering is on and sampling timer is enabled");
    return vud::kErrInvalidArg;
  }
  // Emptied first and set again after FDATA has been read, so an error on the way leaves PopSample
  // with nothing to return.
  count_ = index_ = 0;
  uint8_t level = 0;
  VudErr err = GetLevel(level);
  if (err != vud::kErrNone) return err;
  uint8_t status6 = 0;
  if ((err = io_->ReadReg(kRegStatus6, &status6, 1)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to read STATUS6 register", Err(err));
    return err;
  }
  // After an overflow samples are missing at an unknown place, which would break the one-frame
  // spacing that GetTimestampNs relies on in vsync sampling, so the whole content is dropped.
  if (status6 & 0x80) {
    PW_LOG_WARN("Fifo overflow. Clearing fifo");
    GetAlsMetricGroup().overflow.Increment();
    (void)Clear();
    return vud::kErrTooMany;
  }
  // Rounds down, so the words of an unfinished sample are not read.
  const uint8_t count = static_cast<uint8_t>(level / 6);
  if (count > 0 && (err = io_->ReadReg(kRegFdata, buffer_.data(), count * 12u)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to read FDATA", Err(err));
    return err;
  }
  count_ = count;
  // Taken after the transfer; it is the upper limit for the dates in GetTimestampNs.
  read_ns_ = vud::VudGetCurrentTimeNs();
  return vud::kErrNone;
}

// Dates sample `index` of `count`. With a watermark of two samples and three in the buffer,
// at_edge is 1: index 0 is dated one frame before the edge, index 1 at the edge, and index 2 one
// frame later but not past the read. Timer sampling gives the whole batch the interrupt's time.
uint64_t Fifo::GetTimestampNs(uint64_t time, uint8_t count, uint8_t index) const {
  if (config_.timer_sampling) return time;
  // `time` is the edge, raised when the FIFO reached its watermark: the
  // sample that filled it ended then, one frame after the one before. A
  // read that runs later finds more samples, a frame apart, none of them
  // after the read.
  const uint8_t watermark = static_cast<uint8_t>((kFifoThrToLvlMap[threshold_code_] + 5) / 6);
  // Needs a count of at least 1, or the subtraction wraps; PopSample ensures it by its check of
  // index_ against count_.
  const uint8_t at_edge = static_cast<uint8_t>(std::min(count, watermark) - 1);
  const uint64_t frame = controller_.GetFramePeriodNs();
  if (index >= at_edge) {
    const uint64_t t = time + frame * static_cast<uint64_t>(index - at_edge);
    // The cap applies only when the read time is not before the edge, so it cannot pull a sample
    // back ahead of the edge.
    return read_ns_ >= time ? std::min(t, read_ns_) : t;
  }
  // Not before the clock's start.
  const uint64_t back = frame * static_cast<uint64_t>(at_edge - index);
  return time > back ? time - back : 0;
}

bool Fifo::PopSample(uint64_t time, AlsColorRawSample& out, uint64_t& sample_time) {
  if (index_ >= count_) return false;
  // A sample is 12 bytes, six channels with the low byte first: 0x34 0x12 becomes 0x1234.
  const uint8_t* p = &buffer_[index_ * 12u];
  for (size_t i = 0; i < 6; ++i) out.ch[i] = static_cast<uint16_t>(p[2 * i] | (p[2 * i + 1] << 8));
  sample_time = GetTimestampNs(time, count_, index_);
  ++index_;
  return true;
}

}  // namespace fifo

// --- DeviceImpl --------------------------------------------------------------

DeviceImpl::DeviceImpl(const FixedConfig& fixed, SamplingConfig& config,
                       SamplingController& controller, Filter& filter, IoBase& io,
                       imu::VudInterrupt& interrupt, InitCallbackContext&& context,
                       Callbacks&& callbacks)
    : Device(std::move(context)),
      fixed_(fixed),
      config_(config),
      io_(&io),
      interrupt_(interrupt),
      callbacks_(std::move(callbacks)),
      fifo_(io_, config, filter, controller) {}

void DeviceImpl::SetWorker(refcount::reffed_ptr<vud::VudWorker> worker) {
  // The interrupt gets its copy of the reference first, because the next line moves the worker
  // away.
  interrupt_.SetWorker(worker);
  DeviceBase::SetWorker(std::move(worker));
}

// The callbacks are required. The bus comes up first, then the chip's id is checked, and the
// interrupt is set up once a chip has answered; its handler is registered later, in Enable.
VudErr DeviceImpl::InternalInit() {
  PW_CHECK(callbacks_.stop_watchdog != nullptr,
           "Check failed: callbacks_.stop_watchdog != nullptr. ");
  PW_CHECK(callbacks_.start_watchdog != nullptr,
           "Check failed: callbacks_.start_watchdog != nullptr. ");
  PW_CHECK(callbacks_.process_raw_sample != nullptr,
           "Check failed: callbacks_.process_raw_sample != nullptr. ");
  VudErr err = io_->Init(node());
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("Init Io failed, %d", Err(err));
    return err;
  }
  if (!IsPresent()) {
    PW_LOG_ERROR("Device not found on bus");
    return vud::kErrNotFound;
  }
  if ((err = interrupt_.Init(node())) != vud::kErrNone) {
    PW_LOG_ERROR("Init interrupt failed, %d", Err(err));
    return err;
  }
  return vud::kErrNone;
}

VudErr DeviceImpl::InternalDeinit() {
  interrupt_.Disable();
  return vud::kErrNone;
}

bool DeviceImpl::IsPresent() {
  uint8_t id = 0;
  // A failed read and a foreign id both count as absent.
  return Read(kRegId, &id, 1) == vud::kErrNone && id == kChipId;
}

VudErr DeviceImpl::Write16(uint8_t reg, uint16_t v) {
  // Low byte first, both in one transfer.
  const uint8_t b[2] = {static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>(v >> 8)};
  return Write(reg, b, 2);
}

// Can set bits but not clear them, and it does not update a shadow; use it for registers that have
// none.
VudErr DeviceImpl::SetBits(uint8_t reg, uint8_t bits) {
  uint8_t v = 0;
  VudErr err = Read(reg, &v, 1);
  if (err != vud::kErrNone) return err;
  v |= bits;
  return Write8(reg, v);
}

// Answers from the shadow without bus traffic. A code above the maximum is counted and reported as
// the maximum, while the shadow keeps it.
uint8_t DeviceImpl::GetGain() {
  const uint8_t again = shadow_.cfg1 & 0x1F;
  if (again > RegValue::kMaxAgain) {
    PW_LOG_ERROR("Invalid gain: %u", static_cast<unsigned>(again));
    GetAlsMetricGroup().invalid_gain_count.Increment();
    return RegValue::kMaxAgain;
  }
  return again;
}

void DeviceImpl::GetGainRatioSet(GainRatioSet& out) {
  const uint8_t gain = GetGain();
  out = GainRatioSet{};
  // The default ratios are those of the unit gain, so nothing has to be looked up.
  if (gain == fixed_.gain_ratio_cal_unit_gain) return;
  // Gains below the calibrated range extend the lowest row, doubling per step. If that row is gain
  // 4 with ratio 32, gain 2 gets 32 * 4 = 128.
  if (gain < fixed_.gain_ratio_cal_min_gain) {
    const int row = RegistryConfigLoader::GainRatioRow(fixed_, fixed_.gain_ratio_cal_min_gain);
    const float scale = static_cast<float>(1u << (fixed_.gain_ratio_cal_min_gain - gain));
    for (size_t i = 0; i < 4; ++i) out.ratio[i] = config_.gain_ratios[row][i] * scale;
    return;
  }
  const int row = RegistryConfigLoader::GainRatioRow(fixed_, gain);
  // A gain without a row keeps the default ratios; the check also prevents a negative index.
  if (row < 0) return;
  for (size_t i = 0; i < 4; ++i) out.ratio[i] = config_.gain_ratios[row][i];
}

// Slot 0 also serves the display-off status. InitLight fills the slots, so a config change takes
// effect at the next start or restart.
uint16_t DeviceImpl::delay_value(uint8_t status) const {
  return status == kDisplayHbm ? delay_[2] : status == kDisplayAod ? delay_[1] : delay_[0];
}

// Decoded from the register code, so it includes rounding and saturation: 10000000 ns would come
// back as 9999660. The anti-alias shift is not part of it.
uint32_t DeviceImpl::GetEffectiveDelayNs() {
  return static_cast<uint32_t>(WideRegValue::ToAlsNs(delay_value(config_.display_status)));
}

VudErr DeviceImpl::Enable() {
  // Clears bits left from an earlier run; they would hold the line asserted and no new edge would
  // come.
  VudErr err = Write8(kRegStatus, 0xFF);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to write STATUS register", Err(err));
    return err;
  }
  if ((err = SetBits(kRegCfg2, 0x80)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to update CFG2", Err(err));
    return err;
  }
  uint8_t cfg5 = 0;
  if ((err = Read(kRegCfg5, &cfg5, 1)) == vud::kErrNone) {
    // A rising trigger needs bit 0x40 clear, a falling one needs it set; the other bits are kept.
    cfg5 = config_.rising_trigger ? static_cast<uint8_t>(cfg5 & ~0x40) : (cfg5 | 0x40);
    shadow_.cfg5 = cfg5;
    err = Write8(kRegCfg5, cfg5);
  }
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to update CFG5", Err(err));
    return err;
  }
  if (!interrupt_.registered()) {
    // The handler keeps a pointer to this object, so the object has to live until the interrupt is
    // disabled.
    err = interrupt_.Enable([this](uint64_t t) { OnInterrupt(t); });
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Failed to register interrupt", Err(err));
      return err;
    }
  }
  return vud::kErrNone;
}

VudErr DeviceImpl::Disable() {
  // Zeroed before the write and whatever its outcome, so that the next EnableLight does write
  // ENABLE. The interrupt is disabled even if the write fails.
  shadow_.enable = 0;
  const VudErr err = Write8(kRegEnable, 0);
  if (err != vud::kErrNone) PW_LOG_ERROR("Failed to clear ENABLE register. (%d)", Err(err));
  interrupt_.Disable();
  return err;
}

VudErr DeviceImpl::OnStartSampling() {
  VudErr err = Enable();
  if (err != vud::kErrNone) return err;
  if ((err = InitLight(false)) != vud::kErrNone) return err;
  // Set last: until then RestartLight does nothing.
  sampling_ = true;
  return vud::kErrNone;
}

VudErr DeviceImpl::OnStopSampling() {
  // Cleared first, so that a late watchdog expiry no longer restarts the light. Disable runs even
  // when DisableLight fails and writes ENABLE once more.
  sampling_ = false;
  const VudErr err = DisableLight();
  if (err != vud::kErrNone) PW_LOG_ERROR("Failed to disable light sensor. (%d)", Err(err));
  return Disable();
}

VudErr DeviceImpl::InitAlsRegisters() {
  shadow_.pers = static_cast<uint8_t>(shadow_.pers & 0xF0);
  VudErr err = Write8(kRegPers, shadow_.pers);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to initialize APERS.", Err(err));
    return err;
  }
  shadow_.astep = WideRegValue::FromAlsNs(config_.itime_ns);
  if ((err = Write16(kRegAstep, shadow_.astep)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to initialize ASTEP.", Err(err));
    return err;
  }
  // Low limit at the top and high limit at 0: this inverted window lets UpdateLightThresholds
  // accept any count from 1 to 65534 as its first.
  shadow_.ailt = 0xFFFF;
  shadow_.aiht = 0;
  const uint8_t t[4] = {0xFF, 0xFF, 0, 0};
  if ((err = Write(kRegAilt, t, 4)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to initialize AIL/HT.", Err(err));
  }
  return err;
}

VudErr DeviceImpl::InitConfigRegisters(bool restart) {
  // Back to the default on a restart too. If no sample calls UpdateLightGain before the next
  // UpdateLightSampling, that is the gain written then.
  desired_gain_ = config_.default_gain;
  VudErr err = vud::kErrNone;
  if (restart) {
    // Keep the gain the chip runs with.
    uint8_t cfg1 = 0;
    if (Read(kRegCfg1, &cfg1, 1) == vud::kErrNone) shadow_.cfg1 = cfg1;
  } else {
    // The upper three bits of CFG1 are carried over from the shadow.
    shadow_.cfg1 = static_cast<uint8_t>((shadow_.cfg1 & 0xE0) | (config_.default_gain & 0x1F));
    if ((err = Write8(kRegCfg1, shadow_.cfg1)) != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Failed to initialize CFG1.", Err(err));
      return err;
    }
  }
  // Replaces the whole register, so it has to run before the FIFO's Setup, which puts the
  // watermark code into the top two bits.
  if ((err = Write8(kRegCfg8, 0x82)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to initialize CFG8.", Err(err));
  }
  return err;
}

VudErr DeviceImpl::DisableWaitTimer() {
  if ((shadow_.enable & kEnableWait) == 0) return vud::kErrNone;
  shadow_.enable = static_cast<uint8_t>(shadow_.enable & ~kEnableWait);
  return Write8(kRegEnable, shadow_.enable);
}

VudErr DeviceImpl::EnableVsyncTrigger(bool on) {
  const uint8_t want = on ? 1 : 0;
  // The optional is empty until the first call, so that call writes the registers for either
  // value.
  if (vsync_trigger_.has_value() && *vsync_trigger_ == want) return vud::kErrNone;
  vsync_trigger_ = want;
  PW_LOG_INFO("Vsync trigger %s", on ? "on" : "off");
  VudErr err = SetBits(kRegCfg0, 0x10);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to update CFG0", Err(err));
    return err;
  }
  if ((err = SetBits(kRegGpioCfg, 0x04)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to update GPIOCFG", Err(err));
    return err;
  }
  uint8_t v = 0;
  if ((err = Read(kRegVsync, &v, 1)) == vud::kErrNone) {
    v = static_cast<uint8_t>((v & 0xFE) | want);
    err = Write8(kRegVsync, v);
  }
  if (err != vud::kErrNone) PW_LOG_ERROR("err %d: Failed to update CFG15", Err(err));
  return err;
}

VudErr DeviceImpl::WriteDelay(uint16_t value) {
  const VudErr err = Write16(kRegDelay, value);
  if (err != vud::kErrNone) PW_LOG_ERROR("Failed to update DELAY. (%d)", Err(err));
  return err;
}

// Programs the chip with the light off and turns it on near the end. The delay stays 0 until after
// EnableLight, and the one for the display status is written last.
VudErr DeviceImpl::InitLight(bool restart) {
  // Fixed until the next InitLight; OnInterrupt and ReadSamples rely on it matching the interrupt
  // source enabled on the next line.
  fifo_mode_ = config_.fifo_enabled && fifo_.ShouldUseFifo();
  VudErr err = Write8(kRegIntEnable, fifo_mode_ ? kIntFifo : kIntDirect);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to enable interrupts", Err(err));
    return err;
  }
  if (fifo_mode_ && (err = fifo_.EnableRegisters()) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to enable FIFO registers", Err(err));
    return err;
  }
  if ((err = InitAlsRegisters()) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Error while initializing ALS registers", Err(err));
    return err;
  }
  if ((err = InitConfigRegisters(restart)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Error while initializing config registers", Err(err));
    return err;
  }
  if ((err = Write16(kRegDelay, 0)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to initialize DELAY", Err(err));
    return err;
  }
  if ((err = DisableWaitTimer()) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to disable wait timer", Err(err));
    return err;
  }
  if ((err = EnableVsyncTrigger(config_.enable_vsync && config_.display_status != kDisplayOff)) !=
      vud::kErrNone) {
    return err;
  }
  if ((err = EnableLight(restart)) != vud::kErrNone) return err;
  // Widened to 64 bits so that the sum cannot wrap before it is encoded.
  delay_[0] = WideRegValue::FromAlsNs(uint64_t{config_.delay_ns} + config_.delay_offset_ns);
  delay_[1] = WideRegValue::FromAlsNs(config_.aod_delay_ns);
  delay_[2] = WideRegValue::FromAlsNs(config_.hbm_delay_ns);
  // The plain delay is written next, and the toggle being false means just that to RemoveAliasing.
  antialias_toggle_ = false;
  return WriteDelay(delay_value(config_.display_status));
}

// Prepares the FIFO, arms the watchdog and sets the power and measure bits. The first start passes
// false and does not arm the watchdog here; restarts and the calls after a drain pass true.
VudErr DeviceImpl::EnableLight(bool restart) {
  VudErr err = vud::kErrNone;
  if (fifo_mode_ && (err = fifo_.Setup()) != vud::kErrNone) return err;
  // Armed before the ENABLE write and before the early return, so a light that is already on, or
  // fails to turn on, is guarded too.
  if (restart && callbacks_.start_watchdog) (void)callbacks_.start_watchdog();
  const uint8_t bits = kEnablePower | kEnableAls;
  if ((shadow_.enable & bits) == bits) return vud::kErrNone;
  shadow_.enable |= bits;
  if ((err = Write8(kRegEnable, shadow_.enable)) != vud::kErrNone) {
    PW_LOG_ERROR("Failed to enable light sensor. (%d)", Err(err));
    GetAlsMetricGroup().enable_fails.Increment();
  }
  return err;
}

VudErr DeviceImpl::DisableLight() {
  const uint8_t bits = kEnablePower | kEnableAls;
  if ((shadow_.enable & bits) == 0) return vud::kErrNone;
  shadow_.enable = static_cast<uint8_t>(shadow_.enable & ~bits);
  return Write8(kRegEnable, shadow_.enable);
}

// Without sampling this is a successful no-op, which covers an expiry after a stop.
// InitLight(true) keeps the running gain and arms the watchdog again.
VudErr DeviceImpl::RestartLight() {
  if (!sampling_) return vud::kErrNone;
  VudErr err = DisableLight();
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Disable light failed", Err(err));
    return err;
  }
  if ((err = InitLight(true)) != vud::kErrNone) PW_LOG_ERROR("err %d: Init light failed", Err(err));
  return err;
}

VudErr DeviceImpl::OnWatchdogTimer() {
  // An interrupt line left asserted (its edge lost) gives no new edge until
  // STATUS is cleared: release it.
  const VudErr err = Write8(kRegStatus, 0xFF);
  if (err != vud::kErrNone) PW_LOG_ERROR("err %d: Failed to write STATUS register", Err(err));
  // Force the next ENABLE write.
  shadow_.enable = static_cast<uint8_t>(shadow_.enable & ~kEnableAls);
  // With the power bit set, DisableLight finds something to clear and writes ENABLE, and
  // EnableLight then writes both bits. From a shadow of 0, DisableLight would return without a
  // write.
  shadow_.enable |= kEnablePower;
  return RestartLight();
}

// The lowest ideal among the first four channels wins, so the brightest one sets the limit: at
// ASTEP 999 and gain 9, counts of 801 and 100 want 8 and 11, and 8 is taken. The register is not
// touched here; UpdateLightSampling writes the wish later.
bool DeviceImpl::UpdateLightGain(const AlsColorRawSample& s) {
  uint8_t ideal = RegValue::kMaxAgain;
  for (size_t i = 0; i < 4; ++i) {
    ideal = std::min(ideal, GetIdealLightGain(shadow_.astep, shadow_.cfg1, s.ch[i]));
  }
  desired_gain_ = ideal;
  return desired_gain_ != GetGain();
}

// Writes the registers that differ from their shadows and then leaves the light on or turns it
// off. Gain and integration time go first, so the next measurement runs with them.
VudErr DeviceImpl::UpdateLightSampling(bool keep) {
  VudErr err = vud::kErrNone;
  if ((shadow_.cfg1 & 0x1F) != desired_gain_) {
    shadow_.cfg1 = static_cast<uint8_t>((shadow_.cfg1 & 0xE0) | desired_gain_);
    if ((err = Write8(kRegCfg1, shadow_.cfg1)) != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Failed to write CFG1/AGAIN.", Err(err));
      return err;
    }
  }
  const uint16_t astep = WideRegValue::FromAlsNs(config_.itime_ns);
  if (astep != shadow_.astep) {
    shadow_.astep = astep;
    if ((err = Write16(kRegAstep, astep)) != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Failed to write to ASTEP", Err(err));
      return err;
    }
  }
  const bool p = keep || reporting_mode_ == 1 || reporting_mode_ == 2;
  const uint8_t pers = static_cast<uint8_t>((shadow_.pers & 0xF0) | (p ? 0 : 1));
  if (pers != shadow_.pers) {
    shadow_.pers = pers;
    if ((err = Write8(kRegPers, pers)) != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Failed to write to PERS", Err(err));
      return err;
    }
  }
  if (config_.shutdown_mode) {
    PW_LOG_INFO("Interrupting sampling request due to shutdown mode.");
    if ((err = DisableLight()) != vud::kErrNone)
      PW_LOG_ERROR("err %d: Failed to disable light sensor", Err(err));
    return err;
  }
  // Timer sampling ends once a sample is accepted. In vsync sampling the light stays on, and
  // EnableLight arms the watchdog that OnInterrupt had stopped.
  if (!keep && config_.timer_sampling) return DisableLight();
  if ((err = EnableLight(true)) != vud::kErrNone)
    PW_LOG_ERROR("err %d: Failed to enable light sensor", Err(err));
  return err;
}

// Sets a window of 5 counts around the first count after InitAlsRegisters. With ASTEP 999, a count
// of 500 gives 495 to 505; from 995 on the upper limit is full scale, 1000, and a count of 3 gives
// a lower limit of 1.
VudErr DeviceImpl::UpdateLightThresholds(uint16_t c) {
  if (!(shadow_.aiht < c && c < shadow_.ailt)) return vud::kErrNone;
  const uint32_t full = uint32_t{shadow_.astep} + 1;
  shadow_.ailt = static_cast<uint16_t>(std::max<uint16_t>(c, 6) - 5);
  const uint32_t high = uint32_t{c} + 5;
  shadow_.aiht = static_cast<uint16_t>(high <= 5 || c >= full - 5 ? full : high);
  const uint8_t t[4] = {
      static_cast<uint8_t>(shadow_.ailt & 0xFF), static_cast<uint8_t>(shadow_.ailt >> 8),
      static_cast<uint8_t>(shadow_.aiht & 0xFF), static_cast<uint8_t>(shadow_.aiht >> 8)};
  const VudErr err = Write(kRegAilt, t, 4);
  if (err != vud::kErrNone) PW_LOG_ERROR("Failed to update AILT. (%d)", Err(err));
  return err;
}

// Alternates the always-on delay between shifted and plain. The toggle is true while the chip
// holds the shifted value, so on leaving always-on a write is needed in that case alone.
void DeviceImpl::RemoveAliasing() {
  if (config_.enable_aod_antialias && config_.display_status == kDisplayAod) {
    const uint16_t v =
        antialias_toggle_
            ? WideRegValue::FromAlsNs(config_.aod_delay_ns)
            : WideRegValue::FromAlsNs(uint64_t{config_.aod_delay_ns} + kAntialiasShiftNs);
    antialias_toggle_ = !antialias_toggle_;
    (void)WriteDelay(v);
  } else if (antialias_toggle_) {
    antialias_toggle_ = false;
    (void)WriteDelay(delay_value(config_.display_status));
  }
}

void DeviceImpl::OnInterrupt(uint64_t time_ns) {
  if (callbacks_.stop_watchdog) callbacks_.stop_watchdog();
  // The line is edge triggered: a sample bit set again while the samples
  // were being read keeps the line asserted and gives no new edge. STATUS
  // is read again after each drain, a bounded number of times; the later
  // passes date their samples at the time of the read.
  bool handled = false;
  for (uint8_t pass = 0; pass < kMaxInterruptPasses; ++pass) {
    // The drain before may have ended the sampling or turned the light off, and then there is
    // nothing left to wait for or guard.
    if (pass > 0 && !(sampling_ && LightEnabled())) return;
    uint8_t status = 0;
    VudErr err = Read(kRegStatus, &status, 1);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("Failed to read STATUS register. (%d)", Err(err));
      return;
    }
    if (status != 0) {
      if (status & 0x02) {
        uint8_t calib = 0;
        if ((err = Read(kRegCalibStat, &calib, 1)) != vud::kErrNone)
          PW_LOG_ERROR("Failed to read CALIBSTAT. (%d)", Err(err));
      }
      // Writes back just the bits that were read, before the samples are taken. A bit raised in
      // between or during the drain survives and is seen by the next pass.
      if ((err = Write8(kRegStatus, status)) != vud::kErrNone)
        PW_LOG_ERROR("Failed to clear STATUS register. (%d)", Err(err));
    }
    if ((status & (fifo_mode_ ? kStatusFifo : kStatusAls)) == 0) break;
    OnLightInterrupt(pass == 0 ? time_ns : vud::VudGetCurrentTimeNs());
    handled = true;
  }
  // An edge with nothing to read (its samples were taken by the pass
  // before) leaves the watchdog guarding a chip that still measures.
  if (!handled && sampling_ && LightEnabled() && callbacks_.start_watchdog)
    (void)callbacks_.start_watchdog();
}

// Hands samples to the callback, one in direct mode or as many as the FIFO holds, and returns the
// newest one handled together with its action.
VudErr DeviceImpl::ReadSamples(uint64_t time_ns, SamplePostProcessAction& action,
                               AlsColorRawSample& last) {
  if (!fifo_mode_) {
    uint8_t b[12] = {};
    VudErr err = vud::kErrNone;
    for (uint8_t k = 0; k < 3 && err == vud::kErrNone; ++k) {
      err = Read(static_cast<uint8_t>(kRegAdata + 4 * k), &b[4 * k], 4);
    }
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Failed to read ADATA registers.", Err(err));
      GetAlsMetricGroup().adata_read_errors.Increment();
      return err;
    }
    for (size_t i = 0; i < 6; ++i)
      last.ch[i] = static_cast<uint16_t>(b[2 * i] | (b[2 * i + 1] << 8));
    action = callbacks_.process_raw_sample(last, time_ns);
    return vud::kErrNone;
  }
  const VudErr err = fifo_.ReadFromDevice();
  if (err != vud::kErrNone) return err;
  AlsColorRawSample s;
  uint64_t t = 0;
  while (fifo_.PopSample(time_ns, s, t)) {
    last = s;
    action = callbacks_.process_raw_sample(s, t);
    // Samples still in the buffer are dropped, since the next read starts over at index 0.
    if (!action.keep_sampling) break;
  }
  return vud::kErrNone;
}

void DeviceImpl::OnLightInterrupt(uint64_t time_ns) {
  SamplePostProcessAction action;
  action.keep_sampling = true;
  AlsColorRawSample last;
  if (ReadSamples(time_ns, action, last) != vud::kErrNone) {
    // Keep measuring so that the next interrupt comes.
    (void)EnableLight(true);
    return;
  }
  // The order counts: the thresholds need shadow_.astep as it was when the sample was measured,
  // and UpdateLightSampling may replace it. That call is also last because it arms the watchdog or
  // turns the light off.
  RemoveAliasing();
  (void)UpdateLightThresholds(last.ch[0]);
  (void)UpdateLightSampling(action.keep_sampling);
}

// Stops at the first failed read. The page is printed but not selected; the read uses the address
// alone.
void DeviceImpl::DumpRegistersToLog() {
  for (const RegisterRange& r : kRegDumpRanges) {
    for (uint16_t i = 0; i < r.count; ++i) {
      uint8_t v = 0;
      const VudErr err = Read(static_cast<uint8_t>(r.address + i), &v, 1);
      if (err != vud::kErrNone) {
        PW_LOG_ERROR("Failed to dump registers: %d", Err(err));
        return;
      }
      PW_LOG_INFO("0x%X, 0x%X, 0x%x", static_cast<unsigned>(r.page),
                  static_cast<unsigned>(r.address + i), static_cast<unsigned>(v));
    }
  }
}

}  // namespace vek::sensors::als::tcs3701
