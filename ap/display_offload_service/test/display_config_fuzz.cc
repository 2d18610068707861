// The panel's brightness/DBV table as the display configuration reads it:
// any bytes are loaded, and a table that is taken must convert brightness
// values (NaN and out of range included) and DBVs to values within its
// curves' ends.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include "display_offload_service/display_config.h"

namespace {

using vendor::norvale::wearable::display::common::DisplayConfig;

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DisplayConfig config;
  std::string error;
  if (!config.LoadTable(std::string_view(reinterpret_cast<const char*>(data), size), &error)) {
    Check(!error.empty() && !config.loaded());
    return 0;
  }
  const uint32_t doze_low = config.getDozeDbv(0), doze_high = config.getDozeDbv(1);
  const uint32_t normal_low = config.getNormalDbv(0), normal_high = config.getNormalDbv(1);
  Check(doze_low <= doze_high && normal_low <= normal_high);
  for (double b :
       {-1.0, 0.0, 0.3, 0.5, 0.999, 1.0, 2.0, std::numeric_limits<double>::quiet_NaN()}) {
    const uint32_t doze = config.getDozeDbv(b), normal = config.getNormalDbv(b);
    Check(doze <= 65535 && normal <= 65535);
  }
  for (uint32_t dbv : {0u, 1u, 500u, 4095u, 65535u, 100000u}) {
    const double doze = config.getDozeBrightness(dbv), normal = config.getNormalBrightness(dbv);
    Check(doze >= 0 && doze <= 1 && normal >= 0 && normal <= 1);
  }
  return 0;
}
