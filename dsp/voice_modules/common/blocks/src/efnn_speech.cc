// Speech-state features (sector shares, smoothed band differences, spectral
// mismatch, decision scaling, hang-over, update enables, slow gain) and the
// speech-state decision.
#include <string.h>

#include "efnn_speech.h"
#include "vx_compat.h"
#include "vx_fixed_ops.h"

namespace {

// Derives slowly moving features from each frame and turns them into a speech flag and two update
// enables. efnn_sector_fractions, efnn_band_diff_smooth and efnn_spectral_mismatch write smoothed
// values into the shared state, and efnn_speech_decision reads them, so they belong before it in a
// frame. efnn_update_enables then combines the speech flag with the levels left by
// efnn_decision_scale. efnn_hangover and efnn_slow_gain work on values held by the caller.
// Parameters are read from raw byte blocks at fixed offsets.
int16_t R16(const uint8_t* b, int32_t off) {
  int16_t v;
  memcpy(&v, b + off, 2);
  return v;
}
int32_t R32(const uint8_t* b, int32_t off) {
  int32_t v;
  memcpy(&v, b + off, 4);
  return v;
}
int16_t S16(const efnn_speech_params_t* sp, int32_t off) { return R16(sp->bytes, off); }

// y moves by 2 a (v - y) / 32768.
int16_t Smooth16(int16_t y, int32_t v, int32_t a) {
  // a = 16384 lands on v. The shift rounds down, so small steps up can vanish while steps down
  // still move: with y = 100 and a = 1638, v = 103 changes nothing but v = 97 gives 99.
  const int32_t d = vxf_sat16((int32_t)2 * vxf_sat16(v - y));
  return vxf_sat16(y + (((int64_t)d * a * 2) >> 16));
}

int16_t Toward(int16_t y, int32_t v, int32_t up, int32_t down) {
  return Smooth16(y, v, v > y ? up : down);
}

// Computes v * scale * mul / 32768, rounded and saturated. With mul = 16 a scale of 2048 is unity.
int16_t ScaleQ(int16_t v, int32_t scale, int32_t mul) {
  return (int16_t)(vxf_sat32((int64_t)vxf_sat32((int64_t)mul * vxf_sat32((int64_t)2 * v * scale)) +
                             32768) >>
                   16);
}

}  // namespace

extern "C" {

// Measures which share of the remaining direction bins falls into each of up to four sectors. v is
// the width of the range less in_dir_count, and its reciprocal is returned even when no sector is
// configured.
int32_t efnn_sector_fractions(const efnn_speech_params_t* sp, efnn_speech_state_t* st,
                              const efnn_dir_params_t* fp, const efnn_feature_set_t* fs) {
  const int16_t v = (int16_t)(fp->dir_last - fp->dir_first + 1 - fs->in_dir_count);
  const int32_t r = vx_div_q32(1, v, 0);
  const int32_t count = S16(sp, 360);
  if (count < 1) return r;
  for (int32_t s = 0; s < count && s < 4; ++s) {
    int32_t n = 0;
    // With direction off n stays 0, so for a nonzero v the stored shares fade towards zero instead
    // of freezing.
    if (st->direction_on != 0) {
      const int16_t lo = S16(sp, 368 + 2 * s), hi = S16(sp, 376 + 2 * s);
      const int32_t first = fp->dir_first < 0 ? 0 : fp->dir_first;
      const int32_t last = fp->dir_last >= EFNN_FEATURE_BINS ? EFNN_FEATURE_BINS - 1 : fp->dir_last;
      for (int32_t k = first; k <= last; ++k) {
        if (lo <= fs->bin_scaled[k] && fs->bin_scaled[k] <= hi) ++n;
      }
    }
    int32_t f;
    if (v == 0) {
      f = 6554;
    } else if (n == 0) {
      f = 0;
    } else if (n == v) {
      f = 16384;
    } else {
      // Shares are Q14: 5 of 20 bins give 4096, a quarter.
      f = (vxf_sat32(vxf_sat32((int64_t)n * r) >> 1) + 32768) >> 16;
    }
    st->sector_frac[s] = Toward(st->sector_frac[s], f, S16(sp, 362), S16(sp, 364));
    if (st->feature_on != 0) {
      // The slow share follows the already smoothed one and stands still while the feature is off.
      st->sector_frac_slow[s] = Smooth16(st->sector_frac_slow[s], st->sector_frac[s], S16(sp, 366));
    }
  }
  return r;
}

void efnn_band_diff_smooth(const efnn_speech_params_t* sp, efnn_speech_state_t* st,
                           const efnn_feature_set_t* fs) {
  st->band_diff_s1 = Toward(st->band_diff_s1, fs->band_diff_1, S16(sp, 438), S16(sp, 440));
  st->band_diff_s2 = Toward(st->band_diff_s2, fs->band_diff_2, S16(sp, 442), S16(sp, 444));
}

void efnn_spectral_mismatch(const efnn_speech_params_t* sp, efnn_speech_state_t* st,
                            const int16_t* x, int16_t x_exp, const int16_t* y, int16_t y_exp,
                            int32_t boost_select) {
  // The 7-bit signed shift amount.
  int32_t e = (x_exp + y_exp - 2) & 0x7F;
  // Values from 64 up stand for negative shifts: exponents adding up to 0 give 126, which becomes
  // -2.
  if (e >= 64) e -= 128;
  const int16_t lo = S16(sp, 344), hi = S16(sp, 342);
  int32_t c = 0;
  for (int32_t k = S16(sp, 338); k <= S16(sp, 340); ++k) {
    if (k < 0 || k > 512) continue;
    const int32_t z = vxf_shl32(y[k], e);
    // A bin counts as a mismatch when y leaves the range from lo to hi times x. Each one adds 128,
    // so 256 such bins reach the ceiling of 32767.
    if (z < vxf_sat32((int64_t)2 * x[k] * lo) || vxf_sat32((int64_t)2 * x[k] * hi) < z) {
      c = c + 128 < 32767 ? c + 128 : 32767;
    }
  }
  const uint32_t flags = (uint32_t)R32(sp->bytes, 0);
  if (((flags >> 16) & 4) != 0 && st->mismatch_boost_on == 1) {
    const int32_t b = boost_select == 1 ? S16(sp, 562) : S16(sp, 564);
    c = (vxf_sat32((int64_t)4 * vxf_sat32((int64_t)2 * c * b)) + 32768) >> 16;
  }
  // Here a is the part of the old distance that is kept, so a larger value means slower movement,
  // the reverse of Smooth16.
  const int32_t a = c < st->mismatch ? S16(sp, 346) : S16(sp, 560);
  st->mismatch = vxf_sat16(c + (((int64_t)vxf_sat16(st->mismatch - c) * a * 2) >> 16));
}

void efnn_decision_scale(const efnn_speech_params_t* sp, efnn_speech_state_t* st) {
  if (st->mode_a != 1 && st->mode_b != 1) {
    st->level_out_a = st->level_in_a;
    st->level_out_b = st->level_in_b;
    return;
  }
  const uint32_t flags = (uint32_t)R32(sp->bytes, 0);
  // Once a mode is active, an output whose flag is clear keeps its value from an earlier call.
  if ((flags & 2) != 0) st->level_out_a = ScaleQ(st->level_in_a, S16(sp, 534), 16);
  if ((flags & 4) != 0) st->level_out_b = ScaleQ(st->level_in_b, S16(sp, 426), 16);
}

// Stays at 1 for reload further calls after the value drops below the threshold: a reload of 3
// gives three more ones, then 0.
int32_t efnn_hangover(int32_t value, int32_t threshold, int16_t* counter, int16_t reload) {
  if (value >= threshold) {
    *counter = reload;
    return 1;
  }
  if (*counter >= 1) {
    *counter = (int16_t)(*counter - 1);
    return 1;
  }
  return 0;
}

// At most one enable is set: en[0] during speech and en[1] otherwise. The level tests and force
// can only clear them.
void efnn_update_enables(const uint8_t* ep, uint8_t* en, int32_t flags,
                         const efnn_speech_state_t* st, int32_t level, int32_t force) {
  uint8_t a = 1, b = 1;
  if ((flags & 2) != 0 && st->level_out_a < (st->speech == 1 ? R16(ep, 340) : R16(ep, 1560))) {
    a = b = 0;
  }
  if (st->speech == 1) {
    b = 0;
    if ((flags & 4) != 0 && st->level_out_b < R16(ep, 338)) a = 0;
  } else {
    a = 0;
  }
  if ((flags & 1) != 0 && level < R16(ep, 342)) a = b = 0;
  if (force == 1) a = b = 0;
  en[0] = a;
  en[1] = b;
}

void efnn_slow_gain(const uint8_t* p, int32_t level, int16_t level_exp, int16_t* g, int32_t flag) {
  const uint32_t flags = (uint32_t)R32(p, 4);
  const int16_t relax = R16(p, 190);
  // 4096 is a gain of one, and relax is the kept part of the distance: from 8192 a relax of 16384
  // gives 6144.
  auto relax_toward_one = [&] {
    *g = vxf_sat16(4096 + (((int64_t)vxf_sat16((int32_t)*g - 4096) * relax * 2) >> 16));
  };
  if ((flags & 8) != 0 && flag != 1) {
    relax_toward_one();
    return;
  }
  // The threshold is brought to the exponent of level before the comparison, with the same 7-bit
  // sign wrap as in efnn_spectral_mismatch.
  int32_t s = (level_exp - 8) & 0x7F;
  if (s >= 64) s -= 128;
  const int32_t t = vxf_shl32(R32(p, 184), s);
  if (t < level) {
    const int16_t target = R16(p, 192);
    *g = vxf_sat16(target + (((int64_t)vxf_sat16((int32_t)*g - target) * R16(p, 188) * 2) >> 16));
  } else {
    relax_toward_one();
  }
}

void efnn_speech_decision(const efnn_speech_params_t* sp, efnn_speech_state_t* st,
                          int16_t in_dir_count, const efnn_feature_set_t* fs) {
  mm_pitch_t* p0 = fs->pitch[0];
  mm_pitch_t* p1 = fs->pitch[1];
  const mm_level_diff_t* ld = fs->level_diff;
  const int32_t sum_a = ld != nullptr ? ld->sum_a : 0;
  const int32_t sum_res = ld != nullptr ? ld->sum_residual : 0;
  const int32_t tonal_ratio = p1 != nullptr ? p1->tonal_ratio : 0;
  const int32_t tonal_min = R32(sp->bytes, 300);
  // Set when speech is forced; the frame then skips the classification but still passes the tonal
  // check at the end.
  bool to_tonal = false;
  const int16_t startup = S16(sp, 392);
  if (st->startup_count < startup) {
    if (S16(sp, 0) >= 0 || st->ext_active == 1)
      st->startup_count = (int16_t)(st->startup_count + 1);
    // With a startup of 10, nine counted frames are forced to speech and the tenth is classified
    // normally.
    if (st->startup_count < startup) {
      st->speech = 1;
      to_tonal = true;
    }
  }
  if (!to_tonal && (S16(sp, 2) & 1) != 0 && st->level_tracker != nullptr) {
    const int32_t l = vxf_shl32(st->level_tracker->noise[0], -st->level_tracker->e_noise);
    if (l > R32(sp->bytes, 544)) {
      st->speech = 1;
      st->hold = S16(sp, 390);
      to_tonal = true;
    }
  }
  if (!to_tonal) {
    const int16_t dflags = S16(sp, 386);
    // Class of the frame: 0 when the features can't be used, 1 against speech, 2 undecided in
    // favour and 3 clearly for it.
    int32_t c = 0;
    const bool periodic_ok = (dflags & 8) == 0 || (p0 != nullptr && p0->periodic == 1);
    if (st->feature_on == 1 && periodic_ok && st->mismatch > S16(sp, 350)) {
      int32_t s = 0, v;
      if ((dflags & 2) != 0) {
        v = st->sector_frac_slow[0];
        for (int32_t i = 1; i < 4; ++i) {
          if (st->sector_frac_slow[i] > v) {
            v = st->sector_frac_slow[i];
            s = i;
          }
        }
        // With few bins in direction, sector 0 is preferred if its faster share exceeds that of
        // the sector chosen by the slow one.
        if (in_dir_count <= S16(sp, 388) && st->sector_frac[s] < st->sector_frac[0]) {
          s = 0;
          v = st->sector_frac_slow[0];
        }
        st->best_sector = (int8_t)s;
      } else {
        // Without the sector test the share counts as full.
        v = (dflags & 1) != 0 ? st->sector_frac_slow[0] : 16384;
      }
      // g limits the class: 0 leaves it at 1, 1 allows 2 and 2 allows 3. The residual test below
      // can lower the result of the band test but does not raise it to 2.
      int32_t g = 2;
      if ((dflags & 4) != 0) {
        g = st->band_diff_s1 < S16(sp, 394) ? 0 : (st->band_diff_s1 < S16(sp, 396) ? 1 : 2);
      }
      if ((dflags & 16) != 0) {
        const int64_t low = ((int64_t)S16(sp, 552) * sum_a) >> 15;
        if (sum_res < (low < VX_MAX32 ? low : VX_MAX32)) {
          g = 0;
        } else if (sum_res < vxf_sat32(((int64_t)S16(sp, 554) * sum_a) >> 15)) {
          g = 1;
        }
      }
      c = 1;
      if (s == 0 && g != 0) {
        const int16_t share_low = S16(sp, 398), share_high = S16(sp, 400);
        if (g == 2) {
          c = v < share_high ? (v < share_low ? 1 : 2) : 3;
        } else {
          c = v < share_low ? 1 : 2;
        }
      }
      // A tonal frame overrides a high share.
      if (tonal_ratio > tonal_min) c = 1;
    }
    const int16_t hold_frames = S16(sp, 390);
    // In this variant the hold counter alone decides: class 3 reloads it, class 1 counts it down,
    // and 0 or 2 leave it unchanged.
    if ((dflags & 32) != 0) {
      int32_t remaining = st->hold;
      if (c == 1) {
        if (st->hold > 0) {
          remaining = st->hold - 1;
          st->hold = (int16_t)remaining;
        }
      } else if (c == 3) {
        st->hold = hold_frames;
        remaining = hold_frames;
      }
      st->speech = remaining > 0 ? 1 : 0;
      if (st->speech != 1) return;
    } else {
      const int32_t len = S16(sp, 550) > EFNN_SPEECH_HISTORY ? EFNN_SPEECH_HISTORY : S16(sp, 550);
      if (st->history_pos >= 0 && st->history_pos < EFNN_SPEECH_HISTORY) {
        st->history[st->history_pos] = (int8_t)c;
      }
      st->history_pos = (int16_t)(st->history_pos + 1);
      if (c < 2 && st->hold > 0) {
        st->hold = (int16_t)(st->hold - 1);
      } else if (c == 3) {
        st->hold = hold_frames;
      }
      // The vote is taken once per block of len frames, not over a sliding window; between votes
      // the flag keeps its value unless the hold sets it.
      if (st->history_pos >= len) {
        st->history_pos = 0;
        int32_t a = 0, w = 0, b = 0;
        for (int32_t i = 0; i < len; ++i) {
          if (st->history[i] == 0) ++a;
          if (st->history[i] == 1) ++w;
          if (st->history[i] == 2) b += 1;
          // A class 3 frame weighs as much as four of class 2.
          if (st->history[i] == 3) b += 4;
        }
        // Enough usable frames are needed for a vote, and the margins leave a zone without change.
        // With both at 2, w = 5 against b = 3 clears the flag, 3 against 6 sets it, and 4 against
        // 4 keeps it.
        if (len - a > S16(sp, 556)) {
          if (w >= S16(sp, 558) + b) st->speech = 0;
          if (S16(sp, 566) + w < b) st->speech = 1;
        }
      }
      // A running hold overrides the vote.
      if (st->hold >= 1) {
        st->speech = 1;
      } else if (st->speech != 1) {
        return;
      }
    }
  }
  // Tonal end: a run of tonal frames ends the speech unless the residual is large.
  if (p1 == nullptr) return;
  // The run length sits in the upper half of tonal_count; the lower half is written back unchanged
  // at the end.
  int32_t tc = p1->tonal_count >> 16;
  if (tonal_ratio > tonal_min) {
    ++tc;
  } else if (tc > 0) {
    --tc;
  }
  if (tc == S16(sp, 304)) {
    if (vxf_sat32(((int64_t)S16(sp, 306) * sum_a) >> 15) <= sum_res) {
      // Stepping back by one keeps the count just below the limit, so the next tonal frame repeats
      // the residual test.
      --tc;
    } else {
      // Hold and history are cleared as well, or a remaining hold would switch speech on again in
      // the next frame.
      st->speech = 0;
      tc = 0;
      st->hold = 0;
      st->history_pos = 0;
    }
  }
  p1->tonal_count =
      (int32_t)(((uint32_t)(uint16_t)tc << 16) | ((uint32_t)p1->tonal_count & 0xFFFF));
}

}  // extern "C"
