#include "vek/device/palvine/als/als_device.h"

#include <array>

namespace vek::device::palvine::als {
namespace {

using sensors::als::BrightnessRangeConfig;
using sensors::als::NormalBrightnessRangeConfig;

// The board fills the filtering states; the registry the bounds, times and
// thresholds.
std::array<NormalBrightnessRangeConfig, 5>& NormalTable() {
  static std::array<NormalBrightnessRangeConfig, 5> table = [] {
    std::array<NormalBrightnessRangeConfig, 5> t{};
    for (size_t i = 0; i < t.size(); ++i) {
      t[i].filtering_state = i < 2 ? sensors::als::kWindowMinimum : sensors::als::kWindowAverage;
    }
    return t;
  }();
  return table;
}

std::array<BrightnessRangeConfig, 1> aod_table = {{{0, sensors::als::kWindowAverage, 0}}};
std::array<BrightnessRangeConfig, 1> hbm_table = {{{0, sensors::als::kWindowAverage, 0}}};

}  // namespace

const sensors::als::FixedConfig& BoardFixedConfig() {
  static const sensors::als::FixedConfig config{};
  return config;
}

sensors::als::tcs3701::DeviceMgrImpl& GetDeviceMgr() {
  static sensors::als::tcs3701::DeviceMgrImpl mgr(
      BoardFixedConfig(),
      sensors::als::BrightnessConfigTables{NormalTable(), aod_table, hbm_table});
  return mgr;
}

}  // namespace vek::device::palvine::als
