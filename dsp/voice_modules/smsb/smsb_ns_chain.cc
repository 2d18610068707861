// SM SB noise-suppression chain: the conversions between the filter bank's
// 32-bit spectra and the chain's packed 16-bit spectra with block exponents,
// the scaled sum, the transform-size class of the chain's gain table, and the
// suppressor that runs on the packed spectra once a hop.
#include <cstring>

#include "voice/smsb.h"
#include "vx_compat.h"
#include "vx_fixed.h"

namespace {

inline int64_t ShiftBy(int64_t v, int32_t s) {
  if (s >= 0) {
    if (s > 62) s = 62;
    const int64_t lim = INT64_MAX >> s;
    return v > lim ? INT64_MAX : v < -lim ? INT64_MIN : v * (int64_t{1} << s);
  }
  return v >> (-s > 63 ? 63 : -s);
}

}  // namespace

extern "C" {

void smsb_spec_to_q15(int32_t* const* spectra, int32_t* const* packed, int16_t* exponents,
                      int32_t channels, int32_t bins) {
  for (int32_t c = 0; c < channels; ++c) {
    const int32_t* x = spectra[c];
    const int32_t h = vx_headroom32(x, 2 * bins);
    const int32_t e = h < 16 ? 16 - h : 0;
    exponents[c] = static_cast<int16_t>(e);
    for (int32_t k = 0; k < bins; ++k) {
      int16_t part[2];
      for (int32_t i = 0; i < 2; ++i) {
        const int64_t v = ShiftBy(x[2 * k + i], 16 - e);
        part[i] = static_cast<int16_t>(vxf_sat32(vxf_sat32(v) + int64_t{0x8000}) >> 16);
      }
      packed[c][k] = vxf_pack16(part[0], part[1]);
    }
  }
}

void smsb_spec_from_q15(int32_t* const* spectra, int32_t* const* packed, const int16_t* exponents,
                        int32_t channels, int32_t bins) {
  for (int32_t c = 0; c < channels; ++c) {
    for (int32_t k = 0; k < bins; ++k) {
      const int32_t w = packed[c][k];
      spectra[c][2 * k] = vxf_sat32(ShiftBy(vxf_re16(w), exponents[c]));
      spectra[c][2 * k + 1] = vxf_sat32(ShiftBy(vxf_im16(w), exponents[c]));
    }
  }
}

int32_t smsb_sum_scaled(const int32_t* values, int32_t shift, int32_t count, int32_t exponent,
                        int32_t mode, int32_t factor) {
  int64_t s = 0;
  for (int32_t i = 0; i < count; ++i) s += values[i];  // 2^31 values cannot overflow
  int32_t r = vxf_sat32(ShiftBy(s, shift - exponent));
  if (mode == 1) r = vxf_sat32((static_cast<int64_t>(r) * factor) >> 12);
  return r;
}

int32_t smsb_fft_size_class(int32_t bins) {
  switch (bins) {
    case 33:
      return -2;
    case 65:
      return -1;
    case 193:
    case 257:
      return 1;
    case 385:
    case 513:
      return 2;
    case 769:
      return 3;
    case 1537:
      return 4;
    default:
      return 0;
  }
}

void smsb_gain_table_exponents(int32_t fftClass, int32_t tableBins, int16_t* first,
                               int16_t* second) {
  const int32_t up = tableBins == 257 ? 8 : 7;
  *first = static_cast<int16_t>(fftClass + up);
  *second = static_cast<int16_t>(fftClass + up - 15);
}

}  // extern "C"

namespace {

constexpr int16_t kUnity = 16384;  // Q14

inline int64_t SatAdd(int64_t a, int64_t b) {
  return (b > 0 && a > INT64_MAX - b) ? INT64_MAX : a + b;
}

// Power of a packed bin on the accumulator's scale: (re^2 + im^2) 2^(2e) / 16.
inline int64_t BinPower(int32_t w, int32_t e) {
  const int64_t re = vxf_re16(w);
  const int64_t im = vxf_im16(w);
  const int64_t p = re * re + im * im;  // below 2^31
  const int32_t s = 2 * e - 4;
  return s >= 0 ? p << s : p >> -s;
}

int32_t BitLength(uint64_t v) {
  int32_t n = 0;
  while (v != 0) {
    ++n;
    v >>= 1;
  }
  return n;
}

// 16-bit magnitudes of powers m / 2^e: the square root of a Q31 fraction in
// Q15, the exponent made odd first (an even one halves the mantissas).
void Magnitudes(const int32_t* m, int16_t e, int32_t n, int16_t* mag, int16_t* eMag) {
  const bool odd = (e & 1) != 0;
  const int32_t eo = odd ? e : e - 1;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t v = odd ? m[k] : m[k] >> 1;
    mag[k] = static_cast<int16_t>(vx_sqrt_q32(v > 0 ? v : 0, 0, 0) >> 16);
  }
  *eMag = static_cast<int16_t>(15 - (31 - eo) / 2);
}

// The suppressor settings' switch words: A (its feature bits, fields 0-1),
// B (fields 2-3) and C (fields 4-5: bypass and the unprocessed copies).
uint32_t SwitchWord(const SmsbNsRecord* rec, int32_t i) {
  const int16_t* f = rec->ns.f;
  return static_cast<uint32_t>(static_cast<uint16_t>(f[2 * i])) |
         (static_cast<uint32_t>(static_cast<uint16_t>(f[2 * i + 1])) << 16);
}

constexpr uint32_t kPowerSmooth = 1u << 6;  // word A
constexpr uint32_t kNoiseTrack = 1u << 9;
constexpr uint32_t kGainAdjust = 1u << 12;
constexpr uint32_t kTaper = 1u << 13;  // word B
constexpr uint32_t kNoiseAnalysis = 1u << 14;
constexpr uint32_t kBypass = 1u << 16;            // word C
constexpr uint32_t kTrackerBandEnergy = 1u << 4;  // of the noise-tracker switches

// The frame state's 32-bit settings word at field i (low half first).
uint32_t FrameWord(const SmsbNsRecord* rec, int32_t i);

// The band energies sum the magnitudes between the frame state's band edges
// (its settings 2-21, which the record sets): they run only with every edge
// inside the magnitude array.
bool BandEdgesInside(const vpb_nsctl_cfg_t& c) {
  for (int32_t i = 2; i <= 2 + VPB_BAND_SNR_BANDS; ++i) {
    if (c.f[i] < 0 || c.f[i] > VPB_NS_MAX_BINS) return false;
  }
  return true;
}

// The speech flag the chain runs on: the first frame-energy detector's.
int32_t Speech(const SmsbNsStage* st) { return st->vad1 != nullptr ? st->vad1->active : 0; }

// The speech hold, once a hop: loaded on speech, then running down with the
// level falling by the stage's step; 0 once the counter is out.
void SpeechHold(const SmsbNsRecord* rec, SmsbNsStage* st) {
  if (Speech(st) != 0) {
    st->holdCounter = rec->speechHoldHops;
    st->holdLevel = INT16_MAX;
    return;
  }
  if (st->holdCounter > 0) {
    --st->holdCounter;
    st->holdLevel = vxf_sat16(static_cast<int32_t>(st->holdLevel) - st->holdStep);
    if (st->holdLevel < 0) st->holdLevel = 0;
  }
  if (st->holdCounter == 0) st->holdLevel = 0;
}

// The frame's analysis on the shared blocks, at its last hop: the averaged
// power (a quarter of the accumulators, whatever the hop count) as 32-bit
// mantissas and its magnitudes; the band energies under the tracker's
// switch; the adaptation decision; under their switches the
// minima-controlled noise update, the dual-rate power smoothing and the
// noise-floor tracking; the noise reference and magnitude with the speech
// hold's level, the logarithmic SNR, the secondary gain and its rise/fall
// smoothing, the taper of non-speech frames; the final gains follow them.
void Analyse(const SmsbNsRecord* rec, SmsbNsStage* st, int32_t bins, int32_t echoFlag) {
  auto* ns = static_cast<vpb_ns_state_t*>(st->nsState);
  auto* ctl = static_cast<vpb_nsctl_state_t*>(st->frameState);
  const vpb_ns_cfg_t* cfg = &rec->ns;
  const uint32_t wordA = SwitchWord(rec, 0), wordB = SwitchWord(rec, 1);
  int64_t big = 0;
  for (int32_t k = 0; k < bins; ++k) {
    const int64_t p = st->acc[k] >> 2;
    if (p > big) big = p;
  }
  // Mantissas below 2^30; the exponent counts their fraction bits.
  int32_t e = 30 - BitLength(static_cast<uint64_t>(big));
  if (e > 31) e = 31;
  if (e < -31) e = -31;
  for (int32_t k = 0; k < bins; ++k) {
    const int64_t p = st->acc[k] >> 2;
    st->power[k] = vxf_sat32(e >= 0 ? p << e : p >> -e);
  }
  const int16_t ePow = static_cast<int16_t>(e);
  const int32_t n = bins < ns->n_bins ? bins : ns->n_bins;
  auto* mcra = reinterpret_cast<vpb_mcra_state_t*>(ns->mcra);
  Magnitudes(st->power, ePow, n, ns->ps_in, &ns->e_ps_in);
  if ((FrameWord(rec, 0) & kTrackerBandEnergy) != 0 && BandEdgesInside(rec->frameState)) {
    vx_ns_band_energy(ctl, &rec->frameState, ns->ps_in, ns->e_ps_in);
  }
  vx_ns_adapt_enable(FrameWord(rec, 0), &st->decision);
  if ((wordB & kNoiseAnalysis) != 0) {
    vx_ns_frame_analysis(cfg, mcra, st->power, ePow, 0, n, 0, 0);
    Magnitudes(mcra->noise_psd, mcra->e_noise_psd, n, ns->ns_mcra_mag, &ns->e_ns_mcra_mag);
  }
  if ((wordA & kPowerSmooth) != 0) vx_ns_power_smooth(cfg, ns, 0, 0);
  if ((wordA & kNoiseTrack) != 0) vx_ns_noise_track(cfg, ns, ctl);
  vx_ns_gain_compute(nullptr, cfg, ns, rec->frameState.f, ctl, ns->ps_in, ns->e_ps_in,
                     st->holdLevel, 15, echoFlag);
  vx_ns_snr_estimate(cfg, ns, ctl);
  if ((wordA & kGainAdjust) != 0) {
    vx_ns_gain_adjust(cfg, ns, 0, 0);
    if (st->chainFrames == 0) {
      for (int32_t k = 1; k < n; ++k) ns->gain2[k] = ns->gain2_raw[k];
    }
    vx_ns_smooth_asym(cfg, ns);
  }
  // The final gains from the smoothed ones; on non-speech frames word B
  // bit 13 tapers them (at most unity).
  for (int32_t k = 0; k < n; ++k) ns->gain_out[k] = ns->gain2[k];
  if ((wordB & kTaper) != 0 && Speech(st) == 0) vx_ns_gain_taper(cfg, ns, 16384);
  // Bin 0 (DC) takes bin 1's gain; the bins the blocks do not cover keep
  // unity.
  for (int32_t k = 1; k < n; ++k) {
    const int16_t g = ns->gain_out[k];
    st->gains[k] = g < 0 ? int16_t{0} : g > kUnity ? kUnity : g;
  }
  st->gains[0] = n > 1 ? st->gains[1] : kUnity;
  for (int32_t k = n; k < bins; ++k) st->gains[k] = kUnity;
  // The top band's gain (the top eighth of the bins) for the bins above.
  const int32_t from = bins - (bins / 8 > 0 ? bins / 8 : 1);
  int32_t sum = 0;
  for (int32_t k = from; k < bins; ++k) sum += st->gains[k];
  st->gains[bins] = static_cast<int16_t>(sum / (bins - from));
  st->gainCount = static_cast<int16_t>(bins);
  if (st->chainFrames < INT16_MAX) ++st->chainFrames;
}

// The frame state's 32-bit settings word at field i (low half first).
uint32_t FrameWord(const SmsbNsRecord* rec, int32_t i) {
  const int16_t* f = rec->frameState.f;
  return static_cast<uint32_t>(static_cast<uint16_t>(f[i])) |
         (static_cast<uint32_t>(static_cast<uint16_t>(f[i + 1])) << 16);
}

// The hop's energy for the noise-level tracker: the doubled powers of bins
// 1 .. n - 1 (the frame's averaged power at its last hop, else this hop's) on
// the scale of the packed exponent raised by 8, against three times the gain
// table's first exponent field plus one; scaled by 6.4 on the chain's first
// frame. At the last hop it feeds the tracker (with its switch, bit 0 of the
// frame state's first word, and the first detector's decision); every hop it
// sets the stage's activity flag against the record's threshold.
void HopEnergy(const SmsbNsRecord* rec, SmsbNsStage* st, const int32_t* x, int32_t e, int32_t n,
               bool last) {
  int32_t pw[SMSB_NS_MAX_BINS];
  if (last) {
    // The accumulators hold (re^2 + im^2) 2^(2e - 4) a hop; a quarter of
    // them is the average whatever the hop count, doubled on the packed scale.
    for (int32_t k = 0; k < n; ++k) pw[k] = vxf_sat32(ShiftBy(st->acc[k] >> 2, 5 - 2 * e));
  } else {
    vx_cplx16_power(x, pw, n);
  }
  const int32_t mode = st->chainFrames == 0 ? 1 : 0;
  const int32_t energy =
      n > 1 ? smsb_sum_scaled(pw + 1, 2 * (e + 8), n - 1, 3 * st->gainExponents[0] + 1, mode, 26214)
            : 0;
  const bool tracker = (FrameWord(rec, 0) & 1u) != 0;
  auto* ctl = static_cast<vpb_nsctl_state_t*>(st->frameState);
  if (last && tracker && ctl != nullptr) {
    const int32_t speech = st->vad1 != nullptr ? st->vad1->active : 0;
    vx_noise_level_track(&rec->frameState, ctl, energy, speech);
  }
  st->hopEnergy = energy;
  const int32_t threshold = static_cast<int32_t>(FrameWord(rec, SMSB_NS_ACTIVITY_FIELD));
  st->active = static_cast<int16_t>(energy > threshold ? 1 : 0);
}

}  // namespace

extern "C" {

int32_t smsb_ns_chain(const SmsbNsRecord* rec, SmsbNsStage* st, int32_t* const* packed,
                      const int16_t* exponents, int32_t ref, int32_t bins, int32_t hopsPerFrame,
                      uint32_t bypassWord, int32_t echoFlag) {
  if (rec == nullptr || st == nullptr || st->nsState == nullptr || st->frameState == nullptr ||
      packed == nullptr || packed[ref] == nullptr) {
    return 0;
  }
  if (bins > st->bins) bins = st->bins;
  if (bins > SMSB_NS_MAX_BINS) bins = SMSB_NS_MAX_BINS;
  if (bins < 1) return 0;
  const int32_t K = hopsPerFrame > 1 ? hopsPerFrame - 1 : 0;
  st->analysisCount = static_cast<int16_t>(K);
  if (st->hopCounter > K) st->hopCounter = 0;
  int32_t* x = packed[ref];
  const int32_t e = exponents[ref];
  if (st->chainFrames == 0) {
    smsb_gain_table_exponents(smsb_fft_size_class(bins), bins, &st->gainExponents[0],
                              &st->gainExponents[1]);
  }
  if (st->hopCounter == 0) std::memset(st->acc, 0, sizeof(st->acc));
  for (int32_t k = 0; k < bins; ++k) st->acc[k] = SatAdd(st->acc[k], BinPower(x[k], e));
  HopEnergy(rec, st, x, e, bins, st->hopCounter == K);
  // The detector flags start every hop afresh; the decision on them is taken
  // at the frame's last hop.
  st->decision.a_flag = 0;
  st->decision.b_flag = 1;
  st->decision.c_flag = 1;
  st->decision.d_flag = 0;
  SpeechHold(rec, st);
  if (st->hopCounter == K) Analyse(rec, st, bins, echoFlag);
  st->hopCounter = static_cast<int16_t>(st->hopCounter >= K ? 0 : st->hopCounter + 1);
  // Bypass: the spectrum leaves as it came (the chain's one channel is its
  // own unprocessed copy) while the state above has updated.
  if ((bypassWord & kBypass) != 0 || st->gainCount == 0) return 0;
  // Each bin as 32-bit parts times its Q14 gain (a Q15 product shifted by
  // one), rounded back into the packed halves.
  for (int32_t k = 0; k < bins; ++k) {
    const int64_t y =
        vx_mul_shift_pair(static_cast<int32_t>(vxf_re16(x[k])) * 65536,
                          static_cast<int32_t>(vxf_im16(x[k])) * 65536, st->gains[k], 1);
    x[k] = vx_shift_pack_q15x2(static_cast<int32_t>(y), static_cast<int32_t>(y >> 32), 0);
  }
  return 0;
}

void smsb_ns_track_energy(const SmsbNsRecord* rec, SmsbNsStage* st, int32_t energy) {
  if (rec == nullptr || st == nullptr) return;
  const auto word = [&](int32_t i) { return FrameWord(rec, i); };
  if ((word(0) & 1u) == 0) return;
  auto* ctl = static_cast<vpb_nsctl_state_t*>(st->frameState);
  const int32_t speech = st->vad1 != nullptr ? st->vad1->active : 0;
  if (ctl != nullptr) vx_noise_level_track(&rec->frameState, ctl, energy, speech);
  st->frameEnergy = energy;
  const int32_t threshold = static_cast<int32_t>(word(SMSB_NS_ACTIVITY_FIELD));
  st->active = static_cast<int16_t>(energy > threshold ? 1 : 0);
}

uint32_t smsb_ns_switch_word(const SmsbNsRecord* rec, int32_t index) {
  return rec != nullptr && index >= 0 && index <= 2 ? SwitchWord(rec, index) : 0u;
}

int16_t smsb_ns_upper_gain(const SmsbNsStage* st) {
  if (st == nullptr || st->gainCount == 0) return INT16_MAX;
  const int32_t g = 2 * st->gains[st->gainCount];
  return static_cast<int16_t>(g > INT16_MAX ? INT16_MAX : g);
}

}  // extern "C"
