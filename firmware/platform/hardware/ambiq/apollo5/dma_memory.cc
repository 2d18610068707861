/*
 * Decides from a buffer's device address whether cache maintenance is needed around a DMA
 * transfer, and carries it out. Both sync calls first insist on a DMA-safe buffer, then skip
 * uncached memory.
 */
#include "hardware/ambiq/apollo5/dma_memory.h"

#include "am_hal_cachectrl.h"
#include "hardware/ambiq/apollo5/address_map.h"
#include "pw_assert/check.h"

namespace vek::hardware::ambiq::apollo5 {
namespace {

struct Placement {
  uintptr_t start;
  uintptr_t end;  // exclusive
};

Placement PlacementOf(pw::span<const std::byte> buffer) {
  const uintptr_t start = DeviceAddressOf(buffer.data(), buffer.size());
  return {start, start + buffer.size()};
}

bool IsUncached(const Placement& p) {
  return (p.start >= DmaMemory::kDtcmStart && p.end < DmaMemory::kDtcmEnd) ||
         (p.start >= DmaMemory::kNonCacheableStart && p.end < DmaMemory::kNonCacheableEnd);
}

am_hal_cachectrl_range_t RangeOf(const Placement& p) {
  return {static_cast<uint32_t>(p.start), static_cast<uint32_t>(p.end - p.start)};
}

}  // namespace

bool DmaMemory::IsDmaSafe(pw::span<const std::byte> buffer, Direction direction) {
  const Placement p = PlacementOf(buffer);
  if (IsUncached(p)) return true;
  // Cleaning only writes data back, so a line shared with a neighbour loses nothing and alignment
  // does not matter.
  if (direction == kToDevice) return true;
  // A cached buffer at 0x20090020 with 40 bytes ends at 0x20090048, 8 bytes into a line, and is
  // refused.
  return p.start % kCacheLineSize == 0 && p.end % kCacheLineSize == 0;
}

void DmaMemory::SyncForDevice() const {
  PW_CHECK(IsDmaSafe(buffer_, direction_), "Dma buffer address and size must be aligned to %d",
           static_cast<int>(kCacheLineSize));
  const Placement p = PlacementOf(buffer_);
  if (IsUncached(p)) return;
  const am_hal_cachectrl_range_t range = RangeOf(p);
  // This also runs for kFromDevice, so that no dirty line can be written back later over what the
  // peripheral stored.
  am_hal_cachectrl_dcache_clean(&range);
}

void DmaMemory::SyncForCpu() const {
  PW_CHECK(IsDmaSafe(buffer_, direction_), "Dma buffer address and size must be aligned to %d",
           static_cast<int>(kCacheLineSize));
  const Placement p = PlacementOf(buffer_);
  // After a kToDevice transfer memory is unchanged, so the cached copy still holds.
  if (IsUncached(p) || direction_ == kToDevice) return;
  const am_hal_cachectrl_range_t range = RangeOf(p);
  am_hal_cachectrl_dcache_invalidate(&range, false);
}

}  // namespace vek::hardware::ambiq::apollo5
