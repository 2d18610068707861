// Neural feature extractor.
//
// Memory, from its start (offsets rounded down to 8): the frame buffer at 0,
// the filter states at 7 + 2n, the transform block (its history and work
// buffer) at 47 + 2n, the spectrum, whose magnitudes replace it, at
// 2615 + 2n, the transform's scratch, which the features then reuse, at
// 3903 + 2n, and the running means at 5823 + 2n.
#include "efnn_feat.h"

#include <cstring>

#include "efnn_ops.h"
#include "vx_fixed.h"

namespace {

using efnn::Sat32;
// Turns a block of new samples into EFNN_FEAT_N features. The process call filters a copy in
// place, transforms it, overwrites the complex bins with magnitudes, then scales each bin down by
// a power of its running mean before a square root and a tilt. The buffers are slices of one
// caller-supplied memory block laid out by init, and some share space. Filter states, transform
// history and means carry over from call to call, so a record serves one stream, fed in order
// after one init.
int16_t Sat16(int64_t v) {
  return static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
}
// Multiplying avoids shifting a negative value left. The right shift floors, so -3 shifted by -1
// gives -2.
int64_t Shift(int64_t v, int32_t n) { return n >= 0 ? v * (int64_t{1} << n) : v >> -n; }
int32_t Add32(int32_t a, int32_t b) { return Sat32(static_cast<int64_t>(a) + b); }
int32_t Mul(int32_t a, int32_t b, int32_t shift) {
  return Sat32((static_cast<int64_t>(a) * b) >> shift);
}

// The offsets passed in already include 7, so rounding down lands on the first multiple of 8 that
// leaves room: with n = 160 the frame takes 320 bytes and Down8(327) puts the filter states at
// 320.
uint32_t Down8(uint32_t v) { return v & ~7u; }

constexpr int32_t kGain = 0x7114628F;
constexpr int32_t kNum[9] = {1073741824, -2147372715, 1073741835,  1073741824, -2146655646,
                             1073741803, 1073741824,  -2145938896, 1073741835};
constexpr int32_t kDen[6] = {-2018001944, 948523932,   -2049361698,
                             980635923,   -2106585598, 1038705253};
constexpr int32_t kSilentMag = 13422;

struct Tilt {
  int16_t w[EFNN_FEAT_N];
};
constexpr Tilt MakeTilt() {
  Tilt t{};
  for (int i = 0; i < EFNN_FEAT_N; ++i) {
    // Q15 of (116 + 3i) / 640, with 320 added to round: i = 0 gives 5939. The weight fits 16 bits
    // only up to i = 174, where the ratio is 638/640.
    t.w[i] = static_cast<int16_t>((32768 * (116 + 3 * i) + 320) / 640);
  }
  return t;
}
constexpr Tilt kTilt = MakeTilt();

}  // namespace

extern "C" int32_t efnn_feat_get_mem_size(const efnn_feat_spec_t* spec, uint32_t* size) {
  if (spec == nullptr || size == nullptr) return 4;
  *size = Down8(7103u + 2u * static_cast<uint32_t>(spec->n));
  return 0;
}

// The memory has to arrive zeroed, because only the record is cleared here while the filter states
// and the transform history are later read as found. n must be at least EFNN_FEAT_N, as process
// copies that many samples into the frame. A transform length without a plan comes back as 4; an
// unsuitable frame_len is only reported by process.
extern "C" int32_t efnn_feat_init(efnn_feat_t* rec, const efnn_feat_spec_t* spec, void* memory) {
  if (rec == nullptr || spec == nullptr || memory == nullptr) return 4;
  auto* base = static_cast<uint8_t*>(memory);
  const uint32_t n2 = 2u * static_cast<uint32_t>(spec->n);
  std::memset(rec, 0, sizeof(*rec));
  rec->n = spec->n;
  rec->frame_len = spec->frame_len;
  rec->rfft_cfg = {EFNN_FEAT_FRAME, EFNN_FEAT_FRAME, 160, 160, 160, 0, 0};
  rec->frame = reinterpret_cast<int16_t*>(base);
  rec->state = reinterpret_cast<efnn_feat_section_state_t*>(base + Down8(7 + n2));
  rec->rfft = reinterpret_cast<efnn_rfft_t*>(base + Down8(47 + n2));
  rec->spectrum = reinterpret_cast<int32_t*>(base + Down8(2615 + n2));
  rec->mags = rec->spectrum;
  rec->features = reinterpret_cast<int16_t*>(base + Down8(3903 + n2));
  rec->means = reinterpret_cast<int32_t*>(base + Down8(5823 + n2));
  rec->gain_q31 = kGain;
  rec->sections = EFNN_FEAT_SECTIONS;
  for (int s = 0; s < EFNN_FEAT_SECTIONS; ++s) {
    rec->num_shift[s] = 1;
    rec->fb_shift[s] = 1;
  }
  std::memcpy(rec->num, kNum, sizeof(kNum));
  std::memcpy(rec->den, kDen, sizeof(kDen));
  return efnn_rfft_get_size_or_init(&rec->rfft_cfg, rec->rfft) == 0 ? 0 : 4;
}

// Transposed direct form II, with the leading denominator coefficient of 1 left implicit. With the
// shifts the cascade passes after init (2 and 2), b and a are Q30 and acc holds the output with 13
// fraction bits: x = 1000 and b[0] = 2^30 give 8192000, and 8192000 * 8 >> 16 is 1000 again.
extern "C" int32_t efnn_biquad_section(const int16_t* in, int16_t* out, int32_t count,
                                       const int32_t* b, const int32_t* a, int32_t* s,
                                       int32_t num_shift, int32_t fb_shift, int32_t exponent,
                                       int16_t* stored_exponent) {
  const int32_t k = num_shift - 3;
  const int32_t f = fb_shift;
  const int32_t d = exponent - *stored_exponent;
  int32_t s1 = s[0], s2 = s[1];
  for (int32_t i = 0; i < count; ++i) {
    const int64_t x = in[i];
    const int64_t acc = Shift((b[0] * x) >> 16, k) + Sat32(Shift(s1, d));
    out[i] = Sat16((acc * 8 + 32768) >> 16);
    // The feedback takes acc and not the rounded output, so the fraction bits stay in the loop.
    const int64_t low = static_cast<int32_t>(static_cast<uint32_t>(acc));
    s1 = Sat32(Shift((b[1] * x) >> 16, k) - Shift((low * a[0]) >> 32, f) + Sat32(Shift(s2, d)));
    s2 = Sat32(Shift((b[2] * x) >> 16, k) - Shift((low * a[1]) >> 32, f));
  }
  s[0] = s1;
  s[1] = s2;
  *stored_exponent = static_cast<int16_t>(exponent);
  return 0;
}

extern "C" void efnn_biquad_cascade(const efnn_biquad_cascade_t* c, const int16_t* in, int16_t* out,
                                    efnn_feat_section_state_t* state, uint32_t, uint32_t,
                                    int32_t repeat, int32_t exponent) {
  const int32_t sections = c->sections < EFNN_FEAT_SECTIONS ? c->sections : EFNN_FEAT_SECTIONS;
  for (int32_t s = 0; s < sections; ++s) {
    for (int32_t r = 0; r < repeat; ++r) {
      // Only the very first pass reads the input. in may equal out, since a section loads in[i]
      // before it stores out[i].
      const int16_t* src = (s == 0 && r == 0) ? in : out;
      efnn_biquad_section(src, out, EFNN_FEAT_N, c->num + 3 * s, c->den + 2 * s, &state[s].s1,
                          c->num_shift[s] + 1, c->fb_shift[s] + 1, exponent, &state[s].exponent);
    }
  }
  for (int32_t i = 0; i < EFNN_FEAT_N; ++i) {
    out[i] = Sat16(Sat32((static_cast<int64_t>(out[i]) * c->gain_q31) >> 31));
  }
}

extern "C" int32_t efnn_feat_log_norm(const int32_t* mags, int16_t* features, int32_t* means,
                                      int16_t* first_done) {
  for (int32_t k = 1; k <= EFNN_FEAT_N; ++k) {
    const int32_t a = Mul(mags[k], 21082786, 27);
    int32_t r = Mul(a, 53687091, 31);
    // The mean is about 0.975 of the old one plus 0.025 of the new value. The first frame does not
    // read the old mean, so a = 4000 gives 99, then 195 on the next frame. The flag is set after
    // the loop so that every bin of the first frame starts alike.
    if (*first_done != 0) r = Add32(r, Mul(means[k], 2093796557, 31));
    means[k] = r;
    const int32_t c = Mul(r, 1000000, 18);
    // The 8192 keeps the log's argument above zero for a zero mean. Scaling the log by about -0.98
    // before the power makes g fall as the mean rises, so a steady level is largely divided out.
    const int32_t l = vx_log_q32(Add32(c, 8192), 18, 4, 11356);
    const int32_t t = Mul(Sat32(static_cast<int64_t>(l) - 1854286438), -2104533975, 31);
    const int32_t g = vx_pow2_q32(t, 4, 22, 11818);
    const int32_t v = Mul(g, a, 28);
    const int32_t s = vx_sqrt_q32(Add32(v, 8192), 19, 10);
    features[k - 1] = Sat16(
        (static_cast<int64_t>(Sat32(static_cast<int64_t>(s) - 2965820)) * kTilt.w[k - 1]) >> 24);
  }
  *first_done = 1;
  return 0;
}

extern "C" int32_t efnn_feat_process(efnn_feat_t* rec, const int16_t* samples) {
  if (rec == nullptr) return 4;
  if (rec->frame_len != EFNN_FEAT_FRAME) return 5;
  std::memcpy(rec->frame, samples, 2 * EFNN_FEAT_N);
  const efnn_biquad_cascade_t c = {rec->gain_q31, rec->sections, rec->num_shift,
                                   rec->fb_shift, rec->num,      rec->den};
  efnn_biquad_cascade(&c, rec->frame, rec->frame, rec->state, 0, 0, 1, 0);
  int16_t e = 0;
  // The transform's scratch is the features region, free until the features are made.
  uint8_t* scratch =
      reinterpret_cast<uint8_t*>(rec->frame) + Down8(3903u + 2u * static_cast<uint32_t>(rec->n));
  efnn_rfft_analyze(&rec->rfft_cfg, rec->rfft, rec->frame, rec->rfft_arg, rec->spectrum, &e,
                    scratch);
  for (int32_t k = 0; k <= EFNN_FEAT_N; ++k) {
    const int64_t re = rec->spectrum[2 * k], im = rec->spectrum[2 * k + 1];
    // Two full-scale negative parts give 2^30 each, and their sum of 2^31 needs the clamp.
    const int32_t p = Sat32(((re * re) >> 32) + ((im * im) >> 32));
    const int32_t m = vx_sqrt_q32(p, 2 * e + 1, 4);
    // Entry k can overwrite the spectrum because the bins still to come start at word 2k + 2.
    rec->mags[k] = m == 0 ? kSilentMag : m;
  }
  efnn_feat_log_norm(rec->mags, rec->features, rec->means, &rec->first_done);
  ++rec->frames;
  return 0;
}
