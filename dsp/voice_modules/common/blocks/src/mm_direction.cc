// Per-bin direction candidate tracker and the direction-window gain record.
#include "mm_direction.h"

#include <stddef.h>

#include "vx_spatial.h"

static_assert(sizeof(mm_dirgain_state_t) == 3648, "direction-window gain record");
// The offsets follow from the array sizes: gain_main holds 513 values of two bytes, so gain_alt
// starts at 1564 + 1026 = 2590 and frame_size at 3616.
static_assert(offsetof(mm_dirgain_state_t, bin_direction) == 1020 &&
                  offsetof(mm_dirgain_state_t, band_edges) == 1530 &&
                  offsetof(mm_dirgain_state_t, gain_main) == 1564 &&
                  offsetof(mm_dirgain_state_t, gain_alt) == 2590 &&
                  offsetof(mm_dirgain_state_t, frame_size) == 3616 &&
                  offsetof(mm_dirgain_state_t, mean_gain) == 3624 &&
                  offsetof(mm_dirgain_state_t, slope_1) == 3628 &&
                  offsetof(mm_dirgain_state_t, level) == 3636 &&
                  offsetof(mm_dirgain_state_t, outer_2) == 3644,
              "direction-window gain offsets");

namespace {

using Scores = const int32_t* const*;

// Equal neighbours count as a maximum here, so a climb stops on a plateau. Candidates j - 1 and j
// + 1 must both exist; the climbing loops test their end before they call this.
bool LocalMax(Scores S, int32_t j, int32_t b) {
  const int32_t nb = S[j - 1][b] > S[j + 1][b] ? S[j - 1][b] : S[j + 1][b];
  return !(S[j][b] < nb);
}

// Nearest local maximum moving up from j (stops at k - 1) or down (stops at 0).
int32_t ClimbUp(Scores S, int32_t j, int32_t k, int32_t b) {
  while (j < k - 1 && !LocalMax(S, j, b)) ++j;
  return j;
}
int32_t ClimbDown(Scores S, int32_t j, int32_t b) {
  while (j > 0 && !LocalMax(S, j, b)) --j;
  return j;
}

// Moves from the reference r to a nearby local maximum of bin b, then lets the global maximum
// override it if that one is dominant enough. A reference that is already a peak is kept for the
// first step.
int32_t TrackBin(Scores S, int32_t r, int32_t k, int32_t b, int16_t dominance) {
  int32_t idx = r;
  if (k > 1) {
    if (r == 0) {
      if (S[1][b] > S[0][b]) {
        idx = 1;
        if (k > 2) {
          const int32_t m02 = S[0][b] > S[2][b] ? S[0][b] : S[2][b];
          if (m02 > S[1][b]) idx = ClimbUp(S, 2, k, b);
        }
      }
    } else if (r == k - 1) {
      if (S[k - 1][b] < S[k - 2][b]) idx = ClimbDown(S, k - 2, b);
    } else if (S[r][b] < S[r - 1][b] || S[r + 1][b] > S[r][b]) {
      const int32_t lo = ClimbDown(S, r - 1, b);
      const int32_t hi = ClimbUp(S, r + 1, k, b);
      // At equal distance the lower candidate wins.
      idx = hi - r < r - lo ? hi : lo;
    }
  }
  const int32_t best = S[idx][b];
  int32_t g = S[0][b], gi = 0;
  for (int32_t j = 1; j < k; ++j) {
    if (S[j][b] > g) {
      g = S[j][b];
      gi = j;
    }
  }
  // dominance is a Q10 factor on the local peak. With 1536, or 1.5, a local score of 100 is kept
  // against a global best of 150 and loses to 151. Equal global maxima resolve to the lowest
  // index, as the search above replaces only on a larger score.
  if (vxf_sat32(((int64_t)dominance * best) >> 10) < g) idx = gi;
  return idx;
}

}  // namespace

// Writes one candidate per bin for each of the two score sets, then turns the pairs into
// bin_direction. That last step is left out while tracking, so bin_direction then keeps its
// earlier values. A null second set ends the call with the first column already written.
extern "C" void mm_index_track(const mm_index_track_in_t* in, mm_dirgain_state_t* st) {
  if (in == nullptr || st == nullptr) return;
  const int32_t k =
      in->n_candidates < MM_DIR_MAX_CANDIDATES ? in->n_candidates : MM_DIR_MAX_CANDIDATES;
  if (k <= 0) return;
  // Bins are stored from 0, so first_bin - 1 is the first index; last is exclusive and is capped
  // at 255 entries for a frame size of 512, at 127 for others.
  const int32_t first = in->first_bin - 1 > 0 ? in->first_bin - 1 : 0;
  const int32_t cap = st->frame_size == 512 ? 255 : 127;
  const int32_t last = in->n_bins - 1 < cap ? in->n_bins - 1 : cap;
  if (last <= first) return;
  const bool tracking = (in->flags & MM_INDEX_TRACK_FLAG_TRACKING) != 0;
  for (int32_t s = 0; s < 2; ++s) {
    Scores S = in->scores[s];
    if (S == nullptr) return;
    // A reference outside the candidates would read past the score table.
    int32_t r = in->reference[s];
    r = r < 0 ? 0 : (r > k - 1 ? k - 1 : r);
    for (int32_t b = first; b < last; ++b) {
      int32_t idx;
      if (tracking) {
        idx = TrackBin(S, r, k, b, in->dominance_q10);
      } else {
        // Start at the reference; only a strictly larger score replaces it.
        idx = r;
        int32_t best = S[r][b];
        for (int32_t j = 0; j < k; ++j) {
          if (S[j][b] > best) {
            best = S[j][b];
            idx = j;
          }
        }
      }
      st->candidate_index[b][s] = (int16_t)idx;
    }
  }
  if (!tracking && in->phases != nullptr) {
    vx_angle_of_sines(in->phases, &st->candidate_index[first][0], &st->bin_direction[first],
                      last - first);
  }
}
