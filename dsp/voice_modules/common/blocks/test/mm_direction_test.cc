// Per-bin direction candidate tracker: simple and tracking modes.
#include "mm_direction.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "vx_spatial.h"

namespace {

// Scores of K candidates over bins; one column per test bin.
struct Scene {
  std::vector<std::vector<int32_t>> rows;
  std::vector<const int32_t*> ptrs;
  explicit Scene(const std::vector<std::vector<int32_t>>& columns) {
    const size_t k = columns[0].size();
    rows.assign(k, std::vector<int32_t>(columns.size() + 1, 0));
    for (size_t b = 0; b < columns.size(); ++b) {
      for (size_t j = 0; j < k; ++j) rows[j][b] = columns[b][j];
    }
    for (auto& r : rows) ptrs.push_back(r.data());
  }
};

mm_dirgain_state_t* Fresh() {
  static mm_dirgain_state_t st;
  std::memset(&st, 0x55, sizeof(st));
  st.frame_size = 512;
  return &st;
}

mm_index_track_in_t In(const Scene& a, int32_t k, int16_t ref, bool tracking, int32_t bins) {
  mm_index_track_in_t in{};
  in.scores[0] = a.ptrs.data();
  in.scores[1] = a.ptrs.data();
  in.reference[0] = ref;
  in.reference[1] = ref;
  in.n_candidates = k;
  in.first_bin = 1;
  in.n_bins = bins + 1;
  in.flags = tracking ? MM_INDEX_TRACK_FLAG_TRACKING : 0;
  in.dominance_q10 = 2048;  // the global maximum wins beyond twice the kept score
  return in;
}

TEST(MmIndexTrack, TrackingCases) {
  const struct {
    const char* what;
    std::vector<int32_t> scores;
    int16_t ref;
    int16_t want;
  } cases[] = {
      {"one candidate", {5}, 0, 0},
      {"reference a local maximum kept", {1, 9, 3, 10, 2}, 1, 1},
      {"global maximum dominates", {1, 9, 3, 40, 2}, 1, 3},
      {"tie between neighbours goes to the lower", {1, 8, 2, 0, 2, 8, 1}, 3, 1},
      {"nearer upper maximum", {9, 2, 1, 0, 5, 1, 0}, 3, 4},
      {"from 0 climbs to the first maximum", {1, 2, 3, 4, 3, 9, 1}, 0, 5 /* dominance */},
      {"from 0 climbs", {1, 2, 3, 4, 3, 5, 1}, 0, 3},
      {"from the top climbs down", {1, 6, 5, 4, 3}, 4, 1},
      {"reference out of range is clamped", {1, 2, 7}, 30, 2},
  };
  for (const auto& c : cases) {
    const Scene a({c.scores});
    mm_dirgain_state_t* st = Fresh();
    const mm_index_track_in_t in =
        In(a, c.what[0] == 'o' ? 1 : (int32_t)c.scores.size(), c.ref, true, 1);
    mm_index_track(&in, st);
    EXPECT_EQ(st->candidate_index[0][0], c.want) << c.what;
    EXPECT_EQ(st->candidate_index[0][1], c.want) << c.what;
    EXPECT_EQ(st->candidate_index[1][0], 0x5555) << c.what;  // only bins first .. last - 1
    EXPECT_EQ(st->bin_direction[0], 0x5555) << c.what;       // not rewritten in tracking mode
  }
}

TEST(MmIndexTrack, SimpleModeArgmaxAndDirections) {
  // Bin 0: equal scores keep the reference; bin 1: strictly larger wins; bin 2: ties
  // go to the first.
  const Scene a({{4, 4, 4}, {1, 2, 9}, {7, 3, 7}});
  mm_dirgain_state_t* st = Fresh();
  mm_index_track_in_t in = In(a, 3, 1, false, 3);
  // Candidate phases: 0 and a quarter turn (sines 0 and 32767).
  const int32_t phases[3] = {0, 1 << 22, 1 << 22};
  in.phases = phases;
  mm_index_track(&in, st);
  EXPECT_EQ(st->candidate_index[0][0], 1);
  EXPECT_EQ(st->candidate_index[1][0], 2);
  EXPECT_EQ(st->candidate_index[2][0], 0);
  EXPECT_EQ(st->bin_direction[0], vx_angle_deg(32767, 32767));
  EXPECT_EQ(st->bin_direction[1], vx_angle_deg(32767, 32767));
  EXPECT_EQ(st->bin_direction[2], 0);
  EXPECT_EQ(st->bin_direction[3], 0x5555);
  // K = 1: every bin takes index 0.
  in.n_candidates = 1;
  in.reference[0] = in.reference[1] = 0;
  mm_index_track(&in, st);
  for (int b = 0; b < 3; ++b) EXPECT_EQ(st->candidate_index[b][0], 0);
}

TEST(MmIndexTrack, BinLimits) {
  // More than 31 candidates behave as 31; the 513-bin frame stops at bin 254,
  // a smaller one at 126.
  std::vector<int32_t> col(40, 0);
  col[35] = 100;  // beyond 31: never chosen
  col[20] = 50;
  std::vector<std::vector<int32_t>> cols(300, col);
  const Scene a(cols);
  mm_dirgain_state_t* st = Fresh();
  mm_index_track_in_t in = In(a, 40, 0, false, 299);
  mm_index_track(&in, st);
  EXPECT_EQ(st->candidate_index[0][0], 20);
  EXPECT_EQ(st->candidate_index[254][0], 20);
  st = Fresh();
  st->frame_size = 256;
  mm_index_track(&in, st);
  EXPECT_EQ(st->candidate_index[126][1], 20);
  EXPECT_EQ(st->candidate_index[127][1], 0x5555);
}

}  // namespace
