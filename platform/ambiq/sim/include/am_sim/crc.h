#pragma once

// The simulated CRC engine (host builds only): zlib's crc32.

namespace am_sim {

// Makes the next am_hal_crc32 call fail with AM_HAL_STATUS_HW_ERR.
void CrcFailNext();
// The number of am_hal_crc32 calls since power-on.
unsigned CrcCalls();

}  // namespace am_sim
