// Measures TIA channel offsets and gain words for the front end and writes them to its calibration
// registers. ManagerImpl picks a handler from the registry, starts it when a loaded phase asks for
// calibration and passes it sample frames while it is active. The dynamic handler replaces the
// shared configuration's phases with two of its own, averages frames at one gain after another,
// and tells a listener about start, stage changes and stop. Results stay in memory when the last
// stage ends; the next request writes them. PpgCalibrationAdapter is separate and reads optics
// factory data from the registry.
#define PW_LOG_MODULE_NAME "PPG"

#include "vek/sensors/afe/ti/ppg/aacm_calibration.h"

#include <cstring>

#include "pw_log/log.h"
#include "vek/sensors/afe/ti/io_impl.h"

namespace vek::sensors::afe::ti {
namespace gen2::aacm_calibration {

constexpr uint16_t kChannelOffsetTia1To2 = 0x93;
constexpr uint16_t kChannelOffsetTia3To4 = 0x94;
// First of a run of registers, one per gain stage; the offset registers above hold two TIAs each.
constexpr uint16_t kConfigGainCalib = 0xA0;

// Marks all words as unmeasured, which makes the update methods refuse to write until a
// calibration has filled them.
vud::VudErr Handler::Init() {
  gain_words_.fill(kUnmeasured);
  channel_offsets_.fill(kUnmeasured);
  return vud::kErrNone;
}

// Gains are written only after both offset registers succeeded.
vud::VudErr Handler::UpdateWords() {
  const vud::VudErr err = UpdateChannelOffsets();
  return err != vud::kErrNone ? err : UpdateGains();
}

// All four values are checked before the first write, so an incomplete calibration never reaches
// the chip.
vud::VudErr Handler::UpdateChannelOffsets() {
  for (size_t t = 0; t < channel_offsets_.size(); ++t) {
    if (channel_offsets_[t] == kUnmeasured) {
      PW_LOG_ERROR("Got invalid CHANNEL_OFFSET_TIA%d value", static_cast<int>(t + 1));
      return vud::kErrInvalidArg;
    }
  }
  if (io_ == nullptr) return vud::kErrInvalidState;
  // The lower-numbered TIA takes bits 0-11 and the next one bits 12-23. Offsets of 100 and 100
  // pack to 0x064064.
  auto pair = [this](size_t first) {
    return (uint32_t{channel_offsets_[first]} & 0xFFFu) |
           (uint32_t{channel_offsets_[first + 1]} & 0xFFFu) << 12;
  };
  vud::VudErr err = WriteReg24(*io_, kChannelOffsetTia1To2, pair(0));
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: failed to write CHANNEL_OFFSET_TIA1TO2", static_cast<int>(err));
    return err;
  }
  if ((err = WriteReg24(*io_, kChannelOffsetTia3To4, pair(2))) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: failed to write CHANNEL_OFFSET_TIA3TO4", static_cast<int>(err));
  }
  return err;
}

vud::VudErr Handler::UpdateGains() {
  for (size_t i = 0; i < gain_words_.size(); ++i) {
    if (gain_words_[i] == kUnmeasured) {
      PW_LOG_ERROR("Got invalid CONFIG_GAIN_CALIB_%d value", static_cast<int>(i));
      return vud::kErrInvalidArg;
    }
  }
  if (io_ == nullptr) return vud::kErrInvalidState;
  for (size_t i = 0; i < gain_words_.size(); ++i) {
    // The gain word starts at bit 13: 40 becomes 0x50000. ProcessSample keeps 11 bits per reading,
    // so the shifted average fits in 24 bits.
    const vud::VudErr err = WriteReg24(*io_, static_cast<uint16_t>(kConfigGainCalib + i),
                                       (uint32_t{gain_words_[i]} << 13) & 0xFFFFFFu);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: failed to write CONFIG_GAIN_CALIB(%d)", static_cast<int>(err),
                   static_cast<int>(i));
      return err;
    }
  }
  return vud::kErrNone;
}

vud::VudErr DynamicHandlerImpl::Init() {
  stage_ = 0;
  return Handler::Init();
}

// Leaves stage_ alone. With frames_ back at 0, the next frame is again treated as the settling
// one.
void DynamicHandlerImpl::ClearStage() {
  frames_ = 0;
  gain_sums_.fill(0);
  offset_sums_.fill(0);
}

// Without a request nothing happens, even if results exist. With finished results it writes them
// and does not measure again. Otherwise it begins the current stage from its first frame.
vud::VudErr DynamicHandlerImpl::Start(bool start) {
  if (!start) return vud::kErrNone;
  if (state_ == kDone) return UpdateWords();
  state_ = kActive;
  ClearStage();
  // The listener is told while config_ still holds the operation's phases; the next call
  // overwrites them.
  listener_.OnAacmCalibrationStart();
  return ConfigureActiveStage();
}

// Tagged as an LED phase but driven with 0 mA, so the two calibration phases differ in their
// offset alone.
PhaseConfig DynamicHandlerImpl::CreateBasePhase(uint32_t gain_ohms, int32_t offset) {
  PhaseConfig phase;
  phase.led_id = 0;
  phase.tia_count = 4;
  for (TiaPhaseConfig& tia : phase.tia) {
    tia = TiaPhaseConfig{};
    tia.rf_ohms = gain_ohms;
    tia.cf_pf = 10.0f;
    tia.offset = offset;
  }
  phase.phase_filter = 0;
  phase.adc_averages = 1;
  phase.led_current_ma = 0.0f;
  phase.pulse_width_us = 0.0f;
  phase.fifo_data_control = 1;
  phase.tags = PhaseConfig::kTagLed;
  phase.steps = 0b0010;
  return phase;
}

vud::VudErr DynamicHandlerImpl::ConfigureActiveStage() {
  config_.settings.max_tias_per_phase = 4;
  config_.settings.pd_disconnect = true;
  config_.settings.ioffdac_led_polarity = 0;
  const uint32_t gain = kStageGainsOhms[stage_ < kStageGainsOhms.size() ? stage_ : 0];
  // One DAC step, truncated: a range of 63750 nA gives 124.75 and so 124.
  const int32_t step = static_cast<int32_t>(config_.settings.ioffdac_led_range_na / 511.0);
  config_.phases[0] = CreateBasePhase(gain, 0);
  config_.phases[1] = CreateBasePhase(gain, step);
  // Count and mask must match the two new phases. These do not carry the calibration tag, so a
  // later request has to come from a freshly loaded configuration.
  config_.phase_count = 2;
  config_.active_phase_mask = 0b11;
  return vud::kErrNone;
}

vud::VudErr DynamicHandlerImpl::ProcessSample(const cache::PpgInternalSample& sample) {
  if (frames_ == 0) {
    frames_ = 1;  // the stage's first frame settles; it is not used
    return vud::kErrNone;
  }
  const auto& v = sample.values;
  for (size_t t = 0; t < 4; ++t) {
    // Values 0-3 are the four TIAs without the DAC step and 4-7 the same TIAs with it. Their
    // difference, taken from bit 10 up, is the gain reading.
    gain_sums_[t] += (static_cast<uint32_t>(v[4 + t] - v[t]) >> 10) & 0x7FFu;
    if (stage_ == 0) offset_sums_[t] += (v[t] >> 10) & 0xFFF;
  }
  // Read before the increment, this is the number of frames summed so far: the settling frame set
  // the counter to 1, so the first used frame sees n = 1.
  const uint32_t n = frames_;
  ++frames_;
  if (frames_ < kFramesPerStage) return vud::kErrNone;
  if (stage_ == 0) {
    for (size_t t = 0; t < 4; ++t) {
      const int32_t offset = offset_sums_[t] / static_cast<int32_t>(n);
      channel_offsets_[t] = static_cast<uint16_t>(static_cast<int16_t>(offset));
      PW_LOG_INFO("CHANNEL_OFFSET_TIA%d: %d", static_cast<int>(t + 1), static_cast<int>(offset));
    }
  }
  const uint32_t sum = gain_sums_[0] + gain_sums_[1] + gain_sums_[2] + gain_sums_[3];
  // Averages over four TIAs and n frames. Four frames with 40 counts on each TIA sum to 640, and
  // 640 / 16 is 40.
  gain_words_[stage_] = static_cast<uint16_t>(sum / (4 * n));
  PW_LOG_INFO("GAIN_CALIB_LED_DC_%dK: %d", static_cast<int>(kStageGainsOhms[stage_] / 1000),
              static_cast<int>(gain_words_[stage_]));
  ClearStage();
  // Must come before OnStageCompleted, which reads the gain of the stage about to run.
  ++stage_;
  if (stage_ < kStageGainsOhms.size()) {
    OnStageCompleted();
  } else {
    state_ = kDone;
    listener_.OnAacmCalibrationStop();
  }
  return vud::kErrNone;
}

void DynamicHandlerImpl::OnStageCompleted() {
  const uint32_t gain = kStageGainsOhms[stage_];
  for (uint32_t p = 0; p < config_.phase_count && p < kMaxPhases; ++p) {
    for (TiaPhaseConfig& tia : config_.phases[p].tia) tia.rf_ohms = gain;
    // The flag makes PhaseManagerImpl::Update write the new gain while the phases keep their
    // slots.
    config_.phases[p].tia_changed = true;
  }
  listener_.OnAacmCalibrationStageCompleted();
}

// The property is required here. A failed read or an unknown id returns before the current handler
// is touched.
vud::VudErr ManagerImpl::Configure(vud::VudRegistryNode* node) {
  if (node == nullptr) return vud::kErrInvalidArg;
  int id = 0;
  vud::VudErr err = node->GetPropValue("aacm_calib_handler", &id);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to load '%s'", static_cast<int>(err), "aacm_calib_handler");
    return err;
  }
  if (id != Handler::kNoop && id != Handler::kDynamic) {
    PW_LOG_ERROR("err %d: Got unknown aacm_calib_handler %d",
                 static_cast<int>(vud::kErrInvalidValue), id);
    return vud::kErrInvalidValue;
  }
  // Reconfiguring with the same id keeps the handler and the words it has measured; changing the
  // id destroys both.
  if (handler() != nullptr && handler()->id() == id) return vud::kErrNone;
  if (id == Handler::kDynamic) {
    handler_.emplace<DynamicHandlerImpl>(io_, config_, listener_);
  } else {
    handler_.emplace<NoopHandlerImpl>(io_);
  }
  if ((err = handler()->Init()) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to init", static_cast<int>(err));
  }
  return err;
}

// Null until Configure has picked a handler. The pointer stops being valid when Configure replaces
// it.
Handler* ManagerImpl::handler() {
  if (auto* dynamic = std::get_if<DynamicHandlerImpl>(&handler_)) return dynamic;
  if (auto* noop = std::get_if<NoopHandlerImpl>(&handler_)) return noop;
  return nullptr;
}

const Handler* ManagerImpl::handler() const { return const_cast<ManagerImpl*>(this)->handler(); }

vud::VudErr ManagerImpl::Calibrate() {
  Handler* current = handler();
  if (current == nullptr) return vud::kErrNone;
  bool requested = false;
  // Looks at all loaded phases, whether or not the active mask includes them.
  for (uint32_t p = 0; p < config_.phase_count && p < kMaxPhases; ++p) {
    if ((config_.phases[p].tags & kPhaseTagAacmCalibration) != 0) requested = true;
  }
  return current->Start(requested);
}

bool ManagerImpl::IsActive() const {
  const Handler* current = handler();
  return current != nullptr && current->IsActive();
}

// Frames that arrive while no calibration runs are ignored and count as success, so callers need
// not check first.
vud::VudErr ManagerImpl::ProcessSample(cache::PpgInternalSample& sample) {
  Handler* current = handler();
  return current != nullptr && current->IsActive() ? current->ProcessSample(sample) : vud::kErrNone;
}

}  // namespace gen2::aacm_calibration

vud::VudErr PpgCalibrationAdapter::Init() {
  return vud::VudRegistryMgr::FindNodeByPath(kRootPath, &root_);
}

vud::VudErr PpgCalibrationAdapter::GetSubNode(
    const char* name, refcount::reffed_ptr<vud::VudRegistryNode>& node) const {
  if (!root_) return vud::kErrNotFound;
  const vud::VudErr err = root_->FindChild(name, &node);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to find '%s/%s' sub-node", static_cast<int>(err), kRootPath, name);
  }
  return err;
}

// Unlike the vendor lookup below, this has no fallback: without factory data it returns
// kErrNotFound.
vud::VudErr PpgCalibrationAdapter::GetRlpData(float* values, uint32_t count) const {
  refcount::reffed_ptr<vud::VudRegistryNode> node;
  const vud::VudErr err = GetSubNode("rlp", node);
  if (err != vud::kErrNone) return err;
  return node->GetPropArray("rlp", count, values);
}

// The default applies only when the factory root is absent. With a root present, a missing node or
// property or an unknown name is an error and `vendor` keeps its old value.
vud::VudErr PpgCalibrationAdapter::GetOpticsVendorByNodeName(const char* name,
                                                             OpticsVendor& vendor) const {
  if (!root_) {
    vendor = OpticsVendor::kOsram;
    return vud::kErrNone;
  }
  refcount::reffed_ptr<vud::VudRegistryNode> node;
  vud::VudErr err = GetSubNode(name, node);
  if (err != vud::kErrNone) return err;
  vud::VudRegistryPropValue text;
  if ((err = node->GetPropValue("vendor", &text)) != vud::kErrNone) return err;
  // strcmp needs a valid string, so a null text is replaced first.
  const char* value = text.Get() != nullptr ? text.Get() : "";
  if (std::strcmp(value, "OSRAM") == 0) {
    PW_LOG_INFO("Got %s vendor OSRAM", name);
    vendor = OpticsVendor::kOsram;
  } else if (std::strcmp(value, "LEXTAR") == 0) {
    PW_LOG_INFO("Got %s vendor LEXTAR", name);
    vendor = OpticsVendor::kLextar;
  } else {
    PW_LOG_ERROR("Got unknown optics vendor: %s", value);
    return vud::kErrInvalidArg;
  }
  return vud::kErrNone;
}

}  // namespace vek::sensors::afe::ti
