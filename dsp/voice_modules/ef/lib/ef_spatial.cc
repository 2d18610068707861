// The spatial filter's main pass: entry, statistics, blocking-weight
// training, blocking output, noise canceller and outputs to the suppressor.
#include "ef_spatial.h"

#include <cstring>

#include "ef_level_ratio.h"
#include "vx_fixed.h"
#include "vx_fixed_ops.h"

namespace {

// One complex value in 32-bit fixed point. The weight and work arrays store the same pair
// interleaved, real part first, so bin 3 sits in words 6 and 7.
struct Cx {
  int32_t re;
  int32_t im;
};

Cx Ld(const int32_t* a, int32_t k) { return {a[2 * k], a[2 * k + 1]}; }
void St(int32_t* a, int32_t k, Cx c) {
  a[2 * k] = c.re;
  a[2 * k + 1] = c.im;
}
Cx FromPair(vx_pair32_t p) { return {p.first, p.second}; }
Cx Unpack(int32_t w) { return FromPair(vx_unpack_q15x2(w)); }
Cx Shift(Cx c, int32_t s) { return FromPair(vx_shift_pair32(c.re, c.im, s)); }
// Widening to 64 bits first lets the result clamp at the 32-bit limits, where a plain int32_t
// subtraction would overflow.
Cx Sub(Cx a, Cx b) {
  return {vxf_sat32(static_cast<int64_t>(a.re) - b.re),
          vxf_sat32(static_cast<int64_t>(a.im) - b.im)};
}
Cx Add(Cx a, Cx b) {
  return {vxf_sat32(static_cast<int64_t>(a.re) + b.re),
          vxf_sat32(static_cast<int64_t>(a.im) + b.im)};
}
// conj(w) z with shift q, renormalised as a pair.
Cx ConjMul(Cx w, Cx z, int32_t q) {
  const Cx p = FromPair(vx_cmul32_shift(w.re, vxf_neg32(w.im), z.re, z.im, q));
  return Shift(p, 0);
}
// conj(w) z with z a packed 16-bit bin.
Cx ConjMulPacked(Cx w, int32_t packed) {
  return FromPair(vx_cmul32x16(w.re, vxf_neg32(w.im), packed));
}
Cx Scale(Cx c, int32_t g, int32_t s) { return FromPair(vx_cscale32(c.re, c.im, g, s)); }

// Each square is at most 2^62, so two parts of -2^31 add up to 2^63. That fits uint64_t but not
// int64_t, hence the casts before the sum.
uint64_t SumSq(Cx c) {
  return static_cast<uint64_t>(static_cast<int64_t>(c.re) * c.re) +
         static_cast<uint64_t>(static_cast<int64_t>(c.im) * c.im);
}
// Clamps to a non-negative int32_t. With r = 31 the largest sum, 2^63, would leave 2^32, which
// does not fit.
int32_t PowShr(Cx c, int32_t r) {
  const uint64_t v = SumSq(c) >> r;
  return v > 0x7FFFFFFFull ? 0x7FFFFFFF : static_cast<int32_t>(v);
}
// A non-negative 64-bit value shifted (left when sh > 0), saturated to 32 bits.
int32_t Sat32Shift(uint64_t v, int32_t sh) {
  if (sh >= 0) {
    if (v == 0) return 0;
    // The test comes before the shift so that no bits are lost. With sh = 4, a value above
    // 0x7FFFFFF already saturates; with sh = 31, so does every non-zero value.
    if (sh >= 32 || v > (0x7FFFFFFFull >> sh)) return 0x7FFFFFFF;
    return static_cast<int32_t>(v << sh);
  }
  // Shifting a 64-bit value by 64 or more is undefined in C++, so that range yields 0 explicitly.
  const uint64_t r = -sh >= 64 ? 0 : v >> -sh;
  return r > 0x7FFFFFFFull ? 0x7FFFFFFF : static_cast<int32_t>(r);
}
int32_t Norm(int32_t x) { return vxf_norm32(x); }
// The product is formed in 64 bits and the right shift rounds towards minus infinity. With r = 14,
// a factor of 16384 returns the other operand unchanged.
int32_t MulShr(int32_t a, int32_t b, int32_t r) {
  return vxf_sat32((static_cast<int64_t>(a) * b) >> r);
}
int32_t Add32(int32_t a, int32_t b) { return vxf_sat32(static_cast<int64_t>(a) + b); }
// Joins two 16-bit configuration cells, low half first. The uint16_t casts stop sign extension:
// cells -1 and 0 give 65535, not -1.
int32_t Field32(const int16_t* f, int32_t i) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(f[i])) |
                              (static_cast<uint32_t>(static_cast<uint16_t>(f[i + 1])) << 16));
}
// The per-bin step: a normalised factor times beta, kept as a rounded
// mantissa st with its normalisation h.
void Step(int32_t mu, int32_t beta, int32_t r, int16_t* st, int32_t* h) {
  // Beta is a short configuration value and mu a 32-bit mantissa. Normalising keeps full precision
  // for small steps, and callers take h off again in the shift they pass to Scale. A step of 0
  // gives st = 0, on which callers skip the weight update.
  const int32_t step = MulShr(mu, beta, r);
  *h = Norm(step);
  *st = vxf_round16(vxf_shl32(step, *h));
}

// The context of one call, filled by Setup and handed to each stage. It owns nothing: the pointers
// refer to the caller's buffers and to state that lasts between calls.
struct Call {
  const int16_t* f;
  vpb_ns_state_t* ns;
  ef_spatial_state_t* sp;
  const vpb_nsctl_state_t* ctl;
  const int32_t* x0;  // packed slot 0
  const int32_t* x1;  // packed slot 1
  const int32_t* power_all;
  const int32_t* p0;
  const int32_t* p1;
  // e0 and e1 are the block exponents of the two slots. Bins run to n, or to c when the extended
  // range is on; k0 starts the blocking stage and k1, never lower, the canceller. r and l bound
  // the bins whose error powers are summed when weights are compared.
  int32_t e0, e1, s, t, w, n, c, k0, k1, r, l;
  uint8_t level, active, second;
  int16_t first;
  ef_spatial_work_t* wk;

  Cx X0(int32_t k) const { return Unpack(x0[k]); }
  Cx X0s(int32_t k) const { return Shift(X0(k), 12); }
  // Brings slot 1 to slot 0's exponent and adds the 12 bits X0s also adds, so the two can be
  // subtracted. With e1 = 3 and e0 = 1 the shift is 14.
  Cx X1s(int32_t k) const { return Shift(Unpack(x1[k]), e1 - e0 + 12); }
  // A bin equal to an edge belongs to the band above it: with edges 10 and 40, bin 9 takes the
  // first step size, bins 10 to 39 the second and bin 40 the third.
  int32_t Beta2(int32_t k) const {
    return k < f[EF_SP_EDGE]       ? f[EF_SP_BETA]
           : k < f[EF_SP_EDGE + 1] ? f[EF_SP_BETA + 1]
                                   : f[EF_SP_BETA + 2];
  }
};

// A table entry is four 16-bit cells, two for each part. With 257 bins each entry is used,
// otherwise every second one: for n = 129, bin 3 reads from at + 24, which is entry 6.
void CopyTable(const int16_t* f, int32_t at, int32_t* dst, int32_t n) {
  const int32_t stride = n == 257 ? 1 : 2;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t i = at + 4 * stride * k;
    St(dst, k, {Field32(f, i), Field32(f, i + 2)});
  }
}

void Entry(Call& c) {
  ef_spatial_state_t* sp = c.sp;
  // Loading the start weights is a one-time step. The mask 0x680 joins 0x80, 0x200 and 0x400, so
  // the flag clears once one of the loads has been asked for; with none of them set it stays 1 and
  // is tested again on the next call.
  if (c.ns->init_flag == 1) {
    if ((c.w & 0x80) != 0) {
      // Both sets start equal, so Training first compares the adapted weights with the point they
      // started from.
      CopyTable(c.f, EF_SP_W_REF_TAB, sp->w_ref, c.n);
      CopyTable(c.f, EF_SP_W_REF_TAB, sp->w_adapt, c.n);
    } else if ((c.w & 0x200) != 0) {
      CopyTable(c.f, EF_SP_W_REF_TAB, sp->w_alt, c.n);
    }
    if ((c.w & 0x400) != 0) CopyTable(c.f, EF_SP_W_FIX_TAB, sp->w_fix2, c.n);
    if ((c.w & 0x680) != 0) c.ns->init_flag = 0;
  }
  // The profile is updated on the first pass only; further passes over the same frame would
  // otherwise count it again.
  if ((c.w & 0x40) != 0 && sp->spat_pass == 1) {
    const int32_t normalise = (c.f[2] & 0x1200) != 0 ? 1 : 0;
    const int16_t exps[2] = {static_cast<int16_t>(c.e0), static_cast<int16_t>(c.e1)};
    ef_level_ratio_profile(c.power_all, reinterpret_cast<const vpb_ns_cfg_t*>(c.f), c.ns, c.ctl,
                           exps, normalise);
  }
  // The starting value for this call. Training lowers it to 12000 when its first adoption test
  // passes and to 4000 when the weights are adopted.
  c.ns->adopt_level = 16000;
}

// Takes one of two exclusive paths. While `second` is 0 it updates the running averages of both
// slots; once it is 1 it pushes the frame into the history and tracks each bin's strongest frame.
// Both need level 1, and averaging also needs `first` to be 0.
void Statistics(Call& c) {
  ef_spatial_state_t* sp = c.sp;
  const int32_t d = c.e0 - sp->exp_off;
  if (c.first == 0 && c.level == 1 && c.second == 0) {
    for (int32_t k = c.k0; k < c.c; ++k) {
      const Cx x0 = c.X0(k), x1 = c.X1s(k);
      // The stored average is moved from its own exponent to this frame's before mixing. avg_exp
      // may change only after the loop, because each bin still needs the old value here.
      const Cx a0 = Shift(Ld(sp->avg0, k), sp->avg_exp - d);
      const Cx a1 = Shift(Ld(sp->avg1, k), sp->avg_exp - d);
      // Computes x + g(a - x), a one-pole average. With 32400 as Q15, g is about 0.989, so a new
      // frame contributes roughly 1.1 percent.
      St(sp->avg0, k, Add(x0, Scale(Sub(a0, x0), 32400, 0)));
      St(sp->avg1, k, Add(x1, Scale(Sub(a1, x1), 32400, 0)));
    }
    sp->avg_exp = static_cast<int16_t>(d);
    return;
  }
  if (c.second != 1 || c.level != 1) return;
  for (int32_t k = c.k0; k < c.c; ++k) {
    // Entry 0 is the oldest frame and the last entry the newest. Copying upwards from j = 0 reads
    // each entry before it is overwritten.
    for (int32_t j = 0; j < EF_SP_HIST - 1; ++j) {
      St(sp->hist0[j], k, Ld(sp->hist0[j + 1], k));
      St(sp->hist1[j], k, Ld(sp->hist1[j + 1], k));
    }
    St(sp->hist0[EF_SP_HIST - 1], k, c.X0(k));
    St(sp->hist1[EF_SP_HIST - 1], k, c.X1s(k));
  }
  for (int32_t j = 0; j < EF_SP_HIST - 1; ++j) {
    sp->hist_e[j] = sp->hist_e[j + 1];
    sp->hist_eo[j] = sp->hist_eo[j + 1];
  }
  for (int32_t j = 0; j < EF_SP_EXP_HIST - 1; ++j) sp->exp_hist[j] = sp->exp_hist[j + 1];
  sp->hist_e[EF_SP_HIST - 1] = static_cast<int16_t>(c.e0);
  sp->hist_eo[EF_SP_HIST - 1] = static_cast<int16_t>(d);
  sp->exp_hist[EF_SP_EXP_HIST - 1] =
      static_cast<int16_t>((c.e0 > c.e1 ? c.e0 : c.e1) - sp->exp_off);
  // Frames are stored with different exponents, so their powers are brought to one scale before
  // they are compared.
  const auto power = [&](int32_t j, int32_t k) {
    return Sat32Shift(SumSq(Ld(sp->hist0[j], k)), 2 * sp->hist_eo[j] - 2 * c.s - 6);
  };
  for (int32_t k = c.k0; k < c.c; ++k) {
    // max_age is the history index of the bin's strongest frame. Each push moves that frame one
    // place down, so while the index is above 0 the maximum is still in the window and only the
    // newest frame has to be compared with it. An equal newcomer takes over, which keeps the
    // maximum in the window longer.
    if (sp->max_age[k] > 0) {
      const int32_t p = power(EF_SP_HIST - 1, k);
      if (sp->max_pow[k] > p) {
        --sp->max_age[k];
      } else {
        sp->max_age[k] = EF_SP_HIST - 1;
        sp->max_pow[k] = p;
      }
      continue;
    }
    // The index was 0, so the push dropped the old maximum and the whole window is searched. The
    // >= favours the newest of equal powers: 4, 9, 9, 2 gives age 2.
    int32_t best = 0, age = 0;
    for (int32_t j = 0; j < EF_SP_HIST; ++j) {
      const int32_t p = power(j, k);
      if (j == 0 || p >= best) {
        best = p;
        age = j;
      }
    }
    sp->max_pow[k] = best;
    sp->max_age[k] = static_cast<int16_t>(age);
  }
}

int32_t HistPow(const ef_spatial_state_t* sp, int32_t j, int32_t i) {
  const Cx x = Ld(sp->hist0[j], i);
  // Training adds the average into hist0, so a part can exceed 16 bits. Clamping bounds each
  // square by 2^30, and the sum of two then saturates at 2^31 - 1.
  const int32_t re = vxf_sat16(x.re), im = vxf_sat16(x.im);
  return vxf_sat32(static_cast<int64_t>(re) * re + static_cast<int64_t>(im) * im);
}

// Returns 1 when the trained weights were adopted.
int32_t Training(Call& c) {
  // Takes one normalised gradient step per bin on w_adapt, using the bin's strongest history
  // frame, then compares its error with that of w_ref. In compare mode 0 better bins are copied
  // one by one and the result is still 0; only mode 1, with both band tests passed, returns 1 and
  // so selects CancelB.
  ef_spatial_state_t* sp = c.sp;
  if (c.active == 0 || c.second != 1 || c.level != 1) return 0;
  const int16_t* f = c.f;
  for (int32_t k = c.k0; k < c.c; ++k) {
    const int32_t j = sp->max_age[k];
    St(sp->hist0[j], k,
       Add(Ld(sp->hist0[j], k), Shift(Ld(sp->avg0, k), sp->avg_exp - sp->hist_e[j])));
  }
  // The smoothed power, its inverse and the magnitude are computed on the first pass and kept in
  // trn_stats for later passes over the same frame.
  if (sp->spat_pass == 1) {
    const int32_t a = f[EF_SP_CENTRE];
    // b is half of what the centre weight leaves of 16384, so the three weights add up to about
    // one. With a = 8192, b is 4096 and the sum is 8192 + 2 * 4096 = 16384.
    const int32_t b = vxf_sat16(16385 - a) >> 1;
    for (int32_t k = c.k0; k < c.c; ++k) {
      const int32_t j = sp->max_age[k];
      // Bin n opens a second range when the extended bins are on, so smoothing does not reach
      // across the border between n - 1 and n. An edge bin has one neighbour and counts it double,
      // with shift 13 in place of 14, to keep the total weight. A range of one bin uses the centre
      // term alone.
      const bool lower = k == c.k0 || (c.c > c.n && k == c.n);
      const bool upper = k == c.n - 1 || k == c.c - 1;
      int32_t pk = MulShr(a, HistPow(sp, j, k), 14);
      if (lower && !upper) {
        pk = Add32(pk, MulShr(b, HistPow(sp, j, k + 1), 13));
      } else if (upper && !lower) {
        pk = Add32(pk, MulShr(b, HistPow(sp, j, k - 1), 13));
      } else if (!lower && !upper) {
        pk = Add32(Add32(pk, MulShr(b, HistPow(sp, j, k + 1), 14)),
                   MulShr(b, HistPow(sp, j, k - 1), 14));
      }
      ef_sp_stat_t& st = sp->trn_stats[k];
      const int32_t he = sp->hist_e[j];
      const int32_t t1 = vxf_shl32(c.t, 1 - 2 * c.s - 2 * he);
      st.pow = pk;
      if (pk > t1) {
        int16_t e = 0;
        st.inv = vx_div_bfp32(1, Add32(pk, t1), &e);
        st.inv_exp = static_cast<int16_t>(2 * he - e);
      } else {
        st.inv = 0x7FFFFFFF;
        st.inv_exp = 0;
      }
      st.mag = vx_sqrt_q32(pk, 2 * he, he);
    }
  }
  uint64_t sf = 0, sa = 0, sx = 0;
  for (int32_t k = c.k0; k < c.c; ++k) {
    const int32_t j = sp->max_age[k];
    const int32_t he = sp->hist_e[j];
    const ef_sp_stat_t& st = sp->trn_stats[k];
    const Cx x0 = Ld(sp->hist0[j], k), x1 = Ld(sp->hist1[j], k);
    const int32_t t2 = vxf_shl32(c.t, 1 - c.s - he);
    int32_t mu = 0, e_mu = 0;
    // Below the floor mu stays 0, Step then returns a zero mantissa, and w_adapt is left alone:
    // quiet bins do not train.
    if (st.mag > t2) {
      int16_t e = 0;
      mu = vx_div_bfp32(st.pow, Add32(st.mag, t2), &e);
      e_mu = 31 - c.s - e - he;
    }
    const int32_t beta = k < f[EF_SP_EDGE]       ? f[EF_SP_TRN_BETA]
                         : k < f[EF_SP_EDGE + 1] ? f[EF_SP_TRN_BETA + 1]
                         : k < c.n               ? f[EF_SP_TRN_BETA + 2]
                                                 : f[EF_SP_TRN_BETA + 3];
    int16_t stp = 0;
    int32_t h = 0;
    Step(mu, beta, 18, &stp, &h);
    const Cx err = Sub(x1, ConjMul(Ld(sp->w_adapt, k), x0, 17));
    // The filter applies the conjugate of the weight, so the gradient is conj(err) times x0.
    // Conjugating x0 instead would turn the update the wrong way.
    Cx g = FromPair(vx_cmul32_shift(err.re, vxf_neg32(err.im), x0.re, x0.im, 17));
    g = (st.inv != 0 || st.inv_exp != 0) ? Scale(g, vxf_round16(st.inv), 0) : Cx{0, 0};
    if (stp != 0) {
      St(sp->w_adapt, k,
         Add(Ld(sp->w_adapt, k), Scale(g, stp, 62 - e_mu - h + 2 * he - st.inv_exp)));
    }
    const Cx ef = Sub(x1, ConjMul(Ld(sp->w_ref, k), x0, 17));
    const Cx ea = Sub(x1, ConjMul(Ld(sp->w_adapt, k), x0, 17));
    if (f[EF_SP_CMP_MODE] == 0) {
      // The shifts 30 and 31 make this a test for less than half the power. If the old error
      // energy is 2^40, its side is 512, so the new energy must be below 2^39. Small random gains
      // thus do not replace w_ref.
      if (PowShr(ea, 30) < PowShr(ef, 31)) St(sp->w_ref, k, Ld(sp->w_adapt, k));
    } else {
      const int32_t pf = PowShr(ef, 30), pa = PowShr(ea, 30);
      sp->cmp_flag[k] = pa < pf ? 1 : 0;
      // Only bins above r up to l enter the totals, which for n = 129 means 11 to 64. The flags
      // are set for all bins in the loop.
      if (k > c.r && k <= c.l) {
        sf += static_cast<uint32_t>(pf);
        sa += static_cast<uint32_t>(pa);
        sx += static_cast<uint32_t>(PowShr(x1, 30));
      }
    }
  }
  if (f[EF_SP_CMP_MODE] != 1) return 0;
  // Brings the sums to a scale that does not depend on the frame's exponent; the three totals
  // share it, so their ratios are unchanged.
  const int32_t sh = 2 * (c.e0 - sp->exp_off) - 24;
  const int32_t fr = Sat32Shift(sf, sh), ar = Sat32Shift(sa, sh);
  // The adapted error must be at most ADOPT_F / 32768 of the reference error; a field of 16384
  // asks for half. The second test sets the same kind of limit against slot 1's own power.
  if (ar > MulShr(f[EF_SP_ADOPT_F], fr, 15)) return 0;
  c.ns->adopt_level = 12000;
  const int32_t xr = Sat32Shift(sx, sh);
  if (ar > MulShr(f[EF_SP_ADOPT_X], xr, 15)) return 0;
  c.ns->adopt_level = 4000;
  for (int32_t k = c.k0; k < c.c; ++k) {
    // The totals decide whether to adopt, but a bin whose own error did not fall keeps its old
    // weight.
    if (sp->cmp_flag[k] == 1) St(sp->w_ref, k, Ld(sp->w_adapt, k));
  }
  return 1;
}

// |E| of a blocking output, its power limited by the primary's.
int32_t BlockMag(const Call& c, Cx e, int32_t k, int32_t* pe_out) {
  int32_t pe = PowShr(e, 31);
  const int32_t p1 = vxf_shl32(c.p1[k], 2 * (c.e1 - c.e0) - 8);
  // The caller gets the power before limiting, because Blocking derives blk_flag from the
  // unlimited value.
  if (pe_out != nullptr) *pe_out = pe;
  // A power above slot 1's is kept only if twice its value is still below slot 0's power;
  // otherwise slot 0's power replaces it.
  if (pe > p1) {
    const int32_t p0 = c.p0[k] >> 8;
    if (!(vxf_sat32(2 * static_cast<int64_t>(pe)) < p0)) pe = p0;
  }
  return vx_sqrt_q32(pe, 2 * c.e0 + 8, c.e0 + 4);
}

// Subtracts the slot 1 signal predicted from slot 0, leaving a noise reference in wk->e.
// Magnitudes and blk_flag are written on pass 2 only; on other passes the result 0 goes unused
// because Outputs returns early.
int32_t Blocking(Call& c) {
  ef_spatial_state_t* sp = c.sp;
  int32_t* e = c.wk->e;
  if (sp->spat_pass != 2) {
    for (int32_t k = c.k0; k < c.c; ++k)
      St(e, k, Sub(c.X1s(k), ConjMulPacked(Ld(sp->w_ref, k), c.x0[k])));
    return 0;
  }
  int32_t mmax = 0;
  const int32_t start = c.k0 < c.r ? c.k0 : c.r;
  for (int32_t k = start; k < c.n; ++k) {
    const Cx x1 = c.X1s(k);
    const Cx ek = Sub(x1, ConjMulPacked(Ld(sp->w_ref, k), c.x0[k]));
    St(e, k, ek);
    int32_t pe = 0;
    int32_t m = BlockMag(c, ek, k, &pe);
    const int32_t p1 = vxf_shl32(c.p1[k], 2 * (c.e1 - c.e0) - 8);
    // The flag marks bins where blocking removed a good part of slot 1: 11599 / 16384 is about
    // 0.708, so with p1 = 1000 the output must be below 707. The cancellers hold back adaptation
    // in such bins.
    sp->blk_flag[k] = MulShr(p1, 11599, 14) > pe ? 1 : 0;
    // The alternative weights serve bins below r when 0x200 is set without 0x80, and bins from r
    // on when both are set. Only the magnitude takes the smaller result; wk->e keeps the output of
    // w_ref, which the canceller weights are trained on.
    const bool alt = (k < c.r && (c.w & 0x280) == 0x200) || (k >= c.r && (c.w & 0x280) == 0x280);
    if (alt) {
      const int32_t ma = BlockMag(c, Sub(x1, ConjMulPacked(Ld(sp->w_alt, k), c.x0[k])), k, nullptr);
      if (ma < m) m = ma;
    }
    if ((c.w & 0x400) != 0) {
      const int32_t mf =
          BlockMag(c, Sub(x1, ConjMulPacked(Ld(sp->w_fix2, k), c.x0[k])), k, nullptr);
      if (mf < m) m = mf;
    }
    c.wk->m_e[k] = m;
    if (m > mmax) mmax = m;
  }
  for (int32_t k = c.n; k < c.c; ++k) {
    const Cx ek = Sub(c.X1s(k), ConjMulPacked(Ld(sp->w_ref, k), c.x0[k]));
    St(e, k, ek);
    c.wk->m_e[k] = BlockMag(c, ek, k, nullptr);
    if (c.wk->m_e[k] > mmax) mmax = c.wk->m_e[k];
  }
  return mmax;
}

// Limits Y[k] to the primary bin's magnitude; returns max(|Y|, 1).
int32_t LimitOutput(const Call& c, int32_t k) {
  Cx y = Ld(c.wk->y, k);
  int32_t my = vx_sqrt_q32(PowShr(y, 31), 2 * c.e0 + 8, c.e0 + 4);
  const int32_t mx = vx_sqrt_q32(PowShr(c.X0s(k), 31), 2 * c.e0 + 8, c.e0 + 4);
  if (my > mx) {
    // Reached only with my > mx, and mx is not negative, so the divisor is above 0. Both parts get
    // the same gain, which keeps the phase; a limit of half the magnitude halves y.
    const int32_t g = vxf_sat16(vx_div_q32(mx, my, 16));
    y = {static_cast<int32_t>((static_cast<int64_t>(y.re) * g) >> 15),
         static_cast<int32_t>((static_cast<int64_t>(y.im) * g) >> 15)};
    St(c.wk->y, k, y);
    my = mx;
  }
  return my > 1 ? my : 1;
}

// Adapts the canceller on the current frame, as used when Training adopted nothing. The error
// comes from w_anc while the steps collect in w_anc_new, which is copied over after the loop.
void CancelA(Call& c) {
  ef_spatial_state_t* sp = c.sp;
  const int32_t* e = c.wk->e;
  if (c.level == 1 && c.active != 0) {
    const int32_t t3 = vxf_shl32(c.t, -3 - 2 * c.s - 2 * c.e0);
    for (int32_t k = c.k1; k < c.n; ++k) {
      const Cx ek = Ld(e, k);
      const Cx y = Sub(c.X0s(k), ConjMul(Ld(sp->w_anc, k), ek, 5));
      ef_sp_stat_t& st = sp->anc_stats[k];
      // The statistics are stored before the skip below, so a bin passed over on the first pass
      // still has valid values if a later pass adapts it.
      if (sp->spat_pass == 1) {
        const int32_t pe = PowShr(ek, 31);
        int16_t ie = 0;
        st.pow = pe;
        st.inv = vx_div_bfp32(1, Add32(pe, t3), &ie);
        st.inv_exp = static_cast<int16_t>(2 * c.e0 + 8 - ie);
        st.mag = vx_sqrt_q32(pe, 2 * c.e0 + 8, c.e0 + 4);
      }
      // A flagged bin is frozen only while `first` is set; without it, flagged bins adapt too.
      if (sp->blk_flag[k] != 0 && c.first != 0) continue;
      int16_t em = 0;
      const int32_t mu = vx_div_bfp32(st.mag, Add32(st.mag, t3), &em);
      int16_t stp = 0;
      int32_t h = 0;
      Step(mu, c.Beta2(k), 18, &stp, &h);
      const Cx p = FromPair(vx_cmul32_shift(y.re, vxf_neg32(y.im), ek.re, ek.im, 5));
      const Cx g = Scale(p, vxf_round16(st.inv), 0);
      if (stp != 0) {
        St(sp->w_anc_new, k,
           Add(Ld(sp->w_anc_new, k), Scale(g, stp, 31 + em - h + 2 * c.e0 - st.inv_exp)));
      }
    }
    for (int32_t k = c.k1; k < c.n; ++k) St(sp->w_anc, k, Ld(sp->w_anc_new, k));
  }
}

// Runs after the blocking weights were adopted, when the canceller no longer matches them. It
// retrains on the long-term averages of both slots instead of the current frame, passed through
// the new w_ref. Flagged bins keep their weights.
void CancelB(Call& c) {
  ef_spatial_state_t* sp = c.sp;
  const int32_t t4 = vxf_shl32(c.t, -1 - c.e0 - c.s);
  const int32_t ax = sp->avg_exp;
  for (int32_t k = c.k1; k < c.n; ++k) {
    if (sp->blk_flag[k] != 0) continue;
    const Cx a0 = Shift(Ld(sp->avg0, k), 12);
    const Cx ea = Sub(Ld(sp->avg1, k), ConjMul(Ld(sp->w_ref, k), Ld(sp->avg0, k), 5));
    // Reads w_anc_new at each call, so the second round starts from the error left by the first.
    const auto ya = [&] { return Sub(a0, ConjMul(Ld(sp->w_anc_new, k), ea, 5)); };
    const int32_t pe = PowShr(ea, 31);
    int16_t ie = 0, e2 = 0;
    const int32_t inv = vx_div_bfp32(1, Add32(pe, t4), &ie);
    const int32_t inv_exp = 2 * ax + 8 - ie;
    const int32_t mag = vx_sqrt_q32(pe, 2 * ax + 8, c.e0 + 4);
    const int32_t mu = vx_div_bfp32(mag, Add32(mag, t4), &e2);
    int16_t stp = 0;
    int32_t h = 0;
    Step(mu, c.Beta2(k), 18, &stp, &h);
    // The step size and inverse power depend on ea alone, so they are computed once and serve both
    // rounds.
    for (int32_t round = 0; round < 2; ++round) {
      const Cx y = ya();
      const Cx p = FromPair(vx_cmul32_shift(y.re, vxf_neg32(y.im), ea.re, ea.im, 5));
      const Cx g = Scale(p, vxf_round16(inv), 0);
      if (stp != 0) {
        St(sp->w_anc_new, k,
           Add(Ld(sp->w_anc_new, k), Scale(g, stp, 31 + e2 - h + 2 * ax - inv_exp)));
      }
    }
    St(sp->w_anc, k, Ld(sp->w_anc_new, k));
  }
}

// The suppressor's input from the canceller output Y (bins K1 .. n - 1) and
// the primary (the other bins up to `upper`); bins from `scan_from` on count
// toward the complex headroom; `sqrt_bits` is the format of slot 0's power.
void SuppressorInput(const Call& c, int32_t my_max, int32_t cmax, int32_t scan_from, int32_t upper,
                     int32_t sqrt_bits) {
  vpb_ns_state_t* ns = c.ns;
  const auto outside = [&](int32_t k) { return k < c.k1 || k >= c.n; };
  // The caller has already counted the canceller bins in cmax, so only the primary's bins are
  // scanned, raised by 12 bits to match Y.
  for (int32_t k = scan_from; k < upper; ++k) {
    if (!outside(k)) continue;
    const Cx x = c.X0(k);
    const int32_t re = vxf_abs32(vxf_shl32(x.re, 12)), im = vxf_abs32(vxf_shl32(x.im, 12));
    if (re > cmax) cmax = re;
    if (im > cmax) cmax = im;
  }
  // Leaves one bit of headroom above the largest part.
  int32_t sc = Norm(cmax) - 1;
  int32_t field = 27 - c.e0 + sc;
  if (sc > 4) {
    sc = 4;
    field = 31 - c.e0;
  } else if (27 - c.e0 + sc > 31) {
    // Lowers the shift by as much as the format exceeds 31. With e0 = -6 and a norm of 4, sc is 3
    // and the format 36, so sc becomes 4 + 30 - 36 = -2.
    sc = Norm(cmax) + 30 - (27 - c.e0 + sc);
    field = 31;
  }
  ns->e_spec_in = static_cast<int16_t>(field);
  int32_t e_ps = 11 - c.e0 + Norm(my_max);
  int32_t mshift = Norm(my_max);
  // The magnitude format is capped at 15 and the shift gives up the same amount. With e0 = -2 and
  // a norm of 6 the format would be 19; it becomes 15 and the shift drops from 6 to 2.
  if (e_ps > 15) {
    mshift = 15 - e_ps + Norm(my_max);
    e_ps = 15;
  }
  ns->e_ps_in = static_cast<int16_t>(e_ps);
  for (int32_t k = 0; k < upper; ++k) {
    if (outside(k)) {
      // X0 is the raw unpacked bin and needs the 12 extra bits here; Y was computed from X0s and
      // already has them. Both end in the single format stored in e_spec_in.
      St(ns->spec_in, k, Shift(c.X0(k), sc + 12));
      ns->ps_in[k] = vxf_round16(vx_sqrt_q32(c.p0[k], sqrt_bits, 15 - e_ps));
    } else {
      St(ns->spec_in, k, Shift(Ld(c.wk->y, k), sc));
      ns->ps_in[k] = vxf_round16(vxf_shl32(c.wk->m_y[k], mshift));
    }
  }
}

// Lets both passes share NoiseArray: the main pass fills ns_src_a and keeps a copy, the second
// fills alt_spec without one. scale_field is an index into the configuration, not the scale
// itself.
struct NoiseArrayCfg {
  int32_t scale_field;
  bool tab1;
  bool tab2;
  int16_t* out;
  int16_t* out_exp;
  int16_t* copy;  // null: no copy kept
};

// |E| scaled, band-shaped and weighted per bin into a 16-bit array.
void NoiseArray(const Call& c, int32_t m_e_max, const NoiseArrayCfg& a) {
  const int16_t* f = c.f;
  const int32_t hx = Norm(m_e_max);
  // A field of 0 means unset and falls back to 8192.
  const int32_t scale = f[a.scale_field] != 0 ? f[a.scale_field] : 8192;
  const int32_t upper = f[EF_SP_UPPER_SCALE] != 0 ? f[EF_SP_UPPER_SCALE] : 8192;
  const bool wide = (c.w & 0x800) != 0;
  // One shift serves both scales, so the larger field sets it. For 8192, shifted up by 16 to 2^29,
  // the headroom is 1.
  const int32_t hc =
      Norm(vxf_shl32(wide && f[EF_SP_UPPER_SCALE] > scale ? f[EF_SP_UPPER_SCALE] : scale, 16));
  int32_t ex = 11 - c.e0 + hx + hc - 2;
  int32_t hb = 0;
  if ((c.w & 0x100) != 0) {
    int32_t top = f[EF_SP_BAND_F];
    for (int32_t b = 1; b < 8; ++b) top = f[EF_SP_BAND_F + b] > top ? f[EF_SP_BAND_F + b] : top;
    hb = Norm(vxf_shl32(top, 16));
    ex += hb - 2;
  }
  int32_t vshift = hx;
  if (hx + 15 - ex > 15) {
    vshift = hx + 15 - ex;
    ex = 15;
  }
  *a.out_exp = static_cast<int16_t>(ex);
  for (int32_t k = 0; k < c.k0 && k < c.n; ++k) a.out[k] = 0;
  int32_t band = 0;
  const auto convert = [&](int32_t k, int32_t cs, bool tables) {
    int32_t v = vxf_round16(vxf_shl32(c.wk->m_e[k], vshift));
    // A fractional multiply by the normalised scale. With cs = 8192 and hc = 1 the factor is
    // 16384, or one half, so 20000 becomes 10000.
    v = vxf_round16(vxf_sat32(2 * static_cast<int64_t>(v) * vxf_shl32(cs, hc)));
    // Taken here, the copy holds the scaled magnitude without band factors or tables.
    if (a.copy != nullptr) a.copy[k] = static_cast<int16_t>(v);
    if ((c.w & 0x100) != 0) {
      // `band` only moves forward, so bins must be converted in rising order. Bins between bands,
      // and the bin that moves the band on, get the plain shift hb - 2. That equals a band factor
      // of 8192, so unshaped bins stay level with shaped ones.
      if (k > f[EF_SP_BAND_HI + band]) {
        band = band + 1 < 7 ? band + 1 : 7;
        v = vxf_shl32(v, hb - 2);
      } else if (k < f[EF_SP_BAND_LO + band]) {
        v = vxf_shl32(v, hb - 2);
      } else {
        v = vxf_round16(
            vxf_shl32(vxf_sat32(2 * static_cast<int64_t>(v) * f[EF_SP_BAND_F + band]), hb));
      }
    }
    if (tables && a.tab1) {
      // With the extra shift of 1, a table value of 16384 leaves the bin unchanged.
      v = vxf_round16(vxf_shl32(vxf_sat32(2 * static_cast<int64_t>(v) * f[EF_SP_TAB1 + k]), 1));
    }
    if (tables && a.tab2) {
      v = vxf_round16(vxf_shl32(vxf_sat32(2 * static_cast<int64_t>(v) * f[EF_SP_TAB2 + k]), 1));
    }
    a.out[k] = static_cast<int16_t>(v);
  };
  for (int32_t k = c.k0; k < c.n; ++k) convert(k, scale, true);
  if (wide) {
    // The extended bins use their own scale and skip both tables, but continue with the band
    // reached so far.
    for (int32_t k = c.n; k < c.c; ++k) convert(k, upper, false);
  }
}

void Outputs(Call& c, int32_t m_e_max) {
  ef_spatial_state_t* sp = c.sp;
  vpb_ns_state_t* ns = c.ns;
  int32_t my_max = 0, cmax = 0;
  for (int32_t k = c.k1; k < c.n; ++k) {
    // Y is formed with the weights as the canceller stage just left them, so this frame already
    // benefits from its own adaptation.
    St(c.wk->y, k, Sub(c.X0s(k), ConjMul(Ld(sp->w_anc, k), Ld(c.wk->e, k), 5)));
    const int32_t my = LimitOutput(c, k);
    c.wk->m_y[k] = my;
    if (my > my_max) my_max = my;
    const Cx y = Ld(c.wk->y, k);
    if (vxf_abs32(y.re) > cmax) cmax = vxf_abs32(y.re);
    if (vxf_abs32(y.im) > cmax) cmax = vxf_abs32(y.im);
  }
  // Earlier passes only train; the suppressor's arrays are written once, on pass 2.
  if (sp->spat_pass != 2) return;
  SuppressorInput(c, my_max, cmax, 0, c.c, 2 * c.e0 + 1);
  if ((c.f[0] & 0x8) == 0) return;
  const int32_t cfg_word = static_cast<uint16_t>(c.f[0]);
  NoiseArrayCfg a{EF_SP_SCALE,
                  (cfg_word & 0x400) != 0 || (c.w & 0x4) != 0,
                  (cfg_word & 0x800) != 0 || (c.w & 0x2) != 0,
                  ns->ns_src_a,
                  &ns->e_ns_src_a,
                  sp->src_copy};
  NoiseArray(c, m_e_max, a);
  sp->ref_exp = ns->e_ns_src_a;
}

// Slot 1 times the conjugate of slot 0 on the packed bins, doubled.
Cx CrossPacked(int32_t x1, int32_t x0) {
  // Widened to 64 bits because the doubled sum of two 16-bit products can reach 2^32; it is
  // clamped on return.
  const int64_t ar = vxf_re16(x1), ai = vxf_im16(x1), br = vxf_re16(x0), bi = vxf_im16(x0);
  return {vxf_sat32(2 * (ar * br + ai * bi)), vxf_sat32(2 * (ai * br - ar * bi))};
}
Cx RndQ15(Cx c, int32_t g) {
  const int16_t g16 = vxf_round16(g);
  return {vxf_rnd(c.re, g16), vxf_rnd(c.im, g16)};
}
int32_t PartPow(Cx c) {
  const int32_t r = vxf_sat32((static_cast<int64_t>(c.re) * c.re) >> 31);
  const int32_t i = vxf_sat32((static_cast<int64_t>(c.im) * c.im) >> 31);
  return vxf_sat32(static_cast<int64_t>(r) + i);
}
// A positive sh shifts left, a negative one right. From 32 up any non-zero product saturates by
// its sign; at 63 or more to the right only the sign remains, -1 or 0. The explicit cases also
// avoid shift counts C++ does not define.
int32_t MulShift(int32_t a, int32_t b, int32_t sh) {
  const int64_t p = static_cast<int64_t>(a) * b;
  if (sh >= 0) return vxf_sat32(sh >= 32 ? (p > 0 ? INT64_MAX : p < 0 ? INT64_MIN : 0) : p << sh);
  return vxf_sat32(-sh >= 63 ? (p < 0 ? -1 : 0) : p >> -sh);
}

// Runs two cascades: w_alt then w_fix2 block slot 0 out of slot 1, and w_c1 then w_c2 cancel what
// is left from slot 0. Each stage computes its output before it adapts, so new weights take effect
// on the next call.
void SecondPass(Call& c, int32_t frames) {
  ef_spatial_state_t* sp = c.sp;
  vpb_ns_state_t* ns = c.ns;
  const int16_t* f = c.f;
  // Takes the place of the stored shift the main pass uses. It drops by one each time the bin
  // count halves: -7, then -8 for 129 bins and -9 for 65.
  const int32_t c1 = c.n == 129 ? -8 : c.n == 65 ? -9 : -7;
  const int32_t c2 = -c1;
  const int32_t n4 = ns->n_bins_full < EF_SP_BINS ? ns->n_bins_full : EF_SP_BINS;
  const int32_t cbins = ns->n_bins < EF_SP_BINS ? ns->n_bins : EF_SP_BINS;
  if ((c.w & 0x80) != 0 && ns->stage_flag == 1) {
    CopyTable(f, EF_SP_W_FIX_TAB, sp->w_alt, c.n);
    ns->stage_flag = 0;
  }
  if ((c.w & 0x40) != 0) {
    const int32_t normalise = (f[2] & 0x1200) != 0 ? 1 : 0;
    const int16_t exps[2] = {static_cast<int16_t>(c.e0), static_cast<int16_t>(c.e1)};
    ef_level_ratio_profile(c.power_all, reinterpret_cast<const vpb_ns_cfg_t*>(f), ns, c.ctl, exps,
                           normalise);
  }
  // Negative values report on this pass: -16000 at the start, -12000 once the first adoption test
  // passes, -4000 when the weights are adopted.
  ns->adopt_level = -16000;
  ef_spatial_work_t* wk = c.wk;
  // The blocking adaptation reads these values, so it has to finish before the canceller loop
  // overwrites y.
  int32_t* ea_store = wk->y;  // Ea per bin until the canceller needs y
  // Blocking output.
  int32_t m_e_max = 0;
  for (int32_t k = c.k0; k < c.n; ++k) {
    // w_alt is applied without conjugation because it tracks the direct ratio of slot 1 to slot 0;
    // w_fix2 is conjugated like the main pass weights.
    const Cx ea =
        Sub(c.X1s(k), FromPair(vx_cmul32x16(sp->w_alt[2 * k], sp->w_alt[2 * k + 1], c.x0[k])));
    St(ea_store, k, ea);
    const Cx e = Shift(Sub(ea, ConjMulPacked(Ld(sp->w_fix2, k), c.x0[k])), 0);
    St(wk->e, k, e);
    wk->m_e[k] = vx_sqrt_q32(PowShr(e, 31), 2 * c.e0 + 8, c.e0 + 4);
    if (wk->m_e[k] > m_e_max) m_e_max = wk->m_e[k];
  }
  if ((c.w & 0x800) != 0) {
    for (int32_t k = c.n; k < n4; ++k) {
      // No blocking weights apply from n on, so slot 1's own magnitude stands as the noise
      // estimate.
      wk->m_e[k] = vx_sqrt_q32(PowShr(c.X1s(k), 31), 2 * c.e0 + 8, c.e0 + 4);
    }
  }
  // Blocking adaptation.
  if (sp->enable[0] == 1 && c.level == 1) {
    const int32_t a = f[EF_SP_CENTRE];
    const int32_t b = vxf_sat16(16385 - a) >> 1;
    uint64_t sf = 0, sa = 0, sx = 0;
    for (int32_t k = c.k0; k < c.n; ++k) {
      int32_t s0 = MulShr(a, c.p0[k], 14);
      if (k == c.k0 && k < c.n - 1) {
        s0 = Add32(s0, MulShr(b, c.p0[k + 1], 13));
      } else if (k == c.n - 1 && k > c.k0) {
        s0 = Add32(s0, MulShr(b, c.p0[k - 1], 13));
      } else if (k != c.k0) {
        s0 = Add32(Add32(s0, MulShr(b, c.p0[k - 1], 14)), MulShr(b, c.p0[k + 1], 14));
      }
      const int32_t t2 = vxf_shl32(c.t, 1 - 2 * c1 - 2 * c.e0);
      int16_t e = 0;
      int32_t inv = 0, ie = 0;
      if (s0 > t2) {
        inv = vx_div_bfp32(1, Add32(s0, t2), &e);
        ie = 2 * c.e0 - e;
      } else {
        // Unlike Training, a weak bin still gets an inverse. Power and floor move to a scale free
        // of the block exponent, where the floor keeps the divisor from getting too small.
        inv = vx_div_bfp32(1, Add32(vxf_shl32(s0, 2 * c.e0 - 1), vxf_shl32(c.t, -2 * c1)), &e);
        ie = 1 - e;
      }
      const int32_t m0 = vx_sqrt_q32(s0, 2 * c.e0, c.e0);
      int32_t z = ie - c.e0 - c.e1;
      // z is the extra precision carried in est, and the Scale call below takes it off again. If
      // ie - e0 - e1 is 30, z is held at 27 and est shifts by -3.
      if (z > 27) z = 27;
      const Cx est = Shift(RndQ15(CrossPacked(c.x1[k], c.x0[k]), inv), c.e0 + c.e1 - ie + z);
      const int32_t t1 = vxf_shl32(c.t, 1 - c1 - c.e0);
      int32_t mu = 0, e_mu = 0;
      if (m0 > t1) {
        mu = vx_div_bfp32(s0, Add32(m0, t1), &e);
        e_mu = 31 - e - c.e0;
      } else {
        mu = vx_div_bfp32(s0, Add32(vxf_shl32(m0, c.e0 - 1), vxf_shl32(c.t, c2)), &e);
        e_mu = 32 - e - 2 * c.e0;
      }
      int16_t st = 0;
      int32_t h = 0;
      Step(mu, f[EF_SP_BLK_BETA], 18, &st, &h);
      // The complex array the update subtracts has no writer: it stays 0.
      if (st != 0) St(sp->w_alt, k, Add(Ld(sp->w_alt, k), Scale(est, st, c1 - e_mu + 58 - z - h)));
      int16_t st2 = 0;
      int32_t h2 = 0;
      Step(mu, c.Beta2(k), 18, &st2, &h2);
      const Cx ea = Ld(ea_store, k);
      if (st2 != 0) {
        // The second stage trains on ea, which is what the first stage left, as computed with
        // w_alt before the update above.
        const Cx e2 = Sub(ea, ConjMulPacked(Ld(sp->w_fix2_new, k), c.x0[k]));
        const Cx g = RndQ15(FromPair(vx_cmul32x16(e2.re, vxf_neg32(e2.im), c.x0[k])), inv);
        St(sp->w_fix2_new, k,
           Add(Ld(sp->w_fix2_new, k), Scale(g, st2, c1 - e_mu + 62 - ie - h2 + 2 * c.e0)));
      }
      const int32_t p_new = PowShr(Sub(ea, ConjMulPacked(Ld(sp->w_fix2_new, k), c.x0[k])), 31);
      const int32_t p_old = PowShr(Sub(ea, ConjMulPacked(Ld(sp->w_fix2, k), c.x0[k])), 31);
      if (f[EF_SP_CMP_MODE] == 0) {
        if (p_new < p_old) St(sp->w_fix2, k, Ld(sp->w_fix2_new, k));
      } else if (k > c.r && k <= c.l) {
        sf += static_cast<uint32_t>(p_old);
        sa += static_cast<uint32_t>(p_new);
        sx += static_cast<uint32_t>(PowShr(ea, 31));
      }
    }
    if (f[EF_SP_CMP_MODE] == 1) {
      const int32_t sh = 2 * c.e0 - 24;
      const int32_t fr = Sat32Shift(sf, sh), ar = Sat32Shift(sa, sh), xr = Sat32Shift(sx, sh);
      // The shift is 16 where Training uses 15, so the same field is twice as strict here: 16384
      // asks for a quarter of the old error, not half.
      if (ar <= MulShr(f[EF_SP_ADOPT_F], fr, 16)) {
        ns->adopt_level += 4000;
        if (ar <= MulShr(f[EF_SP_ADOPT_X], xr, 16)) {
          ns->adopt_level = -4000;
          // Here adoption covers the whole range; there are no per-bin flags as in Training.
          for (int32_t k = c.k0; k < c.n; ++k) St(sp->w_fix2, k, Ld(sp->w_fix2_new, k));
        }
      }
    }
  }
  // Noise canceller.
  int32_t my_max = 0, cmax = 0;
  for (int32_t k = c.k1; k < c.n; ++k) {
    const Cx e = Ld(wk->e, k);
    const Cx y1 = Sub(
        c.X0s(k), FromPair(vx_cmul32_shift(sp->w_c1[2 * k], sp->w_c1[2 * k + 1], e.re, e.im, 5)));
    Cx y = Sub(y1, ConjMul(Ld(sp->w_c2, k), e, 5));
    int32_t my = vx_sqrt_q32(PartPow(y), 2 * c.e0 + 8, c.e0 + 4);
    const int32_t mx = vx_sqrt_q32(PartPow(c.X0s(k)), 2 * c.e0 + 8, c.e0 + 4);
    if (mx < my) {
      const int32_t g = vxf_sat16(vx_div_q32(mx, my, 16));
      y = {static_cast<int32_t>((static_cast<int64_t>(y.re) * g) >> 15),
           static_cast<int32_t>((static_cast<int64_t>(y.im) * g) >> 15)};
      my = mx;
    }
    if (my < 1) my = 1;
    St(wk->y, k, y);
    wk->m_y[k] = my;
    if (my > my_max) my_max = my;
    if (vxf_abs32(y.re) > cmax) cmax = vxf_abs32(y.re);
    if (vxf_abs32(y.im) > cmax) cmax = vxf_abs32(y.im);
  }
  // Up to SLOW_AFTER frames the step exponent comes from the configuration and `first` is ignored.
  // Later it is fixed at -2, which makes the total shift -18 as in Step, and adaptation stops
  // while `first` is set.
  bool adapt = c.level == 1;
  int32_t cexp = f[EF_SP_EARLY_EXP];
  if (frames > f[EF_SP_SLOW_AFTER]) {
    cexp = -2;
    if (c.first != 0) adapt = false;
  }
  if (adapt) {
    const int32_t t3 = vxf_shl32(c.t, -3 - 2 * c.e0);
    const int32_t tm = vxf_shl32(c.t, -1 - c.e0);
    for (int32_t k = c.k1; k < c.n; ++k) {
      const Cx e = Ld(wk->e, k);
      const int32_t pe = PartPow(e);
      int16_t ei = 0, e2 = 0;
      const int32_t inv = vx_div_bfp32(1, Add32(pe, t3), &ei);
      const int32_t ie = 4 - ei + 2 * c.e0;
      int32_t z = ie - 4 - 2 * c.e0;
      if (z > 27) z = 27;
      const Cx q =
          Shift(RndQ15(FromPair(vx_cmul32x16(e.re, vxf_neg32(e.im), c.x0[k])), inv), ei + z);
      const int32_t m = vx_sqrt_q32(pe, 2 * c.e0 + 8, c.e0 + 4);
      const int32_t mu = vx_div_bfp32(m, Add32(m, tm), &e2);
      const int32_t step = MulShift(f[EF_SP_BLK_BETA], mu, cexp - 16);
      const int32_t h = Norm(step);
      const int16_t st = vxf_round16(vxf_shl32(step, h));
      if (st != 0) {
        // d is the distance from the current weight to the estimate q, so w_c1 moves towards q by
        // the step. Shifting by z - 27 first puts the weight into q's format.
        const Cx d = Sub(q, Shift(Ld(sp->w_c1, k), z - 27));
        St(sp->w_c1, k, Add(Ld(sp->w_c1, k), Scale(d, st, 58 - z - (31 - e2) - h)));
      }
      const int32_t step2 = MulShift(c.Beta2(k), mu, cexp - 16);
      const int32_t h2 = Norm(step2);
      const int16_t st2 = vxf_round16(vxf_shl32(step2, h2));
      if (st2 != 0) {
        // The second canceller stage learns from the limited final output y, so it trains only on
        // what both stages left behind.
        const Cx y = Ld(wk->y, k);
        const Cx p = FromPair(vx_cmul32_shift(y.re, vxf_neg32(y.im), e.re, e.im, 5));
        const Cx g = Scale(p, vxf_round16(inv), 0);
        St(sp->w_c2_new, k, Add(Ld(sp->w_c2_new, k), Scale(g, st2, 31 + e2 - ie - h2 + 2 * c.e0)));
      }
    }
    for (int32_t k = c.k1; k < c.n; ++k) St(sp->w_c2, k, Ld(sp->w_c2_new, k));
  }
  // Output to the suppressor: slot 0's unprocessed bins from bin 1 on.
  SuppressorInput(c, my_max, cmax, 1, cbins, 2 * c.e0);
  if ((f[0] & 0x8) == 0) return;
  const int32_t cfg_word = static_cast<uint16_t>(f[0]);
  NoiseArrayCfg a{EF_SP_ALT_SCALE,
                  (cfg_word & 0x400) != 0 || (c.w & 0x10) != 0,
                  (cfg_word & 0x400) != 0 || (c.w & 0x8) != 0,
                  ns->alt_spec,
                  &ns->e_alt_spec,
                  nullptr};
  NoiseArray(c, m_e_max, a);
}

// Gathers the inputs and derives the bin ranges that every later loop relies on. It changes no
// state, so both entry points can call it before their own checks on the bin count.
Call Setup(const int16_t* cfg, vpb_ns_state_t* ns, ef_spatial_state_t* sp,
           const vpb_nsctl_state_t* ctl, const int32_t* const spec[2], const int32_t* power,
           const int16_t* exps, ef_spatial_work_t* work) {
  Call c{};
  c.f = cfg;
  c.ns = ns;
  c.sp = sp;
  c.ctl = ctl;
  c.x0 = spec[0];
  c.x1 = spec[1];
  c.power_all = power;
  c.p0 = power;
  c.p1 = power + EF_LR_SLOT_WORDS;
  c.e0 = exps[0];
  c.e1 = exps[1];
  c.s = sp->shift;
  c.t = Field32(cfg, EF_SP_FLOOR);
  // Going through uint16_t keeps bit 15 from spreading into the upper half of the word.
  c.w = static_cast<uint16_t>(cfg[EF_SP_W]);
  c.n = ns->n_bins_half;
  c.c = (c.w & 0x800) != 0 ? ns->n_bins : c.n;
  // Keeps loops up to c inside arrays of EF_SP_BINS bins.
  if (c.c > EF_SP_BINS) c.c = EF_SP_BINS;
  c.k0 = cfg[EF_SP_K0] > 0 ? cfg[EF_SP_K0] : 0;
  // The canceller may not start below the blocking stage, or it would read bins of e that were not
  // computed for this frame.
  c.k1 = cfg[EF_SP_K1] > c.k0 ? cfg[EF_SP_K1] : c.k0;
  // The limits scale with the resolution: 20 and 128 by default, halved to 10 and 64 for 129 bins
  // and again to 5 and 32 for 65.
  c.r = c.n == 129 ? 10 : c.n == 65 ? 5 : 20;
  c.l = c.n == 129 ? 64 : c.n == 65 ? 32 : 128;
  c.level = ctl->stage_flag;
  c.active = ctl->ctl_mode;
  c.first = ctl->frame_flag;
  c.second = static_cast<uint8_t>(ns->stage_one & 0xFF);
  c.wk = work;
  return c;
}

}  // namespace

static_assert(sizeof(ef_spatial_state_t*) <= sizeof(((vpb_ns_state_t*)nullptr)->tail),
              "the record's place fits the state's free region");

// The record's address lies as raw bytes in `tail`; memcpy reads it without relying on alignment
// or breaking aliasing rules. Both filter entries do nothing when it is null.
extern "C" ef_spatial_state_t* ef_spatial_state(const vpb_ns_state_t* ns) {
  ef_spatial_state_t* sp = nullptr;
  std::memcpy(&sp, ns->tail, sizeof(sp));
  return sp;
}

// Stores only the address. The record stays the caller's and must live as long as the filter is
// run on this state.
extern "C" void ef_spatial_attach(vpb_ns_state_t* ns, ef_spatial_state_t* sp) {
  std::memcpy(ns->tail, &sp, sizeof(sp));
}

// Runs one pass over a frame. Statistics must fill the history before Training reads it, Training
// may replace w_ref and so precedes Blocking, and both cancellers need Blocking's output. The
// result of Training chooses the canceller, and Outputs comes last to use its weights. spat_pass
// counts up even when the bin count is then refused.
extern "C" void ef_spatial_filter_main(const int16_t* cfg, vpb_ns_state_t* ns,
                                       const vpb_nsctl_state_t* ctl, const int32_t* const spec[2],
                                       const int32_t* power, const int16_t* exps,
                                       ef_spatial_work_t* work) {
  ef_spatial_state_t* sp = ef_spatial_state(ns);
  if (sp == nullptr) return;
  Call c = Setup(cfg, ns, sp, ctl, spec, power, exps, work);
  ++sp->spat_pass;
  if (c.n <= 0 || c.n > EF_SP_CANC_BINS) return;
  Entry(c);
  if (sp->spat_pass == 1) Statistics(c);
  sp->adopted = static_cast<int16_t>(Training(c));
  const int32_t m_e_max = Blocking(c);
  if (sp->adopted != 0) {
    CancelB(c);
  } else {
    CancelA(c);
  }
  Outputs(c, m_e_max);
}

// Uses the record's own work2 as scratch, so it needs no work buffer from the caller, and leaves
// spat_pass as it is.
extern "C" void ef_spatial_filter_second(const int16_t* cfg, vpb_ns_state_t* ns,
                                         const vpb_nsctl_state_t* ctl, const int32_t* const spec[2],
                                         const int32_t* power, const int16_t* exps,
                                         int32_t frames) {
  ef_spatial_state_t* sp = ef_spatial_state(ns);
  if (sp == nullptr) return;
  Call c = Setup(cfg, ns, sp, ctl, spec, power, exps, &sp->work2);
  if (c.n <= 0 || c.n > EF_SP_CANC_BINS) return;
  SecondPass(c, frames);
}
