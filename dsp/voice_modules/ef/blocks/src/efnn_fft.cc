// Mixed-radix self-sorting (Stockham) decimation-in-frequency FFT: each stage
// reads one buffer and writes the other in natural order, dividing by its
// radix before it adds.
#include <cstring>

#include "efnn_fft.h"
#include "efnn_fft_tables.h"
#include "efnn_ops.h"

namespace {

using efnn::Half;
// Runs a forward complex FFT of half the real length that a plan is listed for. The run function
// bounces the data between the output and the plan's work buffer, one stage per radix. The stages
// share one template that loads a group, calls the radix's butterfly and applies the twiddles.
// Since each butterfly divides by its radix, the result is the DFT divided by the transform
// length, which keeps the values from growing stage by stage.
int32_t Sat(int64_t v) { return efnn::Sat32(v); }

int32_t MulQ31(int32_t a, int32_t b) {
  // Adding 2^30 rounds to nearest. -2^31 times itself comes to 2^31 and is the one product that
  // needs the clamp.
  return Sat((static_cast<int64_t>(a) * b + (int64_t{1} << 30)) >> 31);
}

struct Cx {
  int32_t re, im;
};

Cx Load(const int32_t* p, int32_t i) { return {p[2 * i], p[2 * i + 1]}; }

Cx HalfSum(Cx a, Cx b) {
  return {Half(static_cast<int64_t>(a.re) + b.re), Half(static_cast<int64_t>(a.im) + b.im)};
}
Cx HalfDiff(Cx a, Cx b) {
  return {Half(static_cast<int64_t>(a.re) - b.re), Half(static_cast<int64_t>(a.im) - b.im)};
}

Cx Scale(Cx a, int32_t c) { return {MulQ31(a.re, c), MulQ31(a.im, c)}; }
Cx Add(Cx a, Cx b) {
  return {Sat(static_cast<int64_t>(a.re) + b.re), Sat(static_cast<int64_t>(a.im) + b.im)};
}

// y times the twiddle w, a Q31 complex product.
Cx Twiddle(Cx y, const int32_t* w) {
  return {efnn::RotRe(y.re, y.im, w), efnn::RotIm(y.re, y.im, w)};
}

// Runs `butterfly` (radix r) over every group and position of one stage.
template <int R, class Butterfly>
void Stage(int32_t l, int32_t m, const int32_t* src, int32_t* dst, const int32_t* tw,
           Butterfly butterfly) {
  // src and dst must be distinct, as outputs land on slots not yet read. l is the distance between
  // a butterfly's inputs and m the product of the radices already done. In the second stage of 64
  // points (R = 4, l = 4, m = 4), input 3 of g = 1, k = 2 is read at 30, and output 3 goes to 54
  // with twiddle pair 10.
  for (int32_t g = 0; g < m; ++g) {
    for (int32_t k = 0; k < l; ++k) {
      Cx a[R];
      for (int j = 0; j < R; ++j) a[j] = Load(src, g * R * l + j * l + k);
      Cx y[R];
      butterfly(a, y);
      for (int j = 0; j < R; ++j) {
        Cx v = y[j];
        // Output 0 has a unit twiddle, and with l = 1 so have the others, so both cases skip the
        // product and its rounding.
        if (j > 0 && l > 1) v = Twiddle(v, tw + 2 * ((j - 1) * l + k));
        const int32_t at = j * m * l + g * l + k;
        dst[2 * at] = v.re;
        dst[2 * at + 1] = v.im;
      }
    }
  }
}

// Radix-5 constants (Q31): 0.2, 0.8, 0.4 cos 72, 0.4 cos 144, 0.4 sin 144, 0.4 sin 72.
constexpr int32_t kFifth = 0x1999999A;
constexpr int32_t kFourFifths = 0x66666666;
// The cosine and sine constants act on sums and differences that are already halved, which makes
// the net factor on the inputs 0.2.
constexpr int32_t kC1 = 0x0FD258F9;
constexpr int32_t kC2 = static_cast<int32_t>(0xD6940D6Du);
constexpr int32_t kS2 = 0x1E183807;
constexpr int32_t kS1 = -static_cast<int32_t>(0xCF4E4FE1u);

// A stride is the product of the radices after its stage, and the radices multiply to n / 2: 160
// gives 4 x 4 x 5 = 80 with strides 20, 5, 1. A stage table holds (radix - 1) x stride pairs per
// stage, here 60 + 15 + 4 = 79 pairs or 158 words.
struct Plan {
  uint32_t n;
  int16_t stages;
  int16_t radices[5];
  int16_t strides[5];
  const int32_t* stage_twiddles;
  const int32_t* split_twiddles;
};

const Plan kPlans[] = {
    {128, 3, {4, 4, 4}, {16, 4, 1}, efnn::kStageTwiddles64, efnn::kSplitTwiddles128},
    {160, 3, {4, 4, 5}, {20, 5, 1}, efnn::kStageTwiddles80, efnn::kSplitTwiddles160},
    {256, 4, {2, 4, 4, 4}, {64, 16, 4, 1}, efnn::kStageTwiddles128, efnn::kSplitTwiddles256},
    {320, 4, {2, 4, 4, 5}, {80, 20, 5, 1}, efnn::kStageTwiddles160, efnn::kSplitTwiddles320},
    {512, 4, {4, 4, 4, 4}, {64, 16, 4, 1}, efnn::kStageTwiddles256, efnn::kSplitTwiddles512},
    {640, 4, {4, 4, 4, 5}, {80, 20, 5, 1}, efnn::kStageTwiddles320, efnn::kSplitTwiddles640},
    {1024,
     5,
     {2, 4, 4, 4, 4},
     {256, 64, 16, 4, 1},
     efnn::kStageTwiddles512,
     efnn::kSplitTwiddles1024},
};

}  // namespace

// Null output pointers are skipped, and an unlisted n returns -1 with the outputs untouched. The
// pointers lead to static tables, so a caller may keep them.
extern "C" int16_t efnn_fft_plan(uint32_t n, const int16_t** radices, const int16_t** strides,
                                 const int32_t** stage_twiddles, const int32_t** split_twiddles) {
  for (const Plan& p : kPlans) {
    if (p.n != n) continue;
    if (radices != nullptr) *radices = p.radices;
    if (strides != nullptr) *strides = p.strides;
    if (stage_twiddles != nullptr) *stage_twiddles = p.stage_twiddles;
    if (split_twiddles != nullptr) *split_twiddles = p.split_twiddles;
    return p.stages;
  }
  return -1;
}

extern "C" void efnn_fft_radix2_scaled(int32_t l, int32_t m, const int32_t* src, int32_t* dst,
                                       const int32_t* tw) {
  Stage<2>(l, m, src, dst, tw, [](const Cx* a, Cx* y) {
    y[0] = HalfSum(a[0], a[1]);
    y[1] = HalfDiff(a[0], a[1]);
  });
}

extern "C" void efnn_fft_radix4_scaled(int32_t l, int32_t m, const int32_t* src, int32_t* dst,
                                       const int32_t* tw) {
  Stage<4>(l, m, src, dst, tw, [](const Cx* a, Cx* y) {
    const Cx s02 = HalfSum(a[0], a[2]);
    const Cx d02 = HalfDiff(a[0], a[2]);
    const Cx s13 = HalfSum(a[1], a[3]);
    const Cx d13 = HalfDiff(a[1], a[3]);
    // This is i times d13; subtracting it for y[1] sets the forward direction. The negation is
    // done in 64 bits because 2^31 does not fit in 32.
    const Cx i_d13 = {Sat(-static_cast<int64_t>(d13.im)), d13.re};
    y[0] = HalfSum(s02, s13);
    y[2] = HalfDiff(s02, s13);
    y[1] = HalfDiff(d02, i_d13);
    y[3] = HalfSum(d02, i_d13);
  });
}

extern "C" void efnn_fft_radix5_scaled(int32_t l, int32_t m, const int32_t* src, int32_t* dst,
                                       const int32_t* tw) {
  Stage<5>(l, m, src, dst, tw, [](const Cx* a, Cx* y) {
    const Cx s14 = HalfSum(a[1], a[4]);
    const Cx d14 = HalfDiff(a[1], a[4]);
    const Cx s23 = HalfSum(a[2], a[3]);
    const Cx d23 = HalfDiff(a[2], a[3]);
    const Cx p = Scale(a[0], kFifth);
    // Five inputs of 1000 give 200 + 800 = 1000 here, while r1 becomes 200 + 124 - 324 = 0.
    y[0] = Add(p, Scale(HalfSum(s14, s23), kFourFifths));
    const Cx r1 = Add(Add(p, Scale(s14, kC1)), Scale(s23, kC2));
    const Cx r2 = Add(Add(p, Scale(s14, kC2)), Scale(s23, kC1));
    const Cx i1 = Add(Scale(d14, kS1), Scale(d23, kS2));
    // sin 288 equals -sin 72, hence the reused constant with its sign changed.
    const Cx i2 = Add(Scale(d14, kS2), Scale(d23, -kS1));
    // r - i x = (r.re + x.im, r.im - x.re); r + i x = (r.re - x.im, r.im + x.re)
    y[1] = {Sat(static_cast<int64_t>(r1.re) + i1.im), Sat(static_cast<int64_t>(r1.im) - i1.re)};
    y[4] = {Sat(static_cast<int64_t>(r1.re) - i1.im), Sat(static_cast<int64_t>(r1.im) + i1.re)};
    y[2] = {Sat(static_cast<int64_t>(r2.re) + i2.im), Sat(static_cast<int64_t>(r2.im) - i2.re)};
    y[3] = {Sat(static_cast<int64_t>(r2.re) - i2.im), Sat(static_cast<int64_t>(r2.im) + i2.re)};
  });
}

extern "C" void efnn_fft_stage(int32_t radix, int32_t, int32_t l, int32_t m, const int32_t* src,
                               int32_t* dst, const int32_t* tw) {
  // The scaling argument is ignored, as the butterflies always divide. A radix other than 2, 4 or
  // 5 leaves dst unwritten.
  switch (radix) {
    case 2:
      efnn_fft_radix2_scaled(l, m, src, dst, tw);
      break;
    case 4:
      efnn_fft_radix4_scaled(l, m, src, dst, tw);
      break;
    case 5:
      efnn_fft_radix5_scaled(l, m, src, dst, tw);
      break;
    default:
      break;
  }
}

extern "C" void efnn_cfft_run(const int32_t* input, int32_t* output, const efnn_fft_plan_t* plan,
                              int32_t m_len, int32_t reorder, int32_t scaling) {
  const int16_t stages = plan->stages;
  if (stages <= 0 || m_len <= 0) return;
  // The start buffer is chosen so that the last stage writes the output: three stages start in
  // work and go output, work, output, while four start in output.
  int32_t* a = (stages % 2 == 0) ? output : plan->work;
  int32_t* b = (stages % 2 == 0) ? plan->work : output;
  std::memmove(a, input, 8u * static_cast<uint32_t>(m_len));
  const int32_t* tw = plan->stage_twiddles;
  int32_t m = 1;
  for (int16_t s = 0; s < stages; ++s) {
    const int32_t r = plan->radices[s];
    const int32_t l = plan->strides[s];
    efnn_fft_stage(r, scaling, l, m, a, b, tw);
    // Twiddles lie stage after stage: for 64 points the steps are 96, 24 and 6 words.
    tw += 2 * (r - 1) * l;
    m *= r;
    int32_t* t = a;
    a = b;
    b = t;
  }
  // Swapping bins k and m_len - k gives the transform of the opposite direction. Bin 0 stays, and
  // so does the middle bin of an even length: for 64 points k runs from 1 to 31.
  if (reorder != 0) {
    for (int32_t k = 1; k < (m_len + 1) / 2; ++k) {
      for (int c = 0; c < 2; ++c) {
        const int32_t t = output[2 * k + c];
        output[2 * k + c] = output[2 * (m_len - k) + c];
        output[2 * (m_len - k) + c] = t;
      }
    }
  }
}
