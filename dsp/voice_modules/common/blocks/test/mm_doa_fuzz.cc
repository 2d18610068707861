// Fuzz target: the direction estimator on an outside tuning record and
// outside spectra. Input: the tuning record (zero-filled when short), then
// one byte of frame count and activity pattern, then the spectra of eight
// microphones (257 packed bins each, the bytes repeated to fill them). Each
// frame is scored, searched with the frame core's flags and, every fourth,
// the azimuth map is rebuilt on demand. Nothing may be read or written
// outside the two areas and the spectra.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "mm_doa.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  mm_doa_tuning_t t;
  std::memset(&t, 0, sizeof(t));
  if (size > 0) std::memcpy(&t, data, size < sizeof(t) ? size : sizeof(t));
  const size_t at = sizeof(t);
  const uint8_t ctl = size > at ? data[at] : 0;
  std::vector<std::vector<int32_t>> spec(8, std::vector<int32_t>(257, 0));
  if (size > at + 1) {
    const uint8_t* s = data + at + 1;
    const size_t n = size - at - 1;
    size_t j = 0;
    for (auto& m : spec) {
      for (auto& w : m) {
        uint32_t v = 0;
        for (int b = 0; b < 4; ++b, ++j) v |= (uint32_t)s[j % n] << (8 * b);
        w = (int32_t)v;
      }
    }
  }
  mm_doa_sizes_t sz{};
  Check(mm_doa_init(&t, nullptr, nullptr, &sz, (ctl & 0x80) ? 256 : 512) == 0);
  Check(sz.state_bytes >= (int32_t)sizeof(mm_doa_state_t) && sz.work_bytes > 0);
  if (sz.state_bytes > (8 << 20) || sz.work_bytes > (8 << 20)) return 0;
  std::vector<uint64_t> a(sz.state_bytes / 8 + 1), w(sz.work_bytes / 8 + 1);
  auto* st = reinterpret_cast<mm_doa_state_t*>(a.data());
  auto* wk = reinterpret_cast<mm_doa_work_t*>(w.data());
  Check(mm_doa_init(&t, st, wk, &sz, (ctl & 0x80) ? 256 : 512) == 0);
  const int32_t* mics[8];
  for (int m = 0; m < 8; ++m) mics[m] = spec[m].data();
  std::vector<int32_t> energy(257, 1 << 20);
  st->bin_energy = energy.data();
  const int frames = 1 + (ctl & 7);
  for (int f = 0; f < frames; ++f) {
    const int32_t active = (ctl >> (3 + (f & 3))) & 1;
    if (t.mode_word & MM_DOA_BIT_PAIRWISE) {
      mm_doa_score_pairs(&t, st, wk, active, mics);
    } else {
      mm_doa_score_matrix(&t, st, wk, active, mics);
    }
    ++st->frame_counter;
    const int32_t primary = mm_doa_search(&t, st, wk, active, f == 5, (f & 3) == 3);
    Check(primary >= 0 && primary <= 3);
    Check(st->secondary >= 0 && st->secondary <= 3);
    if ((f & 3) == 1) mm_doa_azimuth_map(&t, st, wk, 1);
  }
  return 0;
}
