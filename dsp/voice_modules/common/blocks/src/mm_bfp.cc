// Block-floating-point pair operations of the multi-microphone blocks: pack,
// difference and quotient. Exponents travel as their low 16 bits.
#include "mm_blocks.h"
#include "vx_fixed_ops.h"

extern "C" {

vx_bfp_t mm_bfp_pack(int32_t m, int32_t e) { return vx_bfp_t{m, (int32_t)(uint16_t)(uint32_t)e}; }

vx_bfp_t mm_bfp_sub(int32_t am, int32_t ae, int32_t bm, int32_t be) {
  return vx_bfp_add(am, ae, vxf_neg32(bm), (int32_t)(uint16_t)(uint32_t)be);
}

vx_bfp_t mm_bfp_div(int32_t am, int32_t ae, int32_t bm, int32_t be) {
  const int32_t na = vxf_norm32(am), nb = vxf_norm32(bm);
  const int32_t q = vx_div_q32(vxf_shl32(am, na), vxf_shl32(bm, nb), 2);
  const int32_t nq = vxf_norm32(q);
  const int32_t e = (int32_t)vxf_lo16(ae) + 29 - (int32_t)vxf_lo16(be) + na - nb + nq;
  return mm_bfp_pack(vxf_shl32(q, nq), e);
}

}  // extern "C"
