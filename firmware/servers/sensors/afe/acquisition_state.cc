// Turns a set of wanted sensors and their sampling settings into clock, timing and slot registers
// of an optical and electrical sensor front end. The base state derives a common frame period from
// the active sensors, and the chip states add the clock mode, PPG decimation and, for mixed
// sensing, a time slot layout. `Configure` only computes values, while `Start` selects and starts
// the clock. `StartSampling` needs both done before it, since the frame counter comes from the
// configured period and the selected clock's tick rate. Register writes stop at the first error,
// which is returned to the caller.
#define PW_LOG_MODULE_NAME "AFE"

#include "vek/sensors/afe/ti/acquisition_state.h"

#include <algorithm>

#include "pw_assert/check.h"
#include "pw_log/log.h"
#include "vek/sensors/afe/ti/io_impl.h"

namespace vek::sensors::afe::ti {
namespace {

// The loops over sensors in this code go through this list, so a type missing here would have no
// say in the period, the active mask or the slot counts.
constexpr SensorType kAllTypes[] = {
    SensorType::kPpg, SensorType::kPpgController, SensorType::kEcg, SensorType::kEcgLeadDetector,
    SensorType::kGsr, SensorType::kBia,           SensorType::kEmg, SensorType::kEi};

// The zeroed buffer has one place more than there are slots, so the text stays terminated at full
// length.
void LogTimeSlotSequence(const AcquisitionTimeSlot* slots, size_t count) {
  char text[kTimeSlotCount + 1] = {};
  for (size_t i = 0; i < count && i < kTimeSlotCount; ++i) text[i] = GetTimeSlotSymbol(slots[i]);
  PW_LOG_INFO("TS sequence: %s", text);
}

}  // namespace

// EMG appears as 'E' and EI as 'B', because the muxer gives them the ECG and BIA slot codes. 'U'
// marks a value outside the enum.
char GetTimeSlotSymbol(AcquisitionTimeSlot slot) {
  switch (slot) {
    case AcquisitionTimeSlot::kBlank:
      return 'D';
    case AcquisitionTimeSlot::kEcg:
      return 'E';
    case AcquisitionTimeSlot::kPpg:
      return 'P';
    case AcquisitionTimeSlot::kBia:
      return 'B';
  }
  return 'U';
}

// The order of the blocks matters. ECG and EMG are placed first, PPG then looks for the first
// blank slot after them, and BIA or EI are written last from slot 0 over whatever is there.
vud::VudErr TimeSlotMuxer::Mux() {
  slots_.fill(AcquisitionTimeSlot::kBlank);
  total_ = static_cast<uint8_t>(period_ns_ / kTimeSlotNs);
  // The period is shorter than one slot. Returning here also keeps `per_cycle_`, a divisor below,
  // from being 0.
  if (total_ == 0) {
    PW_LOG_ERROR("Got 0 time slots - too small sampling period");
    return vud::kErrInvalidArg;
  }
  // A long period repeats the slot cycle: 40 slots with 16 to a cycle give `per_cycle_` 16 and
  // `cycles_` 2, and the remaining 8 are not used.
  per_cycle_ = std::min<uint8_t>(total_, kTimeSlotCount);
  cycles_ = static_cast<uint8_t>(total_ / per_cycle_);
  PW_LOG_INFO("TS counts: total=%d, per_cycle=%d, cycles=%d", total_, per_cycle_, cycles_);

  const uint8_t ecg = counts_[Index(SensorType::kEcg)];
  if (ecg > 0) {
    // Spreads the ECG samples over the repeated cycles. For 8 samples in 2 cycles of 16 slots, `k`
    // is 4 and `step` is 4, which marks slots 0, 4, 8 and 12. When there are at least as many
    // cycles as samples, one slot in each cycle is enough.
    const uint8_t k = cycles_ < ecg ? static_cast<uint8_t>(ecg / cycles_) : 1;
    const uint8_t step = static_cast<uint8_t>(per_cycle_ / k);
    for (uint8_t i = 0; i < k; ++i) {
      const size_t slot = static_cast<size_t>(i) * step;
      if (slot < kTimeSlotCount) slots_[slot] = AcquisitionTimeSlot::kEcg;
    }
  }
  const uint8_t emg = counts_[Index(SensorType::kEmg)];
  // EMG takes adjacent slots from the start instead of evenly spaced ones.
  for (size_t i = 0; i < emg && i < kTimeSlotCount; ++i) slots_[i] = AcquisitionTimeSlot::kEcg;

  const uint8_t ppg = counts_[Index(SensorType::kPpg)];
  if (ppg > 0) {
    size_t first = 0;
    while (first < kTimeSlotCount && slots_[first] != AcquisitionTimeSlot::kBlank) ++first;
    if (first == kTimeSlotCount) {
      PW_LOG_ERROR("Failed to find blank time slot");
      return vud::kErrInvalidArg;
    }
    // The PPG slots must be adjacent. With ECG in slots 0, 4, 8 and 12 the run starts at 1 and can
    // hold 3 slots; a fourth would meet slot 4 and fail.
    for (size_t i = first; i < first + ppg && i < kTimeSlotCount; ++i) {
      if (slots_[i] != AcquisitionTimeSlot::kBlank) {
        PW_LOG_ERROR("Failed to allocate PPG time slots");
        return vud::kErrInvalidArg;
      }
      slots_[i] = AcquisitionTimeSlot::kPpg;
    }
  }
  for (SensorType type : {SensorType::kBia, SensorType::kEi}) {
    const uint8_t n = counts_[Index(type)];
    // Compared with the slots of this cycle, which can be fewer than `kTimeSlotCount` when the
    // period is short.
    if (n > per_cycle_) {
      if (type == SensorType::kBia) {
        PW_LOG_ERROR("Too many BIA slots - %d", n);
      } else {
        PW_LOG_ERROR("Too many EI slots - %d", n);
      }
      return vud::kErrInvalidArg;
    }
    for (size_t i = 0; i < n && i < kTimeSlotCount; ++i) slots_[i] = AcquisitionTimeSlot::kBia;
  }
  return vud::kErrNone;
}

// --- states ---------------------------------------------------------------

void AcquisitionStateBase::SetEffectiveSensorMask(SensorMask mask) {
  // Stores the mask only. Periods, slot counts and decimation still reflect the old mask until
  // `Configure` runs again.
  effective_ = mask;
  PW_LOG_INFO("Mode[%.*s]: new sensor mask 0x%lX", static_cast<int>(name_.size()), name_.data(),
              static_cast<unsigned long>(mask));
}

// A sensor counts when it is configured for this state and also active, so the result can be
// smaller than the effective mask.
SensorMask AcquisitionStateBase::active_sensors() const {
  SensorMask mask = 0;
  for (SensorType type : kAllTypes) {
    if ((configured_ & SensorBit(type)) != 0 && IsSensorInActiveConfig(type)) {
      mask |= SensorBit(type);
    }
  }
  return mask;
}

// The lead detector never counts as active here, so it can't affect the frame period. A sensor
// whose period is zero or negative is treated as off.
bool AcquisitionStateBase::IsSensorInActiveConfig(SensorType type) const {
  return (effective_ & SensorBit(type)) != 0 && type != SensorType::kEcgLeadDetector &&
         registry_.config(type).sampling_period_ns > 0;
}

// EMG wins if both bits are set. The two share one kind of slot, so only one of them can supply
// the slots per sample.
SensorType AcquisitionStateBase::GetEffectiveEcgSensorType() const {
  return (effective_ & SensorBit(SensorType::kEmg)) != 0 ? SensorType::kEmg : SensorType::kEcg;
}

// EI wins over BIA in the same way.
SensorType AcquisitionStateBase::GetEffectiveBiaSensorType() const {
  return (effective_ & SensorBit(SensorType::kEi)) != 0 ? SensorType::kEi : SensorType::kBia;
}

// The lead detector has no part in the period but still needs the timing engine, so it is asked
// about separately.
bool AcquisitionStateBase::RequiresActiveTimingEngine() const {
  return sampling_period_ns_ > 0 || registry_.IsEnabled(SensorType::kEcgLeadDetector);
}

uint64_t AcquisitionStateBase::ClampPeriod(int64_t period_ns) const {
  // A negative period becomes 0 and is then raised to the minimum. The inner `max` keeps the upper
  // bound from falling below the lower one, which `std::clamp` doesn't allow.
  const uint64_t period = period_ns > 0 ? static_cast<uint64_t>(period_ns) : 0;
  return std::clamp(period, min_period_ns_, std::max(min_period_ns_, max_period_ns_));
}

uint64_t AcquisitionStateBase::GetLongestFrameNs() const {
  // At the mixed clock's 819,200 ticks a second the counter holds about
  // 80 ms; a longer frame would wrap (100 ms gave 20 ms frames).
  const uint64_t ticks = TickRate();
  // A tick rate of 0 would divide by zero, so the longest allowed period stands in for the
  // counter's limit.
  const uint64_t longest = ticks > 0 ? kPrfCounterMax * 1000000000ull / ticks : max_period_ns_;
  return std::max(longest, min_period_ns_);
}

// Rounds up so that no frame exceeds the counter: 200 ms with a limit of about 80 ms needs 3
// frames. An unset period gives 1, which keeps the result usable as a divisor.
uint32_t AcquisitionStateBase::GetFramesPerPeriod(int64_t period_ns) const {
  if (period_ns <= 0) return 1;
  const uint64_t period = ClampPeriod(period_ns);
  const uint64_t longest = GetLongestFrameNs();
  return static_cast<uint32_t>((period + longest - 1) / longest);
}

uint64_t AcquisitionStateBase::GetEffectiveSamplingPeriod() const {
  // Zero means that no sensor is active. It has to be caught here, because `ClampPeriod` would
  // turn it into the minimum period.
  if (sampling_period_ns_ == 0) return 0;
  // A period longer than the frame counter holds runs as several equal
  // frames (100 ms as two of 50 ms on the mixed clock); the FIFO counts
  // the frames of each period for the sensors that keep one a period.
  return ClampPeriod(sampling_period_ns_) / frames_per_period();
}

uint32_t AcquisitionStateBase::GetPrfCounter() const {
  // Multiplies in 64 bits before dividing, so short periods keep their precision: 50 ms at 819,200
  // ticks a second gives 40,960.
  return static_cast<uint32_t>(GetEffectiveSamplingPeriod() * TickRate() / 1000000000ull);
}

// Takes the shortest sampling period and the shortest batch period among the active sensors, each
// by itself, so the two can come from different sensors. With none active both stay 0 and the call
// still succeeds.
vud::VudErr AcquisitionStateBase::Configure() {
  sampling_period_ns_ = 0;
  batch_period_ns_ = 0;
  bool any = false;
  for (SensorType type : kAllTypes) {
    if ((configured_ & SensorBit(type)) == 0 || !IsSensorInActiveConfig(type)) continue;
    const SensorSamplingConfig& config = registry_.config(type);
    if (!any || config.sampling_period_ns < sampling_period_ns_) {
      sampling_period_ns_ = config.sampling_period_ns;
    }
    if (!any || config.batch_period_ns < batch_period_ns_)
      batch_period_ns_ = config.batch_period_ns;
    any = true;
  }
  // The enforced period replaces the sampling period alone, and only when a sensor is active, so
  // it can't wake an idle state.
  if (any && registry_.enforced_sampling_period_ns() != 0) {
    sampling_period_ns_ = static_cast<int64_t>(registry_.enforced_sampling_period_ns());
  }
  return vud::kErrNone;
}

vud::VudErr AcquisitionStateBase::StopSampling() {
  // Stopping when nothing runs is a success, so a repeated call does no harm.
  if (!phases_.running()) return vud::kErrNone;
  const vud::VudErr err = phases_.Stop();
  if (err != vud::kErrNone)
    PW_LOG_ERROR("err %d: Failed to stop phase manager", static_cast<int>(err));
  return err;
}

namespace gen2::afe4510 {

// --- clock modes ----------------------------------------------------------

vud::VudErr ClockModeInternalImpl::DoStart(AcquisitionMode) {
  // Clears what the other modes may have left on: bit 15 of 0x1E from the mix mode, register 0xBF
  // from the mix and PLL modes, and the low two bits of 0x29, which three of them set to 2.
  vud::VudErr err = UpdateReg24(io_, 0x1E, 1u << 15, 0);
  if (err == vud::kErrNone) err = WriteReg24(io_, 0x50, 0);
  if (err == vud::kErrNone) err = WriteReg24(io_, 0xBF, 0);
  if (err == vud::kErrNone) err = UpdateReg24(io_, 0x29, 0x3, 0);
  return err;
}

vud::VudErr ClockModeInternalImpl::DoStop() {
  return UpdateReg24(io_, 0xBF, (1u << 3) | (1u << 11), 0);
}

// Used for switching on and off. The low bits of 0x29 get the value 2 either way; the internal
// mode's start sets them back to 0.
vud::VudErr ClockModeMixImpl::Set(bool enable, AcquisitionMode) {
  const uint32_t bits = (1u << 3) | (1u << 12);
  vud::VudErr err = UpdateReg24(io_, 0xBF, bits, enable ? bits : 0);
  if (err == vud::kErrNone) err = UpdateReg24(io_, 0x1E, 1u << 15, enable ? 1u << 15 : 0);
  if (err == vud::kErrNone) {
    // The field has 7 bits and holds the count minus one, so counts from 1 to 128 fit and a count
    // of 10 is stored as 9.
    err = UpdateReg24(io_, 0x92, 0x7Fu << 12, enable ? (DoGetStepCount() - 1) << 12 : 0);
  }
  if (err == vud::kErrNone) err = UpdateReg24(io_, 0x29, 0x3, 2);
  return err;
}

vud::VudErr ClockModeSyncMixImpl::Set(bool enable) {
  vud::VudErr err = UpdateReg24(io_, 0xBF, 1u << 4, enable ? 1u << 4 : 0);
  if (err == vud::kErrNone) err = UpdateReg24(io_, 0x29, 0x3, 2);
  return err;
}

// Replaces both registers whole instead of changing single bits, so any mix mode bits in 0xBF are
// lost too, and switching off leaves both at 0.
vud::VudErr ClockModePllInternalImpl::Set(bool enable) {
  vud::VudErr err = WriteReg24(io_, 0xBF, enable ? 0x012682 : 0);
  if (err == vud::kErrNone) err = WriteReg24(io_, 0xC0, enable ? 0x504E30 : 0);
  return err;
}

// Unlike the internal PLL mode, this one also sets the low bits of 0x29.
vud::VudErr ClockModePllExternalImpl::Set(bool enable) {
  vud::VudErr err = WriteReg24(io_, 0xBF, enable ? 0x012786 : 0);
  if (err == vud::kErrNone) err = WriteReg24(io_, 0xC0, enable ? 0x504800 : 0);
  if (err == vud::kErrNone) err = UpdateReg24(io_, 0x29, 0x3, 2);
  return err;
}

// The returned mode is a member of this registry, so the pointer is good only as long as the
// registry lives. An id outside the enum gives null, which `AcquisitionState::Start` doesn't
// accept.
ClockMode* ClockModeRegistry::GetClockMode(ClockModeId id) {
  switch (id) {
    case ClockModeId::kInternal:
      return &internal_;
    case ClockModeId::kMix:
      return &mix_;
    case ClockModeId::kSyncMix:
      return &sync_mix_;
    case ClockModeId::kPllInternal:
      return &pll_internal_;
    case ClockModeId::kPllExternal:
      return &pll_external_;
  }
  PW_LOG_ERROR("Got unexpected clock mode id: %d", static_cast<int>(id));
  return nullptr;
}

// --- chip states ------------------------------------------------------------

uint32_t AcquisitionState::TickRate() const {
  // The rate depends on the selected clock, so a frame counter worked out before `SelectClockMode`
  // would use the base rate instead.
  return clock_mode_ != nullptr ? clock_mode_->DoGetFrequency() * clock_mode_->DoGetStepCount()
                                : AcquisitionStateBase::TickRate();
}

vud::VudErr AcquisitionState::Start() {
  // A derived state has to select its clock mode before calling this; without one the check halts
  // the firmware.
  PW_CHECK_NOTNULL(clock_mode_);
  vud::VudErr err = clock_mode_->DoStart(mode_);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to start clock in mode %d", static_cast<int>(err),
                 static_cast<int>(mode_));
    return err;
  }
  // The mode goes into the low three bits, and only once the clock has started.
  err = UpdateReg24(io_, kModeRegister, 0x7, static_cast<uint32_t>(mode_));
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to update acquisition mode", static_cast<int>(err));
    return err;
  }
  PW_LOG_INFO("Switched to acquisition mode %d", static_cast<int>(mode_));
  return vud::kErrNone;
}

vud::VudErr AcquisitionState::Stop() {
  // If no clock was ever selected there is nothing to stop.
  if (clock_mode_ == nullptr) return vud::kErrNone;
  const vud::VudErr err = clock_mode_->DoStop();
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to stop clock in mode %d", static_cast<int>(err),
                 static_cast<int>(mode_));
  }
  return err;
}

// Finds how many frames pass for each PPG sample. It needs the sampling period from the base
// `Configure`, so it must run after that.
void AcquisitionState::UpdatePpgDecimation() {
  decimation_ = 1;
  if (sampling_period_ns_ <= 0 || (configured_ & SensorBit(SensorType::kPpg)) == 0 ||
      !IsSensorInActiveConfig(SensorType::kPpg)) {
    return;
  }
  const int64_t ratio = registry_.config(SensorType::kPpg).sampling_period_ns / sampling_period_ns_;
  // A PPG period of 40 ms with a 10 ms frame gives 4. The limit of 64 matches the 6-bit register
  // field that holds the factor minus one, and the lower bound covers an enforced period longer
  // than PPG's own, where the division gives 0.
  decimation_ = static_cast<uint8_t>(std::clamp<int64_t>(ratio, 1, 64));
  PW_LOG_INFO("PPG decimation factor: %d", decimation_);
}

vud::VudErr PpgAcquisitionState::Start() {
  SelectClockMode(ClockModeId::kMix);
  return AcquisitionState::Start();
}

vud::VudErr PpgAcquisitionState::Configure() {
  const vud::VudErr err = AcquisitionStateBase::Configure();
  if (err != vud::kErrNone) return err;
  // The EDA step beside PPG may ask for a shorter frame than PPG: the
  // optical phases then run once every `decimation_` frames, which is how
  // the FIFO counts their words.
  UpdatePpgDecimation();
  return vud::kErrNone;
}

vud::VudErr PpgAcquisitionState::StartSampling() {
  vud::VudErr err = WriteReg24(io_, kPrfRegister, GetPrfCounter() & 0xFFFF);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to set PRF counter", static_cast<int>(err));
    return err;
  }
  // Decimation 4 is written as 3 in bits 18 to 23; the other bits of the register are kept.
  err = UpdateReg24(io_, kPhaseSawRegister, 0x3Fu << 18,
                    static_cast<uint32_t>(decimation_ - 1) << 18);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to set PPG decimation", static_cast<int>(err));
    return err;
  }
  err = phases_.Start(effective_);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to start phase manager", static_cast<int>(err));
    return err;
  }
  // Comes last because the number of active phases is known only once the phase manager has
  // started.
  return UpdateActivePpgPhaseCount();
}

// The register holds the count minus one in 5 bits, so 1 to 32 phases fit. No phases and one phase
// both write 0.
vud::VudErr PpgAcquisitionState::UpdateActivePpgPhaseCount() {
  const uint32_t count = phases_.GetActivePhaseCount();
  const vud::VudErr err =
      UpdateReg24(io_, kPhaseCountRegister, 0x1F, count > 0 ? (count - 1) & 0x1F : 0);
  if (err != vud::kErrNone)
    PW_LOG_ERROR("err %d: Failed to set PPG phase count", static_cast<int>(err));
  return err;
}

SensorType PpgAcquisitionState::GetSensorTypeByFrameSample(uint32_t, uint32_t sample) const {
  // The sample's place in the frame is used as its phase number. Anything that isn't a GSR phase
  // is taken as PPG, and the frame number plays no part.
  if ((effective_ & SensorBit(SensorType::kGsr)) != 0 && phases_.IsGsrPhase(sample)) {
    return SensorType::kGsr;
  }
  return SensorType::kPpg;
}

// PPG also needs a phase configuration with at least one phase. Without it PPG adds nothing to the
// period or the slot counts, and `StartSampling` leaves the phase manager alone.
bool MixedAcquisitionState::IsSensorInActiveConfig(SensorType type) const {
  if (!AcquisitionStateBase::IsSensorInActiveConfig(type)) return false;
  if (type == SensorType::kPpg) {
    return phases_.has_ppg_config() && phases_.ppg_config().phase_count > 0;
  }
  return true;
}

vud::VudErr MixedAcquisitionState::Start() {
  // EI or EMG calls for the external PLL; other combinations run on the internal clock.
  const bool pll = (effective_ & (SensorBit(SensorType::kEi) | SensorBit(SensorType::kEmg))) != 0;
  SelectClockMode(pll ? ClockModeId::kPllExternal : ClockModeId::kInternal);
  const vud::VudErr err = AcquisitionState::Start();
  if (err != vud::kErrNone) return err;
  return UpdateReg24(io_, kPostDividerRegister, 1u << 22, 1u << 22);
}

vud::VudErr MixedAcquisitionState::Stop() {
  // Undoes `Start` in reverse: the divider bit is cleared while the clock still runs. If that
  // write fails, the clock is left on.
  const vud::VudErr err = UpdateReg24(io_, kPostDividerRegister, 1u << 22, 0);
  if (err != vud::kErrNone) return err;
  return AcquisitionState::Stop();
}

vud::VudErr MixedAcquisitionState::Configure() {
  time_slots_.fill(0);
  vud::VudErr err = AcquisitionStateBase::Configure();
  if (err != vud::kErrNone) return err;
  // Having no active sensor is an error here, while the PPG state accepts it.
  if (sampling_period_ns_ == 0) return vud::kErrInvalidArg;
  if (operations_.HasCurrentOperation()) {
    op_time_slots_ = operations_.GetTimeSlotConfig();
  } else {
    // Drops the layout of an earlier operation, which `StartSampling` would otherwise use again.
    op_time_slots_.reset();
  }
  for (SensorType type : kAllTypes) {
    if ((configured_ & SensorBit(type)) == 0 || !IsSensorInActiveConfig(type)) continue;
    // Sensors that aren't active keep the 0 from the `fill` above, so they ask for no slots.
    time_slots_[Index(type)] = registry_.config(type).time_slots_per_frame;
  }
  UpdatePpgDecimation();
  return vud::kErrNone;
}

// `config.slots` must point to 16 entries, whatever `config.count` says, since all 16 are read.
vud::VudErr MixedAcquisitionState::WriteTimeSlots(const TimeSlotConfig& config) {
  LogTimeSlotSequence(config.slots, kTimeSlotCount);
  uint32_t low = 0;
  uint32_t high = 0;
  for (size_t i = 0; i < 8; ++i) {
    // Each slot code takes 3 bits, so 8 of them fill a 24-bit register. Slot 2 goes to bits 6 to 8
    // of the low register and slot 10 to the same bits of the high one.
    low |= (static_cast<uint32_t>(config.slots[i]) & 7u) << (3 * i);
    high |= (static_cast<uint32_t>(config.slots[8 + i]) & 7u) << (3 * i);
  }
  // Stops at 0 so that an unused sensor's count doesn't wrap. A count of 0 is therefore stored
  // like a count of 1.
  auto minus_one = [](uint32_t v) { return v > 0 ? v - 1 : 0; };
  // Packs four counts, each less one. For 16 slots with 4 ECG, 1 BIA and 3 PPG slots per sample
  // the value is 15 + (3 << 4) + (2 << 16), or 0x2003F.
  const uint32_t counts = (minus_one(config.count) & 0xF) |
                          (minus_one(config.ecg_slots_per_sample) & 0x3F) << 4 |
                          (minus_one(config.bia_slots_per_sample) & 0x3F) << 10 |
                          (minus_one(config.ppg_slots_per_sample) & 0x7) << 16;
  vud::VudErr err = WriteReg24(io_, kSlotsLowRegister, low);
  if (err == vud::kErrNone) err = WriteReg24(io_, kSlotsHighRegister, high);
  if (err == vud::kErrNone) err = WriteReg24(io_, kSlotCountsRegister, counts);
  return err;
}

vud::VudErr MixedAcquisitionState::StartSampling() {
  // The mask rounds the counter down to a multiple of 64, so 40,010 becomes 40,000 and the frame
  // can be slightly shorter than asked for.
  vud::VudErr err = WriteReg24(io_, kPrfRegister, GetPrfCounter() & 0xFFC0);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to set PRF counter", static_cast<int>(err));
    return err;
  }
  TimeSlotConfig config;
  if (op_time_slots_.has_value()) {
    PW_LOG_INFO("Using op time slot config");
    // The layout registers take 16 slot codes; an operation without a
    // layout of its own has none to give, so the state refuses to run.
    if (op_time_slots_->slots == nullptr || op_time_slots_->count == 0) {
      PW_LOG_ERROR("Got empty op time slot config");
      return vud::kErrInvalidArg;
    }
    config = *op_time_slots_;
  } else {
    PW_LOG_INFO("Muxing time slot config");
    std::array<uint8_t, kSensorTypeCount> counts{};
    for (SensorType type : kAllTypes) {
      if ((effective_ & SensorBit(type)) != 0) counts[Index(type)] = time_slots_[Index(type)];
    }
    // Passes the length of one frame, which is only part of the sampling period when that was
    // split, because the layout must fit in a single frame.
    TimeSlotMuxer muxer(GetEffectiveSamplingPeriod(), counts);
    err = muxer.Mux();
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Failed to mux time slots", static_cast<int>(err));
      return err;
    }
    // Kept in a member because `config.slots` is a pointer and `muxer` is gone by the time
    // `WriteTimeSlots` reads through it.
    muxed_ = muxer.slots();
    config.slots = muxed_.data();
    config.count = kTimeSlotCount;
    // One field serves ECG and EMG, and another BIA and EI, so each takes its count from whichever
    // sensor of the pair is in effect.
    config.ecg_slots_per_sample = time_slots_[Index(GetEffectiveEcgSensorType())];
    config.ppg_slots_per_sample = time_slots_[Index(SensorType::kPpg)];
    config.bia_slots_per_sample = time_slots_[Index(GetEffectiveBiaSensorType())];
  }
  if ((err = WriteTimeSlots(config)) != vud::kErrNone) return err;
  if (IsSensorInActiveConfig(SensorType::kPpg)) {
    err = phases_.Start(effective_);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Failed to start phase manager", static_cast<int>(err));
      return err;
    }
    // Must follow the phase start, which settles the active phase count. The whole register is
    // written: decimation 1 with 3 active phases gives 0x60.
    err = WriteReg24(
        io_, kPhaseSawRegister,
        static_cast<uint32_t>(decimation_ - 1) << 18 | (phases_.GetActivePhaseCount() & 15u) << 5);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Failed to write CONFIG_PH_PSAW_1TO2", static_cast<int>(err));
      return err;
    }
  }
  return vud::kErrNone;
}

}  // namespace gen2::afe4510
}  // namespace vek::sensors::afe::ti
