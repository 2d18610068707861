/*
 * Filters blocks of samples through biquad cascades, in float and in Q31, and cross-correlates two
 * float sequences. Each cascade's init keeps pointers to the caller's coefficient and state
 * arrays, so both must stay valid while the instance is in use. The run functions store each
 * stage's state back after the block, which lets a long signal be passed in consecutive blocks.
 */
#include "arm_math.h"

extern "C" void arm_biquad_cascade_df2T_init_f32(arm_biquad_cascade_df2T_instance_f32* S,
                                                 uint8_t numStages, const float32_t* pCoeffs,
                                                 float32_t* pState) {
  S->numStages = numStages;
  S->pCoeffs = pCoeffs;
  S->pState = pState;
  for (uint32_t i = 0; i < 2u * numStages; ++i) pState[i] = 0.0f;
}

extern "C" void arm_biquad_cascade_df2T_f32(const arm_biquad_cascade_df2T_instance_f32* S,
                                            const float32_t* pSrc, float32_t* pDst,
                                            uint32_t blockSize) {
  const float32_t* in = pSrc;
  for (uint32_t stage = 0; stage < S->numStages; ++stage) {
    const float32_t* c = S->pCoeffs + 5u * stage;
    float32_t* d = S->pState + 2u * stage;
    float32_t d1 = d[0], d2 = d[1];
    for (uint32_t i = 0; i < blockSize; ++i) {
      // x is copied before pDst[i] is written, so in-place filtering works; d1 must be updated
      // before d2, since it needs the previous d2.
      const float32_t x = in[i];
      const float32_t y = c[0] * x + d1;
      d1 = c[1] * x + c[3] * y + d2;
      d2 = c[2] * x + c[4] * y;
      pDst[i] = y;
    }
    d[0] = d1;
    d[1] = d2;
    in = pDst;  // later stages run in place on the output
  }
}

extern "C" void arm_biquad_cas_df1_32x64_init_q31(arm_biquad_cas_df1_32x64_ins_q31* S,
                                                  uint8_t numStages, const q31_t* pCoeffs,
                                                  q63_t* pState, uint8_t postShift) {
  S->numStages = numStages;
  S->pCoeffs = pCoeffs;
  S->pState = pState;
  S->postShift = postShift;
  for (uint32_t i = 0; i < 4u * numStages; ++i) pState[i] = 0;
}

namespace {

// (x × y) >> 32 of a 64-bit by 32-bit product, as the kit forms it: the low
// word's unsigned product shifted, plus the high word's product.
q63_t Mult32x64(q63_t x, q31_t y) {
  const uint64_t ux = static_cast<uint64_t>(x) & 0xFFFFFFFFu;
  // ux is below 2^32, so the signed product cannot overflow. The sign of x is carried by hi: x =
  // -1, y = 2^30 gives lo = 2^30 - 1, hi = -2^30 and the sum -1.
  const q63_t lo = (static_cast<q63_t>(ux) * y) >> 32;
  const q63_t hi = (x >> 32) * y;
  return lo + hi;
}

}  // namespace

extern "C" void arm_biquad_cas_df1_32x64_q31(const arm_biquad_cas_df1_32x64_ins_q31* S,
                                             const q31_t* pSrc, q31_t* pDst, uint32_t blockSize) {
  // With postShift 1, up is 2 and down 30: a coefficient of 1.0 is stored as 2^30, so x = 1000
  // gives acc = 1000 × 2^30, output 1000 and state 1000 × 2^32.
  const uint32_t up = S->postShift + 1u;  // acc (2.62) to the 1.63 state
  const uint32_t down = 32u - up;         // and to the 1.31 output
  const q31_t* in = pSrc;
  for (uint32_t stage = 0; stage < S->numStages; ++stage) {
    const q31_t* c = S->pCoeffs + 5u * stage;
    q63_t* st = S->pState + 4u * stage;
    q63_t x1 = st[0], x2 = st[1], y1 = st[2], y2 = st[3];
    for (uint32_t i = 0; i < blockSize; ++i) {
      const q31_t x = in[i];
      q63_t acc = static_cast<q63_t>(x) * c[0];
      acc += x1 * c[1];
      acc += x2 * c[2];
      acc += Mult32x64(y1, c[3]);
      acc += Mult32x64(y2, c[4]);
      x2 = x1;
      x1 = x;
      y2 = y1;
      // Keeps fraction bits that the output drops, so the output's truncation is not fed back. The
      // shift is unsigned because shifting a negative signed value left is undefined before C++20.
      y1 = static_cast<q63_t>(static_cast<uint64_t>(acc) << up);
      pDst[i] = static_cast<q31_t>(acc >> down);
    }
    st[0] = x1;
    st[1] = x2;
    st[2] = y1;
    st[3] = y2;
    in = pDst;
  }
}

extern "C" void arm_correlate_f32(const float32_t* pSrcA, uint32_t srcALen, const float32_t* pSrcB,
                                  uint32_t srcBLen, float32_t* pDst) {
  const uint32_t len = srcALen > srcBLen ? srcALen : srcBLen;
  // Without this, 2u * len - 1u would wrap to a huge count.
  if (len == 0) return;
  const int64_t centre = static_cast<int64_t>(len) - 1;
  for (uint32_t j = 0; j < 2u * len - 1u; ++j) {
    // Lengths 3 and 2 give lags -2 to 2; at lag -2 no terms overlap, so pDst[0] is 0.
    const int64_t lag = static_cast<int64_t>(j) - centre;
    float32_t sum = 0.0f;
    for (uint32_t n = 0; n < srcBLen; ++n) {
      const int64_t k = static_cast<int64_t>(n) + lag;
      if (k < 0 || k >= static_cast<int64_t>(srcALen)) continue;
      sum += pSrcA[k] * pSrcB[n];
    }
    pDst[j] = sum;
  }
}
