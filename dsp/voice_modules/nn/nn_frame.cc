// The NN library's frame chain: one 20 ms frame from the microphones and the
// far reference to the outputs, in place in the caller's buffers and the
// processing state, with temporary buffers in the scratch memory.
#include <algorithm>
#include <cstring>

#include "efnn_fft.h"
#include "efnn_rfft.h"
#include "nn_bytes.h"
#include "voice/nn_band.h"
#include "voice/nn_detect.h"
#include "voice/nn_library.h"
#include "voice/nn_netns.h"
#include "voice/sonvyre_lib_api.h"
#include "vx_compat.h"

namespace {

using nn_internal::Isqrt64;

constexpr int32_t kBlock = 160;
constexpr int32_t kStaging = 984;         // samples per pass-through staging channel
constexpr uint32_t kChannelWords = 2056;  // spectrum work per channel: 32-bit, packed, copy
constexpr uint32_t kOutDescSize = 8 + 3 * sizeof(int16_t*);
constexpr uint32_t kInDescSize = 8 + 4 * sizeof(int16_t*);
constexpr uint32_t kDetectorScratch = 8192;  // the frame detectors' work
constexpr int32_t kHopBins = 520;  // the network path's bins of a hop (at most 513), rounded up
static_assert(4 * kHopBins + 3 * 2 * kHopBins <= static_cast<int32_t>(kDetectorScratch));
static_assert(8 * kHopBins + 2 * kHopBins <= 3 * 2 * kStaging);
constexpr int32_t kEnergyScale = 204;  // 1/160 in Q15

int16_t Sat16(int32_t v) {
  return static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
}

int32_t Sat32(int64_t v) {
  return static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : v));
}

uint32_t Word(const uint8_t* r, uint32_t at) {
  uint32_t v;
  std::memcpy(&v, r + at, 4);
  return v;
}

int16_t Half(const uint8_t* r, uint32_t at) {
  int16_t v;
  std::memcpy(&v, r + at, 2);
  return v;
}

// Temporary buffers of one call, carved from the scratch memory.
struct Scratch {
  int16_t* staging;   // 3 channels of kStaging samples
  int16_t* band;      // the band split's and merge's work
  int16_t* lec;       // the echo canceller's 322 samples
  int32_t* synth;     // synthesis work: the FFT length in words
  uint8_t* analysis;  // the analysis block's scratch
  int16_t* upper;     // the upper band read back from its FIFO (960 samples)
  uint8_t* runner;    // the mask runner's compressed bins
  uint8_t* detector;  // the frame detectors' work
};

bool CarveScratch(const NnLibInstance& inst, Scratch* s) {
  if (inst.scratchMem == nullptr) return false;
  uint8_t* p = inst.scratchMem;
  p += (8 - reinterpret_cast<uintptr_t>(p) % 8) % 8;
  uint8_t* const end = inst.scratchMem + inst.scratchMemSize;
  auto take = [&p](uint32_t bytes) {
    uint8_t* at = p;
    p += (bytes + 7u) & ~7u;
    return at;
  };
  s->staging = reinterpret_cast<int16_t*>(take(3 * 2 * kStaging));
  s->band = reinterpret_cast<int16_t*>(take(std::max(NN_SPLIT48_WORK, NN_MERGE48_WORK)));
  s->lec = reinterpret_cast<int16_t*>(take(2 * 322));
  s->synth = reinterpret_cast<int32_t*>(take(4 * 1024));
  s->analysis = take(2 * 1024 + 4 * 1024);
  s->upper = reinterpret_cast<int16_t*>(take(2 * 960));
  s->runner = take(4096);
  s->detector = take(kDetectorScratch);
  return p <= end;
}

ef_frame_desc_t Record(int16_t count, int16_t blocks, int16_t len) {
  ef_frame_desc_t r{};
  r.channel_count = count;
  r.block_count = blocks;
  r.block_len = len;
  return r;
}

ef_frame_desc_t One(int16_t* ch, int16_t blocks) {
  ef_frame_desc_t r = Record(1, blocks, kBlock);
  r.ch[0] = ch;
  return r;
}

// The analysis plan's block configuration and its synthesis twin.
efnn_rfft_cfg_t AnalysisCfg(const uint32_t plan[6]) {
  return {plan[0], plan[1], plan[2], plan[3], plan[4], 0, 0};
}
NnSynthConfig SynthCfg(const uint32_t plan[6]) {
  return {plan[0], plan[1], plan[2], plan[3], plan[4]};
}

// A channel's synthesis state on its analysis block: the block's overlap,
// synthesis window and FFT plan.
NnSynthState SynthState(efnn_rfft_t* b) {
  NnSynthState s{};
  s.overlap = b->overlap;
  s.window = b->synthesis_window;
  s.symmetric = b->synthesis_window_present;
  s.twiddles = b->split_twiddles;
  s.stages = b->stages;
  s.radices = b->radices;
  s.strides = b->strides;
  s.stageTwiddles = b->stage_twiddles;
  s.planWork = b->work;
  return s;
}

int32_t* ChannelWork(NnProcState* st, int32_t k) { return st->work + k * kChannelWords; }

// Packs 32-bit complex bins to 16-bit pairs (real low), rounded.
void Pack(const int32_t* in, uint32_t* out, int32_t bins) {
  for (int32_t i = 0; i < bins; ++i) {
    const int32_t re = Sat16(static_cast<int32_t>((static_cast<int64_t>(in[2 * i]) + 32768) >> 16));
    const int32_t im =
        Sat16(static_cast<int32_t>((static_cast<int64_t>(in[2 * i + 1]) + 32768) >> 16));
    out[i] = static_cast<uint16_t>(re) | (static_cast<uint32_t>(static_cast<uint16_t>(im)) << 16);
  }
}

void Expand(const uint32_t* in, int32_t* out, int32_t bins) {
  for (int32_t i = 0; i < bins; ++i) {
    out[2 * i] =
        static_cast<int32_t>(static_cast<uint32_t>(static_cast<int16_t>(in[i] & 0xFFFF)) << 16);
    out[2 * i + 1] =
        static_cast<int32_t>(static_cast<uint32_t>(static_cast<int16_t>(in[i] >> 16)) << 16);
  }
}

// The frame of one call.
struct Frame {
  NnLibInstance* inst;
  NnProcState* st;
  const NnConfig* c;
  Scratch s;
  int32_t near;
  int32_t outs;
  int32_t blocks;  // rate factor
  int32_t len;     // block length
  int32_t primary;
  int32_t ioMode;
  int16_t* mic[2];
  int16_t* far[2];
  int32_t farCount;
  int16_t* out[3];
  int32_t outLen;  // output block length
  bool hasFar;
  bool swapStarted;        // the microphones were swapped from this frame on
  bool swapEnded;          // the swap ended in this frame
  const int16_t* nsGains;  // the suppressor's gains applied this frame (Q14), or null
  int32_t mainBlocks() const { return std::min(blocks, 2); }
  int32_t other() const { return near == 2 ? 1 - primary : primary; }
  bool echoOutput(int32_t k) const {
    return (c->featureFlags & NN_FEAT_LEC) != 0 && hasFar && ioMode >= 1 && ioMode < outs &&
           k == ioMode;
  }
};

// 4. The microphone delay line: each block behind the held samples, the
// oldest block taken out.
void DelayLine(Frame& f) {
  const int32_t d = f.st->nearDelaySamples;
  if ((f.c->featureFlags & NN_FEAT_LEC) == 0 || d <= 0) return;
  const int32_t held = d * f.blocks;
  for (int32_t m = 0; m < f.near; ++m) {
    int16_t* line = f.st->nearDelayLine[m];
    if (line == nullptr) continue;
    for (int32_t b = 0; b < f.blocks; ++b) {
      int16_t* blk = f.mic[m] + b * f.len;
      vx_move16(blk, line + held, f.len);
      vx_move16(line, blk, f.len);
      std::memmove(line, line + f.len, 2u * static_cast<uint32_t>(held));
    }
  }
}

// 5. The 32 and 48 kHz input down to the 16 kHz main band.
void Reduce(Frame& f) {
  NnProcState* st = f.st;
  if (f.blocks == 4) {
    for (int32_t m = 0; m < f.near; ++m) {
      const ef_frame_desc_t r = One(f.mic[m], 4);
      auto* upper = m == f.primary ? static_cast<NnSplit32State*>(st->nearSplitUpper) : nullptr;
      nn_split_32k(static_cast<NnSplit32State*>(st->nearSplit[m]), upper, 0, &r, &r, f.s.band);
    }
    for (int32_t k = 0; k < f.farCount; ++k) {
      const ef_frame_desc_t r = One(f.far[k], 4);
      nn_split_32k(static_cast<NnSplit32State*>(st->farSplit[k]), nullptr, 0, &r, &r, f.s.band);
    }
  } else if (f.blocks == 6) {
    for (int32_t m = 0; m < f.near; ++m) {
      const ef_frame_desc_t r = One(f.mic[m], 6);
      int16_t* residual = m == f.primary ? st->upperResidual : nullptr;
      nn_split_48k(static_cast<NnSplit48State*>(st->nearSplit[m]), 0, &r, &r, residual, f.s.band);
    }
    for (int32_t k = 0; k < f.farCount; ++k) {
      const ef_frame_desc_t r = One(f.far[k], 6);
      nn_split_48k(static_cast<NnSplit48State*>(st->farSplit[k]), 0, &r, &r, nullptr, f.s.band);
    }
  }
}

// A channel's main band through its high-pass cascade at the headroom of
// vx_norm16 minus 1; the section states follow the bank in the data memory.
void HighPass(void* bank_mem, int16_t* x, int32_t n) {
  if (bank_mem == nullptr) return;
  const auto* bank = static_cast<const vpb_biquad_bank_t*>(bank_mem);
  auto* states = reinterpret_cast<int32_t*>(static_cast<uint8_t*>(bank_mem) +
                                            ((sizeof(vpb_biquad_bank_t) + 7u) & ~size_t{7}));
  const int32_t h = vx_norm16(x, n);
  vx_shift16(x, x, n, h - 1);
  ef_frame_desc_t f = Record(1, 1, static_cast<int16_t>(n));
  f.ch[0] = x;
  vpb_biquad_bank_run(bank, &f, &f, states, 0, 0, 1, h - 1);
  vx_shift16(x, x, n, 1 - h);
}

// 6. Input high-pass (bit 2) on the main band of every microphone and far
// channel.
void InputHighPass(Frame& f) {
  if ((f.c->featureFlags & NN_FEAT_MIC_HPF) == 0) return;
  const int32_t n = f.mainBlocks() * f.len;
  for (int32_t m = 0; m < f.near; ++m) HighPass(f.st->micHighPass[m], f.mic[m], n);
  for (int32_t k = 0; k < f.farCount; ++k) HighPass(f.st->farHighPass[k], f.far[k], n);
}

// 6. The echo canceller on the main band (one block of 320 above 8 kHz).
void EchoCancel(Frame& f) {
  NnProcState* st = f.st;
  if ((f.c->featureFlags & NN_FEAT_LEC) == 0 || !f.hasFar || st->lec == nullptr ||
      st->lecCfg == nullptr) {
    return;
  }
  const bool wide = f.blocks > 1;
  // At 8 kHz with the converter pair (feature bit 6) the canceller runs at
  // 16 kHz on the converters' buffers, and the microphones come back to 8 kHz.
  auto* bridge = wide ? nullptr : static_cast<vpb_dualrate_t*>(st->lecResampler);
  const bool up = bridge != nullptr;
  const int16_t n = static_cast<int16_t>(wide || up ? 2 * kBlock : kBlock);
  int16_t* mics[2] = {f.mic[0], f.mic[1]};
  int16_t* fars[2] = {f.far[0], f.farCount > 1 ? f.far[1] : f.far[0]};
  if (up) {
    for (int32_t m = 0; m < f.near; ++m) {
      if (bridge->buf648[m] == nullptr || bridge->mem_a[m] == nullptr) return;
      vx_rate_convert(&bridge->cfg_a, bridge->mem_a[m], f.mic[m], kBlock, bridge->buf648[m], n);
      mics[m] = bridge->buf648[m];
    }
    for (int32_t r = 0; r < f.farCount; ++r) {
      int16_t* buf = bridge->buf648[14 + r];
      void* mem = bridge->mem_a[VPB_DUALRATE_NEAR_MAX + r];
      if (buf == nullptr || mem == nullptr) return;
      vx_rate_convert(&bridge->cfg_a, mem, f.far[r], kBlock, buf, n);
      fars[r] = buf;
    }
    if (f.farCount == 1) fars[1] = fars[0];
  }
  vpb_lec_frame_t mic{};
  mic.count = static_cast<int16_t>(f.near);
  mic.streams = 1;
  mic.frame_len = n;
  for (int32_t m = 0; m < f.near; ++m) mic.ch[m] = mics[m];
  vpb_lec_frame_t ref{};
  ref.streams = 1;
  ref.frame_len = n;
  ref.ch[0] = fars[0];
  ref.ch[1] = fars[1];
  vx_lec_process(static_cast<const vpb_lec_cfg_t*>(st->lecCfg),
                 static_cast<vpb_lec_state_t*>(st->lec), &mic, &ref, f.primary, wide || up ? 1 : 0,
                 f.s.lec);
  if (up) {
    for (int32_t m = 0; m < f.near; ++m) {
      vx_rate_convert(&bridge->cfg_b, bridge->mem_b[m], bridge->buf648[m], n, f.mic[m], kBlock);
    }
  }
  // The secondary microphone's echo-path flags, on its two paths: its own
  // and its second-group path (laid out for a canceller with two groups).
  if (f.near == 2) {
    const auto* lec = static_cast<const vpb_lec_state_t*>(st->lec);
    const int32_t s = 1 - f.primary;
    const vpb_lec_path_t* paths[2] = {lec->path[s], lec->path[4 + s]};
    for (int32_t k = 0; k < 2; ++k) {
      if (paths[k] != nullptr) nn_mic_echo_flag(&st->echoFlagCfg[k], &st->echoFlag[k], paths[k]);
    }
  }
}

void Scale(int16_t* x, int32_t n, int16_t g, int32_t shift) {
  if (g != 0) vx_scale16(x, x, n, g, shift);
}

// 8. The two frame detectors on the primary microphone's main band (four
// hops of the detector's plan: 160 samples at 8 kHz, 320 above); their
// answers ORed into the frame's detector flag.
uint16_t FrameDetectors(Frame& f) {
  if ((f.c->featureFlags & NN_FEAT_FRAME_DET) == 0) return 0;
  uint16_t flag = 0;
  for (int d = 0; d < 2; ++d) {
    auto* det = static_cast<efnn_pdet_state_t*>(f.st->frameDetector[d]);
    const auto* cfg = static_cast<const efnn_pdet_cfg_t*>(f.st->frameDetectorCfg[d]);
    if (det == nullptr || cfg == nullptr || det->rfft == nullptr ||
        efnn_pdet_scratch_size(cfg) > kDetectorScratch ||
        4 * cfg->rfft.h > static_cast<uint32_t>(f.mainBlocks() * f.len)) {
      continue;
    }
    flag |= vx_frame_detector(cfg, det, f.mic[f.primary], 0, f.s.detector) != 0 ? 1 : 0;
  }
  return flag;
}

// The neural detector models' switches (the detector record's flags word).
constexpr uint32_t kDetMode0 = 1u << 2;
constexpr uint32_t kDetOutputA = 1u << 3;
constexpr uint32_t kDetOutputEarly = 1u << 4;
constexpr uint32_t kDetMode2 = 1u << 5;
constexpr uint32_t kDetOutputB = 1u << 6;

bool DetectorsOn(const NnProcState* st) {
  const auto* cfg = static_cast<const NnDetectorConfig*>(st->detCfg);
  return cfg != nullptr && st->det != nullptr && cfg->enable != 0;
}

// One detector model on a frame of samples: the input stage, then the
// model on its chunks. A failed step keeps the last hold records.
void RunDetector(NnProcState* st, const int16_t* x, int32_t mode) {
  const auto* cfg = static_cast<const NnDetectorConfig*>(st->detCfg);
  auto* det = static_cast<NnDetectorState*>(st->det);
  if (x == nullptr) return;
  if (nn_detector_prepare(cfg, det, 0, x, mode) == 0) nn_detector_run(cfg, det, 0, mode);
}

// 7. The detector models' first pass: mode 0 on the primary microphone,
// mode 2 on the other one.
void DetectorsOnMicrophones(Frame& f) {
  NnProcState* st = f.st;
  if (!DetectorsOn(st)) return;
  const auto* cfg = static_cast<const NnDetectorConfig*>(st->detCfg);
  if ((cfg->flags & (kDetMode0 | kDetMode2)) == 0) return;
  RunDetector(st, f.mic[f.primary], 0);
  if (cfg->count > 1 && (cfg->flags & kDetMode2) != 0 && f.near == 2) {
    RunDetector(st, f.mic[f.other()], 2);
  }
}

// 15 and 18. Mode 1 on output 0, before the network path (bit 4) or after
// it.
void DetectorOnOutput(Frame& f, bool early) {
  NnProcState* st = f.st;
  if (!DetectorsOn(st) || f.out[0] == nullptr || f.echoOutput(0)) return;
  const uint32_t flags = static_cast<const NnDetectorConfig*>(st->detCfg)->flags;
  if ((flags & (kDetOutputA | kDetOutputB)) == 0) return;
  if (((flags & kDetOutputEarly) != 0) != early) return;
  RunDetector(st, f.out[0], 1);
}

// 19. The detector-driven attenuation of output 0: the primary
// microphone's detector score (shifted right by 5) above the floor, or,
// with switch bit 1, the floor while the canceller reports echo (switch
// bit 3) and mode 1's second output is clear, else unity while mode 1's
// speech output is set and the floor while it is clear. Unity whenever
// the frame's detector flag is exactly 1.
void DetectorAttenuation(Frame& f) {
  NnProcState* st = f.st;
  st->attenGain = 32767;
  if (st->attenSwitch == 0 || !DetectorsOn(st) || f.out[0] == nullptr || f.echoOutput(0)) return;
  const auto* cfg = static_cast<const NnDetectorConfig*>(st->detCfg);
  const auto* det = static_cast<const NnDetectorState*>(st->det);
  if ((cfg->flags & kDetOutputB) == 0) return;
  const int16_t floor = st->attenFloor;
  int16_t g;
  if ((st->attenSwitch & 2u) == 0) {
    const int32_t mode = f.primary == 0 ? 0 : 2;
    g = std::max<int16_t>(Sat16(det->score[mode] >> 5), floor);
  } else {
    const auto* lec = static_cast<const vpb_lec_state_t*>(st->lec);
    const bool echo = (st->attenSwitch & 8u) != 0 && (f.c->featureFlags & NN_FEAT_LEC) != 0 &&
                      f.hasFar && lec != nullptr && lec->main_flag != 0;
    if (echo && det->hold1[1].held == 0) {
      g = floor;
    } else {
      g = det->hold1[0].held != 0 ? 32767 : floor;
    }
  }
  if (st->detectorFlag == 1) g = 32767;
  vx_scale16(f.out[0], f.out[0], f.blocks * f.outLen, g, 0);
  st->attenGain = g;
}

// 9. The primary microphone's frame energy (mean square of its first two
// blocks, Q31), the frame-energy voice activity and the noise-level tracker
// of the noise-suppression frame state, which sets the activity flag.
void FrameEnergy(Frame& f) {
  const NnConfig& c = *f.c;
  NnProcState* st = f.st;
  const int16_t vad_enable = Half(c.rec100B, 0);
  if ((c.featureFlags & NN_FEAT_NS_CHAIN) == 0 && vad_enable == 0) return;
  const int16_t* p = f.mic[f.primary];
  int64_t e = vx_dot16_scaled(p, p, kBlock, kEnergyScale);
  if (f.blocks > 1) e += vx_dot16_scaled(p + kBlock, p + kBlock, kBlock, kEnergyScale);
  const int32_t energy = Sat32(e);
  if (vad_enable != 0 && st->activity[1] != nullptr) {
    vx_vad_energy_update(static_cast<vpb_actdet_state_t*>(st->activity[1]), energy);
  }
  auto* ns = static_cast<vpb_nsctl_state_t*>(st->nsFrameState);
  const auto* ns_cfg = static_cast<const vpb_nsctl_cfg_t*>(st->nsFrameCfg);
  if ((Word(c.rec9, 0) & 1u) != 0 && ns != nullptr && ns_cfg != nullptr) {
    vx_noise_level_track(ns_cfg, ns, energy, ns->frame_flag);
    st->frameEnergy = energy;
    // Record 9 +4: the activity threshold on the frame energy.
    st->nsActive = static_cast<int64_t>(energy) > static_cast<int64_t>(Word(c.rec9, 4)) ? 1 : 0;
  }
}

// 10. The level-difference detector on the two microphones, its hold (the
// suppression frame state's speech flag, or 1, while no detector model
// runs) and the selection tracker. A selection of 2 swaps the microphones
// for the rest of the frame, with the swap gain on their main band.
void LevelDifference(Frame& f) {
  NnProcState* st = f.st;
  auto* cfg = static_cast<const NnIldConfig*>(st->ildCfg);
  auto* ild = static_cast<NnIldState*>(st->ild);
  if (f.near != 2 || cfg == nullptr || ild == nullptr) return;
  ef_frame_desc_t r = Record(2, static_cast<int16_t>(f.blocks), static_cast<int16_t>(f.len));
  r.ch[0] = f.mic[0];
  r.ch[1] = f.mic[1];
  static_assert(sizeof(NnIldScratch) <= 2 * 3 * kStaging, "the staging area holds its copies");
  nn_ild_detect(cfg, ild, &r, 2, 2, reinterpret_cast<NnIldScratch*>(f.s.staging));
  const auto* ns = static_cast<const vpb_nsctl_state_t*>(st->nsFrameState);
  const auto* dcfg = static_cast<const NnDetectorConfig*>(st->detCfg);
  if (DetectorsOn(st) && (dcfg->flags & kDetMode2) != 0) {
    const auto* det = static_cast<const NnDetectorState*>(st->det);
    nn_ild_hold(cfg, ild, std::max(det->score[0], det->score[2]));
  } else {
    ild->hold = ns != nullptr ? (ns->frame_flag != 0 ? 1 : 0) : 1;
  }
  if ((cfg->flags & 1u) != 0) nn_mic_select_track(cfg, ild);
  const bool swapped = ild->selection == 2;
  if (swapped) {
    f.primary = 1 - std::clamp<int32_t>(f.c->primaryMic, 0, 1);
    for (int32_t m = 0; m < f.near; ++m)
      Scale(f.mic[m], f.mainBlocks() * f.len, f.c->swapMicGain, 4);
  }
  f.swapStarted = swapped && st->swapState != 2;
  f.swapEnded = !swapped && st->swapState == 2;
  st->swapState = static_cast<uint16_t>(ild->selection);
}

// The output level control's gain on samples as (Q15 value, left shift).
// The control's gain is the ratio of its target energy to the held energy;
// samples take its square root, so that the output's energy, not its
// amplitude, meets the target (the ratio itself on the samples would make a
// louder input come out quieter). False when the control is off.
bool LevelGain(const NnProcState* st, int16_t* g, int32_t* shift) {
  const auto* cfg = static_cast<const vx_blk_cfg_t*>(st->agcCfg);
  const auto* agc = static_cast<const vx_blk_state_t*>(st->agc);
  if (cfg == nullptr || agc == nullptr || (cfg->flags & VX_BLK_ENABLE) == 0) return false;
  const int32_t q = std::clamp<int32_t>(agc->gain_q, 0, 30);
  const int32_t energy_gain = std::max<int32_t>(Sat16(agc->gain), 0);
  // sqrt(gain / 2^q) in Q15, then brought below 2^15 by the shift.
  uint32_t amp = Isqrt64(static_cast<uint64_t>(energy_gain) << (30 - q));
  int32_t k = 0;
  while (amp > 32767 && k < 15) {
    amp = (amp + 1) >> 1;
    ++k;
  }
  *g = static_cast<int16_t>(std::min<uint32_t>(amp, 32767));
  *shift = k;
  return true;
}

// 20. The output level control on output 0's main band: its mean square,
// the activity input from the noise-suppression frame state's floored
// detector (bit 1 of the control's word), the update and the gain.
void LevelControl(Frame& f) {
  NnProcState* st = f.st;
  auto* cfg = static_cast<vx_blk_cfg_t*>(st->agcCfg);
  auto* agc = static_cast<vx_blk_state_t*>(st->agc);
  st->levelGain = 32767;
  if (cfg == nullptr || agc == nullptr || (cfg->flags & VX_BLK_ENABLE) == 0) return;
  int16_t* o = f.out[0];
  if (o == nullptr || f.echoOutput(0)) return;
  const int32_t n = f.mainBlocks() * f.outLen;
  const int32_t level = vx_dot16_scaled(o, o, n, (32768 + n / 2) / n);  // 1/n in Q15
  if ((cfg->flags & VX_BLK_MODE_DECIDES) != 0) {
    auto* ns = static_cast<vpb_nsctl_state_t*>(st->nsFrameState);
    const auto* ns_cfg = static_cast<const vpb_nsctl_cfg_t*>(st->nsFrameCfg);
    if (ns != nullptr && ns_cfg != nullptr) {
      vx_level_track_update(ns_cfg, ns, level, ns->n_bins_half);
      vx_agc_set_activity(cfg, agc, ns->vad1.active);
    } else {
      vx_agc_clear_flag(cfg);
    }
  }
  const int32_t up = f.blocks == 1 ? 4 : 3;
  vx_agc_update(cfg, agc, Sat32(static_cast<int64_t>(level) * (int64_t{1} << up)), 31,
                st->nsFrameCounter);
  int16_t g = 0;
  int32_t shift = 0;
  if (LevelGain(st, &g, &shift)) {
    vx_scale16(o, o, n, g, shift);
    st->levelGain = g;
  }
}

// 12. The echo-cancelled primary microphone into output ioMode.
void EchoOutput(Frame& f) {
  if (!f.echoOutput(f.ioMode) || f.out[f.ioMode] == nullptr) return;
  int16_t* dst = f.out[f.ioMode];
  const int16_t* src = f.mic[f.primary];
  if (f.outLen > f.len) {
    for (int32_t b = f.blocks - 1; b >= 0; --b) {
      vx_band_copy_adjust(src + b * f.len, dst + b * f.outLen, f.len, f.outLen);
    }
  } else {
    for (int32_t b = 0; b < f.blocks; ++b) {
      vx_band_copy_adjust(src + b * f.len, dst + b * f.outLen, f.len, f.outLen);
    }
  }
}

// A power mantissa m over 2^e as a 16-bit magnitude over 2^(*e_mag): an
// even e first takes m one step down, so that the square root's exponent
// is whole.
int16_t Magnitude(int32_t m, int32_t e) {
  const int32_t v = (e & 1) != 0 ? m : m >> 1;
  return v > 0 ? static_cast<int16_t>(vx_sqrt_q32(v, 0, 0) >> 16) : 0;
}
int16_t MagnitudeExp(int32_t e) {
  const int32_t odd = (e & 1) != 0 ? e : e - 1;
  return static_cast<int16_t>(15 - (31 - odd) / 2);
}

// The noise-suppression chain on the primary spectrum (packed, exponent
// e): its power, the minima-controlled noise update, the input and noise
// magnitudes, and the secondary gain as the final per-bin gain (Q14;
// unity while no gain settings were given). The
// gains are kept for the upper band's top-bin gain; unless a frame
// detector fired with feature bit 30, they are applied to the spectrum.
void SpectralSuppress(Frame& f, uint32_t* packed, int16_t e, int32_t bins, uint16_t det_flag) {
  NnProcState* st = f.st;
  auto* ns = static_cast<vpb_ns_state_t*>(st->nsState);
  const auto* cfg = static_cast<const vpb_ns_cfg_t*>(st->nsCfg);
  if (ns == nullptr || cfg == nullptr || bins != ns->n_bins || bins > VPB_NS_MAX_BINS) return;
  int32_t* power = ChannelWork(st, f.primary);  // free until the synthesis expands
  vx_cplx16_power(reinterpret_cast<const int32_t*>(packed), power, bins);
  const int32_t e_pow = std::clamp<int32_t>(31 - 2 * e, -31, 61);
  auto* mcra = reinterpret_cast<vpb_mcra_state_t*>(ns->mcra);
  vx_ns_frame_analysis(cfg, mcra, power, static_cast<int16_t>(e_pow), 0, bins, 0, 0);
  for (int32_t k = 0; k < bins; ++k) {
    ns->ps_in[k] = Magnitude(power[k], e_pow);
    ns->ns_mag[k] = Magnitude(mcra->noise_psd[k], mcra->e_noise_psd);
  }
  ns->e_ps_in = MagnitudeExp(e_pow);
  ns->e_ns_mag = MagnitudeExp(mcra->e_noise_psd);
  // Without gain settings (record 13's factors all 0) every gain is unity.
  if (cfg->f[118] == 0 && cfg->f[119] == 0 && cfg->f[120] == 0) return;
  vx_ns_gain_adjust(cfg, ns, 0, 0);
  // The gain block leaves bin 0 out (its gain 1 of 16384); it takes bin 1's.
  int16_t* gains = ns->gain2_raw;
  gains[0] = gains[1];
  st->nsTopGain = static_cast<int16_t>(std::min<int32_t>(2 * gains[bins - 1], 32767));
  if (det_flag != 0 && (f.c->featureFlags & NN_FEAT_DET_KEEPS) != 0) return;
  f.nsGains = gains;
  for (int32_t k = 0; k < bins; ++k) {
    const int32_t re = static_cast<int32_t>(static_cast<uint32_t>(packed[k] & 0xFFFFu) << 16);
    const int32_t im = static_cast<int32_t>(packed[k] & 0xFFFF0000u);
    const int64_t pair = vx_mul_shift_pair(re, im, gains[k], 1);
    packed[k] = static_cast<uint32_t>(vx_shift_pack_q15x2(static_cast<int32_t>(pair & 0xFFFFFFFF),
                                                          static_cast<int32_t>(pair >> 32), 0));
  }
}

// x shifted left by s (right when negative), saturated.
int32_t ShiftSat(int64_t x, int32_t s) {
  if (s >= 0) {
    if (x == 0) return 0;
    if (s > 31) return x > 0 ? INT32_MAX : INT32_MIN;
    return Sat32(x * (int64_t{1} << s));
  }
  return Sat32(-s > 63 ? (x < 0 ? -1 : 0) : x >> -s);
}

// The EF spectral stage on the primary spectrum (packed, exponent e): the
// bins expanded to 32-bit pairs at the samples' scale into the channel's
// 32-bit work, processed in place, packed back with the inverse scaling.
// Its dominant-peak decision joins the frame's detector flag. The stage
// takes the whole scratch memory: nothing in it is live at this step.
void EfStage(Frame& f, uint32_t* packed, int32_t* wide, int16_t e, int32_t bins) {
  NnProcState* st = f.st;
  auto* ef = static_cast<efnn_tonal_state_t*>(st->efSpectral);
  const auto* cfg = static_cast<const vx_ef_spectral_cfg_t*>(st->efSpectralCfg);
  const NnLibInstance& inst = *f.inst;
  if (ef == nullptr || cfg == nullptr || inst.scratchMem == nullptr) return;
  uint8_t* scratch = inst.scratchMem;
  const uint32_t pad = static_cast<uint32_t>((8 - reinterpret_cast<uintptr_t>(scratch) % 8) % 8);
  if (inst.scratchMemSize < pad + EFNN_TONAL_SCRATCH_BYTES) return;
  scratch += pad;
  // The packed bins times 2^e: the spectrum at the samples' scale (within
  // 32 bits for exponents up to 16).
  const int32_t s = std::clamp<int32_t>(e, 0, 16) - 16;
  Expand(packed, wide, bins);
  for (int32_t i = 0; i < 2 * bins; ++i) wide[i] = ShiftSat(wide[i], s);
  vx_ef_spectral_stage(cfg, ef, wide, nullptr, wide, bins, nullptr, nullptr, scratch);
  for (int32_t i = 0; i < 2 * bins; ++i) wide[i] = ShiftSat(wide[i], -s);
  Pack(wide, packed, bins);
  if (ef->dominant != 0) st->detectorFlag = 1;
}

// The primary channel's canceller path for the echo post-filters, when its
// echo estimate is on the grid of `bins` (not at 8 kHz behind the converter
// pair, where the canceller ran at 16 kHz); null otherwise.
const vpb_lec_path_t* PostFilterEchoPath(const Frame& f, int32_t bins) {
  const NnProcState* st = f.st;
  const auto* lec = static_cast<const vpb_lec_state_t*>(st->lec);
  const vpb_lec_path_t* path =
      lec != nullptr && f.primary < VPB_LEC_MAX_PATHS ? lec->path[f.primary] : nullptr;
  const auto* map = static_cast<const vpb_band_layout_t*>(st->pfBinMap);
  const bool converted = f.blocks == 1 && st->lecResampler != nullptr;
  if (path == nullptr || path->est_fg == nullptr || converted || map->n_bins != bins) {
    return nullptr;
  }
  return path;
}

// The echo post-filter of the spectral path on the primary spectrum
// (packed, exponent e): the echo canceller's echo estimate and the far
// channels analysed on their own blocks, a band gain from the primary power
// against the echo power (raised to the far power behind the echo-level
// offset), made relative to the suppressor's gains already applied, and
// comfort noise shaped on the primary power before the gains and filled in
// after them (feature bit 9). Without a far reference, or before the
// canceller has run, the gain stays unity.
void EchoPostFilter(Frame& f, uint32_t* packed, int16_t e, int32_t bins) {
  NnProcState* st = f.st;
  const uint32_t ff = f.c->featureFlags;
  if ((ff & NN_FEAT_LEC) == 0 || (ff & NN_FEAT_POSTFILTER) == 0 || !f.hasFar ||
      st->pfClassic == 0 || st->pfState == nullptr || st->pfCfg == nullptr ||
      st->pfBinMap == nullptr || st->pfActivity == nullptr) {
    return;
  }
  const vpb_lec_path_t* path = PostFilterEchoPath(f, bins);
  const auto* map = static_cast<const vpb_band_layout_t*>(st->pfBinMap);
  if (path == nullptr || 2 * bins > 1028 || st->pfFft[0] == nullptr) return;
  auto* pf = static_cast<vpb_band_stats_state_t*>(st->pfState);
  const auto* cfg = static_cast<const vpb_band_cfg_t*>(st->pfCfg);
  const efnn_rfft_cfg_t acfg = AnalysisCfg(st->analysisPlan);
  // Work: the echo spectrum and the primary power in the frame detectors'
  // scratch (free after step 8), each far channel's spectrum in its area of
  // the work buffers, the far power in the runner's scratch, the gains and
  // their references in the synthesis work (free until the synthesis). The
  // spectra are packed in place.
  auto* echo = reinterpret_cast<int32_t*>(f.s.detector);
  auto* echoPacked = reinterpret_cast<uint32_t*>(echo);
  int32_t* nearPow = echo + 1028;
  auto* farPow = reinterpret_cast<int32_t*>(f.s.runner);
  auto* gains = reinterpret_cast<int16_t*>(f.s.synth);
  int16_t* refs = gains + 1028;
  static_assert(kDetectorScratch >= 4 * (1028 + 514), "the detectors' scratch holds the echo");
  // The echo estimate follows the canceller's frame (the main band).
  int16_t eEcho = 0;
  efnn_rfft_analyze(&acfg, st->pfFft[0], path->est_fg, 0, echo, &eEcho, f.s.analysis);
  Pack(echo, echoPacked, bins);
  const int32_t eNear = e + 7;
  const int32_t eNearPow = 2 * eNear;
  const int32_t n = bins;
  const int32_t fftLen = map->fft_len;
  vx_cplx16_power(reinterpret_cast<const int32_t*>(packed), nearPow, n);
  vx_vad_band_energy(static_cast<vpb_actdet_state_t*>(st->pfActivity), nearPow, eNearPow, n,
                     fftLen);
  // Record 0x1016 +194 .. +198: the noise shape's smoothing, window and
  // sub-windows; +188 .. +192: the fill's level, shift and level scale.
  const int16_t cnPrm[6] = {Half(f.c->rec1016, 194), Half(f.c->rec1016, 196),
                            Half(f.c->rec1016, 198), Half(f.c->rec1016, 188),
                            Half(f.c->rec1016, 190), Half(f.c->rec1016, 192)};
  auto* cn = static_cast<vpb_band_floor_state_t*>(st->pfComfort);
  const bool comfort = (ff & NN_FEAT_COMFORT) != 0 && cn != nullptr;
  if (comfort) vx_cn_shape_update(cnPrm, cn, map, nearPow, eNearPow, 0, 0, fftLen);
  vx_cplx16_power(reinterpret_cast<const int32_t*>(echoPacked), pf->pow_a, n);
  pf->e_pow_a = Sat16(2 * (eEcho + 7));
  // The far power summed over the far channels at their largest exponent,
  // with room for the sum.
  int16_t farExp[2] = {0, 0};
  uint32_t* farPacked[2] = {nullptr, nullptr};
  int32_t farCount = 0;
  int32_t eMax = INT16_MIN;
  int32_t* const farArea =
      st->work + std::max({f.near, f.outs, 2}) * static_cast<int32_t>(kChannelWords);
  for (int32_t k = 0; k < f.farCount && k < 2; ++k) {
    if (st->pfFft[1 + k] == nullptr) continue;
    int32_t* spec = farArea + k * 1028;
    efnn_rfft_analyze(&acfg, st->pfFft[1 + k], f.far[k], 0, spec, &farExp[k], f.s.analysis);
    farPacked[farCount] = reinterpret_cast<uint32_t*>(spec);
    Pack(spec, farPacked[farCount], bins);
    farExp[farCount] = farExp[k];
    eMax = std::max<int32_t>(eMax, farExp[farCount]);
    ++farCount;
  }
  if (farCount == 0) return;
  eMax += 7;
  const int32_t room = farCount > 1 ? 1 : 0;
  std::memset(pf->pow_b, 0, 4u * static_cast<uint32_t>(n));
  for (int32_t k = 0; k < farCount; ++k) {
    vx_cplx16_power(reinterpret_cast<const int32_t*>(farPacked[k]), farPow, n);
    const int32_t down = 2 * (eMax - (farExp[k] + 7)) + room;
    for (int32_t i = 0; i < n; ++i) {
      pf->pow_b[i] = Sat32(static_cast<int64_t>(pf->pow_b[i]) + ShiftSat(farPow[i], -down));
    }
  }
  pf->e_pow_b = Sat16(2 * eMax + room);
  // The echo power is at least the far power behind the echo-level offset.
  const int16_t offset = Half(f.c->rec1016, 200);
  if (offset > -32) {
    const int32_t s = pf->e_pow_b - pf->e_pow_a + offset;
    for (int32_t i = 0; i < n; ++i) {
      const int32_t floor = std::max<int32_t>(ShiftSat(pf->pow_b[i], s), 1);
      if (pf->pow_a[i] < floor) pf->pow_a[i] = floor;
    }
  }
  vx_pf_gain_compute(cfg, pf, map, gains, nearPow, eNearPow, 1, st->swapState == 2 ? 1 : 0, 0,
                     fftLen);
  st->pfTopGain = gains[n - 1];
  // Relative to the suppressor's gains (Q14) already on the spectrum.
  if ((ff & NN_FEAT_NS_CHAIN) != 0 && f.nsGains != nullptr) {
    for (int32_t i = 0; i < n; ++i) refs[i] = Sat16(2 * static_cast<int32_t>(f.nsGains[i]));
    vx_gain_ratio_q15(gains, refs, n);
  }
  vx_cplx16_apply_gain(reinterpret_cast<const int32_t*>(packed), reinterpret_cast<int32_t*>(packed),
                       n, gains, 0);
  if (comfort) {
    vx_cn_fill(cnPrm, cn, reinterpret_cast<int32_t*>(packed), eNear, gains, 1, 0, 0, n, fftLen);
  }
}

// 13. The spectral path: analysis of every microphone's main band, then the
// synthesis of outputs 0 and 1 (the primary and the other microphone).
void SpectralPath(Frame& f) {
  NnProcState* st = f.st;
  const efnn_rfft_cfg_t acfg = AnalysisCfg(st->analysisPlan);
  const int32_t bins = static_cast<int32_t>(acfg.n / 2 + 1);
  int16_t exps[2] = {0, 0};
  for (int32_t m = 0; m < f.near; ++m) {
    efnn_rfft_t* block = st->analysis[m];
    if (block == nullptr) return;
    int32_t* w = ChannelWork(st, m);
    efnn_rfft_analyze(&acfg, block, f.mic[m], 0, w, &exps[m], f.s.analysis);
    auto* packed = reinterpret_cast<uint32_t*>(w + 1028);
    Pack(w, packed, bins);
    std::memcpy(w + 1028 + 514, packed, 4u * static_cast<uint32_t>(bins));
  }
  // The primary spectrum's gain compensation.
  if (f.c->micGain != 0) {
    // The microphone gain was applied in the time domain (step 11); the
    // spectrum keeps it.
  }
  if ((f.c->featureFlags & NN_FEAT_NS_CHAIN) != 0) {
    SpectralSuppress(f, reinterpret_cast<uint32_t*>(ChannelWork(st, f.primary) + 1028),
                     exps[f.primary], bins, st->detectorFlag);
  }
  auto* primary = reinterpret_cast<uint32_t*>(ChannelWork(st, f.primary) + 1028);
  EfStage(f, primary, ChannelWork(st, f.primary), exps[f.primary], bins);
  EchoPostFilter(f, primary, exps[f.primary], bins);
  const NnSynthConfig scfg = SynthCfg(st->analysisPlan);
  for (int32_t k = 0; k < std::min(f.outs, 2); ++k) {
    if (f.echoOutput(k) || f.out[k] == nullptr || st->analysis[k] == nullptr) continue;
    const int32_t ch = k == 0 ? f.primary : f.other();
    int32_t* w = ChannelWork(st, ch);
    Expand(reinterpret_cast<const uint32_t*>(w + 1028), w, bins);
    NnSynthState ss = SynthState(st->analysis[k]);
    nn_istft(&scfg, &ss, w, exps[ch], f.out[k], f.s.synth);
  }
  // At 32 kHz the primary's upper band joins output 0's blocks 2 and 3.
  if (f.blocks == 4 && f.out[0] != nullptr && !f.echoOutput(0)) {
    std::memmove(f.out[0] + 2 * kBlock, f.mic[f.primary] + 2 * kBlock, 2u * 2 * kBlock);
  }
}

// 14. Time-domain pass-through: the microphones staged, then every output
// other than ioMode from its staging channel.
void PassThrough(Frame& f) {
  const int32_t chans = std::min(std::max(f.near, f.outs), 3);
  const int32_t per = std::min(f.blocks * f.len, kStaging);
  for (int32_t k = 0; k < chans; ++k) {
    const int32_t m = k == 0 ? f.primary : (k == 1 ? f.other() : -1);
    int16_t* dst = f.s.staging + k * kStaging;
    if (m < 0) {
      std::memset(dst, 0, 2u * static_cast<uint32_t>(per));
      continue;
    }
    for (int32_t b = 0; b < f.blocks && (b + 1) * f.len <= per; ++b) {
      vx_move16(f.mic[m] + b * f.len, dst + b * f.len, f.len);
    }
  }
  for (int32_t k = 0; k < f.outs; ++k) {
    if (k == f.ioMode || f.out[k] == nullptr) continue;
    const int16_t* src = f.s.staging + k * kStaging;
    for (int32_t b = 0; b < f.blocks && (b + 1) * f.len <= per; ++b) {
      vx_band_copy_adjust(src + b * f.len, f.out[k] + b * f.outLen, f.len, f.outLen);
    }
  }
}

// A frame's upper-band energy: a block-floating-point sum (mantissa x
// 2^exponent) of the hops' top-band energies.
struct EnergySum {
  int32_t m = 0;
  int16_t e = 0;
};

// The mean energy of the top fifth of a hop's bins (from round(0.8 x
// bins)) into the frame's sum.
void TopBandEnergy(const int32_t* x, int16_t exponent, int32_t bins, EnergySum* sum) {
  int32_t m = 0;
  int16_t e = 0;
  nn_band_energy_bfp(x, exponent, bins, 26214, &m, &e);
  nn_bfp_accumulate(&sum->m, &sum->e, m, e);
}

// The network path's upper-band gain: the frame's top-band energy after its
// stages over the one before them that leaves the ring of the layout's
// upper-band delay, as a gain on samples (the square root of the energy
// ratio), Q15, at most 32767.
int16_t UpperBandGain(NnProcState* st, const EnergySum& before, const EnergySum& after) {
  const int32_t len = std::clamp<int32_t>(st->upperRingFrames, 1, 8);
  if (st->upperRingFilled == 0) {
    for (int32_t i = 0; i < len; ++i) {
      st->upperRing[i] = before.m;
      st->upperRingExp[i] = before.e;
    }
    st->upperRingFilled = 1;
    st->upperRingAt = 0;
  }
  const int32_t at = st->upperRingAt % len;
  const int32_t old_m = st->upperRing[at];
  const int32_t old_e = st->upperRingExp[at];
  st->upperRing[at] = before.m;
  st->upperRingExp[at] = before.e;
  st->upperRingAt = static_cast<uint16_t>((at + 1) % len);
  if (old_m <= 0) return 32767;
  if (after.m <= 0) return 0;
  // The energy ratio in Q30, the exponent difference in its format (both
  // mantissas renormalised, so the quotient of the mantissas is 0.5 to 2;
  // the division's third argument is its integer bits); its root in Q15.
  const int32_t q = 30 + after.e - old_e;
  if (q > 31) return 32767;
  if (q < 0) return 0;
  const int32_t ratio = vx_div_q32(after.m, old_m, 31 - q);
  if (ratio >= (int32_t{1} << 30)) return 32767;
  if (ratio <= 0) return 0;
  uint32_t r = 0, v = static_cast<uint32_t>(ratio);
  for (uint32_t bit = uint32_t{1} << 30; bit != 0; bit >>= 2) {
    if (v >= r + bit) {
      v -= r + bit;
      r = (r >> 1) + bit;
    } else {
      r >>= 1;
    }
  }
  return static_cast<int16_t>(std::min<uint32_t>(r, 32767));
}

// The left shift that brings the largest of n 32-bit values to the top of
// the 32-bit range without overflow (0 for an all-zero vector, at most 31).
int32_t Headroom32(const int32_t* x, int32_t n) {
  uint32_t peak = 0;
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t v = static_cast<uint32_t>(x[i]);
    peak = std::max(peak, x[i] < 0 ? ~v : v);
  }
  return peak == 0 ? 0 : __builtin_clz(peak) - 1;
}

// A 32-bit spectrum (value = mantissa x 2^exponent) packed to 16-bit pairs
// (real low) at the exponent that keeps its largest part within 16 bits.
int16_t PackScaled(const int32_t* x, int16_t exponent, int32_t bins, uint32_t* out) {
  int32_t peak = 0;
  for (int32_t i = 0; i < 2 * bins; ++i) {
    peak = std::max(peak, x[i] == INT32_MIN ? INT32_MAX : std::abs(x[i]));
  }
  int32_t sh = 0;
  while ((static_cast<int64_t>(peak) + (sh > 0 ? int64_t{1} << (sh - 1) : 0)) >> sh > 32767) ++sh;
  auto part = [sh](int32_t v) {
    const int64_t r = sh > 0 ? (static_cast<int64_t>(v) + (int64_t{1} << (sh - 1))) >> sh : v;
    return static_cast<uint16_t>(static_cast<int16_t>(std::clamp<int64_t>(r, -32768, 32767)));
  };
  for (int32_t k = 0; k < bins; ++k) {
    out[k] = part(x[2 * k]) | (static_cast<uint32_t>(part(x[2 * k + 1])) << 16);
  }
  return static_cast<int16_t>(exponent + sh);
}

// The magnitude of a packed bin.
uint32_t PackedMagnitude(uint32_t v) {
  const int64_t re = static_cast<int16_t>(v & 0xFFFFu);
  const int64_t im = static_cast<int16_t>(v >> 16);
  return Isqrt64(static_cast<uint64_t>(re * re + im * im));
}

// The network gain of one bin, Q14 (16384 = 1), at most 32767: the model's
// output magnitude over the delayed input's, each a mantissa over its
// exponent.
int16_t MaskGain(uint64_t out_mag, int32_t out_exp, uint64_t in_mag, int32_t in_exp) {
  if (out_mag == 0) return 0;
  if (in_mag == 0) return 32767;
  const int32_t sh = 14 + out_exp - in_exp;
  if (sh < 0) {
    if (sh < -63) return 0;
    out_mag >>= -sh;
  } else {
    if (sh > 30 || out_mag > (uint64_t{1} << (62 - sh))) return 32767;
    out_mag <<= sh;
  }
  return static_cast<int16_t>(std::min<uint64_t>((out_mag + in_mag / 2) / in_mag, 32767));
}

// The echo post-filter of the network path on hop j: the canceller's echo
// estimate analysed on the hop (with the FFT state after the far channels'),
// the primary power against the echo power (raised to the far power of far
// channel 0 behind the echo-level offset), the band gains (Q15) into
// `gains` and the frame clamp of record 44. False, with `gains` untouched,
// when it cannot run. The gains combine with the suppression's by their
// minimum, so they stay absolute.
bool NetworkPostFilter(Frame& f, const int32_t* x, int16_t e, const int32_t* far, int16_t far_e,
                       int32_t j, int32_t hop, int32_t blocks, int32_t bins, int16_t* gains) {
  NnProcState* st = f.st;
  const uint32_t ff = f.c->featureFlags;
  if ((ff & NN_FEAT_LEC) == 0 || (ff & NN_FEAT_POSTFILTER) == 0 || !f.hasFar || far == nullptr ||
      st->pfClassic != 0 || st->pfState == nullptr || st->pfCfg == nullptr ||
      st->pfBinMap == nullptr || st->pfActivity == nullptr || 2 * bins > 1024) {
    return false;
  }
  const int32_t analysed = std::min(f.outs, 2);
  const int32_t echo_state = analysed + 2;
  const vpb_lec_path_t* path = PostFilterEchoPath(f, bins);
  const auto* map = static_cast<const vpb_band_layout_t*>(st->pfBinMap);
  if (path == nullptr || static_cast<uint32_t>(echo_state) >= st->netFftCount ||
      st->netFft[echo_state] == nullptr) {
    return false;
  }
  auto* pf = static_cast<vpb_band_stats_state_t*>(st->pfState);
  const auto* cfg = static_cast<const vpb_band_cfg_t*>(st->pfCfg);
  const efnn_rfft_cfg_t acfg = AnalysisCfg(st->netPlan);
  // Work: the echo spectrum in the synthesis work (free until the hop's
  // synthesis), the packed primary and its power in the detectors' scratch
  // over the hop buffers free at this step (the packed input is in its FIFO,
  // the delayed and network gains are not yet read), the packed far
  // spectrum and its power in the runner's scratch (free until the runner).
  int32_t* echo = f.s.synth;
  auto* echo_packed = reinterpret_cast<uint32_t*>(echo);
  auto* near_packed = reinterpret_cast<uint32_t*>(f.s.detector);
  int32_t* near_pow = reinterpret_cast<int32_t*>(f.s.detector + 6 * kHopBins);
  auto* far_packed = reinterpret_cast<uint32_t*>(f.s.runner);
  int32_t* far_pow = reinterpret_cast<int32_t*>(f.s.runner) + bins;
  int16_t e_echo = 0;
  efnn_rfft_analyze(&acfg, st->netFft[echo_state], path->est_fg + j * hop, 0, echo, &e_echo,
                    f.s.analysis);
  Pack(echo, echo_packed, bins);
  // The packed spectra at the scale of Pack's (the 32-bit bins over 2^16).
  const int32_t e_near = PackScaled(x, e, bins, near_packed) - 16 + 7;
  const int32_t e_far = PackScaled(far, far_e, bins, far_packed) - 16 + 7;
  const int32_t fft_len = map->fft_len;
  vx_cplx16_power(reinterpret_cast<const int32_t*>(near_packed), near_pow, bins);
  vx_vad_band_energy(static_cast<vpb_actdet_state_t*>(st->pfActivity), near_pow, 2 * e_near, bins,
                     fft_len);
  vx_cplx16_power(reinterpret_cast<const int32_t*>(echo_packed), pf->pow_a, bins);
  pf->e_pow_a = Sat16(2 * (e_echo + 7));
  vx_cplx16_power(reinterpret_cast<const int32_t*>(far_packed), far_pow, bins);
  std::memcpy(pf->pow_b, far_pow, 4u * static_cast<uint32_t>(bins));
  pf->e_pow_b = Sat16(2 * e_far);
  const int16_t offset = Half(f.c->rec1016, 200);
  if (offset > -32) {
    const int32_t sh = pf->e_pow_b - pf->e_pow_a + offset;
    for (int32_t i = 0; i < bins; ++i) {
      const int32_t floor = std::max<int32_t>(ShiftSat(pf->pow_b[i], sh), 1);
      if (pf->pow_a[i] < floor) pf->pow_a[i] = floor;
    }
  }
  vx_pf_gain_compute(cfg, pf, map, gains, near_pow, 2 * e_near, 1, st->swapState == 2 ? 1 : 0, 0,
                     fft_len);
  // Record 44 +0 switches the frame clamp; +138, +140, +142 its limits and
  // threshold, +144 and +146 its range flags. The activity detector's
  // activity decision is the clamp's decision value; the hops of the frame
  // are its blocks.
  const uint8_t* r44 = f.c->rec44;
  const NnGainClampConfig clamp{Half(r44, 138), Half(r44, 140), Half(r44, 142)};
  const auto* act = static_cast<const vpb_actdet_state_t*>(st->pfActivity);
  nn_gain_clamp_frame(&clamp, gains, Half(r44, 144), Half(r44, 146), Half(r44, 0),
                      static_cast<int16_t>(act->active != 0 ? 32767 : 0), blocks,
                      static_cast<int32_t>(st->netPlan[0]));
  st->pfTopGain = gains[bins - 1];
  return true;
}

// The network framed path's settings for one frame: its analysis and
// synthesis, its own suppression, its delay FIFOs and its hop buffers.
struct NetPathSetup {
  efnn_rfft_cfg_t acfg;
  NnSynthConfig scfg;
  int32_t hop, hops, bins;
  uint32_t n;  // bins, as the FIFOs count
  int32_t analysed, farStates;
  bool ns;  // the path's own suppression
  NnNoiseEstConfig est_cfg;
  NnNsGainConfig gain_cfg;
  const NnNsGainConfig* gain_cfg_ptr;
  bool upper;
  NnFrameFifo* in_fifo;
  NnFrameFifo* in_exp_fifo;
  bool ns_fifos, pf_fifos, comfort;
  uint32_t* packed;
  int16_t* ns_gains;
  int16_t* delayed_gains;
  int16_t* net_gains;
  int32_t* delayed_processed;
  int16_t* pf_gains;
  int32_t mix;
  bool delayed_limit;
};

// One hop of the path: its spectra and what each step found.
struct NetHop {
  int32_t j;
  int32_t* spectra[2];
  int16_t exps[2];
  int32_t* farSpectra[1];
  int16_t farExps[1];
  int32_t* x;  // output 0's spectrum
  bool pf_ran, own, model_ran;
  bool have_gain, have_delayed_in, pf_delayed, got_gains, have_processed;
  int16_t e_in, e_p;
};

// The path's own suppression: the noise estimator (record 11) on the
// estimator block's arrays, and the gain (record 13).
void NetSuppressionSetup(Frame& f, NetPathSetup& p) {
  NnProcState* st = f.st;
  NnNoiseEstConfig& est_cfg = p.est_cfg;
  NnNsGainConfig& gain_cfg = p.gain_cfg;
  // Record 11: +60 .. +70 the smoothing, window and overestimation
  // settings, the corner bins (+52, +56) as the presence ranges' limits,
  // +40, +44, +48 the presence thresholds.
  const uint8_t* r11 = f.c->rec11;
  est_cfg.powerSmooth = Half(r11, 60);
  est_cfg.windowStep = Half(r11, 62);
  est_cfg.windowMax = Half(r11, 64);
  est_cfg.presenceSmooth = Half(r11, 66);
  est_cfg.noiseSmooth = Half(r11, 68);
  est_cfg.overestimate = Half(r11, 70);
  est_cfg.limit[0] = st->noiseEstimator->corners[0];
  est_cfg.limit[1] = st->noiseEstimator->corners[1];
  for (int i = 0; i < 3; ++i) {
    est_cfg.threshold[i] = static_cast<int32_t>(Word(r11, 40 + 4 * static_cast<uint32_t>(i)));
  }
  // Record 13 +36 .. +48: the gain's settings.
  const uint8_t* r13 = f.c->rec13;
  gain_cfg.leadingBins = Half(r13, 36);
  gain_cfg.minGain = Half(r13, 38);
  gain_cfg.rise = Half(r13, 40);
  gain_cfg.fall = Half(r13, 42);
  gain_cfg.offset = Half(r13, 44);
  gain_cfg.a = Half(r13, 46);
  gain_cfg.b = Half(r13, 48);
  // +68, +70: the taper's lift and its growth over the taper bins (+56,
  // +60, +64).
  gain_cfg.taperFraction = Half(r13, 68);
  gain_cfg.taperIncrement = Half(r13, 70);
  NnNoiseEstState& e = st->netEstimate;
  NnNoiseEstimator* arrays = st->noiseEstimator;
  e.s = arrays->arrays[0];
  e.run = arrays->arrays[1];
  e.min = arrays->arrays[2];
  e.noise = arrays->arrays[3];
  e.root = arrays->arrays[4];
  e.presence = arrays->weights;
  e.coef = reinterpret_cast<int16_t*>(f.s.runner);
}

// The FIFOs and hop buffers of the path, and the mix settings.
void NetBuffersSetup(Frame& f, NetPathSetup& p) {
  NnProcState* st = f.st;
  const uint32_t ff = f.c->featureFlags;
  // The delay FIFOs of the layout: the input spectrum (packed) and its
  // exponent, and with the path's own suppression its gains, the processed
  // spectrum and that spectrum's exponent. Each hop writes and reads one
  // hop's worth of each, so their fill, the runner's look-ahead, stays as
  // the layout primed it.
  p.in_fifo = st->netFifo[0].buffer != nullptr ? &st->netFifo[0] : nullptr;
  p.in_exp_fifo = st->netFifo[1].buffer != nullptr ? &st->netFifo[1] : nullptr;
  p.ns_fifos = p.ns && st->netFifo[4].buffer != nullptr && st->netFifo[5].buffer != nullptr &&
               st->netFifo[6].buffer != nullptr;
  p.n = static_cast<uint32_t>(p.bins);
  // Hop buffers in the scratch memory that nothing else holds at this step:
  // the packed input and the delayed input, the suppression gains now and
  // delayed, and the network gains in the detectors' work; the delayed
  // processed spectrum and the post-filter gains (now, then delayed) in the
  // staging area.
  p.packed = reinterpret_cast<uint32_t*>(f.s.detector);
  p.ns_gains = reinterpret_cast<int16_t*>(f.s.detector + 4 * kHopBins);
  p.delayed_gains = p.ns_gains + kHopBins;
  p.net_gains = p.delayed_gains + kHopBins;
  p.delayed_processed = reinterpret_cast<int32_t*>(f.s.staging);
  p.pf_gains = reinterpret_cast<int16_t*>(f.s.staging + 4 * kHopBins);
  p.pf_fifos = st->netFifo[2].buffer != nullptr && st->netFifo[3].buffer != nullptr;
  p.comfort = (ff & NN_FEAT_COMFORT) != 0 && st->pfComfort != nullptr && st->pfBinMap != nullptr &&
              st->pfClassic == 0;
  // Record 58 +0: the share of the delayed processed spectrum in the
  // output (Q15). Record 13's flags bit 15: the delayed suppression gains
  // limit the combined gain.
  p.mix = Half(f.c->rec58, 0);
  p.delayed_limit = (Word(f.c->rec13, 0) & (1u << 15)) != 0;
}

// Hop j of each analysed output (the echo output aside) and of far channel
// 0 into their spectra.
void NetAnalyseHop(Frame& f, const NetPathSetup& p, NetHop& h) {
  NnProcState* st = f.st;
  const int32_t j = h.j;
  for (int32_t k = 0; k < p.analysed; ++k) {
    if (f.echoOutput(k) || f.out[k] == nullptr || st->netFft[k] == nullptr) continue;
    h.spectra[k] = ChannelWork(st, k);
    efnn_rfft_analyze(&p.acfg, st->netFft[k], f.out[k] + j * p.hop, 0, h.spectra[k], &h.exps[k],
                      f.s.analysis);
  }
  if (f.hasFar && p.farStates > 0 && st->netFft[p.analysed] != nullptr) {
    // The far area follows the channels' work (as the layout sizes it).
    h.farSpectra[0] =
        st->work + std::max({f.near, f.outs, 2}) * static_cast<int32_t>(kChannelWords);
    efnn_rfft_analyze(&p.acfg, st->netFft[p.analysed], f.far[0] + j * p.hop, 0, h.farSpectra[0],
                      &h.farExps[0], f.s.analysis);
  }
}

// Synthesis: hop j of each analysed output other than ioMode.
void NetSynthesiseHop(Frame& f, const NetPathSetup& p, const NetHop& h) {
  NnProcState* st = f.st;
  for (int32_t k = 0; k < p.analysed; ++k) {
    if (h.spectra[k] == nullptr) continue;
    NnSynthState ss = SynthState(st->netFft[k]);
    nn_istft(&p.scfg, &ss, h.spectra[k], h.exps[k], f.out[k] + h.j * p.hop, f.s.synth);
  }
}

// The suppression's gains of the hop and the echo post-filter's, into their
// FIFOs; under them (the suppression's at most unity, half the
// post-filter's) the primary spectrum becomes the processed spectrum, kept
// in its FIFOs for the mix.
void NetSuppressHop(Frame& f, const NetPathSetup& p, NetHop& h) {
  NnProcState* st = f.st;
  int32_t* x = h.x;
  const int32_t bins = p.bins;
  const uint32_t n = p.n;
  if (p.ns) {
    // The second output carries comfort noise at the noise estimate's
    // magnitudes.
    nn_net_ns_hop(&p.est_cfg, &st->netEstimate, p.gain_cfg_ptr, st->nsGain, x, h.exps[0], bins,
                  f.s.synth, p.ns_gains);
    if (h.spectra[1] != nullptr) {
      nn_comfort_noise_gen(st->netEstimate.root, st->netEstimate.rootExp, st->comfortSeed,
                           h.spectra[1], &h.exps[1], bins);
    }
  }
  // The echo post-filter's gains (Q15) and whether they were computed into
  // their FIFOs (unity when the post-filter did not run).
  h.pf_ran = NetworkPostFilter(f, x, h.exps[0], h.farSpectra[0], h.farExps[0], h.j, p.hop, p.hops,
                               bins, p.pf_gains);
  if (p.pf_fifos) {
    if (!h.pf_ran) {
      for (int32_t k = 0; k < bins; ++k) p.pf_gains[k] = 32767;
    }
    const int16_t ran = h.pf_ran ? 1 : 0;
    nn_frame_fifo_write(&st->netFifo[2], p.pf_gains, n);
    nn_frame_fifo_write(&st->netFifo[3], &ran, 1);
  }
  h.own = p.ns || h.pf_ran;
  if (h.own) {
    for (int32_t k = 0; k < bins; ++k) {
      int64_t g = p.ns ? std::min<int16_t>(p.ns_gains[k], 16384) : 16384;
      if (h.pf_ran) g = std::min<int64_t>(g, (p.pf_gains[k] + 1) >> 1);
      x[2 * k] = Sat32((x[2 * k] * g) >> 14);
      x[2 * k + 1] = Sat32((x[2 * k + 1] * g) >> 14);
    }
  }
  if (p.ns && p.ns_fifos) {
    nn_frame_fifo_write(&st->netFifo[4], p.ns_gains, n);
    nn_frame_fifo_write(&st->netFifo[5], x, n);
    nn_frame_fifo_write(&st->netFifo[6], &h.exps[0], 1);
  }
}

// The mask runner on output 0's spectrum (with far channel 0's); the
// suppressed spectrum back to the top of the 32-bit range.
void NetRunModel(Frame& f, const NetPathSetup& p, NetHop& h) {
  NnProcState* st = f.st;
  h.model_ran = nn_runner_run(st->runner, h.spectra, h.exps, 1,
                              h.farSpectra[0] != nullptr ? h.farSpectra : nullptr, h.farExps,
                              p.bins, f.s.runner) == 0 &&
                (st->runner->kind & 0xFFFFu) != 0;
  if (h.own) {
    const int32_t sh = Headroom32(h.x, 2 * p.bins);
    vx_shift32(h.x, h.x, 2 * p.bins, sh);
    h.exps[0] = static_cast<int16_t>(h.exps[0] - sh);
  }
}

// The network gain: the model's output over the delayed input, per bin
// (unity when the model did not run). The FIFO is read every hop so that
// its fill stays as laid out.
void NetReadNetworkGain(const NetPathSetup& p, NetHop& h) {
  const uint32_t n = p.n;
  const bool got = nn_frame_fifo_read(p.in_fifo, p.packed, n, 4 * n) == 0;
  const bool got_exp = nn_frame_fifo_read(p.in_exp_fifo, &h.e_in, 1, 2) == 0;
  h.have_delayed_in = got && got_exp;
  if (h.model_ran && h.have_delayed_in) {
    const int32_t* x = h.x;
    for (int32_t k = 0; k < p.bins; ++k) {
      const int64_t re = x[2 * k], im = x[2 * k + 1];
      p.net_gains[k] = MaskGain(Isqrt64(static_cast<uint64_t>(re * re + im * im)), h.exps[0],
                                PackedMagnitude(p.packed[k]), h.e_in);
    }
    h.have_gain = true;
  }
}

// The combined gain, limited by the delayed suppression gains and by half
// the delayed post-filter gains: where the mask leaves a bin above that
// limit, the model's output is scaled down to it (the quotient of the limit
// by the network gain), so that mask and combined gain together give the
// limit. Elsewhere the model's output, which already carries those gains,
// is kept.
void NetLimitCombinedGain(const NetPathSetup& p, NetHop& h) {
  int32_t* x = h.x;
  for (int32_t k = 0; k < p.bins; ++k) {
    int32_t limit = 16384;
    if (h.got_gains && p.delayed_limit) limit = std::min<int32_t>(limit, p.delayed_gains[k]);
    if (h.pf_delayed) limit = std::min<int32_t>(limit, (p.pf_gains[k] + 1) >> 1);
    const int32_t ng = std::max<int32_t>(p.net_gains[k], 1);
    if (ng <= limit) continue;
    const int64_t c = ((static_cast<int64_t>(limit) << 14) + ng / 2) / ng;
    x[2 * k] = Sat32((x[2 * k] * c) >> 14);
    x[2 * k + 1] = Sat32((x[2 * k + 1] * c) >> 14);
  }
}

// The delayed post-filter gains, the delayed suppression gains and the
// delayed processed spectrum, read every hop; the combined gain limited by
// the first two.
void NetReadDelayed(Frame& f, const NetPathSetup& p, NetHop& h) {
  NnProcState* st = f.st;
  const uint32_t n = p.n;
  if (p.pf_fifos) {
    int16_t ran = 0;
    const bool got = nn_frame_fifo_read(&st->netFifo[2], p.pf_gains, n, 2 * n) == 0;
    const bool got_ran = nn_frame_fifo_read(&st->netFifo[3], &ran, 1, 2) == 0;
    h.pf_delayed = got && got_ran && ran != 0;
  }
  h.got_gains =
      p.ns && p.ns_fifos && nn_frame_fifo_read(&st->netFifo[4], p.delayed_gains, n, 2 * n) == 0;
  if (h.own && h.have_gain) NetLimitCombinedGain(p, h);
  if (p.ns && p.ns_fifos) {
    const bool got_p = nn_frame_fifo_read(&st->netFifo[5], p.delayed_processed, n, 8 * n) == 0;
    const bool got_e = nn_frame_fifo_read(&st->netFifo[6], &h.e_p, 1, 2) == 0;
    h.have_processed = got_p && got_e;
  }
}

// Comfort noise on the delayed timeline: its noise shape from the power of
// the delayed processed spectrum (the delayed input without the path's
// suppression), its fill into the output where the delayed post-filter
// gains took the level down.
void NetComfortNoise(Frame& f, const NetPathSetup& p, NetHop& h) {
  NnProcState* st = f.st;
  const int32_t bins = p.bins;
  const auto* map = static_cast<const vpb_band_layout_t*>(st->pfBinMap);
  auto* cn = static_cast<vpb_band_floor_state_t*>(st->pfComfort);
  int32_t* in_pow = reinterpret_cast<int32_t*>(f.s.detector + 6 * kHopBins);
  auto* out_packed = reinterpret_cast<uint32_t*>(f.s.runner);
  // Record 0x1016 +194 .. +198: the noise shape's smoothing, window and
  // sub-windows; +188 .. +192: the fill's level, shift and level scale.
  const int16_t cn_prm[6] = {Half(f.c->rec1016, 194), Half(f.c->rec1016, 196),
                             Half(f.c->rec1016, 198), Half(f.c->rec1016, 188),
                             Half(f.c->rec1016, 190), Half(f.c->rec1016, 192)};
  const int16_t e_shape =
      h.have_processed ? PackScaled(p.delayed_processed, h.e_p, bins, p.packed) : h.e_in;
  vx_cplx16_power(reinterpret_cast<const int32_t*>(p.packed), in_pow, bins);
  vx_cn_shape_update(cn_prm, cn, map, in_pow, 2 * (e_shape - 16 + 7), 0, 0, map->fft_len);
  const int16_t e_out = PackScaled(h.x, h.exps[0], bins, out_packed);
  vx_cn_fill(cn_prm, cn, reinterpret_cast<int32_t*>(out_packed), e_out - 16 + 7, p.pf_gains, 1, 0,
             0, bins, map->fft_len);
  Expand(out_packed, h.x, bins);
  h.exps[0] = static_cast<int16_t>(e_out - 16);
}

// The mix: output + (delayed processed - output) x nnMix, at the larger of
// the two exponents.
void NetMix(const NetPathSetup& p, NetHop& h) {
  int32_t* x = h.x;
  const int32_t e = std::max<int32_t>(h.exps[0], h.e_p);
  const int32_t so = std::min(e - h.exps[0], 31);
  const int32_t sp = std::min<int32_t>(e - h.e_p, 31);
  for (int32_t i = 0; i < 2 * p.bins; ++i) {
    const int64_t o = static_cast<int64_t>(x[i]) >> so;
    const int64_t pv = static_cast<int64_t>(p.delayed_processed[i]) >> sp;
    x[i] = Sat32(o + (((pv - o) * p.mix + (1 << 14)) >> 15));
  }
  h.exps[0] = static_cast<int16_t>(e);
}

// One hop of output 0's spectrum through the path: into the delay FIFOs,
// the suppression and post-filter, the model, the delayed gains' limit,
// comfort noise and the mix.
void NetProcessHop(Frame& f, const NetPathSetup& p, NetHop& h, EnergySum* before,
                   EnergySum* after) {
  NnProcState* st = f.st;
  int32_t* x = h.x;
  const int32_t bins = p.bins;
  if (p.upper) TopBandEnergy(x, h.exps[0], bins, before);
  // The input spectrum and its exponent into their delay FIFOs.
  if (p.in_fifo != nullptr && p.in_exp_fifo != nullptr) {
    const int16_t e_in = PackScaled(x, h.exps[0], bins, p.packed);
    nn_frame_fifo_write(p.in_fifo, p.packed, p.n);
    nn_frame_fifo_write(p.in_exp_fifo, &e_in, 1);
  }
  NetSuppressHop(f, p, h);
  if (st->runner != nullptr) NetRunModel(f, p, h);
  if (p.in_fifo != nullptr && p.in_exp_fifo != nullptr) NetReadNetworkGain(p, h);
  NetReadDelayed(f, p, h);
  if (h.pf_delayed && (h.have_processed || (!p.ns && h.have_delayed_in)) && p.comfort) {
    NetComfortNoise(f, p, h);
  }
  // The mix needs both reads.
  if (h.have_processed && p.mix != 0) NetMix(p, h);
  if (p.upper) TopBandEnergy(x, h.exps[0], bins, after);
}

// 17. The network framed path on outputs 0 and 1: its own analysis hops,
// the mask runner on output 0's spectrum (with far channel 0's), and the
// synthesis of each hop. A failed or absent inference leaves the hop's
// spectrum unmasked.
void NetworkPath(Frame& f) {
  NnProcState* st = f.st;
  if (st->netPlan[0] == 0 || st->netPlan[2] == 0) return;
  NetPathSetup p{};
  p.acfg = AnalysisCfg(st->netPlan);
  p.scfg = SynthCfg(st->netPlan);
  p.hop = static_cast<int32_t>(p.acfg.h);
  p.hops = f.mainBlocks() * kBlock / p.hop;
  p.bins = static_cast<int32_t>(p.acfg.n / 2 + 1);
  if (p.acfg.n > 1024 || p.acfg.f > p.acfg.n || static_cast<uint32_t>(2 * p.bins) > kChannelWords) {
    return;
  }
  p.analysed = std::min(f.outs, 2);
  p.farStates = static_cast<int32_t>(st->netFftCount) - p.analysed;
  // The path's own suppression: the spectral path off, the suppression
  // chain on.
  const uint32_t ff = f.c->featureFlags;
  p.ns = (ff & NN_FEAT_SPECTRAL) == 0 && (ff & NN_FEAT_NS_CHAIN) != 0 &&
         st->noiseEstimator != nullptr && 3 * p.bins <= 1024 && 2 * p.bins <= 4096;
  if (p.ns) NetSuppressionSetup(f, p);
  // The gain when its block was laid out.
  p.gain_cfg_ptr = st->nsGain != nullptr ? &p.gain_cfg : nullptr;
  p.upper = f.blocks == 4 || f.blocks == 6;
  NetBuffersSetup(f, p);
  EnergySum before, after;
  for (int32_t j = 0; j < p.hops; ++j) {
    NetHop h{};
    h.j = j;
    NetAnalyseHop(f, p, h);
    h.x = h.spectra[0];
    if (h.x != nullptr) NetProcessHop(f, p, h, &before, &after);
    NetSynthesiseHop(f, p, h);
  }
  // After the last hop: the upper-band gain of the frame.
  if (p.upper) st->netUpperGain = UpperBandGain(st, before, after);
}

// The suppressor's top-bin gain through the layout's delay line of d
// frames (the newest entry first); with the averaging switch the two
// oldest entries are averaged, rounded.
int16_t DelayedTopGain(NnProcState* st, int32_t which, int16_t g) {
  const int32_t d = std::clamp<int32_t>(st->upperGainDelay, 0, 3);
  if (d == 0) return g;
  int16_t* line = st->upperGainLines[which];
  for (int32_t i = 3; i > 0; --i) line[i] = line[i - 1];
  line[0] = g;
  if (st->upperGainAverage != 0) {
    return static_cast<int16_t>((static_cast<int32_t>(line[d]) + line[d - 1] + 1) >> 1);
  }
  return line[d];
}

// 21. The upper band back into output 0 and the merges of every output.
void Merge(Frame& f) {
  NnProcState* st = f.st;
  if (f.blocks != 4 && f.blocks != 6) return;
  const int32_t up = f.blocks == 6 ? 6 * kBlock : 2 * kBlock;
  int16_t* upper =
      f.blocks == 6 ? st->upperResidual : (f.out[0] != nullptr ? f.out[0] + 2 * kBlock : nullptr);
  if (upper != nullptr && st->upperFifo.buffer != nullptr) {
    nn_frame_fifo_write(&st->upperFifo, upper, static_cast<uint32_t>(up));
    if (nn_frame_fifo_read(&st->upperFifo, f.s.upper, static_cast<uint32_t>(up), 2 * 960) == 0) {
      vx_move16(f.s.upper, upper, up);
    }
    // The upper-band gain: the network path's (unity when it did not run)
    // and the suppressor's and the post-filter's top-bin gains behind their
    // delay lines.
    const int16_t g_up = std::min({st->netUpperGain, DelayedTopGain(st, 0, st->nsTopGain),
                                   DelayedTopGain(st, 1, st->pfTopGain)});
    if (g_up < 32767) vx_scale16(upper, upper, up, g_up, 0);
    Scale(upper, up, f.c->micGain, 4);
    int16_t g = 0;
    int32_t shift = 0;
    if ((f.c->featureFlags & NN_FEAT_SPECTRAL) != 0 &&
        (f.c->featureFlags & NN_FEAT_NS_CHAIN) != 0 && LevelGain(st, &g, &shift)) {
      vx_scale16(upper, upper, up, g, shift);
    }
  }
  for (int32_t k = 0; k < f.outs; ++k) {
    int16_t* o = f.out[k];
    if (o == nullptr || st->outputMerge[k] == nullptr) continue;
    const bool withUpper = k == 0 && upper != nullptr;
    int32_t h = vx_norm16(o, (f.blocks == 6 ? 2 : 4) * kBlock) - 3;
    if (f.blocks == 6 && withUpper) h = std::min(h, vx_norm16(upper, up) - 3);
    h = std::max(h, 0);
    const ef_frame_desc_t r = One(o, static_cast<int16_t>(f.blocks));
    if (f.blocks == 6) {
      vx_shift16(o, o, 2 * kBlock, h);
      if (withUpper) vx_shift16(upper, upper, up, h);
      nn_merge_48k(static_cast<NnMerge48State*>(st->outputMerge[k]), 0, &r, &r,
                   withUpper ? upper : nullptr, h, st->mergeHeadroom[k], f.s.band);
      vx_shift16(o, o, 6 * kBlock, -h);
    } else {
      if (k != 0) std::memset(o + 2 * kBlock, 0, 2u * 2 * kBlock);
      vx_shift16(o, o, 4 * kBlock, h);
      auto* upperState = k == 0 ? static_cast<NnMerge32State*>(st->outputMergeUpper) : nullptr;
      nn_merge_32k(static_cast<NnMerge32State*>(st->outputMerge[k]), upperState, 0, &r, &r, h,
                   st->mergeHeadroom[k], f.s.band);
      // The filter runs on the normalised output (its exponent only rescales
      // the section states); the output is shifted back after it, as after
      // every other merge.
      if (k == 0 && st->outputFilter != nullptr) {
        vx_biquad16_fixed(st->outputFilter, &r, nullptr, 0, h);
      }
      vx_shift16(o, o, 4 * kBlock, -h);
    }
    st->mergeHeadroom[k] = h;
  }
}

}  // namespace

extern "C" int32_t nn_process(void* handle, void* out_desc, uint32_t out_size, void* in_desc,
                              uint32_t in_size) {
  auto* inst = static_cast<NnLibInstance*>(handle);
  if (inst == nullptr || out_desc == nullptr || in_desc == nullptr || out_size > kOutDescSize ||
      in_size < kInDescSize || inst->ready != 1 || inst->dataMem == nullptr ||
      inst->dataMemSize < sizeof(NnProcState)) {
    return NN_FAIL;
  }
  Frame f{};
  f.inst = inst;
  f.st = reinterpret_cast<NnProcState*>(inst->dataMem);
  f.c = &inst->config;
  if (!CarveScratch(*inst, &f.s) || f.st->work == nullptr) return NN_FAIL;
  const NnConfig& c = inst->config;
  NnProcState* st = f.st;
  sonvyre_out_desc_t od{};
  std::memcpy(&od, out_desc, std::min<uint32_t>(out_size, sizeof(od)));
  sonvyre_in_desc_t id{};
  std::memcpy(&id, in_desc, std::min<uint32_t>(in_size, kInDescSize));
  const uint32_t ff = c.featureFlags;

  st->netUpperGain = 32767;
  st->nsTopGain = 32767;
  st->pfTopGain = 32767;
  // 1. Channel records.
  f.near = std::clamp<int32_t>(c.nearChannels, 1, 2);
  f.outs = std::clamp<int32_t>(c.outputCount, 1, 3);
  f.blocks = std::max<int32_t>(st->rateFactor, 1);
  f.len = static_cast<int32_t>(id.samples) / f.blocks;
  if (f.len != kBlock || id.bytes_per_sample != 2) return NN_FAIL;
  f.outLen = static_cast<int32_t>(od.frame_len) / f.blocks;
  if (f.outLen != kBlock) return NN_FAIL;
  f.primary = std::clamp<int32_t>(c.primaryMic, 0, f.near - 1);
  f.ioMode = c.ioMode;
  for (int32_t m = 0; m < f.near; ++m) {
    f.mic[m] = id.ptrs[m];
    if (f.mic[m] == nullptr) return NN_FAIL;
  }
  f.hasFar = id.ptrs[2] != nullptr && c.farChannels <= 2;
  if (f.hasFar) {
    f.farCount = std::clamp<int32_t>(c.farChannels, 1, 2);
    f.far[0] = id.ptrs[2];
    f.far[1] = f.farCount > 1 ? id.ptrs[3] : nullptr;
    if (f.far[1] == nullptr) f.farCount = 1;
  }
  int16_t* const outs[3] = {od.primary, od.lec, od.nr};
  for (int32_t k = 0; k < f.outs; ++k) f.out[k] = outs[k];
  const int32_t frame = f.blocks * f.len;

  // 2. Monitoring levels in.
  int16_t monitor = 0;
  int16_t coef = 0;
  std::memcpy(&monitor, c.rec1028, 2);
  std::memcpy(&coef, c.rec1028 + 2, 2);
  if (monitor != 0) {
    const uint32_t n = static_cast<uint32_t>(frame);
    st->levels[0] = nn_level_meter(f.mic[0], n, st->levels[0], coef);
    if (f.near == 2) st->levels[1] = nn_level_meter(f.mic[1], n, st->levels[1], coef);
    st->levels[2] = f.hasFar ? nn_level_meter(f.far[0], n, st->levels[2], coef) : 0;
  }
  // 3. Input gain.
  for (int32_t m = 0; m < f.near; ++m) Scale(f.mic[m], frame, c.inputGain, 2);
  // 4-6. Delay line, band reduction, echo cancellation.
  DelayLine(f);
  Reduce(f);
  InputHighPass(f);
  EchoCancel(f);
  // 7. The detector models on the microphones.
  DetectorsOnMicrophones(f);
  // 8, 9. Frame detectors, frame energy and voice activity.
  const uint16_t detector_flag = FrameDetectors(f);
  st->detectorFlag = detector_flag;
  FrameEnergy(f);
  // 10. Level difference and microphone selection.
  LevelDifference(f);
  // 11. Microphone gain on the main band.
  for (int32_t m = 0; m < f.near; ++m) Scale(f.mic[m], f.mainBlocks() * f.len, c.micGain, 4);
  // 12. The echo-cancelled copy.
  EchoOutput(f);
  // 13, 14. The spectral path or the pass-through; the noise-suppression
  // frame counter counts the frames the chain runs on.
  if ((ff & NN_FEAT_NS_CHAIN) != 0 && st->nsFrameCounter < 32767) ++st->nsFrameCounter;
  if ((ff & NN_FEAT_SPECTRAL) != 0) {
    SpectralPath(f);
  } else {
    PassThrough(f);
  }
  // 15. The detector model on output 0 ahead of the network path.
  DetectorOnOutput(f, true);
  // 16. The mask model's bypass follows the frame's detector flag.
  if ((ff & NN_FEAT_NETWORK) != 0 && c.modelPtr != nullptr && c.runnerKind != 0 &&
      st->runner != nullptr) {
    nn_runner_set(st->runner, 3, &st->detectorFlag, 2, c.runnerKind);
  }
  // 17. The network path.
  if ((ff & NN_FEAT_NETWORK) != 0) NetworkPath(f);
  // 18, 19. The detector model on output 0 after it; the attenuation.
  DetectorOnOutput(f, false);
  DetectorAttenuation(f);
  // 20. Output level control.
  LevelControl(f);
  // 21. Upper band and merges.
  Merge(f);
  // 22. Post gain, and output 1 as a copy of output 0 with two microphones.
  if (c.postGain != 0 && c.primaryMic == c.refMic) {
    for (int32_t k = 0; k < std::min(f.outs, f.near); ++k) {
      if (f.out[k] != nullptr && k != f.ioMode) Scale(f.out[k], frame, c.postGain, 4);
    }
  }
  if (f.near == 2 && f.outs == 2 && f.out[0] != nullptr && f.out[1] != nullptr) {
    vx_move16(f.out[0], f.out[1], frame);
  }
  // 23. Monitoring levels out.
  if (monitor != 0) {
    const uint32_t n = static_cast<uint32_t>(frame);
    const int slot[3] = {5, 3, 4};
    for (int32_t k = 0; k < f.outs; ++k) {
      if (f.out[k] != nullptr) {
        st->levels[slot[k]] = nn_level_meter(f.out[k], n, st->levels[slot[k]], coef);
      }
    }
  }
  return NN_OK;
}
