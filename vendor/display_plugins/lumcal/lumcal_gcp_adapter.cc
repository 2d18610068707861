// liblumcal_gcp_adapter's game colour adapter.
#include "lumcal/lumcal_gcp_adapter.h"

#include <cmath>
#include <cstring>
#include <string>

#include "tdmx/log_level.h"

namespace lumcal {
namespace {

constexpr char kClass[] = "LumcalGcpAdapter";
constexpr char kGameModule[] = "scene_boost";

// Fetches a payload that must hold exactly one record. On a failed fetch, a null pointer or
// another count it clears out and returns kInvalid, whatever code GetPayload gave, so a handler
// can pass the result straight on.
template <typename T>
int ReadOne(const tdmx::GenericPayload& payload, T*& out) {
  uint32_t count = 0;
  int rc = payload.GetPayload(out, &count);
  if (rc != tdmx::kOk || out == nullptr || count != 1) {
    TDMX_LOGE(kClass, "Failed to GetPayload sz %u ret %d ptr %s\n", count, rc,
              out != nullptr ? "non-null" : "null");
    out = nullptr;
    return tdmx::kInvalid;
  }
  return tdmx::kOk;
}

// Reads a 32-bit field at a byte offset from the start of the library's output. memcpy avoids the
// alignment and aliasing rules that a cast pointer would have to meet. The offset is not checked,
// so offset + 4 must stay within Tm3DLutsOutput.
uint32_t Word(const Tm3DLutsOutput& lut, size_t offset) {
  uint32_t value = 0;
  memcpy(&value, reinterpret_cast<const uint8_t*>(&lut) + offset, sizeof(value));
  return value;
}

// The 16-bit counterpart of Word; offset + 2 must stay within the struct.
uint16_t Half(const Tm3DLutsOutput& lut, size_t offset) {
  uint16_t value = 0;
  memcpy(&value, reinterpret_cast<const uint8_t*>(&lut) + offset, sizeof(value));
  return value;
}

}  // namespace

LumcalGcpAdapter::LumcalGcpAdapter() {
  // The three tables map an id to a member function. SetParameter, GetParameter and ProcessOps
  // look it up and call it with mutex_ held, so the handlers take no lock of their own.
  get_table_ = {
      {kLumcalPropInterfaceDetails, &LumcalGcpAdapter::GetInterfaceDetails},
      {kLumcalPropSupportedColorFeatures, &LumcalGcpAdapter::GetSupportedColorFeatures},
      {kLumcalPropSupportedColorTransforms, &LumcalGcpAdapter::GetSupportedColorTransforms},
      {kLumcalPropLibraryConfig, &LumcalGcpAdapter::GetLibraryConfig},
      {kLumcalPropLibraryRequest, &LumcalGcpAdapter::QueryLibraryRequest},
      {kLumcalPropUpdateStatus, &LumcalGcpAdapter::UpdateStatus},
  };
  set_table_ = {
      {kLumcalPropHwCapabilities, &LumcalGcpAdapter::SetHwCapabilities},
      {kLumcalPropLibraryConfig, &LumcalGcpAdapter::SetLibraryConfig},
      {kLumcalPropBlendInfo, &LumcalGcpAdapter::SetBlendInfo},
      {kLumcalPropStageLayers, &LumcalGcpAdapter::StageLayers},
      {kLumcalPropDropLayers, &LumcalGcpAdapter::DropLayers},
      {kLumcalPropResetStack, &LumcalGcpAdapter::ResetStack},
      {kLumcalPropDppsInterface, &LumcalGcpAdapter::SetDppsInterface},
  };
  op_table_ = {{kLumcalOpRetrieveConfig, &LumcalGcpAdapter::RetrieveConfig}};
}

// Tears down under the lock when the owner did not call Deinit. After a Deinit init_done_ is
// false, and nothing is released twice.
LumcalGcpAdapter::~LumcalGcpAdapter() {
  std::lock_guard lock(mutex_);
  if (init_done_) {
    DeinitLocked();
  }
}

int LumcalGcpAdapter::InitGameLibInterface() {
  // An interface that is already there is kept, so the module is neither loaded nor initialised a
  // second time.
  if (game_lib_ != nullptr) {
    TDMX_LOGV(kClass, "Repeat init game lib, Skipping\n");
    return tdmx::kOk;
  }
  if (!game_module_.Load(kGameModule)) {
    TDMX_LOGE(kClass, "Failed to load gcp lib %s\n", kGameModule);
    return tdmx::kInvalid;
  }
  // From here on each failure unloads the module again and leaves game_lib_ null, so a later Init
  // can start over.
  auto get = reinterpret_cast<GetGameLibInterfaceFn>(game_module_.GetProc("GetGameLibInterface"));
  if (get == nullptr) {
    TDMX_LOGE(kClass, "Failed to query getgamelibfn\n");
    game_module_.Unload();
    return tdmx::kInvalid;
  }
  game_lib_ = get();
  if (game_lib_ == nullptr) {
    TDMX_LOGE(kClass, "Failed to get game lib intf\n");
    game_module_.Unload();
    return tdmx::kInvalid;
  }
  int rc = game_lib_->Init();
  // The interface exists by now, so this failure goes through the full release, which hands it
  // back before the module is unloaded.
  if (rc != tdmx::kOk) {
    TDMX_LOGE(kClass, "Failed to init game lib, ret %d\n", rc);
    ReleaseGameLibInterface();
    return rc;
  }
  return tdmx::kOk;
}

// The order matters: the library is shut down, then handed back through its own put function, then
// unloaded. Unloading earlier would remove the code that Deinit and put run. game_lib_ is cleared
// even when the put function is not exported, because the pointer is dead after the unload.
void LumcalGcpAdapter::ReleaseGameLibInterface() {
  if (game_lib_ == nullptr) {
    return;
  }
  game_lib_->Deinit();
  auto put = reinterpret_cast<PutGameLibInterfaceFn>(game_module_.GetProc("PutGameLibInterface"));
  if (put != nullptr) {
    put(&game_lib_);
  }
  game_module_.Unload();
  game_lib_ = nullptr;
}

int LumcalGcpAdapter::Init() {
  std::lock_guard lock(mutex_);
  if (init_done_) {
    TDMX_LOGI(kClass, "Already initialized, Skipping\n");
    return tdmx::kOk;
  }
  // Kept in a local until the game library is up. On failure it is deleted here and cache_ stays
  // untouched, so the members change together once nothing can fail any more.
  CachedDataManager* cache = CreateCachedDataManager();
  if (cache == nullptr) {
    TDMX_LOGE(kClass, "Failed to create lumcal cache data interface\n");
    return tdmx::kInvalid;
  }
  int rc = InitGameLibInterface();
  if (rc != tdmx::kOk) {
    delete cache;
    return rc;
  }
  // The composer's codes are on the left and the indices handed to the game library on the right:
  // transfer 16 becomes 0 and transfer 4 becomes 2. The keys of both tables also decide which
  // spaces SetBlendInfo accepts.
  blend_gamma_table_ = {{16, 0}, {18, 1}, {4, 2}, {1, 3}};
  // Primaries 5 and 6 share index 0, while 9 gives 4.
  color_space_table_ = {{5, 0}, {6, 0}, {1, 1}, {9, 4}, {12, 3}, {11, 2}};
  blend_cs_ = {kColorSpaceNotSet, kColorSpaceNotSet};
  cache_ = cache;
  init_done_ = true;
  TDMX_LOGV(kClass, "Init done\n");
  return tdmx::kOk;
}

// Expects the caller to hold mutex_. dpps_ is merely forgotten because the adapter does not own
// it, while cache_ is owned and deleted.
int LumcalGcpAdapter::DeinitLocked() {
  ReleaseGameLibInterface();
  dpps_ = nullptr;
  delete cache_;
  cache_ = nullptr;
  blend_cs_ = {0, 0};
  de_version_ = 0;
  lut_cap_ = {};
  blend_gamma_table_.clear();
  color_space_table_.clear();
  // With the features gone, the capabilities have to be sent again after the next Init.
  features_.clear();
  init_done_ = false;
  library_request_ = false;
  TDMX_LOGV(kClass, "GCP adapter intf Deinit done\n");
  return tdmx::kOk;
}

int LumcalGcpAdapter::Deinit() {
  std::lock_guard lock(mutex_);
  return DeinitLocked();
}

int LumcalGcpAdapter::SetParameter(uint32_t param, const tdmx::GenericPayload& payload) {
  std::lock_guard lock(mutex_);
  if (!init_done_) {
    TDMX_LOGE(kClass, "Init is not complete, init_done_ %d\n", 0);
    return tdmx::kInvalid;
  }
  // The capability call is let through because it is what fills features_. Other properties are
  // answered with kOk while GCP is unsupported, so the caller sees success although nothing was
  // stored, even for an id that is in no table.
  if (param != kLumcalPropHwCapabilities && !IsGCPSupported()) {
    TDMX_LOGI(kClass, "GCP is not supported\n");
    return tdmx::kOk;
  }
  auto it = set_table_.find(param);
  if (it == set_table_.end()) {
    return tdmx::kUnsupported;
  }
  return (this->*(it->second))(payload);
}

int LumcalGcpAdapter::GetParameter(uint32_t param, tdmx::GenericPayload* payload) {
  std::lock_guard lock(mutex_);
  if (!init_done_) {
    TDMX_LOGE(kClass, "Init is not complete, init_done_ %d\n", 0);
    return tdmx::kInvalid;
  }
  if (payload == nullptr) {
    TDMX_LOGE(kClass, "Invalid payload is nullptr\n");
    return tdmx::kInvalid;
  }
  // Success here does not mean that the payload was filled: without GCP support it comes back as
  // the caller passed it.
  if (!IsGCPSupported()) {
    TDMX_LOGI(kClass, "GCP is not supported\n");
    return tdmx::kOk;
  }
  auto it = get_table_.find(param);
  if (it == get_table_.end()) {
    return tdmx::kUnsupported;
  }
  return (this->*(it->second))(payload);
}

int LumcalGcpAdapter::ProcessOps(uint32_t op, const tdmx::GenericPayload& input,
                                 tdmx::GenericPayload* output) {
  std::lock_guard lock(mutex_);
  if (!init_done_) {
    TDMX_LOGE(kClass, "Init is not complete, init_done_ %d\n", 0);
    return tdmx::kInvalid;
  }
  if (output == nullptr) {
    TDMX_LOGE(kClass, "Invalid output is nullptr\n");
    return tdmx::kInvalid;
  }
  // This check comes before the table lookup, so without GCP support an unknown op returns kOk as
  // well.
  if (!IsGCPSupported()) {
    TDMX_LOGI(kClass, "GCP is not supported\n");
    return tdmx::kOk;
  }
  auto it = op_table_.find(op);
  if (it == op_table_.end()) {
    return tdmx::kUnsupported;
  }
  return (this->*(it->second))(input, output);
}

// Takes the first VIG pipe in the array and ignores the rest. The old features are cleared before
// the search, so a set without a VIG pipe returns kOk and leaves the adapter with no features. An
// empty or unreadable payload is refused before the clear and keeps the old ones.
int LumcalGcpAdapter::SetHwCapabilities(const tdmx::GenericPayload& payload) {
  const LumcalPipeCaps* pipes = nullptr;
  uint32_t count = 0;
  int rc = payload.GetPayload(pipes, &count);
  if (rc != tdmx::kOk || pipes == nullptr || count == 0) {
    TDMX_LOGE(kClass, "Failed to GetPayload sz %u ret %d ptr %s\n", count, rc,
              pipes != nullptr ? "non-null" : "null");
    return tdmx::kInvalid;
  }
  features_.clear();
  const LumcalPipeCaps* vig = nullptr;
  for (uint32_t i = 0; i < count && vig == nullptr; ++i) {
    if (pipes[i].pipe_type == kLumcalPipeVig) {
      vig = &pipes[i];
    }
  }
  if (vig == nullptr) {
    return tdmx::kOk;
  }
  for (const LumcalFeatureEntry& f : vig->features) {
    if (f.id == kLumcalFeatureDetailEnhancer) {
      const LumcalDataBlock* block = nullptr;
      for (const LumcalDataBlock& b : f.blocks) {
        if (b.id == kLumcalDataHwDetailEnhancerCap) {
          block = &b;
          break;
        }
      }
      if (block == nullptr) {
        TDMX_LOGE(kClass, "Failed to retrive data block for de_caps, ret %d\n", tdmx::kInvalid);
        return tdmx::kInvalid;
      }
      const uint32_t* version = nullptr;
      uint32_t n = 0;
      rc = block->payload.GetPayload(version, &n);
      if (rc != tdmx::kOk) {
        TDMX_LOGE(kClass, "Failed to retrive data block for de_caps, ret %d\n", rc);
        return rc;
      }
      if (version == nullptr || n == 0) {
        TDMX_LOGE(kClass, "Failed to retrive data block for de_caps, ret %d\n", rc);
        return tdmx::kOk;
      }
      // The version later decides which fields Pack3dLutToConfig writes: 0x20000 adds three words,
      // and 0x30000 adds those and five more fields.
      de_version_ = version[0];
      features_.insert(kLumcalFeatureDetailEnhancer);
    } else if (f.id == kLumcalFeature3DLut) {
      const LumcalLutCapability* cap = nullptr;
      rc = FindBlock(f.blocks, kLumcalDataHwLutCap, cap);
      if (rc != tdmx::kOk) {
        TDMX_LOGE(kClass, "Failed to retrive data block for lut_caps, ret %d\n", rc);
        return rc;
      }
      // Copied by value, since the size is checked during packing, long after this payload has
      // been handled.
      lut_cap_ = *cap;
      features_.insert(kLumcalFeature3DLut);
    }
  }
  return tdmx::kOk;
}

int LumcalGcpAdapter::SetDppsInterface(const tdmx::GenericPayload& payload) {
  const uint64_t* word = nullptr;
  int rc = ReadOne(payload, word);
  if (rc != tdmx::kOk) {
    return rc;
  }
  // The payload carries the pointer as a 64-bit integer. The adapter stores it without taking
  // ownership, so the object must stay alive until Deinit or until another value replaces it; 0
  // turns the commands off.
  dpps_ = reinterpret_cast<LumcalDppsControl*>(static_cast<uintptr_t>(*word));
  return tdmx::kOk;
}

int LumcalGcpAdapter::SetLibraryConfig(const tdmx::GenericPayload& payload) {
  const LumcalLibraryConfig* config = nullptr;
  int rc = ReadOne(payload, config);
  if (rc != tdmx::kOk) {
    return rc;
  }
  // An id meant for another library is accepted and ignored, so one configuration can be offered
  // to several adapters without an error from this one.
  if (config->config_id != config_id_) {
    return tdmx::kOk;
  }
  // A repeat of the last accepted blob costs one comparison and keeps the cached LUTs.
  if (config->blob == last_blob_) {
    TDMX_LOGV(kClass, "Same game blob as before\n");
    return tdmx::kOk;
  }
  HdrPropertyPayload set{static_cast<uint32_t>(config->blob.size()), kGameBlobProperty,
                         reinterpret_cast<uintptr_t>(config->blob.data())};
  rc = game_lib_->SetProperty(set);
  if (rc != tdmx::kOk) {
    TDMX_LOGE(kClass, "Failed to set game blob data, ret %d\n", rc);
    return rc;
  }
  // Stored after the library has accepted the blob, so a blob that failed is sent again next time.
  last_blob_ = config->blob;
  // Results computed with the old blob no longer hold, so each cached layer is marked for
  // recompute and its derived flags and colour spaces are reset.
  for (auto& [id, stats] : cache_->GetLayerStack()) {
    if (stats != nullptr && stats->layer != nullptr) {
      CachedLayerData& layer = *stats->layer;
      layer.needs_recompute = true;
      layer.policy = 0;
      layer.derived.active.flags = 0;
      layer.derived.pending.flags = 0;
      layer.color_space[0] = kColorSpaceNotSet;
      layer.color_space[1] = kColorSpaceNotSet;
    }
  }
  cache_->DropAllLuts();
  // Stays set until UpdateStatus clears it; QueryLibraryRequest reads it in between without
  // changing it.
  library_request_ = true;
  return tdmx::kOk;
}

int LumcalGcpAdapter::GetLibraryConfig(tdmx::GenericPayload* payload) {
  LumcalLibraryConfig* config = nullptr;
  int rc = ReadOne(*payload, config);
  if (rc != tdmx::kOk) {
    return rc;
  }
  if (config->config_id != config_id_) {
    return tdmx::kOk;
  }
  // Works in two steps: a query with size 0 and no buffer returns the blob size or a negative
  // error, and a second call fills a buffer of that size. For 300 the blob is resized to 300 bytes
  // and read; for 0 the second call is skipped and the caller gets an empty blob.
  HdrPropertyPayload query{0, kGameBlobProperty, 0};
  int size = game_lib_->GetProperty(query);
  if (size < 0) {
    TDMX_LOGE(kClass, "Failed to get game blob size, ret %d\n", size);
    return size;
  }
  // The resize has to come before the request is built, because it may move the buffer whose
  // address data() supplies.
  config->blob.resize(static_cast<size_t>(size));
  HdrPropertyPayload get{static_cast<uint32_t>(size), kGameBlobProperty,
                         reinterpret_cast<uintptr_t>(config->blob.data())};
  rc = size == 0 ? 0 : game_lib_->GetProperty(get);
  if (rc != 0) {
    TDMX_LOGE(kClass, "Failed to get game blob data, ret %d\n", rc);
  }
  return rc;
}

int LumcalGcpAdapter::QueryLibraryRequest(tdmx::GenericPayload* payload) {
  uint8_t* flag = nullptr;
  int rc = ReadOne(*payload, flag);
  if (rc != tdmx::kOk) {
    return rc;
  }
  *flag = library_request_ ? 1 : 0;
  return tdmx::kOk;
}

int LumcalGcpAdapter::GetInterfaceDetails(tdmx::GenericPayload* payload) {
  LumcalInterfaceDetails* details = nullptr;
  uint32_t count = 0;
  int rc = payload->GetPayload(details, &count);
  if (rc != tdmx::kOk || details == nullptr || count != 1) {
    TDMX_LOGE(kClass, "Failed to GetPayload sz %u ret %d, ptr %s\n", count, rc,
              details != nullptr ? "non-null" : "null");
    return tdmx::kInvalid;
  }
  // The library writes its version into this variable through the address in the payload. The
  // record is filled after that has succeeded, so a failure leaves it unchanged.
  uint32_t version = 0;
  HdrPropertyPayload get{4, kGameVersionProperty, reinterpret_cast<uintptr_t>(&version)};
  rc = game_lib_->GetProperty(get);
  if (rc != 0) {
    TDMX_LOGE(kClass, "Failed to get game blob version ret %d\n", rc);
    return tdmx::kInvalid;
  }
  details->name = interface_name_;
  details->interface_version = GetVersion();
  details->library_version = version;
  return tdmx::kOk;
}

int LumcalGcpAdapter::GetSupportedColorFeatures(tdmx::GenericPayload* payload) {
  if (game_lib_ == nullptr) {
    return tdmx::kOk;
  }
  std::vector<LumcalFeatureEntry>* list = nullptr;
  int rc = ReadOne(*payload, list);
  if (rc != tdmx::kOk) {
    return rc;
  }
  list->emplace_back().id = kLumcalFeatureUcscIgc;
  TDMX_LOGV(kClass, "feature %d\n", kLumcalFeatureUcscIgc);
  return tdmx::kOk;
}

int LumcalGcpAdapter::GetSupportedColorTransforms(tdmx::GenericPayload* payload) {
  // This check comes before the payload is read, so without a 3D LUT the caller's list is neither
  // cleared nor filled.
  if (features_.count(kLumcalFeature3DLut) == 0) {
    TDMX_LOGI(kClass, "3d lut is not supported\n");
    return tdmx::kOk;
  }
  std::vector<LumcalFeatureEntry>* list = nullptr;
  int rc = ReadOne(*payload, list);
  if (rc != tdmx::kOk) {
    return rc;
  }
  list->clear();
  // Two conversions: primaries 1 with transfer 1 to primaries 12 with transfer 4, and the same
  // pair reversed.
  const LumcalColorSpaceInfo pairs[2][2] = {{{1, 1}, {12, 4}}, {{12, 4}, {1, 1}}};
  for (const auto& pair : pairs) {
    LumcalFeatureEntry& entry = list->emplace_back();
    // In this list the id holds the pipe type, not a feature id.
    entry.id = kLumcalPipeVig;
    LumcalColorSpaceInfo* in = nullptr;
    rc = TakeBlock(entry.blocks, kLumcalDataInputColorSpace, in);
    if (rc != tdmx::kOk) {
      TDMX_LOGE(kClass, "Failed to add data block of input color space ret %d\n", rc);
      return rc;
    }
    *in = pair[0];
    LumcalColorSpaceInfo* out = nullptr;
    rc = TakeBlock(entry.blocks, kLumcalDataOutputColorSpace, out);
    if (rc != tdmx::kOk) {
      TDMX_LOGE(kClass, "Failed to add data block of output color space ret %d\n", rc);
      return rc;
    }
    *out = pair[1];
  }
  return tdmx::kOk;
}

int LumcalGcpAdapter::SetBlendInfo(const tdmx::GenericPayload& payload) {
  const LumcalDataBlockList* blocks = nullptr;
  int rc = ReadOne(payload, blocks);
  if (rc != tdmx::kOk) {
    return rc;
  }
  const LumcalColorSpaceInfo* cs = nullptr;
  rc = FindBlock(*blocks, kLumcalDataOutputColorSpace, cs);
  if (rc != tdmx::kOk) {
    TDMX_LOGE(kClass, "Failed to retrive data block for color space, ret %d\n", rc);
    return rc;
  }
  // Returning here for an unchanged space keeps the cached LUTs, which the code below would drop.
  if (cs->primaries == blend_cs_.primaries && cs->transfer == blend_cs_.transfer) {
    return tdmx::kOk;
  }
  // Both codes are checked before anything changes, so an unsupported space leaves the previous
  // blend space, its LUTs and the layer marks in force. Primaries 2 with transfer 4 fail at this
  // test; primaries 1 with transfer 7 pass it and fail at the next.
  if (color_space_table_.count(cs->primaries) == 0) {
    TDMX_LOGW_TAG(tdmx::kLogTag, "Unsupported gamut %d\n", cs->primaries);
    return tdmx::kUnsupported;
  }
  if (blend_gamma_table_.count(cs->transfer) == 0) {
    TDMX_LOGW_TAG(tdmx::kLogTag, "Unsupported gamma %d\n", cs->transfer);
    return tdmx::kUnsupported;
  }
  // The blend space is an input to each LUT, so the layers are marked and the LUTs dropped
  // together. With the marks alone, RetrieveConfig would go on using an old LUT until UpdateStatus
  // ran.
  for (auto& [id, stats] : cache_->GetLayerStack()) {
    if (stats != nullptr && stats->layer != nullptr) {
      stats->layer->needs_recompute = true;
    }
  }
  blend_cs_ = *cs;
  cache_->DropAllLuts();
  return tdmx::kOk;
}

// Decides whether StageLayers has to copy the layer again. Missing metadata on either side counts
// as a change, so a cached layer that lacks it gets a fresh copy.
bool LumcalGcpAdapter::ValidateLayerDataChanged(const LumcalLayerDetails& layer,
                                                const CachedLayerData& cached) {
  const ColorMetaData* in = nullptr;
  int rc = FindBlock(layer.blocks, kLumcalDataColorMetaData, in);
  if (rc != tdmx::kOk) {
    TDMX_LOGE(kClass, "Failed to retrieve lumcal data block for input layer ret %d\n", rc);
    return true;
  }
  const ColorMetaData* own = cached.Metadata(&rc);
  if (own == nullptr) {
    TDMX_LOGE(kClass, "Failed to retrieve lumcal data block ret %d\n", rc);
    return true;
  }
  if (layer.layer_id != cached.layer_id || layer.frame_width != cached.frame_width ||
      layer.frame_height != cached.frame_height || layer.word24 != cached.word24) {
    return true;
  }
  // Of the metadata, just primaries, range and transfer are compared. Any other difference, such
  // as new dynamic metadata, is noticed through content_metadata_changed, which the caller has to
  // set.
  return layer.layer_type != cached.layer_type || layer.pipe_type != cached.pipe_type ||
         layer.content_metadata_changed || in->colorPrimaries != own->colorPrimaries ||
         in->range != own->range || in->transfer != own->transfer;
}

// Copies a composer layer into a cache entry, new or existing. The metadata lookup comes first, so
// a layer without metadata fails before any field of the entry is touched.
int LumcalGcpAdapter::CopyLayer(CachedLayerData& cached, const LumcalLayerDetails& layer) {
  const ColorMetaData* meta = nullptr;
  int rc = FindBlock(layer.blocks, kLumcalDataColorMetaData, meta);
  if (rc != tdmx::kOk) {
    TDMX_LOGE(kClass, "Failed to retrieve lumcal data block ret %d\n", rc);
    return tdmx::kInvalid;
  }
  cached.layer_id = layer.layer_id;
  cached.frame_width = layer.frame_width;
  cached.frame_height = layer.frame_height;
  cached.layer_type = layer.layer_type;
  cached.word24 = layer.word24;
  cached.word32 = layer.word32;
  cached.word40 = layer.word40;
  cached.word44 = layer.word44;
  cached.pipe_type = layer.pipe_type;
  ColorMetaData* own = cached.Metadata();
  // An existing metadata block is overwritten in place, which keeps one such block per cached
  // layer; a new entry gets its block here.
  if (own != nullptr) {
    TDMX_LOGV(kClass, "Update layer %d in cache\n", static_cast<int>(layer.layer_id));
  } else {
    LumcalDataBlock& block = cached.blocks.emplace_back();
    block.id = kLumcalDataColorMetaData;
    rc = block.payload.CreatePayload(own);
    if (rc != tdmx::kOk) {
      // Removes the half-built block, which a later lookup would otherwise find by its id with no
      // record behind it.
      cached.blocks.pop_back();
      TDMX_LOGE(kClass, "Failed to create data block for metadata rc %d\n", rc);
      return tdmx::kInvalid;
    }
  }
  memcpy(own, meta, sizeof(ColorMetaData));
  // A longer length is cut to the maximum and the valid flag cleared, since the cut metadata is
  // incomplete. With a maximum of 1024, a length of 2000 becomes 1024 and invalid, while 1024
  // itself passes unchanged.
  if (own->dynamicMetaDataLen > kDynamicMetaDataMax) {
    own->dynamicMetaDataLen = kDynamicMetaDataMax;
    own->dynamicMetaDataValid = 0;
  }
  return tdmx::kOk;
}

// Keeps the cache down to the layers this adapter handles: game layers on a VIG pipe with SDR
// content. A cached layer that stops meeting this is dropped, and a new one that meets it is
// added. Cached layers absent from the stack are not touched here. An error returns at once and
// keeps what earlier layers of the stack have changed.
int LumcalGcpAdapter::StageLayers(const tdmx::GenericPayload& payload) {
  const LumcalLayerStack* stack = nullptr;
  int rc = ReadOne(payload, stack);
  if (rc != tdmx::kOk) {
    return rc;
  }
  for (const auto& layer : *stack) {
    bool game = false;
    bool sdr = false;
    if (layer == nullptr) {
      TDMX_LOGE(kClass, "Invalid layer is nullptr\n");
      continue;
    }
    game = layer->layer_type == kGameLayerType && layer->pipe_type == kLumcalPipeVig;
    const ColorMetaData* meta = nullptr;
    // A layer without metadata counts as not SDR and is therefore not handled. The lookup must
    // stay on the left of the &&, because meta is null until it succeeds.
    sdr = FindBlock(layer->blocks, kLumcalDataColorMetaData, meta) == tdmx::kOk && !IsHdr(*meta);
    bool relevant = game && sdr;
    std::shared_ptr<CachedLayerData> cached = cache_->GetLayer(layer->layer_id);
    if (cached != nullptr && !relevant) {
      cache_->DropCachedLayer(layer->layer_id);
    } else if (cached != nullptr) {
      if (ValidateLayerDataChanged(*layer, *cached) && CopyLayer(*cached, *layer) != tdmx::kOk) {
        return tdmx::kInvalid;
      }
      // Set even when nothing changed, so a layer staged in each of 300 frames is recomputed 300
      // times. The comparison above saves just the copy.
      cached->needs_recompute = true;
    } else if (relevant) {
      auto fresh = std::make_shared<CachedLayerData>();
      if (CopyLayer(*fresh, *layer) != tdmx::kOk) {
        return tdmx::kInvalid;
      }
      fresh->needs_recompute = true;
      // The entry goes into the cache after the copy has succeeded, so a failed layer is not
      // cached half filled.
      cache_->CacheLayer(layer->layer_id, std::move(fresh));
      TDMX_LOGV(kClass, "Cache new layer %d\n", static_cast<int>(layer->layer_id));
    }
  }
  return tdmx::kOk;
}

int LumcalGcpAdapter::DropLayers(const tdmx::GenericPayload& payload) {
  const uint32_t* ids = nullptr;
  uint32_t count = 0;
  int rc = payload.GetPayload(ids, &count);
  if (rc != tdmx::kOk || ids == nullptr) {
    TDMX_LOGE(kClass, "Failed to GetPayload sz %u ret %d ptr %s\n", count, rc, "null");
    return tdmx::kInvalid;
  }
  for (uint32_t i = 0; i < count; ++i) {
    cache_->DropCachedLayer(ids[i]);
  }
  return tdmx::kOk;
}

// Forgets layers and LUTs but keeps the blob, the blend space and the capabilities, so staging can
// resume without sending those again.
int LumcalGcpAdapter::ResetStack(const tdmx::GenericPayload&) {
  cache_->DropAllLayers();
  cache_->DropAllLuts();
  return tdmx::kOk;
}

// Turns the recompute marks into statuses in the caller's record. Entries are matched by layer id,
// so a record that already has entries is extended, not replaced. A layer without a mark keeps the
// status its entry has.
int LumcalGcpAdapter::UpdateStatus(tdmx::GenericPayload* payload) {
  LumcalUpdateStatus* record = nullptr;
  int rc = ReadOne(*payload, record);
  if (rc != tdmx::kOk) {
    return rc;
  }
  for (const auto& [id, stats] : cache_->GetLayerStack()) {
    if (stats == nullptr) {
      TDMX_LOGE(kClass, "Invalid stats is nullptr\n");
      continue;
    }
    if (stats->layer == nullptr) {
      TDMX_LOGE(kClass, "Invalid cached_layer_data is nullptr\n");
      continue;
    }
    LumcalLayerAnalysis* analysis = nullptr;
    for (LumcalLayerAnalysis& element : record->layers) {
      if (element.layer_id == id) {
        analysis = &element;
        break;
      }
    }
    if (analysis == nullptr) {
      analysis = &record->layers.emplace_back();
      analysis->layer_id = id;
    }
    // The mark is used up here: a second call without new staging does not report it again.
    // Dropping the LUT is what sends the next RetrieveConfig to the game library, since that
    // method looks at the LUT cache and not at the mark.
    if (stats->layer->needs_recompute) {
      stats->layer->needs_recompute = false;
      analysis->status = kLumcalRecompute;
      cache_->DropCachedLut(id);
    }
  }
  library_request_ = false;
  return tdmx::kOk;
}

// Writes one library result out in up to three parts: the 3D LUT block, the detail enhancer block
// and an LTM command. It runs on fresh and on cached results alike, so reusing a cached LUT sends
// its command again.
int LumcalGcpAdapter::Pack3dLutToConfig(const Tm3DLutsOutput& lut,
                                        LumcalColorConfiguration& config) {
  if (features_.count(kLumcalFeature3DLut) != 0) {
    // This leaves the whole method, so a result with grid_enable 0 yields no detail enhancer block
    // and no command either.
    if (lut.grid_enable == 0) {
      TDMX_LOGV(kClass, "3d Lut is not valid\n");
      return tdmx::kOk;
    }
    // The composer's capability may ask for more entries than any word holds.
    double power =
        std::pow(static_cast<double>(lut_cap_.entries), static_cast<double>(lut_cap_.dimension));
    // With 17 points and 3 axes the power is 4913. Larger results are capped because converting a
    // double beyond the 32-bit range is undefined in C++.
    uint32_t expected = power < 4294967295.0 ? static_cast<uint32_t>(power) : UINT32_MAX;
    uint32_t n = lut.lut_size & 0xFFFF;
    // The product is computed in 32 bits and wraps from n = 1626 on, so the second test is needed
    // to refuse large sizes; it also bounds the grid index below. For n = 9 the product 729
    // differs from an expected 4913 and the LUT is refused.
    if (n * n * n != expected || n > static_cast<uint32_t>(kLutGridPoints)) {
      TDMX_LOGE(kClass, "Invalid num entries %u exp num entries %u\n", n * n * n, expected);
      return tdmx::kInvalid;
    }
    Lumcal3DLutConfig* block = nullptr;
    bool reused = false;
    int rc = TakeBlock(config.blocks, kLumcalData3DLutConfig, block, &reused);
    if (rc != tdmx::kOk) {
      TDMX_LOGE(kClass, "Failed to add data block kLumcalData3DLutConfig, ret %d\n", rc);
      return rc;
    }
    if (reused) {
      TDMX_LOGV(kClass, "3d Lut config is already present, will be overrided\n");
    }
    block->checksum = lut.checksum;
    block->reserved[0] = block->reserved[1] = 0;
    block->entry_count = n * n * n;
    // The flag is inverted: a custom grid gives 0. Otherwise it is 1, and the loop below writes
    // zero coordinates.
    block->no_grid = lut.custom_grid == 1 ? 0 : 1;
    for (uint32_t a = 0; a < n; ++a) {
      for (uint32_t b = 0; b < n; ++b) {
        for (uint32_t c = 0; c < n; ++c) {
          // a is the slowest axis and c the fastest, and they are stored in reverse: c selects
          // coordinate 0 and a coordinate 2. With n = 17, a = 1, b = 2, c = 3 lands at (17 + 2) *
          // 17 + 3 = 326, and a = b = c = 16 at 4912, the last entry.
          uint32_t* e = block->entries[(a * n + b) * n + c];
          bool grid = lut.custom_grid == 1;
          e[0] = grid ? lut.grid[c][0] : 0;
          e[1] = grid ? lut.grid[b][1] : 0;
          e[2] = grid ? lut.grid[a][2] : 0;
        }
      }
    }
    // The LUT values take words 3 to 5, behind the coordinates. They are copied for the full table
    // size whatever n is; entry_count tells how many count.
    for (int k = 0; k < kLumcal3DLutEntries; ++k) {
      block->entries[k][3] = lut.entries[k][0];
      block->entries[k][4] = lut.entries[k][1];
      block->entries[k][5] = lut.entries[k][2];
    }
  }
  if (features_.count(kLumcalFeatureDetailEnhancer) != 0) {
    uint8_t* de = nullptr;
    bool reused = false;
    struct DeBlock {
      uint8_t bytes[72];
    };
    DeBlock* block = nullptr;
    int rc = TakeBlock(config.blocks, kLumcalDataDeConfig, block, &reused);
    if (rc != tdmx::kOk) {
      TDMX_LOGE(kClass, "Failed to add lumcal data block for de config, ret %d\n", rc);
      return rc;
    }
    if (reused) {
      TDMX_LOGV(kClass, "De config is already present, will be overrided\n");
    }
    de = block->bytes;
    if (Word(lut, kGameDeValidOffset) != 0) {
      // The offsets are byte positions in the block, written with memcpy because a byte array
      // guarantees no alignment for wider types.
      auto put32 = [de](size_t at, uint32_t v) { memcpy(de + at, &v, 4); };
      auto put16 = [de](size_t at, uint16_t v) { memcpy(de + at, &v, 2); };
      // Also wipes a reused block, so fields that this version does not write read as zero and
      // nothing remains from an earlier result.
      memset(de, 0, 72);
      de[0] = 1;
      put32(4, Word(lut, 78920));
      put32(8, Word(lut, 78924));
      // Five 16-bit values from source offsets 78928 to 78936 go to block offsets 12 to 20; bytes
      // 22 and 23 stay zero.
      for (int i = 0; i < 5; ++i) {
        put16(12 + 2 * static_cast<size_t>(i), Half(lut, 78928 + 2 * static_cast<size_t>(i)));
      }
      uint32_t w = Word(lut, 78940);
      // A value outside the accepted range becomes 0: 4 is kept, 5 is not.
      put32(24, w >= 1 && w <= 4 ? w : 0);
      w = Word(lut, 78944);
      put32(28, w == 1 || w == 2 ? w : 0);
      put32(32, Word(lut, 78948));
      // The three words land in reverse order, from 78952 at 44 to 78960 at 36. Other versions
      // leave these bytes zero.
      if (de_version_ == 0x20000 || de_version_ == 0x30000) {
        put32(44, Word(lut, 78952));
        put32(40, Word(lut, 78956));
        put32(36, Word(lut, 78960));
      }
      // The source word at 78968 lies between these fields but is handled below, because it is
      // written for all versions.
      if (de_version_ == 0x30000) {
        put16(48, Half(lut, 78964));
        put16(50, Half(lut, 78966));
        put32(56, Word(lut, 78972));
        put32(60, Word(lut, 78976));
        put32(64, Word(lut, 78980));
      }
      w = Word(lut, 78968);
      // 0 is an accepted value here, so anything out of range becomes 255 instead: 3 is kept and 4
      // turns into 255.
      put32(52, w < 4 ? w : 255);
      w = Word(lut, 78984);
      put32(68, w >= 1 && w <= 4 ? w : 0);
    }
  }
  // Depends on neither feature. An ALS word of 250 gives the command Ltm:ConstantAls:Primary:250.
  // A null interface or a failed send is just logged and does not make the packing fail.
  if (Word(lut, kGameLtmCommandOffset) == 1) {
    std::string command = "Ltm:ConstantAls:Primary:" + std::to_string(Word(lut, kGameLtmAlsOffset));
    TDMX_LOGV(kClass, "Send LTM ALS command %s\n", command.c_str());
    if (dpps_ == nullptr) {
      TDMX_LOGV(kClass, "Null Dpps control interface\n");
    } else if (dpps_->SendCommand(command) != 0) {
      TDMX_LOGI(kClass, "Failed to send LTM command\n");
    }
  }
  return tdmx::kOk;
}

// Records what the LUT converts between: the layer's own primaries and transfer as input, the
// current blend space as output. Without the 3D LUT feature it adds neither block and still
// returns kOk.
int LumcalGcpAdapter::PackColorSpaceToConfig(const ColorMetaData* meta,
                                             LumcalColorConfiguration* config) {
  if (features_.count(kLumcalFeature3DLut) == 0) {
    TDMX_LOGI(kClass, "3d lut is not supported\n");
    return tdmx::kOk;
  }
  if (meta == nullptr || config == nullptr) {
    TDMX_LOGE(kClass, "Invalid metadata is %p or output is %p\n", static_cast<const void*>(meta),
              static_cast<void*>(config));
    return tdmx::kInvalid;
  }
  LumcalColorSpaceInfo* in = nullptr;
  int rc = TakeBlock(config->blocks, kLumcalDataInputColorSpace, in);
  if (rc != tdmx::kOk) {
    TDMX_LOGE(kClass, "Failed to add data block kLumcalDataInputColorSpace, ret %d\n", rc);
    return rc;
  }
  *in = {meta->colorPrimaries, meta->transfer};
  LumcalColorSpaceInfo* out = nullptr;
  rc = TakeBlock(config->blocks, kLumcalDataOutputColorSpace, out);
  if (rc != tdmx::kOk) {
    TDMX_LOGE(kClass, "Failed to add data block kLumcalDataOutputColorSpace, ret %d\n", rc);
    return rc;
  }
  *out = blend_cs_;
  return tdmx::kOk;
}

// Calls the game library for one layer, packs the result and then caches it. Packing comes first
// so that a result whose size is refused is not cached, and the next retrieval asks the library
// again.
int LumcalGcpAdapter::VigToneMap(uint32_t layer_id, const TmLutsInput& input,
                                 LumcalColorConfiguration& config) {
  // Shared so that the cache entry can take the large table over without copying it. The pointer
  // is moved away below and must not be used after that.
  auto output = std::make_shared<Tm3DLutsOutput>();
  HdrPropertyPayload in{sizeof(TmLutsInput), HdrProperty_TmLutsInput,
                        reinterpret_cast<uintptr_t>(&input)};
  HdrPropertyPayload out{sizeof(Tm3DLutsOutput), HdrProperty_TmLutsOutput,
                         reinterpret_cast<uintptr_t>(output.get())};
  int rc = game_lib_->Call(kGame3DLutCall, in, out);
  if (rc != tdmx::kOk) {
    TDMX_LOGE(kClass, "Failed to process game enhs 3dluts, ret %d\n", rc);
    return rc;
  }
  rc = Pack3dLutToConfig(*output, config);
  if (rc != tdmx::kOk) {
    TDMX_LOGE(kClass, "Failed to convert vig lut to color_config, ret %d\n", rc);
    return rc;
  }
  auto lut = std::make_shared<CachedLutData>();
  lut->lut_3d = std::move(output);
  cache_->CacheLut(layer_id, std::move(lut));
  return tdmx::kOk;
}

// Fills the caller's configuration for one layer, from the cached LUT when there is one and
// otherwise through VigToneMap, which calls the game library. The colour spaces are added after
// either path.
int LumcalGcpAdapter::RetrieveConfig(const tdmx::GenericPayload& input,
                                     tdmx::GenericPayload* output) {
  const uint32_t* id = nullptr;
  uint32_t count = 0;
  int rc = input.GetPayload(id, &count);
  if (rc != tdmx::kOk || id == nullptr || count != 1) {
    TDMX_LOGE(kClass, "Failed to GetPayload sz %u ret %d, layer_id %p", count, rc,
              static_cast<const void*>(id));
    return tdmx::kInvalid;
  }
  LumcalColorConfiguration* config = nullptr;
  rc = output->GetPayload(config, &count);
  if (rc != tdmx::kOk || config == nullptr || count != 1) {
    TDMX_LOGE(kClass, "Failed to GetPayload sz %u ret %d, output_cfg %p", count, rc,
              static_cast<void*>(config));
    return tdmx::kInvalid;
  }
  if (config->locked) {
    TDMX_LOGV(kClass, "Layer %d config is locked\n", static_cast<int>(*id));
    return tdmx::kOk;
  }
  std::shared_ptr<CachedLayerData> layer = cache_->GetLayer(*id);
  // A layer that was never cached or has been dropped is no error: the call returns kOk and leaves
  // the configuration untouched.
  if (layer == nullptr) {
    return tdmx::kOk;
  }
  const ColorMetaData* meta = layer->Metadata(&rc);
  if (meta == nullptr) {
    TDMX_LOGE(kClass, "Failed to retrive layer meta data, ret %d\n", rc);
    return rc;
  }
  // The LUT is found by layer id alone. That works because a new blend space, a new blob or a
  // reported recompute drops it first; new code that changes an input of the LUT has to drop it
  // too.
  std::shared_ptr<CachedLutData> lut = cache_->GetLut(*id);
  if (lut != nullptr) {
    TDMX_LOGV(kClass, "Use cached lut for layer %d\n", static_cast<int>(*id));
    if (lut->lut_3d == nullptr) {
      return tdmx::kOk;
    }
    rc = Pack3dLutToConfig(*lut->lut_3d, *config);
    if (rc != tdmx::kOk) {
      TDMX_LOGE(kClass, "Failed to pack cached 3d Lut to output config, ret %d\n", rc);
      return rc;
    }
  } else {
    auto tm_input = std::make_unique<TmLutsInput>();
    memcpy(&tm_input->meta, meta, sizeof(ColorMetaData));
    auto gamut = color_space_table_.find(blend_cs_.primaries);
    auto gamma = blend_gamma_table_.find(blend_cs_.transfer);
    // A lookup that fails, as when no blend space has been accepted yet, falls back to 1 and 2,
    // the same indices that primaries 1 and transfer 4 would give.
    tm_input->blend_gamut = gamut != color_space_table_.end() ? gamut->second : 1;
    tm_input->blend_gamma = gamma != blend_gamma_table_.end() ? gamma->second : 2;
    tm_input->sdr_brightness_ratio = 1.0f;
    rc = VigToneMap(*id, *tm_input, *config);
    if (rc != tdmx::kOk) {
      TDMX_LOGE(kClass, "Failed to vig tone map for layer %d, ret %d\n", static_cast<int>(*id), rc);
      return rc;
    }
  }
  // meta points into the cached layer, which the local shared pointer keeps alive up to here.
  rc = PackColorSpaceToConfig(meta, config);
  if (rc != tdmx::kOk) {
    TDMX_LOGE(kClass, "Failed to pack color space for config ret %d\n", rc);
  }
  return rc;
}

}  // namespace lumcal
