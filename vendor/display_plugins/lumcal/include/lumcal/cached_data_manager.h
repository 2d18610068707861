#pragma once

// The lumcal adapters' cache: each staged layer's description and analysis
// state, the tone-mapping results last computed for it, and a list of at
// most 16 results that other layers with the same static colour metadata
// may reuse. One mutex per manager, held for the whole of every operation.
// Compiled into each lumcal library with hidden visibility: each library
// uses its own copy.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hdr/hdr_records.h"
#include "lumcal/lumcal_records.h"

namespace lumcal {

inline constexpr uint32_t kSdrDimmingPolicy = 1;
inline constexpr uint32_t kDynMetadataValidatedPolicy = 2;
inline constexpr uint32_t kSkipAnalysisPolicy = 4;

struct CachedLayerData {
  std::string name;
  uint32_t layer_id = 0;
  uint32_t frame_width = 0;
  uint32_t frame_height = 0;
  uint32_t word24 = 0;
  uint32_t layer_type = 0;
  uint32_t word32 = 0;
  uint32_t word40 = 0;
  uint32_t word44 = 0;
  LumcalPipeType pipe_type = kLumcalPipeNone;
  std::vector<uint32_t> histogram;
  bool histogram_changed = false;
  bool content_metadata_changed = false;
  LumcalDataBlockList blocks;  // block 10, the layer's ColorMetaData
  float layer_brightness = 1.0f;
  bool layer_brightness_changed = false;
  uint32_t color_space[2] = {0, 0};
  DerivedBuffered derived{};
  uint32_t policy = 0;
  bool needs_recompute = false;
  uint32_t update_recommendation = kLumcalNoRecompute;
  bool data_space_changed = false;
  uint32_t last_sequence = UINT32_MAX;
  bool als_recommendation = false;

  // The metadata of block 10; null when absent or unreadable (`rc` says why).
  const ColorMetaData* Metadata(int* rc = nullptr) const;
  ColorMetaData* Metadata(int* rc = nullptr);
  // Flags words 0, policy 0, colour-space words 255, recommendation 2.
  void ResetAnalysis();
};

struct CachedLutData {
  std::shared_ptr<Tm3DLutsOutput> lut_3d;
  std::shared_ptr<Tm1DLutsPlusCSCOutput> lut_1d;
  std::shared_ptr<FP16UCSCOutput> ucsc;
};

struct CachedLayerStats {
  std::shared_ptr<CachedLayerData> layer;
  std::shared_ptr<CachedLutData> lut;
};

using CachedLayerMap = std::map<uint32_t, std::shared_ptr<CachedLayerStats>>;

class CachedDataManager {
 public:
  CachedDataManager() = default;
  virtual ~CachedDataManager() = default;
  CachedDataManager(const CachedDataManager&) = delete;
  CachedDataManager& operator=(const CachedDataManager&) = delete;

  virtual std::shared_ptr<CachedLayerData> GetLayer(uint32_t layer_id);
  virtual std::shared_ptr<CachedLutData> GetLut(uint32_t layer_id);
  virtual void CacheLayer(uint32_t layer_id, std::shared_ptr<CachedLayerData> layer);
  virtual void CacheLut(uint32_t layer_id, std::shared_ptr<CachedLutData> lut);
  virtual void DropCachedLut(uint32_t layer_id);
  virtual void DropCachedLayer(uint32_t layer_id);
  virtual void DropAllLayers();
  virtual void DropAllLuts();
  virtual CachedLayerMap GetLayerStack();

  // The shareable list's length, for the composer's diagnostics.
  size_t SharableCount();

 private:
  uint32_t sharable_limit_ = 16;
  std::mutex mutex_;
  CachedLayerMap layers_;
  std::vector<std::shared_ptr<CachedLayerStats>> sharable_luts_;
};

// This library's own cache factory (the exported entry point calls it).
CachedDataManager* CreateCachedDataManager();

}  // namespace lumcal
