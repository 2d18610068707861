// The NLMS kernels' outputs pinned word for word: checksums of the taps and
// the two estimates over sweeps of steps (-32768, 32767, random), shifts
// across every range of the update rule, and taps and samples at their
// extremes, taken from the plain scalar kernels.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "vx_adapt.h"
#include "vx_test_util.h"

namespace {

using vx_test::Lcg;

// Order-sensitive checksum that takes in a whole 64-bit word per step, so swapping two Add calls
// changes the result, as does splitting a word.
struct Hash {
  uint64_t h = 1469598103934665603ull;
  void Add(uint64_t v) {
    h ^= v;
    h *= 1099511628211ull;
  }
  void Add(const std::vector<int32_t>& v) {
    // The cast to unsigned extends with zeros: a tap of -1 enters as 0xFFFFFFFF, not as 64 set
    // bits.
    for (int32_t x : v) Add((uint32_t)x);
  }
};

std::vector<int32_t> Taps(size_t n, uint32_t seed, bool edges) {
  Lcg rng{seed};
  std::vector<int32_t> w(n);
  for (int32_t& x : w) {
    const uint32_t k = (uint32_t)rng.Next();
    // With edges on, a draw whose low two bits are zero becomes an extreme, its third bit choosing
    // which. k is drawn even with edges off, and any change in the number of draws shifts the
    // sequence and so the recorded checksums.
    x = edges && (k & 3) == 0 ? ((k & 4) ? INT32_MAX : INT32_MIN) : rng.Spread();
  }
  return w;
}

std::vector<int16_t> Samples(size_t n, uint32_t seed, bool edges) {
  Lcg rng{seed};
  std::vector<int16_t> u(n);
  for (int16_t& x : u) {
    const uint32_t k = (uint32_t)rng.Next();
    x = edges && (k & 3) == 0 ? (int16_t)((k & 4) ? 32767 : -32768) : (int16_t)(rng.Next() >> 16);
  }
  return u;
}

// Every kernel over tap counts (multiples of four), steps and shifts.
TEST(VxNlmsGolden, KernelsGiveTheirRecordedOutputs) {
  Hash h[6];
  // The last step does not fit 16 bits; vx_nlms_upd_dot below receives it cut to 0x5678.
  const int32_t steps[] = {-32768, 32767, 0, 1, -1, 12345, -23456, 0x12345678};
  for (int32_t t : {4, 12, 64, 160, 640, 1500}) {
    for (int edges = 0; edges < 2; ++edges) {
      const std::vector<int16_t> u = Samples((size_t)t + 8, 3 * t + edges, edges);
      for (int32_t m : steps) {
        // Long filters visit every seventh shift, 12 in place of 81, which bounds the run time.
        for (int32_t s = -40; s <= 40; s += (t > 160 ? 7 : 1)) {
          const uint32_t seed = (uint32_t)(t * 131 + s * 7 + m);
          std::vector<int32_t> w = Taps(t, seed, edges), v = Taps(t, seed + 1, edges);
          int64_t ya = 0, yb = 0;
          vx_dot2_rev(&ya, &yb, w.data(), v.data(), u.data() + 1, t);
          h[0].Add((uint64_t)ya);
          h[0].Add((uint64_t)yb);
          // The kernels update their taps in place, so each starts from a fresh copy of w; v is
          // read-only and shared.
          std::vector<int32_t> w1 = w;
          vx_nlms_update2(w1.data(), u.data() + 1, t, m, s);
          h[1].Add(w1);
          std::vector<int32_t> w2 = w;
          vx_nlms_upd_dot_sh(&ya, &yb, w2.data(), v.data(), u.data() + 1, m, t, s);
          h[2].Add(w2);
          h[2].Add((uint64_t)ya);
          h[2].Add((uint64_t)yb);
          std::vector<int32_t> w3 = w;
          vx_nlms_upd_dot_s(&ya, &yb, w3.data(), v.data(), u.data() + 1, m, t, s);
          h[3].Add(w3);
          h[3].Add((uint64_t)ya);
          h[3].Add((uint64_t)yb);
          std::vector<int32_t> w4 = w;
          vx_nlms_upd_dot_b(&ya, &yb, w4.data(), v.data(), u.data() + 1, m, t, s);
          h[4].Add(w4);
          h[4].Add((uint64_t)ya);
          h[4].Add((uint64_t)yb);
        }
        // This kernel takes no shift, so it runs once per step outside the shift loop.
        std::vector<int32_t> w5 = Taps(t, t + m, edges), v5 = Taps(t, t - m, edges);
        int64_t ya = 0, yb = 0;
        vx_nlms_upd_dot(&ya, &yb, w5.data(), v5.data(), u.data() + 1, (int16_t)m, t);
        h[5].Add(w5);
        h[5].Add((uint64_t)ya);
        h[5].Add((uint64_t)yb);
      }
    }
  }
  // Entries 2 and 4 are equal: vx_nlms_upd_dot_sh and vx_nlms_upd_dot_b give the same taps and
  // estimates over this whole sweep.
  const uint64_t want[6] = {0xc7f5755495436845ull, 0xba14b6212f9a30c2ull, 0xe56f24a34d719959ull,
                            0x2a99ebea21e4ef5bull, 0xe56f24a34d719959ull, 0x7635b994fd4b514aull};
  // A failure prints the kernel's index and the checksum it got.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(h[i].h, want[i]) << i << ": 0x" << std::hex << h[i].h;
}

}  // namespace
