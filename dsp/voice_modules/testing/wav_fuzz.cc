// Fuzz target: WAV images as the test-signal kit reads them from files. A
// parsed image must format and parse back to the same samples.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "voice/vx_signal_kit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vx::kit::Wav wav;
  if (!vx::kit::ParseWav(data, size, &wav)) return 0;
  const std::vector<uint8_t> image = vx::kit::FormatWav(wav);
  vx::kit::Wav again;
  if (!vx::kit::ParseWav(image.data(), image.size(), &again) || again.samples != wav.samples ||
      again.rate != wav.rate || again.channels != wav.channels) {
    std::abort();
  }
  return 0;
}
