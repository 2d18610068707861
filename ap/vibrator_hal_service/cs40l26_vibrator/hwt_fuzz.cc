// The haptic waveform table file's bytes: a load either fails or renders
// every entry within the bounds, with empty slots only for unknown kinds.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "cs40l26_vibrator/hwt.h"
#include "vibhal/tracing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto effects = cs40l26_vibrator::hwt::ParseHwt(
      std::string_view(reinterpret_cast<const char*>(data), size), 170.0f);
  if (!effects.ok()) return 0;
  size_t total = 0;
  for (const auto& effect : effects.value()) {
    if (!effect.has_value()) continue;
    const size_t n = std::visit([](const auto& e) { return e.samples.size(); }, *effect);
    if (n > static_cast<size_t>(cs40l26_vibrator::hwt::kMaxEntrySeconds * pcm_gen::kSampleRate))
      std::abort();
    total += n;
  }
  if (total > static_cast<size_t>(cs40l26_vibrator::hwt::kMaxTableSeconds * pcm_gen::kSampleRate))
    std::abort();
  return 0;
}
