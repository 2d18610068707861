// Loads the light sensor's sampling settings from the registry and puts them into the running
// configuration in one go. A load fills a staged copy from the regular node, then lets the fac_cal
// node override some of it unless use_golden_cal is set. Apply runs only after the regular node
// has loaded, so a missing required key leaves the running settings and the filter as they were.
// The brightness tables must be no longer than kMaxBrightnessTableLength before a load starts,
// because the staged arrays have that fixed size.
#define PW_LOG_MODULE_NAME "ALS"

#include "vek/sensors/als/registry_config.h"

#include <array>
#include <cstdio>

#include "pw_log/log.h"

namespace vek::sensors::als {
namespace {

using vud::VudErr;
int Err(VudErr e) { return static_cast<int>(e); }

VudErr Required(VudErr err, const char* key) {
  if (err != vud::kErrNone) PW_LOG_ERROR("err %d: Failed to load required prop %s", Err(err), key);
  return err;
}

// Reads into a local first and copies on success only, so a failed or absent key leaves out
// untouched. Optional and the fac_cal overrides depend on this to keep the earlier value.
VudErr ReadU32(vud::VudRegistryNode& n, const char* key, uint32_t& out) {
  unsigned int v = 0;
  const VudErr err = n.GetPropValue(key, &v);
  if (err == vud::kErrNone) out = v;
  return err;
}

VudErr ReadFloat(vud::VudRegistryNode& n, const char* key, float& out) {
  float v = 0;
  const VudErr err = n.GetPropValue(key, &v);
  if (err == vud::kErrNone) out = v;
  return err;
}

VudErr ReadU8(vud::VudRegistryNode& n, const char* key, uint8_t& out) {
  uint8_t v = 0;
  const VudErr err = n.GetPropValue(key, &v);
  if (err == vud::kErrNone) out = v;
  return err;
}

VudErr ReadBool(vud::VudRegistryNode& n, const char* key, bool& out) {
  uint8_t v = 0;
  const VudErr err = n.GetPropValue(key, &v);
  if (err == vud::kErrNone) out = v != 0;
  return err;
}

// An optional key: absent is success and leaves the value.
template <typename Reader, typename T>
VudErr Optional(Reader read, vud::VudRegistryNode& n, const char* key, T& out) {
  const VudErr err = read(n, key, out);
  if (err == vud::kErrNotFound) return vud::kErrNone;
  if (err != vud::kErrNone) PW_LOG_ERROR("err %d: Failed to parse optional prop %s", Err(err), key);
  return err;
}

}  // namespace

// Holds a whole load until it is known to be good. Copying SamplingConfig copies only the views of
// the brightness tables, not their entries, so the entries need arrays of their own here; writing
// through the copied views would change the running tables at once.
struct RegistryConfigLoader::Staged {
  explicit Staged(const SamplingConfig& c) : config(c) {}
  SamplingConfig config;
  std::array<int, kMaxBrightnessTableLength> normal_bounds{}, normal_thresholds{}, normal_itimes{};
  std::array<int, kMaxBrightnessTableLength> aod_bounds{}, aod_itimes{};
  std::array<int, kMaxBrightnessTableLength> hbm_bounds{}, hbm_itimes{};
};

// Maps a gain to its row in gain_ratios, or -1 for a gain outside the calibrated range and for the
// unit gain, which has no row. Gains above the unit gain move down by one to close that gap. With
// min 3, unit 7 and max 10, gain 6 gives row 3, gain 8 gives row 4 and gain 7 gives -1.
int RegistryConfigLoader::GainRatioRow(const FixedConfig& f, uint8_t gain) {
  if (gain < f.gain_ratio_cal_min_gain || gain > f.gain_ratio_cal_max_gain ||
      gain == f.gain_ratio_cal_unit_gain) {
    return -1;
  }
  return gain < f.gain_ratio_cal_unit_gain ? gain - f.gain_ratio_cal_min_gain
                                           : gain - f.gain_ratio_cal_min_gain - 1;
}

VudErr RegistryConfigLoader::LoadProperties(Filter& filter, vud::VudRegistryNode& node) {
  const VudErr err = LoadAllProperties(node);
  if (err != vud::kErrNone) return err;
  filter.set_min_filt_size(config_->min_filt_size);
  filter.set_avg_filt_size(config_->avg_filt_size);
  return vud::kErrNone;
}

VudErr RegistryConfigLoader::LoadAllProperties(vud::VudRegistryNode& node) {
  Staged staged(*config_);
  // Start the staged tables from the running ones.
  for (size_t i = 0; i < config_->normal_brightness_config_table.size(); ++i) {
    const auto& e = config_->normal_brightness_config_table[i];
    staged.normal_bounds[i] = e.brightness;
    staged.normal_thresholds[i] = e.threshold_lux;
    staged.normal_itimes[i] = static_cast<int>(e.itime_ns);
  }
  for (size_t i = 0; i < config_->aod_brightness_config_table.size(); ++i) {
    staged.aod_bounds[i] = config_->aod_brightness_config_table[i].brightness;
    staged.aod_itimes[i] = static_cast<int>(config_->aod_brightness_config_table[i].itime_ns);
  }
  for (size_t i = 0; i < config_->hbm_brightness_config_table.size(); ++i) {
    staged.hbm_bounds[i] = config_->hbm_brightness_config_table[i].brightness;
    staged.hbm_itimes[i] = static_cast<int>(config_->hbm_brightness_config_table[i].itime_ns);
  }
  bool use_golden_cal = false;
  const VudErr err = LoadPropertiesFromNode(staged, node, use_golden_cal);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed while loading regular registry node", Err(err));
    return err;
  }
  if (use_golden_cal) {
    PW_LOG_DEBUG("Using golden calibration values");
  } else {
    refcount::reffed_ptr<vud::VudRegistryNode> fac;
    const VudErr ferr = fac_cal_path_ != nullptr
                            ? vud::VudRegistryMgr::FindNodeByPath(fac_cal_path_, &fac)
                            : vud::kErrNotFound;
    if (ferr != vud::kErrNone || !fac) {
      PW_LOG_WARN("Failed to locate fac_cal registry, err:%d", Err(ferr));
    } else {
      // A fac_cal error is logged but doesn't fail the load. The staged values are applied as they
      // stand, including the overrides read before the error.
      const VudErr lerr = LoadPropertiesFromFacCalNode(staged, *fac);
      if (lerr != vud::kErrNone)
        PW_LOG_WARN("Error while loading fac_cal registry, err:%d", Err(lerr));
    }
  }
  Apply(staged);
  return vud::kErrNone;
}

// Overwrites the running configuration and then the table entries. The table views are saved and
// put back around the struct copy, and the entries are written through them, so the storage behind
// the tables stays the same and only its contents change.
void RegistryConfigLoader::Apply(const Staged& s) {
  const auto normal = config_->normal_brightness_config_table;
  const auto aod = config_->aod_brightness_config_table;
  const auto hbm = config_->hbm_brightness_config_table;
  *config_ = s.config;
  config_->normal_brightness_config_table = normal;
  config_->aod_brightness_config_table = aod;
  config_->hbm_brightness_config_table = hbm;
  for (size_t i = 0; i < normal.size(); ++i) {
    normal[i].brightness = s.normal_bounds[i];
    normal[i].threshold_lux = s.normal_thresholds[i];
    normal[i].itime_ns = static_cast<uint32_t>(s.normal_itimes[i]);
  }
  for (size_t i = 0; i < aod.size(); ++i) {
    aod[i].brightness = s.aod_bounds[i];
    aod[i].itime_ns = static_cast<uint32_t>(s.aod_itimes[i]);
  }
  for (size_t i = 0; i < hbm.size(); ++i) {
    hbm[i].brightness = s.hbm_bounds[i];
    hbm[i].itime_ns = static_cast<uint32_t>(s.hbm_itimes[i]);
  }
}

VudErr RegistryConfigLoader::LoadPropertiesFromNode(Staged& s, vud::VudRegistryNode& node,
                                                    bool& use_golden_cal) {
  refcount::reffed_ptr<vud::VudRegistryNode> light;
  VudErr err = node.FindChild(kLightChildName, &light);
  if (err != vud::kErrNone || !light) {
    // A lookup that reports success but gives no node is turned into kErrNotFound, so the caller
    // doesn't see success when no settings were read.
    if (err == vud::kErrNone) err = vud::kErrNotFound;
    PW_LOG_ERROR("err %d: Failed to find light child registry", Err(err));
    return err;
  }
  vud::VudRegistryNode& n = *light;
  SamplingConfig& c = s.config;
#define ALS_REQUIRED(reader, key, field) \
  if ((err = Required(reader(n, key, field), key)) != vud::kErrNone) return err
  ALS_REQUIRED(ReadU32, "astep_ns", c.astep_ns);
  // Gives itime_ns a starting value. The one from the display's table takes its place when
  // SamplingController applies its next parameters.
  c.itime_ns = c.astep_ns;
  ALS_REQUIRED(ReadU32, "itime_off_ns", c.itime_off_ns);
  ALS_REQUIRED(ReadFloat, "lux_scale", c.lux_scale);
  ALS_REQUIRED(ReadU32, "delay_ns", c.delay_ns);
  ALS_REQUIRED(ReadU32, "aod_delay_ns", c.aod_delay_ns);
  ALS_REQUIRED(ReadBool, "enable_vsync", c.enable_vsync);
  ALS_REQUIRED(ReadBool, "enable_streaming", c.enable_streaming);
  ALS_REQUIRED(ReadBool, "enable_autogain", c.enable_autogain);
  ALS_REQUIRED(ReadBool, "enable_factory_mode", c.enable_factory_mode);
  ALS_REQUIRED(ReadBool, "enable_aod_antialias", c.enable_aod_antialias);
  uint32_t gain = c.default_gain;
  ALS_REQUIRED(ReadU32, "default_gain", gain);
  c.default_gain = static_cast<uint8_t>(gain);
  ALS_REQUIRED(ReadFloat, "darkening_threshold", c.darkening_threshold);
  ALS_REQUIRED(ReadFloat, "brightening_threshold", c.brightening_threshold);
  if ((err = LoadTablePropertiesFromNode(s, n)) != vud::kErrNone) return err;
  ALS_REQUIRED(ReadFloat, "c_coeff", c.c_coeff);
  ALS_REQUIRED(ReadFloat, "r_coeff", c.r_coeff);
  ALS_REQUIRED(ReadFloat, "g_coeff", c.g_coeff);
  ALS_REQUIRED(ReadFloat, "b_coeff", c.b_coeff);
  if ((err = LoadGainRatios(s, n, true)) != vud::kErrNone) return err;
  ALS_REQUIRED(ReadBool, "fifo_enabled", c.fifo_enabled);
  ALS_REQUIRED(ReadBool, "shutdown_mode", c.shutdown_mode);
#undef ALS_REQUIRED
  if ((err = Optional(ReadBool, n, "rising_trigger", c.rising_trigger)) != vud::kErrNone)
    return err;
  if ((err = Optional(ReadU32, n, "delay_offset_ns", c.delay_offset_ns)) != vud::kErrNone)
    return err;
  if ((err = Optional(ReadU8, n, "min_filt_size", c.min_filt_size)) != vud::kErrNone) return err;
  if ((err = Optional(ReadU8, n, "avg_filt_size", c.avg_filt_size)) != vud::kErrNone) return err;
  if ((err = Optional(ReadBool, n, "use_golden_cal", use_golden_cal)) != vud::kErrNone) return err;
  // Comes after delay_ns has been read, because the fallback for hbm_delay_ns is computed from it.
  return LoadHbmDelay(s, n, false);
}

// Reads the columns of the three brightness tables into the staged arrays. The lengths come from
// the existing tables, so the registry can change entries but not the number of ranges. The first
// list that fails ends the load with its key in the log.
VudErr RegistryConfigLoader::LoadTablePropertiesFromNode(Staged& s, vud::VudRegistryNode& n) {
  const SamplingConfig& c = s.config;
  struct List {
    const char* key;
    size_t count;
    int* out;
  };
  const List lists[] = {
      {"brightness_table", c.normal_brightness_config_table.size(), s.normal_bounds.data()},
      {"brightness_debounce_table", c.normal_brightness_config_table.size(),
       s.normal_thresholds.data()},
      {"brightness_itime_ns_table", c.normal_brightness_config_table.size(),
       s.normal_itimes.data()},
      {"aod_brightness_table", c.aod_brightness_config_table.size(), s.aod_bounds.data()},
      {"aod_itime_ns_table", c.aod_brightness_config_table.size(), s.aod_itimes.data()},
      {"hbm_brightness_table", c.hbm_brightness_config_table.size(), s.hbm_bounds.data()},
      {"hbm_itime_ns_table", c.hbm_brightness_config_table.size(), s.hbm_itimes.data()},
  };
  for (const List& l : lists) {
    if (l.count == 0) continue;
    const VudErr err = n.GetPropArray(l.key, static_cast<uint32_t>(l.count), l.out);
    if (err != vud::kErrNone) return Required(err, l.key);
  }
  return vud::kErrNone;
}

VudErr RegistryConfigLoader::LoadGainRatios(Staged& s, vud::VudRegistryNode& n, bool required) {
  static constexpr char kChannels[] = "crgb";
  // The counter is an int so that it can drop below a minimum gain of 0 and end the loop.
  for (int g = fixed_->gain_ratio_cal_max_gain; g >= fixed_->gain_ratio_cal_min_gain; --g) {
    const int row = GainRatioRow(*fixed_, static_cast<uint8_t>(g));
    if (row < 0 || static_cast<size_t>(row) >= kMaxGainRatioRows) continue;
    for (size_t ch = 0; ch < 4; ++ch) {
      char key[24];
      // For g = 8 the keys are c_gain_ratio_8, r_gain_ratio_8, g_gain_ratio_8 and b_gain_ratio_8,
      // stored in columns 0 to 3 of the row. The buffer has room for the 13 fixed characters,
      // three digits and the terminator.
      std::snprintf(key, sizeof(key), "%c_gain_ratio_%d", kChannels[ch], g);
      float& out = s.config.gain_ratios[static_cast<size_t>(row)][ch];
      const VudErr err =
          required ? Required(ReadFloat(n, key, out), key) : Optional(ReadFloat, n, key, out);
      if (err != vud::kErrNone) return err;
    }
  }
  return vud::kErrNone;
}

// Overrides a subset of the staged settings. A key that is absent keeps the value from the regular
// node, which must therefore be loaded first.
VudErr RegistryConfigLoader::LoadPropertiesFromFacCalNode(Staged& s, vud::VudRegistryNode& node) {
  refcount::reffed_ptr<vud::VudRegistryNode> light;
  VudErr err = node.FindChild(kLightChildName, &light);
  if (err != vud::kErrNone || !light) {
    if (err == vud::kErrNone) err = vud::kErrNotFound;
    PW_LOG_ERROR("err %d: Failed to find light child registry", Err(err));
    return err;
  }
  vud::VudRegistryNode& n = *light;
  SamplingConfig& c = s.config;
  if ((err = Optional(ReadFloat, n, "c_coeff", c.c_coeff)) != vud::kErrNone) return err;
  if ((err = Optional(ReadFloat, n, "r_coeff", c.r_coeff)) != vud::kErrNone) return err;
  if ((err = Optional(ReadFloat, n, "g_coeff", c.g_coeff)) != vud::kErrNone) return err;
  if ((err = Optional(ReadFloat, n, "b_coeff", c.b_coeff)) != vud::kErrNone) return err;
  if ((err = LoadGainRatios(s, n, false)) != vud::kErrNone) return err;
  if ((err = Optional(ReadU32, n, "aod_delay_ns", c.aod_delay_ns)) != vud::kErrNone) return err;
  // Seeded with the staged gain, so that an absent key writes the same gain back.
  uint32_t gain = c.default_gain;
  if ((err = Optional(ReadU32, n, "default_gain", gain)) != vud::kErrNone) return err;
  c.default_gain = static_cast<uint8_t>(gain);
  if ((err = Optional(ReadU32, n, "delay_ns", c.delay_ns)) != vud::kErrNone) return err;
  if ((err = Optional(ReadBool, n, "enable_autogain", c.enable_autogain)) != vud::kErrNone)
    return err;
  if ((err = Optional(ReadFloat, n, "lux_scale", c.lux_scale)) != vud::kErrNone) return err;
  return LoadHbmDelay(s, n, true);
}

// Takes hbm_delay_ns from the registry, or derives it as delay_ns plus hbm_extra_delay_ns. With
// delay_ns 100 and an extra 20 the regular node gives 120; if the fac_cal node then sets delay_ns
// to 150, the second call gives 170.
VudErr RegistryConfigLoader::LoadHbmDelay(Staged& s, vud::VudRegistryNode& n, bool from_fac_cal) {
  SamplingConfig& c = s.config;
  uint32_t v = 0;
  const VudErr err = ReadU32(n, "hbm_delay_ns", v);
  if (err == vud::kErrNone) {
    c.hbm_delay_ns = v;
    c.hbm_delay_from_registry = true;
    return vud::kErrNone;
  }
  if (err != vud::kErrNotFound) return err;
  // A value read from the regular node outranks one derived during the fac_cal pass. The regular
  // pass ignores the flag, which may be left over from an earlier load through the staged copy.
  if (!from_fac_cal || !c.hbm_delay_from_registry) {
    c.hbm_delay_from_registry = false;
    c.hbm_delay_ns = c.delay_ns + fixed_->hbm_extra_delay_ns;
  }
  return vud::kErrNone;
}

}  // namespace vek::sensors::als
