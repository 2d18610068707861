#pragma once

// The side button, the touch panel and the ambient light as inputs of the
// host image: when
// VEK_SIM_INPUT_SCRIPT names a file (a path under the simulation root), the
// image looks for it every 100 ms of simulated time, applies it to the
// simulated input chips (am_sim/input.h) and removes it. The file holds one
// stimulus, blanks around it allowed:
//   "rsb <motion>"      the side button turns by <motion> (-32768..32767,
//                       not 0): the motion sensor's line pulses;
//   "touch <hex>..."    the touch controller's next report, 1 to 216 bytes
//                       as hexadecimal pairs (blanks between pairs
//                       allowed): the controller's line pulses;
//   "als <lux>"         the ambient light at the light sensor holds at
//                       <lux> (a decimal number, 0 to kMaxAmbientLux) in
//                       place of the scene's steps (sim_tcs3701.h);
//   "battery <mV> <mA> <charger>"
//                       the battery the PMIC's fuel gauge measures from its
//                       next conversion on: voltage (1 to 6000 mV),
//                       current (-5000 to 5000 mA, negative: discharge)
//                       and the charger status bits (0 to 7; 1 to 4 are
//                       the charging states) (am_sim/pmic.h).
// The fuel gauge ends a conversion every kFuelGaugePeriodMs of simulated
// time; its data-ready interrupt pulls the PMIC's line low when enabled.
// Anything else (or more than kMaxInputFileBytes bytes) changes nothing and
// is logged to standard error with the reason it was dropped.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vek::device::palvine::host {

inline constexpr size_t kMaxInputFileBytes = 1024;
// The touch controller's report (am_sim::kTouchReportBytes).
inline constexpr size_t kMaxTouchReportBytes = 216;
inline constexpr double kMaxAmbientLux = 200'000;
inline constexpr uint32_t kFuelGaugePeriodMs = 1000;

struct InputStimulus {
  enum class Kind : uint8_t { kRsbMotion, kTouchReport, kAmbientLight, kBattery };
  Kind kind;
  int16_t motion = 0;           // kRsbMotion
  std::vector<uint8_t> report;  // kTouchReport
  double lux = 0;               // kAmbientLight
  int32_t battery_mv = 0;       // kBattery
  int32_t battery_ma = 0;
  uint8_t charger_status = 0;
};

// The stimulus a file's text names, or nothing when it names none; then
// `reason` (when not null) says why, naming the field at fault and what it
// takes.
std::optional<InputStimulus> ParseInputStimulus(std::string_view text,
                                                std::string* reason = nullptr);

// Connects the chips' interrupt lines to the board's pins; starts looking
// for the file when VEK_SIM_INPUT_SCRIPT is set.
// The board's interrupt lines the chips pulse.
struct InputPins {
  uint32_t crown_motion_int;
  uint32_t touch_int;
  uint32_t pmic_irq_n;
};

void AttachInputStimulus(const InputPins& pins);

}  // namespace vek::device::palvine::host
