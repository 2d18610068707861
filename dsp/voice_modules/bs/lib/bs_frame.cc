// BS frame processing: one frame of the two microphones through the input
// gains, the microphones' reference delay, the band split and the band
// gains, then, with
// processing off, each output taken from the microphone its channel map
// names, merged back to the output rate and given the output level ramp and
// gain.
#include <string.h>

#include "bs_data.h"
#include "bs_lib_impl.h"
#include "voice/sonvyre_lib_api.h"
#include "vpb_blocks.h"
#include "vx_fixed.h"
#include "vx_fixed_ops.h"

namespace {

constexpr int32_t kBand = 160;  // samples of an 8 kHz band in a full frame
constexpr uint32_t kOutputsMax = 3;
constexpr uint32_t kRamp = 1u << 30;
// A merge state's slot holds the block's previous headroom behind it.
constexpr uint32_t kMergeSlot = 128;
static_assert(sizeof(vpb_fir_merge2_state_t) + sizeof(int16_t) <= kMergeSlot, "slot");
static_assert(2 * sizeof(vpb_fir_merge4_state_t) + sizeof(int16_t) <= 640, "32 kHz slot");
static_assert(sizeof(vpb_fir_split4_state_t) <= 640, "32 kHz split slot");
static_assert(3 * sizeof(vpb_qmf_state_t) <= 136, "32 kHz allpass slot");

struct Frame {
  const uint8_t* cfg;
  bs_data_fixed_t* fx;
  bs_data_hdr_t* hdr;
  uint32_t flags;
  int32_t rf;  // bands
  int32_t n;   // samples per band
  int16_t* mic[2];
  int16_t* work;
};

int32_t Headroom(const int16_t* x, int32_t blocks, int32_t len) {
  int32_t h = 16;
  for (int32_t j = 0; j < blocks; ++j) {
    const int32_t hj = vx_headroom16(x + j * len, len);
    if (hj < h) h = hj;
  }
  return h;
}

ef_frame_desc_t Desc(int16_t* x, int32_t blocks, int32_t len) {
  ef_frame_desc_t d{};
  d.channel_count = 1;
  d.block_count = static_cast<int16_t>(blocks);
  d.block_len = static_cast<int16_t>(len);
  d.ch[0] = x;
  return d;
}

// Microphones behind the reference: each channel's samples go behind the
// ones its delay line holds and come out |d| bands' samples later.
void MicDelay(const Frame& fr) {
  const int32_t d = fr.hdr->ref_delay;  // |d| of a negative delay, else 0
  if ((fr.flags & BS_F_LEC) == 0 || d <= 0) return;
  const int32_t held = fr.rf * d, count = fr.rf * fr.n;
  for (int32_t c = 0; c < 2; ++c) {
    int16_t* line = fr.fx->near_delay[c];
    if (line == nullptr) continue;
    vx_move16(fr.mic[c], line + held, count);
    vx_move16(line, fr.mic[c], count);
    vx_move16(line + count, line, held);
  }
}

// One microphone split into its bands in place, between a normalisation to
// the headroom of its blocks and its undo for the allpass banks. At 32 kHz
// only the primary microphone's split keeps its upper half; the other's
// upper bands are silent.
void Split(const Frame& fr, int32_t c, bool primary) {
  if (fr.rf != 2 && fr.rf != 4) return;
  void* st = fr.fx->split_in[c];
  if (st == nullptr) return;
  ef_frame_desc_t d = Desc(fr.mic[c], fr.rf, fr.n);
  const int32_t count = fr.rf * fr.n;
  if ((fr.flags & BS_F_DELAY_ALT) != 0) {
    const int32_t e = Headroom(fr.mic[c], fr.rf, fr.n) - (fr.rf == 2 ? 2 : 3);
    vx_shift16(fr.mic[c], fr.mic[c], count, e);
    auto* q = static_cast<vpb_qmf_state_t*>(st);
    if (fr.rf == 2) {
      vpb_qmf_split2(q, 0, &d, &d, fr.work, e);
    } else {
      vpb_qmf_split4(q, q + 1, q + 2, 0, &d, &d, fr.work, e);
    }
    vx_shift16(fr.mic[c], fr.mic[c], count, -e);
  } else if (fr.rf == 2) {
    vpb_fir_split2(static_cast<vpb_fir_split2_state_t*>(st), 0, &d, &d, fr.work);
  } else {
    // The primary's upper half keeps the state laid out behind the
    // microphones'.
    void* upper = primary ? fr.fx->split_in[2] : nullptr;
    vpb_fir_split4(static_cast<vpb_fir_split4_state_t*>(st),
                   static_cast<vpb_fir_split4_state_t*>(upper), 0, &d, &d, fr.work);
  }
}

// Output k's bands merged back in place, between the normalisation to their
// headroom and its undo; the FIR banks keep the headroom of the frame before
// behind their states.
void Merge(const Frame& fr, uint32_t k, int16_t* x) {
  if (fr.rf != 2 && fr.rf != 4) return;
  void* st = fr.fx->merge[k];
  if (st == nullptr) return;
  ef_frame_desc_t d = Desc(x, fr.rf, fr.n);
  const int32_t count = fr.rf * fr.n;
  const int32_t h = Headroom(x, fr.rf, fr.n) - (fr.rf == 2 ? 2 : 3);
  vx_shift16(x, x, count, h);
  if ((fr.flags & BS_F_DELAY_ALT) != 0) {
    auto* q = static_cast<vpb_qmf_state_t*>(st);
    if (fr.rf == 2) {
      vpb_qmf_merge2(q, 0, &d, &d, fr.work, h);
    } else {
      vpb_qmf_merge4(q, q + 1, q + 2, 0, &d, &d, fr.work, h);
    }
  } else if (fr.rf == 2) {
    auto* m = static_cast<vpb_fir_merge2_state_t*>(st);
    int16_t* before = reinterpret_cast<int16_t*>(m + 1);
    vpb_fir_merge2(m, 0, &d, &d, h, *before, fr.work);
    *before = static_cast<int16_t>(h);
  } else {
    auto* m = static_cast<vpb_fir_merge4_state_t*>(st);
    int16_t* before = reinterpret_cast<int16_t*>(m + 2);
    vpb_fir_merge4(m, m + 1, 0, &d, &d, h, *before, fr.work);
    *before = static_cast<int16_t>(h);
  }
  vx_shift16(x, x, count, -h);
}

// The output level ramp of the primary microphone's outputs: the applied
// gain moves towards its target by the tuned coefficient of its side.
int32_t RampGain(const Frame& fr) {
  mm_growth_t* g = fr.fx->growth;
  if ((fr.flags & kRamp) == 0 || g == nullptr || (bs_cfg_rd32(fr.cfg, BS_T_GROWTH) & 1) == 0) {
    return 32768;
  }
  const int32_t c = bs_cfg_rd16(fr.cfg, g->gain < g->target ? 14980u : 14982u);
  const int64_t step = ((static_cast<int64_t>(g->gain) - g->target) * c * 2 + 32768) >> 16;
  g->gain = vxf_sat32(static_cast<int64_t>(g->target) + step);
  return g->gain;
}

}  // namespace

extern "C" {

int32_t bs_process_frame(bs_lib_t* lib, void* out_desc, void* in_desc) {
  bs_lib_fields_t& f = lib->f;
  if (f.data == nullptr || f.data_ready != 1) return 1;
  sonvyre_in_desc_t in{};
  memcpy(&in, in_desc, SONVYRE_IN_DESC_SIZE(2));
  sonvyre_out_desc_t out{};
  memcpy(&out, out_desc, sizeof(out));
  Frame fr{};
  fr.cfg = f.cfg;
  fr.fx = bs_data_fixed(f.data);
  fr.hdr = bs_data_header(f.data);
  fr.flags = static_cast<uint32_t>(bs_cfg_rd32(f.cfg, BS_T_FLAGS));
  fr.rf = fr.hdr->rate_factor;
  if (in.ptrs[0] == nullptr || in.ptrs[1] == nullptr) return 1;
  // Only the pass-through path is built, at 8 to 32 kHz, without the
  // stages that change its samples before the outputs are taken (the
  // pre-filter, the microphone correlation, the wide-band mode, the echo
  // canceller of a frame with far-end data and the mute detection).
  const bool far = (fr.flags & BS_F_LEC) != 0 && in.ptrs[2] != nullptr;
  const bool wide = fr.rf == 2 && (fr.flags & BS_F_LEC) != 0 && (fr.flags & BS_F_WIDE16) != 0;
  if ((fr.flags & (BS_F_SPLIT_PATH | BS_F_PREFILTER | BS_F_MIC_CORR)) != 0 || far || wide ||
      fr.rf == 6 || bs_cfg_rd16(f.cfg, BS_T_MUTE_ENABLE) != 0) {
    return 1;
  }
  // A longer call than the frame buffers hold is cut to a full frame.
  fr.n = static_cast<int32_t>(in.samples / static_cast<uint32_t>(fr.rf));
  if (fr.n > kBand) fr.n = kBand;
  const int32_t count = fr.rf * fr.n;
  fr.work = reinterpret_cast<int16_t*>(reinterpret_cast<uint8_t*>(f.data) + BS_DATA_ARENA_OFFSET);
  for (int32_t c = 0; c < 2; ++c) {
    fr.mic[c] = fr.fx->frame_near + c * fr.rf * kBand;
    vx_move16(in.ptrs[c], fr.mic[c], count);
    const int32_t g = bs_cfg_rd16(f.cfg, 36u + 2u * static_cast<uint32_t>(c));
    if (g != 0) vx_scale16(fr.mic[c], fr.mic[c], count, g, 2);
  }
  MicDelay(fr);
  const int32_t primary = bs_cfg_rd16(f.cfg, BS_T_MODE) == 1 ? 1 : 0;
  Split(fr, 0, primary == 0);
  Split(fr, 1, primary == 1);
  // Band gains of the microphones' first bands.
  if ((fr.flags & (BS_F_LEC | BS_F_LEC_LINEAR)) != (BS_F_LEC | BS_F_LEC_LINEAR)) {
    for (int32_t c = 0; c < 2; ++c) {
      const int32_t g = bs_cfg_rd16(f.cfg, 44u + 2u * static_cast<uint32_t>(c));
      if (g != 0) vx_scale16(fr.mic[c], fr.mic[c], fr.n * (fr.rf < 2 ? fr.rf : 2), g, 4);
    }
  }
  // Outputs: the bands of the microphone each output's map names, the one
  // of the output mode the primary's.
  int16_t* ports[kOutputsMax] = {out.primary, out.lec, out.nr};
  uint32_t outputs = static_cast<uint32_t>(bs_cfg_rd16(f.cfg, BS_T_OUTPUTS));
  if (outputs < 1) outputs = 1;
  if (outputs > kOutputsMax) outputs = kOutputsMax;
  const int32_t out_mode = bs_cfg_rd16(f.cfg, BS_T_OUT_MODE);
  const int32_t ramp = RampGain(fr);
  const int32_t out_gain = bs_cfg_rd16(f.cfg, 34);
  for (uint32_t k = 0; k < outputs; ++k) {
    int16_t* x = ports[k];
    if (x == nullptr) continue;
    int32_t m = bs_cfg_rd16(f.cfg, 24u + 2u * k);
    if (static_cast<int32_t>(k) == out_mode) m = primary;
    if (m != 0 && m != 1) m = primary;
    vx_move16(fr.mic[m], x, count);
    Merge(fr, k, x);
    if (m != primary) continue;
    if (ramp != 32768) {
      for (int32_t i = 0; i < count; ++i) {
        x[i] = vxf_sat16((static_cast<int64_t>(x[i]) * ramp) >> 15);
      }
    }
    if (out_gain != 0) vx_scale16(x, x, count, out_gain, 4);
  }
  return 0;
}

}  // extern "C"
