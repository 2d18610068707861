// Runs the LED control loop for a measuring operation and ties it to the PPG configuration.
// AlgorithmImplBase checks the state of an executor and hands over to it: Start builds the
// channels from the operation, the phase configuration and the modes, samples then drive the
// controller, and Stop saves the controller for the next start. The controller answers through
// static callbacks that find the running executor in instance_ and write currents into the phases,
// raising update_pending_, which the sample path reports to the caller. A debug algorithm builds
// phases without control, and a factory hands out both.
#define PW_LOG_MODULE_NAME "CLC"

#include "vek/sensors/afe/ti/clc/algorithm.h"

#include <cstdio>

#include "pw_assert/check.h"
#include "pw_log/log.h"
#include "vek/sensors/prop_loader.h"

namespace vek::sensors::afe::ti::clc {

namespace {

constexpr uint16_t kPhaseTagDre = 1u << 1;
constexpr uint16_t kPhaseTagDrePartner = 1u << 2;

pw::metric::Group& SamplesGroup() {
  static pw::metric::Group group("2");
  static bool added = false;
  if (!added) {
    ClcMetrics().Add(group);
    added = true;
  }
  return group;
}

}  // namespace

vud::VudErr Algorithm::Init(vud::VudWorker* worker, vud::VudRegistryNode* node) {
  if (node == nullptr) return vud::kErrInvalidArg;
  bool bypass = false;
  const vud::VudErr err = LoadOptionalEnumProp<bool>(node, "bypass", bypass, true);
  if (err != vud::kErrNone) return err;
  // Stored only after a good load, and before InternalInit, so a subclass already sees it there.
  bypass_ = bypass;
  return InternalInit(worker, node);
}

vud::VudErr Algorithm::PushPpgSample(cache::PpgInternalSample& sample, bool& update) {
  // Bypassed samples are accepted without being counted, and update keeps the caller's value.
  if (bypass_) return vud::kErrNone;
  return InternalPushPpgSample(sample, update);
}

namespace tarvix {

// --- modes and CTR -----------------------------------------------------------------

vud::VudErr Mode::Init(vud::VudRegistryNode* node) {
  // Filled aside and copied at the end, so a failed load leaves the old configuration whole. A
  // value left unset means that SetChannelMode keeps the channel's own.
  ModeConfig config;
  vud::VudErr err;
  if ((err = LoadOptionalProp<std::optional<uint32_t>, unsigned int>(node, "rf", config.rf,
                                                                     true)) != vud::kErrNone ||
      (err = LoadOptionalProp<std::optional<int32_t>, int>(node, "offset", config.offset, true)) !=
          vud::kErrNone ||
      (err = LoadOptionalProp<std::optional<int32_t>, int>(node, "target", config.target, true)) !=
          vud::kErrNone ||
      (err = LoadOptionalProp<std::optional<int32_t>, int>(
           node, "clc_low_threshold", config.low_threshold, true)) != vud::kErrNone ||
      (err = LoadOptionalProp<std::optional<int32_t>, int>(
           node, "clc_high_threshold", config.high_threshold, true)) != vud::kErrNone ||
      (err = LoadOptionalProp<std::optional<int32_t>, int>(
           node, "clc_raw_saturation_threshold", config.raw_saturation_threshold, true)) !=
          vud::kErrNone) {
    return err;
  }
  config_ = config;
  return vud::kErrNone;
}

// Ring buffer: once full, the newest value overwrites the oldest, and count_ stays at kCapacity.
void CtrTracker::Add(int32_t ctr) {
  values_[next_] = ctr;
  next_ = (next_ + 1) % kCapacity;
  if (count_ < kCapacity) ++count_;
}

// Sums up the run and empties the buffer. With no values the former results stay, which also
// avoids a division by zero. The loop may start at index 0 even after a wrap, as order does not
// matter for these figures.
void CtrTracker::Stop() {
  if (count_ > 0) {
    int64_t sum = 0;
    min_ = INT32_MAX;
    max_ = INT32_MIN;
    for (size_t i = 0; i < count_; ++i) {
      sum += values_[i];
      min_ = std::min(min_, values_[i]);
      max_ = std::max(max_, values_[i]);
    }
    average_ = static_cast<int32_t>(sum / static_cast<int64_t>(count_));
    PW_LOG_INFO("CTR stats: min=%d, max=%d, avg=%d", static_cast<int>(min_), static_cast<int>(max_),
                static_cast<int>(average_));
  }
  count_ = 0;
  next_ = 0;
}

// --- the operation executor ---------------------------------------------------------

OperationExecutor* OperationExecutor::instance_ = nullptr;
OperationExecutor::TraceFunction OperationExecutor::trace_;

// The order matters: InitClc fills the channels, SyncPhasesConfigAndStates overrides them, masking
// then cuts their number, and the contexts are published from what is left.
vud::VudErr OperationExecutor::Start(const ops::Operation& op, bool bypass) {
  op_ = &op;
  bypass_ = bypass;
  mode_cache_ = nullptr;
  // Set before InitClc, whose starting codes arrive through OnSetLedCurrent, where a null
  // instance_ is fatal.
  instance_ = this;
  control_ = afe4xxx_pi_control_s{};
  configured_channels_ = 0;
  clc_tags_ = static_cast<uint8_t>(op.tags() & ops::Operation::default_config().supported_tags);
  vud::VudErr err = vud::kErrNone;
  // In bypass control_ stays zeroed, so there are no channels to step or publish.
  if (!bypass_) {
    InitClc();
    err = SyncPhasesConfigAndStates();
  }
  if (err == vud::kErrNone && (clc_tags_ & ops::kTagChannelMasking) != 0) {
    MaskClcPhases(ppg_config_.active_phase_mask);
  }
  PublishPhaseContexts();
  // Gains, offsets and currents set during the start belong to the starting configuration and are
  // not reported as an update with the first sample.
  update_pending_ = false;
  return err;
}

void OperationExecutor::InitClc() {
  control_.mode_switching_enabled = (clc_tags_ & ops::kTagClcModes) != 0;
  control_.control_enabled = true;
  control_.set_current = &OperationExecutor::OnSetLedCurrent;
  control_.trace = trace_ ? &OperationExecutor::OnTrace : nullptr;
  // The range becomes the full scale that carried codes are divided by: 100 mA gives 100000 uA.
  PW_CHECK_INT_NE(ppg_config_.op.led_current_range_ma, 0, "Zero LED current range");
  control_.state.full_scale_current_ua = ppg_config_.op.led_current_range_ma * 1000u;
  control_.state.sample_period_ns = 0;
  clc_operation_init(&control_, previous_.has_value() ? &*previous_ : nullptr,
                     op_->GetClcInitOperation());
  // Masking lowers num_channels; the full count is kept so that a later, wider mask can bring
  // channels back.
  configured_channels_ = control_.state.num_channels;
}

// Overlays the phase configuration on the table. Gain and offset are taken from it even when 0,
// while target, thresholds, alpha, step factors and mode count only if nonzero. The mode's own
// values are applied last and so win over both.
vud::VudErr OperationExecutor::SyncPhasesConfigAndStates() {
  for (uint8_t i = 0; i < control_.state.num_channels; ++i) {
    afe4xxx_pi_control_channel_state_s& ch = control_.channels[i];
    if (ch.led_phase_index >= kMaxPhases || ch.ambient_phase_index >= kMaxPhases) continue;
    const PhaseConfig& led = ppg_config_.phases[ch.led_phase_index];
    const PhaseConfig& ambient = ppg_config_.phases[ch.ambient_phase_index];
    ch.resistance_ohms = led.tia[0].rf_ohms;
    ch.offset = led.tia[0].offset;
    ch.use_offset = ch.offset != 0;
    ch.ambient_offset = ch.ambient_phase_index != ch.led_phase_index ? ambient.tia[0].offset : 0;
    if (led.target != 0) ch.target_dc = led.target;
    if (led.clc_low_threshold != 0) ch.low_threshold = led.clc_low_threshold;
    if (led.clc_high_threshold != 0) ch.high_threshold = led.clc_high_threshold;
    if (led.clc_raw_saturation_threshold != 0) {
      ch.raw_saturation_threshold = led.clc_raw_saturation_threshold;
    }
    if (led.alpha != 0.0f) ch.alpha = led.alpha;
    if (led.step_size_min != 0.0f) ch.min_step_factor = led.step_size_min;
    if (led.step_size_max != 0.0f) ch.max_step_factor = led.step_size_max;
    if ((clc_tags_ & ops::kTagClcModes) == 0) continue;
    if (led.mode != 0) ch.mode = led.mode;
    if (ch.mode == 0) continue;
    // A mode the algorithm does not have cannot be run: the operation's
    // configuration is refused.
    if (GetModeById(ch.mode) == nullptr) {
      PW_LOG_ERROR("Got unknown CLC mode %d for channel %d", ch.mode, i);
      return vud::kErrInvalidValue;
    }
    ch.mode_switch = &OperationExecutor::OnModeSwitch;
    SetChannelMode(i, ch.mode);
  }
  return vud::kErrNone;
}

// Remembers the last hit, since OnModeSwitch asks on each call; Start clears it. An unknown id
// gives null.
Mode* OperationExecutor::GetModeById(uint8_t id) {
  if (mode_cache_ != nullptr && mode_cache_->id() == id) return mode_cache_;
  for (Mode* mode : modes_) {
    if (mode->id() == id) return mode_cache_ = mode;
  }
  return nullptr;
}

// Puts a mode's values into the channel and, for gain and offset, also into the phases, so that
// the controller reckons with what the phases are set to. Values the mode does not set stay as
// they are. An index beyond the enabled channels is fatal.
void OperationExecutor::SetChannelMode(uint8_t channel_index, uint8_t mode_id) {
  PW_CHECK_INT_LT(channel_index, control_.state.num_channels);
  Mode* mode = GetModeById(mode_id);
  if (mode == nullptr) return;
  afe4xxx_pi_control_channel_state_s& ch = control_.channels[channel_index];
  ch.mode = mode->id();
  const ModeConfig& config = mode->GetConfig();
  if (config.rf.has_value()) {
    ch.resistance_ohms = *config.rf;
    // The ambient reading is subtracted from the LED reading, so both phases need the same gain;
    // the offset below goes to the LED phase alone.
    SetPhaseGain(ch.led_phase_index, *config.rf);
    if (ch.ambient_phase_index != ch.led_phase_index)
      SetPhaseGain(ch.ambient_phase_index, *config.rf);
  }
  if (config.offset.has_value()) {
    ch.offset = *config.offset;
    ch.use_offset = ch.offset != 0;
    SetPhaseOffset(ch.led_phase_index, *config.offset);
  }
  if (config.target.has_value()) ch.target_dc = *config.target;
  if (config.low_threshold.has_value()) ch.low_threshold = *config.low_threshold;
  if (config.high_threshold.has_value()) ch.high_threshold = *config.high_threshold;
  if (config.raw_saturation_threshold.has_value()) {
    ch.raw_saturation_threshold = *config.raw_saturation_threshold;
  }
}

// Does nothing when the gain is already there, so no update is raised without need. Entry 0 stands
// for the whole phase in the comparison, but all entries are written.
void OperationExecutor::SetPhaseGain(size_t index, uint32_t rf) {
  if (index >= kMaxPhases) return;
  PhaseConfig& phase = ppg_config_.phases[index];
  if (phase.tia[0].rf_ohms == rf) return;
  for (TiaPhaseConfig& tia : phase.tia) tia.rf_ohms = rf;
  phase.tia_changed = true;
  update_pending_ = true;
}

void OperationExecutor::SetPhaseOffset(size_t index, int32_t offset) {
  if (index >= kMaxPhases) return;
  PhaseConfig& phase = ppg_config_.phases[index];
  if (phase.tia[0].offset == offset) return;
  for (TiaPhaseConfig& tia : phase.tia) tia.offset = offset;
  phase.tia_update_forced = true;
  update_pending_ = true;
}

void OperationExecutor::SetPhaseCurrent(PhaseConfig& phase, float ma) {
  if (phase.led_current_ma == ma) return;
  phase.led_current_changed = true;
  phase.led_current_ma = ma;
  update_pending_ = true;
}

void OperationExecutor::SetLedCurrent(size_t index, uint8_t code) {
  // Code 255 is the full range: code 51 at 100 mA gives 20 mA.
  const float ma =
      static_cast<float>(code) * static_cast<float>(ppg_config_.op.led_current_range_ma) / 255.0f;
  PhaseConfig& phase = ppg_config_.phases[index];
  SetPhaseCurrent(phase, ma);
  // The two phases of a DRE pair run at one current.
  if ((phase.tags & kPhaseTagDre) != 0 && index + 1 < ppg_config_.phase_count &&
      (ppg_config_.phases[index + 1].tags & kPhaseTagDrePartner) != 0) {
    SetPhaseCurrent(ppg_config_.phases[index + 1], ma);
  }
}

// num_channels can only cut the table's tail, so counting stops at the first channel with a masked
// phase: if only channel 1 of three lacks a phase, just channel 0 runs.
void OperationExecutor::MaskClcPhases(uint32_t phase_mask) {
  if (bypass_) return;
  uint8_t count = 0;
  while (count < configured_channels_) {
    const afe4xxx_pi_control_channel_state_s& ch = control_.channels[count];
    const bool led_in = ch.led_phase_index < 32 && (phase_mask & (1u << ch.led_phase_index)) != 0;
    const bool ambient_in =
        ch.ambient_phase_index < 32 && (phase_mask & (1u << ch.ambient_phase_index)) != 0;
    if (!led_in || !ambient_in) break;
    ++count;
  }
  PW_LOG_INFO("Enable %d of %d CLC channels", count, configured_channels_);
  control_.state.num_channels = count;
}

void OperationExecutor::PublishPhaseContexts() {
  OperationConfig& op = ppg_config_.op;
  op.clc_phase_context_count = 0;
  for (uint8_t i = 0; i < control_.state.num_channels && i < kMaxClcChannels; ++i) {
    const afe4xxx_pi_control_channel_state_s& ch = control_.channels[i];
    op.clc_phase_contexts[i] = {
        ch.led_phase_index,          ch.target_dc, ch.low_threshold, ch.high_threshold,
        ch.raw_saturation_threshold, ch.alpha,     ch.channel_key};
    op.clc_phase_context_count = static_cast<uint8_t>(i + 1);
  }
}

// Applies a changed active_phase_mask while the operation runs. Only the channel count changes, so
// codes and settle states carry on.
vud::VudErr OperationExecutor::Update() {
  if ((clc_tags_ & ops::kTagChannelMasking) == 0) {
    PW_LOG_ERROR("Op%d doesn't support masking", op_ != nullptr ? op_->id() : 0);
    return vud::kErrNotSupported;
  }
  MaskClcPhases(ppg_config_.active_phase_mask);
  update_pending_ = false;
  return vud::kErrNone;
}

vud::VudErr OperationExecutor::Stop() {
  op_ = nullptr;
  if (instance_ == this) instance_ = nullptr;
  // Kept for the next start, which carries codes over by key. A bypassed run has no channels, so
  // the older state is left in place.
  if (!bypass_) previous_ = control_;
  bypass_ = false;
  return vud::kErrNone;
}

void OperationExecutor::ProcessPpgSample(cache::PpgInternalSample& sample, bool& update) {
  if (control_.state.num_channels > 0) {
    // 0xFFFFFF offers mask bits 0 to 23. Only the last sample of a batch makes the controller take
    // a step; the others count towards its time span.
    afe4xxx_pi_control_on_sample(&control_, 0xFFFFFFu, sample.values.data(), sample.last_in_batch);
  }
  if (update_pending_) {
    // Only raised here, not cleared, so a request the caller already holds survives.
    update = true;
    update_pending_ = false;
  }
}

// The controller's callback carries no user pointer, hence the way through instance_. Phase
// numbers start at 1, so 0 becomes index -1 and is rejected with a log entry.
void OperationExecutor::OnSetLedCurrent(afe4xxx_pi_control_s* control, uint8_t phase_number,
                                        uint8_t code) {
  PW_CHECK_NOTNULL(control);
  PW_CHECK_NOTNULL(instance_);
  const int index = static_cast<int>(phase_number) - 1;
  if (index < 0 || static_cast<uint32_t>(index) >= instance_->ppg_config_.phase_count) {
    PW_LOG_ERROR("Got invalid phase id: %d", index);
    return;
  }
  instance_->SetLedCurrent(static_cast<size_t>(index), code);
}

// A nonzero result makes the controller leave the code alone in this step; a mode that is not
// found gives 0, so normal control goes on.
int OperationExecutor::OnModeSwitch(afe4xxx_pi_control_s* control,
                                    afe4xxx_pi_control_channel_state_s* channel, bool saturated,
                                    int32_t ctr, int32_t ambient, int32_t led) {
  (void)saturated;
  PW_CHECK_NOTNULL(control);
  PW_CHECK_NOTNULL(channel);
  PW_CHECK_NOTNULL(instance_);
  Mode* mode = instance_->GetModeById(channel->mode);
  return mode != nullptr ? mode->ExecuteLedModeSwitch(control, channel, ctr, ambient, led) : 0;
}

void OperationExecutor::OnTrace(const afe4xxx_pi_control_channel_state_s* channel,
                                const afe4xxx_pi_control_sample_s* sample) {
  PW_CHECK_NOTNULL(channel);
  PW_CHECK_NOTNULL(sample);
  if (trace_) trace_(vud::VudGetCurrentTimeNs(), *channel, *sample);
}

void OperationExecutor::RegisterClcTrace(TraceFunction&& trace) {
  // Kept for the next start when no executor runs.
  trace_ = std::move(trace);
  // A running executor is switched over at once, since its control took its trace pointer at the
  // start.
  if (instance_ != nullptr) instance_->control_.trace = &OperationExecutor::OnTrace;
}

void OperationExecutor::UnregisterClcTrace() {
  trace_ = nullptr;
  if (instance_ != nullptr) instance_->control_.trace = nullptr;
}

// --- the id-2 algorithm ---------------------------------------------------------------

vud::VudErr AlgorithmImplBase::InternalInit(vud::VudWorker* worker, vud::VudRegistryNode* node) {
  OperationExecutor& executor = GetOpExecutor();
  vud::VudErr err = executor.Init(worker, node);
  if (err != vud::kErrNone) return err;
  const pw::span<Mode* const> modes = GetModes();
  executor.SetModes(modes);
  // Without modes the node needs no "modes" child; with them, a missing child is an error.
  if (modes.empty()) return vud::kErrNone;
  refcount::reffed_ptr<vud::VudRegistryNode> modes_node;
  if ((err = node->FindChild("modes", &modes_node)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Modes node '%s/%s' is not valid", static_cast<int>(err), node->name(),
                 "modes");
    return err;
  }
  for (Mode* mode : modes) {
    // Room for three digits and the terminator, so ids 0 to 255 fit.
    char name[4];
    std::snprintf(name, sizeof(name), "%d", mode->id());
    refcount::reffed_ptr<vud::VudRegistryNode> child;
    if ((err = modes_node->FindChild(name, &child)) != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Node '%s/%d' not valid", static_cast<int>(err), "modes", mode->id());
      return err;
    }
    if ((err = mode->Init(child.get())) != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Failed to init mode %d", static_cast<int>(err), mode->id());
      return err;
    }
  }
  return vud::kErrNone;
}

vud::VudErr AlgorithmImplBase::InternalStart(const ops::OperationExecutionContext& context) {
  if (context.operation == nullptr) {
    PW_LOG_ERROR("Failed to get an op");
    return vud::kErrInvalidArg;
  }
  return GetOpExecutor().Start(*context.operation, bypass_);
}

vud::VudErr AlgorithmImplBase::InternalUpdate(const ops::OperationExecutionContext& context) {
  OperationExecutor& executor = GetOpExecutor();
  if (!executor.IsActive()) {
    PW_LOG_ERROR("No active op found");
    return vud::kErrInvalidArg;
  }
  // The update must name the operation that is running; the two are compared by pointer.
  if (context.operation != executor.operation()) {
    PW_LOG_ERROR("Got unexpected Op%d instead of Op%d",
                 context.operation != nullptr ? context.operation->id() : 0,
                 executor.operation()->id());
    return vud::kErrInvalidArg;
  }
  return executor.Update();
}

// Stopping an idle executor counts as success, so a repeated stop does no harm.
vud::VudErr AlgorithmImplBase::InternalStop() {
  OperationExecutor& executor = GetOpExecutor();
  return executor.IsActive() ? executor.Stop() : vud::kErrNone;
}

vud::VudErr AlgorithmImplBase::InternalPushPpgSample(cache::PpgInternalSample& sample,
                                                     bool& update) {
  VEK_AFE_COUNTER(SamplesGroup, samples_processed, "samples_processed");
  OperationExecutor& executor = GetOpExecutor();
  if (!executor.IsActive()) {
    PW_LOG_ERROR("No active op found");
    return vud::kErrInvalidArg;
  }
  samples_processed.Increment();
  executor.ProcessPpgSample(sample, update);
  return vud::kErrNone;
}

// Must follow a start: an inactive executor is fatal. The controller gets the full period, while
// update_duration_ns_ is what remains after one PRF duration: 40 ms less 10 ms leaves 30 ms. If
// the PRF duration is longer than the period, the full period stays and the case is counted.
void AlgorithmImplBase::SetPpgEffectiveSamplingPeriodNs(int64_t period_ns) {
  VEK_AFE_COUNTER(ClcMetrics, invalid_prf_duration, "invalid_prf_duration");
  OperationExecutor& executor = GetOpExecutor();
  PW_CHECK(executor.IsActive());
  executor.control().state.sample_period_ns = period_ns;
  const int64_t prf = executor.operation()->GetPrfDurationNs();
  update_duration_ns_ = period_ns;
  if (prf != 0) {
    if (period_ns >= prf) {
      update_duration_ns_ = period_ns - prf;
    } else {
      PW_LOG_WARN("Got too big PRF period %lluns", static_cast<unsigned long long>(prf));
      invalid_prf_duration.Increment();
    }
  }
  PW_LOG_INFO("Update duration is %lluns", static_cast<unsigned long long>(update_duration_ns_));
}

}  // namespace tarvix

namespace gen2::tarvix {

vud::VudErr OperationExecutorImpl::Init(vud::VudWorker* worker, vud::VudRegistryNode* node) {
  vud::VudErr err = OperationExecutor::Init(worker, node);
  if (err != vud::kErrNone) return err;
  // Both properties are read before either is stored, so a failed load changes neither member.
  uint8_t mode = 0;
  int32_t threshold = 400;
  if ((err = LoadOptionalProp<uint8_t, uint8_t>(node, "ctr_mode", mode, false)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: failed to load [%s]", static_cast<int>(err), "ctr_mode");
    return err;
  }
  if ((err = LoadOptionalProp<int32_t, int>(node, "ctr_threshold", threshold, true)) !=
      vud::kErrNone) {
    PW_LOG_ERROR("err %d: failed to load [%s]", static_cast<int>(err), "ctr_threshold");
    return err;
  }
  ctr_mode_ = mode;
  ctr_threshold_ = threshold;
  return vud::kErrNone;
}

vud::VudErr OperationExecutorImpl::Stop() {
  const vud::VudErr err = OperationExecutor::Stop();
  // Runs even if the base reported an error, so the next run starts with an empty tracker.
  ctr_tracker_.Stop();
  return err;
}

}  // namespace gen2::tarvix

// --- the debug algorithm ----------------------------------------------------------------

namespace debug {

vud::VudErr AlgorithmImpl::InternalInit(vud::VudWorker* worker, vud::VudRegistryNode* node) {
  (void)worker;
  PhaseConfig phase;
  const vud::VudErr err = LoadPhaseConfigFromRegistry(node, phase);
  if (err != vud::kErrNone) return err;
  template_ = phase;
  return vud::kErrNone;
}

// Rebuilds the phases from the configured LEDs, one for each that has a tx pin and a current limit
// and is enabled. With three LEDs and the second disabled, phases 0 and 1 take LEDs 0 and 2 and
// the mask is 0b11.
vud::VudErr AlgorithmImpl::InternalStart(const ops::OperationExecutionContext& context) {
  (void)context;
  // Makes PushPpgSample return early, as there is no control loop here.
  bypass_ = true;
  PpgConfig& config = ppg_config();
  config.phase_count = 0;
  config.active_phase_mask = 0;
  for (uint8_t i = 0; i < config.led_count && i < config.leds.size(); ++i) {
    const LedConfig& led = config.leds[i];
    if (led.tx_pin() == 0 || led.max_current_ma == 0 || !led.enabled) continue;
    if (config.phase_count >= kMaxPhases) {
      PW_LOG_ERROR("Failed to set phase %d", static_cast<int>(config.phase_count));
      return vud::kErrInvalidValue;
    }
    PhaseConfig& phase = config.phases[config.phase_count];
    // The template is copied first, since it would overwrite led_id.
    phase = template_;
    phase.led_id = i;
    config.active_phase_mask |= 1u << config.phase_count;
    ++config.phase_count;
  }
  if (config.phase_count == 0) {
    PW_LOG_ERROR("No phases found");
    return vud::kErrInvalidArg;
  }
  return vud::kErrNone;
}

}  // namespace debug

// --- the factory ----------------------------------------------------------------------

void AlgorithmDeleter::operator()(Algorithm* algorithm) const {
  // Only an instance marked as owned goes back to the factory; the board's own algorithm is left
  // alone.
  if (algorithm != nullptr && owned && factory != nullptr) factory->Destroy(algorithm);
}

Algorithm* AlgorithmFactoryImpl::Create(uint8_t id, bool& owned) {
  owned = false;
  if (id == kAlgorithmTarvix) return &board_;
  if (id == kAlgorithmDebug) {
    // emplace ends any earlier debug instance, so a pointer from a former call is no longer valid.
    debug_.emplace(board_.ppg_config());
    owned = true;
    return &*debug_;
  }
  return nullptr;
}

// Acts only on the live debug instance; another pointer, or a second call, is ignored.
void AlgorithmFactoryImpl::Destroy(Algorithm* algorithm) {
  if (debug_.has_value() && algorithm == &*debug_) debug_.reset();
}

}  // namespace vek::sensors::afe::ti::clc
