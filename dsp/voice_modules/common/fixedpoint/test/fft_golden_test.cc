// The FFT kernels' outputs pinned word for word: a checksum of every output
// over sweeps of full-scale, extreme and odd inputs, with the shipped twiddle
// tables and with tables holding -32768 and +32767 parts. The checksums were
// taken from the plain scalar kernels; any faster form must give them again.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "vx_fixed.h"
#include "vx_test_util.h"

namespace {

using vx_test::Lcg;

struct Hash {
  uint64_t h = 1469598103934665603ull;
  void Add(const int32_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      h ^= (uint32_t)p[i];
      h *= 1099511628211ull;
    }
  }
};

// Input classes: full-scale random; only the extremes and their neighbours
// (-2^31, 2^31 - 1, -1, 0, 1); small odd values, whose sums halve to ties.
std::vector<int32_t> Input(int kind, size_t n, uint32_t seed) {
  Lcg rng{seed};
  std::vector<int32_t> v(n);
  static const int32_t kEdges[] = {INT32_MIN, INT32_MAX, -1, 0, 1, INT32_MIN + 1, INT32_MAX - 1};
  for (int32_t& x : v) {
    switch (kind) {
      case 0:
        x = rng.Next();
        break;
      case 1:
        x = kEdges[(uint32_t)rng.Next() % 7];
        break;
      default:
        x = (rng.Next() >> 20) | 1;
        break;
    }
  }
  return v;
}

// A twiddle table of `n` packed entries whose parts are often -32768, 32767 or 0.
std::vector<int32_t> EdgeTable(size_t n, uint32_t seed) {
  Lcg rng{seed};
  static const int16_t kParts[] = {-32768, 32767, 0, -1, 1};
  std::vector<int32_t> t(n);
  for (int32_t& w : t) {
    const uint32_t k = (uint32_t)rng.Next();
    const int16_t re = (k & 3) == 3 ? (int16_t)(rng.Next() >> 16) : kParts[(k >> 2) % 5];
    const int16_t im = (k & 12) == 12 ? (int16_t)(rng.Next() >> 16) : kParts[(k >> 5) % 5];
    w = vxf_pack16(re, im);
  }
  return t;
}

using Cfft = void (*)(const int32_t*, int32_t, const int32_t*, int32_t*);

uint64_t ComplexSweep(Cfft f, const int32_t* shipped, int words) {
  Hash h;
  const std::vector<int32_t> edge = EdgeTable(384, 99);
  for (int32_t m = 16; m <= 512; m *= 2) {
    for (int kind = 0; kind < 3; ++kind) {
      for (const int32_t* tw : {shipped, edge.data()}) {
        const std::vector<int32_t> in = Input(kind, (size_t)words * m, 31 * m + kind);
        std::vector<int32_t> out((size_t)words * m);
        f(in.data(), m, tw, out.data());
        h.Add(out.data(), out.size());
      }
    }
  }
  return h.h;
}

struct RealRun {
  std::vector<int32_t> spectrum, samples;
};

// Forward and inverse real transforms of every size, table form and scratch
// form; the inverse runs on the forward's bins.
uint64_t RealSweep(bool tab, bool edge_tables) {
  Hash h;
  const std::vector<int32_t> etw = EdgeTable(384, 5), eitw = EdgeTable(384, 6),
                             esp = EdgeTable(128, 7);
  const int32_t* tw = edge_tables ? etw.data() : vx_fft_tw512;
  const int32_t* itw = edge_tables ? eitw.data() : vx_ifft_tw512;
  alignas(16) static uint8_t scratch[8192 + 4096 + 64];
  for (int32_t n = 128; n <= 512; n *= 2) {
    std::vector<int32_t> sp(n / 4);
    for (int32_t k = 1; k <= n / 4; ++k) sp[k - 1] = vx_rfft_split_tw512[(512 / n) * k - 1];
    const int32_t* split = edge_tables ? esp.data() : (tab ? vx_rfft_split_tw512 : sp.data());
    for (int kind = 0; kind < 3; ++kind) {
      const std::vector<int32_t> x = Input(kind, n, 7 * n + kind);
      std::vector<int32_t> bins(n + 2), back(n);
      if (tab) {
        vx_rfft32_tab(x.data(), n, tw, split, bins.data(), 0);
      } else {
        vx_rfft32(x.data(), n, tw, split, bins.data(), scratch);
      }
      h.Add(bins.data(), bins.size());
      // The inverse of the bins and of raw inputs (the inverse overwrites its input).
      for (int src = 0; src < 2; ++src) {
        std::vector<int32_t> in = src == 0 ? bins : Input(kind, n + 2, 11 * n + kind);
        if (tab) {
          vx_rifft32_tab(in.data(), n, itw, split, back.data());
        } else {
          vx_rifft32(in.data(), n, itw, split, back.data(), scratch);
        }
        h.Add(back.data(), back.size());
        h.Add(in.data(), in.size());
      }
    }
  }
  return h.h;
}

TEST(VxFftGolden, ComplexKernelsGiveTheirRecordedOutputs) {
  const uint64_t got[] = {
      ComplexSweep(vx_cfft32_scaled, vx_fft_tw512, 2), ComplexSweep(vx_cfft32, vx_fft_tw512, 2),
      ComplexSweep(vx_cifft32, vx_ifft_tw512, 2), ComplexSweep(vx_cfft16, vx_fft_tw512, 1)};
  const uint64_t want[] = {0x9a4e1299cecd3e51ull, 0xe73a177f4b7517e9ull, 0x97778bed3dcd1100ull,
                           0x072a2c54f2467371ull};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(got[i], want[i]) << "kernel " << i << " 0x" << std::hex << got[i];
  }
}

TEST(VxFftGolden, RealTransformsGiveTheirRecordedOutputs) {
  const uint64_t got[] = {RealSweep(true, false), RealSweep(false, false), RealSweep(true, true),
                          RealSweep(false, true)};
  const uint64_t want[] = {0xff343cc77b6287d9ull, 0x5486d952db3eded5ull, 0x389da10c54694c72ull,
                           0xf736e067ed8d3035ull};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(got[i], want[i]) << "sweep " << i << " 0x" << std::hex << got[i];
  }
}

TEST(VxFftGolden, FourPointKernelGivesItsRecordedOutputs) {
  Hash h;
  for (int kind = 0; kind < 3; ++kind) {
    for (uint32_t seed = 0; seed < 64; ++seed) {
      std::vector<int32_t> p = Input(kind, 8, seed * 3 + kind);
      vx_fft4_c32(p.data());
      h.Add(p.data(), p.size());
    }
  }
  EXPECT_EQ(h.h, 0x7c58ec8445264769ull) << "0x" << std::hex << h.h;
}

}  // namespace
