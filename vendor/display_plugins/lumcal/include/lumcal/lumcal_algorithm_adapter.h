/*
 * Declares an adapter that is driven by numbered requests carrying generic payloads. Each of its
 * three payload calls, get, set and process, has a table of member functions keyed by number and a
 * handler type with the matching payload arguments. What the handlers work with lives in the
 * members: the HDR library and cache pointers, translation tables, hardware capabilities, and
 * blend and backlight state. Results leave as a LumcalColorConfiguration, which the tone-map and
 * packing methods receive by reference.
 */
#pragma once

// The colour and luminance adapter that liblumcal_algorithm_adapter hands to
// the composer: it tells the HDR tone-mapping library what the hardware,
// panel, blend space and backlight are, keeps each staged layer in its cache,
// decides which layers need a new colour configuration and produces it.
// One mutex serialises every call; the cache's own lock is taken only inside
// it (adapter, then cache).

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "hdr/hdr_records.h"
#include "lumcal/cached_data_manager.h"
#include "lumcal/lumcal_records.h"
#include "tdmx/generic_intf.h"
#include "tdmx/generic_payload.h"

namespace lumcal {

using LumcalIntf = tdmx::GenericIntf<uint32_t, uint32_t, tdmx::GenericPayload>;

// The mutex member makes the adapter neither copyable nor movable, so callers pass it around by
// pointer.
class LumcalAlgorithmAdapter : public LumcalIntf {
 public:
  using HdrLibFactory = HdrLibInterface* (*)();
  using CacheFactory = CachedDataManager* (*)();

  // The factories default to this library's own HDR library and cache.
  explicit LumcalAlgorithmAdapter(HdrLibFactory hdr_factory = nullptr,
                                  CacheFactory cache_factory = nullptr);
  // Releases neither hdr_lib_ nor cache_, since both are raw pointers; this is why Deinit has to
  // run before the delete.
  ~LumcalAlgorithmAdapter() override = default;

  int Init() override;
  int Deinit() override;
  int SetParameter(uint32_t param, const tdmx::GenericPayload& payload) override;
  int GetParameter(uint32_t param, tdmx::GenericPayload* payload) override;
  int ProcessOps(uint32_t op, const tdmx::GenericPayload& input,
                 tdmx::GenericPayload* output) override;

 private:
  using SetHandler = int (LumcalAlgorithmAdapter::*)(const tdmx::GenericPayload& payload);
  using GetHandler = int (LumcalAlgorithmAdapter::*)(tdmx::GenericPayload* payload);
  using OpHandler = int (LumcalAlgorithmAdapter::*)(const tdmx::GenericPayload& input,
                                                    tdmx::GenericPayload* output);
  using ToneMapRoutine = int (LumcalAlgorithmAdapter::*)(uint32_t layer_id, TmLutsInput& input,
                                                         LumcalColorConfiguration& config);

  struct LutCap {
    uint32_t bit_depth = 0, dimension = 0, entries = 0;
  };

  int InitHDRinterface();
  int InitCachedDataInterface();
  void ReleaseInterfaces();
  // Type, pointer and size travel separately here and in HdrSet and HdrCallInto, so the compiler
  // cannot check that they agree. The size has to be that of the record behind the pointer.
  int HdrGet(uint32_t type, void* data, uint32_t size);
  int HdrSet(uint32_t type, const void* data, uint32_t size);
  int HdrCallInto(HdrCall call, uint32_t in_type, const void* in, uint32_t in_size,
                  uint32_t out_type, void* out, uint32_t out_size);

  // Parameter handlers.
  int GetInterfaceDetails(tdmx::GenericPayload* payload);
  int GetSupportedColorFeatures(tdmx::GenericPayload* payload);
  int GetSupportedColorTransforms(tdmx::GenericPayload* payload);
  int GetLibraryConfig(tdmx::GenericPayload* payload);
  // This and UpdateStatus have the GetHandler signature: they receive no input payload and can
  // only answer from state the adapter already holds.
  int QueryLibraryRequest(tdmx::GenericPayload* payload);
  int UpdateStatus(tdmx::GenericPayload* payload);
  int SetHwCapabilities(const tdmx::GenericPayload& payload);
  int SetDisplayCapabilities(const tdmx::GenericPayload& payload);
  int SetTmFeatureControl(const tdmx::GenericPayload& payload);
  int SetLibraryConfig(const tdmx::GenericPayload& payload);
  int SetBlendInfo(const tdmx::GenericPayload& payload);
  int SetTargetState(const tdmx::GenericPayload& payload);
  int StageLayers(const tdmx::GenericPayload& payload);
  // DropLayers and ResetStack are actions, yet they have the SetHandler signature and so belong
  // with SetParameter rather than ProcessOps.
  int DropLayers(const tdmx::GenericPayload& payload);
  int ResetStack(const tdmx::GenericPayload& payload);
  // The one handler here with the OpHandler signature, taking a read-only input and filling a
  // separate output.
  int RetrieveConfig(const tdmx::GenericPayload& input, tdmx::GenericPayload* output);

  // Input and output have the same type, here and in PackColorSpaceToConfig, so swapped arguments
  // compile without a warning.
  int AddColorMapping(std::vector<LumcalFeatureEntry>& list, LumcalPipeType pipe,
                      LumcalColorSpaceInfo input, LumcalColorSpaceInfo output);
  int SetPanelCaps(const LumcalDisplayInfo& info);
  void InvalidateCachedData();

  // Staging and update analysis.
  int CopyCachedLayerData(CachedLayerData& cached, const LumcalLayerDetails& layer, bool is_hdr,
                          bool* changed);
  int UpdateStatusInternal(LumcalLayerAnalysis& analysis, CachedLayerData& layer,
                           uint32_t layer_id);
  void MarkForUpdate(LumcalLayerAnalysis& analysis, uint32_t layer_id);
  void ValidateDynMetaData(LumcalLayerAnalysis& analysis, LumcalMetadataStatus* status,
                           CachedLayerData& layer, const ColorMetaData& meta);
  void CheckMetadata(LumcalLayerAnalysis& analysis, LumcalMetadataStatus* status,
                     CachedLayerData& layer, uint32_t layer_id);

  // Retrieval and packing.
  int GetConfigFromCachedLut(const CachedLutData& lut, const ColorMetaData& meta, uint32_t layer_id,
                             LumcalColorConfiguration& config);
  int GetVsifHdrDynExtn(CachedLayerData& layer, const ColorMetaData& meta,
                        LumcalColorConfiguration& config);
  int GetConfigFromHdrAlgo(uint32_t layer_id, CachedLayerData& layer, const ColorMetaData& meta,
                           LumcalColorConfiguration& config);
  // The three tone-map methods share the ToneMapRoutine signature so that tone_map_table_ can hold
  // them; a changed parameter has to change in all three and in the alias.
  int DmaToneMap(uint32_t layer_id, TmLutsInput& input, LumcalColorConfiguration& config);
  int VigToneMap(uint32_t layer_id, TmLutsInput& input, LumcalColorConfiguration& config);
  int UcscToneMap(uint32_t layer_id, TmLutsInput& input, LumcalColorConfiguration& config);
  // The three Pack methods for results take the three record types that CachedLutData holds, so
  // they can serve fresh and cached results alike. Each reads its record as const and reports a
  // checksum through the pointer.
  int Pack1dLutToConfig(const Tm1DLutsPlusCSCOutput& lut, LumcalColorConfiguration& config,
                        uint32_t* checksum);
  int Pack3dLutToConfig(const Tm3DLutsOutput& lut, LumcalColorConfiguration& config,
                        uint32_t* checksum);
  int PackUcscToConfig(const FP16UCSCOutput& ucsc, LumcalColorConfiguration& config,
                       uint32_t* checksum);
  int PackColorSpaceToConfig(LumcalColorSpaceInfo input, LumcalColorSpaceInfo output,
                             LumcalColorConfiguration& config);

  HdrLibFactory hdr_factory_;
  CacheFactory cache_factory_;
  // Not recursive: code running inside a public call must neither lock it again nor call another
  // public method that does, or the thread deadlocks.
  std::mutex mutex_;
  bool init_done_ = false;
  // Look handlers up with find in these tables. Indexing with an unknown number would insert a
  // null member pointer, and calling through that is undefined.
  std::map<uint32_t, GetHandler> get_table_;
  std::map<uint32_t, SetHandler> set_table_;
  std::map<uint32_t, OpHandler> op_table_;
  HdrLibInterface* hdr_lib_ = nullptr;
  CachedDataManager* cache_ = nullptr;
  HdrLibVersion hdr_version_{};
  HdrLibCapabilities hdr_caps_{};
  bool ucsc_enabled_ = false;
  std::map<uint32_t, bool> tm_blocks_;
  // In these number-to-number maps, indexing with a missing key inserts 0, which cannot be told
  // from a real entry of 0.
  std::map<uint32_t, uint32_t> blend_gamma_table_;
  std::map<uint32_t, uint32_t> color_space_table_;
  std::map<uint32_t, uint32_t> output_gamma_table_;
  std::map<uint32_t, ToneMapRoutine> tone_map_table_;
  bool sdr_dimming_ = true;
  bool library_config_applied_ = false;
  // Both words start as kColorSpaceNotSet rather than 0, so an unset blend space stays distinct
  // from a space numbered 0.
  LumcalColorSpaceInfo blend_cs_{kColorSpaceNotSet, kColorSpaceNotSet};
  uint32_t display_type_ = 0;
  bool display_lists_id2_ = false;
  // Level and maximum are integers, so a ratio needs a conversion to float first: 2048 / 4095 is 0
  // in integer division but about 0.5001 in floating point. The maximum starts at 0 and cannot be
  // a divisor until it is set.
  uint16_t backlight_level_ = 0;
  uint16_t backlight_max_ = 0;
  float backlight_nits_ = 0.0f;
  bool hdr_present_ = false;
  bool blend_unsupported_ = false;
  std::vector<uint8_t> last_blob_;
  LutCap ucsc_igc_exp_{}, ucsc_csc_exp_{}, ucsc_gc_exp_{};
  LutCap dma_igc_{}, dma_gc_{};
  LumcalMatrixCapability dma_csc_{};
  uint32_t vig_de_version_ = 0;
  LutCap vig_3dlut_{};
  bool dma_ucsc_igc_ = false, dma_ucsc_csc_ = false, dma_ucsc_gc_ = false;
  bool vig_ucsc_igc_ = false, vig_ucsc_csc_ = false, vig_ucsc_gc_ = false;
  // Starts at the largest value, so a first reading of 0 still counts as a change.
  uint32_t als_ = UINT32_MAX;
};

}  // namespace lumcal
