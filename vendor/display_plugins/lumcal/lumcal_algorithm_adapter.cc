// liblumcal_algorithm_adapter's colour and luminance adapter: life cycle,
// dispatch and the parameter handlers other than the layer-stack ones
// (layer_staging.cc) and retrieval (retrieve_config.cc).
#include "lumcal/lumcal_algorithm_adapter.h"

#include <algorithm>
#include <cstring>

#include "hdr/hdr_algorithm.h"
#include "tdmx/log_level.h"

namespace lumcal {
namespace {

constexpr char kClass[] = "LumcalAlgorithmAdapter";
// GetLibraryConfig stamps this id on the blob it returns and SetLibraryConfig accepts no other, so
// a configuration read from this adapter can be handed back to it.
constexpr char kConfigId[] = "OVTHDR";

// Default for hdr_factory_. The object is given up through Release(), never by delete, so a
// replacement factory must return something that supports the same ending.
HdrLibInterface* OwnHdrLib() { return new TMC::HdrAlgorithm(); }

// Accepts a payload holding exactly one T. On any failure out is null, so a caller cannot go on
// with a stale pointer, and a payload with two records is refused with kInvalid just like an empty
// one. When count_out is given it receives the count before the checks, so it is set on failure
// too.
template <typename T>
int ReadOne(const tdmx::GenericPayload& payload, T*& out, uint32_t* count_out = nullptr) {
  uint32_t count = 0;
  int rc = payload.GetPayload(out, &count);
  if (count_out != nullptr) {
    *count_out = count;
  }
  if (rc != tdmx::kOk) {
    TDMX_LOGE(kClass, "Failed to get payload, rc %d\n", rc);
    out = nullptr;
    return rc;
  }
  if (out == nullptr || count != 1) {
    TDMX_LOGE(kClass, "Invalid payload, array sz %d, exp sz %d, details %p\n",
              static_cast<int>(count), 1, static_cast<void*>(out));
    out = nullptr;
    return tdmx::kInvalid;
  }
  return tdmx::kOk;
}

}  // namespace

// A null factory selects the built-in one. Nothing is created here; both factories first run
// inside Init.
LumcalAlgorithmAdapter::LumcalAlgorithmAdapter(HdrLibFactory hdr_factory,
                                               CacheFactory cache_factory)
    : hdr_factory_(hdr_factory != nullptr ? hdr_factory : &OwnHdrLib),
      cache_factory_(cache_factory != nullptr ? cache_factory : &CreateCachedDataManager) {
  // The dispatch tables are filled once and survive Deinit, unlike the colour tables that
  // InitHDRinterface rebuilds. A parameter may stand in both, as kLumcalPropLibraryConfig does,
  // with a separate handler for each direction.
  get_table_ = {
      {kLumcalPropInterfaceDetails, &LumcalAlgorithmAdapter::GetInterfaceDetails},
      {kLumcalPropSupportedColorFeatures, &LumcalAlgorithmAdapter::GetSupportedColorFeatures},
      {kLumcalPropSupportedColorTransforms, &LumcalAlgorithmAdapter::GetSupportedColorTransforms},
      {kLumcalPropLibraryConfig, &LumcalAlgorithmAdapter::GetLibraryConfig},
      {kLumcalPropLibraryRequest, &LumcalAlgorithmAdapter::QueryLibraryRequest},
      {kLumcalPropUpdateStatus, &LumcalAlgorithmAdapter::UpdateStatus},
  };
  set_table_ = {
      {kLumcalPropHwCapabilities, &LumcalAlgorithmAdapter::SetHwCapabilities},
      {kLumcalPropDisplayCapabilities, &LumcalAlgorithmAdapter::SetDisplayCapabilities},
      {kLumcalPropTmFeatureControl, &LumcalAlgorithmAdapter::SetTmFeatureControl},
      {kLumcalPropLibraryConfig, &LumcalAlgorithmAdapter::SetLibraryConfig},
      {kLumcalPropBlendInfo, &LumcalAlgorithmAdapter::SetBlendInfo},
      {kLumcalPropTargetState, &LumcalAlgorithmAdapter::SetTargetState},
      {kLumcalPropStageLayers, &LumcalAlgorithmAdapter::StageLayers},
      {kLumcalPropDropLayers, &LumcalAlgorithmAdapter::DropLayers},
      {kLumcalPropResetStack, &LumcalAlgorithmAdapter::ResetStack},
  };
  op_table_ = {{kLumcalOpRetrieveConfig, &LumcalAlgorithmAdapter::RetrieveConfig}};
}

// The buffer's address travels as an integer next to its size and property type, so the compiler
// cannot check that type and data belong together. Each caller has to pair them correctly.
// hdr_lib_ must be open.
int LumcalAlgorithmAdapter::HdrGet(uint32_t type, void* data, uint32_t size) {
  HdrPropertyPayload payload{size, type, reinterpret_cast<uintptr_t>(data)};
  return hdr_lib_->GetProperty(payload);
}

// Packs like HdrGet. The cast to an integer also drops const, so nothing but the choice of
// SetProperty marks the buffer as input.
int LumcalAlgorithmAdapter::HdrSet(uint32_t type, const void* data, uint32_t size) {
  HdrPropertyPayload payload{size, type, reinterpret_cast<uintptr_t>(data)};
  return hdr_lib_->SetProperty(payload);
}

int LumcalAlgorithmAdapter::HdrCallInto(HdrCall call, uint32_t in_type, const void* in,
                                        uint32_t in_size, uint32_t out_type, void* out,
                                        uint32_t out_size) {
  HdrPropertyPayload input{in_size, in_type, reinterpret_cast<uintptr_t>(in)};
  HdrPropertyPayload output{out_size, out_type, reinterpret_cast<uintptr_t>(out)};
  return hdr_lib_->Call(call, input, output);
}

// Opens the library, reads its capabilities and version, then builds the lookup tables from them.
// When Init() of the library fails, the object is released here; when a later query fails,
// hdr_lib_ stays set and the caller has to clean up, which Init does through ReleaseInterfaces.
int LumcalAlgorithmAdapter::InitHDRinterface() {
  if (hdr_lib_ != nullptr) {
    TDMX_LOGV(kClass, "HDR lib interface is already opened\n");
    return tdmx::kOk;
  }
  hdr_lib_ = hdr_factory_();
  if (hdr_lib_ == nullptr) {
    TDMX_LOGE(kClass, "Failed to create HDR lib interface\n");
    return tdmx::kInvalid;
  }
  int rc = hdr_lib_->Init();
  if (rc != tdmx::kOk) {
    TDMX_LOGE(kClass, "Failed to init HDR lib interface, rc %d\n", rc);
    hdr_lib_->Release();
    // Clearing the pointer keeps ReleaseInterfaces from releasing the object a second time, and
    // lets a later Init create a new one instead of taking the "already opened" exit.
    hdr_lib_ = nullptr;
    return rc;
  }
  rc = HdrGet(HdrProperty_Capabilities, &hdr_caps_, sizeof(hdr_caps_));
  if (rc != tdmx::kOk) {
    TDMX_LOGE(kClass, "failed to get hdr caps rc %d\n", rc);
    return rc;
  }
  rc = HdrGet(HdrProperty_Version, &hdr_version_, sizeof(hdr_version_));
  if (rc != tdmx::kOk) {
    TDMX_LOGE(kClass, "Get version failed %d\n", rc);
    return rc;
  }
  TDMX_LOGI(kClass, "HDR library version: [%f, %u, %u]\n", static_cast<double>(hdr_version_.branch),
            hdr_version_.minor, hdr_version_.patch);
  // Only the low byte counts, and block numbers do not follow bit order. A mask of 0x14 has bits
  // 0x04 and 0x10 set, which turns on blocks 1 and 3, the two that GetSupportedColorTransforms
  // asks about, and leaves 0 and 2 off.
  uint32_t mask = hdr_caps_.tm_block_mask & 0xFF;
  tm_blocks_ = {{0, (mask & 0x02) != 0},
                {1, (mask & 0x04) != 0},
                {3, (mask & 0x10) != 0},
                {2, (mask & 0x01) != 0}};
  // Keys are the transfer and primaries codes of LumcalColorSpaceInfo, values the library's own
  // numbers. SetBlendInfo only asks whether a key exists, so {9, 16} passes because 9 is a colour
  // space key and 16 a blend gamma key.
  blend_gamma_table_ = {{16, 0}, {18, 1}, {4, 2}, {1, 3}};
  color_space_table_ = {{5, 0}, {6, 0}, {1, 1}, {9, 4}, {12, 3}, {11, 2}};
  // The panel's gamma has a numbering of its own: transfer 4 is 1 here but 2 in
  // blend_gamma_table_, so the two tables cannot stand in for each other.
  output_gamma_table_ = {{4, 1}, {1, 3}, {8, 0}};
  tone_map_table_ = {{kLumcalPipeDma, &LumcalAlgorithmAdapter::DmaToneMap},
                     {kLumcalPipeVig, &LumcalAlgorithmAdapter::VigToneMap}};
  // These records are what SetHwCapabilities compares the hardware against. The order is bit
  // depth, dimension, entries; for a matrix the last two are read as width and height, so the CSC
  // must be 16 bits, 8 wide and 3 high.
  if ((mask & 0x20) != 0) {
    ucsc_enabled_ = true;
    ucsc_igc_exp_ = {3, 1, 1};
    ucsc_csc_exp_ = {16, 8, 3};
    ucsc_gc_exp_ = {3, 1, 1};
  }
  TDMX_LOGV(kClass, "HDR lib interface init done\n");
  return tdmx::kOk;
}

// An existing cache is kept. The object is later freed with plain delete, so a replacement factory
// must return one allocated with new and pass ownership to the adapter.
int LumcalAlgorithmAdapter::InitCachedDataInterface() {
  if (cache_ == nullptr) {
    cache_ = cache_factory_();
    if (cache_ == nullptr) {
      TDMX_LOGE(kClass, "Failed to create data cache interface\n");
      return tdmx::kInvalid;
    }
  }
  TDMX_LOGV(kClass, "Cached data interface initialize successfully\n");
  return tdmx::kOk;
}

// Copes with a half-finished Init: either pointer may be null, and both are null afterwards, so a
// second call does nothing.
void LumcalAlgorithmAdapter::ReleaseInterfaces() {
  if (hdr_lib_ != nullptr) {
    hdr_lib_->Release();
    hdr_lib_ = nullptr;
  }
  delete cache_;
  cache_ = nullptr;
}

// A repeated call returns kOk without touching anything. After a failure both interfaces are gone
// again, so the caller may simply try once more.
int LumcalAlgorithmAdapter::Init() {
  std::lock_guard lock(mutex_);
  if (init_done_) {
    return tdmx::kOk;
  }
  int rc = InitHDRinterface();
  if (rc != tdmx::kOk) {
    TDMX_LOGE(kClass, "HDR algo init failed rc %d\n", rc);
    ReleaseInterfaces();
    return rc;
  }
  rc = InitCachedDataInterface();
  if (rc != tdmx::kOk) {
    TDMX_LOGE(kClass, "Cached data interface init failed rc %d\n", rc);
    ReleaseInterfaces();
    return rc;
  }
  // Set last, because SetParameter, GetParameter and ProcessOps refuse to work until it is true
  // and their handlers use hdr_lib_ without a null check.
  init_done_ = true;
  return tdmx::kOk;
}

// Closes the interfaces and drops the state that came from the library, the display and the
// backlight. It takes the same lock as the dispatchers, so no handler can be running while the
// library is released. Calling it before Init, or twice, is a no-op that returns kOk.
int LumcalAlgorithmAdapter::Deinit() {
  std::lock_guard lock(mutex_);
  if (!init_done_) {
    return tdmx::kOk;
  }
  ReleaseInterfaces();
  tm_blocks_.clear();
  blend_gamma_table_.clear();
  color_space_table_.clear();
  tone_map_table_.clear();
  output_gamma_table_.clear();
  backlight_level_ = 0;
  backlight_max_ = 0;
  backlight_nits_ = 0.0f;
  hdr_present_ = false;
  blend_unsupported_ = false;
  library_config_applied_ = false;
  display_type_ = 0;
  display_lists_id2_ = false;
  sdr_dimming_ = true;
  // Going back to the not-set marks makes the next SetBlendInfo treat its colour space as new,
  // even if it equals the one used before Deinit.
  blend_cs_ = {kColorSpaceNotSet, kColorSpaceNotSet};
  init_done_ = false;
  return tdmx::kOk;
}

// The lock is held for the whole handler. Handlers therefore rely on private helpers and must not
// call back into the public methods, which would lock mutex_ again from the same thread.
int LumcalAlgorithmAdapter::SetParameter(uint32_t param, const tdmx::GenericPayload& payload) {
  std::lock_guard lock(mutex_);
  if (!init_done_) {
    TDMX_LOGE(kClass, "Invalid params : init_done_ %d\n", 0);
    return tdmx::kInvalid;
  }
  auto it = set_table_.find(param);
  if (it == set_table_.end()) {
    // Numbers from 127 to 254 without a handler are answered with kUnsupported and a quiet log;
    // others count as a caller's mistake. An unlisted 127 gives kUnsupported, an unlisted 255
    // gives kInvalid and an error line.
    if (param >= 127 && param <= 254) {
      TDMX_LOGV(kClass, "Unsupported prop %d\n", static_cast<int>(param));
      return tdmx::kUnsupported;
    }
    TDMX_LOGE(kClass, "Invalid prop %d\n", static_cast<int>(param));
    return tdmx::kInvalid;
  }
  return (this->*(it->second))(payload);
}

int LumcalAlgorithmAdapter::GetParameter(uint32_t param, tdmx::GenericPayload* payload) {
  std::lock_guard lock(mutex_);
  if (!init_done_) {
    TDMX_LOGE(kClass, "Invalid params : init_done_ %d\n", 0);
    return tdmx::kInvalid;
  }
  auto it = get_table_.find(param);
  if (it == get_table_.end()) {
    if (param >= 127 && param <= 254) {
      TDMX_LOGV(kClass, "Unsupported prop %d\n", static_cast<int>(param));
      return tdmx::kUnsupported;
    }
    TDMX_LOGE(kClass, "Invalid prop %d\n", static_cast<int>(param));
    return tdmx::kInvalid;
  }
  // The getters dereference payload at once, so null has to be caught here. The check follows the
  // lookup, which means an unknown parameter with a null payload is reported as a bad parameter.
  if (payload == nullptr) {
    TDMX_LOGE(kClass, "Invalid payload, array sz %d, exp sz %d, details %p\n", 0, 1, nullptr);
    return tdmx::kInvalid;
  }
  return (this->*(it->second))(payload);
}

int LumcalAlgorithmAdapter::ProcessOps(uint32_t op, const tdmx::GenericPayload& input,
                                       tdmx::GenericPayload* output) {
  std::lock_guard lock(mutex_);
  if (!init_done_) {
    TDMX_LOGE(kClass, "Invalid params : init_done_ %d\n", 0);
    return tdmx::kInvalid;
  }
  auto it = op_table_.find(op);
  // Operations have no unsupported range as parameters do. A null output shares the "Invalid ops"
  // message, so that line in the log does not prove the op number was wrong.
  if (it == op_table_.end() || output == nullptr) {
    TDMX_LOGE(kClass, "Invalid ops %d\n", static_cast<int>(op));
    return tdmx::kInvalid;
  }
  return (this->*(it->second))(input, output);
}

// As in the other getters, the caller creates the record inside the payload and the handler only
// fills it in; an empty payload is an error, not a request to allocate.
int LumcalAlgorithmAdapter::GetInterfaceDetails(tdmx::GenericPayload* payload) {
  LumcalInterfaceDetails* details = nullptr;
  int rc = ReadOne(*payload, details);
  if (rc != tdmx::kOk) {
    return rc;
  }
  details->name = "OVT_HDR_TM_Library";
  details->interface_version = 0x10001;
  details->library_version = 0x10000;
  TDMX_LOGV(kClass, "Set interface details rc %d\n", rc);
  return tdmx::kOk;
}

int LumcalAlgorithmAdapter::GetSupportedColorFeatures(tdmx::GenericPayload* payload) {
  std::vector<LumcalFeatureEntry>* list = nullptr;
  int rc = ReadOne(*payload, list);
  if (rc != tdmx::kOk) {
    return rc;
  }
  // Clearing first lets a caller reuse one payload without collecting duplicates.
  list->clear();
  if (hdr_caps_.color_feature_1 == 1) {
    list->emplace_back().id = kLumcalFeatureDetailEnhancer;
  }
  if (hdr_caps_.hdr10plus == 1) {
    list->emplace_back().id = kLumcalFeatureIgc;
  }
  // Only the low byte is compared, so 0x101 counts as 1 and 0x100 does not. The two tests above
  // use their whole field.
  if ((hdr_caps_.color_feature_5 & 0xFF) == 1) {
    list->emplace_back().id = kLumcalFeature3DLut;
  }
  return tdmx::kOk;
}

// Appends one entry for a single input and output pair. The entry's id holds the pipe type here,
// not a feature id. On failure the partly filled entry stays in the list, and the caller passes
// the error on.
int LumcalAlgorithmAdapter::AddColorMapping(std::vector<LumcalFeatureEntry>& list,
                                            LumcalPipeType pipe, LumcalColorSpaceInfo input,
                                            LumcalColorSpaceInfo output) {
  LumcalFeatureEntry& entry = list.emplace_back();
  entry.id = pipe;
  LumcalColorSpaceInfo* in = nullptr;
  int rc = entry.blocks.emplace_back().payload.CreatePayload(in);
  if (rc != tdmx::kOk) {
    TDMX_LOGE(kClass,
              "Failed to add kLumcalDataInputColorSpace, pipe %d, input_cs [%d, %d], output_cs "
              "[%d, %d], rc %d\n",
              pipe, input.primaries, input.transfer, output.primaries, output.transfer, rc);
    return rc;
  }
  // back() means the input block only until the next emplace_back, so its id and value are written
  // before the output block is added.
  entry.blocks.back().id = kLumcalDataInputColorSpace;
  *in = input;
  LumcalColorSpaceInfo* out = nullptr;
  rc = entry.blocks.emplace_back().payload.CreatePayload(out);
  if (rc != tdmx::kOk) {
    TDMX_LOGE(kClass,
              "Failed to kLumcalDataOutputColorSpace, pipe %d, input_cs [%d, %d], output_cs "
              "[%d, %d], rc %d\n",
              pipe, input.primaries, input.transfer, output.primaries, output.transfer, rc);
    return rc;
  }
  entry.blocks.back().id = kLumcalDataOutputColorSpace;
  *out = output;
  return tdmx::kOk;
}

// Lists each conversion as its own entry, one per output in a row. With both blocks on that is 13
// entries for VIG (4 + 4 + 5) and 9 for DMA (2 + 2 + 5), 22 in all; a pipe whose block is off
// contributes none.
int LumcalAlgorithmAdapter::GetSupportedColorTransforms(tdmx::GenericPayload* payload) {
  std::vector<LumcalFeatureEntry>* list = nullptr;
  int rc = ReadOne(*payload, list);
  if (rc != tdmx::kOk) {
    return rc;
  }
  list->clear();
  struct Row {
    LumcalPipeType pipe;
    LumcalColorSpaceInfo input;
    std::vector<LumcalColorSpaceInfo> outputs;
  };
  static const Row kRows[] = {
      {kLumcalPipeVig, {1, 6}, {{9, 16}, {9, 18}, {12, 4}, {9, 1}}},
      {kLumcalPipeVig, {9, 16}, {{9, 4}, {1, 4}, {12, 4}, {9, 1}}},
      {kLumcalPipeVig, {9, 18}, {{9, 4}, {1, 4}, {12, 4}, {9, 16}, {9, 1}}},
      {kLumcalPipeDma, {1, 4}, {{12, 4}, {9, 1}}},
      {kLumcalPipeDma, {12, 4}, {{1, 4}, {9, 1}}},
      {kLumcalPipeDma, {1, 1}, {{9, 16}, {9, 4}, {9, 18}, {12, 4}, {9, 1}}},
  };
  // Uses find, not operator[], so asking about an absent block reports it as off without inserting
  // it into tm_blocks_.
  auto block_on = [this](uint32_t block) {
    auto it = tm_blocks_.find(block);
    return it != tm_blocks_.end() && it->second;
  };
  bool vig = block_on(1);
  bool dma = block_on(3);
  for (const Row& row : kRows) {
    if ((row.pipe == kLumcalPipeVig && !vig) || (row.pipe == kLumcalPipeDma && !dma)) {
      continue;
    }
    for (const LumcalColorSpaceInfo& output : row.outputs) {
      rc = AddColorMapping(*list, row.pipe, row.input, output);
      if (rc != tdmx::kOk) {
        return rc;
      }
    }
  }
  return tdmx::kOk;
}

int LumcalAlgorithmAdapter::GetLibraryConfig(tdmx::GenericPayload* payload) {
  LumcalLibraryConfig* config = nullptr;
  int rc = ReadOne(*payload, config);
  if (rc != tdmx::kOk) {
    return rc;
  }
  // First of two calls: with size zero and no buffer, the return value is taken as the blob's size
  // in bytes. Zero is therefore as much a failure as a negative result.
  HdrPropertyPayload query{0, HdrProperty_Xml, 0};
  int size = hdr_lib_->GetProperty(query);
  if (size <= 0) {
    TDMX_LOGE(kClass, "Invalid hdr blob size %d\n", size);
    return tdmx::kInvalid;
  }
  config->blob.resize(static_cast<size_t>(size));
  rc = HdrGet(HdrProperty_Xml, config->blob.data(), static_cast<uint32_t>(size));
  TDMX_LOGV(kClass, "Get library config rc %d\n", rc);
  // Only negative values are errors here, since a positive return from this property can be a
  // size. config_id is written after this test, so a failed read never carries a valid id, though
  // the blob has already been resized.
  if (rc < 0) {
    return rc;
  }
  config->config_id = kConfigId;
  return tdmx::kOk;
}

// Tells the caller whether a blob accepted by SetLibraryConfig is still in force. The flag falls
// back to 0 after Deinit and when SetBlendInfo meets a colour space it does not support.
int LumcalAlgorithmAdapter::QueryLibraryRequest(tdmx::GenericPayload* payload) {
  uint8_t* flag = nullptr;
  uint32_t count = 0;
  int rc = payload->GetPayload(flag, &count);
  if (rc != tdmx::kOk) {
    TDMX_LOGE(kClass, "GetPayload failed rc %d\n", rc);
    return rc;
  }
  *flag = library_config_applied_ ? 1 : 0;
  TDMX_LOGV(kClass, "Get library config %d, rc %d\n", *flag, rc);
  return tdmx::kOk;
}

// Maps a feature name to the library's number and forwards the switch. The match is exact, and an
// unknown name returns kInvalid before the library is called.
int LumcalAlgorithmAdapter::SetTmFeatureControl(const tdmx::GenericPayload& payload) {
  LumcalFeatureControl* control = nullptr;
  int rc = ReadOne(payload, control);
  if (rc != tdmx::kOk) {
    return rc;
  }
  TmFeatureControl feature{};
  if (control->name == "adaptive_tm") {
    feature.feature = TmFeature_AdaptiveToneMapping;
  } else if (control->name == "sdr_dimming") {
    feature.feature = TmFeature_SdrDimming;
    // The adapter keeps its own copy of this one switch; the other two are only forwarded.
    sdr_dimming_ = control->enable != 0;
  } else if (control->name == "ambient_hdr") {
    feature.feature = TmFeature_AmbientHdr;
  } else {
    TDMX_LOGE(kClass, "Invalid feature to control: %s\n", control->name.c_str());
    return tdmx::kInvalid;
  }
  feature.enable = control->enable;
  rc = HdrSet(HdrProperty_TmFeatureControl, &feature, sizeof(feature));
  TDMX_LOGV(kClass, "Set Tm feature control rc %d\n", rc);
  return rc;
}

int LumcalAlgorithmAdapter::SetLibraryConfig(const tdmx::GenericPayload& payload) {
  LumcalLibraryConfig* config = nullptr;
  int rc = ReadOne(payload, config);
  if (rc != tdmx::kOk) {
    return rc;
  }
  // A foreign id is logged as information and answered with kUnsupported, so a caller can tell a
  // blob meant for another library from a damaged payload.
  if (config->config_id != kConfigId) {
    TDMX_LOGI(kClass, "Unsupported config id %s\n", config->config_id.c_str());
    return tdmx::kUnsupported;
  }
  // Comparing the full contents spares the library call and, above all, the cache invalidation,
  // which would make every staged layer compute again for an unchanged configuration.
  if (config->blob == last_blob_) {
    TDMX_LOGV(kClass, "Same hdr blob as before\n");
    return tdmx::kOk;
  }
  rc = HdrSet(HdrProperty_Xml, config->blob.data(), static_cast<uint32_t>(config->blob.size()));
  if (rc != tdmx::kOk) {
    TDMX_LOGE(kClass, "Unable to process provided library configuration: %d\n", rc);
    return rc;
  }
  // The state changes only after the library has accepted the blob. Had last_blob_ been stored
  // earlier, a second try with a rejected blob would match it and return kOk without being
  // applied. Cached results were derived under the old configuration, hence the invalidation.
  library_config_applied_ = true;
  last_blob_ = config->blob;
  InvalidateCachedData();
  return tdmx::kOk;
}

// Takes an array with one record per pipe, so any count above zero is valid, unlike the handlers
// built on ReadOne. A missing LUT, CSC or detail enhancer block ends the call with an error, while
// a missing UCSC block only leaves its flag false.
int LumcalAlgorithmAdapter::SetHwCapabilities(const tdmx::GenericPayload& payload) {
  LumcalPipeCaps* pipes = nullptr;
  uint32_t count = 0;
  int rc = payload.GetPayload(pipes, &count);
  if (rc != tdmx::kOk) {
    TDMX_LOGE(kClass, "Failed to get payload, rc %d\n", rc);
    return rc;
  }
  if (pipes == nullptr || count == 0) {
    TDMX_LOGE(kClass, "Invalid param info %p, array sz %d\n", static_cast<void*>(pipes),
              static_cast<int>(count));
    return tdmx::kInvalid;
  }
  // Reset up front because check_ucsc runs only for features that are listed; a pipe that no
  // longer lists one would otherwise keep its old true.
  dma_ucsc_igc_ = dma_ucsc_csc_ = dma_ucsc_gc_ = false;
  vig_ucsc_igc_ = vig_ucsc_csc_ = vig_ucsc_gc_ = false;
  // Writes cap only when the block is found, so a failed lookup leaves the earlier value in place.
  auto read_lut = [](const LumcalFeatureEntry& f, LutCap& cap) {
    const LumcalLutCapability* block = nullptr;
    int result = FindBlock(f.blocks, kLumcalDataHwLutCap, block);
    if (result != tdmx::kOk) {
      TDMX_LOGE(kClass, "Failed to retrieve block kLumcalDataHwLutCap, rc %d\n", result);
      return result;
    }
    cap = {block->bit_depth, block->dimension, block->entries};
    return tdmx::kOk;
  };
  // The UCSC capabilities: block 2 against the expected record.
  auto check_ucsc = [](const LumcalFeatureEntry& f, const LutCap& expected, bool& supported,
                       const char* pipe, const char* what) {
    const LumcalMatrixCapability* block = nullptr;
    int result = FindBlock(f.blocks, kLumcalDataHwMatrixCap, block);
    if (result != tdmx::kOk) {
      TDMX_LOGI(kClass, "Failed to retrieve block %s UCSC %s Capabilities, rc %d\n", pipe, what,
                result);
      return;
    }
    // All three numbers must be equal; larger hardware does not pass. Against the expected CSC of
    // {16, 8, 3}, a matrix of 16 bits that is 4 wide and 3 high is reported as unsupported.
    supported = block->bit_depth == expected.bit_depth && block->width == expected.dimension &&
                block->height == expected.entries;
    if (!supported) {
      TDMX_LOGI(kClass, "%s UCSC %s hw capabilities are unsupported by HDR lib\n", pipe, what);
    }
  };
  for (uint32_t p = 0; p < count; ++p) {
    const LumcalPipeCaps& pipe = pipes[p];
    if (pipe.pipe_type == kLumcalPipeDma) {
      for (const LumcalFeatureEntry& f : pipe.features) {
        if (f.id == kLumcalFeatureIgc || f.id == kLumcalFeatureGc) {
          // IGC and GC have the same shape, so one branch serves both and the reference picks
          // which member is filled.
          LutCap& cap = f.id == kLumcalFeatureIgc ? dma_igc_ : dma_gc_;
          rc = read_lut(f, cap);
          if (rc != tdmx::kOk) {
            return rc;
          }
          TDMX_LOGV(kClass, "DMA %s cap: bit_depth %d, dimension %d, entries %d\n",
                    f.id == kLumcalFeatureIgc ? "IGC" : "GC", cap.bit_depth, cap.dimension,
                    cap.entries);
        } else if (f.id == kLumcalFeatureCsc) {
          const LumcalMatrixCapability* block = nullptr;
          rc = FindBlock(f.blocks, kLumcalDataHwMatrixCap, block);
          if (rc != tdmx::kOk) {
            TDMX_LOGE(kClass, "Failed to retrieve block kLumcalDataHwMatrixCap, rc %d\n", rc);
            return rc;
          }
          dma_csc_ = *block;
          TDMX_LOGV(kClass, "DMA CSC cap: bit_depth %d, width %d, height %d\n", dma_csc_.bit_depth,
                    dma_csc_.width, dma_csc_.height);
        } else if (ucsc_enabled_ && f.id == kLumcalFeatureUcscIgc) {
          check_ucsc(f, ucsc_igc_exp_, dma_ucsc_igc_, "DMA", "IGC");
        } else if (ucsc_enabled_ && f.id == kLumcalFeatureUcscCsc) {
          check_ucsc(f, ucsc_csc_exp_, dma_ucsc_csc_, "DMA", "CSC");
        } else if (ucsc_enabled_ && f.id == kLumcalFeatureUcscGc) {
          check_ucsc(f, ucsc_gc_exp_, dma_ucsc_gc_, "DMA", "GC");
        } else if (!ucsc_enabled_) {
          TDMX_LOGI(kClass, "Unsupported feature capability %d for DMA block\n", f.id);
        }
      }
    } else if (pipe.pipe_type == kLumcalPipeVig) {
      for (const LumcalFeatureEntry& f : pipe.features) {
        if (f.id == kLumcalFeatureDetailEnhancer) {
          const uint32_t* version = nullptr;
          rc = FindBlock(f.blocks, kLumcalDataHwDetailEnhancerCap, version);
          if (rc != tdmx::kOk) {
            TDMX_LOGE(kClass, "Failed to retrieve block kLumcalDataHwDetailEnhancerCap, rc %d\n",
                      rc);
            return rc;
          }
          vig_de_version_ = *version;
          TDMX_LOGV(kClass, "VIG DE cap: version 0x%x\n", vig_de_version_);
        } else if (f.id == kLumcalFeature3DLut) {
          rc = read_lut(f, vig_3dlut_);
          if (rc != tdmx::kOk) {
            return rc;
          }
          TDMX_LOGV(kClass, "VIG 3Dlut cap: bit_depth %d, dimension %d, entries %d\n",
                    vig_3dlut_.bit_depth, vig_3dlut_.dimension, vig_3dlut_.entries);
        } else if (ucsc_enabled_ && f.id == kLumcalFeatureUcscIgc) {
          check_ucsc(f, ucsc_igc_exp_, vig_ucsc_igc_, "VIG", "IGC");
        } else if (ucsc_enabled_ && f.id == kLumcalFeatureUcscCsc) {
          check_ucsc(f, ucsc_csc_exp_, vig_ucsc_csc_, "VIG", "CSC");
        } else if (ucsc_enabled_ && f.id == kLumcalFeatureUcscGc) {
          check_ucsc(f, ucsc_gc_exp_, vig_ucsc_gc_, "VIG", "GC");
        } else {
          TDMX_LOGI(kClass, "Unsupported feature capability %d for VIG block\n", f.id);
        }
      }
    } else {
      // Other pipe types are skipped, not refused, so one list can describe pipes this adapter
      // does not use.
      TDMX_LOGV(kClass, "Unsupported pipe type %d\n", pipe.pipe_type);
    }
  }
  return tdmx::kOk;
}

// Translates the panel's colour space into the library's numbers and sends it with the luminance
// range. Displays of type 1 and displays without blocks are skipped with kOk, leaving the
// library's panel settings and blend_unsupported_ as they were. Otherwise both the colour space
// and the panel caps block are required.
int LumcalAlgorithmAdapter::SetPanelCaps(const LumcalDisplayInfo& info) {
  if (info.blocks.empty() || info.display_type == 1) {
    return tdmx::kOk;
  }
  const LumcalColorSpaceInfo* cs = nullptr;
  int rc = FindBlock(info.blocks, kLumcalDataOutputColorSpace, cs);
  if (rc != tdmx::kOk) {
    TDMX_LOGE(kClass, "Failed to retrive data kLumcalDataOutputColorSpace, rc %d\n", rc);
    return rc;
  }
  const LumcalPanelCaps* caps = nullptr;
  rc = FindBlock(info.blocks, kLumcalDataPanelCaps, caps);
  if (rc != tdmx::kOk) {
    TDMX_LOGE(kClass, "Failed to retrive data kLumcalDataPanelCaps, rc %d\n", rc);
    return rc;
  }
  auto gamma = output_gamma_table_.find(cs->transfer);
  if (gamma == output_gamma_table_.end()) {
    // SetBlendInfo writes the same flag, so the later of the two calls decides its value.
    blend_unsupported_ = true;
    TDMX_LOGE(kClass, "Unsupported gamma %d\n", cs->transfer);
    return tdmx::kUnsupported;
  }
  auto gamut = color_space_table_.find(cs->primaries);
  if (gamut == color_space_table_.end()) {
    blend_unsupported_ = true;
    TDMX_LOGE(kClass, "Unsupported gammut %d\n", cs->primaries);
    return tdmx::kUnsupported;
  }
  blend_unsupported_ = false;
  // Both levels arrive scaled by 10000: a peak_luminance of 5000000 becomes 500.0 and a
  // black_level of 500 becomes 0.05. Dividing by a double keeps the fraction that an integer
  // division would cut to zero.
  PanelCharacteristics panel{gamut->second, static_cast<float>(caps->peak_luminance / 10000.0),
                             static_cast<float>(caps->black_level / 10000.0), gamma->second, 0.0f};
  rc = HdrSet(HdrProperty_PanelParameters, &panel, sizeof(panel));
  TDMX_LOGV(kClass, "Set HDR panel caps rc %d\n", rc);
  if (rc != tdmx::kOk) {
    TDMX_LOGE(kClass, "Failed to set HDR panel caps, rc %d\n", rc);
  }
  return rc;
}

int LumcalAlgorithmAdapter::SetDisplayCapabilities(const tdmx::GenericPayload& payload) {
  LumcalDisplayInfo* info = nullptr;
  int rc = ReadOne(payload, info);
  if (rc != tdmx::kOk) {
    return rc;
  }
  if (info->display_type < 1 || info->display_type > 3) {
    TDMX_LOGE(kClass, "Unsupported display type %d\n", info->display_type);
    return tdmx::kInvalid;
  }
  // The replacement works on a copy, so the caller's record keeps its spaces: "tv sink" goes to
  // the library as "tv_sink". The copy must live until HdrSet returns, because display holds only
  // a pointer to its characters.
  std::string name = info->panel_name;
  std::replace(name.begin(), name.end(), ' ', '_');
  // The accepted types 1 to 3 become 0 to 2 for the library; the range check above keeps the
  // subtraction from going below zero.
  HdrDisplayInfo display{info->display_id, info->display_type - 1, name.c_str()};
  rc = HdrSet(HdrProperty_DisplayInfo, &display, sizeof(display));
  TDMX_LOGV(kClass, "SetDisplayTypeInfo rc %d\n", rc);
  if (rc != tdmx::kOk) {
    TDMX_LOGE(kClass, "Failed to set display info, rc %d\n", rc);
    return rc;
  }
  rc = SetPanelCaps(*info);
  if (rc != tdmx::kOk) {
    return rc;
  }
  // Stored only after the library has taken both the display info and the panel caps, so a refused
  // display does not replace the remembered one. Cached layer results depend on the display and
  // are invalidated last.
  display_type_ = info->display_type;
  display_lists_id2_ = std::find(info->ids.begin(), info->ids.end(), 2u) != info->ids.end();
  InvalidateCachedData();
  TDMX_LOGV(kClass, "Set display capabilities rc %d\n", rc);
  return tdmx::kOk;
}

int LumcalAlgorithmAdapter::SetBlendInfo(const tdmx::GenericPayload& payload) {
  LumcalDataBlockList* blocks = nullptr;
  uint32_t count = 0;
  int rc = payload.GetPayload(blocks, &count);
  if (rc != tdmx::kOk || blocks == nullptr || count != 1) {
    TDMX_LOGE(kClass, "Invalid blend_info %p, array sz %u, exp %u\n", static_cast<void*>(blocks),
              count, 1u);
    // A payload that reads well but holds the wrong number of lists has rc equal to kOk, so the
    // error code has to be supplied here.
    return rc != tdmx::kOk ? rc : tdmx::kInvalid;
  }
  const LumcalColorSpaceInfo* cs = nullptr;
  rc = FindBlock(*blocks, kLumcalDataOutputColorSpace, cs);
  if (rc != tdmx::kOk) {
    TDMX_LOGE(kClass, "Failed to retrive data block kLumcalDataOutputColorSpace, rc %d\n", rc);
    return rc;
  }
  bool gamut_ok = color_space_table_.count(cs->primaries) != 0;
  bool gamma_ok = blend_gamma_table_.count(cs->transfer) != 0;
  if (!gamut_ok || !gamma_ok) {
    if (!gamut_ok) {
      TDMX_LOGW_TAG(tdmx::kLogTag, "Unsupported gammut %d\n", cs->primaries);
    } else {
      TDMX_LOGW_TAG(tdmx::kLogTag, "Unsupported gamma %d\n", cs->transfer);
    }
    // Refusing the space also makes QueryLibraryRequest report 0. blend_cs_ keeps the last
    // supported space, so going back to it is not seen as a change and the cache stays.
    blend_unsupported_ = true;
    library_config_applied_ = false;
    return tdmx::kUnsupported;
  }
  blend_unsupported_ = false;
  // Only a real change costs the cache: {9, 16} sent twice invalidates once, and a following {9,
  // 18} invalidates again.
  if (cs->primaries != blend_cs_.primaries || cs->transfer != blend_cs_.transfer) {
    InvalidateCachedData();
    blend_cs_ = *cs;
  }
  return tdmx::kOk;
}

// Reads the backlight and ambient light blocks. Both must be present, and members are assigned
// only after both lookups succeed, so a failed call leaves the previous state whole. A missing
// backlight block always gives kInvalid; a missing ALS block passes on the code from FindBlock.
int LumcalAlgorithmAdapter::SetTargetState(const tdmx::GenericPayload& payload) {
  LumcalDataBlockList* blocks = nullptr;
  uint32_t count = 0;
  int rc = payload.GetPayload(blocks, &count);
  if (rc != tdmx::kOk || blocks == nullptr || count != 1) {
    TDMX_LOGE(kClass, "Invalid param %p, array sz %d, exp sz %uz\n", static_cast<void*>(blocks),
              static_cast<int>(count), 1u);
    return rc != tdmx::kOk ? rc : tdmx::kInvalid;
  }
  const LumcalBacklightState* backlight = nullptr;
  rc = FindBlock(*blocks, kLumcalDataBacklightState, backlight);
  if (rc != tdmx::kOk) {
    TDMX_LOGE(kClass, "Failed to retrieve data block for LumcalBacklightState rc %d\n", rc);
    return tdmx::kInvalid;
  }
  const uint32_t* als = nullptr;
  rc = FindBlock(*blocks, kLumcalDataAlsState, als);
  if (rc != tdmx::kOk) {
    TDMX_LOGE(kClass, "Unable to retrieve kLumcalDataAlsState data block!\n");
    return rc;
  }
  als_ = *als;
  TDMX_LOGV(kClass, "als value from als service manager: %d\n", static_cast<int>(als_));
  backlight_level_ = static_cast<uint16_t>(backlight->current_level);
  backlight_max_ = static_cast<uint16_t>(backlight->max_level);
  // The earlier figure belonged to the previous level. The value -1.0f cannot be a real brightness
  // and also differs from the 0.0f that Deinit leaves.
  backlight_nits_ = -1.0f;
  return tdmx::kOk;
}

// Called with mutex_ held whenever the configuration, display or blend space changes. Layers stay
// in the stack: each loses its analysis and is marked for recomputation, and the shared tables are
// dropped, so callers need not stage their layers again. Entries without stats or without a layer
// are passed over.
void LumcalAlgorithmAdapter::InvalidateCachedData() {
  if (cache_ == nullptr) {
    return;
  }
  for (auto& [id, stats] : cache_->GetLayerStack()) {
    if (stats != nullptr && stats->layer != nullptr) {
      stats->layer->ResetAnalysis();
      stats->layer->needs_recompute = true;
    }
  }
  cache_->DropAllLuts();
}

}  // namespace lumcal
