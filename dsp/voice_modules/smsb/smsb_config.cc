// The SM SB configuration's built-in default image and the copies from stored
// records into the blocks' settings.
#include <cstring>

#include "smsb_internal.h"
#include "voice/smsb.h"

namespace smsb {

// The 24 settings of the fixed part of a band record.
static constexpr int16_t kBandWords[24] = {164,   27305, 13107, 3,  1,  27852, 0,   32767,
                                           16384, 16384, 5,     20, 41, 656,   200, 3,
                                           3,     1,     0,     4,  15, 3,     3,   200};
static constexpr SmsbBandItem kBandItem = {{8, 16384, 4, 27852, -1, 40}, 3280};

// Settings of the first frame-energy detector (ours), in the detector's own
// order: decision thresholds 0.5 and 0.3 on its speech weight, bound factor,
// hang-over 7 frames, no SNR smoothing (a factor of 1.0 would hold the SNR at
// its start and the weight above the threshold for good), log-ratio limits,
// 20 start-up frames, ceiling, start and minimum amplitudes, spread factor
// 1.0, sub-windows of 8 frames, level gate amplitude 50.
static constexpr int16_t kVad1[14] = {16384, 9830,  16384, 7,   0,    2000, -2000,
                                      20,    30000, 100,   200, 8192, 8,    50};

// The level control (0x1020) defaults (ours): flags, target, offset, peak and
// valley weights, ratio threshold, rise and fall weights, gain offset.
static constexpr uint32_t kPostStage[9] = {0, 0x20000000u, 0, 16384, 16384, 0, 1638, 1638, 0};

static void Put(uint8_t* p, const void* src, uint32_t n) { std::memcpy(p, src, n); }

void LoadBandDefaults(SmsbConfig* c) {
  c->farHighPassEnable = 0;
  c->farHighPassSetting = 50;
  c->bandHeaderWords[0] = 1;
  c->bandHeaderWords[1] = 1;
  c->bandHeaderLongs[0] = 3;
  c->bandHeaderLongs[1] = 3;
  const int16_t analysis[5] = {0, 8000, 8000, 4096, 2};
  std::memcpy(c->analysisSettings, analysis, sizeof(analysis));
  c->bandHeaderReserved = 0;
  SmsbAdaptiveParams& a = c->adaptive;
  a.bandCount = 3;
  SmsbBandRecord& r = a.bandRecords[0];
  std::memset(&r, 0, sizeof(r));
  std::memcpy(r.words, kBandWords, sizeof(kBandWords));
  r.bandEdgesHz[0] = 1000;
  r.bandEdgesHz[1] = 2000;
  for (SmsbBandItem& it : r.items) it = kBandItem;
  r.smoothShift = 2;
  r.regAmplitude = 10;
  r.outputShift = 0;
  r.doubtRegularisation = 1073760;
}

void LoadSuppressorDefaults(vpb_ns_cfg_t* ns) {
  int16_t* f = ns->f;
  // The minima-controlled noise update with its block's defaults; the noise
  // magnitude is that update's noise (selector bit 6 of word 4: the frame
  // state's suppression mode, 1, mixes spectra no stage of this chain fills).
  vpb_mcra_defaults(ns);
  f[4] = 0x40;
  // The secondary gain with fixed factors over every bin: with the factor
  // at 0.5 the block's ratio is a quarter of the input over the noise
  // magnitude (Q14); its offset and slope (fields 50 and 51, no recursion:
  // field 49 at 0) make the gain 0 at 1.2 times the noise magnitude and 1 at
  // 3 times, floored at -20 dB; then an instant rise and a fall halfway a
  // frame.
  f[37] = f[38] = f[39] = 0;
  f[118] = f[119] = f[120] = 16384;
  f[121] = 1638;
  f[49] = 0;
  f[50] = 4915;
  f[51] = 18204;
  f[54] = 0;
  f[55] = 16384;
  // The per-bin logarithmic SNR (ours): the log SNR keeps half of its old
  // value, the signal and noise powers 0.7 of theirs, the log floored at
  // -10 dB (log10 in Q13), its minimum taken over bins 8-96 (250 Hz to
  // 3 kHz at the chain's 31.25 Hz spacing), the limited copy keeping 0.7.
  f[77] = 16384;
  f[78] = 22938;
  f[79] = -8192;
  f[80] = 8;
  f[81] = 96;
  f[93] = 22938;
  // The switch words (ours): word A bit 12 turns the secondary gain on, word
  // B bit 14 the frame's noise analysis; word C (bypass and copies) is clear.
  f[0] = static_cast<int16_t>(1 << 12);
  f[2] = static_cast<int16_t>(1 << 14);
}

void ApplyNsPayload(SmsbConfig* c) {
  const uint8_t* p = c->nsPayload;
  SmsbNsRecord& r = c->nsRecord;
  r.control = Get32(p);
  std::memcpy(&r.vad2, p + 4, 28);
  std::memcpy(&r.frameState, p + 32, 48);
  std::memcpy(&r.ns, p + 80, 252);
}

void ApplyMute(SmsbConfig* c) {
  vpb_actgate_prm_t& m = c->nsRecord.muteDetect;
  m.reserved = static_cast<int16_t>(c->mute.v[0]);
  m.block_len = static_cast<int16_t>(c->mute.v[1]);
  m.act_scale = static_cast<int16_t>(c->mute.v[2]);
  m.ratio_shift = static_cast<int16_t>(c->mute.v[3]);
  m.window = static_cast<int16_t>(c->mute.v[4]);
  m.hold_len = static_cast<int16_t>(c->mute.v[5]);
  m.floor_thr = static_cast<int32_t>(c->mute.w[0]);
  m.mute_thr = static_cast<int32_t>(c->mute.w[1]);
}

}  // namespace smsb

extern "C" void smsb_load_defaults(SmsbConfig* c) {
  std::memset(c, 0, sizeof(*c));
  c->featureFlags = 0x318;
  c->rateCode = 1;
  c->frameMs = 20;
  c->nearChannels = 1;
  c->outputChannels = 1;
  c->farChannels = 1;
  c->secondaryOutputSlot = -1;
  c->referenceMode = 1;
  c->filterBankConfig = 0;
  SmsbAdaptiveParams& a = c->adaptive;
  a.delaySamples = 180;
  a.aecPath = 0;
  a.tapMonitorCount = 4;
  for (int i = 0; i < 8; ++i) a.tapMonitorHz[i] = 500u * static_cast<uint32_t>(i + 1);
  smsb::LoadBandDefaults(c);
  // Pre-filter: two pass-through sections (ours), off until featureFlags bit 2.
  c->preFilter.count = 2;
  for (int s = 0; s < 4; ++s) {
    c->preFilter.numShift[s] = 1;
    c->preFilter.denShift[s] = 1;
    c->preFilter.b[s][0] = 0x40000000;
  }
  std::memcpy(c->postStage, smsb::kPostStage, sizeof(smsb::kPostStage));
  // The echo estimate's bins above the core's keep their level (ours: no
  // record sets this gain).
  c->extraBinGain = 4096;
  // Curves: 32 points, flat (ours): the residual-echo stage's band floors at
  // -12 dB (Q15 8192) and its noise-correction weights at a quarter.
  c->curveRecord[15] = 32;
  // The residual-echo stage's band gains (ours; a zero record left the stage
  // at unity gain): the near power and a rising echo power take half of each
  // new value, a falling echo power a quarter, the gains half of theirs; the
  // residual echo is taken 10 dB under the echo estimate (gain tables 0.1 in
  // Q15, exponent 0, no tilt: 4096), without the mid-band correction.
  c->curveRecord[50] = 16384;
  c->curveRecord[51] = 8192;
  c->curveRecord[52] = 16384;
  c->curveRecord[89] = 3277;
  c->curveRecord[90] = 3277;
  c->curveRecord[93] = 4096;
  for (int i = 0; i < 32; ++i) {
    c->curveRecord[18 + i] = 8192;
    c->curveRecord[55 + i] = 8192;
    c->curveA[i] = 8192;
    c->curveB[i] = 8192;
  }
  // Noise suppression: control bit 0; the first detector's settings and the
  // suppressor's are ours (the rest of the blocks' settings start at zero).
  std::memcpy(c->nsRecord.vad1.c, smsb::kVad1, sizeof(smsb::kVad1));
  smsb::LoadSuppressorDefaults(&c->nsRecord.ns);
  c->nsRecord.speechHoldHops = 20;
  uint8_t* p = c->nsPayload;
  smsb::Put32(p, 1);
  smsb::Put(p + 4, &c->nsRecord.vad2, 28);
  // The frame state's 32-bit activity threshold (payload bytes 48-51).
  c->nsRecord.frameState.f[SMSB_NS_ACTIVITY_FIELD] = 900;
  smsb::Put(p + 32, &c->nsRecord.frameState, 48);
  smsb::Put(p + 80, &c->nsRecord.ns, 252);
  smsb::ApplyNsPayload(c);
  smsb::ApplyMute(c);
}
