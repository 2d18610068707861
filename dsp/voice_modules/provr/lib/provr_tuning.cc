// The PRO VR tuning set: its built-in defaults, the payload layouts of the
// tuning blocks (one table drives both the unpack and the read-back), and the
// application of staged blocks.
#include <array>
#include <cstddef>
#include <cstring>

#include "provr_beam.h"
#include "provr_lib_impl.h"

static_assert(sizeof(provr_beam_params_t) == 144 + 2 * 5 * 3 * 256 * 4,
              "72 values of beam-stage parameters, then the steering tables");
static_assert(PROVR_T_BEAM + sizeof(provr_beam_params_t) <= PROVR_TUNING_SIZE,
              "the beam-stage parameters fit the tuning set");

namespace {

// One run of bytes of a block's payload and where it lives in the tuning set.
struct Field {
  uint16_t id;
  uint16_t payload;  // byte position in the payload
  uint16_t tuning;   // byte position in the tuning set
  uint16_t bytes;
};

constexpr uint16_t Dir(uint16_t value) { return PROVR_T_DIRECTION + 2 * value; }
constexpr uint16_t Fd(uint16_t value) { return PROVR_T_LEC_FD_PARAMS + 2 * value; }

// Blocks whose layout is transcribed here. Bytes of a payload not listed are
// reserved: the unpack ignores them and the read-back writes 0.
constexpr Field kFields[] = {
    // Block 2: feature flags, input gains, calibration values, output makeup
    // gain and the core control word.
    {2, 0, PROVR_T_FLAGS, 4},
    {2, 4, PROVR_T_INPUT_GAINS, 8},
    {2, 12, PROVR_T_CALIB_VALUES, 8},
    {2, 20, PROVR_T_MAKEUP, 2},
    {2, 24, Dir(176), 4},
    // Block 11: six values of the direction tuning.
    {11, 0, Dir(298), 2},
    {11, 2, Dir(300), 2},
    {11, 4, Dir(315), 2},
    {11, 6, Dir(321), 2},
    {11, 8, Dir(297), 2},
    {11, 10, Dir(316), 2},
    // Block 0x1003: the frequency-domain echo canceller.
    {0x1003, 0, Fd(0), 4},
    {0x1003, 4, Fd(34), 4},
    {0x1003, 8, Fd(38), 4},
    {0x1003, 12, Fd(42), 4},
    {0x1003, 16, Fd(6), 10},
    {0x1003, 26, Fd(5), 2},
    {0x1003, 28, Fd(11), 4},
    {0x1003, 32, Fd(14), 8},
    {0x1003, 40, Fd(20), 2},
    {0x1003, 42, Fd(22), 2},
    {0x1003, 44, Fd(26), 2},
    {0x1003, 46, Fd(28), 2},
    {0x1003, 48, Fd(40), 2},
    {0x1003, 50, Fd(49), 2},
    {0x1003, 52, Fd(46), 2},
    {0x1003, 54, Fd(52), 2},
    {0x1003, 56, Fd(55), 2},
    {0x1003, 58, Fd(58), 4},
    // Block 0x1007: the double-talk control word.
    {0x1007, 0, PROVR_T_DOUBLE_TALK, 4},
    // Block 0x100B: microphone-break values 0-5 and the 32-bit values at 6, 8.
    {0x100B, 0, PROVR_T_MIC_BREAK, 20},
};

bool Transcribed(uint32_t id) {
  if (id == 0x1005) return true;
  for (const Field& f : kFields) {
    if (f.id == id) return true;
  }
  return false;
}

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

void Clamp16(uint8_t* t, uint32_t pos, int32_t lo, int32_t hi) {
  provr_wr16(t, pos, Clamp(provr_rd16(t, pos), lo, hi));
}

int32_t Unpack(uint8_t* t, uint32_t id, const uint8_t* p) {
  if (id == 0x1005) {
    int32_t d;
    std::memcpy(&d, p, 4);
    provr_wr16(t, PROVR_T_REF_DELAY, Clamp(d, -2048, 2048));
    return 0;
  }
  if (!Transcribed(id)) return 1;
  for (const Field& f : kFields) {
    if (f.id == id) std::memcpy(t + f.tuning, p + f.payload, f.bytes);
  }
  return 0;
}

uint8_t* Slot(provr_lib_t* lib, uint32_t id) {
  provr_lib_fields_t& f = lib->f;
  switch (id) {
    case 2:
      return f.p2;
    case 4:
      return f.p4;
    case 6:
      return f.p6;
    case 11:
      return f.p11;
    case 0x1001:
      return f.p1001;
    case 0x1003:
      return f.p1003;
    case 0x1005:
      return f.p1005;
    case 0x1007:
      return f.p1007;
    case 0x100B:
      return f.p100b;
    case 0x1016:
      return f.p1016;
    default:
      return nullptr;
  }
}

uint32_t Taps(const uint8_t* t, uint32_t record) {
  return static_cast<uint32_t>(
      provr_rd16(t, PROVR_T_LEC_FILTER0 + record * PROVR_T_LEC_FILTER_STEP));
}

void ApplyDoubleTalk(uint8_t* t) {
  int32_t flag = 0;
  if (provr_rd32(t, PROVR_T_DOUBLE_TALK) == 1) {
    flag = 1;
    for (uint32_t k = 0; k < 5; ++k) {
      if (static_cast<int32_t>(Taps(t, k)) > 640) flag = 0;
    }
    const uint32_t v6 = 2 * 6;
    if (provr_rd16(t, PROVR_T_LEC_FILTER0 + v6) !=
        provr_rd16(t, PROVR_T_LEC_FILTER0 + 4 * PROVR_T_LEC_FILTER_STEP + v6)) {
      flag = 0;
    }
  }
  provr_wr16(t, PROVR_T_LONG_FILTER, flag);
}

void CheckMicBreak(uint8_t* t) {
  const uint32_t b = PROVR_T_MIC_BREAK;
  if (provr_rd16(t, b + 2) < 10) provr_wr16(t, b + 2, 10);
  if (provr_rd16(t, b + 4) < 0) provr_wr16(t, b + 4, 0);
  Clamp16(t, b + 6, 0, 31);
  Clamp16(t, b + 8, 0, 32767);
  Clamp16(t, b + 10, 0, 32767);
  if (provr_rd32(t, b + 12) < 0) provr_wr32(t, b + 12, 0);
  if (provr_rd32(t, b + 16) < 0) provr_wr32(t, b + 16, 0);
}

void CheckFd(uint8_t* t) {
  Clamp16(t, Fd(16), 0, 4000);
  if (provr_rd16(t, Fd(17)) < 0) provr_wr16(t, Fd(17), 0);
  Clamp16(t, Fd(14), 0, 31);
}

void ResetMaps(uint8_t* t) {
  provr_wr16(t, PROVR_T_REF_OUT, 0);
  for (uint32_t k = 0; k < 4; ++k) {
    provr_wr16(t, PROVR_T_CHANNEL_MAP + 2 * k, static_cast<int32_t>(k));
    provr_wr16(t, PROVR_T_OUTPUT_MAP + 2 * k, static_cast<int32_t>(k));
  }
}

constexpr void Put16(std::array<uint8_t, PROVR_TUNING_SIZE>& a, uint32_t pos, int32_t v) {
  a[pos] = static_cast<uint8_t>(v & 0xFF);
  a[pos + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}
constexpr void Put32(std::array<uint8_t, PROVR_TUNING_SIZE>& a, uint32_t pos, int32_t v) {
  Put16(a, pos, v & 0xFFFF);
  Put16(a, pos + 2, (v >> 16) & 0xFFFF);
}

// The head of the built-in defaults: features 2, 3, 5, 8 and 9, 16 kHz, two
// near channels and two outputs on one far channel, identity maps, no echo
// output, unit-free gains and a pre-filter of one section.
constexpr std::array<uint8_t, PROVR_TUNING_SIZE> MakeDefaultImage() {
  std::array<uint8_t, PROVR_TUNING_SIZE> a{};
  Put32(a, PROVR_T_FLAGS, 0x32C);
  Put32(a, PROVR_T_RATE_CLASS, PROVR_RATE_16K);
  Put16(a, PROVR_T_NEAR, 2);
  Put16(a, PROVR_T_OUTPUTS, 2);
  Put16(a, PROVR_T_FAR, 1);
  for (uint32_t k = 0; k < 4; ++k) {
    Put16(a, PROVR_T_CHANNEL_MAP + 2 * k, static_cast<int32_t>(k));
    Put16(a, PROVR_T_OUTPUT_MAP + 2 * k, static_cast<int32_t>(k));
  }
  Put16(a, PROVR_T_OUT_MODE, -1);
  Put16(a, PROVR_T_PREFILTER, 1);
  return a;
}
constexpr std::array<uint8_t, PROVR_TUNING_SIZE> kDefaultImage = MakeDefaultImage();

}  // namespace

extern "C" {

int32_t provr_rd16(const uint8_t* t, uint32_t pos) {
  int16_t v;
  std::memcpy(&v, t + pos, 2);
  return v;
}
int32_t provr_rd32(const uint8_t* t, uint32_t pos) {
  int32_t v;
  std::memcpy(&v, t + pos, 4);
  return v;
}
void provr_wr16(uint8_t* t, uint32_t pos, int32_t v) {
  const int16_t w = static_cast<int16_t>(v);
  std::memcpy(t + pos, &w, 2);
}
void provr_wr32(uint8_t* t, uint32_t pos, int32_t v) { std::memcpy(t + pos, &v, 4); }

const uint8_t* provr_default_image(void) { return kDefaultImage.data(); }

void provr_load_defaults(uint8_t* tuning) {
  std::memcpy(tuning, kDefaultImage.data(), PROVR_TUNING_SIZE);
}

void provr_load_partial_defaults(uint8_t* tuning) {
  // Everything but the steering data: its tables and the bin and beam counts
  // that describe them.
  provr_beam_params_t* p = provr_beam_params(tuning);
  const int16_t beams = p->beams;
  const int16_t bins = p->steering_bins;
  const uint32_t tables = PROVR_T_BEAM + offsetof(provr_beam_params_t, steer_re);
  const uint32_t after = PROVR_T_BEAM + sizeof(provr_beam_params_t);
  std::memcpy(tuning, kDefaultImage.data(), tables);
  std::memcpy(tuning + after, kDefaultImage.data() + after, PROVR_TUNING_SIZE - after);
  p->beams = beams;
  p->steering_bins = bins;
  p->flags = 29;
  for (uint16_t& e : p->enable) e = 1;
  p->load_a = 0;
  p->load_b = 0;
  p->a_first = 1;
  p->a_end = 129;
  p->b_first = 1;
  p->b_end = 129;
  p->warmup_frames = 0;
  p->warmup_gain = 2048;
  p->a_learn_frames = 10;
  p->a_last_frame = 100;
  p->b_learn_frames = 50;
  p->b_last_frame = 100;
  p->bins_per_frame = 8;
  p->noise_first = 1;
  p->noise_end = 129;
  p->noise_learn_frames = 50;
  p->noise_scale = 16384;
  p->noise_oversub = 93061;
  p->noise_factor = 0x00040000;
  p->noise_floor = 0x1000;
  p->noise_attack = 0x0BB8;
  p->noise_release = 10000;
  for (int16_t& g : p->lowband) g = 16384;
}

provr_beam_params_t* provr_beam_params(uint8_t* tuning) {
  return reinterpret_cast<provr_beam_params_t*>(tuning + PROVR_T_BEAM);
}

uint32_t provr_block_size(uint32_t id) {
  switch (id) {
    case 2:
      return 28;
    case 4:
      return 300;
    case 6:
      return 1184;
    case 11:
      return 12;
    case 0x1001:
      return 284;
    case 0x1003:
      return 64;
    case 0x1005:
    case 0x1007:
      return 4;
    case 0x100B:
      return 20;
    case 0x1016:
      return 220;
    default:
      return 0;
  }
}

int32_t provr_export_block(const uint8_t* tuning, uint32_t id, void* payload) {
  if (!Transcribed(id)) return 1;
  uint8_t* p = static_cast<uint8_t*>(payload);
  std::memset(p, 0, provr_block_size(id));
  if (id == 0x1005) {
    const int32_t d = provr_rd16(tuning, PROVR_T_REF_DELAY);
    std::memcpy(p, &d, 4);
    return 0;
  }
  for (const Field& f : kFields) {
    if (f.id == id) std::memcpy(p + f.payload, tuning + f.tuning, f.bytes);
  }
  return 0;
}

int32_t provr_default_block(void* payload, uint32_t id) {
  return provr_export_block(kDefaultImage.data(), id, payload);
}

uint32_t provr_rate_factor(uint32_t rate) {
  switch (rate) {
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

int32_t provr_apply_params(provr_lib_t* lib) {
  provr_lib_fields_t& f = lib->f;
  uint8_t* t = f.tuning;
  if (f.data_ready == 0) {
    if (((f.staged | f.received) & PROVR_MASK_P8) != 0) {
      provr_load_partial_defaults(t);
    } else {
      provr_load_defaults(t);
    }
    // The defaults replace everything applied before: every block received
    // since init is applied again on top of them.
    f.staged |= f.received;
    f.staged &= ~PROVR_MASK_P8;
  }
  if ((f.staged & PROVR_MASK_IO) != 0) {
    provr_wr16(t, PROVR_T_NEAR, static_cast<int32_t>(f.io.near_channels));
    provr_wr16(t, PROVR_T_FAR, static_cast<int32_t>(f.io.far_channels));
    provr_wr16(t, PROVR_T_OUTPUTS, static_cast<int32_t>(f.io.output_ports));
    provr_wr16(t, PROVR_T_OUT_MODE, f.io.mode);
    f.staged &= ~PROVR_MASK_IO;
  }
  uint32_t rate_class = static_cast<uint32_t>(provr_rd32(t, PROVR_T_RATE_CLASS));
  const uint32_t low3 = PROVR_RATE_16K | PROVR_RATE_32K | PROVR_RATE_48K;
  switch (f.io.sample_rate) {
    case 8000:
      rate_class &= ~low3;
      break;
    case 16000:
      rate_class = (rate_class & ~low3) | PROVR_RATE_16K;
      break;
    case 32000:
      rate_class = (rate_class & ~low3) | PROVR_RATE_32K;
      break;
    case 48000:
      rate_class = (rate_class & ~low3) | PROVR_RATE_48K;
      break;
    default:
      break;
  }
  provr_wr32(t, PROVR_T_RATE_CLASS, static_cast<int32_t>(rate_class));
  if ((f.staged & PROVR_MASK_P2) != 0) {
    Unpack(t, 2, f.p2);
    ResetMaps(t);
    uint32_t flags = static_cast<uint32_t>(provr_rd32(t, PROVR_T_FLAGS)) | PROVR_F_ALWAYS;
    if ((flags & PROVR_F_LEC_FD) != 0) flags &= ~PROVR_F_WIDE16;
    provr_wr32(t, PROVR_T_FLAGS, static_cast<int32_t>(flags));
    f.staged &= ~PROVR_MASK_P2;
  }
  if ((f.staged & PROVR_MASK_GLOBAL) != 0) {
    if (f.global_effect != 0) {
      uint32_t flags = static_cast<uint32_t>(provr_rd32(t, PROVR_T_FLAGS));
      const uint32_t ge = (1u << 16) | PROVR_F_NOISE | PROVR_F_SPATIAL;
      flags = (f.global_effect & 1u) != 0 ? flags | PROVR_F_LEC : flags & ~PROVR_F_LEC;
      flags = (f.global_effect & 2u) != 0 ? flags | ge : flags & ~ge;
      provr_wr32(t, PROVR_T_FLAGS, static_cast<int32_t>(flags));
    }
    f.staged &= ~PROVR_MASK_GLOBAL;
  }
  {
    uint32_t flags = static_cast<uint32_t>(provr_rd32(t, PROVR_T_FLAGS));
    if ((flags & PROVR_F_NOISE) == 0) flags &= ~((1u << 16) | PROVR_F_SPATIAL);
    provr_wr32(t, PROVR_T_FLAGS, static_cast<int32_t>(flags));
  }
  struct Step {
    uint32_t id;
    uint32_t bit;
  };
  const Step steps[] = {{11, PROVR_MASK_P11},
                        {0x100B, PROVR_MASK_P100B},
                        {0x1003, PROVR_MASK_P1003},
                        {0x1005, PROVR_MASK_P1005},
                        {0x1007, PROVR_MASK_P1007}};
  for (const Step& s : steps) {
    if ((f.staged & s.bit) == 0) continue;
    const int32_t r = Unpack(t, s.id, Slot(lib, s.id));
    if (r != 0) return r;
    if (s.id == 0x100B) CheckMicBreak(t);
    if (s.id == 0x1003) CheckFd(t);
    if (s.id == 0x1007) ApplyDoubleTalk(t);
    f.staged &= ~s.bit;
  }
  // Blocks 4, 6, 0x1001 and 0x1016 stay staged (and read back as set):
  // their unpack into the tuning set is not built yet.
  return 0;
}

}  // extern "C"
