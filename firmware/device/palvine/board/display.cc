/*
 * Builds the board's single panel object and converts brightness values between its normal and
 * idle scales. The first call to GetDisplay() ties the panel to the DSI host, reset line and PMIC
 * owned by the Board singleton, and hands it ConvertDbv as a callback.
 */
#include "vek/device/hollin/system/display.h"

#include "xrb/board.h"

namespace vek::device::hollin::system {
namespace {

// Fake AOD above an idle DBV of 1024, at most one hour a day; the panel's
// ramp registers on page 0x42.
const hardware::display::BrightnessConfig kBrightnessConfig = [] {
  hardware::display::BrightnessConfig config{};
  config.fake_aod = hardware::display::BrightnessConfig::FakeAod{1024, 3600};
  config.ramp = hardware::display::BrightnessConfig::Ramp{0x1A, 0x1B, 0x1C};
  return config;
}();

}  // namespace

// Input above the source scale's maximum is clamped first, so the result never exceeds the
// target's. Division truncates, so a round trip can lose a little: 1000 becomes 499 in idle, and
// 499 comes back as 998.
uint16_t ConvertDbv(uint16_t dbv, bool to_idle) {
  if (to_idle) {
    return static_cast<uint16_t>(uint32_t{std::min(dbv, kMaxNormalDbv)} * kMaxIdleDbv /
                                 kMaxNormalDbv);
  }
  return static_cast<uint16_t>(uint32_t{std::min(dbv, kMaxIdleDbv)} * kMaxNormalDbv / kMaxIdleDbv);
}

display::AMB149HB02Display& GetDisplay() {
  static display::AMB149HB02Display display = [] {
    xrb::Board& board = xrb::Board::Instance();
    display::AMB149HB02Display::Config config{};
    config.host = &board.dsi_host();
    config.brightness = &kBrightnessConfig;
    config.dbv_converter = &ConvertDbv;
    config.normal_brightness_command = 0x51;
    config.idle_brightness_command = 0x69;
    config.hbm_command = 0x63;
    return display::AMB149HB02Display(std::move(config), &board.display_reset(), &board.pmic());
  }();
  return display;
}

}  // namespace vek::device::hollin::system
