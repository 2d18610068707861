// The colour and luminance adapter driven through its generic interface,
// over the real HDR library. A thin counting layer sits between them so the
// tests see which library calls each composer call reaches.
#include "lumcal/lumcal_algorithm_adapter.h"

#include <android/log_capture.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>

#include "hdr/hdr_algorithm.h"

namespace lumcal {
namespace {

// The real library with its calls counted; a test may clear capability bits
// or force the points per axis of the 3D LUTs it returns.
class CountingHdrLib : public HdrLibInterface {
 public:
  // Static because the adapter builds its own instance through Create, so a test holds no pointer
  // to it. The maps are keyed by property type or call id, and reading a key that was never
  // counted gives 0, which lets a test expect zero calls.
  static inline std::map<uint32_t, int> sets, gets, calls;
  // Bits set here are removed from tm_block_mask in each successful capability read; 0 leaves the
  // mask as the library reported it.
  static inline uint32_t clear_caps = 0;
  static inline int force_lut_size = 0;
  static inline ColorMetaData last_meta{};
  static inline TmFeatureControl last_feature{};

  // last_meta and last_feature are left as they are, so a test should read them after a call of
  // its own has filled them.
  static void Reset() {
    sets.clear();
    gets.clear();
    calls.clear();
    clear_caps = 0;
    force_lut_size = 0;
  }
  static HdrLibInterface* Create() { return new CountingHdrLib(); }

  int Init() override { return real_->Init(); }
  // Pairs with the new in Create: the destructor is private, so the object goes away through this
  // call. real_ is released first, while the member can still be read, and nothing may touch the
  // wrapper afterwards.
  int Release() override {
    real_->Release();
    delete this;
    return 0;
  }
  // Counts before forwarding, so a property the library rejects is counted too. A zero count
  // therefore shows that the adapter stopped the call itself.
  int SetProperty(const HdrPropertyPayload& payload) override {
    ++sets[payload.type];
    if (payload.type == HdrProperty_TmFeatureControl) {
      memcpy(&last_feature, reinterpret_cast<void*>(payload.data), sizeof(last_feature));
    }
    return real_->SetProperty(payload);
  }
  int GetProperty(HdrPropertyPayload& payload) override {
    ++gets[payload.type];
    int rc = real_->GetProperty(payload);
    // The mask is edited in the caller's buffer after the library has filled it, and left alone on
    // failure, when the buffer need not hold capabilities.
    if (payload.type == HdrProperty_Capabilities && rc == 0) {
      reinterpret_cast<HdrLibCapabilities*>(payload.data)->tm_block_mask &= ~clear_caps;
    }
    return rc;
  }
  int Call(HdrCall call, const HdrPropertyPayload& in, HdrPropertyPayload& out) override {
    ++calls[call];
    // The input of every call but the metadata check is read as a TmLutsInput, so a new call with
    // a different input layout has to be excluded here as well.
    if (call != HdrCall_CheckMetadata) {
      last_meta = reinterpret_cast<const TmLutsInput*>(in.data)->meta;
    }
    int rc = real_->Call(call, in, out);
    // Overwrites the size alone and keeps the entries, so the adapter meets a full table that
    // claims, say, 9 points per axis.
    if (call == HdrCall_Tm3DLuts && rc == 0 && force_lut_size != 0) {
      reinterpret_cast<Tm3DLutsOutput*>(out.data)->lut_size = static_cast<uint32_t>(force_lut_size);
    }
    return rc;
  }

 private:
  CountingHdrLib() = default;
  ~CountingHdrLib() override = default;
  HdrLibInterface* real_ = GetHdrLibInterface();
};

// Creates one record in the payload and returns it for filling in place. The tests never free it
// and use it while the payload is in scope. EXPECT is used because gtest's fatal ASSERT macros
// need a function that returns void.
template <typename T>
T* Fill(tdmx::GenericPayload& payload) {
  T* record = nullptr;
  EXPECT_EQ(payload.CreatePayload(record), 0);
  return record;
}

// Appends without looking for an existing block of the same id, so a caller that rewrites a list
// has to clear it first, as the dynamic metadata test does.
template <typename T>
T* AddBlock(LumcalDataBlockList& blocks, uint32_t id) {
  T* record = nullptr;
  LumcalDataBlock& block = blocks.emplace_back();
  block.id = id;
  EXPECT_EQ(block.payload.CreatePayload(record), 0);
  return record;
}

void AddLutFeature(LumcalPipeCaps& pipe, uint32_t feature, LumcalLutCapability cap) {
  LumcalFeatureEntry& entry = pipe.features.emplace_back();
  entry.id = feature;
  *AddBlock<LumcalLutCapability>(entry.blocks, kLumcalDataHwLutCap) = cap;
}

void AddMatrixFeature(LumcalPipeCaps& pipe, uint32_t feature, LumcalMatrixCapability cap) {
  LumcalFeatureEntry& entry = pipe.features.emplace_back();
  entry.id = feature;
  *AddBlock<LumcalMatrixCapability>(entry.blocks, kLumcalDataHwMatrixCap) = cap;
}

// The defaults describe an SDR layer on a DMA pipe at brightness 1.0, and a test names just the
// fields that differ. Designated initialisers must follow the declaration order, so moving a field
// here can break the call sites.
struct LayerSpec {
  uint32_t id;
  uint32_t primaries = 1;
  uint32_t transfer = 4;
  LumcalPipeType pipe = kLumcalPipeDma;
  float brightness = 1.0f;
  bool brightness_changed = false;
  uint32_t layer_type = 0;
  uint32_t dyn_length = 0;
};

std::shared_ptr<LumcalLayerDetails> Layer(const LayerSpec& spec) {
  auto layer = std::make_shared<LumcalLayerDetails>();
  layer->name = "layer" + std::to_string(spec.id);
  layer->layer_id = spec.id;
  layer->frame_width = 64;
  layer->frame_height = 32;
  layer->pipe_type = spec.pipe;
  layer->layer_type = spec.layer_type;
  layer->layer_brightness = spec.brightness;
  layer->layer_brightness_changed = spec.brightness_changed;
  auto* meta = AddBlock<ColorMetaData>(layer->blocks, kLumcalDataColorMetaData);
  meta->colorPrimaries = spec.primaries;
  meta->transfer = spec.transfer;
  meta->range = 1;
  // A non-zero length also sets the valid flag, so that a test can see the adapter clear it, and
  // the changed flag, so that the new metadata counts as a change.
  if (spec.dyn_length != 0) {
    meta->dynamicMetaDataValid = 1;
    meta->dynamicMetaDataLen = spec.dyn_length;
    layer->content_metadata_changed = true;
  }
  return layer;
}

class AdapterTest : public ::testing::Test {
 protected:
  // The counters outlive a fixture object, so without this a test would start with the counts of
  // the one before it in the same process.
  void SetUp() override { CountingHdrLib::Reset(); }
  void TearDown() override {
    if (adapter_ != nullptr) {
      adapter_->Deinit();
    }
  }

  // A failed ASSERT in here returns from Start alone, and the test body runs on. Calling it again
  // replaces the previous adapter, so a loop deinitialises the old one first.
  void Start() {
    adapter_ = std::make_unique<LumcalAlgorithmAdapter>(&CountingHdrLib::Create);
    ASSERT_EQ(adapter_->Init(), 0);
  }

  // Hands back the adapter's return code instead of checking it, since some tests expect -95 for
  // an unsupported pair.
  int SetBlend(uint32_t primaries, uint32_t transfer) {
    tdmx::GenericPayload payload;
    auto* blocks = Fill<LumcalDataBlockList>(payload);
    *AddBlock<LumcalColorSpaceInfo>(*blocks, kLumcalDataOutputColorSpace) = {primaries, transfer};
    return adapter_->SetParameter(kLumcalPropBlendInfo, payload);
  }

  // A DMA pipe with 1D LUTs of 256 entries and a 3 x 3 CSC (or the given
  // size), a VIG pipe with a 17-point 3D LUT, optionally the UCSC features.
  int SetHw(LumcalMatrixCapability csc = {10, 3, 3}, bool ucsc = false) {
    tdmx::GenericPayload payload;
    LumcalPipeCaps* pipes = nullptr;
    EXPECT_EQ(payload.CreatePayload(pipes, 2), 0);
    pipes[0].pipe_type = kLumcalPipeDma;
    AddLutFeature(pipes[0], kLumcalFeatureIgc, {12, 1, 256});
    AddMatrixFeature(pipes[0], kLumcalFeatureCsc, csc);
    AddLutFeature(pipes[0], kLumcalFeatureGc, {12, 1, 256});
    pipes[1].pipe_type = kLumcalPipeVig;
    // Three axes of 17 points make 17 * 17 * 17 = 4913 expected entries, the number the packing
    // test compares with.
    AddLutFeature(pipes[1], kLumcalFeature3DLut, {10, 3, 17});
    if (ucsc) {
      for (LumcalPipeCaps* pipe : {&pipes[0], &pipes[1]}) {
        AddMatrixFeature(*pipe, kLumcalFeatureUcscIgc, {3, 1, 1});
        // 8 x 3 gives the 24 matrix values that the UCSC test expects in the packed block.
        AddMatrixFeature(*pipe, kLumcalFeatureUcscCsc, {16, 8, 3});
        AddMatrixFeature(*pipe, kLumcalFeatureUcscGc, {3, 1, 1});
      }
    }
    return adapter_->SetParameter(kLumcalPropHwCapabilities, payload);
  }

  int Stage(std::initializer_list<std::shared_ptr<LumcalLayerDetails>> layers) {
    tdmx::GenericPayload payload;
    auto* stack = Fill<LumcalLayerStack>(payload);
    stack->assign(layers.begin(), layers.end());
    return adapter_->SetParameter(kLumcalPropStageLayers, payload);
  }

  // An empty list leaves the payload without an array, which is how a test reaches the adapter's
  // answer to an empty payload.
  int Drop(std::initializer_list<uint32_t> ids) {
    tdmx::GenericPayload payload;
    if (ids.size() != 0) {
      uint32_t* array = nullptr;
      EXPECT_EQ(payload.CreatePayload(array, static_cast<uint32_t>(ids.size())), 0);
      std::copy(ids.begin(), ids.end(), array);
    }
    return adapter_->SetParameter(kLumcalPropDropLayers, payload);
  }

  // Layer id -> status of one UpdateStatus call.
  std::map<uint32_t, uint32_t> Update(int* rc_out = nullptr) {
    // The returned map holds just the layers the adapter reported. In these tests 1 stands for a
    // layer to be recomputed and 2 for an unchanged one; indexing the map for an absent layer
    // inserts it and yields 0. With rc_out set, the caller judges the return code.
    tdmx::GenericPayload payload;
    auto* record = Fill<LumcalUpdateStatus>(payload);
    int rc = adapter_->GetParameter(kLumcalPropUpdateStatus, &payload);
    if (rc_out != nullptr) {
      *rc_out = rc;
    } else {
      EXPECT_EQ(rc, 0);
    }
    std::map<uint32_t, uint32_t> statuses;
    for (const LumcalLayerAnalysis& element : record->layers) {
      statuses[element.layer_id] = element.status;
    }
    return statuses;
  }

  int Retrieve(uint32_t layer_id, tdmx::GenericPayload& output) {
    tdmx::GenericPayload input;
    *Fill<uint32_t>(input) = layer_id;
    // A payload that already has a record is passed on as it is, so a second retrieval into it
    // works on the earlier configuration instead of an empty one.
    if (output.element_size() == 0) {
      Fill<LumcalColorConfiguration>(output);
    }
    return adapter_->ProcessOps(kLumcalOpRetrieveConfig, input, &output);
  }

  // The reference points into the output payload, so it is valid no longer than that payload.
  static LumcalColorConfiguration& Config(tdmx::GenericPayload& output) {
    LumcalColorConfiguration* config = nullptr;
    uint32_t count = 0;
    EXPECT_EQ(output.GetPayload(config, &count), 0);
    return *config;
  }

  int FeatureControl(const std::string& name, uint8_t enable) {
    tdmx::GenericPayload payload;
    auto* control = Fill<LumcalFeatureControl>(payload);
    control->name = name;
    control->enable = enable;
    return adapter_->SetParameter(kLumcalPropTmFeatureControl, payload);
  }

  // The record takes the maximum first and the level third, the reverse of the parameter order
  // here. The second block is sent with all bits set.
  int TargetState(uint32_t level, uint32_t max_level) {
    tdmx::GenericPayload payload;
    auto* blocks = Fill<LumcalDataBlockList>(payload);
    *AddBlock<LumcalBacklightState>(*blocks, kLumcalDataBacklightState) = {max_level, 0, level, 0};
    *AddBlock<uint32_t>(*blocks, kLumcalDataAlsState) = UINT32_MAX;
    return adapter_->SetParameter(kLumcalPropTargetState, payload);
  }

  std::unique_ptr<LumcalAlgorithmAdapter> adapter_;
  vek::android_log::ScopedCapture log_;
};

TEST_F(AdapterTest, CallsOutsideInitAndUnknownIdsAreRefused) {
  // Built by hand instead of through Start, so that the calls below meet an adapter whose Init has
  // not run.
  adapter_ = std::make_unique<LumcalAlgorithmAdapter>(&CountingHdrLib::Create);
  tdmx::GenericPayload payload;
  tdmx::GenericPayload output;
  EXPECT_EQ(adapter_->SetParameter(kLumcalPropBlendInfo, payload), -22);
  EXPECT_EQ(adapter_->GetParameter(kLumcalPropInterfaceDetails, &payload), -22);
  EXPECT_EQ(adapter_->ProcessOps(kLumcalOpRetrieveConfig, payload, &output), -22);
  EXPECT_TRUE(log_.Contains("Invalid params : init_done_ 0"));
  ASSERT_EQ(adapter_->Init(), 0);
  // There are two kinds of refusal: 127 and 254 get -95 while 100 and 255 get -22, and setting and
  // getting agree on each id.
  struct Case {
    uint32_t id;
    int rc;
  } cases[] = {{127, -95}, {254, -95}, {100, -22}, {255, -22}};
  for (const Case& c : cases) {
    EXPECT_EQ(adapter_->SetParameter(c.id, payload), c.rc) << c.id;
    EXPECT_EQ(adapter_->GetParameter(c.id, &payload), c.rc) << c.id;
  }
  EXPECT_EQ(adapter_->ProcessOps(1, payload, &output), -22);
  auto* details = Fill<LumcalInterfaceDetails>(payload);
  ASSERT_EQ(adapter_->GetParameter(kLumcalPropInterfaceDetails, &payload), 0);
  EXPECT_EQ(details->name, "OVT_HDR_TM_Library");
  EXPECT_EQ(details->interface_version, 0x10001u);
  // After Deinit the calls are refused with -22, just as they were before Init.
  EXPECT_EQ(adapter_->Deinit(), 0);
  EXPECT_EQ(adapter_->GetParameter(kLumcalPropInterfaceDetails, &payload), -22);
  EXPECT_EQ(adapter_->SetParameter(kLumcalPropBlendInfo, payload), -22);
  // Leaves a null pointer for TearDown, which then skips a second Deinit.
  adapter_.reset();
}

TEST_F(AdapterTest, SupportedTransformsFollowTheToneMapperBlocks) {
  // Clearing 0x04 removes the 13 VIG rows and leaves 9 DMA rows; clearing 0x10 removes the 9 DMA
  // rows. With nothing cleared both sets appear, 13 + 9 = 22.
  struct Case {
    uint32_t clear_caps;
    size_t entries;
    size_t vig_entries;
  } cases[] = {{0x04, 9, 0}, {0, 22, 13}, {0x10, 13, 13}};
  for (const Case& c : cases) {
    // Set before Start, so that the mask is in force from the adapter's first capability read.
    CountingHdrLib::clear_caps = c.clear_caps;
    Start();
    tdmx::GenericPayload payload;
    auto* list = Fill<std::vector<LumcalFeatureEntry>>(payload);
    list->emplace_back().id = 99;  // emptied first
    ASSERT_EQ(adapter_->GetParameter(kLumcalPropSupportedColorTransforms, &payload), 0);
    ASSERT_EQ(list->size(), c.entries);
    for (size_t i = 0; i < list->size(); ++i) {
      // VIG rows (id 1) come before DMA rows (id 2), so the index alone tells which id to expect.
      EXPECT_EQ((*list)[i].id, i < c.vig_entries ? 1u : 2u) << i;
      const LumcalColorSpaceInfo* in = nullptr;
      const LumcalColorSpaceInfo* out = nullptr;
      EXPECT_EQ(FindBlock((*list)[i].blocks, kLumcalDataInputColorSpace, in), 0);
      EXPECT_EQ(FindBlock((*list)[i].blocks, kLumcalDataOutputColorSpace, out), 0);
    }
    // The first DMA row: BT.709 gamma 2.2 to DCI-P3 gamma 2.2.
    if (c.entries > c.vig_entries) {
      const LumcalColorSpaceInfo* in = nullptr;
      const LumcalColorSpaceInfo* out = nullptr;
      ASSERT_EQ(FindBlock((*list)[c.vig_entries].blocks, kLumcalDataInputColorSpace, in), 0);
      ASSERT_EQ(FindBlock((*list)[c.vig_entries].blocks, kLumcalDataOutputColorSpace, out), 0);
      EXPECT_EQ(in->primaries, 1u);
      EXPECT_EQ(in->transfer, 4u);
      EXPECT_EQ(out->primaries, 12u);
    }
    adapter_->Deinit();
  }
}

TEST_F(AdapterTest, TheSameLibraryBlobReachesTheLibraryOnceAndKeepsTheCache) {
  Start();
  ASSERT_EQ(SetHw(), 0);
  ASSERT_EQ(SetBlend(9, 16), 0);
  tdmx::GenericPayload get;
  auto* current = Fill<LumcalLibraryConfig>(get);
  ASSERT_EQ(adapter_->GetParameter(kLumcalPropLibraryConfig, &get), 0);
  EXPECT_EQ(current->config_id, "OVTHDR");
  ASSERT_GT(current->blob.size(), 100u);

  tdmx::GenericPayload set;
  auto* config = Fill<LumcalLibraryConfig>(set);
  config->config_id = "OVTHDR";
  // The blob comes from the library itself, so the library can parse it, yet the first set still
  // counts as new to the adapter and is forwarded.
  config->blob = current->blob;
  ASSERT_EQ(adapter_->SetParameter(kLumcalPropLibraryConfig, set), 0);
  EXPECT_EQ(CountingHdrLib::sets[HdrProperty_Xml], 1);
  tdmx::GenericPayload request;
  auto* applied = Fill<uint8_t>(request);
  ASSERT_EQ(adapter_->GetParameter(kLumcalPropLibraryRequest, &request), 0);
  EXPECT_EQ(*applied, 1);

  ASSERT_EQ(Stage({Layer({.id = 1})}), 0);
  EXPECT_EQ(Update()[1], 1u);
  tdmx::GenericPayload out;
  ASSERT_EQ(Retrieve(1, out), 0);
  EXPECT_EQ(CountingHdrLib::calls[HdrCall_Tm1DLutsPlusCSC], 1);
  // A second set of an equal blob returns success without reaching the library and without
  // dropping the cached LUT, so the counts for the property and for the tone mapping call both
  // stay at 1.
  ASSERT_EQ(adapter_->SetParameter(kLumcalPropLibraryConfig, set), 0);
  EXPECT_EQ(CountingHdrLib::sets[HdrProperty_Xml], 1);
  tdmx::GenericPayload again;
  ASSERT_EQ(Retrieve(1, again), 0);
  EXPECT_EQ(CountingHdrLib::calls[HdrCall_Tm1DLutsPlusCSC], 1);  // from the cache
  const Lumcal1DCsc1DConfig* lut = nullptr;
  EXPECT_EQ(FindBlock(Config(again).blocks, kLumcalData1DCsc1DConfig, lut), 0);

  // A configuration id that is not this adapter's gives -95, even with a blob that was accepted
  // under the right id.
  config->config_id = "OVTGCP";
  EXPECT_EQ(adapter_->SetParameter(kLumcalPropLibraryConfig, set), -95);
}

TEST_F(AdapterTest, FeatureControlNamesAndSdrDimming) {
  Start();
  // One character too many, then one too few: the name must match in full, and neither attempt
  // reaches the library.
  EXPECT_EQ(FeatureControl("sdr_dimmingX", 0), -22);
  EXPECT_EQ(FeatureControl("sdr_dimmin", 0), -22);
  EXPECT_EQ(CountingHdrLib::sets[HdrProperty_TmFeatureControl], 0);
  ASSERT_EQ(FeatureControl("sdr_dimming", 0), 0);
  EXPECT_EQ(CountingHdrLib::last_feature.feature, TmFeature_SdrDimming);
  EXPECT_EQ(CountingHdrLib::last_feature.enable, 0);
  ASSERT_EQ(FeatureControl("ambient_hdr", 1), 0);
  EXPECT_EQ(CountingHdrLib::last_feature.feature, TmFeature_AmbientHdr);

  // With dimming off the adapter no longer marks a dimmed SDR layer.
  ASSERT_EQ(SetHw(), 0);
  ASSERT_EQ(SetBlend(9, 16), 0);
  // The layer is staged three times at brightness 0.5. With dimming off, a brightness change
  // leaves it at status 2; once dimming is switched on, the same staging yields 1.
  ASSERT_EQ(Stage({Layer({.id = 1, .brightness = 0.5f})}), 0);
  EXPECT_EQ(Update()[1], 1u);
  tdmx::GenericPayload out;
  ASSERT_EQ(Retrieve(1, out), 0);
  ASSERT_EQ(Stage({Layer({.id = 1, .brightness = 0.5f, .brightness_changed = true})}), 0);
  EXPECT_EQ(Update()[1], 2u);
  ASSERT_EQ(FeatureControl("sdr_dimming", 1), 0);
  ASSERT_EQ(Stage({Layer({.id = 1, .brightness = 0.5f, .brightness_changed = true})}), 0);
  EXPECT_EQ(Update()[1], 1u);
}

TEST_F(AdapterTest, UnsupportedBlendSpaceBlocksRetrievalUntilASupportedOne) {
  Start();
  ASSERT_EQ(SetHw(), 0);
  ASSERT_EQ(Stage({Layer({.id = 1})}), 0);
  // The first pair fails on its primaries and the second on its transfer, since transfer 4 and
  // primaries 1 are accepted together further down.
  EXPECT_EQ(SetBlend(2, 4), -95);
  EXPECT_EQ(SetBlend(1, 7), -95);
  int rc = 0;
  // While the blend space is unsupported, the analysis succeeds with no layers and a retrieval
  // succeeds with an empty configuration, so the return codes alone do not show that nothing was
  // computed.
  EXPECT_TRUE(Update(&rc).empty());
  EXPECT_EQ(rc, 0);
  tdmx::GenericPayload out;
  ASSERT_EQ(Retrieve(1, out), 0);
  EXPECT_TRUE(Config(out).blocks.empty());
  EXPECT_EQ(CountingHdrLib::calls[HdrCall_Tm1DLutsPlusCSC], 0);
  ASSERT_EQ(SetBlend(1, 4), 0);
  EXPECT_EQ(Update()[1], 1u);
  // Reuses the payload that came back empty above; the accepted blend space now lets the retrieval
  // fill it.
  ASSERT_EQ(Retrieve(1, out), 0);
  const LumcalColorSpaceInfo* blend = nullptr;
  ASSERT_EQ(FindBlock(Config(out).blocks, kLumcalDataOutputColorSpace, blend), 0);
  EXPECT_EQ(blend->primaries, 1u);
}

TEST_F(AdapterTest, StagingMarksChangedLayersOnly) {
  Start();
  ASSERT_EQ(SetHw(), 0);
  ASSERT_EQ(SetBlend(9, 16), 0);
  ASSERT_EQ(FeatureControl("sdr_dimming", 0), 0);
  ASSERT_EQ(Stage({Layer({.id = 1}), Layer({.id = 2})}), 0);
  auto first = Update();
  EXPECT_EQ(first[1], 1u);
  EXPECT_EQ(first[2], 1u);
  // Layer 2 waits for its configuration: the next analysis leaves it out.
  tdmx::GenericPayload out;
  ASSERT_EQ(Retrieve(1, out), 0);
  ASSERT_EQ(Stage({Layer({.id = 1}), Layer({.id = 2})}), 0);
  auto second = Update();
  EXPECT_EQ(second[1], 2u);
  // count() is needed to prove absence: second[2] would insert an entry and read 0.
  EXPECT_EQ(second.count(2), 0u);
  // Its retrieval runs the analysis it skipped.
  tdmx::GenericPayload out2;
  ASSERT_EQ(Retrieve(2, out2), 0);
  EXPECT_EQ(Update()[2], 2u);
  // A pipe change is a change.
  ASSERT_EQ(Stage({Layer({.id = 1, .pipe = kLumcalPipeVig})}), 0);
  EXPECT_EQ(Update()[1], 1u);
}

TEST_F(AdapterTest, DroppingTheLastHdrLayerMarksTheSdrLayers) {
  Start();
  ASSERT_EQ(SetHw(), 0);
  ASSERT_EQ(SetBlend(9, 16), 0);
  ASSERT_EQ(Stage({Layer({.id = 1}),
                   Layer({.id = 2, .primaries = 9, .transfer = 16, .pipe = kLumcalPipeVig}),
                   Layer({.id = 3, .primaries = 9, .transfer = 18, .pipe = kLumcalPipeVig})}),
            0);
  // The result is unused, but this analysis and the retrievals after it leave all three layers
  // settled, so that a later status of 1 can be put down to the drop.
  Update();
  for (uint32_t id : {1u, 2u, 3u}) {
    tdmx::GenericPayload out;
    ASSERT_EQ(Retrieve(id, out), 0) << id;
  }
  EXPECT_EQ(Update()[1], 2u);
  // Going from two HDR layers to one changes nothing for the SDR layer; going from one to none
  // marks it again.
  ASSERT_EQ(Drop({2}), 0);  // one HDR layer remains
  EXPECT_EQ(Update()[1], 2u);
  ASSERT_EQ(Drop({3}), 0);
  EXPECT_EQ(Update()[1], 1u);
  EXPECT_EQ(Drop({}), -12);  // an empty payload
}

TEST_F(AdapterTest, AnEqualBacklightLuminanceMarksNothing) {
  Start();
  ASSERT_EQ(SetHw(), 0);
  ASSERT_EQ(SetBlend(9, 16), 0);
  ASSERT_EQ(TargetState(2048, 4095), 0);
  ASSERT_EQ(Stage({Layer({.id = 1, .brightness = 0.5f})}), 0);
  EXPECT_EQ(Update()[1], 1u);
  tdmx::GenericPayload out;
  ASSERT_EQ(Retrieve(1, out), 0);
  EXPECT_EQ(Update()[1], 2u);             // same luminance as the last
  ASSERT_EQ(TargetState(2048, 4095), 0);  // the luminance is read afresh
  EXPECT_EQ(Update()[1], 1u);
}

TEST_F(AdapterTest, ThreeDLutPackingChecksThePointsAgainstTheCapability) {
  Start();
  ASSERT_EQ(SetHw(), 0);
  ASSERT_EQ(SetBlend(1, 4), 0);  // PQ content tone-mapped into BT.709
  ASSERT_EQ(Stage({Layer({.id = 1, .primaries = 9, .transfer = 16, .pipe = kLumcalPipeVig})}), 0);
  Update();
  tdmx::GenericPayload out;
  ASSERT_EQ(Retrieve(1, out), 0);
  const Lumcal3DLutConfig* lut = nullptr;
  ASSERT_EQ(FindBlock(Config(out).blocks, kLumcalData3DLutConfig, lut), 0);
  // 17 points on each of three axes give 4913 entries, numbered 0 to 4912.
  EXPECT_EQ(lut->entry_count, 4913u);
  // The last entry is the cube's white corner.
  EXPECT_GT(lut->entries[4912][3], lut->entries[0][3]);
  const LumcalColorSpaceInfo* in = nullptr;
  ASSERT_EQ(FindBlock(Config(out).blocks, kLumcalDataInputColorSpace, in), 0);
  EXPECT_EQ(in->transfer, 16u);

  // 9 * 9 * 9 = 729 entries stand against the 4913 the capability asks for. The staging below uses
  // a new layer id, so no earlier result can be reused for it.
  CountingHdrLib::force_lut_size = 9;
  ASSERT_EQ(Stage({Layer({.id = 2, .primaries = 9, .transfer = 18, .pipe = kLumcalPipeVig})}), 0);
  Update();
  tdmx::GenericPayload out2;
  EXPECT_EQ(Retrieve(2, out2), -22);
  EXPECT_TRUE(log_.Contains("Invalid num_entries 729, exp 4913"));
}

TEST_F(AdapterTest, DmaCscCapabilityOfThreeByFourIsRefused) {
  Start();
  // A 3 x 4 matrix has 12 values while the library delivers 3 x 3 = 9. The mismatch comes up at
  // retrieval, not when the capability is set.
  ASSERT_EQ(SetHw({10, 3, 4}), 0);
  ASSERT_EQ(SetBlend(9, 16), 0);
  ASSERT_EQ(Stage({Layer({.id = 1})}), 0);
  Update();
  tdmx::GenericPayload out;
  EXPECT_EQ(Retrieve(1, out), -22);
  EXPECT_TRUE(log_.Contains("Invalid DMA CSC size 9, exp 12"));
}

TEST_F(AdapterTest, UcscOnVigTakesSdrContentButNotHdr) {
  Start();
  ASSERT_EQ(SetHw({10, 3, 3}, true), 0);
  ASSERT_EQ(SetBlend(9, 16), 0);
  // Both layers sit on a VIG pipe that offers a 3D LUT and the UCSC features. The HDR layer goes
  // through the 3D LUT call and the SDR layer through the UCSC call, so each counter ends at 1.
  ASSERT_EQ(Stage({Layer({.id = 1, .primaries = 9, .transfer = 16, .pipe = kLumcalPipeVig}),
                   Layer({.id = 2, .primaries = 1, .transfer = 1, .pipe = kLumcalPipeVig})}),
            0);
  Update();
  tdmx::GenericPayload out1;
  ASSERT_EQ(Retrieve(1, out1), 0);
  EXPECT_EQ(CountingHdrLib::calls[HdrCall_Tm3DLuts], 1);
  EXPECT_EQ(CountingHdrLib::calls[HdrCall_TmFP16UCSC], 0);
  tdmx::GenericPayload out2;
  ASSERT_EQ(Retrieve(2, out2), 0);
  EXPECT_EQ(CountingHdrLib::calls[HdrCall_Tm3DLuts], 1);
  EXPECT_EQ(CountingHdrLib::calls[HdrCall_TmFP16UCSC], 1);
  const Lumcal1DCsc1DConfig* ucsc = nullptr;
  ASSERT_EQ(FindBlock(Config(out2).blocks, kLumcalData1DCsc1DConfig, ucsc), 0);
  EXPECT_TRUE(ucsc->valid);
  // A valid block may come without a matrix, so the size is checked just when the matrix is marked
  // valid.
  if (ucsc->csc_valid) {
    EXPECT_EQ(ucsc->csc.size(), 24u);
  }
}

TEST_F(AdapterTest, OverlongDynamicMetadataIsCutAndMarkedInvalid) {
  Start();
  ASSERT_EQ(SetHw(), 0);
  ASSERT_EQ(SetBlend(9, 16), 0);
  // A length of 2000 exceeds the limit of 1024: the adapter cuts the length and clears the valid
  // flag, and last_meta shows what arrived at the library.
  auto layer =
      Layer({.id = 1, .primaries = 9, .transfer = 16, .pipe = kLumcalPipeVig, .dyn_length = 2000});
  ASSERT_EQ(Stage({layer}), 0);
  Update();
  tdmx::GenericPayload out;
  ASSERT_EQ(Retrieve(1, out), 0);
  EXPECT_EQ(CountingHdrLib::last_meta.dynamicMetaDataLen, 1024u);
  EXPECT_EQ(CountingHdrLib::last_meta.dynamicMetaDataValid, 0);
  // The same on a later staging of the cached layer.
  layer->blocks.clear();
  auto* meta = AddBlock<ColorMetaData>(layer->blocks, kLumcalDataColorMetaData);
  meta->colorPrimaries = 9;
  meta->transfer = 16;
  meta->range = 1;
  meta->dynamicMetaDataValid = 1;
  meta->dynamicMetaDataLen = 5000;
  layer->histogram_changed = true;
  layer->histogram.assign(1024, 10);
  ASSERT_EQ(Stage({layer}), 0);
  Update();
  tdmx::GenericPayload out2;
  ASSERT_EQ(Retrieve(1, out2), 0);
  EXPECT_EQ(CountingHdrLib::last_meta.dynamicMetaDataLen, 1024u);
  EXPECT_EQ(CountingHdrLib::last_meta.dynamicMetaDataValid, 0);
}

TEST_F(AdapterTest, PanelCapabilitiesReachTheLibraryExceptForTheBuiltInDisplay) {
  Start();
  auto display = [this](uint32_t type, uint32_t primaries, uint32_t transfer) {
    tdmx::GenericPayload payload;
    auto* info = Fill<LumcalDisplayInfo>(payload);
    info->display_type = type;
    info->panel_name = "panel a";
    *AddBlock<LumcalColorSpaceInfo>(info->blocks, kLumcalDataOutputColorSpace) = {primaries,
                                                                                  transfer};
    *AddBlock<LumcalPanelCaps>(info->blocks, kLumcalDataPanelCaps) = {6000000, 500};
    return adapter_->SetParameter(kLumcalPropDisplayCapabilities, payload);
  };
  // Primaries 2 are refused for type 3 further down. Type 1 returns 0 with them because its blocks
  // are skipped, yet the display info still reaches the library.
  EXPECT_EQ(display(1, 2, 2), 0);  // its panel blocks are not read
  EXPECT_EQ(CountingHdrLib::sets[HdrProperty_PanelParameters], 0);
  EXPECT_EQ(CountingHdrLib::sets[HdrProperty_DisplayInfo], 1);
  EXPECT_EQ(display(3, 12, 4), 0);
  EXPECT_EQ(CountingHdrLib::sets[HdrProperty_PanelParameters], 1);
  EXPECT_EQ(display(4, 12, 4), -22);
  // An unsupported panel space stops retrieval like an unsupported blend.
  EXPECT_EQ(display(3, 2, 4), -95);
  ASSERT_EQ(SetHw(), 0);
  ASSERT_EQ(Stage({Layer({.id = 1})}), 0);
  tdmx::GenericPayload out;
  ASSERT_EQ(Retrieve(1, out), 0);
  EXPECT_TRUE(Config(out).blocks.empty());
}

TEST_F(AdapterTest, ResetStackForgetsLayers) {
  Start();
  ASSERT_EQ(SetHw(), 0);
  ASSERT_EQ(SetBlend(9, 16), 0);
  ASSERT_EQ(Stage({Layer({.id = 1})}), 0);
  tdmx::GenericPayload none;
  ASSERT_EQ(adapter_->SetParameter(kLumcalPropResetStack, none), 0);
  EXPECT_TRUE(Update().empty());
  tdmx::GenericPayload out;
  // A forgotten layer gives -22, unlike a retrieval blocked by an unsupported space, which returns
  // 0 with an empty configuration.
  EXPECT_EQ(Retrieve(1, out), -22);
}

}  // namespace
}  // namespace lumcal
