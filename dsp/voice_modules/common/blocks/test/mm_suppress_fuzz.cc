// Fuzz target: the tuning words of the direction-window gains, the steered
// separation and the suppression chain as set_param hands them over, raw
// (not validated). Input: byte 0 picks the beam and the modes, then 200
// tuning words (zero-filled when short). Every block must stay inside its
// records and arrays whatever the words say.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "mm_direction.h"
#include "mm_eq.h"
#include "mm_spec.h"
#include "mm_steer.h"
#include "vpb_noise.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t sel = data[0];
  std::vector<int16_t> w(200, 0);
  // At most 400 bytes are copied, the size of w. A shorter input leaves the other words at the
  // zero they were built with, and a one-byte input copies nothing.
  std::memcpy(w.data(), data + 1, std::min(size - 1, w.size() * 2));

  // Direction-window gains.
  static mm_dirgain_state_t dir;
  // A separate allocation of exactly 19 words lets a memory checker notice an access past them,
  // which inside the longer w would pass unseen.
  std::vector<int16_t> block(w.begin(), w.begin() + 19);
  mm_dirgain_init(w.data(), &dir, block.data(), 512);
  mm_dirgain_set_level(w.data(), &dir, w[30]);
  // The directions start at -400, well outside the 0 to 180 of the angle table below, while the
  // candidate indices are reduced modulo 19 and so stay valid entries of a 19-entry table.
  for (int32_t b = 0; b < MM_DIR_TRACK_BINS; ++b) {
    dir.bin_direction[b] = (int16_t)(b * 7 - 400);
    dir.candidate_index[b][0] = (int16_t)(b % 19);
    dir.candidate_index[b][1] = (int16_t)((b * 3) % 19);
  }
  const int16_t look[4] = {1, 0, 0, w[31]};
  const mm_dirgain_caller_t dcaller{look, 2};
  mm_dirgain_process(w.data(), &dir, &dcaller, sel % 3, 257);
  int16_t angles[19];
  for (int32_t i = 0; i < 19; ++i) angles[i] = (int16_t)(10 * i);
  const mm_dirgain_spatial_t spatial{angles, {(int16_t)(sel % 19), 9}};
  mm_dirgain_process_spatial(w.data(), &dir, &spatial, 257);
  std::vector<int32_t> spec(513, 0x10001000);
  mm_gain_apply_q14(dir.gain_main, spec.data(), 513);

  // The suppression chain on the spectral state.
  mm_spec_tuning_t t{};
  t.tracker_cfg_a = vpb_minstat_defaults(0, 256);
  t.tracker_cfg_b = t.tracker_cfg_a;
  t.flags = (uint16_t)w[40];
  t.noise_init = w[41];
  t.range_lo = w[42];
  t.range_hi = w[43];
  std::vector<uint64_t> mem((size_t)mm_spec_init(&t, nullptr, sel & 1, 512) / 8 + 1);
  auto* st = reinterpret_cast<mm_spec_state_t*>(mem.data());
  mm_spec_init(&t, st, sel & 1, 512);
  // The remainder keeps the sign of the word, so the exponent lies between -39 and 39 and negative
  // exponents are tried as well.
  st->mag_exp = (int16_t)(w[44] % 40);
  for (int32_t k = 0; k < MM_SPEC_BINS; ++k) st->mag[k] = (int16_t)(k * 61);
  int16_t frame[120] = {};
  // The 120 words starting at w[80] end exactly at w[199], the last one. A longer frame would read
  // past w.
  std::memcpy(frame, w.data() + 80, sizeof(frame));
  const int16_t mode_record[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, (int16_t)(sel >> 7)};
  mm_spec_caller_t caller{(int16_t)(sel >> 6 & 1), (int16_t)(sel >> 5 & 1), 1, 1, 0, {1, 0}, 1};
  std::vector<int16_t> mask(MM_SPEC_BINS, 1), ceiling(MM_SPEC_BINS, 1000);
  const mm_noise_sources_t sources{mask.data(), 0, 12, ceiling.data(), 1 << 30, ceiling.data(), 3};
  const uint8_t flags[2] = {(uint8_t)sel, (uint8_t)(sel >> 1)};
  // Three frames run on one state, so the later ones meet the history left by the earlier ones.
  // The tracking switch and the activity flag alternate with f & 1.
  for (int32_t f = 0; f < 3; ++f) {
    mm_spec_noise_update(&t, st);
    mm_noise_track(w.data(), mode_record, st, f & 1, frame, &caller, sel & 2);
    const mm_spectrum_t in{ceiling.data(), (int16_t)(w[45] % 40)};
    mm_noise_compose(&sources, w.data(), st, flags, &caller, (sel & 4) ? &in : nullptr,
                     ceiling.data(), w[46] % 40, sel & 8);
    mm_gain_update(w.data(), st, w.data(), &caller, sel & 16);
    mm_gain_time_smooth(w.data(), st, flags, &dir);
    const mm_band_table_t bands{w.data() + 150, w.data() + 170};
    mm_gain_band_smooth(w.data(), st, mask.data(), &bands, flags, &caller);
    mm_activity_state_t act{};
    act.vad = (int16_t)(f & 1);
    mm_spec_gain_slew(&t, st, &act);
  }

  // The equaliser, its tuning from the words.
  mm_eq_tuning_t et;
  // The copy takes its bytes from w[100] onwards, so the tuning structure must not exceed the 200
  // bytes left there.
  std::memcpy(&et, w.data() + 100, sizeof(et));
  static mm_eq_state_t eq;
  mm_eq_init(&et, &eq);
  std::vector<int16_t> a(514, 300), b(514, 900);
  int16_t ea = (int16_t)(w[120] % 40);
  mm_eq_process(&et, &eq, w[121], b.data(), w[122] % 40, a.data(), &ea, w[123], w[124], w[125],
                w[126]);

  // Steered separation with the words as its tuning and frame record.
  const int32_t groups = (sel & 32) ? 2 : 1;
  // This first call only asks for the size, and a result that is not positive ends this part. The
  // second call can still refuse the same words with real memory, so processing runs only after it
  // returns 0.
  const int32_t need = mm_steer_sep_init(w.data(), nullptr, (sel & 64) ? 512 : 256, groups);
  if (need > 0) {
    std::vector<uint64_t> smem((size_t)need / 8 + 1);
    auto* sep = reinterpret_cast<mm_steer_sep_state_t*>(smem.data());
    if (mm_steer_sep_init(w.data(), sep, (sel & 64) ? 512 : 256, groups) == 0) {
      const int16_t table[2][4] = {{0, 1, 2, 3}, {3, 2, 1, 0}};
      // The shift spreads a 16-bit word over -2^23 to 2^23 - 256. Two entries are enough because
      // the look indices set below are only 0 and 1.
      const int32_t phases[2] = {w[60] << 8, w[61] << 8};
      std::vector<int32_t> out32(2 * 514), out16(514);
      mm_steer_caller_t sc{};
      sc.look[0][1] = sc.look[1][1] = 1;
      sc.selection = (int16_t)(sel & 1);
      sc.mics = table;
      sc.ref_mic = (int16_t)(sel & 3);
      sc.phases = phases;
      sc.out32 = out32.data();
      sc.out16 = out16.data();
      const int32_t* mics[4] = {spec.data(), spec.data(), spec.data(), spec.data()};
      const int16_t exps[4] = {(int16_t)(w[62] % 20), 0, (int16_t)(w[63] % 20), 1};
      int16_t sframe[64];
      std::memcpy(sframe, w.data() + 64, sizeof(sframe));
      mm_steer_sep_process(w.data(), sframe, sep, &sc, mics, exps, sel & 128);
      std::vector<uint32_t> scratch(MM_STEER_PAIR_SCRATCH / 4);
      // The group count is forced to 2 whatever the record was set up for, so the pair entry also
      // meets records made for one group.
      sframe[61] = 2;
      sframe[3] = w[65];
      mm_steer_sep_pair(w.data(), sframe, sep, &sc, mics, exps, sel & 128, 257, scratch.data(),
                        MM_STEER_PAIR_SCRATCH);
    }
  }
  return 0;
}
