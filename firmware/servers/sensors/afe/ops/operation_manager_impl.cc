#define PW_LOG_MODULE_NAME "AFE"

#include "vek/sensors/afe/ti/ops/operation_manager_impl.h"

#include "pw_log/log.h"
#include "vek/sensors/prop_loader.h"

namespace vek::sensors::afe::ti::ops {
namespace {

constexpr uint32_t Bit(int n) { return 1u << n; }
constexpr SensorMask kPpg = SensorBit(SensorType::kPpg);
constexpr SensorMask kEcg = SensorBit(SensorType::kEcg);
constexpr SensorMask kEda = SensorBit(SensorType::kGsr);

MatchResult Full(Operation* op) {
  return {op, op != nullptr ? op->GetSupportedChannelMask() : uint16_t{0}};
}

}  // namespace

// --- matcher ---------------------------------------------------------------------

Operation* OperationMatcher::GetEnabledOperationById(OperationId id) const {
  for (Operation* op : registry_.GetOperations()) {
    if (op->id() == id) return op->enabled() ? op : nullptr;
  }
  return nullptr;
}

Operation* OperationMatcher::GetEnabledOperationByGsrStatus(OperationId plain, OperationId with_gsr,
                                                            bool gsr) const {
  if (gsr) {
    if (Operation* op = GetEnabledOperationById(with_gsr)) return op;
  }
  return GetEnabledOperationById(plain);
}

Operation* OperationMatcher::GetExerciseOperation(bool gsr, SensorMask sensors) const {
  const auto [plain, with_gsr] = GetExerciseOperationIds();
  return GetEnabledOperationByGsrStatus(plain, with_gsr, gsr && (sensors & kEda) != 0);
}

Operation* OperationMatcher::GetAllDayOp(SensorMask sensors) const {
  return GetEnabledOperationByGsrStatus(100, 110, (sensors & kEda) != 0);
}

bool OperationMatcher::IsSleepActive(const std::array<uint32_t, 4>& leds) {
  return (leds[2] & Bit(3)) != 0 || (leds[1] & Bit(4)) != 0;
}

MatchResult OperationMatcher::Match(const PpgClientSessions& sessions, SensorMask sensors) const {
  std::array<uint32_t, 4> leds{};
  uint32_t clients = 0;
  uint32_t channels = 0;
  bool gsr = false;
  for (size_t i = 0; i < sessions.size(); ++i) {
    const PpgClientSession& session = sessions[i];
    if (!session.active) continue;
    for (size_t l = 0; l < leds.size(); ++l) {
      leds[l] |= session.led_channel_masks[l] & kChannelMaskBits;
      channels |= session.led_channel_masks[l] & kChannelMaskBits;
    }
    clients |= 1u << i;
    gsr = gsr || session.gsr_enforced;
  }
  PW_LOG_INFO("Matching op: clients(0x%lX), sensors(0x%lX), channels(0x%lX), GSR(%d)",
              static_cast<unsigned long>(clients), static_cast<unsigned long>(sensors),
              static_cast<unsigned long>(channels), gsr ? 1 : 0);
  for (size_t l = 0; l < leds.size(); ++l) {
    if (leds[l] != 0) {
      PW_LOG_INFO("LED channel: led=%zu, channels=0x%lX", l, static_cast<unsigned long>(leds[l]));
    }
  }
  return DoMatch(leds, channels, sensors, gsr);
}

MatchResult OperationMatcher::DoMatch(const std::array<uint32_t, 4>& leds, uint32_t channels,
                                      SensorMask sensors, bool gsr) const {
  const bool eda = (sensors & kEda) != 0;
  // Each rule answers only with an existing, enabled operation; otherwise
  // the next rule is tried.
  if ((sensors & kEcg) != 0) {
    if (Operation* op = GetEnabledOperationById(106)) return Full(op);
  }
  if ((sensors & kPpg) == 0) return {};
  if ((channels & Bit(5)) != 0) {
    if (Operation* op = GetEnabledOperationById(104)) return Full(op);
  }
  if ((channels & Bit(8)) != 0) {
    if (Operation* op = GetEnabledOperationById(105)) return Full(op);
  }
  if ((leds[0] & Bit(10)) != 0) {
    if (Operation* op = GetExerciseOperation(gsr, sensors)) return Full(op);
  }
  const bool sleep = IsSleepActive(leds);
  if ((channels & Bit(9)) != 0) {
    Operation* op = nullptr;
    if ((gsr || !sleep) && eda) op = GetEnabledOperationById(148);
    if (op == nullptr) op = GetEnabledOperationById(147);
    if (op != nullptr) return Full(op);
  }
  if (sleep) {
    if (Operation* op = GetEnabledOperationByGsrStatus(101, 111, gsr && eda)) return Full(op);
  }
  if ((leds[0] & Bit(2)) != 0) {
    if (Operation* op = GetExerciseOperation(gsr, sensors)) return Full(op);
  }
  if ((channels & (Bit(7) | Bit(11))) != 0) {
    if (Operation* op = GetAllDayOp(sensors)) {
      uint16_t mask = op->GetSupportedChannelMask();
      mask = static_cast<uint16_t>(mask & ~(Bit(7) | Bit(11)));
      mask = static_cast<uint16_t>(mask | (channels & (Bit(7) | Bit(11))));
      return {op, static_cast<uint16_t>(mask & op->GetSupportedChannelMask())};
    }
  }
  if (leds[0] != 0) {
    if (Operation* op = GetAllDayOp(sensors)) {
      return {op, static_cast<uint16_t>(op->GetSupportedChannelMask() & ~(Bit(7) | Bit(11)))};
    }
  }
  return Full(GetEnabledOperationById(102));
}

// --- manager ---------------------------------------------------------------------

vud::VudErr OperationManagerImpl::Init(vud::VudRegistryNode* node,
                                       const refcount::reffed_ptr<vud::VudWorker>& worker,
                                       ConfigChanged&& on_change) {
  if (node == nullptr) return vud::kErrInvalidArg;
  vud::VudErr err = node->FindChild("ops", &node_);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to find '%s/%s' sub-node", static_cast<int>(err), node->name(),
                 "ops");
    return err;
  }
  if ((err = vud::VudRegistryMgr::GetNodePath(node_.get(), &path_)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to get device ops registry path", static_cast<int>(err));
    return err;
  }
  if ((err = InitConfig()) != vud::kErrNone) return err;
  on_change_ = std::move(on_change);
  if (worker) {
    vud::VudRegistryMgr::RegisterEventListener(
        &listener_, path_.c_str(), vud::kVudRegistryMaskPropModified,
        &OperationManagerImpl::OnRegistryEvent, this, worker.get());
  }
  return vud::kErrNone;
}

void OperationManagerImpl::Deinit() {
  on_change_ = nullptr;
  listener_ = nullptr;
}

vud::VudErr OperationManagerImpl::InitConfig() {
  int32_t force_id = -1;
  uint16_t force_mask = 0;
  bool masking = true;
  bool enabled = true;
  vud::VudErr err;
  if ((err = LoadOptionalProp<int32_t, int>(node_.get(), "force_operation_id", force_id, false)) !=
          vud::kErrNone ||
      (err = LoadOptionalProp<uint16_t, unsigned int>(node_.get(), "force_channel_mask", force_mask,
                                                      false)) != vud::kErrNone ||
      (err = LoadOptionalEnumProp<bool>(node_.get(), "enable_op_masking", masking, false)) !=
          vud::kErrNone ||
      (err = LoadOptionalEnumProp<bool>(node_.get(), "enabled", enabled, false)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to load '%s'", static_cast<int>(err), path_.c_str());
    return err;
  }
  force_operation_id_ = force_id;
  force_channel_mask_ = static_cast<uint16_t>(force_mask & kChannelMaskBits);
  enable_op_masking_ = masking;
  enabled_ = enabled;
  return vud::kErrNone;
}

void OperationManagerImpl::OnRegistryEvent(void* ctx, vud::VudRegistryEvent* event) {
  auto* self = static_cast<OperationManagerImpl*>(ctx);
  if (event == nullptr || event->subtype() != vud::kVudRegistryPropModified) return;
  // Our own write-back of the active operation is not a configuration.
  const char* prop = event->prop_name();
  if (vud::VudString::StartsWith(prop, "active_")) return;
  PW_LOG_INFO("Reloading OpManager config");
  const vud::VudErr err = self->InitConfig();
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("Failed to load config: %d", static_cast<int>(err));
    return;
  }
  if (self->on_change_) self->on_change_();
}

MatchResult OperationManagerImpl::GetOperation(SensorMask sensors) const {
  sensors &= kSupportedSensorMask;
  if (force_operation_id_ >= 0) {
    Operation* op = nullptr;
    for (Operation* candidate : registry_.GetOperations()) {
      if (candidate->id() == force_operation_id_) op = candidate;
    }
    if (op == nullptr) return {};
    const uint16_t mask =
        force_channel_mask_ != 0 ? force_channel_mask_ : op->GetSupportedChannelMask();
    PW_LOG_INFO("Forcing op%d: channels(0x%lX)", op->id(), static_cast<unsigned long>(mask));
    return {op, mask};
  }
  return matcher_.Match(sessions_, sensors);
}

MatchResult OperationManagerImpl::GetOperationWithAdjustedChannelMask(SensorMask sensors) const {
  MatchResult result = GetOperation(sensors);
  if (result.operation != nullptr && !enable_op_masking_ &&
      result.channel_mask != result.operation->GetSupportedChannelMask()) {
    PW_LOG_INFO("Disabling masking for Op%d", result.operation->id());
    result.channel_mask = result.operation->GetSupportedChannelMask();
  }
  return result;
}

uint16_t OperationManagerImpl::ComputeEffectiveChannelMask(const Operation& op,
                                                           uint16_t mask) const {
  uint32_t effective = mask;
  for (const ChannelContext& row : op.GetChannelContexts()) {
    if ((row.channel_bits & effective) == 0) break;
    effective |= row.channel_bits;
  }
  return static_cast<uint16_t>(effective & kChannelMaskBits);
}

void OperationManagerImpl::AdjustOperationSensorMask(const Operation& op, SensorMask& sensors) {
  sensors = static_cast<SensorMask>((sensors & ~kSupportedSensorMask) |
                                    (op.sensor_mask() & kSupportedSensorMask));
}

vud::VudErr OperationManagerImpl::Start(SensorMask& sensors) {
  if (!enabled_ || (sensors & kSupportedSensorMask) == 0) return vud::kErrNone;
  const MatchResult match = GetOperationWithAdjustedChannelMask(sensors);
  if (match.operation == nullptr) {
    PW_LOG_INFO("No op matched - got op-less mode");
    return vud::kErrNone;
  }
  PW_LOG_INFO("Starting op%d", match.operation->id());
  AdjustOperationSensorMask(*match.operation, sensors);
  active_ = {match.operation, ComputeEffectiveChannelMask(*match.operation, match.channel_mask)};
  UpdateActiveOperationProps();
  return vud::kErrNone;
}

void OperationManagerImpl::Stop() {
  active_ = {};
  UpdateActiveOperationProps();
}

UpdateKind OperationManagerImpl::ProbeUpdate(SensorMask intended) {
  const MatchResult candidate = enabled_ && (intended & kSupportedSensorMask) != 0
                                    ? GetOperationWithAdjustedChannelMask(intended)
                                    : MatchResult{};
  if (active_.operation == nullptr) {
    return candidate.operation != nullptr ? UpdateKind::kRestart : UpdateKind::kNone;
  }
  if (candidate.operation != active_.operation) {
    PW_LOG_INFO("Op restart: current op%d, new op%d", active_.operation->id(),
                candidate.operation != nullptr ? candidate.operation->id() : 65535);
    return UpdateKind::kRestart;
  }
  const uint16_t mask = ComputeEffectiveChannelMask(*candidate.operation, candidate.channel_mask);
  if (mask == active_.channel_mask) {
    PW_LOG_INFO("Op[%d] no-restart", active_.operation->id());
    return UpdateKind::kNone;
  }
  PW_LOG_INFO("Op[%d] live update: new channel mask 0x%lX", active_.operation->id(),
              static_cast<unsigned long>(mask));
  return UpdateKind::kLiveUpdate;
}

vud::VudErr OperationManagerImpl::ApplyLiveUpdate(SensorMask effective) {
  if (active_.operation == nullptr) {
    PW_LOG_ERROR("Failed to get active op");
    return vud::kErrInvalidArg;
  }
  const MatchResult candidate = GetOperationWithAdjustedChannelMask(effective);
  if (candidate.operation != active_.operation) {
    PW_LOG_ERROR("Got unexpected op");
    return vud::kErrInvalidArg;
  }
  active_.channel_mask = ComputeEffectiveChannelMask(*candidate.operation, candidate.channel_mask);
  UpdateActiveOperationProps();
  return vud::kErrNone;
}

int64_t OperationManagerImpl::GetFixedSamplingPeriodNs(SensorType type) const {
  if (active_.operation == nullptr) return 0;
  const int64_t period = active_.operation->GetSensorSamplePeriodNs(type);
  if (period != 0) return period;
  // An enforced PRF fixes the period of every sensor the operation has none for.
  return active_.operation->prf() != 0 ? 1000000000LL / active_.operation->prf() : 0;
}

TimeSlotConfig OperationManagerImpl::GetTimeSlotConfig() const {
  return active_.operation != nullptr ? active_.operation->GetTimeSlotConfig() : TimeSlotConfig{};
}

OperationSwitchConfig OperationManagerImpl::GetOperationSwitchConfig() const {
  if (active_.operation == nullptr) return {};
  return {active_.operation->id(), active_.channel_mask};
}

void OperationManagerImpl::UpdateActiveOperationProps() {
  if (!node_) return;
  const int id = active_.operation != nullptr ? active_.operation->id() : -1;
  (void)node_->SetProp("active_operation_id", id, false);
  (void)node_->SetProp("active_channel_mask", static_cast<int>(active_.channel_mask), false);
}

}  // namespace vek::sensors::afe::ti::ops
