// Fuzz target: a tonal stage tuning record as the EF parameter handling
// hands it over, and one frame's spectrum. Input: byte 0 picks the bin
// count (65, 129, 257 or 513); the next 308 bytes are the tuning record
// (zero-filled when short); the rest are the spectrum's (re, im) pairs as
// 32-bit words (zero-filled). Set-up, peak analysis, mode 0 and whole frames
// of the stage must stay inside their memory, and a refused record must
// leave the block untouched.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "efnn_tonal.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const int32_t kBins[4] = {65, 129, 257, 513};
  const int32_t n = kBins[data[0] & 3];
  efnn_tonal_cfg_t cfg;
  std::memset(&cfg, 0, sizeof(cfg));
  std::memcpy(&cfg, data + 1, std::min(size - 1, sizeof(cfg)));
  const size_t at = 1 + sizeof(cfg);
  std::vector<int32_t> in(2 * n, 0);
  if (size > at) std::memcpy(in.data(), data + at, std::min(size - at, in.size() * 4));

  const int32_t need = efnn_tonal_init(&cfg, nullptr, 0);
  if (need <= 0) return 0;
  Check(need <= 11288 + 32);  // a wider state record where pointers are 64 bits
  std::vector<uint64_t> mem(need / 8 + 1, 0x5A5A5A5A5A5A5A5Aull);
  Check(efnn_tonal_init(&cfg, mem.data(), need - 1) == need);
  Check(mem[0] == 0x5A5A5A5A5A5A5A5Aull);
  if (efnn_tonal_init(&cfg, mem.data(), need) != 0) return 0;
  auto* st = reinterpret_cast<efnn_tonal_state_t*>(mem.data());
  Check(st->lag_max >= st->lag_min && st->lag_max - st->lag_min <= 112);

  std::vector<int32_t> mags(n);
  std::vector<int16_t> phases(n);
  efnn_to_polar(mags.data(), phases.data(), in.data(), n);
  Check(efnn_peak_work_bytes(n) <= EFNN_TONAL_SCRATCH_BYTES);
  std::vector<uint64_t> scratch(EFNN_TONAL_SCRATCH_BYTES / 8, 0);
  auto* rec = static_cast<efnn_peak_record_t*>(st->peaks) + st->cur;
  const efnn_peak_target_t target = {rec, &efnn_main_lobe};
  efnn_peak_find(reinterpret_cast<const uint8_t*>(&cfg) + 60, &target, mags.data(), phases.data(),
                 n, scratch.data());
  Check(rec->n_peaks >= 0 && rec->n_peaks <= 40);
  for (int i = 1; i < rec->n_peaks; ++i) Check(rec->bin[i] > rec->bin[i - 1]);
  std::vector<int32_t> out(in);
  efnn_tonal_mode0(&cfg, st, in.data(), mags.data(), out.data(), n, scratch.data());

  // Whole frames: every mode the tuning leads to, in place, with reference
  // and level vectors from the input's own magnitudes.
  std::vector<int16_t> ref(n);
  for (int32_t k = 0; k < n; ++k) ref[k] = (int16_t)(mags[k] > 32767 ? 32767 : mags[k] >> 1);
  const efnn_ref_vector_t ref_v = {ref.data(), 1};
  std::vector<int32_t> frame(in);
  for (int f = 0; f < 3; ++f) {
    efnn_tonal_process(&cfg, st, frame.data(), f == 1 ? in.data() : nullptr, frame.data(), n,
                       &ref_v, &ref_v, scratch.data());
    Check(st->cur >= 0 && st->cur < st->count && st->prev >= 0 && st->prev < st->count);
    const auto* fr = static_cast<const efnn_tonal_frame_t*>(st->frames) + st->prev;
    Check(fr->mode <= 4);
  }
  return 0;
}
