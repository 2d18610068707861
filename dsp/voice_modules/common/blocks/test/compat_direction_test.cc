// The direction kernels' names in vx_compat.h: the defining routine itself,
// or an adapter giving its result on the same inputs.
#include <gtest/gtest.h>

#include <cstdint>

#include "vx_compat.h"

namespace {

static_assert(&vx_phase_kernel == &vx_recip_weight32);
static_assert(&vx_phase_kernel16 == &vx_recip_weight16);
static_assert(&vx_kernel_sum == &vx_row_slice_sums32);
static_assert(&vx_row_sum_acc == &vx_row_sums32);
static_assert(&vx_argmax_track == &vx_col_argmax);
static_assert(&vx_bin_argmax == &vx_col_argmax_6db);
static_assert(&vx_index_to_direction == &vx_angle_of_sines);
static_assert(&vx_fast_atan2 == &vx_atan2_deg64);
static_assert(&vx_pair_inverse == &vx_cinv2x2_scale);
static_assert(&vx_steer_reference == &vx_conj_move_marked);
static_assert(&vx_mix_pair == &vx_cmix32_q14);
static_assert(&vx_avg_pair16 == &vx_env_smooth16);

TEST(VxCompatDirection, Adapters) {
  int32_t acc = 5;
  const int32_t a[2] = {1, 9}, b[2] = {4, 2};
  EXPECT_EQ(vx_min_dot(&acc, a, b, 2), &acc);
  EXPECT_EQ(acc, 8);

  // The pair matrix ignores its bin argument; the loading on the diagonal.
  const int32_t m[4] = {vxf_pack16(16384, 0), vxf_pack16(0, 16384), vxf_pack16(16384, 0),
                        vxf_pack16(0, 16384)};
  int32_t p[4], q[4];
  vx_pair_matrix(p, m, 1, 123, 1 << 16, 0, 4);
  vx_cov2x2_2snap(q, m, 1, 1 << 16, 0, 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(p[i], q[i]);
  EXPECT_EQ(p[0], vxf_pack16(2049, 0));

  // The ramp's last word back, or the step when nothing is written.
  int32_t ramp[4] = {0, 0, 0, -1};
  EXPECT_EQ(vx_phasor_ramp(1 << 22, ramp, 2, 7, 0), ramp[3]);
  EXPECT_EQ(ramp[0], vxf_pack16(32767, 0));
  int32_t none = -1;
  EXPECT_EQ(vx_phasor_ramp(777, &none, 0, 7, 0), 777);
  EXPECT_EQ(none, -1);
}

}  // namespace
