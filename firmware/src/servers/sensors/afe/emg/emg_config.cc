// Fills the EMG configuration from a registry node by walking a table that pairs each key with a
// loader for its field. Loading stops at the first error, which is logged with its key and
// returned.
#define PW_LOG_MODULE_NAME "EMG"

#include "vek/sensors/afe/ti/emg/emg_config.h"

#include "pw_log/log.h"
#include "vek/sensors/prop_loader.h"

namespace vek::sensors::afe::ti::emg {
namespace {

// Callers name only Registry, the type used for the registry lookup; Stored is deduced from the
// destination field, so the two may differ.
template <typename Registry, typename Stored>
vud::VudErr Required(vud::VudRegistryNode* node, const char* key, Stored& out) {
  return LoadOptionalProp<Stored, Registry>(node, key, out, false);
}

// Flags are stored as unsigned 8-bit values, non-zero meaning set.
vud::VudErr RequiredFlag(vud::VudRegistryNode* node, const char* key, bool& out) {
  // Reading into a local leaves the flag untouched when the load fails. A stored 2 counts as set,
  // just like 1.
  uint8_t value = 0;
  const vud::VudErr err = Required<uint8_t>(node, key, value);
  if (err == vud::kErrNone) out = value != 0;
  return err;
}

// The loaders are lambdas without captures, which convert to plain function pointers and let the
// table be constexpr; the configuration to fill is therefore passed as an argument.
struct Key {
  const char* key;
  vud::VudErr (*load)(vud::VudRegistryNode*, const char*, Config&);
};

constexpr Key kKeys[] = {
    {"ina_gain", [](vud::VudRegistryNode* n, const char* k, Config& c) { return Required<float>(n, k, c.ina_gain); }},
    {"rld_as_ugb", [](vud::VudRegistryNode* n, const char* k, Config& c) { return RequiredFlag(n, k, c.rld_as_ugb); }},
    {"convert_adc_to_mv",
     [](vud::VudRegistryNode* n, const char* k, Config& c) { return RequiredFlag(n, k, c.convert_adc_to_mv); }},
    {"rbias_sw_matrix",
     [](vud::VudRegistryNode* n, const char* k, Config& c) { return Required<uint32_t>(n, k, c.rbias_sw_matrix); }},
    {"ecg_inp_matrix",
     [](vud::VudRegistryNode* n, const char* k, Config& c) { return Required<uint8_t>(n, k, c.ecg_inp_matrix); }},
    {"ecg_inm_matrix",
     [](vud::VudRegistryNode* n, const char* k, Config& c) { return Required<uint8_t>(n, k, c.ecg_inm_matrix); }},
    {"ecg_rld_matrix",
     [](vud::VudRegistryNode* n, const char* k, Config& c) { return Required<uint8_t>(n, k, c.ecg_rld_matrix); }},
    {"bia_inm", [](vud::VudRegistryNode* n, const char* k, Config& c) { return Required<uint8_t>(n, k, c.bia_inm); }},
    {"bia_inp", [](vud::VudRegistryNode* n, const char* k, Config& c) { return Required<uint8_t>(n, k, c.bia_inp); }},
    {"use_bia", [](vud::VudRegistryNode* n, const char* k, Config& c) { return RequiredFlag(n, k, c.use_bia); }},
    {"sign_mask", [](vud::VudRegistryNode* n, const char* k, Config& c) { return Required<uint8_t>(n, k, c.sign_mask); }},
};

}  // namespace

vud::VudErr Config::Init(vud::VudRegistryNode& node) {
  for (const Key& entry : kKeys) {
    const vud::VudErr err = entry.load(&node, entry.key, *this);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Failed to load [%s]", static_cast<int>(err), entry.key);
      // Fields loaded earlier keep their new values, so a failed Init leaves a partly filled
      // configuration. If bia_inm fails, the seven entries before it are already written and the
      // three after it are never tried.
      return err;
    }
  }
  return vud::kErrNone;
}

}  // namespace vek::sensors::afe::ti::emg
