// The PRO VC data memory build: one walk over the configuration that either
// only adds up the sizes or also places and sets up each record, so that the
// size id 0x200E reports and the layout id 0x200F builds cannot drift apart.
#include "provc_data.h"

#include <cstring>

#include "mm_analysis_layout.h"
#include "vx_compat.h"

// The state lies at offset 0 of the data memory and the walk hands out records from
// PROVC_DATA_HEADER_SIZE on, so a larger struct would overlap the first record.
static_assert(sizeof(provc_state_t) <= PROVC_DATA_HEADER_SIZE, "the header fits its 69400 bytes");

namespace {

// Rounds up to a multiple of 8: 13 becomes 20 and then 16, while 16 stays 16.
uint32_t Round8(uint32_t n) { return (n + 7u) & ~7u; }

// Bump allocation behind the header. Without memory, or once an allocation
// would pass the given size, it only counts: nothing is written past `size`.
class Walk {
 public:
  Walk(uint8_t* base, uint32_t size) : base_(base), size_(size), cursor_(PROVC_DATA_HEADER_SIZE) {}
  // Reserves the rounded size and returns its start, or null when nothing may be written. The
  // cursor moves on in both cases, so a measuring pass and a build go through the same offsets.
  void* Take(uint32_t bytes) {
    const uint32_t n = Round8(bytes);
    const uint32_t at = cursor_;
    cursor_ += n;
    // An unsigned sum that wraps ends up below its start. The flag is sticky, because after a wrap
    // the cursor could look small enough again.
    if (cursor_ < at) overflow_ = true;
    if (base_ == nullptr || overflow_ || cursor_ > size_) return nullptr;
    return base_ + at;
  }
  // To be asked after a Take, whose bytes it then includes. As the cursor does not go back, one
  // check after several Takes vouches for the pointers of them together.
  bool writing() const { return base_ != nullptr && !overflow_ && cursor_ <= size_; }
  bool overflow() const { return overflow_; }
  uint32_t cursor() const { return cursor_; }

 private:
  uint8_t* base_;
  uint32_t size_;
  uint32_t cursor_;
  bool overflow_ = false;
};

int32_t Rd16(const uint8_t* t, uint32_t pos) { return provc_rd16(t, pos); }

constexpr uint32_t kFarHpfBytes = 104;
constexpr uint32_t kSteeredHpfBytes = 64;
constexpr uint32_t kLevelTrackerBytes = 136;
constexpr uint32_t kMicBreakBytes = 80;
// Not an allocation size: it caps how many tuning bytes are copied into the calibrator's
// configuration.
constexpr uint32_t kVp3Bytes = 64;
static_assert(sizeof(vpb_biquad_bank_t) <= kFarHpfBytes, "the far high-pass fits its record");
static_assert(sizeof(vpb_actdet_state_t) <= kLevelTrackerBytes, "a level tracker fits 136 bytes");
static_assert(sizeof(vpb_actgate_state_t) <= kMicBreakBytes, "the break record fits 80 bytes");

// The band layout a measuring pass builds to size the records behind it.
vpb_band_layout_t g_size_layout;

// The time-domain canceller's settings: its defaults with the filter
// lengths of the five filter records. The second band's reference history
// spans the upper-band record's filter (without it that band's filters
// would have no taps and the band would pass uncancelled).
void LecCfg(const uint8_t* t, vpb_lec_cfg_t* out) {
  vpb_lec_default_cfg(out, Rd16(t, PROVC_T_LEC_FILTER));
  // The records lie PROVC_T_LEC_FILTER_STEP bytes apart, and just the first 16-bit word of each is
  // taken here.
  for (uint32_t p = 0; p < 5; ++p) {
    out->path[p][0] =
        static_cast<int16_t>(Rd16(t, PROVC_T_LEC_FILTER + p * PROVC_T_LEC_FILTER_STEP));
  }
  // Uses the length the loop has just stored, so it has to follow the loop.
  out->f[202] = out->path[4][0];
}

// The frequency-domain canceller's settings: the block's own, under the
// flag word of the tuning (id 0x1003); its words after it are not read.
void FdafCfg(const uint8_t* t, vpb_fdaf_cfg_t* out) {
  vpb_fdaf_flagged_cfg(out, provc_rd32(t, PROVC_T_FD));
}

// The spectral state's set-up record: the control words first, then one
// level-tracker configuration that both trackers take.
void SpecTuning(const uint8_t* t, mm_spec_tuning_t* out) {
  std::memcpy(out, t + PROVC_V(PROVC_T_ACTIVITY, 172), sizeof(*out));
  out->flags = static_cast<uint16_t>(provc_rd16(t, PROVC_V(PROVC_T_ACTIVITY, 172)));
  out->pad0 = 0;
  // Both tracker configurations come from value 178 on and replace what the whole-record copy
  // above left in these fields, so the order of the copies matters.
  std::memcpy(&out->tracker_cfg_a, t + PROVC_V(PROVC_T_ACTIVITY, 178), sizeof(out->tracker_cfg_a));
  out->tracker_cfg_b = out->tracker_cfg_a;
}

// Redundant sign bits of a 16-bit value; 0 for zero.
int32_t Headroom16(int32_t v) {
  // Without this exit the loop below would run to its limit and report 15 for zero.
  if (v == 0) return 0;
  // The complement, unlike a negation, also fits for the lowest value: -32768 becomes 32767 and
  // gives 0, while -1 becomes 0 and gives 15.
  int32_t x = v < 0 ? ~v : v;
  int32_t n = 0;
  // Counts the doublings until bit 14 is set: 1000 goes 2000, 4000, 8000, 16000, 32000, which
  // gives 5.
  while (n < 15 && x < 0x4000) {
    x <<= 1;
    ++n;
  }
  return n;
}

// Returns 2 for a refused configuration and 0 otherwise. The build calls it before it clears the
// memory, so a refusal here leaves that memory unchanged.
int32_t CheckConfig(const uint8_t* t, const provc_io_config_t* io) {
  const uint32_t near = io->near_channels;
  if (near < 3 || near > 4 || io->far_channels < 1 || io->far_channels > 2 || io->outputs < 1 ||
      io->outputs > 3) {
    return 2;
  }
  const int32_t primary = Rd16(t, PROVC_T_PRIMARY);
  if (primary < 0 || primary > 3) return 2;
  for (uint32_t k = 0; k < io->outputs; ++k) {
    const int32_t m = Rd16(t, PROVC_T_MAP + 2 * k);
    if (m < 0 || m >= static_cast<int32_t>(near)) return 2;
  }
  // One bit per channel number already met. With `near` distinct values below `near`, the order is
  // a permutation: 2, 0, 1 passes for three channels, while 0, 0, 1 is refused at its second
  // entry.
  uint32_t seen = 0;
  for (uint32_t k = 0; k < near; ++k) {
    const int32_t c = Rd16(t, PROVC_T_ORDER + 2 * k);
    if (c < 0 || c >= static_cast<int32_t>(near) || (seen & (1u << c)) != 0) return 2;
    seen |= 1u << c;
  }
  // A negative offset becomes the length of the near delay lines, so this limit bounds their size:
  // at -2048 and rate factor 6 a line takes 6 * 2209 * 2 = 26508 bytes, rounded up to 26512.
  if (Rd16(t, PROVC_T_REF_OFFSET) < -2048) return 2;
  return 0;
}

// The walk's stream and configuration values, read once, and where it lays
// the state out.
struct LayoutWalk {
  const uint8_t* t;
  // Held by reference so that the steps share one cursor: a record's offset is the sum of what the
  // steps before it took.
  Walk& walk;
  // Null in a measuring pass, else the start of the data memory. A non-null value is enough for
  // storing header fields, but writing into a record taken from the walk also needs
  // walk.writing(), since the memory may have run out by then.
  provc_state_t* s;
  const provc_io_config_t* io;
  uint32_t feature, near, outputs, rf;
  bool shrt, alt, fullband;
  uint32_t far_used;
  int16_t far_mode;
  int32_t ref, fft, wide;
};

// The stream values of the header.
void SetUpHeaderValues(LayoutWalk& lw) {
  provc_state_t* s = lw.s;
  const uint32_t near = lw.near;
  const uint32_t outputs = lw.outputs;
  const uint32_t rf = lw.rf;
  const uint32_t far_used = lw.far_used;
  const int16_t far_mode = lw.far_mode;
  if (s != nullptr) {
    s->far_used_channels = static_cast<int16_t>(far_used);
    s->far_mode = far_mode;
    s->far_analysis = static_cast<int16_t>(far_used);
    s->spare = 0;
    s->rate_factor = static_cast<int16_t>(rf);
    s->near_channels = static_cast<int16_t>(near);
    s->outputs = static_cast<int16_t>(outputs);
  }
}

// Delay lines of the near channels for a negative reference offset.
void LayOutNearDelays(LayoutWalk& lw) {
  Walk& walk = lw.walk;
  provc_state_t* s = lw.s;
  const uint32_t near = lw.near;
  const uint32_t rf = lw.rf;
  const int32_t ref = lw.ref;
  if (ref < 0) {
    const uint32_t d = static_cast<uint32_t>(-ref);
    for (uint32_t k = 0; k < near; ++k) {
      // A line has rf * (d + 161) entries of two bytes, rounded up to 8 bytes: d = 100 at rate
      // factor 2 gives 2 * 261 * 2 = 1044, hence 1048.
      void* line = walk.Take((7u + rf * (d + 161u) * 2u) & ~7u);
      if (s != nullptr) s->near_delay[k] = line;
    }
    // Stored as a positive length. For a zero or positive offset it keeps the 0 of the cleared
    // memory; a positive offset is served by the far delay lines of the echo canceller instead.
    if (s != nullptr) s->ref_delay = static_cast<int16_t>(d);
  }
}

// Band gains as shift and mantissa.
void SetBandGains(LayoutWalk& lw) {
  const uint8_t* t = lw.t;
  provc_state_t* s = lw.s;
  const uint32_t near = lw.near;
  if (s != nullptr) {
    for (uint32_t k = 0; k < near; ++k) {
      const int32_t g = Rd16(t, PROVC_T_BAND_GAINS + 2 * k);
      // The pair keeps mantissa * 2^shift equal to 16 * g: for g = 1000 the headroom is 5, the
      // mantissa 32000 and the shift -1. A gain of 0 gives mantissa 0 and shift 4.
      const int32_t h = Headroom16(g);
      s->band_gain_shift[k] = static_cast<int16_t>(4 - h);
      // The headroom counts redundant sign bits, so the scaled gain still fits 16 bits before the
      // cast.
      s->band_gain_mant[k] = static_cast<int16_t>(g * (1 << h));
    }
  }
}

// Sub-band split and merge records.
void LayOutBandSplit(LayoutWalk& lw) {
  const uint8_t* t = lw.t;
  Walk& walk = lw.walk;
  provc_state_t* s = lw.s;
  const uint32_t near = lw.near;
  const uint32_t outputs = lw.outputs;
  const uint32_t rf = lw.rf;
  const bool alt = lw.alt;
  const bool fullband = lw.fullband;
  const uint32_t far_used = lw.far_used;
  uint32_t split = 0;
  // Slots are filled in the order of the calls. The largest case, rate factor 6 with 4 near, 2 far
  // and 3 outputs that map to the primary, takes 4 + 2 + 1 + 6 = 13 of the 16 slots.
  auto take_split = [&](uint32_t bytes) {
    void* p = walk.Take(bytes);
    if (s != nullptr && split < 16) s->split[split] = p;
    ++split;
  };
  // What a slot holds depends on the rate factor, the split variant and the full-band flag, so a
  // reader of the table must apply the same conditions. A rate factor without a branch here, such
  // as 1, takes no split record.
  if (rf == 2 && alt) {
    const uint32_t n = near + far_used + outputs + (fullband ? 1u : 0u);
    for (uint32_t k = 0; k < n; ++k) take_split(48);
  } else if (rf == 2) {
    for (uint32_t k = 0; k < near + far_used; ++k) take_split(256);
    if (fullband) take_split(256);
    for (uint32_t k = 0; k < outputs; ++k) take_split(128);
  } else if (rf == 4 && !alt) {
    for (uint32_t k = 0; k < near + 1 + far_used; ++k) take_split(640);
    for (uint32_t k = 0; k < outputs; ++k) take_split(640);
  } else if (rf == 4) {
    for (uint32_t k = 0; k < near + far_used + outputs; ++k) take_split(136);
  } else if (rf == 6) {
    for (uint32_t k = 0; k < near + far_used; ++k) take_split(968);
    take_split(576);
    const int32_t primary = Rd16(t, PROVC_T_PRIMARY);
    for (uint32_t k = 0; k < outputs; ++k) {
      take_split(584);
      // An output that maps to the primary takes a second record, which moves the slots of the
      // outputs after it. Slot numbers at this rate factor therefore depend on the output map.
      if (Rd16(t, PROVC_T_MAP + 2 * k) == primary) take_split(576);
    }
  }
}

// Near pre-filter.
bool LayOutPrefilter(LayoutWalk& lw) {
  const uint8_t* t = lw.t;
  Walk& walk = lw.walk;
  provc_state_t* s = lw.s;
  const uint32_t feature = lw.feature;
  const uint32_t near = lw.near;
  if ((feature & PROVC_F_PREFILTER) != 0) {
    const int32_t sections = provc_rd32(t, PROVC_T_PREFILTER);
    // The count sizes the memory below, so a value outside 0..4 ends the build, with code 2 like
    // the checks of CheckConfig.
    if (sections < 0 || sections > 4) return false;
    // Twelve bytes per section, rounded up per channel: 3 sections take 36, hence 40 bytes a
    // channel and 160 for four.
    void* mem = walk.Take(near * ((12u * static_cast<uint32_t>(sections) + 7u) & ~7u));
    if (s != nullptr) {
      s->prefilter_mem = mem;
      std::memcpy(s->prefilter, t + PROVC_T_PREFILTER, sizeof(s->prefilter));
    }
  }
  return true;
}

// Far high-pass.
void LayOutFarHighPass(LayoutWalk& lw) {
  const uint8_t* t = lw.t;
  Walk& walk = lw.walk;
  provc_state_t* s = lw.s;
  const uint32_t far_used = lw.far_used;
  if (Rd16(t, PROVC_T_FAR_HPF) != 0) {
    void* mem = walk.Take((7u + 12u * far_used) & ~7u);
    void* rec = walk.Take(kFarHpfBytes);
    // One check covers both records taken above. It also implies that `s` is set, because the
    // walk's base and `s` are the same address.
    if (walk.writing()) {
      s->far_hpf_mem = mem;
      s->far_hpf = rec;
      int32_t coefs[5];
      vpb_biquad_coef_interp(Rd16(t, PROVC_T_FAR_HPF_HZ), coefs);
      vpb_biquad_bank_init(static_cast<vpb_biquad_bank_t*>(rec), coefs);
    }
  }
}

// Echo canceller: the region is as large as the larger variant, so
// that one data memory serves either.
bool LayOutEcho(LayoutWalk& lw) {
  const uint8_t* t = lw.t;
  Walk& walk = lw.walk;
  provc_state_t* s = lw.s;
  const provc_io_config_t* io = lw.io;
  const uint32_t feature = lw.feature;
  const uint32_t near = lw.near;
  const uint32_t rf = lw.rf;
  const bool shrt = lw.shrt;
  const bool fullband = lw.fullband;
  const uint32_t far_used = lw.far_used;
  const int16_t far_mode = lw.far_mode;
  const int32_t ref = lw.ref;
  if ((feature & PROVC_F_LEC) != 0) {
    // The full-band form runs as one band with a hop of 320 and exists for rate factors 1 and 2;
    // otherwise there is a band per unit of the rate factor, with a hop of 160.
    const bool w = fullband && rf <= 2;
    const int32_t bands = w ? 1 : static_cast<int32_t>(rf);
    const int32_t hop = w ? 320 : 160;
    const uint32_t d = ref < 0 ? static_cast<uint32_t>(-ref) : 0u;
    vpb_lec_cfg_t lec_local;
    // A build keeps the settings in the header, while a measuring pass works on a local copy; the
    // sizing below runs the same way on either.
    vpb_lec_cfg_t* lc = s != nullptr ? &s->lec_cfg : &lec_local;
    LecCfg(t, lc);
    // far_mode is set just for two far channels, so the reference range is then 1 to 2; otherwise
    // it runs from 0 to far_used.
    const int32_t ref_first = far_mode != 0 ? 1 : 0;
    const int32_t ref_end = static_cast<int32_t>(far_mode != 0 ? io->far_channels : far_used);
    // With a null state the call returns the bytes needed, or a negative value on failure. The
    // later call with a state must pass the same arguments, because this result sized its region.
    const int32_t td = vpb_lec_init(lc, nullptr, static_cast<int32_t>(near), bands, ref_first,
                                    ref_end, static_cast<int32_t>(d), 1, hop, w ? 1 : 0);
    if (td < 0) return false;
    vpb_fdaf_cfg_t fd_local;
    vpb_fdaf_cfg_t* fc = s != nullptr ? &s->fdaf_cfg : &fd_local;
    FdafCfg(t, fc);
    const int32_t nb = shrt ? 129 : 257;
    const int32_t wb = rf > 1 ? (shrt ? 257 : 513) : nb;
    // The primary covers the wide bins, the other channels the bins of the
    // first band. The channels below the path count are laid out over the
    // first band's bins only: the count is the primary's index, and bit 0 of
    // the flag word gives every channel a reference path.
    const int32_t paths = Rd16(t, PROVC_T_PRIMARY) > 0 ? Rd16(t, PROVC_T_PRIMARY) : 0;
    const int32_t fdn = vpb_fdaf_init(fc, nullptr, static_cast<int32_t>(near), paths, wb, nb);
    if (fdn < 0) return false;
    // This is 2 * (ref + 161) bytes rounded up to 8: an offset of 100 gives 522, hence 528.
    // Without a positive offset no far delay line exists.
    const uint32_t line = ref > 0 ? (2u * static_cast<uint32_t>(ref) + 329u) & ~7u : 0u;
    const uint32_t fd =
        Round8(static_cast<uint32_t>(fdn)) + line * far_used * static_cast<uint32_t>(bands);
    const uint32_t tdb = Round8(static_cast<uint32_t>(td));
    // At 8000 Hz the full-band time-domain canceller works at twice the
    // rate: the converters come first.
    const bool dual_rate = w && rf == 1 && (feature & PROVC_F_FD_LEC) == 0;
    if (dual_rate) {
      // The first layout call just sizes the converters, and the second one, with an allocation
      // record, places them in the memory taken in between.
      const int32_t bytes =
          vpb_dualrate_layout(nullptr, static_cast<int32_t>(near), ref_first, ref_end, 0);
      if (bytes < 0) return false;
      auto* at = static_cast<uint8_t*>(walk.Take(static_cast<uint32_t>(bytes)));
      if (walk.writing()) {
        vpb_dualrate_alloc_t alloc{at, nullptr};
        if (vpb_dualrate_layout(&alloc, static_cast<int32_t>(near), ref_first, ref_end, 1) < 0) {
          return false;
        }
        s->rate_bridge = alloc.bridge;
      }
    }
    uint8_t* region = static_cast<uint8_t*>(walk.Take(tdb > fd ? tdb : fd));
    if (walk.writing()) {
      if ((feature & PROVC_F_FD_LEC) == 0) {
        uint8_t* at = region;
        if (vpb_lec_init(lc, reinterpret_cast<vpb_lec_state_t*>(at), static_cast<int32_t>(near),
                         bands, ref_first, ref_end, static_cast<int32_t>(d), 1, hop,
                         w ? 1 : 0) != 0) {
          return false;
        }
        s->lec = at;
      } else {
        if (vpb_fdaf_init(fc, reinterpret_cast<vpb_fdaf_state_t*>(region),
                          static_cast<int32_t>(near), paths, wb, nb) != 0) {
          return false;
        }
        s->lec = region;
        // s->lec holds either canceller without a type, and this flag tells them apart. It stays 0
        // from the cleared memory for the time-domain one, so code that uses s->lec has to look
        // here first.
        s->lec_fd = 1;
        uint8_t* at = region + Round8(static_cast<uint32_t>(fdn));
        s->far_delay_len = static_cast<int16_t>(line);
        // The lines follow the canceller state inside the region, grouped by far channel and then
        // band. Two channels, two bands and an offset of 100 give 4 * 528 = 2112 bytes, the amount
        // added to `fd` above.
        for (uint32_t c = 0; c < far_used && line > 0; ++c) {
          for (int32_t b = 0; b < bands; ++b) {
            s->far_delay[c][b] = at;
            at += line;
          }
        }
      }
    }
  }
  return true;
}

// Band buffers.
void LayOutBandBuffers(LayoutWalk& lw) {
  Walk& walk = lw.walk;
  provc_state_t* s = lw.s;
  const uint32_t near = lw.near;
  const uint32_t outputs = lw.outputs;
  const uint32_t rf = lw.rf;
  const uint32_t far_used = lw.far_used;
  if (rf == 6) {
    void* n = walk.Take(640 * near);
    walk.Take(640);
    walk.Take(640 * far_used);
    void* o = walk.Take(1280 * outputs);
    walk.Take(1920);
    walk.Take(3840);
    walk.Take(1936);
    // bands_ref is not set at this rate factor and keeps its null from the cleared memory.
    if (s != nullptr) {
      s->bands_near = n;
      s->bands_out = o;
    }
  } else {
    // The reference and far buffers cover at most the two lowest bands, whereas the near and
    // output buffers cover `rf` bands.
    const uint32_t low = rf < 2 ? rf : 2;
    void* n = walk.Take(rf * near * 320);
    void* r = walk.Take(low * 320);
    // The result is dropped, but the space is needed. The sizes are multiples of 8, so this block
    // starts exactly low * 320 bytes behind `r`, and a change of order or size here would move it.
    walk.Take(low * 320 * far_used);
    void* o = walk.Take(rf * outputs * 640);
    if (s != nullptr) {
      s->bands_near = n;
      s->bands_ref = r;
      s->bands_out = o;
    }
  }
}

// Suppression chain.
bool LayOutSuppression(LayoutWalk& lw) {
  const uint8_t* t = lw.t;
  Walk& walk = lw.walk;
  provc_state_t* s = lw.s;
  const uint32_t feature = lw.feature;
  const uint32_t rf = lw.rf;
  const int32_t fft = lw.fft;
  if ((feature & PROVC_F_LEC) != 0 && (feature & PROVC_F_SUPPRESS) != 0) {
    auto* lay = static_cast<vpb_band_layout_t*>(walk.Take(sizeof(vpb_band_layout_t)));
    vpb_band_layout_t* layout = lay;
    // The sizes that follow depend on a filled layout, so one has to be computed even when the
    // walk cannot write. The file-level object takes it then and is filled anew by such a pass
    // before it is read.
    if (!walk.writing()) layout = &g_size_layout;
    int16_t lcfg[2] = {static_cast<int16_t>(Rd16(t, PROVC_V(PROVC_T_BAND, 6))),
                       static_cast<int16_t>(Rd16(t, PROVC_V(PROVC_T_BAND, 7)))};
    if (vpb_band_layout_init(lcfg, layout, rf > 1 ? 2 : 1, fft) != 0) return false;
    const auto* bcfg = reinterpret_cast<const vpb_band_cfg_t*>(t + PROVC_V(PROVC_T_BAND, 10));
    // Sizes the statistics from the layout, so it has to come after vpb_band_layout_init.
    const int32_t gb = vpb_band_stats_init(bcfg, nullptr, layout);
    if (gb < 0) return false;
    void* gains = walk.Take(static_cast<uint32_t>(gb));
    void* floor = walk.Take(8);
    if (walk.writing()) {
      if (vpb_band_stats_init(bcfg, gains, layout) != 0) return false;
      vpb_gain_ceiling_init(0, static_cast<int16_t*>(floor));
      s->sup[0] = layout;
      s->sup[1] = gains;
      s->sup[2] = floor;
      s->sup_gain_bytes = static_cast<uint32_t>(gb);
    }
    // The gate depends on the band layout and is therefore nested in the suppression branch: its
    // feature bit alone lays out nothing, and sup[3] stays null.
    if ((feature & PROVC_F_GATE) != 0) {
      const auto* gp = reinterpret_cast<const int16_t*>(t + PROVC_V(PROVC_T_SUP, 20));
      const int32_t fb = vpb_band_floor_init(gp, nullptr, layout);
      if (fb < 0) return false;
      void* gate = walk.Take(static_cast<uint32_t>(fb));
      if (walk.writing()) {
        if (vpb_band_floor_init(gp, gate, layout) != 0) return false;
        s->sup[3] = gate;
        s->sup_gate_bytes = static_cast<uint32_t>(fb);
      }
    }
  }
  return true;
}

// Bin counts and the band FFT size.
void SetBinCounts(LayoutWalk& lw) {
  provc_state_t* s = lw.s;
  const uint32_t rf = lw.rf;
  const bool shrt = lw.shrt;
  if (s != nullptr) {
    s->bins[0] = static_cast<int16_t>(shrt ? 129 : 257);
    // Above rate factor 1 the wide spectrum spans two bands, which gives 2 * 256 + 1 = 513 bins,
    // or 257 in the short form. fft_size below stays that of a single band.
    s->bins[1] = static_cast<int16_t>(rf > 1 ? (shrt ? 257 : 513) : s->bins[0]);
    s->bins[2] = s->bins[1];
    s->fft_size = static_cast<int16_t>(shrt ? 256 : 512);
  }
}

// Microphone correlation with its steered high-pass.
bool LayOutMicCorrelation(LayoutWalk& lw) {
  const uint8_t* t = lw.t;
  Walk& walk = lw.walk;
  provc_state_t* s = lw.s;
  const uint32_t feature = lw.feature;
  const uint32_t near = lw.near;
  if ((feature & PROVC_F_MIC_CORR) != 0) {
    const auto* cp = reinterpret_cast<const mm_mic_corr_params_t*>(t + PROVC_T_MIC_CORR);
    void* states[2] = {};
    if (!vx::LayOutMicCorr(walk, cp, static_cast<int32_t>(near), kSteeredHpfBytes, states)) {
      return false;
    }
    if (walk.writing()) {
      s->mic_corr = states[0];
      s->steered_hpf = states[1];
    }
  }
  return true;
}

// The level tracker of the correlation path, then the frame-level tracker.
void LayOutLevelTrackers(LayoutWalk& lw) {
  const uint8_t* t = lw.t;
  Walk& walk = lw.walk;
  provc_state_t* s = lw.s;
  const uint32_t feature = lw.feature;
  // Takes a tracker record and, when it can be written, configures it from the tuning words at
  // `pos`. Without memory it returns null but still counts the bytes.
  auto tracker = [&](uint32_t pos) -> void* {
    auto* tr = static_cast<vpb_actdet_state_t*>(walk.Take(kLevelTrackerBytes));
    if (walk.writing()) {
      vpb_actdet_cfg_t c;
      std::memcpy(c.c, t + pos, sizeof(c.c));
      vpb_actdet_set_cfg(&c, tr);
    }
    return tr;
  };
  void* level1 = tracker(PROVC_T_LEVEL1);
  if (walk.writing()) s->level1 = level1;
  // 11. Frame-level tracker.
  if ((feature & PROVC_F_FRAME_LEVEL) != 0 || Rd16(t, PROVC_T_MIC_BREAK) != 0) {
    // The microphone-break setting alone also brings in this tracker, even with the frame-level
    // feature off.
    void* p = tracker(PROVC_T_LEVEL2);
    if (walk.writing()) s->level2 = p;
  }
}

// Spectra: eight shared buffers, then one per near channel.
void LayOutSpectra(LayoutWalk& lw) {
  Walk& walk = lw.walk;
  provc_state_t* s = lw.s;
  const uint32_t near = lw.near;
  // These are eight buffers of 2056 bytes. Only this start is stored; the near channels' buffers
  // of 4112 bytes begin 16448 bytes behind it.
  void* p = walk.Take(16448);
  walk.Take(4112u * (near > 2 ? near : 2u));
  if (s != nullptr) s->spectra = p;
}

// Far spectra.
void LayOutFarSpectra(LayoutWalk& lw) {
  Walk& walk = lw.walk;
  provc_state_t* s = lw.s;
  const uint32_t feature = lw.feature;
  const uint32_t far_used = lw.far_used;
  // Far spectra are laid out just when the echo canceller is on and either its frequency-domain
  // form or the suppression is enabled too; otherwise the pointer stays null.
  if ((feature & PROVC_F_LEC) != 0 && (feature & (PROVC_F_FD_LEC | PROVC_F_SUPPRESS)) != 0) {
    void* p = walk.Take(2056u * far_used);
    if (s != nullptr) s->far_spectra = p;
  }
}

// Microphone calibration.
bool LayOutCalibration(LayoutWalk& lw) {
  const uint8_t* t = lw.t;
  Walk& walk = lw.walk;
  provc_state_t* s = lw.s;
  if ((static_cast<uint32_t>(Rd16(t, PROVC_V(PROVC_T_ACTIVITY, 174))) & (1u << 12)) != 0) {
    mmb_cfg_t mc;
    // The copy below takes at most kVp3Bytes, so clearing first gives the rest of a longer struct
    // a defined value.
    std::memset(&mc, 0, sizeof(mc));
    std::memcpy(&mc, t + PROVC_T_VP3, kVp3Bytes < sizeof(mc) ? kVp3Bytes : sizeof(mc));
    mmb_mem_size_t ms;
    if (mmb_get_mem_size(&mc, &ms) != 0) return false;
    void* m = walk.Take(ms.size);
    if (walk.writing()) {
      // The calibrator keeps a pointer to its configuration: it lives in
      // the header, not in this call's frame.
      s->vp3_cfg = mc;
      mmb_state_t* st = nullptr;
      // The size passed is rounded the same way as in Take, so it matches what the walk has
      // reserved.
      if (mmb_init(&st, &s->vp3_cfg, m, Round8(ms.size)) != 0) return false;
      s->vp3 = st;
    }
  }
  return true;
}

// Microphone-break record.
void LayOutMicBreak(LayoutWalk& lw) {
  const uint8_t* t = lw.t;
  Walk& walk = lw.walk;
  provc_state_t* s = lw.s;
  // The word tested here is also the first word of the parameter record copied below.
  if (Rd16(t, PROVC_T_MIC_BREAK) != 0) {
    auto* mb = static_cast<vpb_actgate_state_t*>(walk.Take(kMicBreakBytes));
    if (walk.writing()) {
      vpb_actgate_prm_t prm;
      std::memcpy(&prm, t + PROVC_T_MIC_BREAK, sizeof(prm));
      vpb_level_track_init(&prm, mb);
      s->mic_break = mb;
    }
  }
}

// Multi-microphone analysis.
bool LayOutNoiseAnalysis(LayoutWalk& lw) {
  const uint8_t* t = lw.t;
  Walk& walk = lw.walk;
  provc_state_t* s = lw.s;
  const uint32_t feature = lw.feature;
  const int32_t fft = lw.fft;
  const int32_t wide = lw.wide;
  if ((feature & PROVC_F_MM) != 0) {
    const void* at = t + PROVC_T_ANALYSIS;
    const auto* act = reinterpret_cast<const mm_activity_tuning_t*>(t + PROVC_T_ACTIVITY);
    mm_spec_tuning_t spec_local;
    // As with the canceller settings, a build keeps this record in the header and a measuring pass
    // uses a local one.
    mm_spec_tuning_t* spec = s != nullptr ? &s->spec_tuning : &spec_local;
    SpecTuning(t, spec);
    void* states[3] = {};
    if (!vx::LayOutMmAnalysis(walk, at, act, spec, wide, fft, states)) return false;
    if (walk.writing()) {
      s->analysis = states[0];
      s->activity = states[1];
      s->spec = states[2];
    }
  }
  return true;
}

// Direction: estimator, steered separation, direction-window gains and
// equaliser.
bool LayOutDirection(LayoutWalk& lw) {
  const uint8_t* t = lw.t;
  Walk& walk = lw.walk;
  provc_state_t* s = lw.s;
  const uint32_t feature = lw.feature;
  const int32_t fft = lw.fft;
  if ((feature & PROVC_F_MM_CORE) != 0) {
    const int32_t mode = Rd16(t, PROVC_V(PROVC_T_DOA, 61));
    // Mode 1 leaves out the estimator and its work memory, so s->doa stays null. The separation
    // and the direction gains below are still laid out, and the separation gets the mode as an
    // argument.
    if (mode != 1) {
      const auto* dt = reinterpret_cast<const mm_doa_tuning_t*>(t + PROVC_T_DOA);
      mm_doa_sizes_t sizes{};
      if (mm_doa_init(dt, nullptr, nullptr, &sizes, fft) != 0 || sizes.state_bytes < 0 ||
          sizes.work_bytes < 0) {
        return false;
      }
      void* st = walk.Take(static_cast<uint32_t>(sizes.state_bytes));
      void* wk = walk.Take(static_cast<uint32_t>(sizes.work_bytes));
      if (walk.writing()) {
        if (mm_doa_init(dt, static_cast<mm_doa_state_t*>(st), static_cast<mm_doa_work_t*>(wk),
                        &sizes, fft) != 0) {
          return false;
        }
        s->doa = st;
        s->doa_work = wk;
      }
    }
    const auto* sp = reinterpret_cast<const int16_t*>(t + PROVC_T_STEER);
    const int32_t sb = mm_steer_sep_init(sp, nullptr, fft, mode);
    if (sb < 0) return false;
    void* sep = walk.Take(static_cast<uint32_t>(sb));
    if (walk.writing()) {
      if (mm_steer_sep_init(sp, static_cast<mm_steer_sep_state_t*>(sep), fft, mode) != 0)
        return false;
      s->steer = sep;
    }
    const auto* dg = reinterpret_cast<const int16_t*>(t + PROVC_T_DIRGAIN);
    const auto* bands = reinterpret_cast<const int16_t*>(t + PROVC_T_ACTIVITY);
    const int32_t db = mm_dirgain_init(dg, nullptr, bands, fft);
    if (db < 0) return false;
    // With bit 6 clear there are two gain records of equal size, set up from the same tuning; with
    // it set there is one, and dirgain[1] stays null.
    const bool two = (t[PROVC_T_DIRGAIN] & (1u << 6)) == 0;
    for (int32_t k = 0; k < (two ? 2 : 1); ++k) {
      void* g = walk.Take(static_cast<uint32_t>(db));
      if (walk.writing()) {
        if (mm_dirgain_init(dg, static_cast<mm_dirgain_state_t*>(g), bands, fft) != 0) return false;
        s->dirgain[k] = g;
      }
    }
    if ((static_cast<uint32_t>(provc_rd32(t, PROVC_T_DOA)) & (1u << 10)) != 0) {
      const auto* et = reinterpret_cast<const mm_eq_tuning_t*>(t + PROVC_T_EQ);
      const int32_t eb = mm_eq_init(et, nullptr);
      if (eb < 0) return false;
      void* e = walk.Take(static_cast<uint32_t>(eb));
      if (walk.writing()) {
        if (mm_eq_init(et, static_cast<mm_eq_state_t*>(e)) != 0) return false;
        s->eq = e;
      }
    }
  }
  return true;
}

// The gain table, in every case.
void LayOutGainTable(LayoutWalk& lw) {
  const uint8_t* t = lw.t;
  Walk& walk = lw.walk;
  provc_state_t* s = lw.s;
  // Called with a null table, the function gives the byte count; the second call below fills the
  // table.
  void* g = walk.Take(static_cast<uint32_t>(vx_gain_table_init(t + PROVC_T_GAIN_TABLE, nullptr)));
  if (walk.writing()) {
    vx_gain_table_init(t + PROVC_T_GAIN_TABLE, static_cast<int16_t*>(g));
    s->gain_table = g;
  }
}

// Sector and growth records.
bool LayOutSectorGrowth(LayoutWalk& lw) {
  const uint8_t* t = lw.t;
  Walk& walk = lw.walk;
  provc_state_t* s = lw.s;
  const auto* gt = reinterpret_cast<const mm_growth_tuning_t*>(t + PROVC_T_GROWTH);
  void* sector = walk.Take(static_cast<uint32_t>(mm_sector_init(nullptr)));
  void* growth = walk.Take(static_cast<uint32_t>(mm_growth_init(gt, nullptr)));
  // Both records must fit before either is initialised, and their pointers are stored only after
  // both set-ups have succeeded.
  if (walk.writing()) {
    if (mm_sector_init(static_cast<mm_sector_t*>(sector)) != 0 ||
        mm_growth_init(gt, static_cast<mm_growth_t*>(growth)) != 0) {
      return false;
    }
    s->sector = static_cast<mm_sector_t*>(sector);
    s->growth = static_cast<mm_growth_t*>(growth);
  }
  return true;
}

}  // namespace

extern "C" {

// Returns 0 on success, 1 for a null tuning or configuration or a record that cannot be set up, 2
// for refused settings and 3 when the size overflows or does not fit. A null `memory` just
// measures and reports through `used`. A failure after the memory is cleared leaves it partly
// built, so the state may be used only after 0.
int32_t provc_build_state(const uint8_t* t, void* memory, uint32_t size, uint32_t* used,
                          const provc_io_config_t* io) {
  if (t == nullptr || io == nullptr) return 1;
  const int32_t bad = CheckConfig(t, io);
  if (bad != 0) return bad;
  uint8_t* base = static_cast<uint8_t*>(memory);
  if (base != nullptr) {
    // The header has to fit before anything is written, since the steps store header fields
    // without asking the walk.
    if (size < PROVC_DATA_HEADER_SIZE) return 3;
    // Many steps skip fields they do not need and rely on this clearing for null pointers and zero
    // flags, so it must come before them.
    std::memset(base, 0, size);
  }
  provc_state_t* s = reinterpret_cast<provc_state_t*>(base);
  Walk walk(base, size);
  const uint32_t feature = static_cast<uint32_t>(provc_rd32(t, PROVC_T_FEATURE));
  const uint32_t near = io->near_channels;
  const uint32_t outputs = io->outputs;
  const uint32_t rf = provc_rate_factor(io->sample_rate);
  const bool shrt = (feature & PROVC_F_SHORT) != 0;
  const bool alt = (feature & PROVC_F_ALT_SPLIT) != 0;
  const bool fullband = (feature & PROVC_F_FULLBAND_LEC) != 0;

  // Far channels in use.
  uint32_t far_used = 1;
  int16_t far_mode = 0;
  if (io->far_channels == 2) {
    // For two far channels, mode 2 uses both and sets far_mode, mode 1 uses one, and 0 and 3 use
    // both with far_mode left at 0. A single far channel ignores the setting.
    const uint32_t mode = static_cast<uint32_t>(provc_rd32(t, PROVC_T_FAR_MODE)) & 3u;
    if (mode == 2) {
      far_mode = 1;
      far_used = 2;
    } else {
      far_used = mode == 1 ? 1u : 2u;
    }
  }

  const int32_t ref = Rd16(t, PROVC_T_REF_OFFSET);
  const int32_t fft = shrt ? 256 : 512;
  const int32_t wide = rf > 1 ? 1 : 0;
  LayoutWalk lw{
      .t = t,
      .walk = walk,
      .s = s,
      .io = io,
      .feature = feature,
      .near = near,
      .outputs = outputs,
      .rf = rf,
      .shrt = shrt,
      .alt = alt,
      .fullband = fullband,
      .far_used = far_used,
      .far_mode = far_mode,
      .ref = ref,
      .fft = fft,
      .wide = wide,
  };
  // The order of these steps is the order of the records in memory: moving a step that takes
  // memory shifts the records behind it. Running out of memory does not stop the steps; they go on
  // counting, so the full size is known at the end.
  SetUpHeaderValues(lw);
  LayOutNearDelays(lw);
  SetBandGains(lw);
  LayOutBandSplit(lw);
  if (!LayOutPrefilter(lw)) return 2;
  LayOutFarHighPass(lw);
  if (!LayOutEcho(lw)) return 1;
  LayOutBandBuffers(lw);
  if (!LayOutSuppression(lw)) return 1;
  SetBinCounts(lw);
  if (!LayOutMicCorrelation(lw)) return 1;
  LayOutLevelTrackers(lw);
  LayOutSpectra(lw);
  LayOutFarSpectra(lw);
  if (!LayOutCalibration(lw)) return 1;
  LayOutMicBreak(lw);
  if (!LayOutNoiseAnalysis(lw) || !LayOutDirection(lw)) return 1;
  LayOutGainTable(lw);
  if (!LayOutSectorGrowth(lw)) return 1;
  // Checked before the size is reported, because a wrapped cursor is not a usable size.
  if (walk.overflow()) return 3;
  // Set before the fit check, so a caller whose memory was too small gets code 3 together with the
  // size needed.
  if (used != nullptr) *used = walk.cursor();
  if (base == nullptr) return 0;
  // 19. The layout must fit the memory given.
  if (walk.cursor() > size) return 3;
  s->cursor = walk.cursor();
  s->scratch_pair[0] = nullptr;
  s->scratch_pair[1] = nullptr;
  s->frame_handover = nullptr;
  // Level control, and the direction state's hold record.
  std::memcpy(&s->level_cfg, t + PROVC_T_LEVEL_CTRL, PROVC_LEVEL_CTRL_BYTES);
  // Takes the header's copy of the settings, so it has to follow the copy above.
  vx_blk_init(&s->level_cfg, &s->level);
  // Follows from the estimator pointer, so LayOutDirection must have run. With the core feature on
  // and mode 1, enabled is 0 while gain_enable is 1.
  s->dir.enabled = s->doa != nullptr ? 1 : 0;
  s->dir.gain_enable = (feature & PROVC_F_MM_CORE) != 0 ? 1 : 0;
  return 0;
}

}  // extern "C"
