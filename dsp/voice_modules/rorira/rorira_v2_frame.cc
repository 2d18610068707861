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

// One frame through the chain: the data memory, the tuning and what the
// frame's geometry and features switch on.
struct Frame {
  rorira_v2_data_t* d;
  rorira_v2_chain_t* c;
  const rorira_v2_tuning_t* t;
  uint32_t ff;
  int32_t r;  // bands of the frame
  int32_t n;  // samples of the frame
  uint32_t outs;
  int16_t* nb;  // the near bands
  int16_t* fb[kRoriraFars];
  bool echo, spectral_echo, lec_on, post_filter, mute, ns;
  rorira_v2_echo_t* ses;
  rorira_v2_wide_t* wide;
  int32_t lec_out;  // the output that takes the canceller's bands, or -1
  int32_t near_peak;
  bool far_playing;
  int32_t bins;
};

// The near frame into the near bands, through the input gain (8192 is
// unity); returns its peak, for the level control's limiter.
int32_t TakeNear(Frame& f, const int16_t* near) {
  const rorira_v2_tuning_t& t = *f.t;
  int16_t* nb = f.nb;
  vx_move16(near, nb, f.n);
  if (t.inputGain != 0) {
    for (int32_t b = 0; b < f.r; ++b) {
      vx_scale16(nb + b * kRoriraBand, nb + b * kRoriraBand, kRoriraBand, t.inputGain, 2);
    }
  }
  int32_t peak = 0;
  for (int32_t i = 0; i < f.n; ++i) {
    const int32_t v = nb[i] < 0 ? -static_cast<int32_t>(nb[i]) : nb[i];
    if (v > peak) peak = v;
  }
  return peak;
}

// The near delay of a negative delay compensation, carried from frame to
// frame.
void DelayNear(Frame& f) {
  const int32_t delay = -f.t->delayCompensation;
  int16_t* line = f.d->nearDelay[0];
  vx_move16(f.nb, line + delay, f.n);
  vx_move16(line, f.nb, f.n);
  vx_move16(line + f.n, line, delay);
}

// The far channels in use into the far bands (silence for a missing one).
void TakeFar(Frame& f, const InRecord& in) {
  for (uint32_t k = 0; f.echo && k < f.d->farInUse; ++k) {
    f.fb[k] = f.d->farBands[k];
    const int16_t* src = in.far[k];
    if (src != nullptr) {
      vx_move16(src, f.fb[k], f.n);
    } else {
      vx_fill16(f.fb[k], f.n, 0);
    }
  }
}

// The microphone's and the far references' high-pass filters on band 0.
void HighPass(Frame& f) {
  if (f.d->micHighPassCoefs != nullptr) MicHighPass(f.d, f.nb);
  for (uint32_t k = 0; k < kRoriraFars; ++k) {
    if (f.fb[k] != nullptr && f.d->farHighPassCoefs != nullptr) FarHighPass(f.d, k, f.fb[k]);
  }
}

// The full-band echo path: the canceller on the whole frame before the
// split, at 8 kHz on the frame brought to 16 kHz (where band 0 is the whole
// frame, the high-pass filters run first), then its output and echo
// estimate at the band rate.
void CancelWideBand(Frame& f) {
  rorira_v2_data_t* d = f.d;
  rorira_v2_chain_t* c = f.c;
  rorira_v2_wide_t* wide = f.wide;
  int16_t* nb = f.nb;
  int16_t* near16 = nb;
  int16_t* far16[kRoriraFars] = {f.fb[0], f.fb[1]};
  if (f.r == 1) {
    HighPass(f);
    vx_rate_convert(&wide->up, wide->upNear, nb, kRoriraBand, wide->nearWide, kRoriraWideFrame);
    near16 = wide->nearWide;
    for (uint32_t k = 0; k < kRoriraFars; ++k) {
      if (f.fb[k] == nullptr) continue;
      vx_rate_convert(&wide->up, wide->upFar[k], f.fb[k], kRoriraBand, wide->farWide[k],
                      kRoriraWideFrame);
      far16[k] = wide->farWide[k];
    }
  }
  if (f.post_filter) vx_move16(near16, wide->echoWide, kRoriraWideFrame);
  vpb_lec_frame_t mic = {1, 1, kRoriraWideFrame, {near16}};
  vpb_lec_frame_t ref = {
      0, 1, kRoriraWideFrame, {far16[0], far16[1] != nullptr ? far16[1] : far16[0]}};
  vx_lec_process(static_cast<const vpb_lec_cfg_t*>(d->lecCfg),
                 static_cast<vpb_lec_state_t*>(d->lec), &mic, &ref, f.t->primaryMic, 0,
                 c->lecScratch);
  if (f.post_filter) {
    for (int32_t i = 0; i < kRoriraWideFrame; ++i) {
      wide->echoWide[i] = Sat16(wide->echoWide[i] - near16[i]);
    }
  }
  if (f.r == 1) {
    vx_rate_convert(&wide->down, wide->downNear, wide->nearWide, kRoriraWideFrame, nb, kRoriraBand);
    if (f.post_filter) {
      vx_rate_convert(&wide->down, wide->downEcho, wide->echoWide, kRoriraWideFrame, c->echoBands,
                      kRoriraBand);
    }
  } else if (f.post_filter) {
    ef_frame_desc_t bands = Bands(wide->echoWide);
    vx_fir2_analyse(&wide->echoSplit, 0, &bands, &bands, c->work16);
    vx_move16(wide->echoWide, c->echoBands, kRoriraWideFrame);
  }
}

// The adaptive echo canceller on the two lowest bands; with the post
// filter, its echo estimate on them (its input less its output).
void CancelLowBands(Frame& f) {
  rorira_v2_chain_t* c = f.c;
  const int32_t r = f.r;
  int16_t* nb = f.nb;
  int16_t** fb = f.fb;
  if (f.post_filter) vx_move16(nb, c->echoBands, r > 1 ? 2 * kRoriraBand : kRoriraBand);
  const int16_t streams = static_cast<int16_t>(r > 1 ? 2 : 1);
  vpb_lec_frame_t mic = {1, streams, kRoriraBand, {nb}};
  vpb_lec_frame_t ref = {0, streams, kRoriraBand, {fb[0], fb[1] != nullptr ? fb[1] : fb[0]}};
  vx_lec_process(static_cast<const vpb_lec_cfg_t*>(f.d->lecCfg),
                 static_cast<vpb_lec_state_t*>(f.d->lec), &mic, &ref, f.t->primaryMic, 0,
                 c->lecScratch);
  if (f.post_filter) {
    for (int32_t i = 0; i < (r > 1 ? 2 : 1) * kRoriraBand; ++i) {
      c->echoBands[i] = Sat16(c->echoBands[i] - nb[i]);
    }
  }
}

// The frame energy of bands 0 and 1 for the activity and mute detectors and
// the noise suppressor's energy tracking.
void TrackFrameEnergy(Frame& f) {
  const rorira_v2_tuning_t& t = *f.t;
  int16_t* nb = f.nb;
  int32_t e = vx_dot16_scaled(nb, nb, kRoriraBand, 204);
  if (f.r > 1)
    e = Sat32(static_cast<int64_t>(e) +
              vx_dot16_scaled(nb + kRoriraBand, nb + kRoriraBand, kRoriraBand, 204));
  if (f.ns && !f.spectral_echo && (t.nsControl & 1u) != 0) {
    f.d->lastEnergy = static_cast<uint32_t>(e);
    rorira_v2_frame_energy(f.d, t, e);
  }
}

// Echo suppression on the spectrum from the far reference's bands; the LEC
// output takes the suppressed spectrum before noise suppression.
void SuppressEchoSpectrum(Frame& f) {
  rorira_v2_data_t* d = f.d;
  rorira_v2_chain_t* c = f.c;
  rorira_v2_echo_t* ses = f.ses;
  std::memcpy(ses->nearPacked, c->packed, sizeof(int32_t) * 2 * kRoriraBandBins);
  // The far bands 0 and 1 through the delay lines of a positive delay
  // compensation: each line's output is its input of P samples earlier.
  const int16_t* far_bands = f.fb[0];
  if (d->farDelayLength > 0) {
    const int32_t p = static_cast<int32_t>(d->farDelayLength);
    for (int32_t b = 0; b < (f.r > 1 ? 2 : 1); ++b) {
      int16_t* line = d->farDelay[0][b];
      vx_move16(f.fb[0] + b * kRoriraBand, line + p, kRoriraBand);
      vx_move16(line, ses->farDelayed + b * kRoriraBand, kRoriraBand);
      vx_move16(line + kRoriraBand, line, p);
    }
    far_bands = ses->farDelayed;
  }
  if (f.ns) rorira_v2_spectral_pair(d, ses->nearPacked, c->exponent, f.bins);
  rorira_v2_echo_suppress(ses, c->packed, c->exponent, far_bands, f.bins, f.r, c->scratch);
  f.far_playing = ses->hold > 0;
  if (f.lec_out >= 0) {
    std::memcpy(ses->lecPacked, c->packed, sizeof(int32_t) * 2 * kRoriraBandBins);
    ses->lecExponent = c->exponent;
  }
}

// The echo inputs of the spectral stage: with spectral echo suppression its
// hangover and far activity; otherwise the canceller's count of far active
// frames against the post-filter's bin setting, and its far activity.
rorira_v2_spectral_in_t SpectralInputs(const Frame& f, const vpb_lec_state_t* lec_state) {
  const rorira_v2_chain_t* c = f.c;
  rorira_v2_spectral_in_t sin;
  sin.echo = f.post_filter ? c->echoPacked : nullptr;
  sin.echoExponent = c->echoExponent;
  sin.spectralEcho = f.spectral_echo;
  sin.first = c->frames == 0;
  sin.farActive = f.far_playing;
  sin.nearPeak = f.near_peak;
  if (f.spectral_echo) {
    sin.echoFlag = f.ses->hold > 0 ? 1 : 0;
    sin.echoValue = f.ses->farActive;
    sin.echoHold = sin.echoFlag;
  } else if (f.echo && lec_state != nullptr) {
    sin.echoFlag = lec_state->active1 >= f.t->pf.bins ? 1 : 0;
    sin.echoValue = lec_state->flag_h1;
    sin.echoHold = lec_state->flag_h1 != 0 ? 1 : 0;
  }
  return sin;
}

// The spectral stage on bands 0 and 1: analysis, echo suppression or the
// post filter's echo spectrum, then the suppressor and the overrides.
void SpectralStage(Frame& f) {
  rorira_v2_data_t* d = f.d;
  rorira_v2_chain_t* c = f.c;
  const rorira_v2_tuning_t& t = *f.t;
  Analyse(c, f.nb, f.r);
  const auto* lec_state = static_cast<const vpb_lec_state_t*>(d->lec);
  f.far_playing = f.echo && lec_state != nullptr && lec_state->flag_h1 != 0;
  f.bins = f.r > 1 ? 2 * kRoriraBandBins : kRoriraBandBins;
  if (f.spectral_echo) SuppressEchoSpectrum(f);
  if (f.post_filter) {
    AnalyseInto(c, c->echoHistory, c->echoSpectrum, c->echoPacked, &c->echoExponent, c->echoBands,
                f.r);
  }
  const rorira_v2_spectral_in_t sin = SpectralInputs(f, lec_state);
  c->highGain = rorira_v2_spectral(d, t, c->packed, &c->exponent, f.bins, f.r, sin);
  rorira_v2_spectrum_override(d, t, c->packed, &c->exponent, f.bins);
}

// The bands above the spectral stage's on the primary output: bands 2 and 3
// (four bands) or the residual (six) through the overlap-add window at the
// stage's high gain, then the microphone gain.
void HighBands(Frame& f, int16_t* ob) {
  rorira_v2_chain_t* c = f.c;
  const int16_t high_mic = !f.spectral_echo ? f.t->micGain : 0;
  if (f.r == 4) {
    for (int32_t j = 0; j < 2; ++j) {
      int16_t* band = ob + (2 + j) * kRoriraBand;
      vx_ola_window(c->highHistory[j], f.nb + (2 + j) * kRoriraBand, kRoriraBand, c->highGain, 0,
                    c->highOverlap[j], band, kRoriraFft, c->scratch);
      if (high_mic != 0) vx_scale16(band, band, kRoriraBand, high_mic, 4);
    }
  } else if (f.r == 6) {
    vx_ola_window_6(c->longHistory, c->residual, kRoriraBand, c->highGain, 0, c->longOverlap,
                    c->residualOut, kRoriraFft);
    if (high_mic != 0) vx_scale16(c->residualOut, c->residualOut, f.n, high_mic, 4);
  }
}

// The outputs' bands: the canceller's bands (with spectral echo
// suppression, their low bands from the suppressed spectrum), the primary
// from the spectral stage and the high bands; output 1 stays silent.
void SynthesiseOutputs(Frame& f) {
  rorira_v2_chain_t* c = f.c;
  for (uint32_t k = 0; k < f.outs; ++k) {
    int16_t* ob = f.d->outBands[k];
    if (static_cast<int32_t>(k) == f.lec_out) {
      vx_move16(c->lecBands, ob, f.n);
      if (f.spectral_echo)
        Synthesise(c, static_cast<int32_t>(k), ob, f.r, f.ses->lecPacked, f.ses->lecExponent);
      continue;
    }
    vx_fill16(ob, f.n, 0);
    // Output 1 would come from a second spectral channel, which one
    // microphone never fills: it stays silent.
    if (k == 1) continue;
    Synthesise(c, static_cast<int32_t>(k), ob, f.r);
    if (k != 0) continue;
    HighBands(f, ob);
  }
}

// Band merge and output gain; the outputs leave the data memory.
void MergeOutputs(Frame& f, const OutRecord& out) {
  rorira_v2_chain_t* c = f.c;
  const rorira_v2_tuning_t& t = *f.t;
  const int32_t r = f.r;
  for (uint32_t k = 0; k < f.outs; ++k) {
    int16_t* ob = f.d->outBands[k];
    if (r == 6) {
      if (k == 0) {
        Merge(c, 0, f.ff, r, ob, c->residualOut);
      } else {
        std::memset(c->residualZero, 0, sizeof(c->residualZero));
        Merge(c, static_cast<int32_t>(k), f.ff, r, ob, c->residualZero);
      }
    } else {
      Merge(c, static_cast<int32_t>(k), f.ff, r, ob, nullptr);
    }
    if (k == 0 && t.postGain != 0 && t.primaryMic == t.refMic) {
      for (int32_t b = 0; b < r; ++b) {
        vx_scale16(ob + b * kRoriraBand, ob + b * kRoriraBand, kRoriraBand, t.postGain, 4);
      }
    }
    if (out.out[k] != nullptr) vx_move16(ob, out.out[k], f.n);
  }
}

}  // namespace

extern "C" int32_t rorira_v2_frame(rorira_v2_lib_t* lib, void* out_record, uint32_t out_size,
                                   const void* in_record, uint32_t in_size) {
  // Five words on the target; a wider host needs room for its pointers.
  if (in_size < sizeof(InRecord)) return RORIRA_V2_FAIL;
  Frame f{};
  f.d = static_cast<rorira_v2_data_t*>(lib->data);
  f.c = static_cast<rorira_v2_chain_t*>(f.d->chain);
  f.t = &lib->tuning;
  rorira_v2_data_t* d = f.d;
  rorira_v2_chain_t* c = f.c;
  const rorira_v2_tuning_t& t = lib->tuning;
  f.ff = t.featureFlags;
  f.r = static_cast<int32_t>(d->rateFactor);
  f.n = f.r * kRoriraBand;
  InRecord in;
  std::memcpy(&in, in_record, sizeof(in));
  OutRecord out{};
  const uint32_t out_ptrs = out_size > 8 ? (out_size - 8) / sizeof(int16_t*) : 0;
  std::memcpy(&out, out_record, 8 + out_ptrs * sizeof(int16_t*));
  // A frame of another length, or buffers too small for it, would be read or
  // written past their ends.
  if (in.samples != static_cast<uint32_t>(f.n) || in.near == nullptr || out.capacity < in.samples) {
    return RORIRA_V2_FAIL;
  }
  f.outs = lib->io.output_channels;
  if (f.outs > out_ptrs) f.outs = out_ptrs;

  // Geometry: without a far reference there is no echo control.
  const bool far = in.far[0] != nullptr && lib->io.far_channels <= 2;
  f.echo = far && (f.ff & kEchoControl) != 0;
  f.ses = static_cast<rorira_v2_echo_t*>(d->echo);
  f.spectral_echo = f.echo && (f.ff & kSpectralEcho) != 0 && f.ses != nullptr;
  // Work area.
  std::memset(c->frameWork, 0, sizeof(c->frameWork));
  c->frameWork[0] = 15;
  c->frameWork[1] = 15;
  c->frameWork[2] = 31;
  c->frameWork[3] = 31;

  f.nb = d->nearBands[0];
  f.near_peak = TakeNear(f, in.near);
  if (f.echo && d->nearDelay[0] != nullptr) DelayNear(f);
  TakeFar(f, in);
  f.lec_on = f.echo && d->lec != nullptr;
  f.post_filter = f.lec_on && (f.ff & kPostFilter) != 0 && !f.spectral_echo;
  f.wide = f.lec_on ? static_cast<rorira_v2_wide_t*>(d->wide) : nullptr;
  if (f.wide != nullptr) CancelWideBand(f);
  // Band splits, then the high-pass filters and the canceller on the lowest
  // bands where the full-band path did not run them.
  Split(c, 0, f.ff, f.r, f.nb, c->residual);
  for (uint32_t k = 0; k < kRoriraFars; ++k) {
    if (f.fb[k] != nullptr) Split(c, 1 + static_cast<int32_t>(k), f.ff, f.r, f.fb[k], nullptr);
  }
  if (f.wide == nullptr || f.r > 1) HighPass(f);
  if (f.lec_on && f.wide == nullptr) CancelLowBands(f);
  // LEC output: the bands after the canceller.
  f.lec_out = f.echo && t.ioMode >= 0 && t.ioMode < static_cast<int32_t>(f.outs) ? t.ioMode : -1;
  if (f.lec_out >= 0) {
    for (int32_t b = 0; b < f.r; ++b) {
      vx_band_copy_adjust(f.nb + b * kRoriraBand, c->lecBands + b * kRoriraBand, kRoriraBand,
                          kRoriraBand);
    }
  }
  f.mute = d->muteState != nullptr;
  f.ns = (f.ff & kNoiseSuppression) != 0;
  if ((f.ff & kFrameActivity) != 0 || f.mute || (f.ns && !f.spectral_echo)) TrackFrameEnergy(f);
  // Microphone gain (2048 is unity) on bands 0 and 1.
  if (!f.spectral_echo && t.micGain != 0) {
    for (int32_t b = 0; b < (f.r > 1 ? 2 : 1); ++b) {
      vx_scale16(f.nb + b * kRoriraBand, f.nb + b * kRoriraBand, kRoriraBand, t.micGain, 4);
    }
  }
  // Mute and microphone-break detection on band 0 of the near channel.
  const vpb_actgate_prm_t prm = MutePrm(t);
  auto* mst = reinterpret_cast<vpb_actgate_state_t*>(d->muteState);
  if (f.mute) {
    const auto* lec = static_cast<const vpb_lec_state_t*>(d->lec);
    const bool far_active =
        f.spectral_echo ? f.ses->hold > 0 : f.echo && lec != nullptr && lec->flag_h1 != 0;
    mst->gate.use = static_cast<int16_t>(f.echo ? 1 : 0);
    mst->gate.mask = static_cast<int16_t>(far_active ? 0 : 1);
    vx_mute_detect(&prm, mst, f.nb, kRoriraBand);
  }
  SpectralStage(f);
  SynthesiseOutputs(f);
  // Output level detection on band 0 of the primary output.
  if (f.mute && f.outs > 0) vx_level_detect(&prm, mst, d->outBands[0], kRoriraBand);
  MergeOutputs(f, out);
  if (c->frames < 32767) ++c->frames;
  return RORIRA_V2_OK;
}
