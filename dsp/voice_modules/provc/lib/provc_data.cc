// The PRO VC data memory build: one walk over the configuration that either
// only adds up the sizes or also places and sets up each record, so that the
// size id 0x200E reports and the layout id 0x200F builds cannot drift apart.
#include "provc_data.h"

#include <cstring>

#include "mmb_calib.h"

static_assert(sizeof(provc_state_t) <= PROVC_DATA_HEADER_SIZE, "the header fits its 69400 bytes");

namespace {

uint32_t Round8(uint32_t n) { return (n + 7u) & ~7u; }

// Bump allocation behind the header. Without memory, or once an allocation
// would pass the given size, it only counts: nothing is written past `size`.
class Walk {
 public:
  Walk(uint8_t* base, uint32_t size) : base_(base), size_(size), cursor_(PROVC_DATA_HEADER_SIZE) {}
  void* Take(uint32_t bytes) {
    const uint32_t n = Round8(bytes);
    const uint32_t at = cursor_;
    cursor_ += n;
    if (cursor_ < at) overflow_ = true;
    if (base_ == nullptr || overflow_ || cursor_ > size_) return nullptr;
    return base_ + at;
  }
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

// Redundant sign bits of a 16-bit value; 0 for zero.
int32_t Headroom16(int32_t v) {
  if (v == 0) return 0;
  int32_t x = v < 0 ? ~v : v;
  int32_t n = 0;
  while (n < 15 && x < 0x4000) {
    x <<= 1;
    ++n;
  }
  return n;
}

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
  uint32_t seen = 0;
  for (uint32_t k = 0; k < near; ++k) {
    const int32_t c = Rd16(t, PROVC_T_ORDER + 2 * k);
    if (c < 0 || c >= static_cast<int32_t>(near) || (seen & (1u << c)) != 0) return 2;
    seen |= 1u << c;
  }
  if (Rd16(t, PROVC_T_REF_OFFSET) < -2048) return 2;
  return 0;
}

}  // namespace

extern "C" {

int32_t provc_build_state(const uint8_t* t, void* memory, uint32_t size, uint32_t* used,
                          const provc_io_config_t* io) {
  if (t == nullptr || io == nullptr) return 1;
  const int32_t bad = CheckConfig(t, io);
  if (bad != 0) return bad;
  uint8_t* base = static_cast<uint8_t*>(memory);
  if (base != nullptr) {
    if (size < PROVC_DATA_HEADER_SIZE) return 3;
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
    const uint32_t mode = static_cast<uint32_t>(provc_rd32(t, PROVC_T_FAR_MODE)) & 3u;
    if (mode == 2) {
      far_mode = 1;
      far_used = 2;
    } else {
      far_used = mode == 1 ? 1u : 2u;
    }
  }
  if (s != nullptr) {
    s->far_used_channels = static_cast<int16_t>(far_used);
    s->far_mode = far_mode;
    s->far_analysis = static_cast<int16_t>(far_used);
    s->spare = 0;
    s->rate_factor = static_cast<int16_t>(rf);
    s->near_channels = static_cast<int16_t>(near);
    s->outputs = static_cast<int16_t>(outputs);
  }

  // 1. Delay lines of the near channels for a negative reference offset.
  const int32_t ref = Rd16(t, PROVC_T_REF_OFFSET);
  if (ref < 0) {
    const uint32_t d = static_cast<uint32_t>(-ref);
    for (uint32_t k = 0; k < near; ++k) {
      void* line = walk.Take((7u + rf * (d + 161u) * 2u) & ~7u);
      if (s != nullptr) s->near_delay[k] = line;
    }
    if (s != nullptr) s->ref_delay = static_cast<int16_t>(d);
  }
  // 2. Band gains as shift and mantissa.
  if (s != nullptr) {
    for (uint32_t k = 0; k < near; ++k) {
      const int32_t g = Rd16(t, PROVC_T_BAND_GAINS + 2 * k);
      const int32_t h = Headroom16(g);
      s->band_gain_shift[k] = static_cast<int16_t>(4 - h);
      s->band_gain_mant[k] = static_cast<int16_t>(g * (1 << h));
    }
  }
  // 3. Sub-band split and merge records.
  uint32_t split = 0;
  auto take_split = [&](uint32_t bytes) {
    void* p = walk.Take(bytes);
    if (s != nullptr && split < 16) s->split[split] = p;
    ++split;
  };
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
      if (Rd16(t, PROVC_T_MAP + 2 * k) == primary) take_split(576);
    }
  }
  // 4. Near pre-filter.
  if ((feature & PROVC_F_PREFILTER) != 0) {
    const int32_t sections = provc_rd32(t, PROVC_T_PREFILTER);
    if (sections < 0 || sections > 4) return 2;
    void* mem = walk.Take(near * ((12u * static_cast<uint32_t>(sections) + 7u) & ~7u));
    if (s != nullptr) {
      s->prefilter_mem = mem;
      std::memcpy(s->prefilter, t + PROVC_T_PREFILTER, sizeof(s->prefilter));
    }
  }
  // 5. Far high-pass.
  if (Rd16(t, PROVC_T_FAR_HPF) != 0) {
    void* mem = walk.Take((7u + 12u * far_used) & ~7u);
    void* rec = walk.Take(104);
    if (s != nullptr) {
      s->far_hpf_mem = mem;
      s->far_hpf = rec;
    }
  }
  // 7. Band buffers.
  if (rf == 6) {
    void* n = walk.Take(640 * near);
    walk.Take(640);
    walk.Take(640 * far_used);
    void* o = walk.Take(1280 * outputs);
    walk.Take(1920);
    walk.Take(3840);
    walk.Take(1936);
    if (s != nullptr) {
      s->bands_near = n;
      s->bands_out = o;
    }
  } else {
    const uint32_t low = rf < 2 ? rf : 2;
    void* n = walk.Take(rf * near * 320);
    void* r = walk.Take(low * 320);
    walk.Take(low * 320 * far_used);
    void* o = walk.Take(rf * outputs * 640);
    if (s != nullptr) {
      s->bands_near = n;
      s->bands_ref = r;
      s->bands_out = o;
    }
  }
  // 9. Bin counts and the band FFT size.
  if (s != nullptr) {
    s->bins[0] = static_cast<int16_t>(shrt ? 129 : 257);
    s->bins[1] = static_cast<int16_t>(rf > 1 ? (shrt ? 257 : 513) : s->bins[0]);
    s->bins[2] = s->bins[1];
    s->fft_size = static_cast<int16_t>(shrt ? 256 : 512);
  }
  // 11. Frame-level tracker.
  if ((feature & PROVC_F_FRAME_LEVEL) != 0 || Rd16(t, PROVC_T_MIC_BREAK) != 0) {
    void* p = walk.Take(136);
    if (s != nullptr) s->level2 = p;
  }
  // 12. Spectra: eight shared buffers, then one per near channel.
  {
    void* p = walk.Take(16448);
    walk.Take(4112u * (near > 2 ? near : 2u));
    if (s != nullptr) s->spectra = p;
  }
  // 13. Far spectra.
  if ((feature & PROVC_F_LEC) != 0 && (feature & (PROVC_F_FD_LEC | PROVC_F_SUPPRESS)) != 0) {
    void* p = walk.Take(2056u * far_used);
    if (s != nullptr) s->far_spectra = p;
  }
  // 15. Microphone-break record.
  if (Rd16(t, PROVC_T_MIC_BREAK) != 0) {
    void* p = walk.Take(80);
    if (s != nullptr) s->mic_break = p;
  }
  // 18. Sector and growth records.
  {
    const auto* gt = reinterpret_cast<const mm_growth_tuning_t*>(t + PROVC_T_GROWTH);
    void* sector = walk.Take(static_cast<uint32_t>(mm_sector_init(nullptr)));
    void* growth = walk.Take(static_cast<uint32_t>(mm_growth_init(gt, nullptr)));
    if (walk.writing()) {
      if (mm_sector_init(static_cast<mm_sector_t*>(sector)) != 0 ||
          mm_growth_init(gt, static_cast<mm_growth_t*>(growth)) != 0) {
        return 1;
      }
      s->sector = static_cast<mm_sector_t*>(sector);
      s->growth = static_cast<mm_growth_t*>(growth);
    }
  }
  if (walk.overflow()) return 3;
  if (used != nullptr) *used = walk.cursor();
  if (base == nullptr) return 0;
  // 19. The layout must fit the memory given.
  if (walk.cursor() > size) return 3;
  s->cursor = walk.cursor();
  s->scratch_pair[0] = nullptr;
  s->scratch_pair[1] = nullptr;
  s->frame_handover = nullptr;
  return 0;
}

}  // extern "C"
