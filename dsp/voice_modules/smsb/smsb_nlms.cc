// SM SB whole-band adaptive filter: update codes, the NLMS kernel of a band,
// the per-bin statistics, the normalised reciprocal and the complex kernels.
#include <cstring>

#include "smsb_internal.h"
#include "voice/smsb.h"

namespace {

using smsb::Sat32;
using smsb::Shift64;

// Left shift that brings x to full 32-bit scale without changing its sign: 1 gives 30, 3 gives 29,
// INT32_MIN gives 0. 0 and -1 are answered first because __builtin_clz is undefined for a zero
// argument.
int32_t Norm32(int32_t x) {  // redundant sign bits
  if (x == 0) return 31;
  if (x == -1) return 31;
  const uint32_t v = static_cast<uint32_t>(x < 0 ? ~x : x);
  return __builtin_clz(v) - 1;
}

// Overflow needs two operands of the same sign, so the sign of a alone tells which limit to
// return.
int64_t SatAdd64(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return a < 0 ? INT64_MIN : INT64_MAX;
  return r;
}

int32_t ShiftSat32(int32_t v, int32_t s) { return Sat32(Shift64(v, s)); }

// Scales a 64-bit power or cross term down by 2^12 for a statistics word: 4096 becomes 1, and from
// 2^43 upwards the word stays at INT32_MAX.
int32_t Stat(int64_t v) { return Sat32(v >> 12); }

// Each square can reach 2^62, so a value with both parts at INT32_MIN sums to 2^63; the saturating
// add returns INT64_MAX for it.
int64_t Pow(const int32_t* z) {
  return SatAdd64(static_cast<int64_t>(z[0]) * z[0], static_cast<int64_t>(z[1]) * z[1]);
}

}  // namespace

extern "C" {

// Returns r and shift such that 1/x is about r * 2^(shift - 61). For x = 3 the shift is 29, m is 3
// * 2^29 and r is about 2^32 / 3 = 1431655765. Zero returns 0 with shift 0, so a caller that needs
// a nonzero gain must replace it first.
int32_t smsb_recip_norm(int32_t x, uint16_t* shift) {
  if (x == 0) {
    if (shift != nullptr) *shift = 0;
    return 0;
  }
  const bool neg = x < 0;
  const int64_t ax = neg ? -static_cast<int64_t>(x) : x;
  int32_t s = 0;
  while ((ax << s) < (static_cast<int64_t>(1) << 30)) ++s;
  int64_t m = ax << s;  // in [2^30, 2^31]
  // Only INT32_MIN, whose magnitude is 2^31 with no shift, reaches the upper end; other inputs
  // stop below it.
  if (m >= (static_cast<int64_t>(1) << 31)) m = (static_cast<int64_t>(1) << 31) - 1;
  if (shift != nullptr) *shift = static_cast<uint16_t>(s);
  // Linear start (2^30 - m/3) * 8/3 in Q30, then four Newton-Raphson steps
  // y <- y (2^62 - y m) / 2^61, the product split at bit 31 to stay in 64 bits.
  int64_t y = (((static_cast<int64_t>(1) << 30) - m / 3) * 8) / 3;
  // The linear start is off by at most 1/9 and each step squares the relative error: 1/81, 1/6561,
  // about 2e-8, about 5e-16. Three steps would fall short of 31-bit precision.
  for (int i = 0; i < 4; ++i) {
    const uint64_t t =
        (static_cast<uint64_t>(1) << 62) - static_cast<uint64_t>(y) * static_cast<uint64_t>(m);
    const uint64_t uy = static_cast<uint64_t>(y);
    y = static_cast<int64_t>(((uy * (t >> 31)) >> 30) + ((uy * (t & 0x7FFFFFFFu)) >> 61));
  }
  int64_t r = static_cast<int64_t>(y);
  // Powers of two normalise to m = 2^30, whose reciprocal is 2^31, one more than int32_t holds.
  if (r > INT32_MAX) r = INT32_MAX;
  if (r < 0) r = 0;
  return neg ? -static_cast<int32_t>(r) : static_cast<int32_t>(r);
}

// Normalises x before the multiply to keep precision, and adds 1 - s to the caller's exponent,
// which must therefore be initialised. The true product is the result times 2^(31 - s): x = 3, y =
// 2^30 gives s = 29, result 805306368 and an exponent change of -28.
int32_t smsb_norm_mul(int32_t x, int32_t y, int16_t* exponent) {
  const int32_t s = x == 0 ? 0 : Norm32(x);
  if (exponent != nullptr) *exponent = static_cast<int16_t>(*exponent + 1 - s);
  const int64_t xs = static_cast<int64_t>(x) << s;
  return Sat32((xs * y) >> 31);
}

// Works hop by hop: estimate the echo with one or both coefficient sets, replace nearIn by the
// error, then update one set if the hop's code asks for it. Coefficients change in place, so a
// later hop is filtered with what the earlier hops learned.
void smsb_band_nlms(SmsbBandFilter* f, SmsbBandWork* w) {
  if (f == nullptr || w == nullptr || w->farHistory == nullptr || w->nearIn == nullptr) return;
  const int32_t subs = (f->flags & 0x200) ? 2 : 1;
  const int32_t hops = f->hops;
  const bool twoSet = (f->flags & 5) != 0;
  const bool keepPower = (f->flags & 0xF) != 0;
  const int32_t qShift = f->shift;
  int32_t slot = 0;    // processed (bin, channel) pairs
  int32_t coefAt = 0;  // running coefficient offset (complex values)
  for (int32_t j = 0; j < f->bins; ++j) {
    const int32_t* histBin = w->farHistory + 2 * static_cast<int64_t>(j) * f->stride[0];
    for (int32_t c = 0; c < f->channels; ++c) {
      // From allChannelBins on, only refChannel has data. Skipped pairs advance neither slot nor
      // coefAt, so the arrays are packed; smsb_band_filter_step repeats this test and must stay in
      // step with it.
      if (c != f->refChannel && j >= f->allChannelBins) continue;
      const SmsbBandTapDesc* d = f->desc + c * subs;
      int32_t taps[2] = {0, 0};
      const int32_t* hist[2] = {nullptr, nullptr};
      int32_t* cHeld[2] = {nullptr, nullptr};
      int32_t* cAd[2] = {nullptr, nullptr};
      int32_t total = 0;
      for (int32_t s = 0; s < subs; ++s) {
        taps[s] = d[s].taps;
        hist[s] = histBin + 2 * d[s].refOffset;
        // The second sub-filter's coefficients directly follow the first one's taps.
        cHeld[s] = w->coefHeld != nullptr ? w->coefHeld + 2 * (coefAt + total) : nullptr;
        cAd[s] = w->coefAdapted != nullptr ? w->coefAdapted + 2 * (coefAt + total) : nullptr;
        total += taps[s];
      }
      // Two bytes per hop: the update code, then the step. In the code, bits 0-1 belong to
      // sub-filter 0 and bits 2-3 to sub-filter 1; within each pair the low bit names the held set
      // and the high bit the adapted set.
      const uint8_t* code = w->codes + 2 * slot * hops;
      uint8_t anyCode = 0;
      for (int32_t h = 0; h < hops; ++h) anyCode |= code[2 * h];
      // Reference power of each sub-filter over the first hop's window, less
      // its newest value (added hop by hop).
      int64_t power[2] = {0, 0};
      if (keepPower) {
        for (int32_t s = 0; s < subs; ++s) {
          if (!(anyCode & (3 << (2 * s))) || taps[s] <= 1) continue;
          int64_t p = d[s].floor;
          for (int32_t k = 0; k + 1 < taps[s]; ++k) {
            p = SatAdd64(p, Pow(hist[s] + 2 * k) >> d[s].norm[0]);
          }
          power[s] = p;
        }
      }
      int32_t lastE[2] = {0, 0}, lastEh[2] = {0, 0}, lastD[2] = {0, 0};
      int64_t lastP = 0;
      for (int32_t h = 0; h < hops; ++h) {
        const int32_t v = slot * hops + h;
        int32_t* dIn = w->nearIn + 2 * v;
        // Copied now because the error overwrites nearIn below, while the statistics still need
        // the near value.
        const int32_t D[2] = {dIn[0], dIn[1]};
        // Estimates of both sets: Y = sum conj(W[k]) X[k], X[0] the newest.
        int32_t Y[2][2] = {};
        int32_t E[2][2] = {};
        for (int set = 0; set < 2; ++set) {
          int32_t* const* cs = set == 0 ? cHeld : cAd;
          if (cs[0] == nullptr || (set == 0 && !twoSet)) continue;
          int64_t re = 0, im = 0;
          for (int32_t s = 0; s < subs; ++s) {
            // History runs from oldest to newest and the window slides by one value per hop. With
            // 4 taps, hop 1 reads entries 4, 3, 2, 1.
            const int32_t* x = hist[s] + 2 * (h + taps[s] - 1);
            for (int32_t k = 0; k < taps[s]; ++k, x -= 2) {
              const int64_t wr = cs[s][2 * k], wi = cs[s][2 * k + 1];
              re = SatAdd64(re, wr * x[0] + wi * x[1]);
              im = SatAdd64(im, wr * x[1] - wi * x[0]);
            }
          }
          // Both sub-filters are summed before this shift, so descriptor 0's norms apply to the
          // two together.
          const int32_t sh = -(qShift + d[0].norm[0] + d[0].norm[1]);
          Y[set][0] = Sat32(Shift64(re, sh));
          Y[set][1] = Sat32(Shift64(im, sh));
          // The error is formed before outShift, so estimate and error are scaled alike
          // afterwards.
          E[set][0] = Sat32(static_cast<int64_t>(D[0]) - Y[set][0]);
          E[set][1] = Sat32(static_cast<int64_t>(D[1]) - Y[set][1]);
          for (int i = 0; i < 2; ++i) {
            Y[set][i] = ShiftSat32(Y[set][i], d[0].outShift);
            E[set][i] = ShiftSat32(E[set][i], d[0].outShift);
          }
        }
        // With two sets, nearIn receives the held set's error and the adapted set's goes to
        // errAdapted; with one, the adapted set supplies both nearIn and estHeld.
        if (twoSet) {
          if (w->estAdapted != nullptr) std::memcpy(w->estAdapted + 2 * v, Y[1], 8);
          if (w->errAdapted != nullptr) std::memcpy(w->errAdapted + 2 * v, E[1], 8);
          if (w->estHeld != nullptr) std::memcpy(w->estHeld + 2 * v, Y[0], 8);
          std::memcpy(dIn, E[0], 8);
        } else {
          if (w->estHeld != nullptr) std::memcpy(w->estHeld + 2 * v, Y[1], 8);
          std::memcpy(dIn, E[1], 8);
        }
        // Normalising power, then the recursive advance to the next hop.
        int64_t P = 0;
        const uint8_t cd = code[2 * h];
        for (int32_t s = 0; s < subs; ++s) {
          // With 3 taps, power enters hop 0 holding values 0 and 1; adding value 2 completes P,
          // and dropping value 0 leaves 1 and 2 for hop 1. This must also run for hops without a
          // code, or later sums would be wrong.
          const int32_t* first = hist[s] + 2 * h;
          const int32_t* last = hist[s] + 2 * (h + taps[s] - 1);
          const int64_t lp = Pow(last) >> d[s].norm[0];
          if (cd & (3 << (2 * s))) P = SatAdd64(P, SatAdd64(power[s], lp));
          power[s] = SatAdd64(power[s], lp) - (Pow(first) >> d[s].norm[0]);
          // Saturated sums can make the subtraction go below zero.
          if (power[s] < 0) power[s] = 0;
        }
        lastP = P;
        lastE[0] = E[1][0];
        lastE[1] = E[1][1];
        lastEh[0] = E[0][0];
        lastEh[1] = E[0][1];
        lastD[0] = D[0];
        lastD[1] = D[1];
        if (cd == 0) continue;
        // Which set adapts.
        int set;
        if ((cd & 0xA) && !(f->flags & 0xA)) {
          set = 1;
        } else if (!(cd & 0xA) && (cd & 0x5) && !(f->flags & 0x5)) {
          set = 0;
        } else {
          return;  // no set may adapt: the band's update ends for this frame
        }
        int32_t* const* cs = set == 0 ? cHeld : cAd;
        if (cs[0] == nullptr) continue;
        int32_t halved = 0;
        // The reciprocal takes 32 bits, so P is halved to fit: 2^33 becomes 2^30 with halved = 3.
        while (P >= (static_cast<int64_t>(1) << 31)) {
          P >>= 1;
          ++halved;
        }
        const int32_t p32 = Sat32(P);
        uint16_t rs = 0;
        const int32_t r = smsb_recip_norm(p32 == 0 ? 1 : p32, &rs);
        const int32_t* Ea = E[set];
        int16_t er = static_cast<int16_t>(d[0].norm[0]);
        int16_t ei = static_cast<int16_t>(d[0].norm[0]);
        const int32_t gr = smsb_norm_mul(Ea[0], r, &er);
        const int32_t gi = smsb_norm_mul(Ea[1], r, &ei);
        // gain = E / P x 2^(step - 31) in the coefficients' Q: the products
        // X g are taken in 64 bits and shifted by these exponents.
        const int32_t base = rs + d[0].stepShift + qShift - 62 - halved - d[0].outShift;
        // base takes off halved because P was divided by 2^halved, and outShift because the error
        // was already scaled by it. The two parts keep separate exponents since each was
        // normalised on its own.
        const int32_t lr = er + base;
        const int32_t li = ei + base;
        for (int32_t s = 0; s < subs; ++s) {
          if (!(cd & (3 << (2 * s)))) continue;
          const int32_t* x = hist[s] + 2 * (h + taps[s] - 1);
          for (int32_t k = 0; k < taps[s]; ++k, x -= 2) {
            // X conj(g) = (xr gr + xi gi) + j (xi gr - xr gi)
            const int64_t re = SatAdd64(Shift64(static_cast<int64_t>(x[0]) * gr, lr),
                                        Shift64(static_cast<int64_t>(x[1]) * gi, li));
            const int64_t im = SatAdd64(Shift64(static_cast<int64_t>(x[1]) * gr, lr),
                                        -Shift64(static_cast<int64_t>(x[0]) * gi, li));
            cs[s][2 * k] = Sat32(SatAdd64(cs[s][2 * k], re));
            cs[s][2 * k + 1] = Sat32(SatAdd64(cs[s][2 * k + 1], im));
          }
        }
      }
      if (w->stats != nullptr && twoSet) {
        int32_t* st = w->stats + 5 * slot;
        st[0] = Stat(lastP);
        st[1] = Stat(Pow(lastE));
        st[2] = Stat(static_cast<int64_t>(lastE[0]) * lastD[0] +
                     static_cast<int64_t>(lastE[1]) * lastD[1]);
        st[3] = Stat(Pow(lastEh));
        st[4] = Stat(Pow(lastD));
      }
      coefAt += total;
      ++slot;
    }
  }
}

// Kinds other than 3 leave the work arrays untouched.
void smsb_band_kernel(SmsbBandFilter* f, SmsbBandWork* w) {
  if (f != nullptr && f->kind == 3) smsb_band_nlms(f, w);
}

// Mode 0 writes the update codes and runs the kernel, mode 1 gathers statistics, mode 2 does both
// in that order. Returns the number of sub-filters, or 0 when a required pointer is null.
int32_t smsb_band_filter_step(SmsbBandFilter* f, SmsbBandWork* w, SmsbAdaptiveParams* params,
                              SmsbAdaptiveStage* stage, int32_t* const* spectra, int32_t channels,
                              int32_t farChannels, int32_t, int32_t mode, int32_t firstBin,
                              int32_t band) {
  if (f == nullptr || w == nullptr || params == nullptr || stage == nullptr) return 0;
  const int32_t subs = (f->flags & 0x200) ? 2 : 1;
  const int32_t far = farChannels < 1 ? 1 : farChannels;
  SmsbStageHooks* hooks = params->stageHooks;
  if (mode == 0 || mode == 2) {
    int32_t slot = 0;
    for (int32_t j = 0; j < f->bins; ++j) {
      const int32_t bin = firstBin + j;
      for (int32_t c = 0; c < f->channels; ++c) {
        if (c != f->refChannel && j >= f->allChannelBins) continue;
        const SmsbBandRecord& r = params->bandRecords[0];
        const SmsbFilterRecord* fr =
            bin < stage->maxBin ? stage->records[bin * stage->nearChannels + c] : nullptr;
        const bool doubt = fr != nullptr && fr->shared.state != 0;
        // A nonzero record state stops adaptation unless words[4] is set. Base 2 selects the
        // adapted set; base 0 leaves the bin filtering with frozen coefficients.
        const uint8_t base = (!doubt || r.words[4] != 0) ? 2 : 0;
        const bool alt = doubt && fr->farActivityCount >= r.words[18] && fr->holdFlag == 0;
        const uint8_t* act = bin < stage->maxBin ? stage->farActivity + bin * far : nullptr;
        for (int32_t h = 0; h < f->hops; ++h) {
          uint8_t cd = 0;
          if (act != nullptr && (act[0] >> h) & 1) cd = base;
          // Multiplying by 4 moves the code to sub-filter 1's bits: activity on both far channels
          // gives 2 + 8 = 10.
          if (subs == 2 && act != nullptr && far > 1 && ((act[1] >> h) & 1)) cd += 4 * base;
          const int16_t step = alt ? stage->stepAlt[c * 8 + band] : stage->stepMain[c * 8 + band];
          uint8_t* out = w->codes + 2 * (slot * f->hops + h);
          out[0] = cd;
          out[1] = cd != 0 ? static_cast<uint8_t>(step) : 0;
        }
        ++slot;
      }
    }
    // An adapt hook replaces the built-in kernel, whereas the measure hook below runs in addition
    // to the statistics here.
    if (hooks != nullptr && hooks->ops != nullptr && hooks->ops->adapt != nullptr) {
      hooks->ops->adapt(hooks, w);
    } else {
      smsb_band_kernel(f, w);
    }
  }
  if (mode == 1 || mode == 2) {
    if (hooks != nullptr && hooks->ops != nullptr && hooks->ops->measure != nullptr) {
      hooks->ops->measure(hooks, w);
    }
    if (w->stats != nullptr) {
      int32_t slot = 0;
      const int32_t h = f->hops - 1;
      for (int32_t j = 0; j < f->bins; ++j) {
        const int32_t* histBin =
            w->farHistory +
            2 * static_cast<int64_t>(j) * (j < f->firstStrideBins ? f->stride[0] : f->stride[1]);
        for (int32_t c = 0; c < f->channels; ++c) {
          if (c != f->refChannel && j >= f->allChannelBins) continue;
          const SmsbBandTapDesc* d = f->desc + c * subs;
          int64_t ref = 0;
          for (int32_t s = 0; s < subs; ++s) {
            ref = SatAdd64(ref, Pow(histBin + 2 * (d[s].refOffset + h + d[s].taps - 1)));
          }
          const int32_t v = slot * f->hops + h;
          const int32_t* ea = w->errAdapted != nullptr ? w->errAdapted + 2 * v : nullptr;
          // After the built-in kernel nearIn holds the error, so near power has to come from
          // spectra.
          const int32_t* eh = w->nearIn + 2 * v;
          const int32_t* dn = spectra != nullptr && spectra[c + h * channels] != nullptr
                                  ? spectra[c + h * channels] + 2 * (firstBin + j)
                                  : nullptr;
          int32_t* st = w->stats + 5 * slot;
          st[0] = Stat(ref);
          // Words whose source array is absent keep their previous value.
          if (ea != nullptr) st[1] = Stat(Pow(ea));
          if (ea != nullptr && dn != nullptr) {
            st[2] = Stat(static_cast<int64_t>(ea[0]) * dn[0] + static_cast<int64_t>(ea[1]) * dn[1]);
          }
          st[3] = Stat(Pow(eh));
          if (dn != nullptr) st[4] = Stat(Pow(dn));
          ++slot;
        }
      }
    }
  }
  return subs == 2 ? 2 : 1;
}

void smsb_band_filters_update(SmsbAdaptiveParams* params, SmsbAdaptiveStage* stage,
                              int32_t* const* spectra, int32_t channels, int32_t farChannels,
                              int32_t mode) {
  if (params == nullptr || stage == nullptr) return;
  for (uint32_t b = 0; b < params->bandCount && b < SMSB_MAX_BANDS; ++b) {
    if (params->bandFilters[b] == nullptr) continue;
    // An edge is the first bin after its band: with edges 40 and 96, band 1 starts at bin 40.
    const int32_t first = b == 0 ? 0 : stage->edges[0][b - 1];
    smsb_band_filter_step(params->bandFilters[b], stage->band[b].work, params, stage, spectra,
                          channels, farChannels, 0, mode, first, static_cast<int32_t>(b));
  }
}

// Adds conj(a) * b to the caller's accumulators, which must hold a valid start value. Saturation
// applies at each step, so the order of terms matters once a limit is hit.
void smsb_cdot16(const int16_t* a, const int16_t* b, int32_t n, int64_t* accRe, int64_t* accIm) {
  // The pairwise steps and the single steps at unaligned ends give the same sums.
  int64_t re = *accRe, im = *accIm;
  for (int32_t i = 0; i < n; ++i) {
    const int64_t ar = a[2 * i], ai = a[2 * i + 1], br = b[2 * i], bi = b[2 * i + 1];
    re = SatAdd64(re, ar * br + ai * bi);
    im = SatAdd64(im, ar * bi - ai * br);
  }
  *accRe = re;
  *accIm = im;
}

void smsb_cmac_rev(int32_t* y, const int32_t* x, const int16_t* c, int32_t n, int32_t g, int32_t s1,
                   int32_t h, int32_t s2) {
  // y[i] = x[i] + c[-i] (g 2^s1 - j h 2^s2), c read backwards from c[0].
  const int64_t gr = Shift64(g, s1), gi = -Shift64(h, s2);
  for (int32_t i = 0; i < n; ++i) {
    // Pairs are read backwards but each keeps its real part first: i = 2 reads c[-4] and c[-3].
    // The caller must provide n - 1 pairs before c.
    const int64_t cr = c[-2 * i], ci = c[-2 * i + 1];
    y[2 * i] = Sat32(SatAdd64(x[2 * i], cr * gr - ci * gi));
    y[2 * i + 1] = Sat32(SatAdd64(x[2 * i + 1], cr * gi + ci * gr));
  }
}

// bp holds pairs of start bin and gain, in ascending bin order because seg only moves forward.
// Bins before the first breakpoint take the first gain. With shift 15, a gain of 16384 turns 1000
// into 500.
void smsb_band_gain(int32_t* bins, int32_t start, int32_t end, const int16_t* bp, int32_t points,
                    int32_t shift) {
  if (points < 1) return;
  int32_t seg = 0;
  for (int32_t k = start; k < end; ++k) {
    while (seg + 1 < points && k >= bp[2 * (seg + 1)]) ++seg;
    const int64_t g = bp[2 * seg + 1];
    for (int i = 0; i < 2; ++i)
      bins[2 * k + i] = Sat32(Shift64(bins[2 * k + i] * g, shift - 15 - 15));  // Q15 gain
  }
}

int32_t smsb_cmac_acc(const int16_t* c, const int32_t* x, int32_t n, int32_t shift, int32_t* acc) {
  int64_t re = 0, im = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int64_t cr = c[2 * i], ci = c[2 * i + 1];
    re = SatAdd64(re, cr * x[2 * i] + ci * x[2 * i + 1]);
    im = SatAdd64(im, cr * x[2 * i + 1] - ci * x[2 * i]);
  }
  // The shifted sum is saturated to 32 bits before it is added, and the total is saturated again.
  acc[0] = Sat32(static_cast<int64_t>(acc[0]) + Sat32(Shift64(re, shift)));
  acc[1] = Sat32(static_cast<int64_t>(acc[1]) + Sat32(Shift64(im, shift)));
  return acc[0];
}

}  // extern "C"
