// The band-energy update of the spatial core.
#include "provr_core.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Runs provr_band_energy_update on a table of flags, channel counts, bin ranges and exponents,
// then on null arguments. Each case builds a fresh fixture, a default tuning image with its flags
// and bin range patched plus a zeroed header, so no state carries over between cases.
struct BandEnergy {
  std::vector<uint8_t> t = std::vector<uint8_t>(PROVR_TUNING_SIZE);
  std::unique_ptr<provr_data_hdr_t> h = std::make_unique<provr_data_hdr_t>();
  std::vector<int32_t> power = std::vector<int32_t>(MM_SPEC_BINS, 0);
  BandEnergy(uint32_t features, int32_t first, int32_t last) {
    // The image must be copied first, since it would overwrite the flags and the two bin limits
    // written after it.
    std::memcpy(t.data(), provr_default_image(), PROVR_TUNING_SIZE);
    provr_wr32(t.data(), PROVR_T_FLAGS, static_cast<int32_t>(features));
    provr_wr16(t.data(), PROVR_T_DIRECTION + 2 * 167, first);
    provr_wr16(t.data(), PROVR_T_DIRECTION + 2 * 168, last);
    std::memset(h.get(), 0, sizeof(provr_data_hdr_t));
  }
};

// The sum over the tuning's bins (both ends in), shifted by the exponent
// less 15 and saturated; three near channels are enough without spatial
// processing, two are not.
TEST(ProvrCore, BandEnergySumsTheTunedBinsAtTheSpectrumExponent) {
  struct Case {
    uint32_t features;
    int32_t near, first, last, value, exp;
    int32_t result, energy;
  };
  // Bins 10 to 19 hold 1000 each, so exponent 15 gives 10000, 17 doubles it twice to 40000 and 13
  // halves it twice to 2500. Limits -4 and 700 are clamped to 0 and 512: 513 bins of 1.
  const Case cases[] = {
      {PROVR_F_SPATIAL, 2, 10, 19, 1000, 15, 0, 10000},
      {0, 3, 10, 19, 1000, 15, 0, 10000},
      {0, 2, 10, 19, 1000, 15, 1, -1},
      {PROVR_F_SPATIAL, 3, 10, 19, 1000, 17, 0, 40000},
      {PROVR_F_SPATIAL, 3, 10, 19, 1000, 13, 0, 2500},
      {PROVR_F_SPATIAL, 3, 0, 512, 0x7FFFFFFF, 15, 0, 0x7FFFFFFF},
      {PROVR_F_SPATIAL, 3, 0, 512, 1 << 20, 40, 0, 0x7FFFFFFF},
      {PROVR_F_SPATIAL, 3, 5, 5, 1000, 15, 0, 1000},
      {PROVR_F_SPATIAL, 3, -4, 700, 1, 15, 0, 513},
  };
  for (const Case& c : cases) {
    BandEnergy b(c.features, c.first, c.last);
    for (int32_t& p : b.power) p = c.value;
    // A refused call must leave the output alone, so the case with result 1 expects this -1 back.
    int32_t energy = -1;
    EXPECT_EQ(
        provr_band_energy_update(b.t.data(), b.h.get(), b.power.data(), c.exp, c.near, &energy),
        c.result)
        << c.near << " " << c.exp;
    EXPECT_EQ(energy, c.energy) << c.first << ".." << c.last << " exp " << c.exp;
  }
  // Flag and channel count are acceptable here, so the 1 comes from the null arguments.
  BandEnergy b(PROVR_F_SPATIAL, 0, 10);
  EXPECT_EQ(provr_band_energy_update(b.t.data(), b.h.get(), nullptr, 15, 3, nullptr), 1);
  EXPECT_EQ(provr_band_energy_update(nullptr, b.h.get(), b.power.data(), 15, 3, nullptr), 1);
}

}  // namespace
