#pragma once

#include <cstdint>

namespace carcrash {

// "1h02m03s", "2m05s", "7s": hours, minutes and seconds, leading zero units
// left out, into a 12-byte buffer.
void FormatNanoseconds(uint64_t ns, char (&out)[12]);

}  // namespace carcrash
