// The RORIRA V2 frame chain: one 10 ms frame from the near microphone and the
// far reference to up to three outputs, through the band split, the adaptive
// echo canceller on the low bands, the detectors, the spectral stage on the
// two lowest bands and the band merge.
#include <cstring>

#include "rorira_v2_chain.h"
#include "voice/rorira_v2.h"

namespace {

constexpr uint32_t kSpectralEcho = 1u << 0;
constexpr uint32_t kEchoControl = 1u << 3;
constexpr uint32_t kAllpassBands = 1u << 7;
constexpr uint32_t kPostFilter = 1u << 8;
constexpr uint32_t kFrameActivity = 1u << 19;
constexpr uint32_t kNoiseSuppression = 1u << 23;

// Input record: sample count, stride, near buffer, two far buffers.
struct InRecord {
  uint32_t samples;
  uint32_t stride;
  int16_t* near;
  int16_t* far[kRoriraFars];
};

// Output record: capacity, stride, one buffer per output channel.
struct OutRecord {
  uint32_t capacity;
  uint32_t stride;
  int16_t* out[kRoriraOutputs];
};

ef_frame_desc_t Bands(int16_t* samples) {
  ef_frame_desc_t f{};
  f.channel_count = 1;
  f.block_len = kRoriraBand;
  f.ch[0] = samples;
  return f;
}

int16_t Sat16(int32_t v) {
  return static_cast<int16_t>(v > INT16_MAX ? INT16_MAX : v < INT16_MIN ? INT16_MIN : v);
}

int32_t Sat32(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

vpb_actgate_prm_t MutePrm(const rorira_v2_tuning_t& t) {
  vpb_actgate_prm_t p{};
  p.reserved = t.muteEnable;
  p.block_len = t.muteFloorWindow;
  p.act_scale = t.muteActivityRatio;
  p.ratio_shift = t.muteShift;
  p.window = t.muteCount;
  p.hold_len = t.muteLowFrames;
  p.floor_thr = static_cast<int32_t>(t.muteFloorThreshold);
  p.mute_thr = static_cast<int32_t>(t.muteLowThreshold);
  return p;
}

// The far reference's high-pass section on its lowest band, at full
// precision: shifted up by its headroom less one and back after.
void FarHighPass(const rorira_v2_data_t* d, uint32_t k, int16_t* band) {
  const int32_t h = vx_norm16(band, kRoriraBand);
  vx_shift16(band, band, kRoriraBand, h - 1);
  ef_frame_desc_t f = Bands(band);
  vx_biquad_cascade(reinterpret_cast<const vpb_biquad_bank_t*>(d->farHighPassCoefs), &f, &f,
                    reinterpret_cast<int32_t*>(d->farHighPass[k]), 0, 0, 1, h - 1);
  vx_shift16(band, band, kRoriraBand, 1 - h);
}

// The microphone high-pass cascade on the near channel's lowest band, at
// full precision like the far reference's section (the bands above hold no
// low frequencies).
void MicHighPass(const rorira_v2_data_t* d, int16_t* band) {
  const int32_t h = vx_norm16(band, kRoriraBand);
  vx_shift16(band, band, kRoriraBand, h - 1);
  ef_frame_desc_t f = Bands(band);
  vx_biquad_cascade(reinterpret_cast<const vpb_biquad_bank_t*>(d->micHighPassCoefs), &f, &f,
                    reinterpret_cast<int32_t*>(d->micHighPass), 0, 0, 1, h - 1);
  vx_shift16(band, band, kRoriraBand, 1 - h);
}

// Splits one channel's frame into its bands in place. Channel index 0 is the
// near channel, 1 and 2 the far channels.
void Split(rorira_v2_chain_t* c, int32_t idx, uint32_t ff, int32_t r, int16_t* x,
           int16_t* residual) {
  ef_frame_desc_t f = Bands(x);
  const bool allpass = (ff & kAllpassBands) != 0;
  if (r == 2) {
    if (allpass) {
      const int32_t h = vx_norm16(x, kRoriraBand) < vx_norm16(x + kRoriraBand, kRoriraBand)
                            ? vx_norm16(x, kRoriraBand)
                            : vx_norm16(x + kRoriraBand, kRoriraBand);
      const int32_t s = h - 2;
      vx_shift16(x, x, 2 * kRoriraBand, s);
      vx_apf2_analyse(&c->qsplit[idx][0], 0, &f, &f, c->work16, 0);
      vx_shift16(x, x, 2 * kRoriraBand, -s);
    } else {
      vx_fir2_analyse(&c->split2[idx], 0, &f, &f, c->work16);
    }
  } else if (r == 4) {
    if (allpass) {
      int32_t h = 15;
      for (int32_t q = 0; q < 4; ++q) {
        const int32_t hq = vx_norm16(x + q * kRoriraBand, kRoriraBand);
        if (hq < h) h = hq;
      }
      const int32_t s = h - 3;
      vx_shift16(x, x, 4 * kRoriraBand, s);
      vx_apf4_analyse(&c->qsplit[idx][0], &c->qsplit[idx][1], &c->qsplit[idx][2], 0, &f, &f,
                      c->work16, 0);
      vx_shift16(x, x, 4 * kRoriraBand, -s);
    } else {
      vx_fir4_analyse(&c->split4[idx][0], &c->split4[idx][1], 0, &f, &f, c->work16);
    }
  } else if (r == 6) {
    vx_fir_split48(&c->split6[idx], 0, &f, &f, residual, c->work16);
  }
}

// Merges one output channel's bands in place, bracketed by a shift that uses
// the headroom of all its bands.
void Merge(rorira_v2_chain_t* c, int32_t k, uint32_t ff, int32_t r, int16_t* x, int16_t* residual) {
  if (r == 1) return;
  const int32_t n = r * kRoriraBand;
  int32_t h = vx_norm16(x, n);
  if (residual != nullptr) {
    const int32_t hr = vx_norm16(residual, n);
    if (hr < h) h = hr;
  }
  const int32_t s = h - (r == 2 ? 2 : 3);
  vx_shift16(x, x, n, s);
  if (residual != nullptr) vx_shift16(residual, residual, n, s);
  ef_frame_desc_t f = Bands(x);
  const bool allpass = (ff & kAllpassBands) != 0;
  if (r == 2) {
    if (allpass) {
      vx_apf2_synthesise(&c->qmerge[k][0], 0, &f, &f, c->work16, 0);
    } else {
      vx_fir2_synthesise(&c->merge2[k], 0, &f, &f, 0, 0, c->work16);
      if (k == 0) vx_band_post2(&f, &f, c->mergeIir, 0, s);
    }
  } else if (r == 4) {
    if (allpass) {
      vx_apf4_synthesise(&c->qmerge[k][0], &c->qmerge[k][1], &c->qmerge[k][2], 0, &f, &f, c->work16,
                         0);
    } else {
      vx_fir4_synthesise(&c->merge4[k][0], &c->merge4[k][1], 0, &f, &f, 0, 0, c->work16);
      if (k == 0) vx_band_post4(&f, &f, c->mergeIir, 0, s);
    }
  } else {
    vx_fir_merge48(&c->merge6[k], 0, &f, &f, residual, 0, 0, c->work16);
  }
  vx_shift16(x, x, n, -s);
}

// Bands 0 and 1 into a packed spectrum with one exponent.
void AnalyseInto(rorira_v2_chain_t* c, int16_t (*history)[kRoriraOverlap],
                 int32_t (*spectrum)[2 * kRoriraBandBins], int32_t* packed, int16_t* exponent,
                 const int16_t* bands, int32_t r) {
  const int32_t nb = r > 1 ? 2 : 1;
  int16_t e[2] = {0, 0};
  for (int32_t b = 0; b < nb; ++b) {
    vx_stft_analyse(history[b], bands + b * kRoriraBand, kRoriraBand, spectrum[b], &e[b],
                    kRoriraFft, 1, c->scratch);
  }
  const int16_t big = nb == 2 && e[1] > e[0] ? e[1] : e[0];
  for (int32_t b = 0; b < nb; ++b) {
    if (e[b] != big) vx_shift32(spectrum[b], spectrum[b], 2 * kRoriraBandBins, e[b] - big);
    for (int32_t k = 0; k < kRoriraBandBins; ++k) {
      packed[b * kRoriraBandBins + k] = vx_pack_q15x2(spectrum[b][2 * k], spectrum[b][2 * k + 1]);
    }
  }
  if (nb == 1) std::memset(packed + kRoriraBandBins, 0, sizeof(int32_t) * kRoriraBandBins);
  *exponent = big;
}

// The near bands 0 and 1 into the packed spectrum buffer.
void Analyse(rorira_v2_chain_t* c, const int16_t* bands, int32_t r) {
  AnalyseInto(c, c->analysisHistory, c->spectrum, c->packed, &c->exponent, bands, r);
}

// Bands 0 and 1 of output k from a packed spectrum (by default the
// spectrum buffer).
void Synthesise(rorira_v2_chain_t* c, int32_t k, int16_t* bands, int32_t r,
                const int32_t* packed = nullptr, int16_t exponent = 0) {
  if (packed == nullptr) {
    packed = c->packed;
    exponent = c->exponent;
  }
  const int32_t nb = r > 1 ? 2 : 1;
  for (int32_t b = 0; b < nb; ++b) {
    vx_stft_synthesise(c->synthesisOverlap[k][b], packed + b * kRoriraBandBins, exponent,
                       bands + b * kRoriraBand, kRoriraBand, kRoriraFft, 1, c->scratch);
  }
}

}  // namespace

extern "C" int32_t rorira_v2_frame(rorira_v2_lib_t* lib, void* out_record, uint32_t out_size,
                                   const void* in_record, uint32_t in_size) {
  // Five words on the target; a wider host needs room for its pointers.
  if (in_size < sizeof(InRecord)) return RORIRA_V2_FAIL;
  auto* d = static_cast<rorira_v2_data_t*>(lib->data);
  auto* c = static_cast<rorira_v2_chain_t*>(d->chain);
  const rorira_v2_tuning_t& t = lib->tuning;
  const uint32_t ff = t.featureFlags;
  const int32_t r = static_cast<int32_t>(d->rateFactor);
  const int32_t n = r * kRoriraBand;
  InRecord in;
  std::memcpy(&in, in_record, sizeof(in));
  OutRecord out{};
  const uint32_t out_ptrs = out_size > 8 ? (out_size - 8) / sizeof(int16_t*) : 0;
  std::memcpy(&out, out_record, 8 + out_ptrs * sizeof(int16_t*));
  // A frame of another length, or buffers too small for it, would be read or
  // written past their ends.
  if (in.samples != static_cast<uint32_t>(n) || in.near == nullptr || out.capacity < in.samples) {
    return RORIRA_V2_FAIL;
  }
  uint32_t outs = lib->io.output_channels;
  if (outs > out_ptrs) outs = out_ptrs;

  // 1. Geometry: without a far reference there is no echo control.
  const bool far = in.far[0] != nullptr && lib->io.far_channels <= 2;
  const bool echo = far && (ff & kEchoControl) != 0;
  auto* ses = static_cast<rorira_v2_echo_t*>(d->echo);
  const bool spectral_echo = echo && (ff & kSpectralEcho) != 0 && ses != nullptr;
  // 2. Work area.
  std::memset(c->frameWork, 0, sizeof(c->frameWork));
  c->frameWork[0] = 15;
  c->frameWork[1] = 15;
  c->frameWork[2] = 31;
  c->frameWork[3] = 31;

  int16_t* nb = d->nearBands[0];
  vx_move16(in.near, nb, n);
  // 3. Input gain (8192 is unity).
  if (t.inputGain != 0) {
    for (int32_t b = 0; b < r; ++b) {
      vx_scale16(nb + b * kRoriraBand, nb + b * kRoriraBand, kRoriraBand, t.inputGain, 2);
    }
  }
  // The frame's peak, for the level control's limiter.
  int32_t near_peak = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t v = nb[i] < 0 ? -static_cast<int32_t>(nb[i]) : nb[i];
    if (v > near_peak) near_peak = v;
  }
  // 4. Near delay of a negative delay compensation.
  if (echo && d->nearDelay[0] != nullptr) {
    const int32_t delay = -t.delayCompensation;
    int16_t* line = d->nearDelay[0];
    vx_move16(nb, line + delay, n);
    vx_move16(line, nb, n);
    vx_move16(line + n, line, delay);
  }
  // Far channels in use.
  int16_t* fb[kRoriraFars] = {nullptr, nullptr};
  for (uint32_t k = 0; echo && k < d->farInUse; ++k) {
    fb[k] = d->farBands[k];
    const int16_t* src = in.far[k];
    if (src != nullptr) {
      vx_move16(src, fb[k], n);
    } else {
      vx_fill16(fb[k], n, 0);
    }
  }
  const bool lec_on = echo && d->lec != nullptr;
  const bool post_filter = lec_on && (ff & kPostFilter) != 0 && !spectral_echo;
  const auto* lec_cfg = static_cast<const vpb_lec_cfg_t*>(d->lecCfg);
  auto* lec_st = static_cast<vpb_lec_state_t*>(d->lec);
  auto* wide = lec_on ? static_cast<rorira_v2_wide_t*>(d->wide) : nullptr;
  // 5-7. The full-band echo path: the canceller on the whole frame before
  // the split, at 8 kHz on the frame brought to 16 kHz (where band 0 is the
  // whole frame, the high-pass filters run first).
  if (wide != nullptr) {
    int16_t* near16 = nb;
    int16_t* far16[kRoriraFars] = {fb[0], fb[1]};
    if (r == 1) {
      if (d->micHighPassCoefs != nullptr) MicHighPass(d, nb);
      for (uint32_t k = 0; k < kRoriraFars; ++k) {
        if (fb[k] != nullptr && d->farHighPassCoefs != nullptr) FarHighPass(d, k, fb[k]);
      }
      vx_rate_convert(&wide->up, wide->upNear, nb, kRoriraBand, wide->nearWide, kRoriraWideFrame);
      near16 = wide->nearWide;
      for (uint32_t k = 0; k < kRoriraFars; ++k) {
        if (fb[k] == nullptr) continue;
        vx_rate_convert(&wide->up, wide->upFar[k], fb[k], kRoriraBand, wide->farWide[k],
                        kRoriraWideFrame);
        far16[k] = wide->farWide[k];
      }
    }
    if (post_filter) vx_move16(near16, wide->echoWide, kRoriraWideFrame);
    vpb_lec_frame_t mic = {1, 1, kRoriraWideFrame, {near16}};
    vpb_lec_frame_t ref = {
        0, 1, kRoriraWideFrame, {far16[0], far16[1] != nullptr ? far16[1] : far16[0]}};
    vx_lec_process(lec_cfg, lec_st, &mic, &ref, t.primaryMic, 0, c->lecScratch);
    if (post_filter) {
      for (int32_t i = 0; i < kRoriraWideFrame; ++i) {
        wide->echoWide[i] = Sat16(wide->echoWide[i] - near16[i]);
      }
    }
    // 13. The canceller's output and echo estimate at the band rate.
    if (r == 1) {
      vx_rate_convert(&wide->down, wide->downNear, wide->nearWide, kRoriraWideFrame, nb,
                      kRoriraBand);
      if (post_filter) {
        vx_rate_convert(&wide->down, wide->downEcho, wide->echoWide, kRoriraWideFrame, c->echoBands,
                        kRoriraBand);
      }
    } else if (post_filter) {
      ef_frame_desc_t f = Bands(wide->echoWide);
      vx_fir2_analyse(&wide->echoSplit, 0, &f, &f, c->work16);
      vx_move16(wide->echoWide, c->echoBands, kRoriraWideFrame);
    }
  }
  // 8, 9. Band splits.
  Split(c, 0, ff, r, nb, c->residual);
  for (uint32_t k = 0; k < kRoriraFars; ++k) {
    if (fb[k] != nullptr) Split(c, 1 + static_cast<int32_t>(k), ff, r, fb[k], nullptr);
  }
  // 10. The microphone's and the far reference's high-pass on the lowest
  // band, then the adaptive echo canceller on the two lowest bands.
  if (wide == nullptr || r > 1) {
    if (d->micHighPassCoefs != nullptr) MicHighPass(d, nb);
    for (uint32_t k = 0; k < kRoriraFars; ++k) {
      if (fb[k] != nullptr && d->farHighPassCoefs != nullptr) FarHighPass(d, k, fb[k]);
    }
  }
  if (lec_on && wide == nullptr) {
    if (post_filter) vx_move16(nb, c->echoBands, r > 1 ? 2 * kRoriraBand : kRoriraBand);
    const int16_t streams = static_cast<int16_t>(r > 1 ? 2 : 1);
    vpb_lec_frame_t mic = {1, streams, kRoriraBand, {nb}};
    vpb_lec_frame_t ref = {0, streams, kRoriraBand, {fb[0], fb[1] != nullptr ? fb[1] : fb[0]}};
    vx_lec_process(lec_cfg, lec_st, &mic, &ref, t.primaryMic, 0, c->lecScratch);
    // The canceller's echo estimate on bands 0 and 1: its input less its
    // output.
    if (post_filter) {
      for (int32_t i = 0; i < (r > 1 ? 2 : 1) * kRoriraBand; ++i) {
        c->echoBands[i] = Sat16(c->echoBands[i] - nb[i]);
      }
    }
  }
  // 15. LEC output: the bands after the canceller.
  const int32_t lec_out =
      echo && t.ioMode >= 0 && t.ioMode < static_cast<int32_t>(outs) ? t.ioMode : -1;
  if (lec_out >= 0) {
    for (int32_t b = 0; b < r; ++b) {
      vx_band_copy_adjust(nb + b * kRoriraBand, c->lecBands + b * kRoriraBand, kRoriraBand,
                          kRoriraBand);
    }
  }
  // 11. Frame energy.
  const bool mute = d->muteState != nullptr;
  const bool ns = (ff & kNoiseSuppression) != 0;
  if ((ff & kFrameActivity) != 0 || mute || (ns && !spectral_echo)) {
    int32_t e = vx_dot16_scaled(nb, nb, kRoriraBand, 204);
    if (r > 1)
      e = Sat32(static_cast<int64_t>(e) +
                vx_dot16_scaled(nb + kRoriraBand, nb + kRoriraBand, kRoriraBand, 204));
    if (ns && !spectral_echo && (t.nsControl & 1u) != 0) {
      d->lastEnergy = static_cast<uint32_t>(e);
      rorira_v2_frame_energy(d, t, e);
    }
  }
  // 12. Microphone gain (2048 is unity) on bands 0 and 1.
  if (!spectral_echo && t.micGain != 0) {
    for (int32_t b = 0; b < (r > 1 ? 2 : 1); ++b) {
      vx_scale16(nb + b * kRoriraBand, nb + b * kRoriraBand, kRoriraBand, t.micGain, 4);
    }
  }
  // 14. Mute and microphone-break detection on band 0 of the near channel.
  const vpb_actgate_prm_t prm = MutePrm(t);
  auto* mst = reinterpret_cast<vpb_actgate_state_t*>(d->muteState);
  if (mute) {
    const auto* lec = static_cast<const vpb_lec_state_t*>(d->lec);
    const bool far_active =
        spectral_echo ? ses->hold > 0 : echo && lec != nullptr && lec->flag_h1 != 0;
    mst->gate.use = static_cast<int16_t>(echo ? 1 : 0);
    mst->gate.mask = static_cast<int16_t>(far_active ? 0 : 1);
    vx_mute_detect(&prm, mst, nb, kRoriraBand);
  }
  // 16. Spectral stage on bands 0 and 1.
  Analyse(c, nb, r);
  const auto* lec_state = static_cast<const vpb_lec_state_t*>(d->lec);
  bool far_playing = echo && lec_state != nullptr && lec_state->flag_h1 != 0;
  const int32_t bins = r > 1 ? 2 * kRoriraBandBins : kRoriraBandBins;
  if (spectral_echo) {
    // Echo suppression on the spectrum from the far reference's bands; the
    // LEC output takes the suppressed spectrum before noise suppression.
    std::memcpy(ses->nearPacked, c->packed, sizeof(int32_t) * 2 * kRoriraBandBins);
    // The far bands 0 and 1 through the delay lines of a positive delay
    // compensation: each line's output is its input of P samples earlier.
    const int16_t* far_bands = fb[0];
    if (d->farDelayLength > 0) {
      const int32_t p = static_cast<int32_t>(d->farDelayLength);
      for (int32_t b = 0; b < (r > 1 ? 2 : 1); ++b) {
        int16_t* line = d->farDelay[0][b];
        vx_move16(fb[0] + b * kRoriraBand, line + p, kRoriraBand);
        vx_move16(line, ses->farDelayed + b * kRoriraBand, kRoriraBand);
        vx_move16(line + kRoriraBand, line, p);
      }
      far_bands = ses->farDelayed;
    }
    if (ns) rorira_v2_spectral_pair(d, ses->nearPacked, c->exponent, bins);
    rorira_v2_echo_suppress(ses, c->packed, c->exponent, far_bands, bins, r, c->scratch);
    far_playing = ses->hold > 0;
    if (lec_out >= 0) {
      std::memcpy(ses->lecPacked, c->packed, sizeof(int32_t) * 2 * kRoriraBandBins);
      ses->lecExponent = c->exponent;
    }
  }
  if (post_filter) {
    AnalyseInto(c, c->echoHistory, c->echoSpectrum, c->echoPacked, &c->echoExponent, c->echoBands,
                r);
  }
  // The echo inputs of the spectral stage: with spectral echo suppression
  // its hangover and far activity; otherwise the canceller's count of far
  // active frames against the post-filter's bin setting, and its far
  // activity.
  rorira_v2_spectral_in_t sin;
  sin.echo = post_filter ? c->echoPacked : nullptr;
  sin.echoExponent = c->echoExponent;
  sin.spectralEcho = spectral_echo;
  sin.first = c->frames == 0;
  sin.farActive = far_playing;
  sin.nearPeak = near_peak;
  if (spectral_echo) {
    sin.echoFlag = ses->hold > 0 ? 1 : 0;
    sin.echoValue = ses->farActive;
    sin.echoHold = sin.echoFlag;
  } else if (echo && lec_state != nullptr) {
    sin.echoFlag = lec_state->active1 >= t.pf.bins ? 1 : 0;
    sin.echoValue = lec_state->flag_h1;
    sin.echoHold = lec_state->flag_h1 != 0 ? 1 : 0;
  }
  c->highGain = rorira_v2_spectral(d, t, c->packed, &c->exponent, bins, r, sin);
  rorira_v2_spectrum_override(d, t, c->packed, &c->exponent, bins);
  // 17, 18. Outputs.
  for (uint32_t k = 0; k < outs; ++k) {
    int16_t* ob = d->outBands[k];
    if (static_cast<int32_t>(k) == lec_out) {
      vx_move16(c->lecBands, ob, n);
      if (spectral_echo)
        Synthesise(c, static_cast<int32_t>(k), ob, r, ses->lecPacked, ses->lecExponent);
      continue;
    }
    vx_fill16(ob, n, 0);
    // Output 1 would come from a second spectral channel, which one
    // microphone never fills: it stays silent.
    if (k == 1) continue;
    Synthesise(c, static_cast<int32_t>(k), ob, r);
    if (k != 0) continue;
    const int16_t high_mic = !spectral_echo ? t.micGain : 0;
    if (r == 4) {
      for (int32_t j = 0; j < 2; ++j) {
        int16_t* band = ob + (2 + j) * kRoriraBand;
        vx_ola_window(c->highHistory[j], nb + (2 + j) * kRoriraBand, kRoriraBand, c->highGain, 0,
                      c->highOverlap[j], band, kRoriraFft, c->scratch);
        if (high_mic != 0) vx_scale16(band, band, kRoriraBand, high_mic, 4);
      }
    } else if (r == 6) {
      vx_ola_window_6(c->longHistory, c->residual, kRoriraBand, c->highGain, 0, c->longOverlap,
                      c->residualOut, kRoriraFft);
      if (high_mic != 0) vx_scale16(c->residualOut, c->residualOut, n, high_mic, 4);
    }
  }
  // 19. Output level detection on band 0 of the primary output.
  if (mute && outs > 0) vx_level_detect(&prm, mst, d->outBands[0], kRoriraBand);
  // 20, 21. Band merge and output gain; the outputs leave the data memory.
  for (uint32_t k = 0; k < outs; ++k) {
    int16_t* ob = d->outBands[k];
    if (r == 6) {
      if (k == 0) {
        Merge(c, 0, ff, r, ob, c->residualOut);
      } else {
        std::memset(c->residualZero, 0, sizeof(c->residualZero));
        Merge(c, static_cast<int32_t>(k), ff, r, ob, c->residualZero);
      }
    } else {
      Merge(c, static_cast<int32_t>(k), ff, r, ob, nullptr);
    }
    if (k == 0 && t.postGain != 0 && t.primaryMic == t.refMic) {
      for (int32_t b = 0; b < r; ++b) {
        vx_scale16(ob + b * kRoriraBand, ob + b * kRoriraBand, kRoriraBand, t.postGain, 4);
      }
    }
    if (out.out[k] != nullptr) vx_move16(ob, out.out[k], n);
  }
  if (c->frames < 32767) ++c->frames;
  return RORIRA_V2_OK;
}
