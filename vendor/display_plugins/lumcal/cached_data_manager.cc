/*
 * Keeps two stores under one mutex: a map from layer id to a layer with its result, and a list of
 * results that other layers can borrow. CacheLayer has to come before CacheLut, which rejects an
 * unknown id. GetLut answers from the layer's entry first and searches the list only when the
 * entry has no result and no pending flags. Both stores hold shared pointers, so a dropped result
 * lives on for whoever still holds it.
 */
#include "lumcal/cached_data_manager.h"

#include "tdmx/log_level.h"

namespace lumcal {
namespace {
constexpr char kClass[] = "CachedDataManager";
}  // namespace

const ColorMetaData* CachedLayerData::Metadata(int* rc) const {
  const ColorMetaData* meta = nullptr;
  int result = FindBlock(blocks, kLumcalDataColorMetaData, meta);
  if (rc != nullptr) {
    *rc = result;
  }
  return meta;
}

ColorMetaData* CachedLayerData::Metadata(int* rc) {
  ColorMetaData* meta = nullptr;
  int result = FindBlock(blocks, kLumcalDataColorMetaData, meta);
  if (rc != nullptr) {
    *rc = result;
  }
  return meta;
}

// Clears only the flags words of derived and leaves needs_recompute, last_sequence and the
// histogram as they are. The colour-space words of a new CachedLayerData are 0 instead, so GetLut
// does not match a reset layer with a new one.
void CachedLayerData::ResetAnalysis() {
  derived.active.flags = 0;
  derived.pending.flags = 0;
  policy = 0;
  color_space[0] = kColorSpaceNotSet;
  color_space[1] = kColorSpaceNotSet;
  update_recommendation = kLumcalNoRecompute;
  data_space_changed = false;
}

// Null covers an unknown id and an entry without a layer alike.
std::shared_ptr<CachedLayerData> CachedDataManager::GetLayer(uint32_t layer_id) {
  std::lock_guard lock(mutex_);
  auto it = layers_.find(layer_id);
  if (it == layers_.end() || it->second == nullptr) {
    return nullptr;
  }
  return it->second->layer;
}

std::shared_ptr<CachedLutData> CachedDataManager::GetLut(uint32_t layer_id) {
  std::lock_guard lock(mutex_);
  auto it = layers_.find(layer_id);
  if (it == layers_.end()) {
    TDMX_LOGV(kClass, "Failed to get lut for unknown layer %u\n", layer_id);
    return nullptr;
  }
  CachedLayerStats& entry = *it->second;
  if (entry.layer == nullptr) {
    TDMX_LOGE(kClass, "Invalid layer data for layer %u\n", layer_id);
    return nullptr;
  }
  // A result already in the entry wins, even with pending flags set. With flags set and no result
  // this returns null, because the comparison below does not look at pending data.
  if (entry.lut != nullptr || entry.layer->derived.pending.flags != 0) {
    return entry.lut;
  }
  int rc = 0;
  const ColorMetaData* meta = entry.layer->Metadata(&rc);
  if (meta == nullptr) {
    TDMX_LOGE(kClass, "Invalid metadata for layer %u, rc %d", layer_id, rc);
    return nullptr;
  }
  const CachedLayerData& layer = *entry.layer;
  for (const auto& shared : sharable_luts_) {
    if (shared == nullptr || shared->layer == nullptr || shared->lut == nullptr) {
      TDMX_LOGE(kClass, "Invalid CachedLayerStats %p layer_data %p, lut_data %p in sharable_luts\n",
                static_cast<void*>(shared.get()),
                static_cast<void*>(shared ? shared->layer.get() : nullptr),
                static_cast<void*>(shared ? shared->lut.get() : nullptr));
      continue;
    }
    const ColorMetaData* other = shared->layer->Metadata(&rc);
    if (other == nullptr) {
      TDMX_LOGE(kClass, "Invalid metadata for layer %u, rc %d", shared->layer->layer_id, rc);
      continue;
    }
    const CachedLayerData& candidate = *shared->layer;
    // Brightness is compared exactly, and the layer id, frame size and histogram play no part.
    if (other->colorPrimaries == meta->colorPrimaries && other->range == meta->range &&
        other->transfer == meta->transfer &&
        other->dynamicMetaDataValid == meta->dynamicMetaDataValid &&
        candidate.color_space[0] == layer.color_space[0] &&
        candidate.color_space[1] == layer.color_space[1] &&
        candidate.pipe_type == layer.pipe_type && candidate.layer_type == layer.layer_type &&
        candidate.layer_brightness == layer.layer_brightness) {
      // Storing the pointer makes the loan last: the next call returns it without a search, even
      // after the list has let it go.
      entry.lut = shared->lut;
      break;
    }
  }
  return entry.lut;
}

void CachedDataManager::CacheLayer(uint32_t layer_id, std::shared_ptr<CachedLayerData> layer) {
  std::lock_guard lock(mutex_);
  auto it = layers_.find(layer_id);
  if (it != layers_.end() && it->second != nullptr) {
    // Only the layer changes; GetLut keeps returning the entry's old result until CacheLut
    // replaces it or a drop clears it.
    it->second->layer = std::move(layer);
    return;
  }
  auto entry = std::make_shared<CachedLayerStats>();
  entry->layer = std::move(layer);
  layers_[layer_id] = std::move(entry);
}

void CachedDataManager::CacheLut(uint32_t layer_id, std::shared_ptr<CachedLutData> lut) {
  std::lock_guard lock(mutex_);
  auto it = layers_.find(layer_id);
  if (it == layers_.end()) {
    TDMX_LOGE(kClass, "Unknown layer %d\n", static_cast<int>(layer_id));
    return;
  }
  CachedLayerStats& entry = *it->second;
  if (entry.layer == nullptr) {
    TDMX_LOGE(kClass, "Invalid layer data for layer %u\n", layer_id);
    return;
  }
  entry.lut = lut;
  if (entry.layer->derived.pending.flags == 0) {
    // Making room before the push keeps the list within its limit: at 16 entries the oldest goes
    // and the new one makes 16 again.
    while (sharable_luts_.size() >= sharable_limit_) {
      sharable_luts_.erase(sharable_luts_.begin());
    }
    auto shared = std::make_shared<CachedLayerStats>();
    // This is the same layer object, not a copy, so a later change made in place also changes what
    // GetLut compares.
    shared->layer = entry.layer;
    shared->lut = std::move(lut);
    sharable_luts_.push_back(std::move(shared));
  }
}

void CachedDataManager::DropCachedLut(uint32_t layer_id) {
  std::lock_guard lock(mutex_);
  auto it = layers_.find(layer_id);
  if (it == layers_.end()) {
    TDMX_LOGV(kClass, "No cached layer %u\n", layer_id);
    return;
  }
  CachedLayerStats& entry = *it->second;
  entry.lut = nullptr;
  if (entry.layer != nullptr && entry.layer->derived.pending.flags == 0) {
    for (auto shared = sharable_luts_.begin(); shared != sharable_luts_.end(); ++shared) {
      // Matching by layer_id finds the list entry even when CacheLayer has since stored another
      // layer object.
      if (*shared != nullptr && (*shared)->layer != nullptr &&
          (*shared)->layer->layer_id == entry.layer->layer_id) {
        // The erase invalidates the iterator, so the loop has to end here.
        sharable_luts_.erase(shared);
        break;
      }
    }
  }
}

void CachedDataManager::DropCachedLayer(uint32_t layer_id) {
  std::lock_guard lock(mutex_);
  if (layers_.erase(layer_id) == 0) {
    TDMX_LOGV(kClass, "Unknown layer %u\n", layer_id);
  }
}

void CachedDataManager::DropAllLayers() {
  std::lock_guard lock(mutex_);
  layers_.clear();
}

void CachedDataManager::DropAllLuts() {
  std::lock_guard lock(mutex_);
  sharable_luts_.clear();
  for (auto& [id, entry] : layers_) {
    if (entry != nullptr) {
      entry->lut = nullptr;
    }
  }
}

// Copies the map but not its entries: later insertions and removals do not show in the copy, while
// a new layer or lut in an existing entry does.
CachedLayerMap CachedDataManager::GetLayerStack() {
  std::lock_guard lock(mutex_);
  return layers_;
}

size_t CachedDataManager::SharableCount() {
  std::lock_guard lock(mutex_);
  return sharable_luts_.size();
}

CachedDataManager* CreateCachedDataManager() { return new CachedDataManager(); }

}  // namespace lumcal
