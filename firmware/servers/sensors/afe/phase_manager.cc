// Turns PPG and GSR phase settings into eight 24-bit register words per chip slot and writes them
// to the analog front end. Start gives the active phases their slots, shares out the noise filter
// sets by pulse width, programs those filters and then writes the slots on register page 1. Update
// later rewrites just the LED current and TIA words of phases whose change flags are set. Both
// paths take their words from BuildPhaseRegisters, so they cannot disagree on the layout. Slots
// hold pointers into the shared PpgConfig, which must therefore outlive them. The registry loader
// at the end fills one phase from a node's properties.
#define PW_LOG_MODULE_NAME "AFE"

#include "vek/sensors/afe/ti/phase_manager.h"

#include <bit>
#include <cmath>
#include <cstdlib>

#include "pw_assert/check.h"
#include "pw_log/log.h"
#include "vek/sensors/afe/ti/io_impl.h"
#include "vek/sensors/prop_loader.h"

namespace vek::sensors::afe::ti {
namespace {

// Sampling width (the last tick count of each row) to the pre-charge and
// fine-settling filter bandwidths.
struct SampWidthFilter {
  // Upper bound, inclusive, of the tick counts this row serves.
  uint8_t max_ticks;
  uint32_t pre_charge_hz;
  uint32_t fine_hz;
};
// Rows must stay sorted by max_ticks, because ProgramFilter takes the first row that is wide
// enough. A width of 11 ticks skips the 10 row and lands on the 13 row: 50000 Hz pre-charge and
// 10000 Hz fine.
constexpr std::array<SampWidthFilter, 12> kSampWidthFilters = {{
    {4, 50000, 50000},
    {5, 40000, 40000},
    {6, 35000, 35000},
    {7, 30000, 30000},
    {8, 25000, 25000},
    {9, 50000, 17500},
    {10, 50000, 15000},
    {13, 50000, 10000},
    {17, 50000, 7500},
    {19, 50000, 5000},
    {26, 32500, 5000},
    {30, 25000, 2500},
}};

constexpr float kOffsetDacScale = 8557.43359375f;

// The register code of a bandwidth is its position in kFilterBwHzs. The match is exact, so a
// bandwidth in the table above must also be listed there; otherwise the result is -1.
int FindBandwidthCode(uint32_t hz) {
  for (size_t i = 0; i < PpgConfig::kFilterBwHzs.size(); ++i) {
    if (PpgConfig::kFilterBwHzs[i] == hz) return static_cast<int>(i);
  }
  return -1;
}

// Rounds down: 8 and 10 both give 3. Zero is mapped to 0, since countl_zero(0) is 32 and the
// subtraction would wrap.
uint32_t Log2(uint32_t value) {
  return value == 0 ? 0 : 31u - static_cast<uint32_t>(std::countl_zero(value));
}

// Page 1 for the duration of `body`; page 0 again afterwards, whose failure
// replaces the body's result.
template <typename Body>
vud::VudErr OnPage1(Io& io, Body&& body) {
  // If this switch fails the body does not run and no return to page 0 is attempted.
  vud::VudErr err = io.ChangeRegisterPage(1);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to switch to page 1", static_cast<int>(err));
    return err;
  }
  err = body();
  // Runs even when the body failed, so that one bad write does not leave page 1 selected for code
  // that expects page 0.
  const vud::VudErr back = io.ChangeRegisterPage(0);
  if (back != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to switch to page 0", static_cast<int>(back));
    return back;
  }
  return err;
}

}  // namespace

// A configuration must have been set before anything here that computes currents or registers; a
// null pointer stops the program.
PpgConfig& PhaseManager::ppg_config() const {
  PW_CHECK_NOTNULL(ppg_config_);
  return *ppg_config_;
}

// The index is a slot, not a position in the configuration. An index out of range and an empty
// slot both end in the failed check.
const PhaseConfig& PhaseManager::GetPhaseConfig(size_t index) const {
  const PhaseConfig* phase_config = index < kMaxPhases ? phases_[index] : nullptr;
  PW_CHECK_NOTNULL(phase_config);
  return *phase_config;
}

// With phases loaded, the mask gives the count even before Start has filled any slot. Without them
// the number of filled slots is used.
uint32_t PhaseManager::GetActivePhaseCount() const {
  if (ppg_config_ != nullptr && ppg_config_->phase_count > 0) {
    return static_cast<uint32_t>(std::popcount(ppg_config_->active_phase_mask));
  }
  return active_phases_;
}

uint16_t PhaseManager::GetEffectivePhaseLedCurrentMilliamps(const PhaseConfig& phase) const {
  const PpgConfig& config = ppg_config();
  // The modulo keeps an oversized led_id inside the array; it wraps to another LED instead of
  // reading past the end.
  const float limit = config.leds[phase.led_id % config.leds.size()].max_current_ma;
  const float current = std::fmin(limit, phase.led_current_ma);
  // The fraction is cut, not rounded: 35.9 mA becomes 35. Negative currents become 0 before the
  // cast to unsigned.
  return static_cast<uint16_t>(current < 0 ? 0 : current);
}

uint8_t PhaseManager::GetLedDriverCurrent(float ma) const {
  const float fs = ppg_config().led_full_scale_ma;
  if (fs <= 0) return 0;
  const float code = std::round(ma * 255.0f / fs);
  // Clamped while still a float, because converting an out-of-range float to uint8_t is undefined.
  return static_cast<uint8_t>(code < 0 ? 0 : (code > 255 ? 255 : code));
}

// Packs two driver codes, the first in the low byte and the second in the high byte. Below the
// threshold the first driver carries the whole code and the second stays at 0.
uint16_t PhaseManager::GetLedDriverCurrents(const PhaseConfig& phase) const {
  const float effective = GetEffectivePhaseLedCurrentMilliamps(phase);
  const uint8_t code = GetLedDriverCurrent(effective);
  if (effective >= ppg_config().dual_driver_threshold_ma) {
    const uint8_t first = code / 2;
    // The second half is the remainder, so an odd code loses nothing: 255 splits into 127 and 128,
    // giving 0x807F.
    const uint8_t second = static_cast<uint8_t>(code - code / 2);
    return static_cast<uint16_t>(first | (second << 8));
  }
  return code;
}

// One tick is 3.90625 us, so 39.0625 us is 10 ticks. The result has 8 bits, so the width must stay
// within 255 ticks, about 996 us.
uint8_t PhaseManager::GetPulseWidthTickCount(float us) {
  return static_cast<uint8_t>(std::round(us / 3.90625f));
}

namespace gen2 {

PhaseManagerImpl::PhaseManagerImpl(Io& io) : PhaseManager(io) {
  // Start appends this built-in phase when GSR is requested and the configuration brings no GSR
  // phase of its own.
  gsr_phase_.tags = PhaseConfig::kTagGsr;
}

vud::VudErr PhaseManagerImpl::Init() {
  // 24 phases of 8 registers, zeroed in one transfer.
  static constexpr uint32_t kBytes = kMaxPhases * 8 * 3;
  const vud::VudErr err =
      OnPage1(io_, [this] { return io_.WriteReg(kPhaseBase, nullptr, kBytes); });
  if (err != vud::kErrNone) PW_LOG_ERROR("Failed to clear phases: %d", static_cast<int>(err));
  return err;
}

// Clears the slot bookkeeping alone; no register is written. The filter sets are reset by Start.
vud::VudErr PhaseManagerImpl::Stop() {
  active_phases_ = 0;
  phases_.fill(nullptr);
  phase_ids_.fill(0);
  return vud::kErrNone;
}

// 0 marks a free set, so a width of zero ticks is never reported as found although free entries
// hold that value.
int PhaseManagerImpl::FindFilterSet(uint8_t ticks) const {
  for (size_t i = 0; i < kFilterSets; ++i) {
    if (filters_[i] == ticks && ticks != 0) return static_cast<int>(i);
  }
  return -1;
}

vud::VudErr PhaseManagerImpl::ProgramFilter(uint8_t set, uint8_t ticks) {
  const SampWidthFilter* row = nullptr;
  for (const SampWidthFilter& candidate : kSampWidthFilters) {
    if (candidate.max_ticks >= ticks) {
      row = &candidate;
      break;
    }
  }
  // Widths above the last row, 30 ticks, are not refused; they run with that row's bandwidths and
  // a warning.
  if (row == nullptr) {
    PW_LOG_WARN("No filter bandwidths found for %hhu ticks", ticks);
    row = &kSampWidthFilters.back();
  }
  PW_LOG_INFO(
      "Setting filter[%d]: sampling width: %d ticks, bandwidths: pre-charge(%uHz), fine(%uHz)", set,
      ticks, static_cast<unsigned>(row->pre_charge_hz), static_cast<unsigned>(row->fine_hz));
  const int pre = FindBandwidthCode(row->pre_charge_hz);
  if (pre < 0) {
    PW_LOG_ERROR("err %d: Failed to find pre-charge filter[%d] %u index", vud::kErrInvalidValue,
                 set, static_cast<unsigned>(row->pre_charge_hz));
    return vud::kErrInvalidValue;
  }
  const int fine = FindBandwidthCode(row->fine_hz);
  if (fine < 0) {
    PW_LOG_ERROR("err %d: Failed to find fine settling filter[%d] %u index", vud::kErrInvalidValue,
                 set, static_cast<unsigned>(row->fine_hz));
    return vud::kErrInvalidValue;
  }
  // The fine code sits in the low bits and the pre-charge code starts at bit 12. Bit 23 is added
  // for set 0 alone.
  uint32_t value = static_cast<uint32_t>(fine) | static_cast<uint32_t>(pre) << 12;
  if (set == 0) value |= 1u << 23;
  const vud::VudErr err = WriteReg24(io_, static_cast<uint16_t>(kFilterBase + set), value);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to write FILT_BW_SET%d", static_cast<int>(err), set + 1);
  }
  return err;
}

// Expects page 0 on entry, as the filter registers are written before the switch to page 1. After
// an error the slots assigned so far stay filled until the next Start or Stop.
vud::VudErr PhaseManagerImpl::Start(SensorMask sensors) {
  (void)Stop();
  // Without this, widths of the previous run would still occupy sets and could leave none for the
  // new ones.
  filters_.fill(0);
  PpgConfig& config = ppg_config();
  bool has_gsr_phase = false;
  // The chip runs its first `phase count` slots in order: the active phases
  // take consecutive slots in their own order (a channel mask may leave gaps
  // between them), so that the FIFO holds their words as the PPG sensor
  // lays them out.
  size_t next_free = 0;
  for (size_t i = 0; i < config.phase_count && i < kMaxPhases; ++i) {
    if ((config.active_phase_mask & (1u << i)) == 0) continue;
    const PhaseConfig& phase = config.phases[i];
    // GSR phases wait for the second pass, which places them after the optical ones.
    if (phase.IsGsr()) continue;
    const uint8_t ticks = GetPulseWidthTickCount(phase.pulse_width_us);
    // Phases share a set when their widths round to the same tick count: 39 us and 40 us are both
    // 10 ticks. The number of sets therefore limits distinct widths, not phases.
    if (FindFilterSet(ticks) < 0) {
      size_t set = 0;
      while (set < kFilterSets && filters_[set] != 0) ++set;
      if (set == kFilterSets) {
        PW_LOG_ERROR("Failed to allocate NR filter for pulse width %.3f",
                     static_cast<double>(phase.pulse_width_us));
        return vud::kErrUnavailable;
      }
      filters_[set] = ticks;
    }
    // Remembers which configuration entry a slot came from. With mask 0b1011, entries 0, 1 and 3
    // take slots 0, 1 and 2, and slot 2 records id 3. Update reports these ids.
    phase_ids_[next_free] = static_cast<uint8_t>(i);
    phases_[next_free++] = &phase;
    ++active_phases_;
  }
  // Takes the next free slot, and fails once the optical phases have used up all kMaxPhases.
  auto append_gsr = [&](const PhaseConfig& phase, size_t id) {
    if (next_free >= kMaxPhases) {
      PW_LOG_ERROR("Cannot create GSR phase - too many phases");
      return vud::kErrInvalidArg;
    }
    phase_ids_[next_free] = static_cast<uint8_t>(id);
    phases_[next_free++] = &phase;
    ++active_phases_;
    has_gsr_phase = true;
    return vud::kErrNone;
  };
  for (size_t i = 0; i < config.phase_count && i < kMaxPhases; ++i) {
    if ((config.active_phase_mask & (1u << i)) == 0 || !config.phases[i].IsGsr()) continue;
    const vud::VudErr err = append_gsr(config.phases[i], i);
    if (err != vud::kErrNone) return err;
  }
  if ((sensors & SensorBit(SensorType::kGsr)) != 0 && !has_gsr_phase) {
    // The id kMaxPhases is one past the last configuration index, so it cannot be mistaken for a
    // loaded phase.
    const vud::VudErr err = append_gsr(gsr_phase_, kMaxPhases);
    if (err != vud::kErrNone) return err;
  }
  for (uint8_t set = 0; set < kFilterSets; ++set) {
    if (filters_[set] == 0) continue;
    const vud::VudErr err = ProgramFilter(set, filters_[set]);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Failed to program filter %hhu", static_cast<int>(err), set);
      return err;
    }
  }
  // A GSR phase alone is enough to pass; it needs no filter set.
  if (active_phases_ == 0) {
    PW_LOG_ERROR("No active phases found");
    return vud::kErrInvalidArg;
  }
  return OnPage1(io_, [this] {
    for (size_t i = 0; i < kMaxPhases; ++i) {
      // Empty slots follow the filled ones and keep their old register contents, which the chip
      // does not reach.
      if (phases_[i] == nullptr) continue;
      const vud::VudErr err = InitPhase(i);
      if (err != vud::kErrNone) {
        PW_LOG_ERROR("Failed to init phase %d", static_cast<int>(i));
        return err;
      }
    }
    return vud::kErrNone;
  });
}

// Computes the words without touching the chip. The filter sets must already be assigned, because
// an optical phase looks its set up by tick count and fails if there is none.
vud::VudErr PhaseManagerImpl::BuildPhaseRegisters(const PhaseConfig& phase, size_t index,
                                                  std::array<uint32_t, 8>& regs) const {
  regs.fill(0);
  const PpgConfig& config = ppg_config();
  const uint8_t ticks = GetPulseWidthTickCount(phase.pulse_width_us);
  // The field holds the count minus one in three bits: 4 averages are stored as 3, while 0 and 1
  // are both stored as 0.
  const uint32_t averages = phase.adc_averages > 0 ? phase.adc_averages - 1u : 0u;
  const uint32_t decimation_log2 = config.decimation > 1 ? Log2(config.decimation) : 0;
  // GSR phases use words 0, 1 and 6, and InitPhase writes exactly those.
  if (phase.IsGsr()) {
    regs[0] = 0x800000;
    regs[1] = static_cast<uint32_t>(ticks > 0 ? ticks - 1 : 0) << 16;
    regs[6] = (averages & 7u) << 12 | (phase.fifo_data_control & 7u) << 16;
    return vud::kErrNone;
  }
  const LedConfig& led = config.leds[phase.led_id % config.leds.size()];
  const int filter = FindFilterSet(ticks);
  if (filter < 0) {
    PW_LOG_ERROR("Failed to find filter for phase %d", static_cast<int>(index));
    return vud::kErrInvalidArg;
  }
  // Channels count from 1 and 0 means none: channel 3 becomes bit 2.
  const uint32_t first = led.first_channel >= 1 ? 1u << (led.first_channel - 1) : 0;
  const uint32_t second = led.second_channel >= 1 ? 1u << (led.second_channel - 1) : 0;
  auto tag = [&phase](int bit) { return (phase.tags >> bit) & 1u; };
  // The first channel's mask goes in twice, at bits 0-7 and 8-15; the second's has four bits from
  // 16. First channel 3, second channel 1, filter 1 and tag bit 5 clear give 0x210404.
  regs[0] = (first & 0xFF) | (first & 0xFF) << 8 | (second & 0xF) << 16 | tag(5) << 20 |
            static_cast<uint32_t>(filter) << 21;
  // A phase that is not an LED phase gets zero current whatever its settings say. The width is
  // stored as ticks minus one.
  regs[1] = (phase.IsLed() ? GetLedDriverCurrents(phase) : 0u) |
            static_cast<uint32_t>(ticks > 0 ? ticks - 1 : 0) << 16;
  for (size_t t = 0; t < phase.tia_count && t < 4; ++t) {
    const TiaPhaseConfig& tia = phase.tia[t];
    int gain = -1;
    // Gain and capacitor codes are table positions found by exact comparison, so a value between
    // two entries is an error rather than rounded.
    for (size_t g = 0; g < TiaPhaseConfig::kTiaGainOhms.size(); ++g) {
      if (TiaPhaseConfig::kTiaGainOhms[g] == tia.rf_ohms) gain = static_cast<int>(g);
    }
    if (gain < 0) return vud::kErrInvalidValue;
    int cf = -1;
    for (size_t c = 0; c < TiaPhaseConfig::kTiaCfPfs.size(); ++c) {
      if (TiaPhaseConfig::kTiaCfPfs[c] == tia.cf_pf) cf = static_cast<int>(c);
    }
    if (cf < 0) {
      PW_LOG_ERROR("Failed to find TIA CF %f", static_cast<double>(tia.cf_pf));
      return vud::kErrInvalidValue;
    }
    // Replaces a missing full scale by 1 so that the division below is defined.
    const float fs = config.offset_full_scale > 0 ? config.offset_full_scale : 1.0f;
    // The sign is dropped here: offsets of 50 and -50 give the same code.
    const float magnitude = std::fmin(std::fabs(static_cast<float>(tia.offset)), fs);
    const uint32_t dac = static_cast<uint32_t>(std::round(magnitude * kOffsetDacScale / fs));
    uint32_t pds = 0;
    for (int b = 0; b < 5; ++b) {
      if ((tia.pd_mask & (1u << b)) == 0) continue;
      // Translates a logical photodiode to its chip input, counted from 1. With pd_mask 0b00101,
      // pd_map[0] = 2 and pd_map[2] = 5, the result is 0b10010. An unmapped diode is left out with
      // a warning and the phase still runs.
      const int8_t input = config.pd_map[static_cast<size_t>(b)];
      if (input < 1) {
        PW_LOG_WARN("Got invalid PD[%d]", b);
        continue;
      }
      pds |= 1u << (input - 1);
    }
    regs[2 + t] = static_cast<uint32_t>(gain) | static_cast<uint32_t>(cf) << 4 |
                  (dac & 0x1FF) << 7 | (pds & 0x1F) << 16;
  }
  uint32_t ambient = 0;
  // Bit 0 of steps switches the field on and bit 3 then picks 2 over 1; bit 3 alone gives 0.
  if (phase.steps & 1u) ambient = (phase.steps & 0x8u) ? 2 : 1;
  uint32_t tag7 = 0;
  // Repeats tag bit 7 once per TIA, so four TIAs give 0b1111.
  for (size_t t = 0; t < phase.tia_count && t < 4; ++t) tag7 |= tag(7) << t;
  // phase_filter decides where the decimation exponent goes: 1 puts it in word 6 from bit 19, 0
  // puts it in word 7, and other values leave it out of both. A decimation of 8 is stored as 3.
  regs[6] = tag(3) | tag(6) << 1 | (static_cast<uint32_t>(phase.tia_count - 1) & 3u) << 3 |
            ambient << 5 | tag(1) << 7 | tag7 << 8 | (averages & 7u) << 12 |
            (phase.fifo_data_control & 7u) << 16 |
            (phase.phase_filter == 1 ? (decimation_log2 & 7u) << 19 : 0u);
  regs[7] = (phase.phase_filter == 0 ? decimation_log2 & 0xFu : 0u) |
            (phase.IsLed() && led.flag ? 1u << 23 : 0u);
  return vud::kErrNone;
}

// Writes words 2 to 5 as far as the phase has TIAs. Page 1 must be selected. The log counts
// registers from 1, so word 2 appears as PhaseRegister3.
vud::VudErr PhaseManagerImpl::WriteTiaRegisters(const PhaseConfig& phase,
                                                const std::array<uint32_t, 8>& regs, size_t index) {
  const uint16_t base = static_cast<uint16_t>(kPhaseBase + 8 * index);
  for (size_t t = 0; t < phase.tia_count && t < 4; ++t) {
    const vud::VudErr err = WriteReg24(io_, static_cast<uint16_t>(base + 2 + t), regs[2 + t]);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Failed to write PhaseRegister%d", static_cast<int>(err),
                   static_cast<int>(3 + t));
      return err;
    }
  }
  return vud::kErrNone;
}

// Needs page 1 and a filled slot. All words are built before the first write, so a rejected
// setting leaves this slot's registers untouched.
vud::VudErr PhaseManagerImpl::InitPhase(size_t index) {
  current_phase_ = index;
  const PhaseConfig& phase = *phases_[index];
  std::array<uint32_t, 8> regs{};
  vud::VudErr err = BuildPhaseRegisters(phase, index, regs);
  if (err != vud::kErrNone) return err;
  const uint16_t base = static_cast<uint16_t>(kPhaseBase + 8 * index);
  auto write = [&](size_t n) {
    const vud::VudErr e = WriteReg24(io_, static_cast<uint16_t>(base + n), regs[n]);
    if (e != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Failed to write PhaseRegister%d", static_cast<int>(e),
                   static_cast<int>(n + 1));
    }
    return e;
  };
  if (phase.IsGsr()) {
    for (size_t n : {0u, 1u, 6u}) {
      if ((err = write(n)) != vud::kErrNone) return err;
    }
    return vud::kErrNone;
  }
  // Casting const away is legal, as slots point at non-const entries of the configuration or at
  // gsr_phase_. The flags are dropped because the full write below covers them; left set, the next
  // Update would write the same words again.
  auto& mutable_phase = const_cast<PhaseConfig&>(phase);
  mutable_phase.led_current_changed = mutable_phase.tia_changed = mutable_phase.tia_update_forced =
      false;
  if ((err = write(0)) != vud::kErrNone) return err;
  if ((err = write(1)) != vud::kErrNone) return err;
  if ((err = WriteTiaRegisters(phase, regs, index)) != vud::kErrNone) return err;
  if ((err = write(6)) != vud::kErrNone) return err;
  return write(7);
}

// Collects the configuration ids of the rewritten phases. It stops at the first failure, with the
// ids of phases already written still in the queue.
vud::VudErr PhaseManagerImpl::Update(pw::InlineQueue<uint8_t, kMaxPhases>& changed) {
  changed.clear();
  return OnPage1(io_, [&]() -> vud::VudErr {
    for (size_t i = 0; i < kMaxPhases; ++i) {
      if (phases_[i] == nullptr) continue;
      auto& phase = const_cast<PhaseConfig&>(*phases_[i]);
      if (!phase.led_current_changed && !phase.tia_changed && !phase.tia_update_forced) continue;
      std::array<uint32_t, 8> regs{};
      vud::VudErr err = BuildPhaseRegisters(phase, i, regs);
      // A current change touches word 1 alone, and a TIA change words 2 to 5. Words 0, 6 and 7
      // keep what InitPhase wrote.
      if (err == vud::kErrNone && phase.led_current_changed) {
        err = WriteReg24(io_, static_cast<uint16_t>(kPhaseBase + 8 * i + 1), regs[1]);
      }
      if (err == vud::kErrNone && (phase.tia_changed || phase.tia_update_forced)) {
        err = WriteTiaRegisters(phase, regs, i);
      }
      if (err != vud::kErrNone) {
        PW_LOG_ERROR("Failed to update phase %d: %d", static_cast<int>(i), static_cast<int>(err));
        return err;
      }
      // Cleared after both writes succeeded, so a phase that failed is tried again by the next
      // Update.
      phase.led_current_changed = phase.tia_changed = phase.tia_update_forced = false;
      changed.push(phase_ids_[i]);
    }
    return vud::kErrNone;
  });
}

}  // namespace gen2

// Properties missing from the node keep the value the caller put in `phase`, so defaults must be
// set beforehand. Any other error ends the load and leaves the phase partly updated.
vud::VudErr LoadPhaseConfigFromRegistry(vud::VudRegistryNode* node, PhaseConfig& phase) {
  if (node == nullptr) return vud::kErrInvalidArg;
  auto opt_int = [node](const char* key, auto& out) {
    int value = 0;
    const vud::VudErr err = node->GetPropValue(key, &value);
    if (err == vud::kErrNotFound) return vud::kErrNone;
    if (err == vud::kErrNone) out = static_cast<std::remove_reference_t<decltype(out)>>(value);
    return err;
  };
  auto opt_float = [node](const char* key, float& out) {
    float value = 0;
    const vud::VudErr err = node->GetPropValue(key, &value);
    if (err == vud::kErrNotFound) return vud::kErrNone;
    if (err == vud::kErrNone) out = value;
    return err;
  };
  auto load_tia = [&](vud::VudRegistryNode* n, TiaPhaseConfig& tia) {
    vud::VudErr err = vud::kErrNone;
    int value = 0;
    if ((err = n->GetPropValue("rf", &value)) == vud::kErrNone) {
      tia.rf_ohms = static_cast<uint32_t>(value);
    } else if (err != vud::kErrNotFound) {
      return err;
    }
    float cf = 0;
    if ((err = n->GetPropValue("cf", &cf)) == vud::kErrNone) {
      tia.cf_pf = cf;
    } else if (err != vud::kErrNotFound) {
      return err;
    }
    if ((err = n->GetPropValue("offset", &value)) == vud::kErrNone) {
      tia.offset = value;
    } else if (err != vud::kErrNotFound) {
      return err;
    }
    if ((err = n->GetPropValue("pd_mask", &value)) == vud::kErrNone) {
      tia.pd_mask = static_cast<uint8_t>(value);
    } else if (err != vud::kErrNotFound) {
      return err;
    }
    if ((err = n->GetPropValue("digital_aacm_loop_index", &value)) == vud::kErrNone) {
      tia.digital_aacm_loop_index = static_cast<uint8_t>(value);
    } else if (err != vud::kErrNotFound) {
      return err;
    }
    return vud::kErrNone;
  };
  vud::VudErr err = opt_int("tags", phase.tags);
  if (err == vud::kErrNone) err = opt_int("steps", phase.steps);
  // The node's own properties describe TIA 0.
  if (err == vud::kErrNone) err = load_tia(node, phase.tia[0]);
  if (err != vud::kErrNone) return err;
  phase.tia_count = 1;
  static constexpr const char* kChildren[] = {"1", "2", "3"};
  for (const char* child_name : kChildren) {
    refcount::reffed_ptr<vud::VudRegistryNode> child;
    // The first missing child ends the list: with children "1" and "3" the phase has two TIAs and
    // "3" is ignored.
    if (node->FindChild(child_name, &child) != vud::kErrNone || !child) break;
    // Further TIAs start as copies of TIA 0, so a child node needs to list just what differs.
    phase.tia[phase.tia_count] = phase.tia[0];
    if ((err = load_tia(child.get(), phase.tia[phase.tia_count])) != vud::kErrNone) return err;
    ++phase.tia_count;
  }
  if ((err = opt_int("led_id", phase.led_id)) != vud::kErrNone) return err;
  if ((err = opt_int("phase_filter", phase.phase_filter)) != vud::kErrNone) {
    PW_LOG_ERROR("Failed to load %s: %d", "phase_filter", static_cast<int>(err));
    return err;
  }
  if ((err = opt_int("adc_num_of_averages", phase.adc_averages)) != vud::kErrNone) return err;
  if ((err = opt_float("current", phase.led_current_ma)) != vud::kErrNone) return err;
  if ((err = opt_float("pulse_width", phase.pulse_width_us)) != vud::kErrNone) return err;
  if ((err = opt_int("fifo_data_control", phase.fifo_data_control)) != vud::kErrNone) {
    PW_LOG_ERROR("Failed to load %s: %d", "fifo_data_control", static_cast<int>(err));
    return err;
  }
  if ((err = opt_int("target", phase.target)) != vud::kErrNone) return err;
  if ((err = opt_int("clc_low_threshold", phase.clc_low_threshold)) != vud::kErrNone) return err;
  if ((err = opt_int("clc_high_threshold", phase.clc_high_threshold)) != vud::kErrNone) return err;
  if ((err = opt_int("clc_raw_saturation_threshold", phase.clc_raw_saturation_threshold)) !=
      vud::kErrNone) {
    return err;
  }
  if ((err = opt_float("alpha", phase.alpha)) != vud::kErrNone) return err;
  if ((err = opt_float("step_size_min", phase.step_size_min)) != vud::kErrNone) return err;
  if ((err = opt_float("step_size_max", phase.step_size_max)) != vud::kErrNone) return err;
  return opt_int("mode", phase.mode);
}

}  // namespace vek::sensors::afe::ti
