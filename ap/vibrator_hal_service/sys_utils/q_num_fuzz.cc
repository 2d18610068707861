// Q-format hexadecimal text in every layout the calibration uses: a value
// read back is within its layout's range, and writing it gives eight digits
// that read back as the same value.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sys_utils/q_num.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const sys_utils::QFormat format :
       {sys_utils::QFormat{false, 9, 14}, {false, 8, 15}, {false, 7, 16}, {true, 3, 20}}) {
    vibhal::Result<float> value = format.f32_from_qhex(text);
    if (!value.ok()) continue;
    if (value.value() < format.smallest() || value.value() > format.largest()) std::abort();
    const std::string written = format.f32_to_qhex_clamped(value.value());
    vibhal::Result<float> again = format.f32_from_qhex(written);
    if (written.size() != 8 || !again.ok() || again.value() != value.value()) std::abort();
  }
  return 0;
}
