#pragma once

// The HDR tone-mapping library object. The colour adapter creates it with
// GetHdrLibInterface, calls Init, configures it with properties and asks it
// for tone-mapping results with Call; Release ends it. No lock: the caller
// serialises every operation. Every refusal is -22, detected before any
// state changes.

#include <cstdint>
#include <map>
#include <memory>

#include "hdr/hdr_records.h"
#include "hdr/hdr_xml.h"
#include "hdr/shared_module.h"
#include "hdr/tm_params.h"
#include "hdr/transforms.h"

namespace TMC {

class HdrAlgorithm : public HdrLibInterface {
 public:
  HdrAlgorithm();
  ~HdrAlgorithm() override;

  int Init() override;
  // Frees everything, then deletes the object.
  int Release() override;
  int SetProperty(const HdrPropertyPayload& payload) override;
  int GetProperty(HdrPropertyPayload& payload) override;
  int Call(HdrCall call, const HdrPropertyPayload& in, HdrPropertyPayload& out) override;

  const TMParams_perCase& params() const { return params_; }

 private:
  using Handler = int (HdrAlgorithm::*)(HdrPropertyPayload& payload);
  using CallHandler = int (HdrAlgorithm::*)(const HdrPropertyPayload& in, HdrPropertyPayload& out);

  int GetVersion(HdrPropertyPayload& payload);
  int GetCapabilities(HdrPropertyPayload& payload);
  int GetHdrXml(HdrPropertyPayload& payload);
  int GetHdrDynMetaDataValidation(HdrPropertyPayload& payload);
  int GetHdrVsifPacket(HdrPropertyPayload& payload);
  int GetBacklightLuminance(HdrPropertyPayload& payload);
  int SetXMLParameters(HdrPropertyPayload& payload);
  int SetPanelParameters(HdrPropertyPayload& payload);
  int ControlTmFeature(HdrPropertyPayload& payload);
  int SetDisplayInfo(HdrPropertyPayload& payload);
  int ToneMapping3DLuts(const HdrPropertyPayload& in, HdrPropertyPayload& out);
  int ToneMapping1DLuts(const HdrPropertyPayload& in, HdrPropertyPayload& out);
  int AnalyzeMetadata(const HdrPropertyPayload& in, HdrPropertyPayload& out);
  int ToneMappingUcscFP16(const HdrPropertyPayload& in, HdrPropertyPayload& out);

  int genPredictCurve();
  void ApplyOverrides();
  void DropLuminanceInterfaces(bool through_factory);
  PanelHBMModeFactoryIntf* GetPanelHBMModeFactoryIntf();

  TMParams_perCase params_{};
  TMParams_perSource per_source_{};
  PredictCurve predict_curve_{};
  uint8_t override_bypass_adaptive_tm_ = 0;
  uint8_t override_bypass_sdr_dimming_ = 0;
  uint8_t override_bypass_ambient_hdr_ = 0;
  std::unique_ptr<float[]> lut_planes_;
  HdrLibVersion version_{256.0f, 1, 2};
  std::map<uint32_t, Handler> getters_;
  std::map<uint32_t, Handler> setters_;
  std::map<uint32_t, CallHandler> calls_;
  HdrLib::SharedModule backlight_module_{nullptr};
  HdrLib::SharedModule hbm_module_{nullptr};
  PanelHBMModeFactoryIntf* hbm_factory_ = nullptr;
};

}  // namespace TMC

extern "C" {
// A new library object on every call; its Release ends it.
HDR_EXPORT HdrLibInterface* GetHdrLibInterface();
}
