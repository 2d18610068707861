// The band energy of the multi-microphone core.
#include "provc_core.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "provc_lib_impl.h"

namespace {

// The sum over the tuning's bins (both ends in, clamped to the spectrum),
// shifted by the exponent less 15 and saturated.
TEST(ProvcCore, BandEnergySumsTheTunedBinsAtTheSpectrumExponent) {
  struct Case {
    int32_t first, last, value, exp, energy;
  };
  // Ten bins of 1000 add up to 10000; exponent 17 shifts that left by 2 to 40000, and exponent 13
  // shifts it right by 2 to 2500. The range -4..700 clamps to 0..512, so 513 bins of 1 give 513,
  // and a first bin past the last one gives 0.
  const Case cases[] = {
      {10, 19, 1000, 15, 10000},
      {10, 19, 1000, 17, 40000},
      {10, 19, 1000, 13, 2500},
      {0, 512, 0x7FFFFFFF, 15, 0x7FFFFFFF},
      {0, 512, 1 << 20, 40, 0x7FFFFFFF},
      {5, 5, 1000, 15, 1000},
      {-4, 700, 1, 15, 513},
      {19, 10, 1000, 15, 0},
  };
  std::vector<uint8_t> t(PROVC_TUNING_SIZE);
  std::memcpy(t.data(), provc_default_image(), PROVC_TUNING_SIZE);
  auto s = std::make_unique<provc_state_t>();
  std::memset(s.get(), 0, sizeof(provc_state_t));
  std::vector<int32_t> power(MM_SPEC_BINS);
  for (const Case& c : cases) {
    provc_wr16(t.data(), PROVC_V(PROVC_T_ACTIVITY, 167), c.first);
    provc_wr16(t.data(), PROVC_V(PROVC_T_ACTIVITY, 168), c.last);
    for (int32_t& p : power) p = c.value;
    // No case expects -1, so a call that leaves the output unwritten fails the comparison below
    // instead of passing on the previous case's value.
    int32_t energy = -1;
    EXPECT_EQ(provc_band_energy(t.data(), s.get(), power.data(), c.exp, &energy), 0);
    EXPECT_EQ(energy, c.energy) << c.first << ".." << c.last << " exp " << c.exp;
  }
  EXPECT_EQ(provc_band_energy(t.data(), s.get(), nullptr, 15, nullptr), 1);
  EXPECT_EQ(provc_band_energy(nullptr, s.get(), power.data(), 15, nullptr), 1);
}

}  // namespace
