// The colour adapter with the HDR library's outside modules on the loader's
// path: validated HDR10+ dynamic metadata and its infoframe.
#include <unistd.h>

#include <android/log_capture.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "lumcal/lumcal_algorithm_adapter.h"

namespace lumcal {
namespace {

// The modules load with the library, so the program runs itself again with
// them on the path.
__attribute__((constructor(101))) void PutModulesOnThePath() {
  // The check ends the chain of restarts: the restarted process finds the directory in its
  // LD_LIBRARY_PATH and returns here, so main runs. Without it every start would exec again.
  // Priority 101 puts this ahead of static constructors of default priority, so little work is
  // thrown away by the restart.
  const char* current = getenv("LD_LIBRARY_PATH");
  if (current != nullptr && strstr(current, VEK_DISPLAY_MODULE_DIR) != nullptr) {
    return;
  }
  std::string path = VEK_DISPLAY_MODULE_DIR;
  // An empty value is left out because a trailing colon would count as the current directory for
  // the loader.
  if (current != nullptr && *current != '\0') {
    path += std::string(":") + current;
  }
  setenv("LD_LIBRARY_PATH", path.c_str(), 1);
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
  std::vector<char*> argv;
  // The kernel separates the arguments with NUL bytes, so each step is one string plus its
  // terminator: for "a\0-x\0" the starts are 0 and 2. The pointers refer into all, which therefore
  // has to stay unchanged until execv.
  for (size_t start = 0; start < all.size(); start += strlen(&all[start]) + 1) {
    argv.push_back(&all[start]);
  }
  argv.push_back(nullptr);
  execv("/proc/self/exe", argv.data());
  // Reached only when execv fails, since a successful call does not return.
  abort();
}

// T is deduced from the pointer the caller asks for or named outright. The record belongs to the
// payload, so payload must outlive the returned pointer. EXPECT is used because ASSERT cannot
// return from a function with a result.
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

TEST(AdapterWithModules, ValidatedDynamicMetadataAddsTheInfoframeOnce) {
  vek::android_log::ScopedCapture log;
  LumcalAlgorithmAdapter adapter;
  ASSERT_EQ(adapter.Init(), 0);
  // An external HDR sink (display type 2) that lists id 2, blending in PQ.
  tdmx::GenericPayload display;
  auto* info = Fill<LumcalDisplayInfo>(display);
  info->display_type = 2;
  info->display_id = 1;
  info->panel_name = "tv sink";
  // With no data blocks in info, SetPanelCaps returns early and no panel parameters are needed.
  info->ids = {2};
  ASSERT_EQ(adapter.SetParameter(kLumcalPropDisplayCapabilities, display), 0);
  tdmx::GenericPayload blend;
  auto* blocks = Fill<LumcalDataBlockList>(blend);
  *AddBlock<LumcalColorSpaceInfo>(*blocks, kLumcalDataOutputColorSpace) = {9, 16};
  ASSERT_EQ(adapter.SetParameter(kLumcalPropBlendInfo, blend), 0);

  auto layer = std::make_shared<LumcalLayerDetails>();
  // The same id goes into the retrieval input further down; that is how the staged layer is found
  // again.
  layer->layer_id = 5;
  layer->pipe_type = kLumcalPipeVig;
  layer->content_metadata_changed = true;
  auto* meta = AddBlock<ColorMetaData>(layer->blocks, kLumcalDataColorMetaData);
  meta->colorPrimaries = 9;
  meta->transfer = 16;
  meta->dynamicMetaDataValid = 1;
  // Six header bytes and ten of content. The infoframe drops the six and puts four of its own in
  // front, giving the 14 bytes checked below: content byte 1 lands at index 4 and byte 10 at index
  // 13.
  const uint8_t bytes[16] = {0xB5, 0x00, 0x3C, 0x00, 0x01, 0x04, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  meta->dynamicMetaDataLen = sizeof(bytes);
  memcpy(meta->dynamicMetaDataPayload, bytes, sizeof(bytes));
  tdmx::GenericPayload stage;
  Fill<LumcalLayerStack>(stage)->push_back(layer);
  ASSERT_EQ(adapter.SetParameter(kLumcalPropStageLayers, stage), 0);

  tdmx::GenericPayload status;
  auto* record = Fill<LumcalUpdateStatus>(status);
  ASSERT_EQ(adapter.GetParameter(kLumcalPropUpdateStatus, &status), 0);
  ASSERT_EQ(record->layers.size(), 1u);
  EXPECT_EQ(record->layers[0].status, 1u);
  const LumcalMetadataStatus* validity = nullptr;
  ASSERT_EQ(FindBlock(record->layers[0].blocks, kLumcalDataMetadataStatus, validity), 0);
  EXPECT_EQ(validity->valid, 1);
  EXPECT_EQ(validity->kind, 1u);

  tdmx::GenericPayload input;
  *Fill<uint32_t>(input) = 5;
  tdmx::GenericPayload output;
  auto* config = Fill<LumcalColorConfiguration>(output);
  ASSERT_EQ(adapter.ProcessOps(kLumcalOpRetrieveConfig, input, &output), 0);
  const LumcalVsifConfig* vsif = nullptr;
  ASSERT_EQ(FindBlock(config->blocks, kLumcalDataHdr10pVsifConfig, vsif), 0);
  EXPECT_TRUE(vsif->valid);
  // The infoframe's header, then the metadata after its own header.
  ASSERT_EQ(vsif->payload.size(), 14u);
  EXPECT_EQ(vsif->payload[0], 0x81);
  EXPECT_EQ(vsif->payload[4], 1);
  EXPECT_EQ(vsif->payload[13], 10);
  // A second retrieval into the same output finds the block there.
  ASSERT_EQ(adapter.ProcessOps(kLumcalOpRetrieveConfig, input, &output), 0);
  int count = 0;
  for (const LumcalDataBlock& block : config->blocks) {
    count += block.id == kLumcalDataHdr10pVsifConfig;
  }
  EXPECT_EQ(count, 1);
  // The count alone would also hold if the block were rebuilt in place; the log line shows that
  // the second call stopped early.
  EXPECT_TRUE(log.Contains("VSIF configuration already present. No calculation to be done"));
  adapter.Deinit();
}

}  // namespace
}  // namespace lumcal
