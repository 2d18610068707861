/*
 * Records injected heart-rate values in a fixed array, oldest first, for callers to count, read by
 * index and clear.
 */
#include <array>

#include "vek/sensors/hr/nanoapp_heart_rate.h"

namespace vek::sensors::hr {
namespace {

std::array<InjectedHrValue, kInjectedHrCapacity> g_injected{};
size_t g_count = 0;

}  // namespace

void injectHrData(uint64_t time_ns, int32_t heart_rate, uint8_t accuracy) {
  // When full, the entries move down one place, so index 0 stays the oldest: a 17th value pushes
  // out the first.
  if (g_count == kInjectedHrCapacity) {
    for (size_t i = 1; i < kInjectedHrCapacity; ++i) g_injected[i - 1] = g_injected[i];
    --g_count;
  }
  g_injected[g_count++] = {time_ns, heart_rate, accuracy};
}

NanoappHeartRateAlgorithmImpl& NanoappHeartRateAlgorithmImpl::GetInstance() {
  static NanoappHeartRateAlgorithmImpl instance;
  return instance;
}

size_t InjectedHrCount() { return g_count; }
// The index must be below InjectedHrCount(); it isn't checked.
const InjectedHrValue& InjectedHr(size_t index) { return g_injected[index]; }
void ClearInjectedHr() { g_count = 0; }

}  // namespace vek::sensors::hr
