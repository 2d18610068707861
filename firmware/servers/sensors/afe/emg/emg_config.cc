// Fills an EMG Config from its registry node by means of a table that pairs a key with a loader
// for one field. Config::Init walks the table from top to bottom and stops at the first loader
// that fails, so a new setting needs both a field in the struct and a row here.
#define PW_LOG_MODULE_NAME "EMG"

#include "vek/sensors/afe/ti/emg/emg_config.h"

#include "pw_log/log.h"
#include "vek/sensors/prop_loader.h"

namespace vek::sensors::afe::ti::emg {
namespace {

// Lambdas without captures convert to this plain function pointer, which lets the table be
// constexpr; the target Config is therefore passed in as an argument.
struct Key {
  const char* key;
  vud::VudErr (*load)(vud::VudRegistryNode*, const char*, Config&);
};

// Row order is load order, and Init promises declaration order, so a new row belongs where its
// field stands in Config.
constexpr Key kKeys[] = {
    {"ina_gain", [](vud::VudRegistryNode* n, const char* k,
                    Config& c) { return LoadRequiredProp<float>(n, k, c.ina_gain); }},
    {"rld_as_ugb", [](vud::VudRegistryNode* n, const char* k,
                      Config& c) { return LoadRequiredFlag(n, k, c.rld_as_ugb); }},
    {"convert_adc_to_mv", [](vud::VudRegistryNode* n, const char* k,
                             Config& c) { return LoadRequiredFlag(n, k, c.convert_adc_to_mv); }},
    {"rbias_sw_matrix",
     [](vud::VudRegistryNode* n, const char* k, Config& c) {
       return LoadRequiredProp<uint32_t>(n, k, c.rbias_sw_matrix);
     }},
    {"ecg_inp_matrix", [](vud::VudRegistryNode* n, const char* k,
                          Config& c) { return LoadRequiredProp<uint8_t>(n, k, c.ecg_inp_matrix); }},
    {"ecg_inm_matrix", [](vud::VudRegistryNode* n, const char* k,
                          Config& c) { return LoadRequiredProp<uint8_t>(n, k, c.ecg_inm_matrix); }},
    {"ecg_rld_matrix", [](vud::VudRegistryNode* n, const char* k,
                          Config& c) { return LoadRequiredProp<uint8_t>(n, k, c.ecg_rld_matrix); }},
    {"bia_inm", [](vud::VudRegistryNode* n, const char* k,
                   Config& c) { return LoadRequiredProp<uint8_t>(n, k, c.bia_inm); }},
    {"bia_inp", [](vud::VudRegistryNode* n, const char* k,
                   Config& c) { return LoadRequiredProp<uint8_t>(n, k, c.bia_inp); }},
    {"use_bia", [](vud::VudRegistryNode* n, const char* k,
                   Config& c) { return LoadRequiredFlag(n, k, c.use_bia); }},
    {"sign_mask", [](vud::VudRegistryNode* n, const char* k,
                     Config& c) { return LoadRequiredProp<uint8_t>(n, k, c.sign_mask); }},
};

}  // namespace

vud::VudErr Config::Init(vud::VudRegistryNode& node) {
  for (const Key& entry : kKeys) {
    // Nothing is rolled back: if "rbias_sw_matrix" fails, ina_gain, rld_as_ugb and
    // convert_adc_to_mv already hold their new values and the later fields are untouched.
    const vud::VudErr err = entry.load(&node, entry.key, *this);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Failed to load [%s]", static_cast<int>(err), entry.key);
      return err;
    }
  }
  return vud::kErrNone;
}

}  // namespace vek::sensors::afe::ti::emg
