// The CRC engine, computed with the host's fastest CRC-32.

#include <atomic>

#include "am_hal_crc.h"
#include "am_hal_status.h"
#include "am_sim/crc.h"
#include "hostsim/crc32.h"
#include "sim_internal.h"

namespace am_sim {
namespace {
std::atomic<bool> g_fail_next{false};
std::atomic<unsigned> g_calls{0};
}  // namespace

namespace internal {
void ResetCrc() {
  g_fail_next = false;
  g_calls = 0;
}
}  // namespace internal

void CrcFailNext() { g_fail_next = true; }
unsigned CrcCalls() { return g_calls.load(); }

}  // namespace am_sim

extern "C" uint32_t am_hal_crc32(const void* pvData, uint32_t ui32NumBytes, uint32_t* pui32Crc) {
  if (pui32Crc == nullptr || (pvData == nullptr && ui32NumBytes != 0) || (ui32NumBytes % 4) != 0) {
    return AM_HAL_STATUS_INVALID_ARG;
  }
  ++am_sim::g_calls;
  // Read first: the exchange (a locked write) is paid only when a failure is due.
  if (am_sim::g_fail_next.load(std::memory_order_relaxed) && am_sim::g_fail_next.exchange(false)) {
    return AM_HAL_STATUS_HW_ERR;
  }
  *pui32Crc = hostsim::Crc32(0, pvData, ui32NumBytes);
  return AM_HAL_STATUS_SUCCESS;
}
