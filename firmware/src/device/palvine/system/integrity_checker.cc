#include "vek/device/palvine/integrity_checker.h"

#include "hardware/ambiq/apollo5/crc32.h"
#include "krm/llc/frame.h"

namespace vek::device::palvine::system {

// Folding XORs the CRC's upper and lower halves: a CRC of 0x12345678 gives 0x1234 ^ 0x5678 =
// 0x444C.
uint16_t IntegrityChecker(const void* data, uint32_t size) {
  return krm_llc_FoldCrc32(hardware::ambiq::apollo5::Crc32::Calculate(data, size));
}

}  // namespace vek::device::palvine::system
