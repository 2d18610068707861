// Builds on the common PpgSensor to drive a TI optical front end: it derives photodiode gains from
// factory readings, packs the loaded settings into 24-bit register values and counts ambient
// alerts per FIFO position. Init brings up the base first and then borrows the factory operation
// to learn which photodiode each reading belongs to. LoadConfig fills ppg_config().settings, and
// ConfigureSensor reads them back, writes the registers in a fixed order, stops at the first error
// and finishes with phase timing. The afe4510 class supplies the golden readings and decides which
// phase steps reach the FIFO.
#define PW_LOG_MODULE_NAME "PPG"

#include <cmath>
#include <cstdlib>

#include "pw_log/log.h"
#include "vek/sensors/afe/ti/device.h"
#include "vek/sensors/afe/ti/io_impl.h"
#include "vek/sensors/afe/ti/ppg/ppg_sensor.h"
#include "vek/sensors/prop_loader.h"

namespace vek::sensors::afe::ti::gen2 {
namespace {

// CONTROL5 is the one register here that two methods change: ConfigureSensor handles bits 0 to 11
// and 20 to 23, ConfigurePhaseTiming bit 14. A new field must stay clear of both groups.
constexpr uint16_t kControl1 = 0x01;
constexpr uint16_t kControl2 = 0x02;
constexpr uint16_t kIoffdacPd1To2 = 0x06;
constexpr uint16_t kIoffdacPd3To4 = 0x07;
constexpr uint16_t kActControls = 0x0C;
constexpr uint16_t kControl3 = 0x1E;
constexpr uint16_t kControl5 = 0x25;
constexpr uint16_t kRfAnaControlSt = 0x73;
constexpr uint16_t kConfigReconvThr = 0x7C;
constexpr uint16_t kConfigDre = 0x7D;
constexpr uint16_t kTiming1 = 0x89;
constexpr uint16_t kTiming2 = 0x8A;
constexpr uint16_t kConfigPpgMask = 0x8F;
constexpr uint16_t kControl10 = 0x92;
constexpr uint16_t kAnaAacmConfig = 0x95;

constexpr uint8_t kDefaultStepOrder[] = {0, 1, 2, 3};
// Steps 2 and 3 trade places in this mode, so samples matched in the default order would be
// assigned to the wrong step.
constexpr uint8_t kMarDualStepOrder[] = {0, 1, 3, 2};
// Step 2 is absent here, so a phase has three steps in this mode instead of four.
constexpr uint8_t kHighPrfStepOrder[] = {0, 1, 3};

// Pairs a full-scale ambient current in nA with the three-bit code that ConfigureSensor repeats in
// CONTROL5.
struct AmbientRange {
  float na;
  uint8_t code;
};
constexpr AmbientRange kIOffDacAmbientRanges[] = {
    {15937.5f, 0}, {31875.0f, 1}, {63750.0f, 3}, {127500.0f, 5}, {255000.0f, 7}};

// Codes for one ambient range. ConfigureAnalogAacm compares the range with ==, so a setting has to
// equal a table value exactly.
struct AnalogAacmRfConfig {
  float ambient_range_na;
  uint8_t rf_code;
  uint8_t second_code;
};
// Lists the same five ranges as kIOffDacAmbientRanges. A range added to one table is needed in the
// other too, because both are searched with the same setting.
constexpr AnalogAacmRfConfig kAnalogAacmRfConfigs[] = {
    {15937.5f, 5, 10}, {31875.0f, 3, 10}, {63750.0f, 2, 5}, {127500.0f, 1, 5}, {255000.0f, 0, 5}};

// InitCalibration uses only the factory phases that carry this tag, and their order decides which
// group of four readings each one gets.
constexpr uint16_t kPhaseTagCalibration = 1u << 8;

// Rounds down to a whole power of two: 8 gives 3, 6 gives 2, and both 0 and 1 give 0.
uint32_t Log2(uint32_t value) {
  uint32_t bits = 0;
  while (value > 1) {
    value >>= 1;
    ++bits;
  }
  return bits;
}

}  // namespace

vud::VudErr Gen2PpgSensor::Init(vud::VudRegistryNode* node) {
  vud::VudErr err = PpgSensor::Init(node);
  if (err != vud::kErrNone) return err;
  (void)adapter_.Init();  // no factory data: the optics read as uncalibrated
  return InitCalibration();
}

// Failing to read the vendor or to load the factory operation is an error. Missing readings,
// golden data of another size or no operation manager just end calibration early with kErrNone,
// leaving the gains as they were.
vud::VudErr Gen2PpgSensor::InitCalibration() {
  OpticsVendor vendor = OpticsVendor::kOsram;
  vud::VudErr err = adapter_.GetPdVendor(vendor);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: failed to get PD vendor", static_cast<int>(err));
    return err;
  }
  std::array<float, PpgCalibrationAdapter::kRlpValues> measured{};
  if (adapter_.GetRlpData(measured.data(), measured.size()) != vud::kErrNone) return vud::kErrNone;
  const pw::span<const float> golden = GetRlpGoldenData(vendor);
  if (golden.size() != PpgCalibrationAdapter::kRlpValues) return vud::kErrNone;
  ops::OperationManagerImpl* manager = operation_manager();
  if (manager == nullptr) return vud::kErrNone;
  // The factory operation's photodiode phases: each TIA's gain is golden
  // over measured, by the photodiode it reads.
  err = loader().Load(ops::OperationExecutionContext(&manager->registry().GetFactoryOperation()),
                      false);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to load the factory op", static_cast<int>(err));
    return err;
  }
  PpgConfig& config = ppg_config();
  PW_LOG_INFO("Initializing PPG calibration");
  // Counts the phases accepted so far, not the phase index. The readings lie in groups of four, so
  // the second accepted phase uses entries 4 to 7, even if it is phase 5 of the operation.
  uint32_t j = 0;
  for (uint32_t p = 0; p < config.phase_count && p < kMaxPhases; ++p) {
    const PhaseConfig& phase = config.phases[p];
    if ((phase.tags & kPhaseTagCalibration) == 0) continue;
    if (phase.led_id >= config.leds.size()) continue;
    LedConfig& led = config.leds[phase.led_id];
    for (size_t t = 0; t < 4 && 4 * j + t < PpgCalibrationAdapter::kRlpValues; ++t) {
      const uint8_t mask = phase.tia[t].pd_mask;
      // An amplifier without a photodiode has nothing to calibrate, and a zero reading would be a
      // division by zero. The gain keeps its earlier value in both cases.
      if (mask == 0 || measured[4 * j + t] == 0.0f) continue;
      // The lowest set bit picks the photodiode: mask 0b0100 gives index 2, and 0b0110 gives 1.
      // The zero check above matters here too, since __builtin_ctz is undefined for 0.
      const size_t pd = static_cast<size_t>(__builtin_ctz(mask));
      if (pd < led.pd_gains.size()) led.pd_gains[pd] = golden[4 * j + t] / measured[4 * j + t];
    }
    PW_LOG_INFO("LED[%d]: [%.3f, %.3f, %.3f, %.3f]", phase.led_id,
                static_cast<double>(led.pd_gains[0]), static_cast<double>(led.pd_gains[1]),
                static_cast<double>(led.pd_gains[2]), static_cast<double>(led.pd_gains[3]));
    ++j;
  }
  // The factory operation was loaded only for its phase table. Resetting the loader and zeroing
  // phase_count keeps its phases from being taken for a running operation, while the gains stay in
  // config.leds.
  loader().Reset();
  config.phase_count = 0;
  return vud::kErrNone;
}

// The alert summary is logged even when the base fails to pause, and the base's result is what the
// caller gets.
vud::VudErr Gen2PpgSensor::OnPauseAfe() {
  const vud::VudErr err = PpgSensor::OnPauseAfe();
  if (ppg_config().settings.ambient_alerts) {
    for (size_t i = 0; i < ambient_alerts_.size(); ++i) {
      if (ambient_alerts_[i] != 0) {
        PW_LOG_WARN("Got %d ambient alerts on FIFO sample [%d]",
                    static_cast<int>(ambient_alerts_[i]), static_cast<int>(i));
      }
    }
  }
  return err;
}

// Zeroes the per-position counts, so the next summary in OnPauseAfe covers only samples handled
// after this reset.
vud::VudErr Gen2PpgSensor::OnPreResetAfe() {
  ambient_alerts_.fill(0);
  return PpgSensor::OnPreResetAfe();
}

vud::VudErr Gen2PpgSensor::HandleOnFifoSample(const FifoSample& sample) {
  // Taken before the base handler runs, so that an alert is booked under the index that was
  // current when the sample came in.
  const uint32_t position = frame_index();
  const vud::VudErr err = PpgSensor::HandleOnFifoSample(sample);
  // Samples the base rejects are not counted, and the position check keeps a long frame from
  // writing past the end of the array.
  if (err == vud::kErrNone && sample.flags.ambient_dac_alert != 0 &&
      position < ambient_alerts_.size()) {
    VEK_AFE_COUNTER(PpgMetrics, ambient_alerts, "ambient_alerts");
    ambient_alerts.Increment();
    // The metric above is a running total that OnPreResetAfe does not touch. This array holds the
    // same events by FIFO position.
    ++ambient_alerts_[position];
  }
  return err;
}

// The returned span points at constant arrays with static storage, so callers may keep it. Modes
// without an order of their own use the default one.
pw::span<const uint8_t> Gen2PpgSensor::GetPhaseStepsInFifoOrder() const {
  switch (ppg_config().settings.phase_timing_mode) {
    case static_cast<uint8_t>(PhaseTimingMode::kMarDual):
      return kMarDualStepOrder;
    case static_cast<uint8_t>(PhaseTimingMode::kHighPrf):
      return kHighPrfStepOrder;
    default:
      return kDefaultStepOrder;
  }
}

// One offset setting serves every amplifier, which is why the argument is ignored. ConfigureSensor
// likewise writes a single code for all photodiodes.
int32_t Gen2PpgSensor::GetPhaseTiaAmbientOffset(const TiaPhaseConfig& tia) const {
  (void)tia;
  return static_cast<int32_t>(ppg_config().settings.ambient_off_dac_na);
}

vud::VudErr Gen2PpgSensor::LoadConfig(vud::VudRegistryNode* node) {
  vud::VudErr err = PpgSensor::LoadConfig(node);
  if (err != vud::kErrNone) return err;
  PpgSettings& s = ppg_config().settings;
  if ((err = LoadOptionalProp<uint32_t, unsigned int>(
           node, "ambient_off_dac_na", s.ambient_off_dac_na, false)) != vud::kErrNone ||
      (err = LoadOptionalProp<uint8_t, uint8_t>(node, "fifo_mode", s.fifo_mode, true)) !=
          vud::kErrNone) {
    return err;
  }
  // Read directly as an array of two, so any failure here, a missing property included, ends the
  // load.
  if ((err = node->GetPropArray("tsep_samp", 2, s.tsep_samp.data())) != vud::kErrNone) {
    PW_LOG_ERROR("Failed to load %s: %d", "tsep_samp", static_cast<int>(err));
    return err;
  }
  if ((err = LoadOptionalEnumProp<bool>(node, "ambient_alerts", s.ambient_alerts, false)) !=
      vud::kErrNone) {
    return err;
  }
  // The FIFO parser has to know whether alert tags are in use. Without a device, the choice is
  // merely kept in the settings.
  if (device() != nullptr) return device()->GetFifo().SetUseAmbientDacAlertTag(s.ambient_alerts);
  return vud::kErrNone;
}

// Bits 10 and 13 change together, both set to disable deep sleep and both cleared to allow it. The
// bool result hides the error code, which appears only in the log.
bool Gen2PpgSensor::ConfigureDeepSleep(bool disable) {
  if (register_access() == nullptr) return false;
  const uint32_t bits = (1u << 10) | (1u << 13);
  const vud::VudErr err = UpdateReg24(*register_access(), kActControls, bits, disable ? bits : 0);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to update ACT_CONTROLS", static_cast<int>(err));
    return false;
  }
  PW_LOG_INFO("PPG deep sleep is %s", disable ? "disabled" : "enabled");
  return true;
}

// Uses register_access() without a null check and relies on ConfigureSensor having made it. Fails
// with kErrOutOfRange, before writing anything, when the ambient range is not in the table.
vud::VudErr Gen2PpgSensor::ConfigureAnalogAacm() {
  Io& io = *register_access();
  const PpgSettings& s = ppg_config().settings;
  const AnalogAacmRfConfig* found = nullptr;
  for (const AnalogAacmRfConfig& entry : kAnalogAacmRfConfigs) {
    if (entry.ambient_range_na == s.ioffdac_ambient_range_na) found = &entry;
  }
  if (found == nullptr) {
    PW_LOG_ERROR("err %d: failed to find AnalogAacmRfConfig by ambient range %.2f",
                 static_cast<int>(vud::kErrOutOfRange),
                 static_cast<double>(s.ioffdac_ambient_range_na));
    return vud::kErrOutOfRange;
  }
  // The same four-bit code goes into four fields, at bits 0, 4, 11 and 15. For the 63750 nA range
  // the code is 2, which gives 0x11022.
  const uint32_t rf = found->rf_code & 0xFu;
  vud::VudErr err = WriteReg24(io, kRfAnaControlSt, rf | rf << 4 | rf << 11 | rf << 15);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to write RF_ANA_CONTROL_ST", static_cast<int>(err));
    return err;
  }
  // With second_code 5 and delay_ana_acq 3 this is 0x350, or 0x800350 when the value is also
  // embedded in the FIFO. A delay above 15 loses its upper bits.
  const uint32_t aacm = (found->second_code & 0xFu) << 4 | (s.delay_ana_acq & 0xFu) << 8 |
                        (s.embed_analog_aacm_in_fifo ? 1u << 23 : 0u);
  if ((err = WriteReg24(io, kAnaAacmConfig, aacm)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to update ANA_AACM_CONFIG", static_cast<int>(err));
  }
  return err;
}

// Modes 3, 4 and 5 have settings of their own, and any other mode leaves the timing registers
// alone. Like ConfigureAnalogAacm, it needs register access to be present.
vud::VudErr Gen2PpgSensor::ConfigurePhaseTiming() {
  Io& io = *register_access();
  const PpgSettings& s = ppg_config().settings;
  vud::VudErr err = vud::kErrNone;
  switch (s.phase_timing_mode) {
    case 4:
    case 5: {
      // Each separation is cut to three bits. The pair {2, 5} becomes 2 << 4 | 5 << 10, which is
      // 0x1420.
      const uint32_t set = (static_cast<uint32_t>(s.tsep_samp[0]) & 7u) << 4 |
                           (static_cast<uint32_t>(s.tsep_samp[1]) & 7u) << 10;
      if ((err = UpdateReg24(io, kTiming1, 7u << 4 | 7u << 10, set)) != vud::kErrNone) {
        PW_LOG_ERROR("err %d: Failed to update TIMING1", static_cast<int>(err));
        return err;
      }
      // Bits 10, 11 and 13 select the mode as a group: 11 for mode 4, 13 for mode 5, and 10 for
      // mode 3 below.
      const uint32_t bit = s.phase_timing_mode == 4 ? 1u << 11 : 1u << 13;
      if ((err = UpdateReg24(io, kControl1, 1u << 10 | 1u << 11 | 1u << 13, bit)) !=
          vud::kErrNone) {
        PW_LOG_ERROR("err %d: Failed to update CONTROL1", static_cast<int>(err));
      }
      return err;
    }
    case 3:
      if ((err = UpdateReg24(io, kControl5, 0, 1u << 14)) != vud::kErrNone) {
        PW_LOG_ERROR("err %d: Failed to update CONTROL5", static_cast<int>(err));
        return err;
      }
      if ((err = WriteReg24(io, kTiming2, 0)) != vud::kErrNone) {
        PW_LOG_ERROR("err %d: Failed to write TIMING2", static_cast<int>(err));
        return err;
      }
      // The mode bit comes last, so it is not set if either of the two preparing writes failed.
      if ((err = UpdateReg24(io, kControl1, 0, 1u << 10)) != vud::kErrNone) {
        PW_LOG_ERROR("err %d: Failed to update CONTROL1", static_cast<int>(err));
      }
      return err;
    default:
      return vud::kErrNone;
  }
}

vud::VudErr Gen2PpgSensor::ConfigureSensor() {
  if (register_access() == nullptr) return vud::kErrInvalidState;
  Io& io = *register_access();
  const PpgSettings& s = ppg_config().settings;
  PW_LOG_INFO("Applying PPG calibration");
  vud::VudErr err = WriteReg24(
      io, kControl2, (s.ioffdac_led_polarity & 1u) << 21 | (s.ioffdac_ambient_polarity & 1u) << 22);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to write CONTROL2", static_cast<int>(err));
    return err;
  }
  const float range = s.ioffdac_ambient_range_na;
  // Limits the offset to the full scale. Otherwise a larger value would give a code above 255, and
  // the 0xFF mask would wrap it round to a small one.
  const float magnitude = std::fmin(std::fabs(static_cast<float>(s.ambient_off_dac_na)), range);
  // Scales the offset to 0..255 of the range: 5000 nA in the 15937.5 nA range gives 80. A range of
  // zero or less gives 0 instead of a division by zero.
  const uint32_t code =
      range > 0.0f ? static_cast<uint32_t>(std::round(magnitude * 255.0f / range)) & 0xFFu : 0u;
  // The field holds the count minus one, so four amplifiers are written as 3. A count of 0 is
  // treated like 1, as subtracting would wrap round.
  const uint32_t tias = s.max_tias_per_phase > 0 ? s.max_tias_per_phase - 1u : 0u;
  // The code appears twice, once for each photodiode of the pair, at bits 1 and 10. Code 80 gives
  // 0x140A0 before the amplifier count is added.
  if ((err = WriteReg24(io, kIoffdacPd1To2, code << 1 | code << 10 | (tias & 3u) << 22)) !=
      vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to write IOFFDAC_PD_1TO2", static_cast<int>(err));
    return err;
  }
  const uint32_t disconnect = s.pd_disconnect ? 0xFu << 20 : 0u;
  if ((err = WriteReg24(io, kIoffdacPd3To4, code << 1 | code << 10 | disconnect)) !=
      vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to write IOFFDAC_PD_3TO4", static_cast<int>(err));
    return err;
  }
  // The position in kLedCurrentRanges is itself the register code, so reordering that table
  // changes the current the LEDs get. The index must fit the three bits at 16 to 18.
  int iled_fs = -1;
  for (size_t i = 0; i < std::size(ops::kLedCurrentRanges); ++i) {
    if (ops::kLedCurrentRanges[i] == s.led_current_range_ma) iled_fs = static_cast<int>(i);
  }
  if (iled_fs < 0) {
    PW_LOG_ERROR("err %d: Failed to find ILED_FS range %dmA", static_cast<int>(vud::kErrOutOfRange),
                 s.led_current_range_ma);
    return vud::kErrOutOfRange;
  }
  if ((err = UpdateReg24(io, kControl3, 7u << 16, static_cast<uint32_t>(iled_fs) << 16)) !=
      vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to update CONTROL3", static_cast<int>(err));
    return err;
  }
  // Starts from the widest range in case nothing matches. An unlisted range still ends in an
  // error, but only later, in ConfigureAnalogAacm.
  uint32_t ambient_code = kIOffDacAmbientRanges[std::size(kIOffDacAmbientRanges) - 1].code;
  for (const AmbientRange& entry : kIOffDacAmbientRanges) {
    if (entry.na == range) ambient_code = entry.code;
  }
  // Four copies of the three-bit code, one per amplifier field. Code 3, for 63750 nA, gives 0x6DB.
  uint32_t control5 = ambient_code | ambient_code << 3 | ambient_code << 6 | ambient_code << 9;
  if (s.enable_led_offdac) {
    // One enable bit per amplifier in use, so two amplifiers give 0x300000. The update mask covers
    // all four bits, which clears those of unused amplifiers.
    for (uint32_t i = 0; i < s.max_tias_per_phase && i < 4; ++i) control5 |= 1u << (20 + i);
  }
  if ((err = UpdateReg24(io, kControl5, 0xFFFu | 0xFu << 20, control5)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to update CONTROL5", static_cast<int>(err));
    return err;
  }
  if ((err = UpdateReg24(io, kControl10, 0xFFu, 0x84u)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to update CONTROL10", static_cast<int>(err));
    return err;
  }
  if ((err = WriteReg24(io, kConfigPpgMask, 0x400000)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to write CONFIG_PPG_MASK", static_cast<int>(err));
    return err;
  }
  // Timing mode 3 keeps deep sleep off whatever the setting says.
  if (!ConfigureDeepSleep(s.disable_deep_sleep || s.phase_timing_mode == 3)) {
    return vud::kErrFailure;
  }
  if ((err = ConfigureAnalogAacm()) != vud::kErrNone) return err;
  if ((err = WriteReg24(io, kConfigReconvThr, (s.reconvergence_threshold & 0xFFu) << 4)) !=
      vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to write CONFIG_RECONV_THR", static_cast<int>(err));
    return err;
  }
  // The register takes the exponent of the scale factor: 8 is stored as 3, and a factor that is no
  // power of two is rounded down.
  const uint32_t dre = s.dre_enabled ? (Log2(s.dre_scale_factor) & 7u) << 20 : 0u;
  if ((err = WriteReg24(io, kConfigDre, dre)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to write CONFIG_DRE", static_cast<int>(err));
    return err;
  }
  return ConfigurePhaseTiming();
}

namespace afe4510 {

// aacm_ is built from this object's own configuration, which already exists because base classes
// are constructed before members.
PpgSensorImpl::PpgSensorImpl(GoldenData golden) : golden_(golden), aacm_(ppg_config(), *this) {}

// Control value 0 sends no step to the FIFO, 4 sends every step, and any other value sends step 1
// alone.
bool PpgSensorImpl::HasPhaseStepFifoOutput(const PhaseConfig& phase, uint8_t step) const {
  if (phase.fifo_data_control == 0) return false;
  return step == 1 || phase.fifo_data_control == 4;
}

bool PpgSensorImpl::IsAmbientCancellationRequiredByPhase(const PhaseConfig& phase) const {
  return phase.fifo_data_control == 1 || phase.fifo_data_control == 4;
}

// Without a golden data function the span is empty, so the size check in InitCalibration skips
// calibration.
pw::span<const float> PpgSensorImpl::GetRlpGoldenData(OpticsVendor vendor) {
  return golden_ != nullptr ? golden_(vendor) : pw::span<const float>();
}

vud::VudErr PpgSensorImpl::InitializeLedConfigFromRegistry(vud::VudRegistryNode* node,
                                                           LedConfig& led) {
  const vud::VudErr err = PpgSensor::InitializeLedConfigFromRegistry(node, led);
  if (err != vud::kErrNone) return err;
  return LoadOptionalProp<uint8_t, uint8_t>(node, "tx_p_pin", led.second_channel, false);
}

}  // namespace afe4510
}  // namespace vek::sensors::afe::ti::gen2
