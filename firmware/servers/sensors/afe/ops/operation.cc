#define PW_LOG_MODULE_NAME "AFE"

#include "vek/sensors/afe/ti/ops/operation.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pw_log/log.h"
#include "vek/sensors/prop_loader.h"

namespace vek::sensors::afe::ti::ops {

DefaultConfig Operation::default_config_;

namespace {

// Reads an optional key; absent keeps `out`.
template <typename Registry, typename Stored>
vud::VudErr Optional(vud::VudRegistryNode* node, const char* key, Stored& out) {
  return LoadOptionalProp<Stored, Registry>(node, key, out, true);
}

bool IsSettingsNode(const char* name) {
  return std::strcmp(name, kEmgNodeName) == 0 || std::strcmp(name, kEiNodeName) == 0;
}

}  // namespace

const PhaseConfig* PhaseConfigIterator::Next() {
  // The EMG and EI settings share the operation's node with its phases.
  while (next_ != nullptr && IsSettingsNode(next_->name())) next_ = next_->next_sibling();
  if (next_ == nullptr || failed_) return nullptr;
  vud::VudRegistryNode* node = next_;
  next_ = node->next_sibling();
  phase_ = PhaseConfig{};
  phase_.tia_count = 1;
  phase_.fifo_data_control = 1;
  phase_.steps = 0b0010;
  phase_.adc_averages = 1;
  phase_.pulse_width_us = 62.5f;
  if (LoadPhaseConfigFromRegistry(node, phase_) != vud::kErrNone) {
    failed_ = true;
    return nullptr;
  }
  return &phase_;
}

vud::VudErr Operation::Init(vud::VudRegistryNode* node) {
  (void)node;
  uint32_t mask = 0;
  for (const ChannelContext& row : GetChannelContexts()) mask |= row.channel_bits;
  supported_channel_mask_ = static_cast<uint16_t>(mask & kChannelMaskBits);
  return vud::kErrNone;
}

bool Operation::ParseRevisionFromString(const char* text, uint16_t& major, uint8_t& minor) {
  if (text == nullptr || *text < '0' || *text > '9') return false;
  char* end = nullptr;
  const unsigned long maj = std::strtoul(text, &end, 10);
  if (maj > 0xFFFF) return false;
  unsigned long min = 0;
  if (*end == '.') {
    const char* start = end + 1;
    if (*start < '0' || *start > '9') return false;
    min = std::strtoul(start, &end, 10);
    if (min > 0xFF) return false;
  }
  if (*end != '\0') return false;
  major = static_cast<uint16_t>(maj);
  minor = static_cast<uint8_t>(min);
  return true;
}

vud::VudErr Operation::InitDefaultConfig(vud::VudRegistryNode* ops) {
  refcount::reffed_ptr<vud::VudRegistryNode> defaults;
  vud::VudErr err = ops->FindChild("defaults", &defaults);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to load '%s'", static_cast<int>(err), "defaults");
    return err;
  }
  DefaultConfig config;
  if ((err = Optional<uint16_t>(defaults.get(), "led_current_range", config.led_current_range)) ==
          vud::kErrNone &&
      (err = Optional<uint8_t>(defaults.get(), "phase_timing_mode", config.phase_timing_mode)) ==
          vud::kErrNone &&
      (err = Optional<float>(defaults.get(), "led_driver_threshold",
                             config.led_driver_threshold)) == vud::kErrNone) {
    err = Optional<uint8_t>(defaults.get(), "supported_tags", config.supported_tags);
  }
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to load '%s'", static_cast<int>(err), "defaults");
    return err;
  }
  config.supported_tags &= 0xF;
  default_config_ = config;
  return vud::kErrNone;
}

vud::VudErr Operation::LoadConfig(vud::VudRegistryNode* node) {
  const DefaultConfig& defaults = default_config_;
  uint8_t tags = 0;
  uint16_t range = defaults.led_current_range;
  std::optional<uint16_t> low_ctr_range;
  uint8_t period_factor = 1;
  uint16_t prf = 0;
  uint8_t sensor_mask = 1;
  uint8_t timing = defaults.phase_timing_mode;
  float threshold = defaults.led_driver_threshold;
  vud::VudErr err;
  if ((err = Optional<uint8_t>(node, "tags", tags)) != vud::kErrNone ||
      (err = Optional<uint16_t>(node, "led_current_range", range)) != vud::kErrNone ||
      (err = Optional<uint16_t>(node, "low_ctr_led_current_range", low_ctr_range)) !=
          vud::kErrNone ||
      (err = Optional<uint8_t>(node, "period_factor", period_factor)) != vud::kErrNone ||
      (err = Optional<uint16_t>(node, "prf", prf)) != vud::kErrNone ||
      (err = Optional<uint8_t>(node, "sensor_mask", sensor_mask)) != vud::kErrNone ||
      (err = Optional<uint8_t>(node, "phase_timing_mode", timing)) != vud::kErrNone ||
      (err = Optional<float>(node, "led_driver_threshold", threshold)) != vud::kErrNone) {
    return err;
  }
  vud::VudRegistryPropValue rev;
  err = node->GetPropValue("rev", &rev);
  uint16_t major = 0;
  uint8_t minor = 0;
  if (err == vud::kErrNone) {
    if (!ParseRevisionFromString(rev.Get(), major, minor)) {
      PW_LOG_ERROR("Failed to load %s: %d", "rev", static_cast<int>(vud::kErrInvalidValue));
      return vud::kErrInvalidValue;
    }
  } else if (err != vud::kErrNotFound) {
    PW_LOG_ERROR("Failed to load %s: %d", "rev", static_cast<int>(err));
    return err;
  }
  tags_ = static_cast<uint8_t>(tags & defaults.supported_tags & 0xF);
  led_current_range_ = range;
  low_ctr_led_current_range_ = low_ctr_range.value_or(range);
  period_factor_ = period_factor;
  prf_ = prf;
  sensor_mask_ = sensor_mask;
  rev_major_ = major;
  rev_minor_ = minor;
  phase_timing_mode_ = timing;
  led_driver_threshold_ = threshold;
  return vud::kErrNone;
}

vud::VudErr RegistryOperation::Init(vud::VudRegistryNode* node) {
  vud::VudErr err = Operation::Init(node);
  if (err != vud::kErrNone) return err;
  node_.reset(node, refcount::kAddRef);
  if ((err = LoadConfig(node)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to load config for op %d", static_cast<int>(err), id());
  }
  return err;
}

vud::VudErr RegistryOperation::FindSettingsNode(
    const char* name, refcount::reffed_ptr<vud::VudRegistryNode>& out) const {
  if (!node_) return vud::kErrInvalidState;
  const vud::VudErr err = node_->FindChild(name, &out);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to find '%s' node of op %d", static_cast<int>(err), name, id());
  }
  return err;
}

vud::VudErr RegistryOperation::GetEmgConfig(emg::Config& out) const {
  refcount::reffed_ptr<vud::VudRegistryNode> node;
  const vud::VudErr err = FindSettingsNode(kEmgNodeName, node);
  return err != vud::kErrNone ? err : out.Init(*node);
}

vud::VudErr RegistryOperation::GetEiConfig(ei::Config& out) const {
  refcount::reffed_ptr<vud::VudRegistryNode> node;
  const vud::VudErr err = FindSettingsNode(kEiNodeName, node);
  return err != vud::kErrNone ? err : out.Init(*node);
}

PhaseConfigIterator RegistryOperation::GetPhaseConfigIterator() const {
  return PhaseConfigIterator(node_ ? node_->first_child() : nullptr);
}

Operation* OperationRegistry::GetOperationById(OperationId id) const {
  for (Operation* op : GetOperations()) {
    if (op->id() == id) return op;
  }
  PW_LOG_WARN("Got invalid operation id: %d", id);
  return nullptr;
}

OperationRegistryLoader::~OperationRegistryLoader() { Deinit(); }

vud::VudErr OperationRegistryLoader::Init(vud::VudWorker* worker) {
  vud::VudErr err = vud::VudRegistryMgr::FindNodeByPath("/ops", &ops_);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: FindNodeByPath(%s) failed", static_cast<int>(err), "/ops");
    return err;
  }
  if ((err = InitOps()) != vud::kErrNone) return err;
  if (worker != nullptr) {
    vud::VudRegistryMgr::RegisterEventListener(
        &listener_, "/ops", vud::kVudRegistryMaskPropModified | vud::kVudRegistryMaskDescendants,
        &OperationRegistryLoader::OnRegistryEvent, this, worker);
  }
  return vud::kErrNone;
}

void OperationRegistryLoader::Deinit() {
  listener_ = nullptr;
  ops_ = nullptr;
}

vud::VudErr OperationRegistryLoader::InitOps() {
  if (!ops_) return vud::kErrInvalidState;
  vud::VudErr err = Operation::InitDefaultConfig(ops_.get());
  if (err != vud::kErrNone) return err;
  const pw::span<Operation* const> operations = registry_.GetOperations();
  for (Operation* op : operations) {
    char name[8];
    std::snprintf(name, sizeof(name), "%d", op->id());
    refcount::reffed_ptr<vud::VudRegistryNode> node;
    if ((err = ops_->FindChild(name, &node)) != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Node '%s/%d' not valid", static_cast<int>(err), "/ops", op->id());
      return err;
    }
    if ((err = op->Init(node.get())) != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Failed to init operation %d", static_cast<int>(err), op->id());
      return err;
    }
  }
  PW_LOG_INFO("Loaded %u operations from %s", static_cast<unsigned>(operations.size()), "/ops");
  return vud::kErrNone;
}

void OperationRegistryLoader::OnRegistryEvent(void* ctx, vud::VudRegistryEvent* event) {
  auto* self = static_cast<OperationRegistryLoader*>(ctx);
  if (event == nullptr || event->subtype() != vud::kVudRegistryPropModified) return;
  if (std::strncmp(event->path(), "/ops", 4) != 0) return;
  PW_LOG_INFO("Reloading Op configs");
  const vud::VudErr err = self->InitOps();
  if (err != vud::kErrNone) PW_LOG_ERROR("Failed to load config: %d", static_cast<int>(err));
}

}  // namespace vek::sensors::afe::ti::ops
