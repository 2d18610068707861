#pragma once

// The records that cross the HDR library's interface (HdrPropertyPayload and
// what it designates) and the interfaces of the outside modules it opens.
// Little-endian, natural alignment. Records without pointers have the same
// size on every build; records that carry a pointer have their stated size
// on the composer's 32-bit builds and the platform's size elsewhere, and
// every handler checks a descriptor's size against sizeof the record.

#include <cstddef>
#include <cstdint>
#include <vector>

struct HdrPropertyPayload {
  uint32_t size;  // bytes of the record `data` designates
  uint32_t type;  // an HdrProperty value
  uint64_t data;  // the record's address, zero-extended
};
static_assert(sizeof(HdrPropertyPayload) == 16);

enum HdrProperty : uint32_t {
  HdrProperty_Version = 0,
  HdrProperty_Capabilities = 1,
  HdrProperty_PanelParameters = 2,
  HdrProperty_TmLutsInput = 3,
  HdrProperty_TmLutsOutput = 4,
  HdrProperty_Xml = 6,
  HdrProperty_DynMetaDataValidation = 8,
  HdrProperty_VsifPacket = 9,
  HdrProperty_AnalyzeMetadata = 13,
  HdrProperty_ProcessedMetadata = 14,
  HdrProperty_TmFeatureControl = 15,
  HdrProperty_DisplayInfo = 16,
  HdrProperty_BacklightLuminance = 18,
};

enum HdrCall : uint32_t {
  HdrCall_Tm3DLuts = 0,
  HdrCall_Tm1DLutsPlusCSC = 1,
  HdrCall_CheckMetadata = 3,
  HdrCall_TmFP16UCSC = 4,
};

enum HDR_COLOR_SPACE : uint32_t {
  HDR_COLOR_SPACE_BT601 = 0,
  HDR_COLOR_SPACE_BT709 = 1,
  HDR_COLOR_SPACE_ADOBE_RGB = 2,
  HDR_COLOR_SPACE_DCI_P3 = 3,
  HDR_COLOR_SPACE_BT2020 = 4,
};
inline constexpr int kHdrColorSpaceCount = 5;

enum OUTPUT_GAMMA_SPACE : uint32_t {
  OUTPUT_GAMMA_LINEAR = 0,
  OUTPUT_GAMMA_2P2 = 1,
  OUTPUT_GAMMA_SRGB = 2,
  OUTPUT_GAMMA_BT709 = 3,
  OUTPUT_GAMMA_CUSTOM = 4,
};

enum SPECIFIED_SAMPLING_GRID : uint32_t {
  SAMPLING_GRID_UNIFORM = 0,
  SAMPLING_GRID_XVECTOR = 1,
  SAMPLING_GRID_CUSTOM = 2,
};

enum HDR_GAMUTCONVERSION : uint32_t {
  HDR_GAMUTCONVERSION_MATRIX = 1,
  HDR_GAMUTCONVERSION_GAMUT_ONLY = 2,
};

struct HdrLibVersion {
  float branch;
  uint32_t minor;
  uint32_t patch;
};
static_assert(sizeof(HdrLibVersion) == 12);

struct HdrLibCapabilities {
  uint32_t tm_block_mask;
  uint32_t reserved;
  uint8_t color_feature_1;
  uint8_t hdr10plus;
  uint16_t color_feature_5;
  uint32_t padding;
};
static_assert(sizeof(HdrLibCapabilities) == 16);

struct PanelCharacteristics {
  uint32_t panel_color_mode;  // HDR_COLOR_SPACE
  float peak_luminance;       // nits
  float black_level;          // nits
  uint32_t output_gamma;      // OUTPUT_GAMMA_SPACE
  float gamma_value;          // for OUTPUT_GAMMA_CUSTOM
};
static_assert(sizeof(PanelCharacteristics) == 20);

enum TmFeature : uint32_t {
  TmFeature_AdaptiveToneMapping = 0,
  TmFeature_SdrDimming = 1,
  TmFeature_AmbientHdr = 2,
};

struct TmFeatureControl {
  uint32_t feature;  // TmFeature
  uint8_t enable;
};
static_assert(sizeof(TmFeatureControl) == 8);

struct HdrDisplayInfo {
  uint32_t display_id;
  uint32_t display_kind;  // 0 the built-in panel
  const char* panel_name;
};

struct DynMetaDataCheck {
  uint8_t valid;  // output
  uint32_t length;
  const uint8_t* bytes;
#if UINTPTR_MAX == 0xFFFFFFFFu
  uint32_t unused;
#endif
};

struct BacklightLuminanceQuery {
  uint16_t level;
  uint16_t max_level;
  float nits;  // output
};
static_assert(sizeof(BacklightLuminanceQuery) == 8);

inline constexpr uint32_t kVsifRequestSize = 32;

// The request of HdrProperty_VsifPacket: the layer's dynamic metadata in,
// the HDR10+ vendor-specific infoframe's payload out.
struct HdrVsifRequest {
  uint32_t length;
  uint32_t reserved;
  const uint8_t* bytes;
  uint32_t reserved2;
  uint8_t multi_layer;  // the composer shows more than one layer
  std::vector<uint8_t> payload;
};

struct BackLightLevel {
  uint16_t level;
  uint16_t range;
};

inline constexpr size_t kDynamicMetaDataMax = 1024;

// The composer's per-layer colour metadata.
struct ColorMetaData {
  uint32_t colorPrimaries;
  uint32_t range;
  uint32_t transfer;
  uint32_t matrixCoefficients;
  struct {
    uint32_t present;
    uint32_t primaries[3][2];  // units of 0.00002
    uint32_t white_point[2];
    uint32_t max_luminance;  // nits
    uint32_t min_luminance;  // units of 0.0001 nit
  } mastering;
  struct {
    uint32_t present;
    uint32_t max_cll;
    uint32_t max_fall;
  } content_light;
  uint8_t color_remapping[1700];  // not read by the library
  uint8_t dynamicMetaDataValid;
  uint32_t dynamicMetaDataLen;
  uint8_t dynamicMetaDataPayload[kDynamicMetaDataMax];
};
static_assert(sizeof(ColorMetaData) == 2804);

inline constexpr int kHistogramBins = 1024;
inline constexpr int kMeanLogRatios = 24;
inline constexpr size_t kDynamicAnalysisArea = 1828;

// Flags of DerivedContentParams.
inline constexpr uint32_t kDerivedHistValid = 1u << 0;
inline constexpr uint32_t kDerivedStaticMetadata = 1u << 1;
inline constexpr uint32_t kDerivedHdr10Plus = 1u << 2;
inline constexpr uint32_t kDerivedPanelLuma = 1u << 3;
inline constexpr uint32_t kDerivedHdrVivid = 1u << 4;
inline constexpr uint32_t kDerivedAmbient = 1u << 5;

// The content analysis of one layer.
struct DerivedContentParams {
  uint32_t flags;
  float content_peak;  // nits
  float panel_luma;    // nits
  float log_panel_luma;
  float content_mean;  // nits
  float log_content_peak;
  float log_content_mean;
  uint8_t scene_change;
  uint8_t recalc;
  uint32_t histogram[kHistogramBins];
  uint32_t hist_count;
  float hist_mean;
  float mean_log_ratios[kMeanLogRatios];
  uint32_t hist_valid;
  uint8_t dynamic_area[kDynamicAnalysisArea];  // the outside modules' own
  uint32_t lut_update_needed;
  float als_step;
  uint32_t als_first;
  float als_lux;
  float als_filtered_lux;
  float als_filtered_log;
  uint32_t als_transition;
  float als_elapsed;  // ms
  uint32_t als_reversal;
  uint64_t als_timestamp;  // us
  float dg_apl_high, dg_apl_low;
  float dg_high, dg_low;
  float lift_low, lift_high;
};

// The luma histogram a layer's metadata points at.
struct HdrHistogram {
  const uint32_t* bins;
  uint32_t count;
  uint32_t width;
  uint32_t height;
};
static_assert(sizeof(DerivedContentParams) == 6136);

struct DerivedBuffered {
  DerivedContentParams active;
  DerivedContentParams pending;
};

struct TmLutsInput {
  ColorMetaData meta;
  uint32_t blend_gamut;
  uint32_t blend_gamma;
  uint32_t tm_direction;
  uint8_t apply_pcc;
  uint32_t lut_bit_depth;
  uint8_t custom_grid_allowed;
  uint8_t is_game_layer;
  BackLightLevel backlight;
  uint32_t reserved;
  uint8_t hdr_presence;
  float sdr_brightness_ratio;
  DerivedBuffered* derived;
};

struct TmMetaDataInput {
  DerivedBuffered* buffered;
  const ColorMetaData* meta;
  const void* histogram;
  BackLightLevel backlight;
  uint32_t unused;
  int32_t als_lux;
  uint8_t als_valid;
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(HdrDisplayInfo) == 12);
static_assert(sizeof(DynMetaDataCheck) == 16);
static_assert(sizeof(TmLutsInput) == 2848);
static_assert(sizeof(TmMetaDataInput) == 28);
static_assert(sizeof(HdrVsifRequest) == kVsifRequestSize);
#endif

inline constexpr int kLutGridPoints = 17;
inline constexpr int kLut3DEntries = kLutGridPoints * kLutGridPoints * kLutGridPoints;

struct Tm3DLutsOutput {
  uint32_t lut_size;
  uint32_t entries[kLut3DEntries][4];
  uint32_t grid_enable;
  uint32_t grid[kLutGridPoints][4];
  uint8_t custom_grid;
  uint32_t grid_bit_depth;
  uint32_t lut_bit_depth;
  uint32_t valid;
  uint32_t checksum;
  uint8_t unused[84];
};
static_assert(sizeof(Tm3DLutsOutput) == 78992);

struct Tm1DLutsPlusCSCOutput {
  uint16_t igc_length;
  uint32_t igc[256];
  uint8_t igc_enable;
  uint32_t igc_bit_depth;
  int32_t csc[3][3];
  uint16_t gc_length;
  uint32_t gc[256];
  uint8_t gc_enable;
  uint32_t gc_bit_depth;
  uint8_t igc_valid;
  uint8_t csc_enable;
  uint8_t gc_valid;
  uint32_t igc_checksum;
  uint32_t gc_checksum;
};
static_assert(sizeof(Tm1DLutsPlusCSCOutput) == 2120);

struct FP16UCSCOutput {
  uint8_t degamma_enable;
  uint32_t degamma_type;
  uint8_t csc_enable;
  struct alignas(4) {
    uint16_t rows[3][4];  // three FP16 coefficients and an FP16 offset
  } csc;
  uint16_t clamp[12];
  uint8_t gamma_enable;
  uint32_t gamma_type;
  uint32_t checksum;
};
static_assert(sizeof(FP16UCSCOutput) == 72);

// HDR10+ or HDR Vivid dynamic metadata as the validator sees it.
struct HDRDynamicMetaData {
  uint8_t valid;
  uint8_t metadata[kDynamicMetaDataMax];
  uint16_t length;
};

// The outside modules' interfaces; only the operations named are called.
struct BlAdaptBackLight {
  uint32_t coverage;  // screen coverage percent
  uint32_t level;     // backlight code
  uint8_t hdr;
};
static_assert(sizeof(BlAdaptBackLight) == 12);

struct BlAdaptResult {
  int32_t coverage_percent;
  int32_t backlight;
  float nits;
  uint32_t spare;
};
static_assert(sizeof(BlAdaptResult) == 16);

inline constexpr uint32_t kBlAdaptQueryType = 6;
inline constexpr uint32_t kBlAdaptResultType = 7;

class BackLightAdapterInterface {
 public:
  virtual int Init() = 0;
  virtual int Deinit() = 0;
  virtual int Reserved3() = 0;
  virtual void Destroy() = 0;
  virtual int Reserved5() = 0;
  virtual int Reserved6() = 0;
  virtual int Call(uint32_t call, const HdrPropertyPayload& in, HdrPropertyPayload& out) = 0;

 protected:
  ~BackLightAdapterInterface() = default;
};

class PanelHBMModeInterface {
 public:
  virtual int Reserved1() = 0;
  virtual void Release() = 0;
  virtual int IsHbmActive() = 0;
  virtual float HbmNits() = 0;

 protected:
  ~PanelHBMModeInterface() = default;
};

class PanelHBMModeFactoryIntf {
 public:
  virtual ~PanelHBMModeFactoryIntf() = default;
  virtual PanelHBMModeInterface* Create(const char* panel_name) = 0;
  virtual void Destroy(PanelHBMModeInterface* intf) = 0;
};

// The library object's slot layout, shared with the custom adaptive module.
class HdrLibInterface {
 public:
  virtual ~HdrLibInterface() = default;
  virtual int Init() = 0;
  virtual int Release() = 0;
  virtual int SetProperty(const HdrPropertyPayload& payload) = 0;
  virtual int GetProperty(HdrPropertyPayload& payload) = 0;
  virtual int Call(HdrCall call, const HdrPropertyPayload& in, HdrPropertyPayload& out) = 0;
};

extern "C" {
using GetBackLightAdapterInterfaceFn = BackLightAdapterInterface* (*)(const char* panel_name);
using GetPanelHBMModeFactoryIntfFn = PanelHBMModeFactoryIntf* (*)();
using GetHdrAdaptiveTmInterfaceFn = HdrLibInterface* (*)();
using GetHdrLibInterfaceFn = HdrLibInterface* (*)();
// Revision of an outside module: branch, minor, patch, structure size.
using GetModuleRevisionFn = int (*)(float* branch, uint32_t* minor, uint32_t* patch,
                                    uint32_t* struct_size);
}
