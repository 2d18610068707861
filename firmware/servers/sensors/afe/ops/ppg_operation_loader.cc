// Turns one operation's registry options, phase definitions and channel rows into the settings
// held in config_. Load copies the phases first, then trims rows and phases to the requested
// channels and fills in the LED and operation fields. Update changes only the channel selection of
// the loaded operation, starting again from the phase mask that Load saved, and Reset forgets the
// operation. A Load that returns an error can leave config_ partly written, so its contents count
// only after kErrNone.
#define PW_LOG_MODULE_NAME "AFE"

#include "vek/sensors/afe/ti/ops/ppg_operation_loader.h"

#include <algorithm>

#include "pw_assert/check.h"
#include "pw_log/log.h"

namespace vek::sensors::afe::ti::ops {
namespace {

// Bit in a phase's own tags, a separate set from the operation's tags, where bit 1 stands for
// closed-loop modes.
constexpr uint16_t kDreTag = 1u << 1;

}  // namespace

// Three phases give phase_count 3 and active_phase_mask 0x7. An operation without phases succeeds
// with both at 0.
vud::VudErr PpgOperationLoader::InitPhases(const Operation& op) {
  PhaseConfigIterator phases = op.GetPhaseConfigIterator();
  config_.phase_count = 0;
  config_.active_phase_mask = 0;
  uint16_t tags = 0;
  uint8_t max_tias = 0;
  size_t index = 0;
  for (const PhaseConfig* phase = phases.Next(); phase != nullptr; phase = phases.Next(), ++index) {
    if (index >= kMaxPhases) {
      PW_LOG_ERROR("Failed to set phase %d", static_cast<int>(index));
      return vud::kErrInvalidValue;
    }
    config_.phases[index] = *phase;
    config_.phase_count = static_cast<uint32_t>(index + 1);
    config_.active_phase_mask |= 1u << index;
    tags |= phase->tags;
    max_tias = std::max(max_tias, phase->tia_count);
  }
  // A phase that does not parse also ends the loop, so without this check a cut-off list would
  // pass as a complete one.
  if (phases.failed()) {
    PW_LOG_ERROR("Failed to load phase config");
    return vud::kErrInvalidArg;
  }
  config_.settings.max_tias_per_phase = max_tias;
  // One phase with the tag is enough to switch this on for the whole operation.
  config_.settings.dre_enabled = (tags & kDreTag) != 0;
  // Saved before channel trimming clears bits, so that Update can bring back phases an earlier
  // mask had removed.
  loaded_phase_mask_ = config_.active_phase_mask;
  return vud::kErrNone;
}

void PpgOperationLoader::AdjustEffectiveChannels(const Operation& op, uint16_t mask) {
  const pw::span<const ChannelContext> rows = op.GetChannelContexts();
  size_t kept = 0;
  while (kept < rows.size() && (rows[kept].channel_bits & mask) != 0) ++kept;
  config_.op.channel_contexts = rows.first(kept);
  for (size_t i = kept; i < rows.size(); ++i) {
    const ChannelContext& row = rows[i];
    // The bound keeps the shift within 32 bits, as wider shifts are undefined. With phases 0x7
    // active, dropping a row on phase 2 leaves 0x3.
    if (row.phase_id < 32) config_.active_phase_mask &= ~(1u << row.phase_id);
    for (int8_t ambient : row.ambient_phase_ids) {
      // Negative ids name no ambient phase and are skipped.
      if (ambient >= 0 && ambient < 32) config_.active_phase_mask &= ~(1u << ambient);
    }
  }
}

vud::VudErr PpgOperationLoader::Load(const OperationExecutionContext& context, bool low_ctr) {
  PW_CHECK_NOTNULL(context.operation);
  const Operation& op = *context.operation;
  context_ = context;
  tags_ = static_cast<uint8_t>(op.tags() & Operation::default_config().supported_tags);
  const bool masking = (tags_ & kTagChannelMasking) != 0;
  // Without the masking tag only the operation's full channel mask is accepted.
  if (context.channel_mask != op.GetSupportedChannelMask() && !masking) {
    PW_LOG_ERROR("Op%d doesn't support masking", op.id());
    return vud::kErrNotSupported;
  }
  vud::VudErr err = InitPhases(op);
  if (err != vud::kErrNone) return err;
  const uint16_t range = low_ctr ? op.low_ctr_led_current_range() : op.led_current_range();
  config_.op.channel_contexts = op.GetChannelContexts();
  // Must follow InitPhases, which sets the full phase mask that this call clears bits from.
  if (masking) AdjustEffectiveChannels(op, context.channel_mask);
  uint16_t iled_fs = 0;
  for (uint16_t candidate : kLedCurrentRanges) {
    // Takes the first candidate whose double covers the range: a range of 100 needs a candidate of
    // at least 50.
    if (2u * candidate >= range) {
      iled_fs = candidate;
      break;
    }
  }
  if (iled_fs == 0) {
    PW_LOG_ERROR("Failed to match op's LED current range %dmA", range);
    return vud::kErrInvalidArg;
  }
  PW_LOG_INFO("Matched ILED_FS: %dmA", iled_fs);
  PpgSettings& settings = config_.settings;
  settings.led_current_range_ma = static_cast<uint8_t>(iled_fs);
  settings.use_ambient_dac_for_led = (tags_ & kTagAmbientDacForLed) != 0;
  settings.period_factor = op.period_factor();
  settings.phase_timing_mode = op.phase_timing_mode();
  settings.led_driver_threshold = op.led_driver_threshold();
  OperationConfig& op_config = config_.op;
  op_config.id = op.id();
  op_config.channel_mask = context.channel_mask;
  op_config.sensor_mask = op.sensor_mask();
  op_config.rev_major = op.rev_major();
  op_config.rev_minor = op.rev_minor();
  op_config.effective_led_current_range_ma = range;
  // This limit comes from the operation itself and is separate from the registry range stored just
  // above. If it is 0, the full scale already in config_ stays.
  op_config.led_current_range_ma = op.GetMaxLedCurrentMilliamps(low_ctr);
  // The phase registers code LED currents against the closed loop's range.
  if (op_config.led_current_range_ma != 0) {
    config_.led_full_scale_ma = op_config.led_current_range_ma;
  }
  config_.dual_driver_threshold_ma = op.led_driver_threshold();
  PW_LOG_INFO("Op%d: channels=0x%lX, phases=0x%lX, tags=0x%lX, low CTR(%d)", op.id(),
              static_cast<unsigned long>(context.channel_mask),
              static_cast<unsigned long>(config_.active_phase_mask),
              static_cast<unsigned long>(tags_), low_ctr ? 1 : 0);
  return vud::kErrNone;
}

// Needs an earlier Load, since the check above all else stops the program when no operation is
// set, as after Reset. Phases are not read from the registry again.
vud::VudErr PpgOperationLoader::Update(uint16_t channel_mask) {
  PW_CHECK_NOTNULL(context_.operation);
  const Operation& op = *context_.operation;
  if ((tags_ & kTagChannelMasking) == 0) {
    PW_LOG_ERROR("Op%d doesn't support masking", op.id());
    return vud::kErrNotSupported;
  }
  context_.channel_mask = channel_mask;
  // Restored first because trimming only clears bits; otherwise widening the mask could not
  // re-enable a phase.
  config_.active_phase_mask = loaded_phase_mask_;
  AdjustEffectiveChannels(op, channel_mask);
  config_.op.channel_mask = channel_mask;
  PW_LOG_INFO("Updated Op%d: channels=0x%lX, phases=0x%lX", op.id(),
              static_cast<unsigned long>(channel_mask),
              static_cast<unsigned long>(config_.active_phase_mask));
  return vud::kErrNone;
}

// The phase slots and phase_count keep their old contents; the zero active mask is what deselects
// them.
void PpgOperationLoader::Reset() {
  context_ = {};
  tags_ = 0;
  loaded_phase_mask_ = 0;
  config_.op = OperationConfig{};
  config_.active_phase_mask = 0;
  PpgSettings& settings = config_.settings;
  settings.max_tias_per_phase = 1;
  settings.use_ambient_dac_for_led = false;
  settings.dre_enabled = false;
  settings.period_factor = 1;
  settings.phase_timing_mode = Operation::default_config().phase_timing_mode;
  settings.led_driver_threshold = Operation::default_config().led_driver_threshold;
}

}  // namespace vek::sensors::afe::ti::ops
