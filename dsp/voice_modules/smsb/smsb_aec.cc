// SM SB quarter-band echo canceller, history stage: per bin of a quarter, the
// near spectra regrouped for the whole-band filter, the new far spectra pushed
// through the bulk delay into the bin's far history, and far-end activity per
// bin and hop.
#include <cstring>

#include "voice/smsb.h"
#include "vx_compat.h"

namespace {

// Keeps the per-bin far-end state that the adaptive stage filters with, reads that stage's echo
// estimate back for one hop, and supplies the saturating arithmetic for its coefficient updates
// and powers. For each block, smsb_aec_history has to run before smsb_aec_adapt, which reads the
// history rows, activity flags and far counters left in the shared SmsbAdaptiveStage.
// smsb_echo_estimate_hop comes after both, since it copies what the filter stored. Complex values
// are interleaved real and imaginary words, hence the factors of 2 in the indexing.
inline int16_t Inc16(int16_t v) { return v < 32767 ? static_cast<int16_t>(v + 1) : v; }

inline void Copy2(int32_t* dst, const int32_t* src) {
  dst[0] = src[0];
  dst[1] = src[1];
}

// Band of bin k from the band edges: band 0 below edge 0, the last band at or
// above the last edge.
int32_t BandOf(const int16_t* edges, int32_t bands, int32_t k) {
  // With 3 bands and edges 10 and 20, bin 9 gives 0, bin 10 gives 1, and bin 20 or higher gives 2.
  // Testing b + 1 first means edges[bands - 1] is never read.
  int32_t b = 0;
  while (b + 1 < bands && k >= edges[b]) ++b;
  return b;
}

// Sets one flag per hop from the power threshold and stretches it with two hang counters. With
// runThreshold 3, hang1 2 and hang2 3, four loud hops followed by silence give two more flagged
// hops, while activeHang and activeCount hold on for three.
void Activity(SmsbActivityRecord* rec, const SmsbActivitySettings& s, int32_t region,
              const int32_t* values, int32_t hops) {
  for (int32_t h = 0; h < hops; ++h) {
    const int32_t p = vx_cpower32(values[2 * h], values[2 * h + 1]);
    rec->lastPower = p;
    if (p > s.threshold[region]) {
      rec->flags[h] = 1;
      rec->activeHang = 1;
      rec->activeCount = Inc16(rec->activeCount);
      rec->runLength = Inc16(rec->runLength);
      continue;
    }
    // Must come before runLength is cleared below: the length of the run just ended decides
    // whether the hangs are reloaded. A shorter burst leaves them as they were.
    if (rec->runLength > s.runThreshold) {
      rec->hang1 = s.hang1[region];
      rec->hang2 = s.hang2[region];
    }
    rec->runLength = 0;
    // Read before the decrement, so a hang1 of n yields exactly n flagged hops.
    rec->flags[h] = rec->hang1 > 0 ? 1 : 0;
    if (rec->hang1 > 0) --rec->hang1;
    if (rec->hang2 > 0) {
      --rec->hang2;
      rec->activeCount = Inc16(rec->activeCount);
      rec->activeHang = 1;
    } else {
      rec->activeHang = 0;
      rec->activeCount = 0;
    }
  }
}

}  // namespace

// Rejected jobs return before anything is written. The rows, delay lines, activity records and
// counters carry over from call to call, so blocks must arrive in order, each once.
extern "C" void smsb_aec_history(const SmsbHistoryJob* job) {
  if (job == nullptr || job->params == nullptr || job->stage == nullptr) return;
  const SmsbAdaptiveParams* p = job->params;
  SmsbAdaptiveStage* st = job->stage;
  const int32_t bands = static_cast<int32_t>(p->bandCount);
  if (bands < 1 || bands > SMSB_MAX_BANDS) return;
  const int32_t hops = job->hops;
  // The history rows and the estimate buffers hold the stage's hop count.
  if (hops < 1 || hops > st->hopMultiple || hops > SMSB_MAX_HOPS) return;
  // Limits the work to channels both sides have. Array strides below still use st->references, so
  // the layout does not move with the job's channel count.
  const int32_t refs = job->farChannels < st->references ? job->farChannels : st->references;
  const int32_t d = st->delayHops;
  const int16_t* edges = st->edges[0];
  const int32_t end = job->endBin < st->maxBin ? job->endBin : st->maxBin;
  // Controls in the adaptive stage splits its counts at the same bin.
  const int32_t regionEdge = job->f / 2 + 2;
  for (int32_t k = job->firstBin < 0 ? 0 : job->firstBin; k < end; ++k) {
    const int32_t b = BandOf(edges, bands, k);
    const int32_t off = k - (b == 0 ? 0 : edges[b - 1]);
    const SmsbBandArrays& band = st->band[b];
    if (p->aecPath != 0 && band.work != nullptr && band.work->nearIn != nullptr &&
        job->nearSpectra != nullptr) {
      // Regrouped near spectra: per band bins, then channels, then hops.
      for (int32_t c = 0; c < job->nearChannels; ++c) {
        for (int32_t h = 0; h < hops; ++h) {
          const int32_t* src = job->nearSpectra[c + h * job->processedChannels];
          int32_t* dst = band.work->nearIn + 2 * ((off * job->nearChannels + c) * hops + h);
          Copy2(dst, src + 2 * k);
        }
      }
    }
    if (off >= st->historyWidth[b] || band.farHistory == nullptr) continue;
    const int32_t taps = st->maxTaps[b];
    // A row lets a filter of taps values slide over every hop: with 8 taps and hopMultiple 4 it
    // holds 11 values, and hop h uses values h to h + 7.
    const int32_t stride = taps + st->hopMultiple - 1;
    int32_t most = 0;
    for (int32_t j = 0; j < refs; ++j) {
      // The shift by hops finds the newest values only if the previous call used the same hop
      // count.
      int32_t* row = band.farHistory + 2 * ((off * st->references + j) * stride);
      // a. The newest taps - 1 values move to the start of the row.
      std::memmove(row, row + 2 * hops, static_cast<size_t>(taps - 1) * 8u);
      int32_t* fresh = row + 2 * (taps - 1);
      // b. The new values through the bulk delay of d hops.
      int32_t* delay = st->delayBuffers + 2 * ((k * st->references + j) * d);
      auto far = [&](int32_t h) { return job->farSpectra[h * job->farChannels + j] + 2 * k; };
      // With d = 1 and 4 hops, fresh receives the held value and far 0 to 2, and far 3 waits in
      // the queue. The queue has to be read out before it is refilled.
      if (d < hops) {
        for (int32_t i = 0; i < d; ++i) Copy2(fresh + 2 * i, delay + 2 * i);
        for (int32_t h = 0; h < hops - d; ++h) Copy2(fresh + 2 * (d + h), far(h));
        for (int32_t i = 0; i < d; ++i) Copy2(delay + 2 * i, far(hops - d + i));
      } else {
        // With d = 5 and 2 hops, the two oldest leave, three move down and the new ones take slots
        // 3 and 4.
        std::memcpy(fresh, delay, static_cast<size_t>(hops) * 8u);
        std::memmove(delay, delay + 2 * hops, static_cast<size_t>(d - hops) * 8u);
        for (int32_t h = 0; h < hops; ++h) Copy2(delay + 2 * (d - hops + h), far(h));
      }
      // c. Activity of the appended values.
      SmsbActivityRecord* rec = st->activity + (k * st->references + j);
      // Measured on the delayed values, so flags[h] describes the very value the filter sees as
      // newest at hop h.
      Activity(rec, st->activitySettings, k < regionEdge ? 0 : 1, fresh, hops);
      int32_t count = 0;
      uint8_t bits = 0;
      for (int32_t h = 0; h < hops; ++h) {
        count += rec->flags[h];
        if (rec->flags[h] != 0 && h < 8) bits = static_cast<uint8_t>(bits | (1u << h));
      }
      st->farActivity[k * st->references + j] = bits;
      // Unsigned addition wraps, so a sum below the old counter means overflow and the counter
      // sticks at its maximum.
      if (refs == 1) {
        uint32_t& c = st->farCounters[k * st->references + j];
        c = c + static_cast<uint32_t>(count) < c ? UINT32_MAX : c + static_cast<uint32_t>(count);
      } else if (count > most) {
        most = count;
      }
    }
    // Adds the largest channel count, not the sum: counts of 3 and 2 add 3. The total goes to the
    // bin's first slot, the one the adaptive stage reads.
    if (refs > 1) {
      uint32_t& c = st->farCounters[k * st->references];
      c = c + static_cast<uint32_t>(most) < c ? UINT32_MAX : c + static_cast<uint32_t>(most);
    }
  }
}

extern "C" void smsb_echo_estimate_hop(const SmsbAdaptiveParams* params, const SmsbProcState* ps,
                                       int32_t* out, int32_t* const* farSpectra, int32_t ref,
                                       int32_t coreBins, int32_t hops, int32_t h, int32_t bins,
                                       int32_t nearChannels, int32_t farChannels) {
  if (params == nullptr || ps == nullptr || out == nullptr) return;
  const int32_t bands = static_cast<int32_t>(params->bandCount);
  if (bands <= 0 || bands > SMSB_MAX_BANDS) return;
  const SmsbAdaptiveStage* st = ps->aec;
  if (st == nullptr || ref < 0 || ref >= SMSB_MAX_CHANNELS || h < 0 || h >= hops) return;
  const int16_t* edges = st->edges[ref];
  const int32_t usable = st->usableBin;
  const int32_t n = coreBins < st->maxBin ? coreBins : st->maxBin;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t b = BandOf(edges, bands, k);
    const int32_t start = b == 0 ? 0 : edges[b - 1];
    const int32_t off = k - start;
    const SmsbBandArrays& band = st->band[b];
    // Follows where the adaptive stage writes: the work arrays for the whole-band path, the band's
    // own arrays otherwise.
    const int32_t* held =
        params->aecPath != 0 && band.work != nullptr && band.work->estHeld != nullptr
            ? band.work->estHeld
            : band.estHeld;
    if (held == nullptr) {
      out[2 * k] = out[2 * k + 1] = 0;
      continue;
    }
    // Per bin: every channel's hops below the usable bin, the reference
    // channel's alone from there up.
    const int32_t below = usable > start ? (usable - start) : 0;
    // With below = 4, two near channels and 2 hops, offset 3 of channel 1 starts at 14 and offset
    // 5 at 18. The adaptive stage's Slot uses the same two-part layout.
    int32_t at;
    if (off < below) {
      at = (off * nearChannels + ref) * hops + h;
    } else {
      at = below * nearChannels * hops + (off - below) * hops + h;
    }
    Copy2(out + 2 * k, held + 2 * at);
  }
  // Bins past the filtered range have no estimate, so the sum of up to two far channels takes its
  // place, added in 64 bits and then saturated.
  for (int32_t k = n; k < bins; ++k) {
    int64_t re = 0, im = 0;
    for (int32_t j = 0; j < farChannels && j < 2; ++j) {
      const int32_t* f = farSpectra[h * farChannels + j];
      re += f[2 * k];
      im += f[2 * k + 1];
    }
    out[2 * k] = vxf_sat32(re);
    out[2 * k + 1] = vxf_sat32(im);
  }
}

namespace {

inline int64_t SatAdd64(int64_t a, int64_t b) {
  int64_t r;
  // Overflow needs both operands of the same sign, so the sign of b tells which limit was crossed.
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? INT64_MAX : INT64_MIN;
  return r;
}

// v shifted left for a positive s, right for a negative one (rounded when asked).
inline int64_t Shift(int64_t v, int32_t s, bool round) {
  if (s >= 0) {
    // Capping at 62 keeps lim at 1 or more; larger magnitudes saturate instead of overflowing.
    if (s > 62) s = 62;
    const int64_t lim = INT64_MAX >> s;
    return v > lim ? INT64_MAX : v < -lim ? INT64_MIN : v * (int64_t{1} << s);
  }
  const int32_t r = -s > 63 ? 63 : -s;
  // Adds half a unit first: 5 shifted right by 1 gives 3, against 2 without rounding. r is at
  // least 1 here, so r - 1 is a valid shift.
  if (round) return SatAdd64(v, int64_t{1} << (r - 1)) >> r;
  return v >> r;
}

}  // namespace

extern "C" {

// Adds conj(step) times the history to the coefficients, tap 0 taking the newest value. This suits
// the filter, whose output is x conj(w). The real and imaginary step parts have separate shifts
// because the caller's division returns an exponent for each.
void smsb_cmac32_rev(int32_t* coefs, int32_t direction, const int32_t* newest, int32_t taps,
                     int32_t stepRe, int32_t stepIm, int32_t shiftRe, int32_t shiftIm) {
  const int32_t dir = direction < 0 ? -1 : 1;
  for (int32_t t = 0; t < taps; ++t) {
    // A direction of 0 or more walks back in time from newest; a negative one walks forward
    // through memory.
    const int32_t* x = newest - 2 * dir * t;
    // conj(step) x, each product by the shift of its step part.
    const int64_t re = SatAdd64(Shift(static_cast<int64_t>(stepRe) * x[0], shiftRe, false),
                                Shift(static_cast<int64_t>(stepIm) * x[1], shiftIm, false));
    const int64_t im = SatAdd64(Shift(static_cast<int64_t>(stepRe) * x[1], shiftRe, false),
                                -Shift(static_cast<int64_t>(stepIm) * x[0], shiftIm, false));
    coefs[2 * t] = vxf_sat32(SatAdd64(coefs[2 * t], re));
    coefs[2 * t + 1] = vxf_sat32(SatAdd64(coefs[2 * t + 1], im));
  }
}

// Same update on packed coefficients, one word per tap. The caller lowers both shifts by the set's
// block exponent, so the sum lands on the coefficients' scale.
void smsb_cmac16_rev(int32_t* coefs, int32_t direction, const int32_t* newest, int32_t taps,
                     int32_t stepRe, int32_t stepIm, int32_t shiftRe, int32_t shiftIm) {
  const int32_t dir = direction < 0 ? -1 : 1;
  for (int32_t t = 0; t < taps; ++t) {
    const int32_t* x = newest - 2 * dir * t;
    // Rounding matters at this width: -1 shifted right by 4 truncates to -1 but rounds to 0, so
    // truncation would pull small updates steadily downwards.
    const int64_t re = SatAdd64(Shift(static_cast<int64_t>(stepRe) * x[0], shiftRe, true),
                                Shift(static_cast<int64_t>(stepIm) * x[1], shiftIm, true));
    const int64_t im = SatAdd64(Shift(static_cast<int64_t>(stepRe) * x[1], shiftRe, true),
                                -Shift(static_cast<int64_t>(stepIm) * x[0], shiftIm, true));
    const int16_t cr = vxf_sat16(SatAdd64(vxf_re16(coefs[t]), re));
    const int16_t ci = vxf_sat16(SatAdd64(vxf_im16(coefs[t]), im));
    coefs[t] = vxf_pack16(cr, ci);
  }
}

// Continues from *acc when given, which lets the filter seed the sum with its regularisation
// floor. count is in complex values, hence twice as many words.
int64_t smsb_energy32(int64_t* acc, int32_t count, const int32_t* values) {
  int64_t s = acc != nullptr ? *acc : 0;
  for (int32_t i = 0; i < 2 * count; ++i) {
    s = SatAdd64(s, static_cast<int64_t>(values[i]) * values[i]);
  }
  if (acc != nullptr) *acc = s;
  return s;
}

// Knows nothing of block exponents: the caller shifts the result by twice the window's exponent,
// as squaring doubles it.
int64_t smsb_energy16(int64_t* acc, const int32_t* packed, int32_t count, int64_t* result) {
  int64_t s = acc != nullptr ? *acc : 0;
  for (int32_t i = 0; i < count; ++i) {
    const int64_t re = vxf_re16(packed[i]), im = vxf_im16(packed[i]);
    s = SatAdd64(s, re * re + im * im);
  }
  if (acc != nullptr) *acc = s;
  if (result != nullptr) *result = s;
  return s;
}

}  // extern "C"
