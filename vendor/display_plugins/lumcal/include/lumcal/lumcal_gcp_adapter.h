/*
 * Declares one class that the composer reaches through the LumcalIntf interface. A numeric id
 * selects a private handler from one table per kind of call, and the handler reads or fills a
 * typed payload. The handlers share the capabilities, blend state and layer cache held as members,
 * so call order matters: a get or an op works from what earlier sets left there.
 */
#pragma once

// The game colour adapter of liblumcal_gcp_adapter: gives game layers (SDR,
// layer type 3, on the VIG pipe) a 3D LUT and detail-enhancer settings from
// the outside module "scene_boost", and passes its local-tone-mapping
// ambient command to the composer's DPPS control. Same ids, records and
// blocks as the colour adapter; its own cache. One mutex per adapter.

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "composer/dpps_control.h"
#include "hdr/shared_module.h"
#include "lumcal/cached_data_manager.h"
#include "lumcal/game_lib.h"
#include "lumcal/lumcal_entry_points.h"
#include "lumcal/lumcal_records.h"

namespace lumcal {

class LumcalGcpAdapter : public LumcalIntf {
 public:
  LumcalGcpAdapter();
  // Runs Deinit when still initialised.
  ~LumcalGcpAdapter() override;

  int Init() override;
  int Deinit() override;
  int SetParameter(uint32_t param, const tdmx::GenericPayload& payload) override;
  int GetParameter(uint32_t param, tdmx::GenericPayload* payload) override;
  int ProcessOps(uint32_t op, const tdmx::GenericPayload& input,
                 tdmx::GenericPayload* output) override;

  // False while the set lacks id 1, so an empty set means unsupported. No lock is taken, so it
  // must not run while another thread changes the set.
  bool IsGCPSupported() const { return features_.count(kLumcalFeatureDetailEnhancer) != 0; }
  static uint32_t GetVersion() { return 0x10000; }

 private:
  using SetHandler = int (LumcalGcpAdapter::*)(const tdmx::GenericPayload& payload);
  using GetHandler = int (LumcalGcpAdapter::*)(tdmx::GenericPayload* payload);
  using OpHandler = int (LumcalGcpAdapter::*)(const tdmx::GenericPayload& input,
                                              tdmx::GenericPayload* output);

  int DeinitLocked();
  int InitGameLibInterface();
  void ReleaseGameLibInterface();

  int GetInterfaceDetails(tdmx::GenericPayload* payload);
  int GetSupportedColorFeatures(tdmx::GenericPayload* payload);
  int GetSupportedColorTransforms(tdmx::GenericPayload* payload);
  int GetLibraryConfig(tdmx::GenericPayload* payload);
  int QueryLibraryRequest(tdmx::GenericPayload* payload);
  int UpdateStatus(tdmx::GenericPayload* payload);
  int SetHwCapabilities(const tdmx::GenericPayload& payload);
  int SetLibraryConfig(const tdmx::GenericPayload& payload);
  int SetBlendInfo(const tdmx::GenericPayload& payload);
  int StageLayers(const tdmx::GenericPayload& payload);
  int DropLayers(const tdmx::GenericPayload& payload);
  int ResetStack(const tdmx::GenericPayload& payload);
  int SetDppsInterface(const tdmx::GenericPayload& payload);
  int RetrieveConfig(const tdmx::GenericPayload& input, tdmx::GenericPayload* output);

  int VigToneMap(uint32_t layer_id, const TmLutsInput& input, LumcalColorConfiguration& config);
  int Pack3dLutToConfig(const Tm3DLutsOutput& lut, LumcalColorConfiguration& config);
  int PackColorSpaceToConfig(const ColorMetaData* meta, LumcalColorConfiguration* config);
  int CopyLayer(CachedLayerData& cached, const LumcalLayerDetails& layer);
  bool ValidateLayerDataChanged(const LumcalLayerDetails& layer, const CachedLayerData& cached);

  // A std::mutex cannot be locked twice by one thread, so code that already holds it must not call
  // anything that locks it again.
  std::mutex mutex_;
  bool init_done_ = false;
  // Look ids up with find rather than operator[], which would insert a null member pointer for an
  // unknown id.
  std::map<uint32_t, GetHandler> get_table_;
  std::map<uint32_t, SetHandler> set_table_;
  std::map<uint32_t, OpHandler> op_table_;
  std::string interface_name_ = "OVT_GCP_Library";
  std::string config_id_ = "OVTGCP";
  std::set<uint32_t> features_;
  uint32_t de_version_ = 0;
  // The record has no member defaults, so the empty braces are what zero its fields.
  LumcalLutCapability lut_cap_{};
  LumcalDppsControl* dpps_ = nullptr;
  CachedDataManager* cache_ = nullptr;
  std::vector<uint8_t> last_blob_;
  bool library_request_ = false;
  // Code 0 matches none of the colour codes named in the records header, so a comparison with
  // those fails until a blend space is stored.
  LumcalColorSpaceInfo blend_cs_{0, 0};
  std::map<uint32_t, uint32_t> blend_gamma_table_;
  std::map<uint32_t, uint32_t> color_space_table_;
  // An object obtained from a shared module is usable only while the module stays loaded, so it
  // has to be released before the module is.
  HdrLib::SharedModule game_module_{nullptr};
  LumcalGameLib* game_lib_ = nullptr;
};

}  // namespace lumcal
