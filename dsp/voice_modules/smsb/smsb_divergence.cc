// SM SB divergence control: decides once per frame and bin whether the held
// coefficient set takes over the adapted one, copies it and counts why.
#include "smsb_internal.h"
#include "voice/smsb.h"
#include "vx_fixed.h"

namespace {

using smsb::Sat32;

// Moves p towards x by the difference over 2^shift. The difference is taken in 64 bits because two
// 32-bit values can lie further apart than 32 bits hold. The shift rounds down, so with shift 2 a
// step from 10 to 9 arrives at 9, while one from 9 to 10 stays at 9.
int32_t SmoothStep(int32_t p, int32_t x, int32_t shift) {
  const int64_t d = (static_cast<int64_t>(x) - p) >> shift;
  return Sat32(static_cast<int64_t>(p) + d);
}

// Scales v by a Q15 factor, rounding down: 32767 applied to 1000 gives 999.
int64_t Ratio(int32_t q15, int32_t v) { return (static_cast<int64_t>(q15) * v) >> 15; }

// Handles one bin for one frame and returns 1 if a copy was made. Three separate causes can copy
// the source set over the destination: enough votes for long enough (1), a low level (2) and a
// diverged destination (4). In the filter tests the source is the adapted set and the destination
// the held one, with stats[1] the adapted error, stats[3] the held error and stats[4] the near-end
// power.
int32_t Control(const SmsbDivergenceSettings* s, SmsbDivergenceState* st, int32_t* dstSpectrum,
                const uint8_t* const* activity, int32_t level, int32_t hops, const int32_t* stats,
                const SmsbDivergenceLimits* lim, SmsbDivergenceShared* shared, int32_t coefLength,
                const int32_t* srcSpectrum, const int32_t* const* srcCoefs,
                int32_t* const* dstCoefs, int32_t channels, int32_t regularisation,
                int32_t lengthShift, int32_t band) {
  if (s == nullptr || st == nullptr || stats == nullptr || lim == nullptr || shared == nullptr) {
    return 0;
  }
  if (channels <= 0) {
    st->outputTest = st->stateVote = st->heldTest = 0;
    return 0;
  }
  if (channels > SMSB_MAX_CHANNELS) channels = SMSB_MAX_CHANNELS;
  // An unknown band falls back to band 0, which keeps the per-band arrays below in range.
  if (band < 0 || band >= SMSB_MAX_BANDS) band = 0;
  bool act[SMSB_MAX_CHANNELS] = {};
  bool any = false;
  for (int32_t c = 0; c < channels; ++c) {
    // Only the last hop's flag counts: flags 1, 0 over two hops make the channel inactive.
    act[c] =
        activity != nullptr && activity[c] != nullptr && hops > 0 && activity[c][hops - 1] != 0;
    // Cleared before the inactive return below, so a reason describes this frame alone.
    if (st->resetReason != nullptr) st->resetReason[c] = 0;
    any = any || act[c];
  }
  // With no active channel the smoothed powers and the counters stay frozen; only the vote flags
  // are cleared.
  if (!any) {
    st->outputTest = st->stateVote = st->heldTest = 0;
    return 0;
  }
  ++st->activeFrames;
  const int32_t sh = s->smoothShift < 0 ? 0 : s->smoothShift > 31 ? 31 : s->smoothShift;
  int32_t p0 = SmoothStep(st->p[0], stats[1], sh);
  int32_t p1 = SmoothStep(st->p[1], stats[3], sh);
  int32_t p2 = SmoothStep(st->p[2], stats[4], sh);

  const int32_t len = coefLength >> (lengthShift < 0 ? 0 : lengthShift);
  bool copied = false;
  // Copies the active channels and adds the reason to their word. Reasons are distinct powers of
  // two, each used at most once a frame, so the sum tells them apart: 5 means votes and
  // divergence.
  auto copyActive = [&](int16_t reason) {
    for (int32_t c = 0; c < channels; ++c) {
      if (!act[c]) continue;
      if (srcCoefs != nullptr && dstCoefs != nullptr && srcCoefs[c] != nullptr &&
          dstCoefs[c] != nullptr) {
        vx_copy64(srcCoefs[c], dstCoefs[c], len);
      }
      if (st->resetReason != nullptr) {
        st->resetReason[c] = static_cast<int16_t>(st->resetReason[c] + reason);
      }
      copied = true;
    }
  };

  // The regularisation is added on both sides so that tiny powers do not win the vote. With ratio
  // 16384 and regularisation 40, p0 = 0 against p2 = 30 compares 40 with 35 and fails; 100 against
  // 1000 compares 140 with 520 and passes.
  st->outputTest = static_cast<int16_t>(
      static_cast<int64_t>(p0) + regularisation <
      ((static_cast<int64_t>(s->outputRatio[band]) * (static_cast<int64_t>(p2) + regularisation)) >>
       15));
  st->stateVote = static_cast<int16_t>(shared->state == 0);
  st->heldTest = static_cast<int16_t>(p0 < Ratio(s->heldRatio, p1));
  const int32_t votes = st->outputTest + st->stateVote + st->heldTest;
  // At most three votes exist, so a votesNeeded of 4 turns this path off. One frame short of votes
  // restarts the hangover, and the far weight returns to its setting only once goodCount has run
  // down to zero.
  if (votes < s->votesNeeded) {
    st->hangoverCount = 0;
    if (shared->goodCount == 0) shared->farWeight = lim->stepSetting;
  } else {
    ++st->hangoverCount;
    if (st->hangoverCount >= static_cast<uint32_t>(s->hangover[band] < 0 ? 0 : s->hangover[band])) {
      copyActive(1);
      // Stepping back after the copy keeps the count one below the limit, so the next voted frame
      // copies again. With a hangover of 4 the first copy comes on the fourth frame, then one on
      // each voted frame.
      --st->hangoverCount;
      // Counts copies whose source error is well under the near-end power; the default ratio 656
      // is about 0.02. At frameLimit the far weight drops to 0 and the count is held one below the
      // limit.
      if (Ratio(lim->ratio, p2) > p0) {
        ++shared->goodCount;
        if (shared->goodCount >= static_cast<uint32_t>(lim->frameLimit)) {
          --shared->goodCount;
          shared->farWeight = 0;
        }
      } else if (shared->goodCount > 0) {
        --shared->goodCount;
      }
    }
  }
  // Acts whatever the votes say: with a limit of 40, level 39 copies and level 40 does not.
  if (s->levelLimit[band] > level) copyActive(2);

  // Divergence of the held set, on this frame's words.
  const int64_t nf = s->noiseFloor;
  // For a noise floor of 200 and 4 hops this is 80000 / 16 * 4 = 20000.
  const int64_t floor = static_cast<int64_t>(Sat32(2 * nf * nf) / 16) * hops;
  // Both conditions use the raw statistics, not the smoothed powers. With both ratios at one half,
  // a held error of 1000000, near-end power 1000 and adapted error 10 count as diverged.
  if (Ratio(s->divergeRatio, stats[3]) > static_cast<int64_t>(stats[4]) + floor &&
      Ratio(s->adaptedRatio, stats[4]) > stats[1]) {
    // The count stops at divergeFrames, so each further diverged frame copies again, and one other
    // frame only takes a single step off it. A divergeFrames of 0 disables this copy.
    if (st->divergeCount < s->divergeFrames) ++st->divergeCount;
    if (s->divergeFrames > 0 && st->divergeCount >= s->divergeFrames) copyActive(4);
  } else if (st->divergeCount > 0) {
    --st->divergeCount;
  }
  // The estimate follows the coefficients, so that dstSpectrum matches the set now in place. It
  // moves once, however many causes fired.
  if (copied && srcSpectrum != nullptr && dstSpectrum != nullptr) {
    vx_move64(srcSpectrum, dstSpectrum, hops);
  }
  st->p[0] = p0;
  st->p[1] = p1;
  st->p[2] = p2;
  return copied ? 1 : 0;
}

}  // namespace

extern "C" {

// Spreads one band record over the settings and limits that the control reads. Values are copied,
// so a change to the record takes effect only after another call.
void smsb_divergence_settings(const SmsbBandRecord* r, SmsbDivergenceSettings* s,
                              SmsbDivergenceLimits* l) {
  s->smoothShift = r->smoothShift;
  for (int b = 0; b < SMSB_MAX_BANDS; ++b) {
    s->outputRatio[b] = r->items[b].v[1];
    s->hangover[b] = r->items[b].v[2];
    s->levelLimit[b] = r->items[b].v[5];
  }
  s->heldRatio = r->words[7];
  s->votesNeeded = r->words[15];
  s->divergeRatio = r->words[8];
  s->adaptedRatio = r->words[9];
  s->noiseFloor = r->words[23];
  s->divergeFrames = r->words[10];
  l->stepSetting = r->words[12];
  l->ratio = r->words[13];
  l->frameLimit = r->words[14];
}

int32_t smsb_divergence_multi(const SmsbDivergenceSettings* s, SmsbDivergenceState* st,
                              int32_t* dstSpectrum, const uint8_t* const* activity, int32_t level,
                              int32_t hops, const int32_t* stats, const SmsbDivergenceLimits* lim,
                              SmsbDivergenceShared* shared, int32_t coefLength,
                              const int32_t* srcSpectrum, const int32_t* const* srcCoefs,
                              int32_t* const* dstCoefs, int32_t, int32_t channels,
                              int32_t regularisation, int32_t lengthShift, int32_t band) {
  return Control(s, st, dstSpectrum, activity, level, hops, stats, lim, shared, coefLength,
                 srcSpectrum, srcCoefs, dstCoefs, channels, regularisation, lengthShift, band);
}

// Caps the channels at one but passes zero or less through, so that Control still clears the vote
// flags.
int32_t smsb_divergence_single(const SmsbDivergenceSettings* s, SmsbDivergenceState* st,
                               int32_t* dstSpectrum, const uint8_t* const* activity, int32_t level,
                               int32_t hops, const int32_t* stats, const SmsbDivergenceLimits* lim,
                               SmsbDivergenceShared* shared, int32_t coefLength,
                               const int32_t* srcSpectrum, const int32_t* const* srcCoefs,
                               int32_t* const* dstCoefs, int32_t, int32_t channels,
                               int32_t regularisation, int32_t lengthShift, int32_t band) {
  return Control(s, st, dstSpectrum, activity, level, hops, stats, lim, shared, coefLength,
                 srcSpectrum, srcCoefs, dstCoefs, channels > 1 ? 1 : channels, regularisation,
                 lengthShift, band);
}

}  // extern "C"
