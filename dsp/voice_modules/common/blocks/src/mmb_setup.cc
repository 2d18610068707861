// Microphone gain calibrator: configuration checks and clamp, memory layout
// and initialisation, the calibration block and the result query.
#include <string.h>

#include "mmb_calib.h"

namespace {

// Rounds up to a multiple of 8: 13 becomes 16 and 16 stays 16.
constexpr uint32_t Round8(uint32_t v) { return (v + 7u) & ~7u; }

// The value of check must match the mode, 32 for mode 0 and 16 for mode 1. The size functions rely
// on a configuration that passed here.
bool ConfigOk(const mmb_cfg_t* c) {
  if (c->mics < 2 || c->mics > MMB_MAX_MICS) return false;
  if (c->mode == 0) {
    if (c->check != 32) return false;
  } else if (c->mode == 1) {
    if (c->check != 16) return false;
  } else {
    return false;
  }
  return c->trim >= 0 && (c->hold == 0 || c->hold == 1) && (c->wide == 0 || c->wide == 1);
}

// Lays the arrays out after the working record (or only measures them when
// base is null) and returns the total size in bytes.
class Layout {
 public:
  explicit Layout(uint8_t* base, uint32_t start) : base_(base), at_(start) {}
  // Hands out room for count elements and advances by a multiple of 8, so each array starts 8-byte
  // aligned if base is. Three int16_t values take 6 bytes and move the offset by 8.
  template <typename T>
  T* Take(uint32_t count) {
    T* p = base_ != nullptr ? reinterpret_cast<T*>(base_ + at_) : nullptr;
    at_ += Round8((uint32_t)sizeof(T) * count);
    return p;
  }
  uint32_t size() const { return at_; }

 private:
  uint8_t* base_;
  uint32_t at_;
};

// Measuring and placing share this code, so the reported size cannot differ from what is used. The
// arrays start after the state and the working record, each rounded up to 8.
uint32_t LayOut1(int32_t n, uint8_t* base, mmb_work1_t* w) {
  const uint32_t pairs = (uint32_t)n - 1u, mics = (uint32_t)n;
  Layout l(base, Round8(sizeof(mmb_state_t)) + Round8(sizeof(mmb_work1_t)));
  // When only measuring, the null pointers land in this throwaway record.
  mmb_work1_t scratch;
  mmb_work1_t* o = w != nullptr ? w : &scratch;
  o->narrow = l.Take<int32_t>(pairs * MMB_NARROW_BINS);
  o->wide = l.Take<int32_t>(pairs * MMB_WIDE_BINS);
  o->moments = l.Take<vx_bfp_t>(pairs * 9);
  // The two reference rings live in the working record itself, so only their storage is taken
  // here; the pair rings need both ring records and storage.
  vx_bfp_t* ref_window = l.Take<vx_bfp_t>(MMB_WINDOW);
  o->pair_windows = l.Take<mmb_bfp_ring_t>(2 * pairs);
  vx_bfp_t* pair_window_store = l.Take<vx_bfp_t>(2 * pairs * MMB_WINDOW);
  o->ps = l.Take<vx_bfp_t>(mics);
  vx_bfp_t* ref_sub = l.Take<vx_bfp_t>(MMB_SUBBLOCKS);
  o->pair_sub = l.Take<mmb_bfp_ring_t>(2 * pairs);
  vx_bfp_t* pair_sub_store = l.Take<vx_bfp_t>(2 * pairs * MMB_SUBBLOCKS);
  o->pair_sums = l.Take<vx_bfp_t>(2 * pairs);
  o->index = l.Take<mmb_ring8_t>(pairs);
  uint8_t* index_store = l.Take<uint8_t>(pairs * MMB_INDEX_RING);
  o->gate_count = l.Take<int32_t>(pairs);
  o->thr = l.Take<int16_t>(pairs);
  o->loud = l.Take<int16_t>(pairs);
  o->quiet = l.Take<int16_t>(pairs);
  o->g31 = l.Take<uint16_t>(pairs);
  o->pk31 = l.Take<uint16_t>(pairs);
  o->g61 = l.Take<int16_t>(pairs);
  o->pk61 = l.Take<int16_t>(pairs);
  o->gout = l.Take<int16_t>(pairs);
  o->valid_count = l.Take<int16_t>(pairs);
  o->valid = l.Take<uint8_t>(pairs);
  o->ever_valid = l.Take<uint8_t>(pairs);
  o->levels = l.Take<mmb_level_floor_t>(mics);
  o->power_floors = l.Take<mmb_min_track_t>(mics);
  if (base != nullptr) {
    mmb_bfp_ring_init(&o->ref_window, ref_window, MMB_WINDOW);
    mmb_bfp_ring_init(&o->ref_sub, ref_sub, MMB_SUBBLOCKS);
    // Each pair ring gets its own slice of the common store: ring i starts at i times its
    // capacity.
    for (uint32_t i = 0; i < 2 * pairs; ++i) {
      mmb_bfp_ring_init(&o->pair_windows[i], pair_window_store + i * MMB_WINDOW, MMB_WINDOW);
      mmb_bfp_ring_init(&o->pair_sub[i], pair_sub_store + i * MMB_SUBBLOCKS, MMB_SUBBLOCKS);
    }
    for (uint32_t p = 0; p < pairs; ++p)
      mmb_ring8_init(&o->index[p], index_store + p * MMB_INDEX_RING, MMB_INDEX_RING);
  }
  return l.size();
}

// The mode 0 counterpart, with plain arrays of one entry per microphone and no rings to connect.
uint32_t LayOut0(int32_t n, uint8_t* base, mmb_work0_t* w) {
  const uint32_t mics = (uint32_t)n;
  Layout l(base, Round8(sizeof(mmb_state_t)) + Round8(sizeof(mmb_work0_t)));
  mmb_work0_t scratch;
  mmb_work0_t* o = w != nullptr ? w : &scratch;
  o->ratio = l.Take<int32_t>(mics);
  o->floor = l.Take<int32_t>(mics);
  o->smoothed = l.Take<int32_t>(mics);
  o->run_min = l.Take<int32_t>(mics);
  o->run_min_ref = l.Take<int32_t>(mics);
  o->block_min = l.Take<int32_t>(mics);
  o->block_min_ref = l.Take<int32_t>(mics);
  o->countdown = l.Take<int16_t>(mics);
  o->block_len = l.Take<int16_t>(mics);
  o->ratio_factor = l.Take<int16_t>(mics);
  o->gain = l.Take<int16_t>(mics);
  return l.size();
}

// Must follow LayOut1, which sets the pointers written through here.
void Init1(const mmb_cfg_t* c, mmb_work1_t* w) {
  const int32_t n = c->mics, pairs = n - 1;
  const mmb_hist_prm_t& t = c->tail.hist;
  // Scales by 30/8 = 3.75, so a power_thr of 1000 gives 3750. The 64-bit product and the
  // saturation keep a large setting from wrapping.
  w->gate_thr = vxf_sat32(((int64_t)30 * t.power_thr) >> 3);
  w->s0 = vx_bfp_t{0, 0};
  w->reserve = 0;
  memset(w->narrow, 0, sizeof(int32_t) * (size_t)pairs * MMB_NARROW_BINS);
  memset(w->wide, 0, sizeof(int32_t) * (size_t)pairs * MMB_WIDE_BINS);
  for (int32_t i = 0; i < pairs * 9; ++i) w->moments[i] = vx_bfp_t{0, 0};
  for (int32_t i = 0; i < n; ++i) {
    w->ps[i] = vx_bfp_t{0, 0};
    mmb_level_floor_init(&w->levels[i]);
    mmb_min_track_init(&w->power_floors[i]);
  }
  for (int32_t p = 0; p < pairs; ++p) {
    w->pair_sums[2 * p] = w->pair_sums[2 * p + 1] = vx_bfp_t{0, 0};
    // Zero tells the first process call to fill the rings and windows.
    w->gate_count[p] = 0;
    w->thr[p] = t.thr_max;
    w->loud[p] = w->quiet[p] = 0;
    // Both gains start at 1.0, which is 512 here and 8192 in gout. The markers for a missing peak
    // make Output keep gout until a peak is found.
    w->g31[p] = 512;
    w->pk31[p] = MMB_NO_PEAK;
    w->g61[p] = 512;
    w->pk61[p] = -1;
    w->gout[p] = 8192;
    w->valid_count[p] = 0;
    w->valid[p] = w->ever_valid[p] = 0;
  }
}

void Init0(const mmb_cfg_t* c, mmb_work0_t* w) {
  const mmb_floor_prm_t& t = c->tail.floor;
  int32_t bins = 0;
  // Limits the loop to the table's size, since ConfigOk does not check the band count.
  const int32_t count = t.count < MMB_MAX_BANDS ? t.count : MMB_MAX_BANDS;
  for (int32_t b = 0; b < count; ++b) {
    const int32_t first = t.bands[b][0], last = t.bands[b][1];
    if (first >= 0 && first <= last && last <= 256) bins += last - first + 1;
  }
  w->inv_bins = vx_div_q32(1, bins, 0);
  for (int32_t i = 0; i < c->mics; ++i) {
    w->ratio[i] = 1 << 27;
    w->floor[i] = 256;
    w->smoothed[i] = 0;
    // Starting at the maximum lets the first tracked level become the minimum.
    w->run_min[i] = w->run_min_ref[i] = VX_MAX32;
    w->block_min[i] = w->block_min_ref[i] = VX_MAX32;
    // Frames of the first block, in step with block_len; RunMode0 lengthens later ones.
    w->countdown[i] = 50;
    w->block_len[i] = 50;
    w->ratio_factor[i] = 16384;
    w->gain[i] = 8192;
  }
}

// The configuration must have passed ConfigOk, because the layouts compute with mics - 1 as an
// unsigned count.
uint32_t Size(const mmb_cfg_t* c) {
  return c->mode == 1 ? LayOut1(c->mics, nullptr, nullptr) : LayOut0(c->mics, nullptr, nullptr);
}

// Bytes are written lowest first whatever the host order, so 0x1234 is stored as 0x34, 0x12.
// Shifting bytes also removes any alignment demand on the block.
void Put16(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}
uint32_t Get16(const uint8_t* p) { return (uint32_t)p[0] | ((uint32_t)p[1] << 8); }
uint32_t Get32(const uint8_t* p) { return Get16(p) | (Get16(p + 2) << 16); }

}  // namespace

extern "C" {

// Copies pointers, not data: writes through the view change the working record's arrays.
mmb_hist_view_t mmb_hist_view(const mmb_work1_t* w) {
  return mmb_hist_view_t{w->narrow, w->wide, w->thr, w->g31, w->pk31, w->g61, w->pk61, w->valid};
}

int32_t mmb_get_mem_size(const mmb_cfg_t* cfg, mmb_mem_size_t* out) {
  if (cfg == nullptr || out == nullptr) return 2;
  if (!ConfigOk(cfg)) return 1;
  out->size = Size(cfg);
  out->zero = 0;
  return 0;
}

// Builds the state, working record and arrays inside the caller's memory. The state keeps a
// pointer to cfg, so both cfg and memory must outlive it. Each failure returns 1 and leaves out
// unset.
int32_t mmb_init(mmb_state_t** out, const mmb_cfg_t* cfg, void* memory, uint32_t size) {
  if (out == nullptr || cfg == nullptr || memory == nullptr || !ConfigOk(cfg)) return 1;
  // Take keeps offsets at multiples of 8, which aligns the arrays only if the memory itself starts
  // on such a boundary.
  if (((uintptr_t)memory & 7u) != 0 || size < Size(cfg)) return 1;
  uint8_t* base = static_cast<uint8_t*>(memory);
  mmb_state_t* st = reinterpret_cast<mmb_state_t*>(base);
  // Clears just the state record; the arrays behind it get their start values from Init1 or Init0.
  memset(st, 0, sizeof(*st));
  st->cfg = cfg;
  st->tail = &cfg->tail;
  st->work = base + Round8(sizeof(mmb_state_t));
  st->mics = cfg->mics;
  st->mode = cfg->mode;
  if (cfg->mode == 1) {
    mmb_work1_t* w = static_cast<mmb_work1_t*>(st->work);
    st->work_size = (uint32_t)sizeof(mmb_work1_t);
    LayOut1(cfg->mics, base, w);
    Init1(cfg, w);
  } else {
    mmb_work0_t* w = static_cast<mmb_work0_t*>(st->work);
    st->work_size = (uint32_t)sizeof(mmb_work0_t);
    LayOut0(cfg->mics, base, w);
    Init0(cfg, w);
  }
  *out = st;
  return 0;
}

// Pulls the fields into the ranges ConfigOk demands, so that a configuration with a known mode
// passes it afterwards. An unknown mode returns 1 with nothing changed.
int32_t mmb_config_sanitize(mmb_cfg_t* cfg, int32_t channels) {
  if (cfg == nullptr || (cfg->mode != 0 && cfg->mode != 1)) return 1;
  int32_t n = cfg->mics;
  if (n > channels) n = channels;
  if (n > MMB_MAX_MICS) n = MMB_MAX_MICS;
  // Applied last, so two microphones remain the minimum even when channels is smaller.
  if (n < 2) n = 2;
  cfg->mics = (int16_t)n;
  if (cfg->trim < 0) cfg->trim = 0;
  const auto clamp = [](int16_t& v, int16_t lo, int16_t hi) {
    if (v < lo) v = lo;
    if (v > hi) v = hi;
  };
  clamp(cfg->hold, 0, 1);
  clamp(cfg->wide, 0, 1);
  if (cfg->mode == 1) {
    mmb_hist_prm_t& t = cfg->tail.hist;
    cfg->check = 16;
    if (t.floor_thr < 50) t.floor_thr = 50;
    if (t.agree_limit < 0) t.agree_limit = 0;
    // The trackers reject a length below 1 and would then stop updating.
    clamp(t.amp_l, 1, 100);
    clamp(t.amp_b, 1, 100);
    clamp(t.pow_l, 1, 100);
    clamp(t.pow_b, 1, 100);
  } else {
    cfg->check = 32;
  }
  return 0;
}

// Two bytes of mode, then per pair 2 bytes of gain and 31 four-byte counts, 126 in all. Two
// microphones need 128 bytes and three need 254.
int32_t mmb_calibration_size(int32_t mics) { return 2 + 126 * (mics - 1); }

// Restores the gains and narrow histograms written by mmb_get_calibration. The checks on length
// and mode come before the first write, so a rejected block leaves the state unchanged. The wide
// histogram is not part of the block.
int32_t mmb_set_calibration(const uint8_t* block, mmb_state_t* st, int32_t length) {
  if (block == nullptr || st == nullptr || st->cfg == nullptr || length <= 0) return -1;
  const mmb_cfg_t* c = st->cfg;
  if (length != mmb_calibration_size(st->mics)) return -1;
  if ((int32_t)Get16(block) != st->mode || st->mode != 1) return -1;
  mmb_work1_t* w = static_cast<mmb_work1_t*>(st->work);
  const int32_t pairs = st->mics - 1;
  const uint8_t* at = block + 2;
  for (int32_t p = 0; p < pairs; ++p, at += 2) w->gout[p] = (int16_t)Get16(at);
  for (int32_t i = 0; i < pairs * MMB_NARROW_BINS; ++i, at += 4) w->narrow[i] = (int32_t)Get32(at);
  const mmb_hist_view_t v = mmb_hist_view(w);
  // The peaks are not stored in the block and have to be derived from the loaded counts, or Output
  // would go on with the old ones.
  for (int32_t p = 0; p < pairs; ++p) mmb_hist31_peak_update(&c->tail.hist, &v, p);
  return 0;
}

// Returns the number of bytes written, or 0 when nothing was written. All gains come first, then
// all counts, in the order the loader reads them.
int32_t mmb_get_calibration(mmb_state_t* st, uint8_t* buffer, int32_t capacity) {
  if (st == nullptr || st->cfg == nullptr || buffer == nullptr || st->mode != 1) return 0;
  const int32_t n = st->mics, len = mmb_calibration_size(n);
  if (capacity < len) return 0;
  const mmb_work1_t* w = static_cast<const mmb_work1_t*>(st->work);
  Put16(buffer, 1);
  uint8_t* at = buffer + 2;
  for (int32_t p = 0; p < n - 1; ++p, at += 2) Put16(at, (uint16_t)w->gout[p]);
  for (int32_t i = 0; i < (n - 1) * MMB_NARROW_BINS; ++i, at += 4)
    Put32(at, (uint32_t)w->narrow[i]);
  return len;
}

// Writes the microphone count followed by one gain per further microphone. capacity and length are
// in bytes, so three microphones need 6.
int32_t mmb_get_info(mmb_state_t* st, int32_t selector, int16_t* buffer, int32_t capacity,
                     int32_t* length) {
  if (st == nullptr || st->cfg == nullptr || buffer == nullptr || length == nullptr ||
      selector != 1)
    return 1;
  const mmb_cfg_t* c = st->cfg;
  const int32_t n = st->mics;
  if (capacity < 2 * n) return 1;
  buffer[0] = (int16_t)n;
  if (st->mode == 1) {
    mmb_work1_t* w = static_cast<mmb_work1_t*>(st->work);
    for (int32_t p = 0; p < n - 1; ++p) {
      // This flag latches: once a peak has been seen here, trimming continues even if the peak is
      // lost later.
      if (w->ever_valid[p] == 0 && w->pk31[p] != MMB_NO_PEAK) w->ever_valid[p] = 1;
      int16_t g = w->gout[p];
      if (c->trim != 0 && w->ever_valid[p] != 0) {
        const vx_bfp_t v = vx_bfp_mul(c->trim, 13, w->gout[p], 13);
        // Gain and trim both have 13 fractional bits; the shift brings the product back to 13
        // whatever exponent it came with, and the result saturates to 16 bits.
        g = vxf_sat16(vxf_shl32(v.mantissa, 13 - vxf_lo16(v.exponent)));
      }
      buffer[p + 1] = g;
    }
  } else {
    const mmb_work0_t* w = static_cast<const mmb_work0_t*>(st->work);
    // RunMode0 has already applied the trim to these gains.
    for (int32_t k = 1; k < n; ++k) buffer[k] = w->gain[k];
  }
  *length = 2 * n;
  return 0;
}

}  // extern "C"
