// Fuzz target: the input stimulus files (what the simulated watch reads from
// VEK_SIM_INPUT_SCRIPT). A text that parses is within the size limit and
// names a motion that is not 0, a report that fits the touch controller or
// an ambient light within the limits; one that does not says why in
// printable text.
// Seeds: fuzz_corpus/input_script.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sim_devices/sim_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using vek::device::palvine::host::InputStimulus;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string reason;
  const auto stimulus = vek::device::palvine::host::ParseInputStimulus(text, &reason);
  if (!stimulus.has_value()) {
    // The reason goes into a log line: said, and printable whatever came.
    if (reason.empty()) std::abort();
    for (char c : reason) {
      if (c < ' ' || c > '~') std::abort();
    }
    return 0;
  }
  if (size > vek::device::palvine::host::kMaxInputFileBytes) std::abort();
  if (stimulus->kind == InputStimulus::Kind::kRsbMotion) {
    if (stimulus->motion == 0 || !stimulus->report.empty()) std::abort();
  } else if (stimulus->kind == InputStimulus::Kind::kAmbientLight) {
    if (!(stimulus->lux >= 0) || stimulus->lux > vek::device::palvine::host::kMaxAmbientLux) {
      std::abort();
    }
  } else if (stimulus->kind == InputStimulus::Kind::kBattery) {
    if (stimulus->battery_mv < 1 || stimulus->battery_mv > 6000 || stimulus->battery_ma < -5000 ||
        stimulus->battery_ma > 5000 || stimulus->charger_status > 7) {
      std::abort();
    }
  } else if (stimulus->report.empty() ||
             stimulus->report.size() > vek::device::palvine::host::kMaxTouchReportBytes) {
    std::abort();
  }
  return 0;
}
