// Beam scan: up to seven fixed look directions formed with four 32-tap FIR
// filters each, the best target-to-reference ratio against a tracked floor,
// and a 50-frame history that moves the selected beam.
#include "efnn_speech.h"
#include "vx_compat.h"
#include "vx_fixed_ops.h"

namespace {

// Each call first tests the first microphone's energy against a gate; a quiet frame takes its
// score from the reference level alone and leaves filters, trackers and ring untouched. Otherwise
// each beam in use gets a smoothed level and a ratio to its tracked floor, and the largest ratio,
// as a logarithm times the reference term, becomes the score. Scores above the minimum enter the
// winning beam in the ring, whose counts move the selection. All this state carries over, so
// frames must come in order.
int32_t ScoreShift(int32_t v, int32_t shift) { return vxf_shl32(v, -shift); }

int32_t RefTerm(int32_t level) {
  const int32_t a = vxf_sat32(((int64_t)vx_log_q32(level, 23, 10, 4932) * 200) >> 21);
  return a > 0 ? a : 0;
}

}  // namespace

extern "C" void efnn_beam_scan(const efnn_beam_params_t* p, efnn_beam_t* st, void* scratch,
                               int32_t scratch_size, const int16_t* const* mics, int32_t n) {
  st->score = 0;
  // One over the frame length in Q15, rounded down: 32768 / 80 gives 409 and 32768 / 160 gives
  // 204.
  const int32_t g = n == 80 ? 409 : 204;
  if (p->energy_gate >= vx_energy_scaled(mics[0], mics[0], n, g)) {
    const int32_t a = RefTerm(st->scan_ref_level);
    st->score = ScoreShift(vxf_sat32((int64_t)a * a), p->score_shift);
    return;
  }
  if (scratch == nullptr || scratch_size < EFNN_BEAM_SCRATCH_BYTES(n)) return;
  int16_t* f[4];
  int16_t* base = static_cast<int16_t*>(scratch);
  for (int32_t i = 0; i < 4; ++i) f[i] = base + i * n;
  int16_t* work = base + 4 * n;
  const int32_t work_bytes = scratch_size - 8 * n;
  const int32_t beams =
      p->beam_count < 1 ? 1 : (p->beam_count > EFNN_BEAMS ? EFNN_BEAMS : p->beam_count);
  int32_t best = st->selected;
  for (int32_t b = 0; b < beams; ++b) {
    const bool last = b == beams - 1;
    for (int32_t i = 0; i < 4; ++i) {
      // Odd filters take microphone 1 and even ones microphone 0, except for the last beam in use,
      // where the two are swapped.
      const int16_t* in = mics[((i & 1) != 0) != last ? 1 : 0];
      vx_fir_hist(st->fir_coefs[b][i], st->fir_hist[b][i], in, f[i], EFNN_BEAM_TAPS, n, work,
                  2 * (EFNN_BEAM_TAPS - 1), work_bytes);
    }
    // T in f[0], R in f[2].
    for (int32_t k = 0; k < n; ++k) {
      f[0][k] = vxf_sat16((int32_t)f[0][k] + f[1][k]);
      f[2][k] = vxf_sat16((int32_t)f[2][k] + f[3][k]);
    }
    const int32_t et = vx_energy_shr(f[0], f[0], n, 8);
    const int32_t er = vx_energy_shr(f[2], f[2], n, 8);
    int32_t q = vx_div_q32(et, vxf_sat32(((int64_t)er * 11384) >> 13), 23);
    if (q < 256) q = 256;
    st->beam_level[b] = vxf_sat32((int64_t)q + (vxf_sat32((int64_t)st->beam_level[b] - q) >> 1));
    vx_level_tracker_update(&p->tracker_cfg_beam, st->beam_tracker[b], &st->beam_level[b], 0, 1, 0,
                            1);
    const vpb_minstat_state_t* t = st->beam_tracker[b];
    const int32_t fl = vxf_shl32(t->noise[0], -t->e_noise);
    const int32_t r = vx_div_q32(st->beam_level[b], fl > 1 ? fl : 1, 23);
    // The strict test keeps the lower beam on a tie.
    if (r > st->score) {
      st->score = r;
      best = b;
    }
  }
  const int32_t a = RefTerm(st->scan_ref_level);
  int32_t m = vxf_sat32(((int64_t)vx_log_q32(st->score, 23, 10, 4932) * 400) >> 21);
  if (m < 0) m = 0;
  st->score = ScoreShift(vxf_sat32((int64_t)m * a), p->score_shift);
  if (st->score > p->score_min) {
    st->ring[st->ring_index] = (int16_t)best;
    st->ring_index = (int16_t)(st->ring_index + 1 >= EFNN_BEAM_RING ? 0 : st->ring_index + 1);
  }
  int32_t count[EFNN_BEAMS] = {};
  for (int32_t i = 0; i < EFNN_BEAM_RING; ++i) {
    if (st->ring[i] >= 0 && st->ring[i] < EFNN_BEAMS) ++count[st->ring[i]];
  }
  for (int32_t j = 0; j < EFNN_BEAMS; ++j) {
    const int32_t d = st->selected - j;
    // The square exceeds 625 only from 26 entries up, a majority of the 50. A neighbouring beam
    // never takes over: with beam 3 selected, a majority for 4 changes nothing, while one for 5
    // moves the selection.
    if (count[j] * count[j] > 625 && (d > 1 || d < -1)) st->selected = (int16_t)j;
  }
}
