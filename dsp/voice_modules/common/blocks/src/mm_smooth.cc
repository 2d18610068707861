// Band-dependent smoothing of a per-bin gain curve: triangular windows whose
// width grows with the band, cut and renormalised over the last six bins.
#include <string.h>

#include "mm_blocks.h"
#include "vx_fixed_ops.h"

namespace {

constexpr int32_t kMaxBins = 513;

constexpr int16_t kW3a[] = {5461, 21845, 5461};
constexpr int16_t kW3b[] = {6554, 19661, 6554};
constexpr int16_t kW3c[] = {8192, 16384, 8192};
constexpr int16_t kW5[] = {3641, 7282, 10923, 7282, 3641};
constexpr int16_t kW7[] = {2048, 4096, 6144, 8192, 6144, 4096, 2048};
constexpr int16_t kW11[] = {910, 1820, 2731, 3641, 4551, 5461, 4551, 3641, 2731, 1820, 910};
constexpr int16_t kW13[] = {669,  1337, 2006, 2675, 3344, 4012, 4681,
                            4012, 3344, 2675, 2006, 1337, 669};

// Tail windows: bin n-6+t uses bins n-12+t .. n-1.
constexpr int16_t kTail0[] = {683,  1365, 2048, 2731, 3413, 4096,
                              4779, 4096, 3413, 2731, 2048, 1365};
constexpr int16_t kTail1[] = {712, 1424, 2137, 2849, 3562, 4274, 4986, 4274, 3562, 2849, 2137};
constexpr int16_t kTail2[] = {762, 1524, 2286, 3048, 3810, 4572, 5334, 4572, 3810, 3048};
constexpr int16_t kTail3[] = {840, 1680, 2521, 3361, 4201, 5041, 5881, 5041, 4201};
constexpr int16_t kTail4[] = {964, 1928, 2891, 3855, 4819, 5783, 6746, 5783};
constexpr int16_t kTail5[] = {1170, 2340, 3511, 4681, 5851, 7022, 8192};

struct Window {
  const int16_t* w;
  int32_t taps;
};

Window ForBand(int32_t j) {
  switch (j) {
    case 1:
      return {kW3a, 3};
    case 2:
    case 3:
      return {kW3b, 3};
    case 4:
    case 5:
      return {kW3c, 3};
    case 6:
      return {kW5, 5};
    case 7:
    case 8:
      return {kW7, 7};
    case 9:
    case 10:
    case 11:
      return {kW11, 11};
    default:
      return {kW13, 13};
  }
}

// Sum of floor(x * w / 32768) over the taps, added with 16-bit saturation.
int16_t Weighted(const int16_t* x, const int16_t* w, int32_t taps) {
  int16_t y = 0;
  for (int32_t k = 0; k < taps; ++k) {
    const int32_t t = vxf_sat32(2 * (int64_t)x[k] * w[k]) >> 16;
    y = vxf_sat16((int32_t)y + t);
  }
  return y;
}

}  // namespace

extern "C" {

void mm_band_smooth(int16_t* x, const int16_t* edges, int32_t n) {
  // Every window must stay inside x: the tails need 13 bins, and the scratch
  // holds one frame of the largest size.
  if (x == nullptr || edges == nullptr || n < 13 || n > kMaxBins) return;
  int16_t y[kMaxBins];
  memset(y, 0, sizeof(y));
  if (n > 7) {
    int32_t j = 0;
    for (int32_t i = 1; i <= n - 7; ++i) {
      if (j > 16) return;
      if (edges[j] <= i) ++j;
      const Window win = ForBand(j);
      const int32_t h = win.taps / 2;
      if (h > i) return;  // the window would read below bin 0
      y[i] = Weighted(x + i - h, win.w, win.taps);
    }
  }
  const Window tails[6] = {{kTail0, 12}, {kTail1, 11}, {kTail2, 10},
                           {kTail3, 9},  {kTail4, 8},  {kTail5, 7}};
  for (int32_t t = 0; t < 6; ++t)
    y[n - 6 + t] = Weighted(x + n - 12 + t, tails[t].w, tails[t].taps);
  if (n > 4) {
    const int32_t last = 4 * ((n - 1) / 4);
    memcpy(x + 1, y + 1, (size_t)last * sizeof(int16_t));
  }
}

}  // extern "C"
