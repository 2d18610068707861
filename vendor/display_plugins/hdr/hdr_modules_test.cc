// The module loader and wrappers with the module doubles on the run path.
#include "hdr/hdr_modules.h"

#include <android/log_capture.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "hdr/hdr_algorithm.h"

namespace {

// Puts the module doubles on the loader's path before the library's wrappers
// are created (they load while the program starts): the program runs itself
// again with them on LD_LIBRARY_PATH. A run path would not do: under the
// sanitizers the loader sees their interceptor as the caller.
__attribute__((constructor(101))) void PutModulesOnThePath() {
  const char* current = getenv("LD_LIBRARY_PATH");
  if (current != nullptr && strstr(current, VEK_DISPLAY_MODULE_DIR) != nullptr) {
    return;
  }
  std::string path = VEK_DISPLAY_MODULE_DIR;
  if (current != nullptr && *current != '\0') {
    path += std::string(":") + current;
  }
  setenv("LD_LIBRARY_PATH", path.c_str(), 1);
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
  std::vector<char*> argv;
  for (size_t start = 0; start < all.size(); start += strlen(&all[start]) + 1) {
    argv.push_back(&all[start]);
  }
  argv.push_back(nullptr);
  execv("/proc/self/exe", argv.data());
  abort();  // the program cannot run without its modules
}

TEST(SharedModule, BaseNamesGetPrefixAndSuffixAndSoNamesStand) {
  HdrLib::SharedModule by_base("hdrdynamic");
  EXPECT_TRUE(by_base.Loaded());
  EXPECT_NE(by_base.GetProc("get_revision_hdrdynamic"), nullptr);
  EXPECT_EQ(by_base.GetProc("no_such_symbol"), nullptr);
  // Opened local: the module's symbols stay out of the global scope.
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "get_revision_hdrdynamic"), nullptr);
  std::string upper = std::string(VEK_DISPLAY_MODULE_DIR) + "/upper/libhdrdynamic.SO";
  HdrLib::SharedModule by_file(upper.c_str());
  EXPECT_TRUE(by_file.Loaded());
  EXPECT_FALSE(by_file.Load(nullptr));
  EXPECT_TRUE(by_file.Loaded());  // a null name leaves the handle
  vek::android_log::ScopedCapture capture;
  HdrLib::SharedModule missing("no_such_module");
  EXPECT_FALSE(missing.Loaded());
  EXPECT_TRUE(capture.Contains("no_such_module"));
}

TEST(Hdr10PlusModule, ChecksStructureSize) {
  EXPECT_TRUE(TMC::Hdr10PlusModule::GetHdr10PlusModule().initialized());
  EXPECT_TRUE(TMC::HDRVividModule::GetHDRVividModule().initialized());
  EXPECT_TRUE(HdrAdaptiveModule::Get().ready());
  vek::android_log::ScopedCapture capture;
  TMC::Hdr10PlusModule other(VEK_HDRDYNAMIC_REV2603);
  EXPECT_TRUE(other.Loaded());
  EXPECT_FALSE(other.initialized());
  EXPECT_TRUE(capture.Contains("Mismatched struct size 2603 expected 2604"));
}

TEST(MetadataValidation, NeedsMoreThanTenBytesAndAKnownHeader) {
  struct Case {
    std::vector<uint8_t> bytes;
    bool valid;
  } cases[] = {
      {{0xB5, 0x00, 0x3C, 0x00, 0x01, 0x04, 1, 2, 3, 4}, false},     // exactly 10 bytes
      {{0xB5, 0x00, 0x3C, 0x00, 0x01, 0x04, 1, 2, 3, 4, 5}, true},   // HDR10+
      {{0x26, 0x00, 0x04, 0x00, 0x05, 0x01, 1, 2, 3, 4, 5}, true},   // HDR Vivid
      {{0xB5, 0x00, 0x3C, 0x00, 0x01, 0x05, 1, 2, 3, 4, 5}, false},  // another application
  };
  HdrLibInterface* lib = GetHdrLibInterface();
  for (const Case& c : cases) {
    DynMetaDataCheck check{0, static_cast<uint32_t>(c.bytes.size()), c.bytes.data()};
    HdrPropertyPayload payload{sizeof(check), HdrProperty_DynMetaDataValidation,
                               reinterpret_cast<uintptr_t>(&check)};
    EXPECT_EQ(lib->GetProperty(payload), 0);
    EXPECT_EQ(check.valid, c.valid ? 1 : 0) << c.bytes.size();
  }
  HdrLibCapabilities caps{};
  HdrPropertyPayload caps_payload{sizeof(caps), HdrProperty_Capabilities,
                                  reinterpret_cast<uintptr_t>(&caps)};
  EXPECT_EQ(lib->GetProperty(caps_payload), 0);
  EXPECT_EQ(caps.hdr10plus, 1);
  lib->Release();
}

TEST(LuminanceModules, DisplayInfoOpensTheBacklightAdapter) {
  HdrLibInterface* lib = GetHdrLibInterface();
  ASSERT_EQ(lib->Init(), 0);
  HdrDisplayInfo info{0, 0, "panel_a"};
  HdrPropertyPayload payload{sizeof(info), HdrProperty_DisplayInfo,
                             reinterpret_cast<uintptr_t>(&info)};
  ASSERT_EQ(lib->SetProperty(payload), 0);
  const auto& params = static_cast<TMC::HdrAlgorithm*>(lib)->params();
  EXPECT_NE(params.backlight_adapter, nullptr);
  EXPECT_NE(params.hbm_interface, nullptr);
  BacklightLuminanceQuery query{4095, 255, 0.0f};
  HdrPropertyPayload lum{sizeof(query), HdrProperty_BacklightLuminance,
                         reinterpret_cast<uintptr_t>(&query)};
  EXPECT_EQ(lib->GetProperty(lum), 0);
  EXPECT_FLOAT_EQ(query.nits, 600.0f);  // the adapter's panel, not linear
  // A parameter reset keeps the display's interfaces (they are not tuning).
  char text[1] = {'\0'};
  HdrPropertyPayload xml{1, HdrProperty_Xml, reinterpret_cast<uintptr_t>(text)};
  ASSERT_EQ(lib->SetProperty(xml), 0);
  EXPECT_NE(params.backlight_adapter, nullptr);
  EXPECT_NE(params.hbm_interface, nullptr);
  query.nits = 0.0f;
  EXPECT_EQ(lib->GetProperty(lum), 0);
  EXPECT_FLOAT_EQ(query.nits, 600.0f);
  // Another display drops the interfaces.
  info = {1, 2, "panel_b"};
  ASSERT_EQ(lib->SetProperty(payload), 0);
  EXPECT_EQ(params.backlight_adapter, nullptr);
  EXPECT_EQ(params.hbm_interface, nullptr);
  ASSERT_EQ(lib->SetProperty((info = {0, 0, "panel_a"}, payload)), 0);
  EXPECT_EQ(lib->Release(), 0);
}

// The 3D LUT with the dynamic-metadata and custom adaptive modules loaded:
// their doubles compute nothing (-95), so the call falls back.
TEST(LutWithModules, FailedModulesFallBackToTheHistogramOrStaticPath) {
  vek::android_log::ScopedCapture capture;
  HdrLibInterface* lib = GetHdrLibInterface();
  ASSERT_EQ(lib->Init(), 0);
  auto input = std::make_unique<TmLutsInput>();
  auto buffered = std::make_unique<DerivedBuffered>();
  auto lut = std::make_unique<Tm3DLutsOutput>();
  struct Case {
    uint32_t flags;
    uint8_t custom_grid;
    uint32_t flags_after;
  } cases[] = {
      // HDR10+ alone: its core fails, the static mapper runs, the flags go.
      {kDerivedHdr10Plus, 0, 0},
      // With a histogram: the custom module answers -95, the built-in
      // histogram path runs on its own grid and the flags stay.
      {kDerivedHdr10Plus | kDerivedHistValid, 1, kDerivedHdr10Plus | kDerivedHistValid},
  };
  for (const Case& c : cases) {
    *input = {};
    *buffered = {};
    *lut = {};
    input->meta.transfer = 16;
    input->meta.colorPrimaries = 9;
    input->blend_gamut = HDR_COLOR_SPACE_DCI_P3;
    input->blend_gamma = 2;
    input->lut_bit_depth = 10;
    input->sdr_brightness_ratio = 1.0f;
    input->derived = buffered.get();
    buffered->pending.flags = c.flags;
    buffered->pending.content_peak = 1000.0f;
    buffered->pending.content_mean = 80.0f;
    capture.Clear();
    HdrPropertyPayload in{uint32_t(sizeof(TmLutsInput)), HdrProperty_TmLutsInput,
                          reinterpret_cast<uintptr_t>(input.get())};
    HdrPropertyPayload out{uint32_t(sizeof(Tm3DLutsOutput)), HdrProperty_TmLutsOutput,
                           reinterpret_cast<uintptr_t>(lut.get())};
    ASSERT_EQ(lib->Call(HdrCall_Tm3DLuts, in, out), 0) << c.flags;
    EXPECT_EQ(lut->valid, 1u);
    EXPECT_EQ(lut->custom_grid, c.custom_grid) << c.flags;
    EXPECT_TRUE(capture.Contains("Error occurred in ToneMappingCoreHDR10Plus(). Falling back!"));
    EXPECT_EQ(buffered->pending.flags, c.flags_after) << c.flags;
    EXPECT_EQ(buffered->active.flags, c.flags_after) << c.flags;
  }
  EXPECT_EQ(lib->Release(), 0);
}

}  // namespace
