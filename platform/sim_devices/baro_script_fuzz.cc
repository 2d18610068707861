// Fuzz target: the barometer model's pressure scripts (the files the
// simulated watch plays from VEK_SIM_BARO_SCRIPT). A script that parses
// holds rows in time order with finite times and pressures in range, and
// the pressure between and around its rows stays within its rows' range.
// Seeds: fuzz_corpus/baro_script (hand-written scripts).

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "sim_devices/sim_cdpb22.h"

namespace {

using vek::device::palvine::host::kMaxPressureScriptRows;
using vek::device::palvine::host::ParsePressureScript;
using vek::device::palvine::host::PressureScriptAt;

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  const auto rows = ParsePressureScript(in);
  if (!rows.has_value()) return 0;
  Check(!rows->empty() && rows->size() <= kMaxPressureScriptRows);
  double low = rows->front().hpa;
  double high = low;
  for (size_t i = 0; i < rows->size(); ++i) {
    const auto& row = (*rows)[i];
    Check(std::isfinite(row.t_s) && row.t_s >= 0 && row.hpa >= 300.0 && row.hpa <= 1200.0);
    if (i > 0) Check(row.t_s >= (*rows)[i - 1].t_s);
    low = std::min(low, row.hpa);
    high = std::max(high, row.hpa);
  }
  // Before, at, between and after a few of the rows (bounded, whatever the
  // script's length).
  const size_t step = rows->size() / 8 + 1;
  for (size_t i = 0; i < rows->size(); i += step) {
    const double t = (*rows)[i].t_s;
    for (double at : {t - 0.5, t, t + 0.25, t + 1e6}) {
      const double p = PressureScriptAt(*rows, at);
      Check(std::isfinite(p) && p >= low - 1e-9 && p <= high + 1e-9);
    }
  }
  return 0;
}
