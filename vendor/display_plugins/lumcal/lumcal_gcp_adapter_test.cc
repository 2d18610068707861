// The game colour adapter over the "scene_boost" module double, and without
// it (ctest runs GcpWithoutModule with VEK_GCP_NO_MODULE set).
#include "lumcal/lumcal_gcp_adapter.h"

#include <unistd.h>

#include <android/log_capture.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "composer/dpps_control.h"

namespace lumcal {
namespace {

// Puts the module double on the loader's path and runs the program again
// (the loader reads the path when the program starts).
__attribute__((constructor(101))) void PutModuleOnThePath() {
  // This variable marks the run that wants no module. Leaving the path alone here is what lets
  // Init fail in GcpWithoutModule.
  if (getenv("VEK_GCP_NO_MODULE") != nullptr) {
    return;
  }
  const char* current = getenv("LD_LIBRARY_PATH");
  // The second pass through this function ends here: after the execv below, the directory is
  // already in the path. Without this check the program would start itself over and over.
  if (current != nullptr && strstr(current, VEK_DISPLAY_MODULE_DIR) != nullptr) {
    return;
  }
  std::string path = VEK_DISPLAY_MODULE_DIR;
  // An empty value is not appended, because the loader reads an empty path entry as the current
  // directory.
  if (current != nullptr && *current != '\0') {
    path += std::string(":") + current;
  }
  setenv("LD_LIBRARY_PATH", path.c_str(), 1);
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
  std::vector<char*> argv;
  // The arguments in cmdline are each ended by a NUL byte, so strlen + 1 steps to the next one.
  // For "a\0-b\0" the starts are 0 and 2, and the loop ends at 5. The pointers lead into `all`,
  // which must stay unchanged until execv.
  for (size_t start = 0; start < all.size(); start += strlen(&all[start]) + 1) {
    argv.push_back(&all[start]);
  }
  argv.push_back(nullptr);
  execv("/proc/self/exe", argv.data());
  // execv returns only when it fails. Stopping here keeps the tests from running without the
  // module.
  abort();
}

// The pointer leads to the record inside the payload. Tests write input through it before a call
// and read results through it afterwards, so the payload must outlive its use.
template <typename T>
T* Fill(tdmx::GenericPayload& payload) {
  T* record = nullptr;
  EXPECT_EQ(payload.CreatePayload(record), 0);
  return record;
}

template <typename T>
T* AddBlock(LumcalDataBlockList& blocks, uint32_t id) {
  T* record = nullptr;
  LumcalDataBlock& block = blocks.emplace_back();
  block.id = id;
  EXPECT_EQ(block.payload.CreatePayload(record), 0);
  return record;
}

// The defaults describe a layer the adapter accepts as a game layer. Tests change one side at a
// time: primaries 9 with transfer 16 for HDR, or type 0 for a non-game layer.
std::shared_ptr<LumcalLayerDetails> GameLayer(uint32_t id, uint32_t primaries = 1,
                                              uint32_t transfer = 1, uint32_t type = 3) {
  auto layer = std::make_shared<LumcalLayerDetails>();
  layer->layer_id = id;
  layer->layer_type = type;
  layer->pipe_type = kLumcalPipeVig;
  auto* meta = AddBlock<ColorMetaData>(layer->blocks, kLumcalDataColorMetaData);
  meta->colorPrimaries = primaries;
  meta->transfer = transfer;
  return layer;
}

class GcpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp leaves out the test body, but TearDown still runs, so Deinit is then called
    // on an adapter that was not initialised.
    if (getenv("VEK_GCP_NO_MODULE") != nullptr) {
      GTEST_SKIP() << "runs with the module on the path";
    }
    ASSERT_EQ(adapter_.Init(), 0);
  }
  void TearDown() override { adapter_.Deinit(); }

  // Until this call the adapter answers 0 and does nothing, so tests that expect real work make it
  // first. The 17 in the LUT capability gives the 17 x 17 x 17 = 4913 entries checked later.
  int SetHw(uint32_t de_version = 0x30000) {
    tdmx::GenericPayload payload;
    auto* pipe = Fill<LumcalPipeCaps>(payload);
    pipe->pipe_type = kLumcalPipeVig;
    LumcalFeatureEntry& de = pipe->features.emplace_back();
    de.id = kLumcalFeatureDetailEnhancer;
    *AddBlock<uint32_t>(de.blocks, kLumcalDataHwDetailEnhancerCap) = de_version;
    LumcalFeatureEntry& lut = pipe->features.emplace_back();
    lut.id = kLumcalFeature3DLut;
    *AddBlock<LumcalLutCapability>(lut.blocks, kLumcalDataHwLutCap) = {10, 3, 17};
    return adapter_.SetParameter(kLumcalPropHwCapabilities, payload);
  }
  int SetBlend(uint32_t primaries, uint32_t transfer) {
    tdmx::GenericPayload payload;
    auto* blocks = Fill<LumcalDataBlockList>(payload);
    *AddBlock<LumcalColorSpaceInfo>(*blocks, kLumcalDataOutputColorSpace) = {primaries, transfer};
    return adapter_.SetParameter(kLumcalPropBlendInfo, payload);
  }
  int Stage(std::initializer_list<std::shared_ptr<LumcalLayerDetails>> layers) {
    tdmx::GenericPayload payload;
    Fill<LumcalLayerStack>(payload)->assign(layers.begin(), layers.end());
    return adapter_.SetParameter(kLumcalPropStageLayers, payload);
  }
  // A layer the adapter does not report has no key in the map. Tests for absence use count() or
  // empty(), since operator[] would add the key with status 0.
  std::map<uint32_t, uint32_t> Update() {
    tdmx::GenericPayload payload;
    auto* record = Fill<LumcalUpdateStatus>(payload);
    EXPECT_EQ(adapter_.GetParameter(kLumcalPropUpdateStatus, &payload), 0);
    std::map<uint32_t, uint32_t> statuses;
    for (const auto& element : record->layers) {
      statuses[element.layer_id] = element.status;
    }
    return statuses;
  }
  int Retrieve(uint32_t id, tdmx::GenericPayload& output) {
    tdmx::GenericPayload input;
    *Fill<uint32_t>(input) = id;
    Fill<LumcalColorConfiguration>(output);
    return adapter_.ProcessOps(kLumcalOpRetrieveConfig, input, &output);
  }
  static LumcalColorConfiguration& Config(tdmx::GenericPayload& output) {
    LumcalColorConfiguration* config = nullptr;
    uint32_t count = 0;
    EXPECT_EQ(output.GetPayload(config, &count), 0);
    return *config;
  }
  int SetBlob(const std::string& id, const std::string& text) {
    tdmx::GenericPayload payload;
    auto* config = Fill<LumcalLibraryConfig>(payload);
    config->config_id = id;
    config->blob.assign(text.begin(), text.end());
    return adapter_.SetParameter(kLumcalPropLibraryConfig, payload);
  }

  LumcalGcpAdapter adapter_;
  vek::android_log::ScopedCapture log_;
};

TEST_F(GcpTest, BeforeTheDetailEnhancerEveryCallSucceedsAndDoesNothing) {
  EXPECT_EQ(SetBlend(1, 1), 0);
  EXPECT_EQ(SetBlend(2, 4), 0);  // not even checked
  EXPECT_TRUE(log_.Contains("GCP is not supported"));
  ASSERT_EQ(SetHw(), 0);
  // The same pair returned 0 before SetHw. The refusal now shows that the earlier success came
  // from skipping the check, not from accepting the pair.
  EXPECT_EQ(SetBlend(2, 4), -95);
  // No Update comes between Stage and Retrieve here, so staging alone is enough for a
  // configuration to be available.
  ASSERT_EQ(Stage({GameLayer(1)}), 0);
  tdmx::GenericPayload out;
  ASSERT_EQ(Retrieve(1, out), 0);
  const LumcalColorSpaceInfo* blend = nullptr;
  ASSERT_EQ(FindBlock(Config(out).blocks, kLumcalDataOutputColorSpace, blend), 0);
  EXPECT_EQ(blend->primaries, 255u);              // the early blend space was not kept
  EXPECT_EQ(adapter_.SetParameter(9, out), -95);  // known to neither table
}

TEST_F(GcpTest, AGameLayerIsRecomputedEveryFrameAndPacksLutAndDetailEnhancer) {
  ASSERT_EQ(SetHw(), 0);
  ASSERT_EQ(SetBlend(12, 4), 0);
  // The layer is identical in each round, so status 1 every time shows that an unchanged game
  // layer is still marked for work.
  for (int frame = 0; frame < 3; ++frame) {
    ASSERT_EQ(Stage({GameLayer(1)}), 0);
    EXPECT_EQ(Update()[1], 1u) << frame;
    tdmx::GenericPayload out;
    ASSERT_EQ(Retrieve(1, out), 0);
    const Lumcal3DLutConfig* lut = nullptr;
    ASSERT_EQ(FindBlock(Config(out).blocks, kLumcalData3DLutConfig, lut), 0);
    EXPECT_EQ(lut->entry_count, 4913u);
    EXPECT_EQ(lut->no_grid, 1u);
    // Grey stays grey; saturated red gets no less red.
    EXPECT_EQ(lut->entries[0][3], 0u);
    // 4912 is the last index, 4913 - 1, and 1023 is the largest 10-bit value. Index 16 ends the
    // first run of 17 points, which is the saturated red one.
    EXPECT_EQ(lut->entries[4912][3], 1023u);
    EXPECT_EQ(lut->entries[16][3], 1023u);
    struct De {
      uint8_t bytes[72];
    };
    const De* de = nullptr;
    ASSERT_EQ(FindBlock(Config(out).blocks, kLumcalDataDeConfig, de), 0);
    EXPECT_EQ(de->bytes[0], 1);
    uint32_t strength = 0;
    // The bytes have no alignment guarantee for a uint32_t, so the value is copied out instead of
    // read through a cast pointer.
    memcpy(&strength, de->bytes + 4, 4);
    EXPECT_EQ(strength, 20u);  // the double's default boost 1.2
  }
  // An HDR or a non-game layer leaves the cache.
  ASSERT_EQ(Stage({GameLayer(1, 9, 16)}), 0);
  EXPECT_EQ(Update().count(1), 0u);
  // Layer 2 is staged first as a game layer and then under the same id as type 0. The empty result
  // therefore shows that the second staging removed it.
  ASSERT_EQ(Stage({GameLayer(2)}), 0);
  ASSERT_EQ(Stage({GameLayer(2, 1, 1, 0)}), 0);
  EXPECT_TRUE(Update().empty());
}

TEST_F(GcpTest, OnlyItsOwnConfigIdReachesTheGameLibrary) {
  ASSERT_EQ(SetHw(), 0);
  // The text is the same in both calls and only the id differs. The 0 here means the text did not
  // reach the module, which would have refused it.
  EXPECT_EQ(SetBlob("OVTHDR", "bogus"), 0);
  EXPECT_EQ(SetBlob("OVTGCP", "bogus"), -22);  // the module refuses it
  tdmx::GenericPayload request;
  auto* flag = Fill<uint8_t>(request);
  ASSERT_EQ(adapter_.GetParameter(kLumcalPropLibraryRequest, &request), 0);
  EXPECT_EQ(*flag, 0);
  ASSERT_EQ(SetBlob("OVTGCP", "gain=1.5"), 0);
  // The same payload is used again, so `flag` still points at the record and shows the change from
  // 0 to 1 once a blob has been accepted.
  ASSERT_EQ(adapter_.GetParameter(kLumcalPropLibraryRequest, &request), 0);
  EXPECT_EQ(*flag, 1);
  tdmx::GenericPayload get;
  auto* config = Fill<LumcalLibraryConfig>(get);
  // The id is input and the blob is output, both in the one record.
  config->config_id = "OVTGCP";
  ASSERT_EQ(adapter_.GetParameter(kLumcalPropLibraryConfig, &get), 0);
  EXPECT_EQ(std::string(config->blob.begin(), config->blob.end()), "gain=1.5");
  tdmx::GenericPayload details;
  auto* info = Fill<LumcalInterfaceDetails>(details);
  ASSERT_EQ(adapter_.GetParameter(kLumcalPropInterfaceDetails, &details), 0);
  EXPECT_EQ(info->name, "OVT_GCP_Library");
  EXPECT_EQ(info->library_version, 0x10200u);
}

TEST_F(GcpTest, LtmCommandGoesToTheDppsControlAndPacksWithoutOne) {
  ASSERT_EQ(SetHw(), 0);
  ASSERT_EQ(SetBlob("OVTGCP", "ltm=300"), 0);
  ASSERT_EQ(Stage({GameLayer(1)}), 0);
  Update();
  tdmx::GenericPayload out;
  ASSERT_EQ(Retrieve(1, out), 0);
  const Lumcal3DLutConfig* lut = nullptr;
  EXPECT_EQ(FindBlock(Config(out).blocks, kLumcalData3DLutConfig, lut), 0);

  composer::RecordingDppsControl dpps;
  // The double records each command but reports failure, so the Retrieve below has to succeed
  // despite the refusal.
  dpps.set_result(-1);
  // The handle carries an address as a 64-bit integer. The object is cast to LumcalDppsControl
  // first, because a base class pointer can differ from the derived one and the integer keeps no
  // type.
  tdmx::GenericPayload handle;
  *Fill<uint64_t>(handle) = reinterpret_cast<uintptr_t>(static_cast<LumcalDppsControl*>(&dpps));
  ASSERT_EQ(adapter_.SetParameter(kLumcalPropDppsInterface, handle), 0);
  ASSERT_EQ(Stage({GameLayer(1)}), 0);
  Update();
  tdmx::GenericPayload out2;
  EXPECT_EQ(Retrieve(1, out2), 0);  // a refused command changes nothing
  // Exactly one command also shows that the frame staged before the control was set did not leave
  // one waiting to be sent later.
  ASSERT_EQ(dpps.commands().size(), 1u);
  EXPECT_EQ(dpps.commands()[0], "Ltm:ConstantAls:Primary:300");
}

TEST_F(GcpTest, DeinitThenInitAcceptsTheSameBlendSpace) {
  ASSERT_EQ(SetHw(), 0);
  ASSERT_EQ(SetBlend(12, 4), 0);
  ASSERT_EQ(adapter_.Deinit(), 0);
  ASSERT_EQ(adapter_.Init(), 0);
  // SetHw is repeated after the second Init so that the SetBlend results below come from the
  // checked path, not from the early one that returns 0 for any pair.
  ASSERT_EQ(SetHw(), 0);
  EXPECT_EQ(SetBlend(12, 4), 0);
  EXPECT_EQ(SetBlend(1, 4), 0);
}

TEST(GcpWithoutModule, InitFailsAndCanBeRetried) {
  if (getenv("VEK_GCP_NO_MODULE") == nullptr) {
    GTEST_SKIP() << "runs without the module on the path";
  }
  vek::android_log::ScopedCapture log;
  LumcalGcpAdapter adapter;
  EXPECT_EQ(adapter.Init(), -22);
  EXPECT_TRUE(log.Contains("Failed to load gcp lib scene_boost"));
  // The same error again shows that a failed Init does not leave the adapter looking initialised.
  EXPECT_EQ(adapter.Init(), -22);
  tdmx::GenericPayload payload;
  EXPECT_EQ(adapter.SetParameter(kLumcalPropHwCapabilities, payload), -22);
}

}  // namespace
}  // namespace lumcal
