// Dual-rate bridge: sizes the PRO VC library's 8/16 kHz converters and frame
// buffers and, in mode 1, carves them out of the library memory.
#include <string.h>

#include "vpb_blocks.h"

#if UINTPTR_MAX == 0xFFFFFFFFu
// Computes how much memory the rate converters and frame buffers need and, in mode 1, hands that
// memory out piece by piece from a moving pointer. The sizing and the carving must agree byte for
// byte, so a change to one needs the same change in the other.
static_assert(sizeof(vpb_dualrate_t) <= VPB_DUALRATE_RECORD_BYTES,
              "the bridge record fits its 616 bytes");
#endif

namespace {

// Takes `bytes` cleared bytes at the bump pointer.
void* take(vpb_dualrate_alloc_t* a, int32_t bytes) {
  uint8_t* p = a->bump;
  memset(p, 0, (size_t)bytes);
  a->bump = p + bytes;
  return p;
}

// Rounds up to a multiple of 8, so 13 becomes 16; the fixed sizes 616, 648 and 328 are multiples
// already, so the pieces keep the alignment of the starting pointer.
int32_t round8(int32_t v) { return (v + 7) & ~7; }

}  // namespace

extern "C" {

int32_t vpb_dualrate_layout(vpb_dualrate_alloc_t* alloc, int32_t near_count, int32_t ref_first,
                            int32_t ref_end, int32_t mode) {
  vpb_resamp_state_t a, b;
  int32_t len = 0, sa = 0, sb = 0;
  if (vpb_resamp_config(&a, 8000, 16000, 16, 160, &len) != 0) return -1;
  if (vpb_resamp_config(&b, 16000, 8000, 16, 320, &len) != 0) return -1;
  vpb_resamp_get_mem_size(&a, &sa);
  vpb_resamp_get_mem_size(&b, &sb);
  sa = round8(sa);
  sb = round8(sb);
  const int32_t refs = ref_end > ref_first ? ref_end - ref_first : 0;
  // 976 is one 648 and one 328 buffer per near channel; 1600 is the 616-byte record plus three 328
  // buffers. Two near channels and one reference need 3 sa + 3 sb + 4200 bytes.
  const int32_t total = (sa + sb + 976) * near_count + (sa + 648) * refs + sb + 1600;
  // Any other mode only reports the size and leaves alloc untouched, so it can be asked before
  // memory exists.
  if (mode != 1) return total;
  // The record has converter slots for 4 near and 2 reference channels.
  if (near_count < 0 || near_count > VPB_DUALRATE_NEAR_MAX || (refs > 0 && ref_first < 0) ||
      (refs > 0 && ref_end > VPB_DUALRATE_REF_MAX)) {
    return -1;
  }
  vpb_dualrate_t* rec = (vpb_dualrate_t*)take(alloc, VPB_DUALRATE_RECORD_BYTES);
  alloc->bridge = rec;
  // The configurations are copied into the record first, so the converters are initialised with
  // addresses that outlast this call.
  rec->cfg_a = a;
  rec->cfg_b = b;
  for (int32_t i = 0; i < near_count; ++i) {
    rec->mem_a[i] = take(alloc, sa);
    if (vpb_resamp_init(&rec->cfg_a, rec->mem_a[i], sa) != 0) return -1;
  }
  for (int32_t r = ref_first; r < ref_end; ++r) {
    void* m = take(alloc, sa);
    rec->mem_a[VPB_DUALRATE_NEAR_MAX + r] = m;
    if (vpb_resamp_init(&rec->cfg_a, m, sa) != 0) return -1;
  }
  // One pass more than the near channels, for the extra sb in the total.
  for (int32_t i = 0; i <= near_count; ++i) {
    const int32_t slot = i < near_count ? i : VPB_DUALRATE_NEAR_MAX;  // then the shared one
    rec->mem_b[slot] = take(alloc, sb);
    if (vpb_resamp_init(&rec->cfg_b, rec->mem_b[slot], sb) != 0) return -1;
  }
  for (int32_t i = 0; i < near_count; ++i) rec->buf648[i] = (int16_t*)take(alloc, 648);
  // Reference buffers start at entry 14, apart from the near ones at 0.
  for (int32_t r = ref_first; r < ref_end; ++r) rec->buf648[14 + r] = (int16_t*)take(alloc, 648);
  rec->buf328_first = (int16_t*)take(alloc, 328);
  for (int32_t i = 0; i < near_count; ++i) rec->buf328[i] = (int16_t*)take(alloc, 328);
  rec->buf328_last[0] = (int16_t*)take(alloc, 328);
  rec->buf328_last[1] = (int16_t*)take(alloc, 328);
  return total;
}

}  // extern "C"
