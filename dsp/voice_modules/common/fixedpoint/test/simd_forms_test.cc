// The kernels' SIMD forms against their plain loops in one process: the same
// random inputs (full scale, extremes that saturate, odd values that halve to
// ties, twiddle tables holding -32768) through every form the processor has,
// word for word equal to the plain loops' outputs.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "../src/vx_simd.h"
#include "vx_adapt.h"
#include "vx_fixed.h"
#include "vx_test_util.h"

namespace {

using vx_test::Lcg;
using Words = std::vector<int64_t>;

// Runs `run` with the kernels held to the plain loops and then with each
// wider form allowed; every run must write what the plain one wrote.
template <class Run>
void ExpectFormsAgree(Run run) {
  const int saved = vx_simd_cap(0);
  const Words plain = run();
  for (int level = 1; level <= 3; ++level) {
    vx_simd_cap(level);
    const Words got = run();
    ASSERT_EQ(got.size(), plain.size());
    for (size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(got[i], plain[i]) << "form " << level << ", word " << i;
    }
  }
  vx_simd_cap(saved);
}

// kind 0 full scale, 1 extremes and their neighbours, 2 small odd values.
int32_t Value(Lcg& g, int kind) {
  static const int32_t kEdges[] = {INT32_MIN, INT32_MAX, -1, 0, 1, INT32_MIN + 1, INT32_MAX - 1};
  if (kind == 0) return g.Next();
  if (kind == 1) return kEdges[(uint32_t)g.Next() % 7];
  return (g.Next() >> 20) | 1;
}

std::vector<int32_t> Values(Lcg& g, int kind, size_t n) {
  std::vector<int32_t> v(n);
  for (int32_t& x : v) x = Value(g, kind);
  return v;
}

// Packed twiddles whose parts are often -32768, 32767 or 0.
std::vector<int32_t> EdgeTwiddles(Lcg& g, size_t n) {
  static const int16_t kParts[] = {-32768, 32767, 0, -1, 1};
  std::vector<int32_t> t(n);
  for (int32_t& w : t) {
    const uint32_t k = (uint32_t)g.Next();
    const int16_t re = (k & 3) == 3 ? (int16_t)(g.Next() >> 16) : kParts[(k >> 2) % 5];
    const int16_t im = (k & 12) == 12 ? (int16_t)(g.Next() >> 16) : kParts[(k >> 5) % 5];
    w = vxf_pack16(re, im);
  }
  return t;
}

void Append(Words& w, const std::vector<int32_t>& v) { w.insert(w.end(), v.begin(), v.end()); }

TEST(VxSimdForms, ComplexTransformsMatchThePlainLoops) {
  using Cfft = void (*)(const int32_t*, int32_t, const int32_t*, int32_t*);
  const Cfft kernels[] = {vx_cfft32_scaled, vx_cifft32};
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    ExpectFormsAgree([seed, &kernels] {
      Lcg g{seed * 7919u};
      const std::vector<int32_t> edge = EdgeTwiddles(g, 384);
      Words w;
      for (int32_t m = 16; m <= 512; m *= 2) {
        for (int kind = 0; kind < 3; ++kind) {
          for (int k = 0; k < 2; ++k) {
            const int32_t* tw = seed % 2 ? edge.data() : (k == 0 ? vx_fft_tw512 : vx_ifft_tw512);
            const std::vector<int32_t> in = Values(g, kind, 2 * (size_t)m);
            std::vector<int32_t> out(2 * (size_t)m), same = in;
            kernels[k](in.data(), m, tw, out.data());
            kernels[k](same.data(), m, tw, same.data());  // in place: read from a copy
            Append(w, out);
            Append(w, same);
          }
        }
      }
      return w;
    });
  }
}

TEST(VxSimdForms, RealTransformsMatchThePlainLoops) {
  alignas(16) static uint8_t scratch[8192 + 4096 + 64];
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    ExpectFormsAgree([seed] {
      Lcg g{seed * 104729u};
      const bool edges = seed % 2 == 0;
      const std::vector<int32_t> etw = EdgeTwiddles(g, 384), eitw = EdgeTwiddles(g, 384),
                                 esp = EdgeTwiddles(g, 128);
      const int32_t* tw = edges ? etw.data() : vx_fft_tw512;
      const int32_t* itw = edges ? eitw.data() : vx_ifft_tw512;
      const int32_t* sp = edges ? esp.data() : vx_rfft_split_tw512;
      Words w;
      for (int32_t n = 128; n <= 512; n *= 2) {
        for (int kind = 0; kind < 3; ++kind) {
          const std::vector<int32_t> x = Values(g, kind, (size_t)n);
          std::vector<int32_t> bins(n + 2), bins2(n + 2), back(n), back2(n);
          vx_rfft32_tab(x.data(), n, tw, sp, bins.data(), 0);
          vx_rfft32(x.data(), n, tw, sp, bins2.data(), scratch);
          std::vector<int32_t> in = Values(g, kind, (size_t)n + 2), in2 = bins;
          vx_rifft32_tab(in.data(), n, itw, sp, back.data());
          vx_rifft32(in2.data(), n, itw, sp, back2.data(), scratch);
          for (const auto* v : {&bins, &bins2, &back, &back2, &in, &in2}) Append(w, *v);
        }
      }
      return w;
    });
  }
}

// Taps: spread magnitudes, a quarter at the 32-bit extremes when `edges`.
std::vector<int32_t> Taps(Lcg& g, size_t n, bool edges) {
  std::vector<int32_t> w(n);
  for (int32_t& x : w) {
    const uint32_t k = (uint32_t)g.Next();
    x = edges && (k & 3) == 0 ? ((k & 4) ? INT32_MAX : INT32_MIN) : g.Spread();
  }
  return w;
}

std::vector<int16_t> Samples(Lcg& g, size_t n, bool edges) {
  std::vector<int16_t> u(n);
  for (int16_t& x : u) {
    const uint32_t k = (uint32_t)g.Next();
    x = edges && (k & 3) == 0 ? (int16_t)((k & 4) ? 32767 : -32768) : (int16_t)(g.Next() >> 16);
  }
  return u;
}

// Tap counts that leave four taps after the eight-wide loop and that leave none.
TEST(VxSimdForms, NlmsKernelsMatchThePlainLoops) {
  for (int32_t t : {4, 12, 20, 64, 644, 1500}) {
    ExpectFormsAgree([t] {
      Lcg g{(uint32_t)t * 31u};
      Words w;
      for (int edges = 0; edges < 2; ++edges) {
        const std::vector<int16_t> u = Samples(g, (size_t)t + 8, edges);
        for (int32_t m : {-32768, 32767, 0, 1, -1, g.Next() >> 16, g.Next()}) {
          for (int32_t s = -40; s <= 40; s += 3) {
            std::vector<int32_t> a = Taps(g, (size_t)t, edges), b = Taps(g, (size_t)t, edges);
            int64_t ya = 0, yb = 0;
            vx_dot2_rev(&ya, &yb, a.data(), b.data(), u.data() + 1, t);
            w.push_back(ya);
            w.push_back(yb);
            vx_nlms_upd_dot_sh(&ya, &yb, a.data(), b.data(), u.data() + 1, m, t, s);
            w.push_back(ya);
            w.push_back(yb);
            Append(w, a);
          }
        }
      }
      return w;
    });
  }
}

// Whole frames of the block filter with steps from small to saturating, with
// and without foreground updates and holds.
TEST(VxSimdForms, BlockFilterMatchesThePlainLoops) {
  struct Case {
    int32_t t;
    int16_t mu, period, hold, a;
  } cases[] = {{644, -20, 0, 0, 0}, {640, -8, 4, 0, 1},   {12, 3, 3, 0, 0},
               {64, 18, 2, 0, 2},   {1500, -12, 5, 0, 1}, {640, -8, 0, 1, 0}};
  for (const Case& c : cases) {
    ExpectFormsAgree([c] {
      Lcg g{(uint32_t)(c.t * 17 + c.mu)};
      const int32_t f = 160;
      std::vector<int32_t> ta = Taps(g, (size_t)c.t, c.mu > 10),
                           tb = Taps(g, (size_t)c.t, c.mu > 10);
      const int16_t settings[5] = {c.a, (int16_t)c.t, 16, 2, c.period};
      vx_nlms_taps_t taps = {ta.data(), tb.data(), nullptr, 0};
      vx_nlms_state_t st = {0, 0, 0, 4, c.mu, 3};
      Words w;
      for (int32_t frame = 0; frame < 4; ++frame) {
        std::vector<int16_t> hist = Samples(g, (size_t)(c.t + f - 1), frame == 3);
        std::vector<int16_t> mic = Samples(g, f, frame == 2), o1(f), o2(f), o3(f);
        vx_nlms_frame_t fr = {mic.data(), hist.data(), o1.data(), o2.data(),
                              o3.data(),  (int16_t)f,  c.hold};
        int64_t stats[5] = {0, 0, 0, 0, 0};
        vx_nlms_block(settings, &taps, &fr, stats, &st);
        for (const auto* v : {&mic, &o1, &o2, &o3}) w.insert(w.end(), v->begin(), v->end());
        w.insert(w.end(), stats, stats + 5);
        w.push_back(st.m);
        w.push_back(st.s);
        w.push_back(st.energy);
      }
      Append(w, ta);
      Append(w, tb);
      return w;
    });
  }
}

}  // namespace
