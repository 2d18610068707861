// Fills an EI configuration record from a registry node: scalar settings and a default electrode
// state from the node itself, then one further state from each child node. Loading stops at the
// first error and returns it. Fields read before that keep their new values, so a record whose
// Init failed is only partly loaded.
#define PW_LOG_MODULE_NAME "EI"

#include "vek/sensors/afe/ti/ei/ei_config.h"

#include "pw_log/log.h"
#include "vek/sensors/prop_loader.h"
#include "vud/vud_vector.h"

namespace vek::sensors::afe::ti::ei {
namespace {

// Registry comes first so that callers name just the registry type and Stored is deduced from the
// field. The final false sets these keys apart from short_rint_bia, which is loaded with true.
template <typename Registry, typename Stored>
vud::VudErr Required(vud::VudRegistryNode& node, const char* key, Stored& out) {
  return LoadOptionalProp<Stored, Registry>(&node, key, out, false);
}

}  // namespace

vud::VudErr Config::Init(vud::VudRegistryNode& node) {
  vud::VudErr err = Required<float>(node, "ina_gain", ina_gain);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to load [%s]", static_cast<int>(err), "ina_gain");
    return err;
  }
  // Reads outm, outp, inm and inp from the same node as ina_gain. With outm=1, outp=2, inm=4,
  // inp=8 there, the default state becomes 1, 2, 4, 8.
  if ((err = InitStateMachineConfig(node, default_state_machine_config)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: failed to load default state machine config", static_cast<int>(err));
    return err;
  }
  // Each entry holds a reference to a member, so loading writes straight into the record even
  // though the table is const.
  struct {
    const char* key;
    uint8_t& out;
  } const counts[] = {{"decimation_factor", decimation_factor},
                      {"decimation_ignore", decimation_ignore},
                      {"base_samples", base_samples},
                      {"calib_samples", calib_samples}};
  for (const auto& entry : counts) {
    if ((err = Required<uint8_t>(node, entry.key, entry.out)) != vud::kErrNone) {
      PW_LOG_ERROR("err %d: failed to load [%s]", static_cast<int>(err), entry.key);
      return err;
    }
  }
  struct {
    const char* key;
    uint8_t& out;
  } const masks[] = {{"sign_mask", sign_mask}, {"channels", channels}};
  for (const auto& entry : masks) {
    if ((err = Required<uint8_t>(node, entry.key, entry.out)) != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Failed to load [%s]", static_cast<int>(err), entry.key);
      return err;
    }
  }
  if ((err = LoadOptionalEnumProp<bool>(&node, "short_rint_bia", short_rint_bia, true)) !=
      vud::kErrNone) {
    PW_LOG_ERROR("err %d: failed to load [%s]", static_cast<int>(err), "short_rint_bia");
    return err;
  }
  return InitStateMachineConfigs(node);
}

vud::VudErr Config::InitStateMachineConfig(vud::VudRegistryNode& node, StateMachineConfig& out) {
  struct {
    const char* key;
    uint8_t& value;
  } const keys[] = {{"outm", out.outm}, {"outp", out.outp}, {"inm", out.inm}, {"inp", out.inp}};
  for (const auto& entry : keys) {
    const vud::VudErr err = Required<uint8_t>(node, entry.key, entry.value);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: failed to load [%s]", static_cast<int>(err), entry.key);
      return err;
    }
  }
  return vud::kErrNone;
}

vud::VudErr Config::InitStateMachineConfigs(vud::VudRegistryNode& node) {
  // Without this, a second Init would append to the states of the first.
  state_machine_configs.clear();
  vud::VudVector<refcount::reffed_ptr<vud::VudRegistryNode>> children;
  vud::VudErr err = node.GetChildList(&children);
  if (err != vud::kErrNone) return err;
  // Refuses the whole list before reading a child, rather than keeping the first few. A node with
  // no children passes and leaves the list empty.
  if (children.size() > kMaxStateMachineConfigs) {
    PW_LOG_ERROR("Got too many state configs: %zu", static_cast<size_t>(children.size()));
    return vud::kErrInvalidValue;
  }
  for (auto& child : children) {
    StateMachineConfig state{};
    // A null child is caught before it is dereferenced. In that case err still holds kErrNone from
    // the previous step, so the return has to pick kErrNotFound itself.
    if (!child || (err = InitStateMachineConfig(*child, state)) != vud::kErrNone) {
      return child ? err : vud::kErrNotFound;
    }
    // Reached only once all four keys have loaded, so the list never holds a half-read state.
    state_machine_configs.push(state);
  }
  return vud::kErrNone;
}

}  // namespace vek::sensors::afe::ti::ei
