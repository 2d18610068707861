// Two-microphone band-level difference detector: band-pass both channels,
// measure the levels of each and of their difference, collect near and far
// evidence over windows of frames and smooth it into two outputs.
#include <stddef.h>
#include <string.h>

#include "efnn_speech.h"
#include "vx_compat.h"
#include "vx_fixed_ops.h"

namespace {

// Q13 band-pass sections: b0, b1, b2 (and a word not read), a1, a2.
constexpr int16_t kNum[4][4] = {{8192, 16384, 8192, 0},
                                {8192, 16384, 8192, 0},
                                {8192, -16384, 8192, 0},
                                {8192, -16384, 8192, 0}};
constexpr int16_t kDen[4][2] = {{-7007, 1718}, {-9118, 4703}, {-13105, 5286}, {-14625, 6849}};
constexpr int32_t kInputScale = 21924693;
constexpr int32_t kShifts[7] = {15, 15, 13, 31, 30, 30, 43};
constexpr int32_t kSectionBytes = 24;

int32_t Align8(int32_t v) { return (v + 7) & ~7; }

// The per-channel filter state: the service's channel record and the section
// memories, then the 32-bit work buffer at the next 8-byte boundary.
struct FilterState {
  // ch will point into this same block, at in_mem, out_mem and the work buffer, so a state must
  // not be copied or moved once efnn_lvd_state_init has linked it.
  ef_biquad_channel_t ch;
  int32_t in_mem[12];
  int32_t out_mem[8];
};
// The work buffer starts 4 * 24 + 96 = 192 bytes into the state; a larger struct would overlap it.
static_assert(sizeof(FilterState) <= 4 * kSectionBytes + 96);

int32_t HeaderBytes() { return (int32_t)EFNN_LVD_HEADER_BYTES; }

// The work memory the detector lays out (the id 32 size).
int32_t WorkBytes(const efnn_lvd_t* inst) {
  return inst->channels * Align8(inst->cfg.state_size) +
         Align8(inst->frame * inst->bits / 8) * (inst->channels + 1) + HeaderBytes();
}

uint8_t* AlignUp(void* p) {
  const uintptr_t a = ((uintptr_t)p + 7) & ~(uintptr_t)7;
  return reinterpret_cast<uint8_t*>(a);
}

}  // namespace

extern "C" {

// Accepts only 16-bit, non-interleaved 8 kHz input with a frame length that is a multiple of 8,
// and leaves cfg untouched on refusal. The section tables are static, so cfg may be copied by
// value, as efnn_lvd_open does.
int32_t efnn_lvd_config(efnn_lvd_cfg_t* cfg, int32_t rate, int32_t bits, int32_t frame,
                        int32_t interleave, int32_t* frame_out) {
  if (bits != 16 || interleave != 0 || rate != 8000 || frame <= 0 || frame % 8 != 0) return 1;
  memset(cfg, 0, sizeof(*cfg));
  cfg->bits = 16;
  cfg->frame = frame;
  cfg->frame2 = frame;
  cfg->rate = 8000;
  cfg->zero = 0;
  cfg->sections = 4;
  for (int32_t s = 0; s < 4; ++s) {
    cfg->num[s] = kNum[s];
    cfg->den[s] = kDen[s];
  }
  cfg->input_scale = kInputScale;
  for (int32_t i = 0; i < 7; ++i) cfg->shifts[i] = kShifts[i];
  cfg->state_size = 4 * kSectionBytes + Align8(4 * frame) + 96;
  cfg->work_size = Align8(4 * frame);
  cfg->cascade.max_in = (uint32_t)frame;
  cfg->cascade.max_out = (uint32_t)frame;
  cfg->cascade.sections = 4;
  cfg->cascade.num = &kNum[0][0];
  cfg->cascade.den = &kDen[0][0];
  cfg->cascade.gain_q31 = kInputScale;
  if (frame_out != nullptr) *frame_out = frame;
  return 0;
}

// The configuration is built in a local first, so a refused format leaves inst as it was. Success
// wipes inst, parameters included, so efnn_lvd_set_memory and then efnn_lvd_defaults have to
// follow.
int32_t efnn_lvd_open(efnn_lvd_t* inst, const int32_t* format) {
  if (inst == nullptr || format == nullptr) return 1;
  const int32_t rate = format[0], channels = format[1], frame = format[2], bits = format[3];
  const int32_t interleave = format[4];
  if (channels != 2 || bits != 16 || interleave != 0) return 1;
  efnn_lvd_cfg_t cfg;
  int32_t frame_out = 0;
  if (efnn_lvd_config(&cfg, rate, bits, frame, interleave, &frame_out) != 0) return 1;
  memset(inst, 0, sizeof(*inst));
  inst->rate = rate;
  inst->channels = channels;
  inst->frame = frame_out;
  inst->bits = bits;
  inst->interleave = interleave;
  inst->cfg = cfg;
  // The work memory and 48 bytes for its alignment and the caller's anchor.
  inst->memory_need = WorkBytes(inst) + 48;
  inst->constant_500 = 500;
  // This points into inst itself, so the instance must stay at its address after opening.
  inst->anchor.params = &inst->params;
  inst->anchor.work = nullptr;
  inst->anchor.header_size = HeaderBytes();
  return 0;
}

int32_t efnn_lvd_get(const efnn_lvd_t* inst, void* out, int32_t id, int32_t size,
                     int32_t* written) {
  if (written != nullptr) *written = 0;
  if (inst == nullptr || out == nullptr || written == nullptr) return 1;
  int32_t v;
  if (id == 16 && size >= 4) {
    v = 32;
  } else if (id == 32 && size >= 4) {
    v = WorkBytes(inst);
  } else if (id == 4096 && size >= 30) {
    memcpy(out, &inst->params, 30);
    *written = 30;
    return 0;
  } else {
    return 1;
  }
  memcpy(out, &v, 4);
  *written = 4;
  return 0;
}

int32_t efnn_lvd_state_init(const efnn_lvd_cfg_t* cfg, void* state, int32_t size) {
  if (cfg == nullptr || state == nullptr || size < cfg->state_size) return 1;
  memset(state, 0, (size_t)size);
  auto* fsr = static_cast<FilterState*>(state);
  fsr->ch.in_mem = fsr->in_mem;
  fsr->ch.out_mem = fsr->out_mem;
  fsr->ch.work =
      reinterpret_cast<int32_t*>(AlignUp(static_cast<uint8_t*>(state) + 4 * kSectionBytes + 96));
  return 0;
}

// Lays out the header, three sample buffers and two filter states in the caller's memory, which
// must live as long as the instance uses it. The old work pointer is dropped first and the new one
// set last, so after a failure efnn_lvd_process refuses to run instead of using a half-built
// layout.
int32_t efnn_lvd_set_memory(efnn_lvd_t* inst, void* memory, int32_t size) {
  if (inst == nullptr) return 1;
  inst->anchor.work = nullptr;
  if (memory == nullptr) return 1;
  memset(memory, 0, size > 0 ? (size_t)size : 0);
  if (size < WorkBytes(inst)) return 2;
  uint8_t* const end = static_cast<uint8_t*>(memory) + size;
  uint8_t* at = AlignUp(memory);
  const int32_t buf = Align8(inst->frame * inst->bits / 8);
  const int32_t st_bytes = Align8(inst->cfg.state_size);
  const ptrdiff_t total = HeaderBytes() + 3 * buf + 2 * st_bytes;
  // Aligning the start can cost up to 7 bytes, so a size that passed the first test may still fall
  // short here.
  if (end - at < total) return 2;
  auto* work = reinterpret_cast<efnn_lvd_state_t*>(at);
  at += HeaderBytes();
  for (int32_t b = 0; b < 3; ++b) {
    work->buf[b] = reinterpret_cast<int16_t*>(at);
    work->buf_size[b] = buf;
    at += buf;
  }
  for (int32_t c = 0; c < 2; ++c) {
    if (efnn_lvd_state_init(&inst->cfg, at, st_bytes) != 0) return 1;
    work->filter_state[c] = at;
    work->filter_size[c] = st_bytes;
    at += st_bytes;
  }
  inst->anchor.work = work;
  return 0;
}

int32_t efnn_lvd_defaults(efnn_lvd_t* inst) {
  if (inst == nullptr) return 1;
  efnn_lvd_params_t& p = inst->params;
  p.window_frames = 40;
  p.e_far_min = 800;
  p.q_min = 16384;
  p.d_low = 1200;
  p.d_min = -1536;
  p.d_high = 1600;
  p.g_weight = 29491;
  p.alpha_out = 16384;
  p.g_high = 24576;
  p.g_low = 8192;
  p.floor_db = -16640;
  p.step_far = 256;
  p.step_near_high = 281;
  p.step_near_low = 256;
  // The smoothed outputs live in the work memory, so their start values can be set only once it is
  // attached. Call this after efnn_lvd_set_memory, whose clearing leaves both at 0.
  if (inst->anchor.work != nullptr) {
    inst->anchor.work->g = 32767;
    inst->anchor.work->out_level = p.g_high;
  }
  return 0;
}

int32_t efnn_lvd_filter(const efnn_lvd_cfg_t* cfg, void* state, const int16_t* in, int32_t n,
                        int16_t* out, int32_t n_out) {
  if (n > cfg->frame || n_out > cfg->frame || n < 0 || n_out < 0) return 1;
  const auto* fsr = static_cast<const FilterState*>(state);
  mm_bandpass_cascade(&cfg->cascade, in, n, out, n_out, &fsr->ch, n);
  return 0;
}

// Squares are summed in 64 bits; from 2^32 up the sum is shifted down to fit the 32-bit division
// and the mean is shifted back up. n is the divisor and must be positive.
int32_t efnn_level_db(const int16_t* x, int32_t n, int16_t* out) {
  int64_t s = 0;
  for (int32_t i = 0; i < n; ++i) s += (int32_t)x[i] * x[i];
  const int32_t sh = s >= ((int64_t)1 << 32) ? vxf_bitlen32((uint32_t)(s >> 32)) + 1 : 0;
  const int32_t m = vx_div_q32(vxf_sat32(s >> sh), n, 31);
  const int32_t v = vxf_shl32(m, sh);
  const int32_t l = vx_log_q32(v, 1, 23, 4932);
  *out = vxf_sat16(vxf_sat32((int64_t)10 * l));
  return 0;
}

// Returns 1 and writes nothing without work memory or inputs, or with n outside 1 to inst->frame.
// Otherwise a frame can add a vote to a counter, and g and out_level move only when a window
// closes.
int32_t efnn_lvd_process(efnn_lvd_t* inst, const int16_t* const* inputs, int16_t* g_out,
                         int16_t* level_out, int32_t n) {
  efnn_lvd_state_t* w = inst != nullptr ? inst->anchor.work : nullptr;
  if (w == nullptr || inputs == nullptr || n <= 0 || n > inst->frame) return 1;
  const efnn_lvd_params_t& p = inst->params;
  for (int32_t c = 0; c < 2; ++c)
    efnn_lvd_filter(&inst->cfg, w->filter_state[c], inputs[c], n, w->buf[c], n);
  for (int32_t i = 0; i < n; ++i) w->buf[2][i] = vxf_sat16((int32_t)w->buf[0][i] - w->buf[1][i]);
  efnn_level_db(w->buf[2], n, &w->level_diff);
  efnn_level_db(w->buf[0], n, &w->level_0);
  efnn_level_db(w->buf[1], n, &w->level_1);
  bool below = false;
  if (p.floor_db > w->level_diff) w->level_diff = p.floor_db;
  if (p.floor_db > w->level_0) {
    w->level_0 = p.floor_db;
    below = true;
  }
  if (p.floor_db > w->level_1) {
    w->level_1 = p.floor_db;
    below = true;
  }
  // With either channel under the floor the frame does not count: averages, counters and window
  // length stand still, and g_out and level_out are not written although 0 is returned. A low
  // difference level alone is just clamped.
  if (below) {
    w->e_flag = 0;
    return 0;
  }
  w->frames = (int16_t)(w->frames + 1);
  w->avg_d = vxf_sat16(((int32_t)w->level_0 - w->level_1 + w->avg_d) >> 1);
  w->avg_e = vxf_sat16(((int32_t)w->level_0 + w->avg_e - w->level_diff) >> 1);
  // A frame raises one counter at most, and far evidence is tested before near. d_high comes
  // before d_low because a gap above both would otherwise earn the smaller step.
  if (w->avg_d > p.d_min) {
    if (w->avg_e > p.e_far_min) {
      w->count_far = vxf_sat16((int32_t)w->count_far + p.step_far);
    } else if (w->avg_d > p.d_high) {
      w->count_near = vxf_sat16((int32_t)w->count_near + p.step_near_high);
    } else if (w->avg_d > p.d_low) {
      w->count_near = vxf_sat16((int32_t)w->count_near + p.step_near_low);
    }
  }
  if (w->frames == p.window_frames) {
    const int32_t mx = w->count_near > w->count_far ? w->count_near : w->count_far;
    // The divisor is 256 per frame, the same as the default step_far: 40 frames that all vote far
    // count 40 * 256 = 10240, a full ratio. Steps of 281 can exceed that, hence the saturation.
    w->window_ratio = vxf_sat16(vx_div_q32(mx, vxf_shl32(w->frames, 8), 16));
    if (w->window_ratio > p.q_min) {
      // More votes pull g harder towards r, the near share: a ratio of 32767 with g_weight 29491
      // gives wt = 29490, about nine tenths. Windows with too few votes leave g as it was.
      const int32_t wt = vxf_sat16(vxf_sat32(((int64_t)w->window_ratio * p.g_weight) >> 15));
      const int32_t r =
          vx_div_q32(w->count_near, vxf_sat32((int64_t)w->count_far + w->count_near), 16);
      w->g = vxf_sat16(
          vxf_sat32(((int64_t)vxf_sat16(32767 - wt) * w->g + (int64_t)wt * vxf_sat16(r)) >> 15));
    }
    w->count_near = w->count_far = w->frames = 0;
    // The level is smoothed towards full scale, 0 or g itself, as g lies above g_high, below g_low
    // or between. With the defaults, out_level 24576 gives base 12287, and a high g then makes it
    // 28671.
    const int32_t base =
        vxf_sat16(vxf_sat32(((int64_t)vxf_sat16(32767 - p.alpha_out) * w->out_level) >> 15));
    if (w->g > p.g_high) {
      w->out_level = vxf_sat16(base + p.alpha_out);
    } else if (w->g < p.g_low) {
      w->out_level = (int16_t)base;
    } else {
      w->out_level = vxf_sat16(base + vxf_sat32(((int64_t)p.alpha_out * w->g) >> 15));
    }
  }
  // Between window ends these repeat the last values; either pointer may be null.
  if (g_out != nullptr) *g_out = w->g;
  if (level_out != nullptr) *level_out = w->out_level;
  w->e_flag = w->avg_e > p.e_flag_min ? 1 : 0;
  return 0;
}

}  // extern "C"
