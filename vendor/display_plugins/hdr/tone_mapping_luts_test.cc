// The 3D, 1D and FP16 LUT calls through the library object, with no outside
// module present.
#include "hdr/tone_mapping_luts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "hdr/hdr_algorithm.h"

namespace {

template <typename T>
HdrPropertyPayload Descriptor(uint32_t type, T* record, uint32_t size = sizeof(T)) {
  return {size, type, reinterpret_cast<uintptr_t>(record)};
}

constexpr uint32_t kPq = 16, kHlg = 18, kSrgbTransfer = 1;
constexpr uint32_t kBt709Primaries = 1, kBt2020Primaries = 9;

class LutCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    lib_ = GetHdrLibInterface();
    ASSERT_EQ(lib_->Init(), 0);
    input_ = std::make_unique<TmLutsInput>();
    *input_ = {};
    input_->lut_bit_depth = 10;
    input_->sdr_brightness_ratio = 1.0f;
    lut_ = std::make_unique<Tm3DLutsOutput>();
  }
  void TearDown() override { EXPECT_EQ(lib_->Release(), 0); }

  void Layer(uint32_t transfer, uint32_t primaries, uint32_t blend_gamut, uint32_t blend_gamma,
             uint32_t direction = 0) {
    input_->meta.transfer = transfer;
    input_->meta.colorPrimaries = primaries;
    input_->blend_gamut = blend_gamut;
    input_->blend_gamma = blend_gamma;
    input_->tm_direction = direction;
  }
  int Lut3D() {
    *lut_ = {};
    lut_->valid = 7;  // the call must clear it
    auto in = Descriptor(HdrProperty_TmLutsInput, input_.get());
    auto out = Descriptor(HdrProperty_TmLutsOutput, lut_.get());
    return lib_->Call(HdrCall_Tm3DLuts, in, out);
  }
  int Lut1D(Tm1DLutsPlusCSCOutput& out1d) {
    auto in = Descriptor(HdrProperty_TmLutsInput, input_.get());
    auto out = Descriptor(HdrProperty_TmLutsOutput, &out1d);
    return lib_->Call(HdrCall_Tm1DLutsPlusCSC, in, out);
  }
  int Fp16(FP16UCSCOutput& fp) {
    auto in = Descriptor(HdrProperty_TmLutsInput, input_.get());
    auto out = Descriptor(HdrProperty_TmLutsOutput, &fp);
    return lib_->Call(HdrCall_TmFP16UCSC, in, out);
  }
  // The library's XML with one text replaced, set back.
  void EditXml(const std::string& from, const std::string& to) {
    HdrPropertyPayload measure{0, HdrProperty_Xml, 0};
    ASSERT_GT(lib_->GetProperty(measure), 0);
    std::string text(size_t(lib_->GetProperty(measure)), '\0');
    HdrPropertyPayload get{uint32_t(text.size()), HdrProperty_Xml,
                           reinterpret_cast<uintptr_t>(text.data())};
    ASSERT_EQ(lib_->GetProperty(get), 0);
    text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
    size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    HdrPropertyPayload set{uint32_t(text.size()), HdrProperty_Xml,
                           reinterpret_cast<uintptr_t>(text.data())};
    ASSERT_EQ(lib_->SetProperty(set), 0);
  }
  // Entry (r, g, b) of the LUT, channel c.
  uint32_t At(int r, int g, int b, int c) const {
    int size = int(lut_->lut_size);
    return lut_->entries[size * (size * b + g) + r][c];
  }

  HdrLibInterface* lib_ = nullptr;
  std::unique_ptr<TmLutsInput> input_;
  std::unique_ptr<Tm3DLutsOutput> lut_;
};

TEST_F(LutCalls, VoidLutsAreResultZero) {
  struct Case {
    const char* what;
    uint32_t transfer, primaries, blend_gamut, blend_gamma;
  } cases[] = {
      {"PQ into an HLG blend", kPq, kBt2020Primaries, HDR_COLOR_SPACE_BT2020, 1},
      {"sRGB into sRGB, same gamut", kSrgbTransfer, kBt709Primaries, HDR_COLOR_SPACE_BT709, 3},
      {"PQ into a PQ blend, same gamut", kPq, kBt2020Primaries, HDR_COLOR_SPACE_BT2020, 0},
      {"HLG into an HLG blend, same gamut", kHlg, kBt2020Primaries, HDR_COLOR_SPACE_BT2020, 1},
  };
  for (const Case& c : cases) {
    Layer(c.transfer, c.primaries, c.blend_gamut, c.blend_gamma);
    EXPECT_EQ(Lut3D(), 0) << c.what;
    EXPECT_EQ(lut_->valid, 0u) << c.what;
    EXPECT_EQ(lut_->grid_enable, 0u) << c.what;
    EXPECT_EQ(lut_->custom_grid, 0) << c.what;
    EXPECT_EQ(lut_->entries[100][0], 0u) << c.what;  // nothing written
  }
  // The same sRGB layer needs no 1D LUTs and no matrix.
  Layer(kSrgbTransfer, kBt709Primaries, HDR_COLOR_SPACE_BT709, 3);
  Tm1DLutsPlusCSCOutput one_d{};
  one_d.igc_valid = one_d.gc_valid = one_d.csc_enable = 9;
  EXPECT_EQ(Lut1D(one_d), 0);
  EXPECT_EQ(one_d.igc_valid, 0);
  EXPECT_EQ(one_d.gc_valid, 0);
  EXPECT_EQ(one_d.csc_enable, 0);
  EXPECT_EQ(one_d.igc_checksum, 0u);
}

TEST_F(LutCalls, BlendGammaFiveFailsEveryCall) {
  Layer(kPq, kBt2020Primaries, HDR_COLOR_SPACE_DCI_P3, 5);
  EXPECT_EQ(Lut3D(), -22);
  Tm1DLutsPlusCSCOutput one_d{};
  EXPECT_EQ(Lut1D(one_d), -22);
  FP16UCSCOutput fp{};
  EXPECT_EQ(Fp16(fp), -22);
}

TEST_F(LutCalls, ThirteenPointGridPadsWithTheTopCode) {
  EditXml("<size>17</size>", "<size>13</size>");
  ASSERT_EQ(static_cast<TMC::HdrAlgorithm*>(lib_)->params().grid_size, 13);
  // Direction 1 (12-bit grid) and direction 0 (10-bit grid).
  struct Case {
    uint32_t direction, top;
  } cases[] = {{1, 4095}, {0, 1023}};
  for (const Case& c : cases) {
    if (c.direction == 1) {
      Layer(kSrgbTransfer, kBt709Primaries, HDR_COLOR_SPACE_BT2020, 2, 1);  // blend to a P3 panel
    } else {
      Layer(kPq, kBt2020Primaries, HDR_COLOR_SPACE_DCI_P3, 2, 0);
    }
    ASSERT_EQ(Lut3D(), 0);
    ASSERT_EQ(lut_->valid, 1u);
    EXPECT_EQ(lut_->lut_size, 13u);
    EXPECT_EQ(lut_->grid_bit_depth, c.direction == 1 ? 12u : 10u);
    for (int ch = 0; ch < 3; ++ch) {
      EXPECT_EQ(lut_->grid[0][ch], 0u);
      EXPECT_EQ(lut_->grid[12][ch], c.top);
      for (int j = 1; j < 13; ++j) EXPECT_GT(lut_->grid[j][ch], lut_->grid[j - 1][ch]);
      for (int j = 13; j < 17; ++j) EXPECT_EQ(lut_->grid[j][ch], c.top) << j;
    }
    // 13^3 entries written, nothing past them.
    EXPECT_GT(At(12, 12, 12, 1), 0u);
    EXPECT_EQ(lut_->entries[13 * 13 * 13][1], 0u);
  }
}

TEST_F(LutCalls, PqRampThroughTheStaticPathIsMonotonicUnderThePanelPeak) {
  Layer(kPq, kBt2020Primaries, HDR_COLOR_SPACE_DCI_P3, 2);
  ASSERT_EQ(Lut3D(), 0);
  ASSERT_EQ(lut_->valid, 1u);
  EXPECT_EQ(lut_->lut_size, 17u);
  EXPECT_EQ(lut_->custom_grid, 0);
  EXPECT_EQ(lut_->lut_bit_depth, 10u);
  uint32_t previous = 0;
  for (int i = 0; i < 17; ++i) {
    for (int c = 0; c < 3; ++c) EXPECT_LE(At(i, i, i, c), 1023u);
    uint32_t green = At(i, i, i, 1);
    EXPECT_GE(green, previous) << i;
    previous = green;
  }
  EXPECT_EQ(At(0, 0, 0, 1), 0u);
  // Full-scale content reaches the panel's peak; 10 nits of content (PQ code
  // 1229 of 4095, near grid point 5) stays in the panel's low range.
  EXPECT_GE(At(16, 16, 16, 1), 1020u);
  EXPECT_LT(At(5, 5, 5, 1), 400u);
  // A saturated red stays red after the gamut change.
  EXPECT_GT(At(12, 0, 0, 0), At(12, 0, 0, 1));
  uint32_t sum = 0;
  for (int i = 0; i < kLut3DEntries; ++i) {
    sum += lut_->entries[i][0] + lut_->entries[i][1] + lut_->entries[i][2];
  }
  EXPECT_EQ(lut_->checksum, sum);
}

TEST_F(LutCalls, HlgAndInversePathsGiveMonotonicGreys) {
  struct Case {
    const char* what;
    uint32_t transfer, primaries, blend_gamut, blend_gamma;
  } cases[] = {
      {"HLG into a gamma 2.2 blend", kHlg, kBt2020Primaries, HDR_COLOR_SPACE_DCI_P3, 2},
      {"sRGB into a PQ blend", kSrgbTransfer, kBt709Primaries, HDR_COLOR_SPACE_BT2020, 0},
      {"sRGB into an HLG blend", kSrgbTransfer, kBt709Primaries, HDR_COLOR_SPACE_BT2020, 1},
      {"HLG into a PQ blend", kHlg, kBt2020Primaries, HDR_COLOR_SPACE_BT2020, 0},
      {"sRGB into a gamma 2.2 P3 blend", kSrgbTransfer, kBt709Primaries, HDR_COLOR_SPACE_DCI_P3, 2},
  };
  for (const Case& c : cases) {
    Layer(c.transfer, c.primaries, c.blend_gamut, c.blend_gamma);
    ASSERT_EQ(Lut3D(), 0) << c.what;
    ASSERT_EQ(lut_->valid, 1u) << c.what;
    uint32_t previous = 0;
    for (int i = 1; i < 17; ++i) {
      EXPECT_GE(At(i, i, i, 1), previous) << c.what << " " << i;
      previous = At(i, i, i, 1);
    }
    EXPECT_GT(At(16, 16, 16, 1), At(4, 4, 4, 1)) << c.what;
  }
  // SDR white is the panel's peak, which the default curve reaches at its
  // last point, 10-bit PQ code 923: the inverse mapping brings it back there.
  Layer(kSrgbTransfer, kBt709Primaries, HDR_COLOR_SPACE_BT709, 0);
  ASSERT_EQ(Lut3D(), 0);
  EXPECT_NEAR(double(At(16, 16, 16, 1)), 923.0, 4.0);
}

TEST_F(LutCalls, AmbientBoostLiftsTheHlgOotfAndTheStaticCurve) {
  auto buffered = std::make_unique<DerivedBuffered>();
  for (uint32_t transfer : {kHlg, kPq}) {
    Layer(transfer, kBt2020Primaries, HDR_COLOR_SPACE_DCI_P3, 2);
    *buffered = {};
    input_->derived = buffered.get();
    ASSERT_EQ(Lut3D(), 0);
    std::vector<uint32_t> plain;
    for (int i = 0; i < 17; ++i) plain.push_back(At(i, i, i, 1));
    // Boost values as the ambient analysis leaves them in bright light.
    *buffered = {};
    buffered->pending.dg_high = 0.3f;
    buffered->pending.dg_low = 0.4f;
    buffered->pending.lift_low = 0.2f;
    buffered->pending.lift_high = 0.1f;
    ASSERT_EQ(Lut3D(), 0);
    int lifted = 0;
    uint32_t previous = 0;
    for (int i = 1; i < 16; ++i) {
      EXPECT_GE(At(i, i, i, 1), plain[size_t(i)]) << transfer << " " << i;
      lifted += At(i, i, i, 1) > plain[size_t(i)] + 2;
      EXPECT_GE(At(i, i, i, 1), previous) << transfer << " " << i;
      previous = At(i, i, i, 1);
    }
    EXPECT_GT(lifted, 5) << transfer;
  }
}

TEST_F(LutCalls, HistogramPathUsesItsOwnGridAndCommitsTheAnalysis) {
  auto buffered = std::make_unique<DerivedBuffered>();
  *buffered = {};
  ColorMetaData meta{};
  meta.transfer = kPq;
  meta.colorPrimaries = kBt2020Primaries;
  meta.range = 1;
  std::vector<uint32_t> bins(kHistogramBins, 0);
  for (int code = 100; code < 700; ++code) bins[size_t(code)] = 10;  // up to about 1000 nits
  HdrHistogram hist{bins.data(), kHistogramBins, 100, 60};
  TmMetaDataInput analysis{};
  analysis.buffered = buffered.get();
  analysis.meta = &meta;
  analysis.histogram = &hist;
  auto in = Descriptor(HdrProperty_AnalyzeMetadata, &analysis);
  auto out = Descriptor(HdrProperty_ProcessedMetadata, &buffered->pending);
  ASSERT_EQ(lib_->Call(HdrCall_CheckMetadata, in, out), 0);
  ASSERT_NE(buffered->pending.flags & kDerivedHistValid, 0u);
  ASSERT_GT(buffered->pending.hist_count, 0u);
  const uint32_t flags = buffered->pending.flags;

  Layer(kPq, kBt2020Primaries, HDR_COLOR_SPACE_DCI_P3, 2);
  input_->derived = buffered.get();
  ASSERT_EQ(Lut3D(), 0);
  ASSERT_EQ(lut_->valid, 1u);
  EXPECT_EQ(lut_->custom_grid, 1);
  EXPECT_EQ(lut_->grid_bit_depth, 10u);
  // The adaptive grid ends at the content's peak, with steps that shrink by
  // 0.9 towards it (at least 16 12-bit codes).
  EXPECT_EQ(lut_->grid[0][0], 0u);
  for (int j = 1; j < 17; ++j) EXPECT_GE(lut_->grid[j][0], lut_->grid[j - 1][0] + 4) << j;
  EXPECT_GT(lut_->grid[1][0] - lut_->grid[0][0], lut_->grid[16][0] - lut_->grid[15][0]);
  EXPECT_LT(lut_->grid[16][0], 1023u);
  for (int c = 1; c < 3; ++c) EXPECT_EQ(lut_->grid[9][c], lut_->grid[9][0]);
  uint32_t previous = 0;
  for (int i = 0; i < 17; ++i) {
    EXPECT_GE(At(i, i, i, 1), previous) << i;
    previous = At(i, i, i, 1);
  }
  EXPECT_GT(previous, 900u);
  // Commit: the pending analysis became the active one, its histogram cleared.
  EXPECT_EQ(buffered->active.flags, flags);
  EXPECT_GT(buffered->active.hist_count, 0u);
  EXPECT_EQ(buffered->pending.hist_count, 0u);
  EXPECT_EQ(buffered->pending.histogram[300], 0u);
  EXPECT_EQ(buffered->pending.flags, flags);
}

TEST_F(LutCalls, OneDLutsForSrgbIntoAP3Blend) {
  Layer(kSrgbTransfer, kBt709Primaries, HDR_COLOR_SPACE_DCI_P3, 2);
  Tm1DLutsPlusCSCOutput out{};
  ASSERT_EQ(Lut1D(out), 0);
  EXPECT_EQ(out.csc_enable, 1);
  // Q9 matrix: white stays white, BT.709 red is inside P3.
  for (int row = 0; row < 3; ++row) {
    EXPECT_NEAR(out.csc[row][0] + out.csc[row][1] + out.csc[row][2], 512, 2) << row;
  }
  EXPECT_NEAR(out.csc[0][0], 421, 3);
  EXPECT_EQ(out.igc_valid, 1);
  EXPECT_EQ(out.gc_valid, 1);
  EXPECT_EQ(out.igc_length, 256);
  EXPECT_EQ(out.gc_length, 256);
  EXPECT_EQ(out.igc_bit_depth, 12u);
  EXPECT_EQ(out.gc_bit_depth, 10u);
  const uint32_t igc_head[6] = {0, 1, 2, 4, 5, 6};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(out.igc[i], igc_head[i]) << i;
  EXPECT_EQ(out.igc[128], 878u);
  const uint32_t gc_head[4] = {0, 82, 113, 136};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(out.gc[i], gc_head[i]) << i;
  EXPECT_EQ(out.gc[255], 1023u);
  uint32_t igc_sum = 0, gc_sum = 0;
  for (int i = 0; i < 256; ++i) {
    igc_sum += out.igc[i];
    gc_sum += out.gc[i];
  }
  EXPECT_EQ(out.igc_checksum, igc_sum);
  EXPECT_EQ(out.gc_checksum, gc_sum);

  // Dimmed to half: the gamma 2.2 IGC and a scaled GC.
  input_->sdr_brightness_ratio = 0.5f;
  ASSERT_EQ(Lut1D(out), 0);
  EXPECT_EQ(out.gc[255], 746u);  // trunc(1023 x 0.5^(1/2.2))
  EXPECT_EQ(out.igc[255], TMC::IgcTable(2)[255]);
  // SDR into a PQ blend of the same gamut: the PQ code of each SDR level
  // between the black level and the 400-nit SDR peak.
  input_->sdr_brightness_ratio = 1.0f;
  Layer(kSrgbTransfer, kBt2020Primaries, HDR_COLOR_SPACE_BT2020, 0);
  ASSERT_EQ(Lut1D(out), 0);
  EXPECT_EQ(out.csc_enable, 0);
  EXPECT_EQ(out.gc_valid, 1);
  EXPECT_NEAR(double(out.gc[255]), 0.6526 * 1023, 1.5);  // PQ(400 nits)
  EXPECT_EQ(out.igc[128], 878u);
  // The GC tables' first entries for sRGB and BT.709 blends.
  EXPECT_EQ(TMC::GcTable(3)[1], 51u);
  EXPECT_EQ(TMC::GcTable(3)[3], 113u);
  EXPECT_EQ(TMC::GcTable(4)[1], 18u);
  EXPECT_EQ(TMC::GcTable(4)[3], 54u);
}

TEST_F(LutCalls, Fp16Configurations) {
  auto half = [](uint16_t code) {
    int e = (code >> 10) & 0x1F, m = code & 0x3FF;
    return std::ldexp(1.0 + m / 1024.0, e - 15);
  };
  // SDR into a PQ blend at the default SDR peak of 400 nits: scale 5.
  Layer(kSrgbTransfer, kBt2020Primaries, HDR_COLOR_SPACE_BT2020, 0);
  FP16UCSCOutput fp{};
  ASSERT_EQ(Fp16(fp), 0);
  EXPECT_EQ(fp.csc_enable, 1);
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      EXPECT_EQ(fp.csc.rows[row][col], row == col ? 0x4500 : 0) << row << col;
    }
    EXPECT_EQ(fp.csc.rows[row][3], 0);
  }
  EXPECT_EQ(fp.degamma_enable, 1);
  EXPECT_EQ(fp.degamma_type, 0u);  // sRGB
  EXPECT_EQ(fp.gamma_enable, 1);
  EXPECT_EQ(fp.gamma_type, 1u);  // PQ
  EXPECT_DOUBLE_EQ(half(fp.clamp[1]), 1.0);
  EXPECT_DOUBLE_EQ(half(fp.clamp[7]), 5.0);
  uint32_t sum = 0;
  for (auto& row : fp.csc.rows) sum += row[0] + row[1] + row[2];
  for (uint16_t c : fp.clamp) sum += c;
  EXPECT_EQ(fp.checksum, sum + (0u << 28) + (1u << 24));

  // BT.709 sRGB into a P3 gamma 2.2 blend: a real matrix whose rows sum to 1.
  Layer(kSrgbTransfer, kBt709Primaries, HDR_COLOR_SPACE_DCI_P3, 2);
  ASSERT_EQ(Fp16(fp), 0);
  for (int row = 0; row < 3; ++row) {
    double s = half(fp.csc.rows[row][0]) + half(fp.csc.rows[row][1]);
    s += fp.csc.rows[row][2] == 0 ? 0.0 : half(fp.csc.rows[row][2]);
    EXPECT_NEAR(s, 1.0, 0.01) << row;
  }
  EXPECT_EQ(fp.gamma_type, 2u);

  // Same gamut and gamma: nothing to do.
  Layer(kSrgbTransfer, kBt709Primaries, HDR_COLOR_SPACE_BT709, 3);
  ASSERT_EQ(Fp16(fp), 0);
  EXPECT_EQ(fp.csc_enable, 0);
  EXPECT_EQ(fp.degamma_enable, 0);
  EXPECT_EQ(fp.degamma_type, 5u);
  EXPECT_EQ(fp.gamma_enable, 0);
  EXPECT_EQ(fp.gamma_type, 4u);
  EXPECT_EQ(fp.checksum, (5u << 28) + (4u << 24));

  // PQ content needs a PQ blend, HLG content an HLG blend.
  Layer(kPq, kBt2020Primaries, HDR_COLOR_SPACE_BT2020, 3);
  EXPECT_EQ(Fp16(fp), -22);
  Layer(kHlg, kBt2020Primaries, HDR_COLOR_SPACE_BT2020, 0);
  EXPECT_EQ(Fp16(fp), -22);
  Layer(kPq, kBt2020Primaries, HDR_COLOR_SPACE_BT2020, 0);
  ASSERT_EQ(Fp16(fp), 0);
  EXPECT_EQ(fp.csc_enable, 0);
  EXPECT_EQ(fp.degamma_enable, 0);
  // Into a wider PQ blend: PQ degamma (type 2) and PQ gamma (type 1).
  Layer(kPq, kBt709Primaries, HDR_COLOR_SPACE_BT2020, 0);
  ASSERT_EQ(Fp16(fp), 0);
  EXPECT_EQ(fp.csc_enable, 1);
  EXPECT_EQ(fp.degamma_type, 2u);
  EXPECT_EQ(fp.gamma_type, 1u);
  // SDR into an HLG blend of the same gamut still needs its degamma.
  Layer(kSrgbTransfer, kBt2020Primaries, HDR_COLOR_SPACE_BT2020, 1);
  ASSERT_EQ(Fp16(fp), 0);
  EXPECT_EQ(fp.degamma_enable, 1);
  EXPECT_EQ(fp.gamma_type, 3u);  // HLG
}

TEST_F(LutCalls, LutBitDepthBeyondSixteenIsRefused) {
  Layer(kPq, kBt2020Primaries, HDR_COLOR_SPACE_DCI_P3, 2);
  input_->lut_bit_depth = 32;
  EXPECT_EQ(Lut3D(), -22);
  input_->lut_bit_depth = 12;
  ASSERT_EQ(Lut3D(), 0);
  EXPECT_GE(At(16, 16, 16, 1), 4090u);
  EXPECT_LE(At(16, 16, 16, 1), 4095u);
}

}  // namespace

namespace {

TEST_F(LutCalls, RatioThatIsNotANumberDimsNothing) {
  Layer(kSrgbTransfer, kBt709Primaries, HDR_COLOR_SPACE_DCI_P3, 2);
  ASSERT_EQ(Lut3D(), 0);
  const uint32_t undimmed = lut_->checksum;
  input_->sdr_brightness_ratio = std::nanf("");
  ASSERT_EQ(Lut3D(), 0);
  EXPECT_EQ(lut_->checksum, undimmed);
  Tm1DLutsPlusCSCOutput one_d{};
  ASSERT_EQ(Lut1D(one_d), 0);
  EXPECT_EQ(one_d.gc[255], 1023u);
}

}  // namespace

namespace {

// The exported helpers the outside modules call.
TEST(LutHelpers, PanelColourCorrectionTermsByName) {
  TMC::TMParams_perCase params{};
  TMC::set_default_vals(params);
  // Rows c, r, g, b, rr, gg, bb, rg, gb, rb, rgb.
  const double rows[3][TMC::kPccTerms] = {{0.1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                                          {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0},
                                          {0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 4}};
  memcpy(params.panel_pcc, rows, sizeof(rows));
  float r[2] = {0.5f, 0.95f}, g[2] = {0.4f, 0.2f}, b[2] = {0.25f, 0.5f};
  float* planes[3] = {r, g, b};
  panel_mapping_PCC(params, planes, 2);
  EXPECT_NEAR(r[0], 0.6f, 1e-6);
  EXPECT_NEAR(g[0], 0.16f, 1e-6);
  EXPECT_NEAR(b[0], 2 * 0.5 * 0.25 + 4 * 0.5 * 0.4 * 0.25, 1e-6);
  EXPECT_EQ(r[1], 1.0f);  // clipped
  EXPECT_NEAR(g[1], 0.04f, 1e-6);
}

TEST(LutHelpers, CurveForwardThenInverseGivesTheInputBack) {
  TMC::TMParams_perCase params{};
  TMC::set_default_vals(params);
  TMC::TMParams_perSource record{};
  record.used_luma = params.panel_max_luminance;
  // Content from 0.1 to 300 nits, in units of 10000 nits.
  std::vector<float> in, mapped(40), back(40);
  for (int i = 0; i < 40; ++i) in.push_back(float(1e-5 * std::pow(3000.0, i / 39.0)));
  params.mapping_core_helper(record, params.tm_lut, in.data(), mapped.data(), 40);
  for (int i = 1; i < 40; ++i) {
    EXPECT_GT(mapped[i], mapped[i - 1]) << i;
    EXPECT_LE(mapped[i], 1.0f);
  }
  record.inverse = 1;
  params.mapping_core_helper(record, params.tm_lut, mapped.data(), back.data(), 40);
  for (int i = 0; i < 40; ++i) EXPECT_NEAR(back[i] / in[i], 1.0f, 0.01f) << i;
  // Nothing lights up from nothing; panel black maps back to the curve's
  // first content level.
  float zero = 0.0f, out = 1.0f;
  record.inverse = 0;
  params.mapping_core_helper(record, params.tm_lut, &zero, &out, 1);
  EXPECT_EQ(out, 0.0f);
  record.inverse = 1;
  params.mapping_core_helper(record, params.tm_lut, &zero, &out, 1);
  EXPECT_NEAR(out, std::pow(10.0f, params.tm_lut.in[0]) / 10000.0f, 1e-10);
}

}  // namespace
