// Fuzz target: tuning blocks of the multi-microphone blocks as set_param
// hands them over. Input: byte 0 picks the bin count (65, 129, 257 or 513)
// and the validators' mode; the next 34 bytes are a band-edge table, the
// rest a tuning block (zero-filled to the longest validator's reach). The
// validators must keep their ranges, and band smoothing over an array of
// exactly the bin count must stay inside it with a validated table and with
// the raw one.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "mm_blocks.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 35) return 0;
  static const int32_t kBins[4] = {65, 129, 257, 513};
  const int32_t n = kBins[data[0] & 3];
  const int32_t mode = (data[0] >> 2) & 3;  // 2 and 3 are refused
  int16_t edges[MM_BAND_EDGES];
  std::memcpy(edges, data + 1, sizeof(edges));

  std::vector<int16_t> x(n);
  for (int32_t i = 0; i < n; ++i) x[i] = (int16_t)(i * 97 - 16000);
  mm_band_smooth(x.data(), edges, n);  // the raw table: stays inside x or leaves it
  Check(mm_validate_band_edges(edges, n) == 0);
  Check(edges[0] <= 1);
  mm_band_smooth(x.data(), edges, n);

  std::vector<int16_t> block(160, 0);
  std::memcpy(block.data(), data + 35, std::min(size - 35, block.size() * 2));
  std::vector<int16_t> a = block, b = block, c = block, d = block;
  const int32_t half = n == 513 ? 257 : n == 257 ? 129 : n;
  const int32_t ra = mm_validate_tuning_a(a.data(), mode, half == 257 ? 257 : 129, n);
  Check(ra == (mode <= 1 ? 0 : -1));
  Check(a[96] >= 1 && a[96] <= n && a[117] >= 1 && a[117] <= 180);
  Check(a[5] >= a[4] + 4 || a[4] + 4 > 32767);
  mm_validate_tuning_b(b.data(), half);
  const int32_t m = half == 257 ? 513 : 257;
  Check(b[25] >= 1 && b[25] <= m && b[26] >= b[25] && b[26] <= m);
  Check(b[27] >= 1);
  for (int32_t i = 34; i <= 62; ++i) Check(b[i] >= 0 && b[i] <= 16384);
  Check(mm_validate_tuning_c(c.data(), 0, n) == 0);
  Check(c[13] >= 0 && c[13] <= n && c[15] >= 0 && c[15] <= c[13]);
  Check(c[13] <= 255 && c[14] <= 255 && c[14] >= c[13]);
  Check(mm_validate_tuning_d(d.data(), 0, n) == 0);
  for (int32_t i : {17, 18, 19, 20, 22, 25}) Check(d[i] >= 1 && d[i] <= n);
  return 0;
}
