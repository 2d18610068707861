// The library object with no outside module present.
#include "hdr/hdr_algorithm.h"
#include "hdr/hdr_modules.h"

#include <android/log_capture.h>
#include <gtest/gtest.h>

#include <cstring>

namespace {

// Builds a correct descriptor by default. The size can be overridden so that a test can present a
// real record with a wrong length.
template <typename T>
HdrPropertyPayload Descriptor(uint32_t type, T* record, uint32_t size = sizeof(T)) {
  return {size, type, reinterpret_cast<uintptr_t>(record)};
}

// Gives each test a fresh, initialised object, so bypasses and tuning set by one test cannot leak
// into another.
class HdrAlgorithmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lib_ = GetHdrLibInterface();
    ASSERT_EQ(lib_->Init(), 0);
  }
  // Release also deletes the object, so no separate delete follows and lib_ must not be used
  // afterwards.
  void TearDown() override { EXPECT_EQ(lib_->Release(), 0); }
  // The downcast holds because GetHdrLibInterface creates an HdrAlgorithm. It lets tests see
  // stored parameters that have no getter id.
  const TMC::TMParams_perCase& params() { return static_cast<TMC::HdrAlgorithm*>(lib_)->params(); }
  HdrLibInterface* lib_ = nullptr;
};

TEST_F(HdrAlgorithmTest, VersionAndCapabilitiesWithoutModules) {
  HdrLibVersion version{};
  auto payload = Descriptor(HdrProperty_Version, &version);
  EXPECT_EQ(lib_->GetProperty(payload), 0);
  EXPECT_EQ(version.branch, 256.0f);
  EXPECT_EQ(version.minor, 1u);
  EXPECT_EQ(version.patch, 2u);
  HdrLibCapabilities caps{};
  auto caps_payload = Descriptor(HdrProperty_Capabilities, &caps);
  EXPECT_EQ(lib_->GetProperty(caps_payload), 0);
  EXPECT_EQ(caps.tm_block_mask, 0x37u);
  EXPECT_EQ(caps.hdr10plus, 0);
  EXPECT_EQ(caps.color_feature_1, 1);
  EXPECT_EQ(caps.color_feature_5, 1);
  // Id and address are right here, so the refusal can come only from the size check.
  auto wrong = Descriptor(HdrProperty_Version, &version, 16);
  EXPECT_EQ(lib_->GetProperty(wrong), -22);
}

TEST_F(HdrAlgorithmTest, UnknownIdsAndMismatchedDescriptorsAreRefused) {
  // Id 5 is in neither property table, so the lookup fails before the zero address matters.
  HdrPropertyPayload none{0, 5, 0};
  EXPECT_EQ(lib_->GetProperty(none), -22);
  EXPECT_EQ(lib_->SetProperty(none), -22);
  HdrPropertyPayload in{}, out{};
  EXPECT_EQ(lib_->Call(static_cast<HdrCall>(2), in, out), -22);
  // Every call checks both descriptors before anything else.
  auto input = std::make_unique<TmLutsInput>();
  auto lut3d = std::make_unique<Tm3DLutsOutput>();
  auto in_ok = Descriptor(HdrProperty_TmLutsInput, input.get());
  // The type is the one a LUT call expects and only the size belongs to another output record,
  // which shows that matching the type is not enough.
  auto out_1d_size =
      Descriptor(HdrProperty_TmLutsOutput, lut3d.get(), sizeof(Tm1DLutsPlusCSCOutput));
  EXPECT_EQ(lib_->Call(HdrCall_Tm3DLuts, in_ok, out_1d_size), -22);
  EXPECT_EQ(lib_->Call(HdrCall_TmFP16UCSC, in_ok, out_1d_size), -22);
  // The reverse case: the size is right and the type is wrong. The output descriptor would suit
  // the 1D call, so the input must be what gets refused.
  auto wrong_type = Descriptor(HdrProperty_AnalyzeMetadata, input.get());
  EXPECT_EQ(lib_->Call(HdrCall_Tm1DLutsPlusCSC, wrong_type, out_1d_size), -22);
}

TEST_F(HdrAlgorithmTest, FeatureControlSetsBypassesAndRefusesUnknownFeatures) {
  TmFeatureControl control{TmFeature_SdrDimming, 0};
  auto payload = Descriptor(HdrProperty_TmFeatureControl, &control);
  EXPECT_EQ(lib_->SetProperty(payload), 0);
  EXPECT_EQ(params().bypass_sdr_dimming, 1);
  // Taken after a successful change, so the comparison below also shows that the refused request
  // did not undo the earlier bypass.
  TMC::TMParams_perCase before = params();
  control = {3, 1};
  EXPECT_EQ(lib_->SetProperty(payload), -22);
  EXPECT_EQ(memcmp(&before, &params(), sizeof(before)), 0);
}

TEST_F(HdrAlgorithmTest, EmptyXmlRestoresDefaultsAndKeepsTheOverrides) {
  TmFeatureControl control{TmFeature_AdaptiveToneMapping, 0};
  auto feature = Descriptor(HdrProperty_TmFeatureControl, &control);
  ASSERT_EQ(lib_->SetProperty(feature), 0);
  control = {TmFeature_AmbientHdr, 0};
  ASSERT_EQ(lib_->SetProperty(feature), 0);
  PanelCharacteristics panel{HDR_COLOR_SPACE_BT2020, 750.0f, 0.1f, OUTPUT_GAMMA_SRGB, 0.0f};
  auto panel_payload = Descriptor(HdrProperty_PanelParameters, &panel);
  ASSERT_EQ(lib_->SetProperty(panel_payload), 0);
  // Confirms that 750 was really stored; otherwise finding 500 after the reset would prove
  // nothing.
  ASSERT_EQ(params().panel_max_luminance, 750.0f);

  char text[1] = {'\0'};
  // Size 1 covers just the terminator, which passes the zero-size check and reaches the branch for
  // empty text.
  HdrPropertyPayload xml{1, HdrProperty_Xml, reinterpret_cast<uintptr_t>(text)};
  EXPECT_EQ(lib_->SetProperty(xml), 0);
  EXPECT_EQ(params().panel_max_luminance, 500.0f);
  EXPECT_EQ(params().panel_color_mode, HDR_COLOR_SPACE_DCI_P3);
  EXPECT_EQ(params().bypass_adaptive_tm, 1);
  // This feature was never switched off, so it shows that the reset restores each override
  // separately instead of bypassing everything.
  EXPECT_EQ(params().bypass_sdr_dimming, 0);
  EXPECT_EQ(params().bypass_ambient_hdr, 1);
  HdrPropertyPayload empty{0, HdrProperty_Xml, 0};
  EXPECT_EQ(lib_->SetProperty(empty), -22);
}

TEST_F(HdrAlgorithmTest, BacklightLuminanceWithoutAdapterIsLinear) {
  // No display was described, so neither interface exists and the default maximum of 500 applies:
  // 500 * 128 / 256 = 250.
  BacklightLuminanceQuery query{128, 256, 0.0f};
  auto payload = Descriptor(HdrProperty_BacklightLuminance, &query);
  EXPECT_EQ(lib_->GetProperty(payload), 0);
  EXPECT_FLOAT_EQ(query.nits, 250.0f);
  // A zero maximum level yields the -1 marker, and the call still counts as successful.
  query = {10, 0, 0.0f};
  EXPECT_EQ(lib_->GetProperty(payload), 0);
  EXPECT_EQ(query.nits, -1.0f);
  // A record shorter than the query would be written past its end.
  auto short_payload = Descriptor(HdrProperty_BacklightLuminance, &query, 4);
  EXPECT_EQ(lib_->GetProperty(short_payload), -22);
}

TEST_F(HdrAlgorithmTest, DisplayInfoWithoutModulesSucceedsAndOtherDisplaysSkipThem) {
  // Must exist before SetProperty runs, since the load failure is visible only in the log while
  // the call returns 0.
  vek::android_log::ScopedCapture capture;
  HdrDisplayInfo info{0, 0, "panel_a"};
  auto payload = Descriptor(HdrProperty_DisplayInfo, &info);
  EXPECT_EQ(lib_->SetProperty(payload), 0);
  EXPECT_TRUE(capture.Contains("failed to load libglowmeter_bridge.so"));
  EXPECT_EQ(params().backlight_adapter, nullptr);
  // Kind 1 returns before any module is tried, yet the id and kind are stored.
  info = {1, 1, "panel_b"};
  EXPECT_EQ(lib_->SetProperty(payload), 0);
  EXPECT_EQ(params().display_kind, 1u);
}

TEST_F(HdrAlgorithmTest, MetadataValidationNeedsTheHdr10PlusModule) {
  uint8_t bytes[16] = {0xB5, 0x00, 0x3C, 0x00, 0x01, 0x04};
  DynMetaDataCheck check{1, sizeof(bytes), bytes};
  auto payload = Descriptor(HdrProperty_DynMetaDataValidation, &check);
  EXPECT_EQ(lib_->GetProperty(payload), 0);
  EXPECT_EQ(check.valid, 0);
  // An overlong block is answered with valid 0 and not with an error, unlike the missing bytes
  // below.
  check = {1, 1024, bytes};
  EXPECT_EQ(lib_->GetProperty(payload), 0);
  EXPECT_EQ(check.valid, 0);
  // A length without bytes is refused rather than read through a null pointer.
  check = {0, 16, nullptr};
  EXPECT_EQ(lib_->GetProperty(payload), -22);
  uint8_t vsif[32] = {};
  auto vsif_payload = Descriptor(HdrProperty_VsifPacket, vsif, 32);
  EXPECT_EQ(lib_->GetProperty(vsif_payload), -22);
}

TEST(HdrRevision, CoreRevision) {
  // Starting sub at 7 proves that the function writes the 0 expected below.
  uint32_t revision = 0, sub = 7;
  EXPECT_EQ(get_revision_hdr_core(&revision, &sub), 0);
  EXPECT_EQ(revision, 1856u);
  EXPECT_EQ(sub, 0u);
  EXPECT_EQ(get_revision_hdr_core(nullptr, &sub), -22);
}

}  // namespace
