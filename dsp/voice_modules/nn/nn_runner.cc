// The network runners' parameter setter.
#include <algorithm>
#include <cstring>

#include "voice/nn_library.h"
#include "vx_fixed.h"

namespace {

// The setter every kind shares: `bypass` is the kind's field.
template <typename State, typename Field>
int32_t SetBypass(State* st, Field State::*field, uint32_t param_id, const void* value,
                  uint32_t value_size) {
  if (st == nullptr) return 3;
  if (param_id == 1 || param_id == 2) return 0;
  if (param_id != 3) return 2;
  if (value_size != 2) return 4;
  uint16_t v;
  std::memcpy(&v, value, 2);
  st->*field = static_cast<Field>(v);
  return 0;
}

}  // namespace

extern "C" int32_t nn_runner_set(NnRunner* runner, uint32_t param_id, const void* value,
                                 uint32_t value_size, uint32_t kind) {
  if (runner == nullptr || value == nullptr) return 3;
  switch (kind & 0xFFu) {
    case 1:
      return SetBypass(static_cast<NnRunnerState1*>(runner->state), &NnRunnerState1::bypass,
                       param_id, value, value_size);
    case 2:
    case 4:
      return SetBypass(static_cast<NnRunnerState2*>(runner->state), &NnRunnerState2::bypass,
                       param_id, value, value_size);
    default:
      return 0;
  }
}

// ---- Mask runners ----
//
// Kinds 2 and 4 compress each bin to the square root of its magnitude (its
// phase kept, 8 fraction bits) for the model, keep the compressed frames in a
// look-ahead ring and apply the model's mask to the ring frame of
// two hops before. Their masks are one real gain per bin (Q17 in
// 32-bit tensors, Q14 in 16-bit ones); undoing the compression with the ring
// frame's own magnitude makes the gain act linearly on the delayed spectrum.
// Kind 1 applies its complex mask (pairs) to the current spectrum.
namespace {

// Frames in the look-ahead ring (as many as the runner state has room for at
// both rates): each hop reads the frame at the ring index before its own
// replaces it, so the frame read back was written kRingFrames hops before.
// The layout primes the network path's delay FIFOs with as many hops, which
// keeps the delayed input aligned with the runner's output.
constexpr uint32_t kRingFrames = 2;
constexpr int32_t kCompressFraction = 8;

int32_t Sat32(int64_t v) {
  return static_cast<int32_t>(v > 2147483647 ? 2147483647
                                             : (v < -2147483648LL ? -2147483648LL : v));
}
int16_t Sat16(int64_t v) {
  return static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
}

uint64_t ISqrt(uint64_t x) {
  uint64_t r = 0;
  for (uint64_t bit = uint64_t{1} << 62; bit != 0; bit >>= 2) {
    if (x >= r + bit) {
      x -= r + bit;
      r = (r >> 1) + bit;
    } else {
      r >>= 1;
    }
  }
  return r;
}

uint64_t Mag(int64_t re, int64_t im) {
  return ISqrt(static_cast<uint64_t>(re * re) + static_cast<uint64_t>(im * im));
}

// The ring behind a kind-2/4 state: frames of K compressed pairs, each
// frame's exponent and the ring index.
struct Ring {
  int32_t* frames;
  int16_t* exps;
  uint32_t* index;
};

uint32_t RingOffset() { return (static_cast<uint32_t>(sizeof(NnRunnerState2)) + 7u) & ~7u; }

Ring RingOf(NnRunnerState2* st) {
  auto* base = reinterpret_cast<uint8_t*>(st) + RingOffset();
  const uint32_t k = st->constants[7];
  Ring r;
  r.frames = reinterpret_cast<int32_t*>(base);
  r.exps = reinterpret_cast<int16_t*>(base + kRingFrames * k * 8);
  r.index = reinterpret_cast<uint32_t*>(base + kRingFrames * k * 8 + 8);
  return r;
}

void Compress(const int32_t* x, int32_t* out, int32_t from, int32_t to) {
  for (int32_t b = from; b <= to; ++b) {
    const int64_t re = x[2 * b], im = x[2 * b + 1];
    const uint64_t s = ISqrt(Mag(re, im));
    out[2 * b] = s == 0 ? 0 : Sat32((re * (1 << kCompressFraction)) / static_cast<int64_t>(s));
    out[2 * b + 1] = s == 0 ? 0 : Sat32((im * (1 << kCompressFraction)) / static_cast<int64_t>(s));
  }
}

// One mask part as Q17, from a tensor of 16-bit (Q14) or 32-bit (Q17) values.
int64_t MaskPart(const NnTensor& t, uint32_t i) {
  const uint32_t width = t.elements != 0 ? t.size / t.elements : 4;
  if (i >= t.elements) return 0;
  if (width == 2) {
    int16_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(t.buffer) + 2 * i, 2);
    return int64_t{v} << 3;
  }
  int32_t v;
  std::memcpy(&v, static_cast<const uint8_t*>(t.buffer) + 4 * i, 4);
  return v;
}

// One output value of a tensor of 16-bit or 32-bit values, saturated to 16
// bits.
int16_t ModelValue16(const NnTensor& t, uint32_t i) {
  const uint32_t width = t.elements != 0 ? t.size / t.elements : 4;
  if (i >= t.elements) return 0;
  if (width == 2) {
    int16_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(t.buffer) + 2 * i, 2);
    return v;
  }
  int32_t v;
  std::memcpy(&v, static_cast<const uint8_t*>(t.buffer) + 4 * i, 4);
  return Sat16(v);
}

void PutInput(const NnTensor& t, uint32_t pair, int32_t re, int32_t im) {
  const uint32_t width = t.elements != 0 ? t.size / t.elements : 2;
  if (2 * pair + 1 >= t.elements) return;
  auto* p = static_cast<uint8_t*>(t.buffer);
  if (width == 2) {
    const int16_t v[2] = {Sat16(re >> kCompressFraction), Sat16(im >> kCompressFraction)};
    std::memcpy(p + 4 * pair, v, 4);
  } else {
    const int32_t v[2] = {re, im};
    std::memcpy(p + 8 * pair, v, 8);
  }
}

int32_t Execute(NnRunner* r, NnTensor* inputs, uint32_t in_count, NnTensor* outputs,
                uint32_t out_count) {
  npx_util_tensor_desc_t in[2] = {};
  npx_util_tensor_desc_t out[2] = {};
  for (uint32_t i = 0; i < in_count && i < 2; ++i) {
    in[i] = {inputs[i].index, inputs[i].buffer, inputs[i].size, 0};
  }
  for (uint32_t i = 0; i < out_count && i < 2; ++i) {
    out[i] = {outputs[i].index, outputs[i].buffer, outputs[i].size, 0};
  }
  npx_util_io_desc_t io{in, in_count, out, out_count};
  if (r->accel->execute == nullptr) return 1;
  return r->accel->execute(r->accel->context, r->client, &io, 1, r->accel) == 0 ? 0 : 1;
}

int32_t RunKind24(NnRunner* r, int32_t* const* spectra, int16_t* exponents,
                  int32_t* const* far_spectra, const int16_t* far_exponents, int32_t bins,
                  uint32_t kind, uint8_t* scratch) {
  auto* st = static_cast<NnRunnerState2*>(r->state);
  int32_t* x = spectra[0];
  if (st == nullptr || x == nullptr || r->accel == nullptr) return 3;
  const int32_t k = static_cast<int32_t>(st->constants[7]);
  const int32_t m = std::min(bins - 1, k);
  if (m < 1 || st->inputCount < 1 || st->outputCount < 1) return 1;
  auto* comp = reinterpret_cast<int32_t*>(scratch);  // bins 0 .. m, then the far bins
  std::memset(comp, 0, 8u * static_cast<uint32_t>(2 * (m + 1)));
  Compress(x, comp, 1, m);
  for (uint32_t i = 0; i < st->inputCount; ++i) {
    std::memset(st->inputs[i].buffer, 0, st->inputs[i].size);
  }
  const NnTensor& in = st->inputs[0];
  for (int32_t b = 1; b <= m; ++b)
    PutInput(in, static_cast<uint32_t>(b - 1), comp[2 * b], comp[2 * b + 1]);
  if (kind == 4 && far_spectra != nullptr && far_spectra[0] != nullptr) {
    int32_t* fc = comp + 2 * (m + 1);
    Compress(far_spectra[0], fc, 1, m);
    const NnTensor& fin = st->inputCount > 1 ? st->inputs[1] : st->inputs[0];
    const uint32_t at = st->inputCount > 1 ? 0u : 160u;
    for (int32_t b = 1; b <= m; ++b) {
      PutInput(fin, at + static_cast<uint32_t>(b - 1), fc[2 * b], fc[2 * b + 1]);
    }
  }
  (void)far_exponents;
  if (Execute(r, st->inputs, st->inputCount, st->outputs, st->outputCount) != 0) return 1;
  Ring ring = RingOf(st);
  const uint32_t at = *ring.index % kRingFrames;
  int32_t* frame = ring.frames + 2 * k * static_cast<int32_t>(at);
  const int16_t frame_exp = ring.exps[at];
  const int16_t current_exp = exponents[0];
  x[0] = 0;
  x[1] = 0;
  for (int32_t b = 1; b <= m; ++b) {
    const int64_t cr = frame[2 * (b - 1)], ci = frame[2 * (b - 1) + 1];
    // One real gain per bin (Q17); the second output adds a real offset.
    int64_t g = 131072;
    if (st->bypass == 0) g = MaskPart(st->outputs[0], static_cast<uint32_t>(b - 1));
    int64_t yr = (cr * g) >> 17;
    int64_t yi = (ci * g) >> 17;
    if (st->bypass == 0 && st->outputCount > 1) {
      const int64_t off = MaskPart(st->outputs[1], static_cast<uint32_t>(b - 1)) << 5;
      yr += off;
    }
    const int64_t s = static_cast<int64_t>(Mag(cr, ci));
    x[2 * b] = Sat32((yr * s) >> (2 * kCompressFraction));
    x[2 * b + 1] = Sat32((yi * s) >> (2 * kCompressFraction));
  }
  exponents[0] = frame_exp;
  // The current frame replaces the ring frame.
  for (int32_t b = 1; b <= m; ++b) {
    frame[2 * (b - 1)] = comp[2 * b];
    frame[2 * (b - 1) + 1] = comp[2 * b + 1];
  }
  for (int32_t b = m + 1; b <= k; ++b) {
    frame[2 * (b - 1)] = 0;
    frame[2 * (b - 1) + 1] = 0;
  }
  ring.exps[at] = current_exp;
  *ring.index = (at + 1) % kRingFrames;
  return 0;
}

int32_t RunKind1(NnRunner* r, int32_t* const* spectra, int32_t bins) {
  auto* st = static_cast<NnRunnerState1*>(r->state);
  int32_t* x = spectra[0];
  if (st == nullptr || x == nullptr || r->accel == nullptr) return 3;
  if (st->inputCount < 1 || st->outputCount < 1) return 1;
  const NnTensor& out = st->outputs[0];
  const int32_t m = std::min<int32_t>(bins - 1, static_cast<int32_t>(out.size / 4));
  std::memset(st->inputs[0].buffer, 0, st->inputs[0].size);
  for (int32_t b = 0; b < m; ++b) {
    const int64_t re = x[2 * b], im = x[2 * b + 1];
    const uint64_t s = ISqrt(Mag(re, im));
    const int32_t cr = s == 0 ? 0 : Sat32((re << kCompressFraction) / static_cast<int64_t>(s));
    const int32_t ci = s == 0 ? 0 : Sat32((im << kCompressFraction) / static_cast<int64_t>(s));
    PutInput(st->inputs[0], static_cast<uint32_t>(b), cr, ci);
  }
  if (Execute(r, st->inputs, st->inputCount, st->outputs, st->outputCount) != 0) return 1;
  if (st->bypass != 0) return 0;
  for (int32_t b = 0; b < m; ++b) {
    // The model's bounded mask pair, decompressed to Q14.
    const uint32_t packed = static_cast<uint16_t>(ModelValue16(out, 2 * static_cast<uint32_t>(b))) |
                            (static_cast<uint32_t>(static_cast<uint16_t>(
                                 ModelValue16(out, 2 * static_cast<uint32_t>(b) + 1)))
                             << 16);
    int16_t mask[2];
    nn_decompress_mask(&packed, mask, 1);
    const int64_t mr = mask[0], mi = mask[1];
    const int64_t re = x[2 * b], im = x[2 * b + 1];
    x[2 * b] = Sat32((re * mr - im * mi) >> 14);
    x[2 * b + 1] = Sat32((im * mr + re * mi) >> 14);
  }
  return 0;
}

}  // namespace

extern "C" int32_t nn_runner_run(NnRunner* runner, int32_t* const* spectra, int16_t* exponents,
                                 int32_t scratch_present, int32_t* const* far_spectra,
                                 const int16_t* far_exponents, int32_t bins, void* scratch) {
  if (runner == nullptr || spectra == nullptr || exponents == nullptr || scratch_present == 0 ||
      scratch == nullptr) {
    return 3;
  }
  switch (runner->kind & 0xFFFFu) {
    case 0:
      return 0;
    case 1:
      return RunKind1(runner, spectra, bins);
    case 2:
    case 4:
      return RunKind24(runner, spectra, exponents, far_spectra, far_exponents, bins,
                       runner->kind & 0xFFFFu, static_cast<uint8_t*>(scratch));
    default:
      return 1;
  }
}

// Kind 1's bounded mask: pairs (a, b) in Q11 whose magnitude m stays below
// 10; the gain is 2 atanh(m / 10) = ln((10 + m) / (10 - m)) with the pair's
// phase, in Q14. A magnitude at the bound takes the largest gain.
extern "C" void nn_decompress_mask(const uint32_t* packed, int16_t* out, int32_t count) {
  constexpr int32_t kBound = 671088640;  // 10 in Q26
  for (int32_t k = 0; k < count; ++k) {
    const int32_t a = static_cast<int16_t>(packed[k] & 0xFFFFu);
    const int32_t b = static_cast<int16_t>(packed[k] >> 16);
    // a^2 + b^2 < 2^31 for 16-bit parts, read with 9 integer bits (Q22).
    const int32_t power =
        static_cast<int32_t>(std::min<int64_t>(int64_t{a} * a + int64_t{b} * b, 2147483647));
    const int32_t m = std::min(vx_sqrt_q32(power, 9, 5), kBound - 1);  // Q26
    int32_t g = 0;
    if (m > 0) {
      const int32_t ratio = vx_div_q32(kBound - m, kBound + m, 2);          // Q29
      const int32_t ln = std::min(vx_log_q32(ratio, 2, 4, 11357), 0);       // ln, Q27
      const int32_t t = static_cast<int32_t>((int64_t{ln} * -4095) >> 12);  // -ln, Q27
      // t (Q27) over m (Q26) with 5 integer bits: t / m in Q27.
      g = vx_div_q32(t, m, 5);
    }
    // Q11 x Q27 = Q38, rounded to Q14.
    out[2 * k] = Sat16((int64_t{a} * g + (int64_t{1} << 23)) >> 24);
    out[2 * k + 1] = Sat16((int64_t{b} * g + (int64_t{1} << 23)) >> 24);
  }
}
