// Fuzz target: the wake line's input files (what the simulated watch reads
// from VEK_SIM_AP_WAKE_SCRIPT). A text that parses is one of the two words
// with blanks around it, within the size limit.
// Seeds: fuzz_corpus/ap_wake_script (the two words).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sim_devices/sim_ap_wake.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto level = vek::device::palvine::host::ParseApWakeLevel(text);
  if (!level.has_value()) return 0;
  const std::string_view word = *level ? "awake" : "asleep";
  if (size > vek::device::palvine::host::kMaxApWakeFileBytes) std::abort();
  if (text.find(word) == std::string_view::npos) std::abort();
  for (char c : text) {
    if (word.find(c) == std::string_view::npos && c != ' ' && c != '\t' && c != '\r' && c != '\n') {
      std::abort();
    }
  }
  return 0;
}
