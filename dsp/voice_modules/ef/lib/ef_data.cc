// The data memory's layout: one walk over the core configuration that either
// adds up the regions' sizes (no memory) or takes them from the cursor and
// initialises their blocks. Both passes take the same steps under the same
// conditions; where the size pass counts more than the layout takes, the
// layout still fits the size the query gave.
#include <cstddef>
#include <cstring>

#include "ef_lib_impl.h"
#include "mm_mic.h"
#include "mmb_calib.h"
#include "vpb_blocks.h"
#include "vpb_level.h"
#include "vpb_suppress.h"

namespace {

constexpr uint32_t kF0Fdaf = 1u << 0;
constexpr uint32_t kF0BiquadA = 1u << 2;
constexpr uint32_t kF0Lec = 1u << 3;
constexpr uint32_t kF0PreProc = 1u << 4;
constexpr uint32_t kF0FullBand = 1u << 6;
constexpr uint32_t kF0Allpass = 1u << 7;
constexpr uint32_t kF0BandStats = 1u << 8;
constexpr uint32_t kF0BandFloor = 1u << 9;
constexpr uint32_t kF0ActDet2 = 1u << 19;
constexpr uint32_t kF0NsGroup = 1u << 23;
constexpr uint32_t kF0CalibAux = 1u << 24;
constexpr uint32_t kF0PatternDet = 1u << 25;
constexpr uint32_t kF0HalfRes = 1u << 26;
constexpr uint32_t kF0Bit29 = 1u << 29;
// A block asking more than this for one region is refused (1).
constexpr uint32_t kBlockMax = 1u << 24;

constexpr uint32_t Round8(uint32_t n) { return (n + 7u) & ~7u; }

// The cursor over the data memory: with no memory it only counts.
class Walk {
 public:
  Walk(uint8_t* mem) : mem_(mem) {}
  bool laying() const { return mem_ != nullptr; }
  uint32_t total() const { return total_; }
  // Takes a region (rounded up to 8 bytes); null in the size pass.
  void* Take(uint32_t n) {
    void* p = laying() ? mem_ + total_ : nullptr;
    total_ += Round8(n);
    return p;
  }
  void Count(uint32_t n) { total_ += n; }
  void Start(uint32_t n) { total_ = n; }

 private:
  uint8_t* mem_;
  uint32_t total_ = 0;
};

int16_t LeadingSignBits(int16_t g) {
  if (g == 0) return 0;
  uint16_t v = static_cast<uint16_t>(g < 0 ? ~g : g);
  int16_t n = 0;
  while ((v & 0x8000u) == 0 && n < 16) {
    v = static_cast<uint16_t>(v << 1);
    ++n;
  }
  return n;
}

// The bytes of the frequency-domain filter's record that its tuning (0x1003)
// fills; the rest keeps the filter's own defaults.
constexpr uint32_t kFdafTuned = 62;
// The canceller's own field holding the second reference history's span.
constexpr int kLecSecondSpan = 202;
static_assert(kFdafTuned <= sizeof(ef_tuning_t::fdaf), "tuning holds them");

// The echo canceller's parameter block: its own fields 0 to 19 as the
// canceller's tuning (PID 4's head) holds them, the rest its defaults, and
// the five path entries of the core configuration. The second history's
// span (field 202, which no tuning carries) is the tap count of the entry
// its paths use, the fifth: left at the defaults' 0 the paths of the second
// band were laid out and run with no taps, its echo never cancelled.
void LecRecord(const ef_core_named_t& c, vpb_lec_cfg_t* out) {
  vpb_lec_default_cfg(out, c.lec.paths[0].taps);
  static_assert(sizeof(c.tun.lec) == 20 * sizeof(int16_t), "twenty own fields");
  std::memcpy(out->f, c.tun.lec, sizeof(c.tun.lec));
  static_assert(sizeof(c.lec.paths) == sizeof(out->path), "path entries of 40 fields");
  std::memcpy(out->path, c.lec.paths, sizeof(out->path));
  out->f[kLecSecondSpan] = c.lec.paths[EF_LEC_PATHS - 1].taps;
}

// Positions in the bin record (PID 0x1001's shape) of what the band blocks
// read: the layout's band count and corner frequency, the band-gain
// parameters and the band noise floor's three.
constexpr uint32_t kBinBandCount = 158;
constexpr uint32_t kBinCorner = 160;
constexpr uint32_t kBinGainSmooth = 240;  // three: a0, a1, gain smoothing
constexpr uint32_t kBinExpBase = 246;
constexpr uint32_t kBinNyquist = 248;
constexpr uint32_t kBinWarpCorner = 250;
constexpr uint32_t kBinWarpScale = 252;
constexpr uint32_t kBinBaseA = 254;
constexpr uint32_t kBinBaseB = 256;
constexpr uint32_t kBinMidShift = 258;
constexpr uint32_t kBinFloor = 260;  // three: a, window length, sub-window count
constexpr uint32_t kBinMidFactor = 266;

int16_t BinField(const ef_core_named_t& c, uint32_t pos) {
  int16_t v;
  std::memcpy(&v, c.tun.bins + pos, 2);
  return v;
}

// The band-gain block's parameter record: its three smoothing factors, per
// band the minimum gain (the second 16-bit table), the noise-window factor
// (the first 16-bit table) and the reference level (the 32-bit table), then
// the layout's weight parameters and the mid-band correction.
void BandRecord(const ef_core_named_t& c, int32_t bands, vpb_band_cfg_t* out) {
  std::memset(out, 0, sizeof(*out));
  int16_t* f = out->f;
  for (int i = 0; i < 3; ++i) f[i] = BinField(c, kBinGainSmooth + 2 * i);
  const int32_t n = bands < 0 ? 0 : (bands > EF_BAND_TABLE ? EF_BAND_TABLE : bands);
  for (int32_t b = 0; b < n; ++b) {
    f[3 + b] = c.tun.band16b[b];
    f[1540 + b] = c.tun.band16a[b];
  }
  static_assert(3078 + 2 * EF_BAND_TABLE <= 6152, "reference levels end before the parameters");
  std::memcpy(&f[3078], c.tun.band32, 4u * static_cast<uint32_t>(n));
  f[6152] = BinField(c, kBinWarpCorner);
  f[6153] = BinField(c, kBinWarpScale);
  f[6154] = BinField(c, kBinBaseA);
  f[6155] = BinField(c, kBinBaseB);
  f[6156] = BinField(c, kBinExpBase);
  f[6157] = BinField(c, kBinMidShift);
  f[6158] = BinField(c, kBinNyquist);
  f[6159] = BinField(c, kBinMidFactor);
}

// The size pass builds the band layout here: its band count and bin map size
// the statistics and the floor tracker. Size queries of the library run one
// at a time on the adapter's parameter path.
vpb_band_layout_t g_size_layout;

// The noise update's longest minimum window and its input scale (Q13,
// applied twice), fields of the noise-suppression record.
constexpr int kMcraWindowMax = 127;
constexpr int kMcraInScale = 142;

// The noise-suppression group's records from the main tuning (PID 6) in
// its payload shape: the suppression control record's fields from byte 180
// to 452 and the noise-suppression record's from 456 to 680, each from its
// first field on; the front block's tonal part from bytes 160 to 176 at the
// same place of its record. Fields no payload fills stay 0.
void NsRecords(const ef_core_named_t& c, efnn_feature_params_t* front, vpb_nsctl_cfg_t* ctl,
               vpb_ns_cfg_t* ns) {
  const uint8_t* m = c.tun.main;
  std::memset(front, 0, sizeof(*front));
  std::memset(ctl, 0, sizeof(*ctl));
  std::memset(ns, 0, sizeof(*ns));
  static_assert(offsetof(efnn_feature_params_t, tonal) == 160, "tonal part at byte 160");
  std::memcpy(reinterpret_cast<uint8_t*>(front) + 160, m + 160, 178 - 160);
  static_assert((454 - 180) / 2 <= VPB_NSCTL_CFG_FIELDS, "control fields fit");
  std::memcpy(ctl->f, m + 180, 454 - 180);
  static_assert((682 - 456) / 2 <= VPB_NS_CFG_FIELDS, "suppression fields fit");
  std::memcpy(ns->f, m + 456, 682 - 456);
  // The minima-controlled noise update's tuning lies past the fields the
  // payloads fill: its own defaults (a record of zeros never smooths), with
  // minimum windows of at most 90 frames. The minimum rises only when a
  // window ends and holds the lowest of the last two windows, so a noise
  // that grows takes up to two windows to follow, and a steady sound that
  // lasts two windows counts as noise. The echo canceller, on a far
  // reference that never pauses (far noise), takes 2-6 dB of the near noise
  // below 1 kHz with the echo; with windows of 125 frames the estimate
  // stayed that low 4-5 s after the far end, the primary's noise 3 dB louder
  // than after far speech. 90 frames follow it within 2 s and keep a steady
  // tone of 3 s within 2.2 dB (60 frames: 6 dB under). The input scale of
  // 1.1 (+0.8 dB on the noise): at unity the estimate sat 1-1.5 dB under the
  // noise (0.9-1.4 dB in the scenes with speech and noise), now within
  // 0.7 dB, the noise 1.3 dB further down and the near speech 0.3 dB.
  vpb_mcra_defaults(ns);
  ns->f[kMcraWindowMax] = 90;
  ns->f[kMcraInScale] = 9000;
}

// The speech state's normalisation trackers: the upper ones of modes 1 to 3
// and the lower ones of modes 1 and 2, their settings at these bytes of the
// control configuration (the speech tuning).
constexpr int32_t kSpeechTrackers = 5;
constexpr int32_t kSpeechTrackerAt[kSpeechTrackers] = {474, 514, 406, 454, 494};
static_assert(514 + sizeof(vpb_minstat_cfg_t) <= sizeof(vpb_nsctl_cfg_t), "settings in the record");

bool TrackerUsable(const vpb_minstat_cfg_t& t) {
  return t.first_bin >= 0 && t.last_bin >= t.first_bin && t.last_bin < VPB_MINSTAT_MAX_BINS &&
         t.n_sub > 0 && t.sub_len > 0;
}

// The speech state: cleared, its features on, its level the control
// record's moded detector's tracker, its normalisation gain unity (Q13) and
// each usable tracker laid out in `mem` (a tracker without usable settings
// stays null, and its mode keeps its last output).
void SpeechState(const vpb_nsctl_state_t* ctl, const vpb_minstat_cfg_t* cfg, uint8_t* mem,
                 efnn_speech_state_t* st) {
  std::memset(st, 0, sizeof(*st));
  st->feature_on = 1;
  st->direction_on = 1;
  st->level_tracker = ctl->vad_tracker;
  st->nf_gain = 8192;
  st->nf_trk_len = 1;
  for (int32_t i = 0; i < kSpeechTrackers; ++i) {
    if (!TrackerUsable(cfg[i]) || mem == nullptr) continue;
    auto* t = reinterpret_cast<vpb_minstat_state_t*>(mem);
    vpb_minstat_init(&cfg[i], t);
    mem += Round8(vpb_minstat_init(&cfg[i], nullptr));
    if (i < 3) {
      st->nf_upper_trk[i] = t;
    } else {
      st->nf_lower_trk[i - 3] = t;
    }
  }
}

// The spatial filter's fields behind the noise-suppression record: its two
// tables of complex weights (fields 784 and 1812, 257 pairs of 32-bit
// values each) from the record's two 2048-byte tables (PID 13), which hold
// the first 256 pairs of each; the last pair, the bands and the blocking
// steps that follow stay 0.
void SpatialFields(const ef_core_named_t& c, const vpb_ns_cfg_t& ns, int16_t* f) {
  std::memcpy(f, ns.f, sizeof(ns.f));
  std::memset(f + VPB_NS_CFG_FIELDS, 0, 2u * (EF_SP_CFG_FIELDS - VPB_NS_CFG_FIELDS));
  static_assert(sizeof(c.tun.ns_tables) == 2 * 2048, "two tables");
  static_assert(EF_SP_W_REF_TAB == VPB_NS_CFG_FIELDS, "the tables follow the record");
  std::memcpy(f + EF_SP_W_REF_TAB, c.tun.ns_tables, 2048);
  std::memcpy(f + EF_SP_W_FIX_TAB, c.tun.ns_tables + 2048, 2048);
}

// The auxiliary block's region: cleared, its 16-byte anchor first, the
// block's working memory after it. The block keeps its parameter record in
// its own state (in the header), which receives the block's defaults.
int32_t AuxMemSetup(efnn_lvd_t* aux, void* region, uint32_t size) {
  std::memset(region, 0, size);
  if (aux->memory_need - 32 > static_cast<int32_t>(size)) return 1;
  auto* anchor = static_cast<uint8_t*>(region);  // the cursor keeps 8-byte alignment
  int32_t work = 0, got = 0;
  int32_t r = efnn_lvd_get(aux, &work, 32, 4, &got);
  if (r != 0) return r;
  r = efnn_lvd_set_memory(aux, anchor + 16, work);
  if (r != 0) return r;
  if (16u + static_cast<uint32_t>(work) > size) {
    aux->anchor.work = nullptr;
    return 1;
  }
  return efnn_lvd_defaults(aux);
}

// The walk's stream values, read once, and where it lays the memory out.
struct WalkState {
  ef_core_named_t& c;
  uint8_t* mem;
  Walk& w;
  ef_data_named_t* h;
  uint32_t f0;
  int32_t near, far, outs;
  int16_t refs, combine, far_used;
  int32_t rc, io_outs, d;
  bool half;
  int32_t bins, fft_len;
  bool level_gate;
};

// Look-ahead lines and microphone gains.
int32_t LayOutLookAhead(WalkState& lw) {
  ef_core_named_t& c = lw.c;
  Walk& w = lw.w;
  ef_data_named_t* h = lw.h;
  const int32_t near = lw.near;
  const int32_t rc = lw.rc;
  const int32_t d = lw.d;
  for (int i = 0; i < near && d > 0; ++i) {
    const uint32_t bytes = 2u * static_cast<uint32_t>(rc * (d + 161));
    auto* line = static_cast<int16_t*>(w.Take(bytes));
    if (h != nullptr) h->look_ahead_end[i] = line + bytes / 2;
  }
  if (h != nullptr) {
    h->look_ahead = static_cast<int16_t>(d);
    for (int i = 0; i < near; ++i) {
      const int16_t g = c.mic_gain_q13[i];
      const int16_t s = g == 0 ? 0 : static_cast<int16_t>(LeadingSignBits(g) - 1);
      const int32_t v = static_cast<int32_t>(g) * (1 << s);
      h->mic_gain_mant[i] = static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
      h->mic_gain_exp[i] = static_cast<int16_t>(4 - s);
    }
  }
  return 0;
}

// Band split and merge states.
int32_t LayOutBandSplit(WalkState& lw) {
  ef_core_named_t& c = lw.c;
  Walk& w = lw.w;
  ef_data_named_t* h = lw.h;
  const uint32_t f0 = lw.f0;
  const int32_t near = lw.near;
  const int32_t outs = lw.outs;
  const int16_t refs = lw.refs;
  const int32_t rc = lw.rc;
  const int32_t io_outs = lw.io_outs;
  const bool extra = (f0 & kF0FullBand) != 0 && rc <= 2;
  auto take_split = [&](void** slot, uint32_t bytes) {
    void* p = w.Take(bytes);
    if (h != nullptr && slot != nullptr) *slot = p;
  };
  auto per_channel = [&](uint32_t near_b, uint32_t out_b, uint32_t ref_b, uint32_t merge_b) {
    for (int i = 0; i < near; ++i) take_split(h ? &h->split_near[i] : nullptr, near_b);
    for (int i = 0; i < outs && out_b != 0; ++i) take_split(h ? &h->split_out[i] : nullptr, out_b);
    for (int i = 0; i < refs; ++i) take_split(h ? &h->split_ref[i] : nullptr, ref_b);
    if (extra) take_split(h ? &h->split_extra : nullptr, near_b);
    for (int i = 0; i < io_outs; ++i) take_split(h ? &h->merge[i] : nullptr, merge_b);
  };
  const bool allpass = (f0 & kF0Allpass) != 0;
  if (rc == 2) {
    if (allpass) {
      per_channel(48, 48, 48, 48);
    } else {
      per_channel(256, 0, 256, 128);
    }
  } else if (rc == 4) {
    if (allpass) {
      per_channel(136, 136, 136, 48);
    } else {
      for (int i = 0; i < near + 2; ++i) {
        take_split(h && i < EF_MAX_NEAR ? &h->split_near[i] : nullptr, 640);
      }
      for (int i = 0; i < refs; ++i) take_split(h ? &h->split_ref[i] : nullptr, 640);
      for (int i = 0; i < io_outs; ++i) take_split(h ? &h->merge[i] : nullptr, 640);
    }
  } else if (rc == 6) {
    for (int i = 0; i < near; ++i) take_split(h ? &h->split_near[i] : nullptr, 968);
    for (int i = 0; i < refs; ++i) take_split(h ? &h->split_ref[i] : nullptr, 968);
    take_split(h ? &h->split_primary_extra : nullptr, 576);
    for (int i = 0; i < io_outs; ++i) {
      take_split(h ? &h->merge[i] : nullptr, 584);
      if (c.out_map[i < 4 ? i : 3] == c.primary_mic) {
        take_split(h ? &h->merge_primary_extra[i] : nullptr, 576);
      }
    }
  }
  return 0;
}

// Near biquad banks: A with bit 2, B always.
int32_t LayOutNearBiquads(WalkState& lw) {
  ef_core_named_t& c = lw.c;
  Walk& w = lw.w;
  ef_data_named_t* h = lw.h;
  const uint32_t f0 = lw.f0;
  const int32_t near = lw.near;
  const int32_t rc = lw.rc;
  static_assert(sizeof(ef_biquad_bank_cfg_t) == sizeof(h->biquad_a_cfg), "the whole record");
  auto bank = [&](const ef_biquad_bank_cfg_t& rec, void** slot, uint8_t* copy) {
    if (rec.sections < 0 || rec.sections > EF_BIQUAD_MAX_SECTIONS) return false;
    void* p = w.Take(12u * static_cast<uint32_t>(rec.sections) * static_cast<uint32_t>(near));
    if (h != nullptr) {
      *slot = p;
      std::memcpy(copy, &rec, sizeof(rec));
    }
    return true;
  };
  if ((f0 & kF0BiquadA) != 0) {
    if (!bank(c.near_biquad[0], h ? &h->biquad_a : nullptr, h ? h->biquad_a_cfg : nullptr)) {
      return 2;
    }
    if (h != nullptr && rc == 2) {
      static constexpr int32_t kHighPass[5] = {0x3E0CB800, static_cast<int32_t>(0x83E87800u),
                                               0x3E0CB800, static_cast<int32_t>(0x83FAC000u),
                                               0x3C29B800};
      std::memcpy(h->hpf_builtin, kHighPass, sizeof(kHighPass));
    }
  }
  if (!bank(c.near_biquad[1], h ? &h->biquad_b : nullptr, h ? h->biquad_b_cfg : nullptr)) return 2;
  return 0;
}

// Far high-pass.
int32_t LayOutFarHighPass(WalkState& lw) {
  ef_core_named_t& c = lw.c;
  Walk& w = lw.w;
  ef_data_named_t* h = lw.h;
  const int32_t far = lw.far;
  if (c.far_hpf_enable != 0) {
    void* st = w.Take(12u * static_cast<uint32_t>(far));
    void* coefs = w.Take(104);
    if (h != nullptr) {
      h->far_hpf_state = st;
      h->far_hpf_coefs = coefs;
      vpb_biquad_coef_interp(c.far_hpf_hz, static_cast<int32_t*>(coefs));
    }
  }
  return 0;
}

// The time-domain echo canceller: full band on 320-sample frames with
// bit 6 up to 16000 Hz (at 8000 Hz through the resampler bank), else on
// 160-sample blocks, one per band block; then the frequency-domain filter
// and the delay lines of the references after the combined one.
int32_t LayOutEchoCanceller(WalkState& lw) {
  ef_core_named_t& c = lw.c;
  uint8_t* mem = lw.mem;
  Walk& w = lw.w;
  ef_data_named_t* h = lw.h;
  const uint32_t f0 = lw.f0;
  const int32_t near = lw.near;
  const int16_t refs = lw.refs;
  const int16_t combine = lw.combine;
  const int16_t far_used = lw.far_used;
  const int32_t rc = lw.rc;
  const int32_t d = lw.d;
  const int32_t bins = lw.bins;
  if ((f0 & kF0Lec) != 0) {
    const bool full = (f0 & kF0FullBand) != 0 && rc <= 2;
    const int32_t blocks = full ? 1 : rc;
    const int32_t frame = full ? 320 : 160;
    vpb_lec_cfg_t lec_local;
    vpb_lec_cfg_t* lcfg = h != nullptr ? &h->lec_cfg : &lec_local;
    LecRecord(c, lcfg);
    const int32_t n =
        vpb_lec_init(lcfg, nullptr, near, blocks, combine, far_used, d, 2, frame, full ? 1 : 0);
    if (n < 0) return 1;
    void* p = w.Take(static_cast<uint32_t>(n));
    if (h != nullptr) {
      if (vpb_lec_init(lcfg, static_cast<vpb_lec_state_t*>(p), near, blocks, combine, far_used, d,
                       2, frame, full ? 1 : 0) != 0) {
        return 1;
      }
      h->lec = p;
    }
    if (full && rc == 1 && (f0 & kF0Fdaf) == 0) {
      if (h != nullptr) h->cursor = w.total();
      const int32_t b = ef_rsmp_bank_setup(mem, near, combine, far_used, w.laying() ? 1 : 0);
      if (b < 0) return 1;
      w.Count(Round8(static_cast<uint32_t>(b)));
    }
    if ((f0 & kF0Fdaf) != 0) {
      vpb_fdaf_cfg_t fdaf_local;
      vpb_fdaf_cfg_t* fcfg = h != nullptr ? &h->fdaf_cfg : &fdaf_local;
      vpb_fdaf_default_cfg(fcfg);
      std::memcpy(fcfg->w, c.tun.fdaf, kFdafTuned);
      const int32_t m = vpb_fdaf_init(fcfg, nullptr, near, 1, bins, bins);
      if (m < 0) return 1;
      void* q = w.Take(static_cast<uint32_t>(m));
      if (h != nullptr) {
        if (vpb_fdaf_init(fcfg, static_cast<vpb_fdaf_state_t*>(q), near, 1, bins, bins) != 0) {
          return 1;
        }
        h->fdaf = q;
      }
    }
    if (c.look_ahead > 0) {
      const uint32_t line = (2u * static_cast<uint32_t>(c.look_ahead) + 329u) & ~7u;
      for (int r = 1; r < refs; ++r) {
        for (int b = 0; b < blocks; ++b) {
          auto* p2 = static_cast<int16_t*>(w.Take(line));
          if (h != nullptr) h->ref_delay[r][b] = p2;
        }
      }
    }
  }
  return 0;
}

// Time-domain frame buffers.
int32_t LayOutFrameBuffers(WalkState& lw) {
  Walk& w = lw.w;
  ef_data_named_t* h = lw.h;
  const int32_t near = lw.near;
  const int32_t outs = lw.outs;
  const int16_t refs = lw.refs;
  const int32_t rc = lw.rc;
  if (rc < 6) {
    const uint32_t m = static_cast<uint32_t>(rc < 2 ? rc : 2) * 320u;
    const uint32_t out_bytes = static_cast<uint32_t>(outs * near * rc) * 320u;
    if (w.laying()) {
      for (int i = 0; i < 2 + refs; ++i) h->frame_buf[i] = w.Take(m);
      h->frame_buf[4] = w.Take(out_bytes);
    } else {
      w.Count(static_cast<uint32_t>(near * rc) * 320u + m * static_cast<uint32_t>(refs + 1) +
              out_bytes);
    }
  } else {
    int k = 0;
    auto buf = [&](uint32_t n) {
      void* p = w.Take(n);
      if (h != nullptr && k < 16) h->frame_buf[k] = p;
      ++k;
    };
    for (int i = 0; i < near; ++i) buf(640);
    buf(640);
    for (int i = 0; i < refs; ++i) buf(640);
    for (int i = 0; i < outs; ++i) buf(1280);
    buf(1920);
    buf(3840);
    buf(1936);
  }
  return 0;
}

// With bits 3 and 8 the band layout, the band statistics with the
// gain ceiling's 8 bytes after them and the weight tables in the header;
// with bit 9 the band noise floor tracker on the same layout (laid out
// for it when bits 3 and 8 are not both set).
int32_t LayOutBandStatistics(WalkState& lw) {
  ef_core_named_t& c = lw.c;
  Walk& w = lw.w;
  ef_data_named_t* h = lw.h;
  const uint32_t f0 = lw.f0;
  const int32_t rc = lw.rc;
  const int32_t fft_len = lw.fft_len;
  const bool band_stats = (f0 & kF0Lec) != 0 && (f0 & kF0BandStats) != 0;
  const bool band_floor = (f0 & kF0BandFloor) != 0;
  if (band_stats || band_floor) {
    static_assert(sizeof(vpb_band_layout_t) == 12312, "the band layout is 12312 bytes");
    int16_t lcfg_local[2];
    int16_t* lcfg = h != nullptr ? h->band_layout_cfg : lcfg_local;
    std::memcpy(&lcfg[0], c.tun.bins + kBinBandCount, 2);
    std::memcpy(&lcfg[1], c.tun.bins + kBinCorner, 2);
    void* p = w.Take(sizeof(vpb_band_layout_t));
    auto* lay = h != nullptr ? static_cast<vpb_band_layout_t*>(p) : &g_size_layout;
    if (vpb_band_layout_init(lcfg, lay, rc, fft_len) != 0) return 1;
    if (h != nullptr) h->band_layout = lay;
    if (band_stats) {
      int16_t warp[2];
      std::memcpy(&warp[0], c.tun.bins + kBinWarpCorner, 2);
      std::memcpy(&warp[1], c.tun.bins + kBinWarpScale, 2);
      const int32_t wb = vpb_trifb_build(warp[0], warp[1], nullptr, lay->band_of_bin, lay->n_bins);
      if (wb < 0) return 1;
      const uint32_t n = VPB_BAND_STATS_FIXED_BYTES + Round8(static_cast<uint32_t>(wb)) + 8u;
      void* q = w.Take(n);
      if (h != nullptr) {
        BandRecord(c, lay->n_bands, &h->band_cfg);
        if (vpb_band_stats_init(&h->band_cfg, q, lay) != 0) return 1;
        vpb_band_layout_weights(lay, &h->band_cfg, h->band_set_a, h->band_set_b, &h->band_exp_word);
        h->band_stats = q;
        h->gain_ceiling = reinterpret_cast<int16_t*>(static_cast<uint8_t*>(q) + n - 8);
        vpb_gain_ceiling_init(0, h->gain_ceiling);
      }
    }
    if (band_floor) {
      int16_t prm_local[3];
      int16_t* prm = h != nullptr ? h->band_floor_prm : prm_local;
      std::memcpy(prm, c.tun.bins + kBinFloor, 6);
      const int32_t n = vpb_band_floor_init(prm, nullptr, lay);
      if (n < 0) return 1;
      void* q = w.Take(static_cast<uint32_t>(n));
      if (h != nullptr) {
        if (vpb_band_floor_init(prm, q, lay) != 0) return 1;
        h->band_floor = q;
      }
    }
  }
  return 0;
}

// What the frame process needs to know.
int32_t SetFrameValues(WalkState& lw) {
  ef_data_named_t* h = lw.h;
  const int32_t near = lw.near;
  const int32_t far = lw.far;
  const int32_t outs = lw.outs;
  const int32_t io_outs = lw.io_outs;
  const int32_t bins = lw.bins;
  const int32_t fft_len = lw.fft_len;
  if (h != nullptr) {
    h->bins = static_cast<int16_t>(bins);
    h->fft_len = static_cast<int16_t>(fft_len);
    h->near_channels = static_cast<int16_t>(near);
    h->far_channels = static_cast<int16_t>(far);
    h->out_channels = static_cast<int16_t>(outs);
    h->io_outputs = static_cast<int16_t>(io_outs);
  }
  return 0;
}

// With bit 4 the pre-processing block (the main tuning's bytes 28 to
// 156) for 160-sample frames and its companion state at 50 Hz.
int32_t LayOutPreProcessing(WalkState& lw) {
  ef_core_named_t& c = lw.c;
  Walk& w = lw.w;
  ef_data_named_t* h = lw.h;
  const uint32_t f0 = lw.f0;
  const int32_t near = lw.near;
  if ((f0 & kF0PreProc) != 0) {
    mm_mic_corr_params_t prm;
    mm_steered_hpf_params_t hpf;
    ef_preproc_settings(&c, &prm, &hpf);
    if (prm.prefilter.count < 0 || prm.prefilter.count > VPB_BIQUAD_MAX_SECTIONS) return 2;
    const int32_t n = mm_mic_corr_init(&prm, nullptr, 160, near);
    if (n <= 0) return 1;
    void* p = w.Take(static_cast<uint32_t>(n));
    void* q = w.Take(64);
    if (h != nullptr) {
      if (mm_mic_corr_init(&prm, static_cast<mm_mic_corr_t*>(p), 160, near) != 0) return 1;
      // Four channels at most: the part of the state in use fits 64 bytes.
      static_assert(offsetof(mm_steered_hpf_t, mem) + 2 * 4 * sizeof(int32_t) <= 64, "fits");
      mm_steered_hpf_init(nullptr, static_cast<mm_steered_hpf_t*>(q), near);
      h->preproc = p;
      h->preproc_companion = q;
    }
  }
  return 0;
}

// The activity detector from the bin record's first 14 fields, and a
// second one from the main tuning's.
int32_t SetUpActivityDetectors(WalkState& lw) {
  ef_core_named_t& c = lw.c;
  Walk& w = lw.w;
  ef_data_named_t* h = lw.h;
  const uint32_t f0 = lw.f0;
  const bool level_gate = lw.level_gate;
  if (h != nullptr) {
    vpb_actdet_cfg_t a;
    std::memcpy(a.c, c.tun.bins, sizeof(a.c));
    static_assert(sizeof(vpb_actdet_state_t) <= sizeof(h->actdet), "detector fits its slot");
    if (vpb_actdet_set_cfg(&a, reinterpret_cast<vpb_actdet_state_t*>(h->actdet)) != 0) return 1;
  }
  if ((f0 & kF0ActDet2) != 0 || level_gate) {
    void* p = w.Take(136);
    if (h != nullptr) {
      h->actdet2 = p;
      vpb_actdet_cfg_t a;
      std::memcpy(a.c, c.tun.main, sizeof(a.c));
      if (vpb_actdet_set_cfg(&a, static_cast<vpb_actdet_state_t*>(p)) != 0) return 1;
    }
  }
  return 0;
}

// Spectrum buffers.
int32_t LayOutSpectra(WalkState& lw) {
  Walk& w = lw.w;
  ef_data_named_t* h = lw.h;
  const uint32_t f0 = lw.f0;
  const int32_t near = lw.near;
  const int16_t refs = lw.refs;
  const int32_t spec_ch = near > 2 ? near : 2;
  for (int i = 0; i < spec_ch; ++i) {
    void* a = w.Take(2056);
    void* b = w.Take(2056);
    void* s = w.Take(4112);
    if (h != nullptr) {
      h->spectrum[i][0] = a;
      h->spectrum[i][1] = b;
      h->spectrum[i][2] = s;
    }
  }
  if ((f0 & kF0Lec) != 0 && (f0 & (kF0Fdaf | kF0BandStats)) != 0) {
    for (int i = 1; i < refs; ++i) {
      void* p = w.Take(2056);
      if (h != nullptr) h->spectrum_ref[i] = p;
    }
  }
  return 0;
}

// The microphone gain calibrator, when its enable word's bit 12 and
// feature bit 24 are set.
int32_t LayOutCalibrator(WalkState& lw) {
  ef_core_named_t& c = lw.c;
  Walk& w = lw.w;
  ef_data_named_t* h = lw.h;
  const uint32_t f0 = lw.f0;
  if ((c.calib.enable_word & EF_CALIB_ENABLE) != 0 && (f0 & kF0CalibAux) != 0) {
    mmb_mem_size_t need = {0, 0};
    if (mmb_get_mem_size(&c.calib.rec, &need) != 0) return 1;
    void* p = w.Take(need.size);
    if (h != nullptr) {
      mmb_state_t* st = nullptr;
      if (mmb_init(&st, &c.calib.rec, p, Round8(need.size)) != 0) return 1;
      h->calib = st;
    }
  }
  return 0;
}

// The level gate's tracker, from the 0x100B record.
int32_t LayOutLevelTracker(WalkState& lw) {
  ef_core_named_t& c = lw.c;
  Walk& w = lw.w;
  ef_data_named_t* h = lw.h;
  const bool level_gate = lw.level_gate;
  if (level_gate) {
    static_assert(sizeof(vpb_actgate_state_t) <= 80, "tracker fits its region");
    static_assert(sizeof(vpb_actgate_prm_t) <= sizeof(c.tun.level_gate), "record holds it");
    void* p = w.Take(80);
    if (h != nullptr) {
      h->level_track = p;
      vpb_actgate_prm_t prm;
      std::memcpy(&prm, c.tun.level_gate, sizeof(prm));
      vpb_level_track_init(&prm, static_cast<vpb_actgate_state_t*>(p));
    }
  }
  return 0;
}

// The bit-29 block from its 154-value record, unless the spectrum is
// halved.
int32_t LayOutBit29Block(WalkState& lw) {
  ef_core_named_t& c = lw.c;
  Walk& w = lw.w;
  ef_data_named_t* h = lw.h;
  const uint32_t f0 = lw.f0;
  const bool half = lw.half;
  if ((f0 & kF0Bit29) != 0 && !half) {
    static_assert(sizeof(efnn_tonal_cfg_t) == sizeof(c.tun.bit29), "the record is 154 values");
    const auto* tcfg = reinterpret_cast<const efnn_tonal_cfg_t*>(c.tun.bit29);
    const int32_t n = efnn_tonal_init(tcfg, nullptr, 0);
    if (n < 0) return 1;
    void* p = w.Take(static_cast<uint32_t>(n));
    if (h != nullptr) {
      if (efnn_tonal_init(tcfg, p, static_cast<int32_t>(Round8(static_cast<uint32_t>(n)))) != 0) {
        return 1;
      }
      h->bit29 = p;
    }
  }
  return 0;
}

// The noise-suppression group: its front block, the suppression
// control record and the noise-suppression state (mode 6, no control
// parameters), at double resolution above 8000 Hz; a third microphone
// adds a region of the state's work size.
int32_t LayOutNsGroup(WalkState& lw) {
  ef_core_named_t& c = lw.c;
  Walk& w = lw.w;
  ef_data_named_t* h = lw.h;
  const uint32_t f0 = lw.f0;
  const int32_t near = lw.near;
  const int32_t rc = lw.rc;
  const int32_t fft_len = lw.fft_len;
  if ((f0 & kF0NsGroup) != 0) {
    const int32_t dbl = rc > 1 ? 1 : 0;
    efnn_feature_params_t front_local;
    vpb_nsctl_cfg_t ctl_local;
    vpb_ns_cfg_t ns_local;
    efnn_feature_params_t* front = h != nullptr ? &h->ns_front_prm : &front_local;
    vpb_nsctl_cfg_t* ctl = h != nullptr ? &h->nsctl_cfg : &ctl_local;
    vpb_ns_cfg_t* nsc = h != nullptr ? &h->ns_cfg : &ns_local;
    NsRecords(c, front, ctl, nsc);
    const int32_t a = efnn_feature_set_init(front, nullptr, dbl, fft_len);
    if (a < 0) return 1;
    const uint32_t b = vpb_nsctl_init(ctl, nullptr, dbl, fft_len);
    const uint32_t n = vpb_ns_init(nsc, nullptr, nullptr, dbl, fft_len, 6);
    if (b > kBlockMax || n > kBlockMax) return 1;
    void* pa = w.Take(static_cast<uint32_t>(a));
    void* pb = w.Take(b);
    void* pn = w.Take(n);
    void* px = nullptr;
    if (near == 3) px = w.Take(dbl != 0 ? 159632u : 80272u);
    void* pm = w.Take(static_cast<uint32_t>(Round8(sizeof(ef_pf_mags_t))));
    // The spatial filter's record and its calls' work area, with a pair.
    const bool spatial = near >= 2 && (f0 & kF0CalibAux) != 0;
    // The speech state's normalisation trackers, each whose settings in the
    // control configuration are usable.
    vpb_minstat_cfg_t trk_cfg[kSpeechTrackers];
    uint32_t trk_bytes = 0;
    for (int32_t i = 0; i < kSpeechTrackers; ++i) {
      std::memcpy(&trk_cfg[i], reinterpret_cast<const uint8_t*>(ctl->f) + kSpeechTrackerAt[i],
                  sizeof(trk_cfg[i]));
      if (TrackerUsable(trk_cfg[i])) trk_bytes += Round8(vpb_minstat_init(&trk_cfg[i], nullptr));
    }
    if (trk_bytes > kBlockMax) return 1;
    void* pt = trk_bytes != 0 ? w.Take(trk_bytes) : nullptr;
    void* ps = spatial ? w.Take(static_cast<uint32_t>(sizeof(ef_spatial_state_t))) : nullptr;
    void* pw = spatial ? w.Take(static_cast<uint32_t>(sizeof(ef_spatial_work_t))) : nullptr;
    void* pc = spatial ? w.Take(2u * EF_SP_CFG_FIELDS) : nullptr;
    if (h != nullptr) {
      if (efnn_feature_set_init(front, static_cast<efnn_feature_set_t*>(pa), dbl, fft_len) != 0 ||
          vpb_nsctl_init(ctl, pb, dbl, fft_len) != 0 ||
          vpb_ns_init(nsc, pn, nullptr, dbl, fft_len, 6) != 0) {
        return 1;
      }
      h->ns_front = pa;
      h->nsctl = pb;
      h->ns = pn;
      h->ns_bins = static_cast<const vpb_ns_state_t*>(pn)->n_bins;
      h->ns_extra = px;
      h->pf_mags = pm;
      SpeechState(static_cast<const vpb_nsctl_state_t*>(pb), trk_cfg, static_cast<uint8_t*>(pt),
                  &h->speech);
      h->speech_trk = pt;
      h->gain_floor = {0, 0, 4096};
      std::memset(&h->shaping, 0, sizeof(h->shaping));
      h->shaping.bins = static_cast<const vpb_ns_state_t*>(pn)->n_bins;
      if (spatial) {
        std::memset(ps, 0, sizeof(ef_spatial_state_t));
        ef_spatial_attach(static_cast<vpb_ns_state_t*>(pn), static_cast<ef_spatial_state_t*>(ps));
        h->spatial = ps;
        h->spatial_work = pw;
        h->spatial_cfg = static_cast<int16_t*>(pc);
        SpatialFields(c, h->ns_cfg, h->spatial_cfg);
      }
    }
  }
  return 0;
}

// The auxiliary two-microphone block with exactly two microphones:
// sized on a scratch copy of its state, its region m - 25 rounded down to
// 8 bytes.
int32_t LayOutAuxBlock(WalkState& lw) {
  Walk& w = lw.w;
  ef_data_named_t* h = lw.h;
  const uint32_t f0 = lw.f0;
  const int32_t near = lw.near;
  if (near == 2 && (f0 & kF0CalibAux) != 0) {
    static constexpr int32_t kFormat[5] = {8000, 2, 208, 16, 0};
    efnn_lvd_t probe;
    if (efnn_lvd_open(&probe, kFormat) != 0) return 1;
    const int32_t m = probe.memory_need;
    if (m < 25) return 1;
    const uint32_t region = static_cast<uint32_t>(m - 25) & ~7u;
    void* p = w.Take(region);
    if (h != nullptr) {
      if (efnn_lvd_open(&h->aux, kFormat) != 0) return 1;
      if (AuxMemSetup(&h->aux, p, region) != 0) return 1;
      h->aux_region = p;
      h->aux_word = EF_AUX_LAID_OUT;
    }
  }
  return 0;
}

// The level-and-ratio estimator in the header: the 0x1020 record and
// the two fields that follow it.
int32_t SetUpLevelRatio(WalkState& lw) {
  ef_core_named_t& c = lw.c;
  ef_data_named_t* h = lw.h;
  if (h != nullptr) {
    vx_blk_cfg_t b;
    ef_lre_cfg(&c, &b);
    static_assert(sizeof(vx_blk_state_t) <= sizeof(h->level_ratio), "estimator fits its slot");
    vx_blk_init(&b, reinterpret_cast<vx_blk_state_t*>(h->level_ratio));
  }
  return 0;
}

// The neural detector: its runner, block and resampler in a region;
// enabled when the set-up succeeded with an accelerator and a model.
int32_t LayOutNeuralDetector(WalkState& lw) {
  ef_core_named_t& c = lw.c;
  Walk& w = lw.w;
  ef_data_named_t* h = lw.h;
  uint32_t n = 0;
  if (ef_nndet_setup(&c.nd, nullptr, nullptr, 0, &n, 0) != 0) n = 0;
  void* p = n != 0 ? w.Take(n) : nullptr;
  if (h != nullptr) {
    const bool ready = p != nullptr &&
                       ef_nndet_setup(&c.nd, &h->nd, p, n, &n, h->debug_word) == 0 &&
                       c.nd.accel_handle != 0 && c.nd.model_blob != 0;
    h->nd_region = p;
    c.nd.enable = ready ? 1u : 0u;
    c.model_present = c.nd.model_blob != 0 ? 1u : 0u;
  }
  return 0;
}

// Two pattern detectors on 128-point spectra of 40-sample hops; at
// 8000 Hz each runs pattern 3.
int32_t LayOutPatternDetectors(WalkState& lw) {
  Walk& w = lw.w;
  ef_data_named_t* h = lw.h;
  const uint32_t f0 = lw.f0;
  const int32_t rc = lw.rc;
  if ((f0 & kF0PatternDet) != 0) {
    for (int k = 0; k < 2; ++k) {
      efnn_pdet_cfg_t local = {};
      efnn_pdet_cfg_t* pc = h != nullptr ? &h->pdet_cfg[k] : &local;
      pc->rfft = efnn_rfft_cfg_t{128, 40, 40, 0, 40, -1, -1};
      if (rc == 1) pc->mode = 3;
      const int32_t n = efnn_rfft_get_size_or_init(&pc->rfft, nullptr);
      if (n < 0) return 1;
      void* p = w.Take(static_cast<uint32_t>(n));
      if (h != nullptr) {
        efnn_pdet_init(0, &h->pdet[k]);
        std::memset(p, 0, static_cast<size_t>(n));
        if (efnn_rfft_get_size_or_init(&pc->rfft, p) != 0) return 1;
        h->pdet[k].rfft = static_cast<efnn_rfft_t*>(p);
        h->pdet_rfft[k] = p;
      }
    }
  }
  return 0;
}

int32_t Walker(ef_core_cfg_t* cfg, uint8_t* mem, uint32_t* used, const sonvyre_io_cfg_t* io) {
  ef_core_named_t& c = cfg->f;
  const uint32_t f0 = c.flags0;
  const int32_t near = c.near_channels, far = c.far_channels, outs = c.out_channels;
  // 1. Channel set-up.
  if (near < 2 || near > 4 || far < 1 || far > 2 || outs < 1 || outs > 3 ||
      static_cast<uint16_t>(c.primary_mic) > 3) {
    return 2;
  }
  bool seen[EF_MAX_NEAR] = {};
  for (int i = 0; i < near; ++i) {
    const int16_t m = c.in_map[i];
    if (m < 0 || m >= near || seen[m]) return 2;
    seen[m] = true;
  }
  for (int i = 0; i < outs; ++i) {
    if (c.out_map[i] < 0 || c.out_map[i] >= near) return 2;
  }
  // 2. References.
  int16_t refs = 1, combine = 0, far_used = 1;
  if (far == 2) {
    switch (c.lec.ref_mode & 3u) {
      case 2:
        combine = 1;
        far_used = 2;
        break;
      case 1:
        break;
      default:
        refs = 2;
        far_used = 2;
        break;
    }
  }
  const int32_t rc = ef_rate_code(io->sample_rate);
  const int32_t io_outs = static_cast<int32_t>(io->output_ports);
  // 3. Header.
  Walk w(mem);
  w.Start(EF_DATA_HEADER_SIZE);
  ef_data_hdr_t* hdr = reinterpret_cast<ef_data_hdr_t*>(mem);
  ef_data_named_t* h = w.laying() ? &hdr->f : nullptr;
  if (h != nullptr) {
    h->references = refs;
    h->far_combine = combine;
    h->far_used = far_used;
    h->rate_code = static_cast<int16_t>(rc);
  }
  const int32_t d = c.look_ahead < 0 ? -static_cast<int32_t>(c.look_ahead) : 0;
  if (d > EF_LOOK_AHEAD_MAX) return 2;
  const bool half = (f0 & kF0HalfRes) != 0;
  const int32_t bins = (rc == 1 ? 257 : 513) >> (half ? 1 : 0);
  const int32_t fft_len = half ? 256 : 512;
  int16_t gate_field;
  std::memcpy(&gate_field, c.tun.level_gate, sizeof(gate_field));
  const bool level_gate = gate_field != 0;
  WalkState lw{
      .c = c,
      .mem = mem,
      .w = w,
      .h = h,
      .f0 = f0,
      .near = near,
      .far = far,
      .outs = outs,
      .refs = refs,
      .combine = combine,
      .far_used = far_used,
      .rc = rc,
      .io_outs = io_outs,
      .d = d,
      .half = half,
      .bins = bins,
      .fft_len = fft_len,
      .level_gate = level_gate,
  };
  // One step per record of the layout, in the order of the memory.
  int32_t r = 0;
  if ((r = LayOutLookAhead(lw)) != 0 || (r = LayOutBandSplit(lw)) != 0 ||
      (r = LayOutNearBiquads(lw)) != 0 || (r = LayOutFarHighPass(lw)) != 0 ||
      (r = LayOutEchoCanceller(lw)) != 0 || (r = LayOutFrameBuffers(lw)) != 0 ||
      (r = LayOutBandStatistics(lw)) != 0 || (r = SetFrameValues(lw)) != 0 ||
      (r = LayOutPreProcessing(lw)) != 0 || (r = SetUpActivityDetectors(lw)) != 0 ||
      (r = LayOutSpectra(lw)) != 0 || (r = LayOutCalibrator(lw)) != 0 ||
      (r = LayOutLevelTracker(lw)) != 0 || (r = LayOutBit29Block(lw)) != 0 ||
      (r = LayOutNsGroup(lw)) != 0 || (r = LayOutAuxBlock(lw)) != 0 ||
      (r = SetUpLevelRatio(lw)) != 0 || (r = LayOutNeuralDetector(lw)) != 0 ||
      (r = LayOutPatternDetectors(lw)) != 0) {
    return r;
  }
  // 23. End.
  if (h != nullptr) {
    h->debug_word = 0;
    h->cursor = w.total();
  }
  *used = w.total();
  return 0;
}

}  // namespace

extern "C" int32_t ef_rate_code(uint32_t sample_rate) {
  switch (sample_rate) {
    case 16000:
      return 2;
    case 32000:
      return 4;
    case 48000:
      return 6;
    default:
      return 1;
  }
}

extern "C" int32_t ef_rsmp_bank_setup(void* data, int32_t near, int32_t far_first, int32_t far_end,
                                      int32_t mode) {
  vpb_dualrate_alloc_t alloc = {nullptr, nullptr};
  auto* hdr = static_cast<ef_data_hdr_t*>(data);
  if (mode == 1) {
    if (hdr == nullptr) return -1;
    alloc.bump = static_cast<uint8_t*>(data) + hdr->f.cursor;
  }
  const int32_t n = vpb_dualrate_layout(&alloc, near, far_first, far_end, mode);
  if (mode == 1 && n >= 0) {
    hdr->f.rsmp_bank = alloc.bridge;
  }
  return n;
}

extern "C" int32_t ef_lib_setup_data_mem(ef_core_cfg_t* cfg, void* mem, uint32_t mem_size,
                                         uint32_t* used, const sonvyre_io_cfg_t* io) {
  if (cfg == nullptr || io == nullptr || used == nullptr) return 1;
  uint32_t total = 0;
  // The size pass first: nothing is written past the memory.
  const int32_t r = Walker(cfg, nullptr, &total, io);
  if (r != 0 || mem == nullptr) {
    if (r == 0) *used = total;
    return r;
  }
  if (total > mem_size) return 3;
  std::memset(mem, 0, mem_size);
  return Walker(cfg, static_cast<uint8_t*>(mem), used, io);
}

extern "C" int32_t ef_data_layout(ef_lib_t* lib, void* mem, uint32_t* size,
                                  const sonvyre_io_cfg_t* io) {
  uint32_t used = 0;
  const int32_t r = ef_lib_setup_data_mem(&lib->f.cfg, mem, mem == nullptr ? 0 : *size, &used, io);
  if (r != 0) return r;
  if (mem == nullptr) {
    *size = used;
  } else {
    lib->f.data_used = used;
  }
  return 0;
}

// The level-and-ratio estimator's configuration: the 0x1020 record and
// the two fields that follow it.
extern "C" void ef_lre_cfg(const ef_core_named_t* cfg, vx_blk_cfg_t* b) {
  const uint8_t* r = cfg->tun.lre;
  auto word = [r](int i) {
    int32_t v;
    std::memcpy(&v, r + 4 * i, 4);
    return v;
  };
  b->flags = static_cast<uint32_t>(word(0));
  b->target = word(1);
  b->offset = word(2);
  b->peak_w = static_cast<int16_t>(word(3));
  b->valley_w = static_cast<int16_t>(word(4));
  b->ratio_thr = word(5);
  b->rise_w = static_cast<int16_t>(word(6));
  b->fall_w = static_cast<int16_t>(word(7));
  b->gain_offset = word(8);
  b->init_held = cfg->lre_pre[0];
  b->release_w = cfg->lre_pre[1];
}

// The pre-processing block's settings as the main tuning holds them, bytes
// 28 to 159 at their payload positions: the correlation detector's
// pre-filter (section count; the sections' first then second shifts; their
// numerators then denominators), its smoothing and mapping fields, and the
// steered high-pass's step (152) and gain (156).
extern "C" void ef_preproc_settings(const ef_core_named_t* cfg, mm_mic_corr_params_t* corr,
                                    mm_steered_hpf_params_t* hpf) {
  const uint8_t* m = cfg->tun.main;
  const auto h16 = [m](size_t at) {
    int16_t v;
    std::memcpy(&v, m + at, 2);
    return v;
  };
  const auto w32 = [m](size_t at) {
    int32_t v;
    std::memcpy(&v, m + at, 4);
    return v;
  };
  std::memset(corr, 0, sizeof(*corr));
  vpb_biquad_bank_t& bank = corr->prefilter;
  bank.count = w32(28);
  for (int32_t k = 0; k < VPB_BIQUAD_MAX_SECTIONS; ++k) {
    bank.first[k] = static_cast<uint16_t>(h16(32 + 2 * k));
    bank.second[k] = static_cast<uint16_t>(h16(40 + 2 * k));
    for (int32_t j = 0; j < 3; ++j) bank.num[k][j] = w32(60 + 4 * (3 * k + j));
    for (int32_t j = 0; j < 2; ++j) bank.den[k][j] = w32(108 + 4 * (2 * k + j));
  }
  corr->alpha_power = h16(48);
  corr->power_shift = h16(50);
  corr->alpha_rise = h16(52);
  corr->alpha_fall = h16(54);
  corr->gain_other = h16(56);
  corr->gain_self = h16(58);
  corr->map_low = w32(140);
  corr->map_high = w32(144);
  corr->bias = w32(148);
  hpf->cutoff_step = h16(152);
  hpf->cutoff_gain = w32(156);
}
