/*
 * Turns typed payload descriptors into calls on the HDR tone-mapping core and holds the state
 * those calls share. SetProperty, GetProperty and Call each look the id up in their own table and
 * run the member function found there, which checks the descriptor before touching the record
 * behind it. Setters change params_, which the LUT, analysis and luminance handlers then read, so
 * tuning, panel and display data should be set before results are asked for. Two optional modules,
 * loaded when a display of kind 0 is described, supply better brightness figures. Init must run
 * before 3D LUTs are requested, and Release destroys the object itself.
 */
#include "hdr/hdr_algorithm.h"

#include <array>
#include <cmath>
#include <cstring>

#include "hdr/content_analysis.h"
#include "hdr/hdr_modules.h"
#include "hdr/hdr_xml.h"
#include "hdr/hist_curve.h"
#include "hdr/tone_mapping_luts.h"
#include "tdmx/log_level.h"

namespace TMC {
namespace {

constexpr const char* kLogClass = "HdrAlgorithm";
// The one refusal code used here for unknown ids, bad descriptors and failed XML export. Codes
// coming back from the core or from the backlight adapter are passed on unchanged instead.
constexpr int kInvalid = -22;
constexpr uint32_t kTmBlockMask = 0x37;
// Bare module name without prefix or suffix. The load failure message prints it as
// libglowmeter_bridge.so.
constexpr char kBacklightModule[] = "glowmeter_bridge";
constexpr char kHbmModule[] = "panel_peak_mode";

// Reinterprets the integer address in the payload as a pointer to T and checks nothing. Before
// dereferencing the result, a caller must have compared the size with sizeof(T) and ruled out a
// zero address.
template <typename T>
T* Record(const HdrPropertyPayload& payload) {
  return reinterpret_cast<T*>(static_cast<uintptr_t>(payload.data));
}

// Used by the Call handlers, whose two descriptors carry their own types apart from the call id.
// Property handlers are picked by payload.type, so the type is already settled there and they test
// only size and address.
bool Matches(const HdrPropertyPayload& payload, uint32_t type, size_t size) {
  return payload.type == type && payload.size == size && payload.data != 0;
}

}  // namespace

// Defaults are filled in here rather than in Init, so properties can be read and set on an object
// that is not yet initialised. An id is accepted only in the directions it is listed for:
// HdrProperty_Xml is in both property tables, while HdrProperty_PanelParameters can be set but not
// read.
HdrAlgorithm::HdrAlgorithm() {
  params_ = TMParams_perCase{};
  set_default_vals(params_);
  set_default_perSource(per_source_);
  getters_ = {{HdrProperty_Version, &HdrAlgorithm::GetVersion},
              {HdrProperty_Capabilities, &HdrAlgorithm::GetCapabilities},
              {HdrProperty_Xml, &HdrAlgorithm::GetHdrXml},
              {HdrProperty_DynMetaDataValidation, &HdrAlgorithm::GetHdrDynMetaDataValidation},
              {HdrProperty_VsifPacket, &HdrAlgorithm::GetHdrVsifPacket},
              {HdrProperty_BacklightLuminance, &HdrAlgorithm::GetBacklightLuminance}};
  setters_ = {{HdrProperty_Xml, &HdrAlgorithm::SetXMLParameters},
              {HdrProperty_PanelParameters, &HdrAlgorithm::SetPanelParameters},
              {HdrProperty_TmFeatureControl, &HdrAlgorithm::ControlTmFeature},
              {HdrProperty_DisplayInfo, &HdrAlgorithm::SetDisplayInfo}};
  calls_ = {{HdrCall_Tm3DLuts, &HdrAlgorithm::ToneMapping3DLuts},
            {HdrCall_Tm1DLutsPlusCSC, &HdrAlgorithm::ToneMapping1DLuts},
            {HdrCall_CheckMetadata, &HdrAlgorithm::AnalyzeMetadata},
            {HdrCall_TmFP16UCSC, &HdrAlgorithm::ToneMappingUcscFP16}};
}

// Runs at the end of Release through delete this, when both modules have been unloaded once
// already, so Unload has to accept a module that is no longer loaded.
HdrAlgorithm::~HdrAlgorithm() {
  backlight_module_.Unload();
  hbm_module_.Unload();
}

int HdrAlgorithm::Init() {
  // One allocation holds three equal planes back to back, which ToneMapping3DLuts splits again.
  // Calling Init a second time replaces the buffer and frees the former one.
  lut_planes_ = std::make_unique<float[]>(3 * kLut3DEntries);
  TDMX_LOGI(kLogClass, "HDR Tone Mapper Version: [branch, minor, patch] = [%f, %u, %u]\n",
            static_cast<double>(version_.branch), version_.minor, version_.patch);
  return 0;
}

// Takes everything down in dependency order and then deletes the object, so the caller's pointer
// is dead once this returns. Objects obtained from a module are destroyed before that module is
// unloaded, because their code lives in the library and the destroy call would otherwise jump into
// unmapped memory.
int HdrAlgorithm::Release() {
  lut_planes_.reset();
  if (params_.backlight_adapter != nullptr) {
    params_.backlight_adapter->Deinit();
    params_.backlight_adapter->Destroy();
    params_.backlight_adapter = nullptr;
  }
  backlight_module_.Unload();
  if (params_.hbm_interface != nullptr) {
    if (hbm_factory_ != nullptr) {
      hbm_factory_->Destroy(params_.hbm_interface);
    } else {
      TDMX_LOGE(kLogClass, "Invalid factory, potential un-freed memory");
    }
    params_.hbm_interface = nullptr;
  }
  // The factory pointer also comes from the HBM module, so it is cleared before the unload and
  // cannot dangle.
  hbm_factory_ = nullptr;
  hbm_module_.Unload();
  delete this;
  return 0;
}

int HdrAlgorithm::SetProperty(const HdrPropertyPayload& payload) {
  auto it = setters_.find(payload.type);
  if (it == setters_.end()) {
    TDMX_LOGV(kLogClass, "no found Property!\n");
    return kInvalid;
  }
  // Handlers take a mutable descriptor while the caller's is const. The copy covers the descriptor
  // only; the record it points to is still the caller's own.
  HdrPropertyPayload copy = payload;
  return (this->*(it->second))(copy);
}

int HdrAlgorithm::GetProperty(HdrPropertyPayload& payload) {
  auto it = getters_.find(payload.type);
  if (it == getters_.end()) {
    TDMX_LOGV(kLogClass, "no found Property!\n");
    return kInvalid;
  }
  return (this->*(it->second))(payload);
}

int HdrAlgorithm::Call(HdrCall call, const HdrPropertyPayload& in, HdrPropertyPayload& out) {
  auto it = calls_.find(call);
  if (it == calls_.end()) {
    TDMX_LOGV(kLogClass, "no found Property!\n");
    return kInvalid;
  }
  return (this->*(it->second))(in, out);
}

int HdrAlgorithm::GetVersion(HdrPropertyPayload& payload) {
  if (payload.size != sizeof(HdrLibVersion)) {
    TDMX_LOGV(kLogClass, "invalid version input argument!\n");
    return kInvalid;
  }
  if (payload.data == 0) {
    TDMX_LOGV(kLogClass, "invalid payload is nullptr");
    return kInvalid;
  }
  *Record<HdrLibVersion>(payload) = version_;
  return 0;
}

int HdrAlgorithm::GetCapabilities(HdrPropertyPayload& payload) {
  if (payload.size != sizeof(HdrLibCapabilities) || payload.data == 0) {
    TDMX_LOGV(kLogClass, "invalid version input argument!\n");
    return kInvalid;
  }
  HdrLibCapabilities caps{};
  caps.tm_block_mask = kTmBlockMask;
  caps.color_feature_1 = 1;
  // Asked anew on each query, so the answer follows the state of the HDR10+ module at that moment,
  // unlike the constant entries around it.
  caps.hdr10plus = Hdr10PlusModule::GetHdr10PlusModule().initialized() ? 1 : 0;
  caps.color_feature_5 = 1;
  *Record<HdrLibCapabilities>(payload) = caps;
  return 0;
}

// Works in two steps. With a zero address nothing is written and the positive return value is the
// size the XML needs; with a buffer of payload.size bytes the text is written and success is 0. A
// caller must therefore not take a positive result of the first step for an error.
int HdrAlgorithm::GetHdrXml(HdrPropertyPayload& payload) {
  if (payload.data == 0) {
    int size = HDR_save_tone_mapping_xml(&params_, &predict_curve_, nullptr, 0);
    if (size <= 0) {
      TDMX_LOGE(kLogClass, "failed to get HDR lib's XML size (error: %d)\n", size);
      return kInvalid;
    }
    return size;
  }
  int rc =
      HDR_save_tone_mapping_xml(&params_, &predict_curve_, Record<char>(payload), payload.size);
  if (rc <= 0) {
    TDMX_LOGE(kLogClass, "failed to get HDR lib XML (error: %d)\n", rc);
    return kInvalid;
  }
  return 0;
}

// Separates a malformed request from a negative verdict. Missing bytes for a usable length return
// kInvalid, whereas metadata that is too long, or a module that is not initialised, returns 0 with
// valid set to 0.
int HdrAlgorithm::GetHdrDynMetaDataValidation(HdrPropertyPayload& payload) {
  if (payload.size != sizeof(DynMetaDataCheck) || payload.data == 0) {
    TDMX_LOGV(kLogClass, "invalid payload size for dynamic meta data\n");
    return kInvalid;
  }
  auto* check = Record<DynMetaDataCheck>(payload);
  if (check->length > 0 && check->length < kDynamicMetaDataMax && check->bytes == nullptr) {
    return kInvalid;
  }
  // Cleared before the early return below, so a stale value from the caller cannot be read as a
  // verdict.
  check->valid = 0;
  if (check->length >= kDynamicMetaDataMax ||
      !Hdr10PlusModule::GetHdr10PlusModule().initialized()) {
    return 0;
  }
  check->valid = CheckDynamicMetadata(check->bytes, check->length) ? 1 : 0;
  return 0;
}

int HdrAlgorithm::GetHdrVsifPacket(HdrPropertyPayload& payload) {
  if (payload.size != sizeof(HdrVsifRequest) || payload.data == 0) {
    TDMX_LOGE(kLogClass, "invalid len for vsifpacket\n");
    return kInvalid;
  }
  Hdr10PlusModule& module = Hdr10PlusModule::GetHdr10PlusModule();
  if (!module.initialized()) {
    return kInvalid;
  }
  return module.generate_vsif_packet(Record<void>(payload));
}

// Tries three sources in falling order of preference: the HBM interface while that mode is active,
// then the backlight adapter, then a straight line through the panel's maximum luminance. Only the
// nits field of the caller's query is written.
int HdrAlgorithm::GetBacklightLuminance(HdrPropertyPayload& payload) {
  if (payload.size > sizeof(BacklightLuminanceQuery) ||
      payload.size < sizeof(BacklightLuminanceQuery) || payload.data == 0) {
    TDMX_LOGV(kLogClass, "invalid len for BackLightLevel payload\n");
    return kInvalid;
  }
  auto* query = Record<BacklightLuminanceQuery>(payload);
  if (params_.hbm_interface != nullptr && params_.hbm_interface->IsHbmActive() != 0) {
    query->nits = params_.hbm_interface->HbmNits();
    TDMX_LOGV(kLogClass, "get nits for HBM mode %f", static_cast<double>(query->nits));
    return 0;
  }
  if (params_.backlight_adapter != nullptr) {
    // Request and reply live on the stack and are passed by address, which is enough because they
    // are needed only for the duration of this call.
    BlAdaptBackLight request{params_.used_APL, query->level, 1};
    BlAdaptResult reply{};
    HdrPropertyPayload in{sizeof(request), kBlAdaptQueryType,
                          reinterpret_cast<uintptr_t>(&request)};
    HdrPropertyPayload out{sizeof(reply), kBlAdaptResultType, reinterpret_cast<uintptr_t>(&reply)};
    int rc = params_.backlight_adapter->Call(0, in, out);
    // An adapter error is returned as it is, with query->nits left untouched; there is no fall
    // back to the linear estimate.
    if (rc != 0) {
      TDMX_LOGE(kLogClass, "failed to calculate nits\n");
      return rc;
    }
    TDMX_LOGV(kLogClass, "screen coverage percentage %d%% backlight %d nits %f hdr %d",
              reply.coverage_percent, reply.backlight, static_cast<double>(reply.nits), 1);
    query->nits = reply.nits;
    return 0;
  }
  // With a panel maximum of 500, level 128 of 256 gives 500 * 128 / 256 = 250 nits. A max_level of
  // 0 would divide by zero, so -1 is stored to mark an unknown brightness while the call still
  // returns 0.
  query->nits =
      query->max_level == 0 ? -1.0f : params_.panel_max_luminance * query->level / query->max_level;
  TDMX_LOGV(kLogClass,
            "default linear interpolation method for panel real-time brightness estimation.\n");
  return 0;
}

// Copies the bypass choices back into params_ after a reset. They are kept in separate members
// because params_ is rebuilt whenever a configuration is set.
void HdrAlgorithm::ApplyOverrides() {
  params_.bypass_adaptive_tm = override_bypass_adaptive_tm_;
  params_.bypass_sdr_dimming = override_bypass_sdr_dimming_;
  params_.bypass_ambient_hdr = override_bypass_ambient_hdr_;
  TDMX_LOGI(kLogClass,
            "Override enablement signals - bypass adaptive TM: %d, bypass sdr dimming: %d, bypass "
            "Ambient Hdr %d\n",
            override_bypass_adaptive_tm_, override_bypass_sdr_dimming_,
            override_bypass_ambient_hdr_);
}

// Replaces the whole tuning instead of merging into it: params_ returns to defaults, the display's
// own fields are put back, and only then is the text parsed. Panel values set earlier through
// SetPanelParameters are lost as well and must be sent again. A parse error does not bring the
// former tuning back.
int HdrAlgorithm::SetXMLParameters(HdrPropertyPayload& payload) {
  if (payload.data == 0 || payload.size == 0) {
    return kInvalid;
  }
  // The interfaces held survive the reset: they belong to the display, not
  // to the tuning.
  BackLightAdapterInterface* adapter = params_.backlight_adapter;
  PanelHBMModeInterface* hbm = params_.hbm_interface;
  uint32_t display_id = params_.display_id, display_kind = params_.display_kind;
  params_ = TMParams_perCase{};
  set_default_vals(params_);
  params_.backlight_adapter = adapter;
  params_.hbm_interface = hbm;
  params_.display_id = display_id;
  params_.display_kind = display_kind;
  ApplyOverrides();
  const char* text = Record<const char>(payload);
  // Empty text is a valid request meaning defaults only. It differs from a zero address or zero
  // size, which is refused above before anything is reset.
  if (text[0] == '\0') {
    return 0;
  }
  int rc = HDR_load_tone_mapping_xml(text, payload.size, &params_);
  // The curve is built only after a clean load that asks for it, and only from a used_APL of 101
  // upwards; 100 skips it. From here on the result of genPredictCurve becomes the result of the
  // whole call.
  if (rc == 0 && params_.generate_predict_curve == 1 && params_.used_APL >= 101) {
    rc = genPredictCurve();
    TDMX_LOGI(kLogClass, "Called genPredictCurve()!");
  }
  return rc;
}

// A PQ frame of 1080 x 2400 under the brightest ambient light: its
// analysis gives the predict curve.
int HdrAlgorithm::genPredictCurve() {
  // Built on the first call and reused, since it depends on constants alone.
  static const auto histogram = [] {
    // A dim picture with some highlights.
    std::array<uint32_t, kHistogramBins> bins{};
    const double pixels = 1080.0 * 2400.0;
    double sum = 0;
    for (int code = 0; code < kHistogramBins; ++code) {
      // Each code gets a bell-shaped weight centred on 380 plus a small constant above 700. Code
      // 380 weighs 1, code 490 about 0.37, and at code 800 the bell has all but vanished, leaving
      // roughly 0.002 for the highlights.
      sum += std::exp(-std::pow((code - 380) / 110.0, 2)) + 0.002 * (code > 700);
    }
    for (int code = 0; code < kHistogramBins; ++code) {
      // Dividing by the sum scales the weights to the frame's 2,592,000 pixels. The cast drops
      // fractions, so the bins may add up to slightly less than that.
      bins[size_t(code)] = uint32_t(
          pixels * (std::exp(-std::pow((code - 380) / 110.0, 2)) + 0.002 * (code > 700)) / sum);
    }
    return bins;
  }();
  auto buffered = std::make_unique<DerivedBuffered>();
  *buffered = {};
  auto meta = std::make_unique<ColorMetaData>();
  *meta = {};
  meta->colorPrimaries = 9;
  meta->range = 1;
  meta->transfer = 16;
  meta->mastering.present = 1;
  meta->mastering.max_luminance = 1000;
  meta->mastering.min_luminance = 50;
  meta->content_light = {1, 1000, 400};
  HdrHistogram hist{histogram.data(), kHistogramBins, 1080, 2400};
  TmMetaDataInput input{};
  input.buffered = buffered.get();
  input.meta = meta.get();
  input.histogram = &hist;
  input.backlight = {255, 255};
  // The upper end of the configured ambient range stands in for a sensor reading, so the curve
  // depends on the tuning just loaded.
  input.als_lux = static_cast<int32_t>(params_.als_lux_max);
  input.als_valid = 1;
  HdrPropertyPayload in{sizeof(input), HdrProperty_AnalyzeMetadata,
                        reinterpret_cast<uintptr_t>(&input)};
  // The output is the pending slot inside the same buffered object that the input refers to, so
  // that object must outlive both the analysis and the curve step below.
  HdrPropertyPayload out{sizeof(DerivedContentParams), HdrProperty_ProcessedMetadata,
                         reinterpret_cast<uintptr_t>(&buffered->pending)};
  if (int rc = AnalyzeMetadata(in, out); rc != 0) return rc;
  return ToneMapping_alsPredictCurve(buffered->pending, predict_curve_, params_);
}

int HdrAlgorithm::SetPanelParameters(HdrPropertyPayload& payload) {
  if (payload.data == 0 || payload.size != sizeof(PanelCharacteristics)) {
    return kInvalid;
  }
  return panel_HDMI_sink_load(*Record<const PanelCharacteristics>(payload), params_);
}

// Stores each choice twice, in params_ for immediate effect and in the override member so that it
// survives the next SetXMLParameters. The sense is inverted on the way: enable 0 becomes bypass 1.
// An unknown feature is refused with nothing changed.
int HdrAlgorithm::ControlTmFeature(HdrPropertyPayload& payload) {
  if (payload.data == 0 || payload.size != sizeof(TmFeatureControl)) {
    return kInvalid;
  }
  const auto* control = Record<const TmFeatureControl>(payload);
  uint8_t bypass = control->enable ? 0 : 1;
  switch (control->feature) {
    case TmFeature_AdaptiveToneMapping:
      params_.bypass_adaptive_tm = override_bypass_adaptive_tm_ = bypass;
      if (bypass) {
        TDMX_LOGI(kLogClass,
                  "Bypass adaptive tone mapping enabled. All enablement signals set by the loaded "
                  "configuration are deactivated and ignored\n");
      } else {
        TDMX_LOGI(kLogClass,
                  "Bypass adaptive tone mapping disabled. Adaptive tone mapping behavior will "
                  "follow enablement signals set by loaded configuration\n");
      }
      break;
    case TmFeature_SdrDimming:
      params_.bypass_sdr_dimming = override_bypass_sdr_dimming_ = bypass;
      break;
    case TmFeature_AmbientHdr:
      params_.bypass_ambient_hdr = override_bypass_ambient_hdr_ = bypass;
      break;
    default:
      TDMX_LOGE(kLogClass, "Invalid TM feature %d", static_cast<int>(control->feature));
      return kInvalid;
  }
  return 0;
}

// Gives up both interfaces while their modules stay loaded, so a later display can reuse the
// libraries. The flag selects how the HBM interface is given back, through the factory or by its
// own Release. Clearing the pointers makes GetBacklightLuminance fall through to the linear
// estimate.
void HdrAlgorithm::DropLuminanceInterfaces(bool through_factory) {
  if (params_.backlight_adapter != nullptr) {
    params_.backlight_adapter->Deinit();
    params_.backlight_adapter->Destroy();
    params_.backlight_adapter = nullptr;
  }
  if (params_.hbm_interface != nullptr) {
    if (through_factory && hbm_factory_ != nullptr) {
      hbm_factory_->Destroy(params_.hbm_interface);
    } else {
      params_.hbm_interface->Release();
    }
    params_.hbm_interface = nullptr;
  }
}

PanelHBMModeFactoryIntf* HdrAlgorithm::GetPanelHBMModeFactoryIntf() {
  // Loads only when needed. If a later step fails the module stays loaded, so the next attempt
  // repeats just the symbol lookup.
  if (!hbm_module_.Loaded() && !hbm_module_.Load(kHbmModule)) {
    TDMX_LOGI(kLogClass, "failed to load lib%s.so\n", kHbmModule);
    return nullptr;
  }
  auto get_factory = reinterpret_cast<GetPanelHBMModeFactoryIntfFn>(
      hbm_module_.GetProc("GetPanelHBMModeFactoryIntf"));
  if (get_factory == nullptr) {
    TDMX_LOGI(kLogClass, "failed to retrieve GetPanelHBMModeFactoryIntf symbol\n");
    return nullptr;
  }
  PanelHBMModeFactoryIntf* factory = get_factory();
  if (factory == nullptr) {
    TDMX_LOGI(kLogClass, "failed to create hbm factory interface\n");
  }
  return factory;
}

// Rebinds the object to a display. The old interfaces go first because they were created for the
// previous panel. Failing to obtain a module, adapter or factory is logged but still returns 0, as
// brightness can be estimated without them.
int HdrAlgorithm::SetDisplayInfo(HdrPropertyPayload& payload) {
  if (payload.data == 0 || payload.size != sizeof(HdrDisplayInfo)) {
    TDMX_LOGE(kLogClass, "invalid info %p, len %u", Record<void>(payload), payload.size);
    return kInvalid;
  }
  const auto* info = Record<const HdrDisplayInfo>(payload);
  DropLuminanceInterfaces(false);
  params_.display_id = info->display_id;
  params_.display_kind = info->display_kind;
  // Other kinds of display keep only their id and kind and run without either interface.
  if (info->display_kind != 0) {
    return 0;
  }
  const char* panel_name = info->panel_name != nullptr ? info->panel_name : "";
  if (!backlight_module_.Loaded() && !backlight_module_.Load(kBacklightModule)) {
    TDMX_LOGE(kLogClass, "failed to load lib%s.so\n", kBacklightModule);
  } else {
    auto get_adapter = reinterpret_cast<GetBackLightAdapterInterfaceFn>(
        backlight_module_.GetProc("GetBackLightAdapterInterface"));
    if (get_adapter == nullptr) {
      TDMX_LOGE(kLogClass, "failed to retrieve GetBackLightAdapterInterface symbol\n");
    } else {
      BackLightAdapterInterface* adapter = get_adapter(panel_name);
      if (adapter == nullptr) {
        TDMX_LOGE(kLogClass, "failed to create bl interface for %s\n", panel_name);
        return 0;
      }
      if (adapter->Init() != 0) {
        TDMX_LOGE(kLogClass, "failed to initialize bl interface\n");
        // An adapter whose Init failed is still owned here, so it is torn down on the spot;
        // params_ only ever receives an initialised one.
        adapter->Deinit();
        adapter->Destroy();
      } else {
        params_.backlight_adapter = adapter;
      }
    }
  }
  // The factory is kept across displays and looked up again only if earlier attempts gave none.
  if (hbm_factory_ == nullptr) {
    hbm_factory_ = GetPanelHBMModeFactoryIntf();
    if (hbm_factory_ == nullptr) {
      TDMX_LOGE(kLogClass, "Invalid PanelHBMModeFactoryIntf factory");
      return 0;
    }
  }
  params_.hbm_interface = hbm_factory_->Create(panel_name);
  TDMX_LOGI(kLogClass, "created panelHBMIntf %p", static_cast<void*>(params_.hbm_interface));
  return 0;
}

int HdrAlgorithm::ToneMapping3DLuts(const HdrPropertyPayload& in, HdrPropertyPayload& out) {
  if (!Matches(in, HdrProperty_TmLutsInput, sizeof(TmLutsInput)) ||
      !Matches(out, HdrProperty_TmLutsOutput, sizeof(Tm3DLutsOutput))) {
    return kInvalid;
  }
  if (lut_planes_ == nullptr) {
    TDMX_LOGE(kLogClass, "no working planes: the library is not initialised\n");
    return kInvalid;
  }
  // The offsets 0, one and two times kLut3DEntries match the allocation in Init. An object has a
  // single set of planes, so its 3D LUT calls should not overlap.
  float* planes[3] = {lut_planes_.get(), lut_planes_.get() + kLut3DEntries,
                      lut_planes_.get() + 2 * kLut3DEntries};
  return ToneMapping_3DLuts(*Record<const TmLutsInput>(in), *Record<Tm3DLutsOutput>(out), params_,
                            planes);
}

int HdrAlgorithm::ToneMapping1DLuts(const HdrPropertyPayload& in, HdrPropertyPayload& out) {
  if (!Matches(in, HdrProperty_TmLutsInput, sizeof(TmLutsInput)) ||
      !Matches(out, HdrProperty_TmLutsOutput, sizeof(Tm1DLutsPlusCSCOutput))) {
    return kInvalid;
  }
  return ToneMapping_1DLuts(*Record<const TmLutsInput>(in), *Record<Tm1DLutsPlusCSCOutput>(out),
                            params_);
}

// Serves outside callers through Call and also genPredictCurve, which builds the same descriptors
// so that both take one checked path. The two pointers inside the input record need a test of
// their own, since a matching descriptor says nothing about them.
int HdrAlgorithm::AnalyzeMetadata(const HdrPropertyPayload& in, HdrPropertyPayload& out) {
  if (!Matches(in, HdrProperty_AnalyzeMetadata, sizeof(TmMetaDataInput))) {
    TDMX_LOGE(kLogClass,
              "Invalid input payload. Expected HdrProperty_AnalyzeMetadata payload type\n");
    return kInvalid;
  }
  if (!Matches(out, HdrProperty_ProcessedMetadata, sizeof(DerivedContentParams))) {
    TDMX_LOGE(kLogClass,
              "Invalid input payload. Expected HdrProperty_ProcessedMetadata payload type\n");
    return kInvalid;
  }
  const auto& input = *Record<const TmMetaDataInput>(in);
  if (input.meta == nullptr || input.buffered == nullptr) {
    TDMX_LOGE(kLogClass, "Invalid input payload. Metadata or buffered analysis missing\n");
    return kInvalid;
  }
  return ToneMapping_HistAnalysis(input, params_, *Record<DerivedContentParams>(out));
}

int HdrAlgorithm::ToneMappingUcscFP16(const HdrPropertyPayload& in, HdrPropertyPayload& out) {
  if (!Matches(in, HdrProperty_TmLutsInput, sizeof(TmLutsInput))) {
    TDMX_LOGE(kLogClass, "input payload is of incorrect size or type!\n");
    return kInvalid;
  }
  if (!Matches(out, HdrProperty_TmLutsOutput, sizeof(FP16UCSCOutput))) {
    TDMX_LOGE(kLogClass, "output payload is of incorrect size or type!\n");
    return kInvalid;
  }
  return Tonemapping_FP16Ucsc(*Record<const TmLutsInput>(in), *Record<FP16UCSCOutput>(out),
                              params_);
}

}  // namespace TMC

// The C linkage gives the symbol an unmangled name that can be looked up at run time. The caller
// owns the object and ends it with Release, not with delete.
extern "C" HdrLibInterface* GetHdrLibInterface() { return new TMC::HdrAlgorithm(); }
