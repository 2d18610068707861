/*
 * Gives the composer and the adapters one vocabulary: a property or op id picks the call and a
 * record in the payload carries its data. Variable data hangs off the records as lists of blocks,
 * each an id plus a payload whose type the id implies. FindBlock and TakeBlock check presence,
 * type and count in one place. A layer comes in as LumcalLayerDetails and its verdict goes out in
 * LumcalLayerAnalysis.
 */
#pragma once

// The records the lumcal adapters exchange with the composer. Each travels
// as the element type of a tdmx::GenericPayload; records that hold library
// containers are only ever created in place and read, never byte-copied.

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "hdr/hdr_records.h"
#include "tdmx/generic_payload.h"

namespace lumcal {

// The id fixes the payload. In the colour adapter, 10 takes one LumcalLayerStack, 11 an array of
// one or more uint32_t layer ids, 13 one LumcalUpdateStatus created by the caller, and 12 ignores
// its payload.
enum LumcalProperty : uint32_t {
  kLumcalPropInterfaceDetails = 0,
  kLumcalPropHwCapabilities = 1,
  kLumcalPropDisplayCapabilities = 2,
  kLumcalPropSupportedColorFeatures = 3,
  kLumcalPropSupportedColorTransforms = 4,
  kLumcalPropTmFeatureControl = 5,
  kLumcalPropLibraryConfig = 6,
  kLumcalPropLibraryRequest = 7,
  kLumcalPropBlendInfo = 8,
  kLumcalPropTargetState = 9,
  kLumcalPropStageLayers = 10,
  kLumcalPropDropLayers = 11,
  kLumcalPropResetStack = 12,
  kLumcalPropUpdateStatus = 13,
  kLumcalPropDppsInterface = 127,
};

enum LumcalOp : uint32_t {
  kLumcalOpRetrieveConfig = 0,
};

// Block, feature and property ids are separate number spaces: 5 is the output colour space here
// but the 3D LUT in LumcalFeatureId. Never compare one kind with another.
enum LumcalDataBlockId : uint32_t {
  kLumcalDataHwLutCap = 1,
  kLumcalDataHwMatrixCap = 2,
  kLumcalDataHwDetailEnhancerCap = 3,
  kLumcalDataInputColorSpace = 4,
  kLumcalDataOutputColorSpace = 5,
  kLumcalDataPanelCaps = 7,
  kLumcalDataBacklightState = 8,
  kLumcalDataColorMetaData = 10,
  kLumcalDataMetadataStatus = 11,
  kLumcalData3DLutConfig = 12,
  kLumcalData1DCsc1DConfig = 13,
  kLumcalDataDeConfig = 14,
  kLumcalDataHdr10pVsifConfig = 16,
  kLumcalDataAlsState = 18,
};

enum LumcalPipeType : uint32_t {
  kLumcalPipeNone = 0,
  kLumcalPipeVig = 1,
  kLumcalPipeDma = 2,
};

enum LumcalFeatureId : uint32_t {
  kLumcalFeatureDetailEnhancer = 1,
  kLumcalFeatureIgc = 2,
  kLumcalFeatureCsc = 3,
  kLumcalFeatureGc = 4,
  kLumcalFeature3DLut = 5,
  kLumcalFeatureUcscIgc = 6,
  kLumcalFeatureUcscCsc = 7,
  kLumcalFeatureUcscGc = 8,
};

// Colour codes of ColorMetaData.
inline constexpr uint32_t kPrimariesBt709 = 1;
inline constexpr uint32_t kPrimariesBt2020 = 9;
inline constexpr uint32_t kTransferSmpte2084 = 16;
inline constexpr uint32_t kTransferHlg = 18;
inline constexpr uint32_t kColorSpaceNotSet = 255;
inline constexpr uint32_t kGameLayerType = 3;

struct LumcalDataBlock {
  uint32_t id = 0;
  tdmx::GenericPayload payload;
};
using LumcalDataBlockList = std::list<LumcalDataBlock>;

// Block 1.
struct LumcalLutCapability {
  uint32_t bit_depth;
  uint32_t dimension;
  uint32_t entries;
};
// Block 2.
struct LumcalMatrixCapability {
  uint32_t bit_depth;
  uint32_t width;
  uint32_t height;
};
// Blocks 4 and 5.
struct LumcalColorSpaceInfo {
  uint32_t primaries;
  uint32_t transfer;
};
// Block 7, units of 0.0001 nit.
struct LumcalPanelCaps {
  uint32_t peak_luminance;
  uint32_t black_level;
};
// Block 8.
struct LumcalBacklightState {
  uint32_t max_level;
  uint32_t reserved;
  uint32_t current_level;
  uint32_t reserved2;
};
// Block 11.
struct LumcalMetadataStatus {
  uint8_t valid;
  uint32_t kind;  // 1 validated dynamic metadata, 2 the other valid kind
};
// Block 12.
inline constexpr int kLumcal3DLutEntries = kLut3DEntries;
struct Lumcal3DLutConfig {
  uint32_t checksum;
  uint32_t reserved[2];
  uint32_t no_grid;
  uint32_t entry_count;
  uint32_t entries[kLumcal3DLutEntries][6];  // input R, G, B, output R, G, B
};
// Five header words (20 bytes) plus 4913 entries (17 cubed) of 24 bytes make 117932. A new field
// or another entry count stops the build here instead of silently shifting the layout.
static_assert(sizeof(Lumcal3DLutConfig) == 117932);
// Block 13.
struct Lumcal1DCsc1DConfig {
  bool valid;
  uint32_t checksum;
  bool igc_valid;
  uint32_t igc_checksum;
  std::vector<uint32_t> igc;
  bool csc_valid;
  std::vector<int64_t> csc;
  bool gc_valid;
  uint32_t gc_checksum;
  std::vector<uint32_t> gc;
};
// Block 16.
struct LumcalVsifConfig {
  bool valid;
  std::vector<uint8_t> payload;
};

struct LumcalFeatureEntry {
  uint32_t id = 0;  // a feature id, or a pipe type in the transform list
  LumcalDataBlockList blocks;
};

struct LumcalPipeCaps {
  LumcalPipeType pipe_type = kLumcalPipeNone;
  std::vector<LumcalFeatureEntry> features;
};

struct LumcalDisplayInfo {
  uint32_t display_type = 0;  // 1, 2 or 3
  uint32_t display_id = 0;
  std::string panel_name;
  std::vector<uint32_t> ids;
  LumcalDataBlockList blocks;
};

struct LumcalInterfaceDetails {
  std::string name;
  uint32_t interface_version = 0;
  uint32_t library_version = 0;
};

struct LumcalLibraryConfig {
  std::string config_id;
  std::vector<uint8_t> blob;
  uint32_t reserved = 0;
};

struct LumcalFeatureControl {
  std::string name;
  uint8_t enable = 0;
  uint32_t reserved = 0;
};

struct LumcalLayerDetails {
  std::string name;
  uint32_t layer_id = 0;
  uint32_t frame_width = 0;
  uint32_t frame_height = 0;
  uint32_t word24 = 0;
  uint32_t layer_type = 0;
  uint32_t word32 = 0;
  uint32_t word36 = 0;
  uint32_t word40 = 0;
  uint32_t word44 = 0;
  LumcalPipeType pipe_type = kLumcalPipeNone;
  // Staging copies this only when histogram_changed is set; without the flag the cached histogram
  // stays as it was.
  std::vector<uint32_t> histogram;
  bool histogram_changed = false;
  bool content_metadata_changed = false;
  LumcalDataBlockList blocks;  // block 10, the layer's ColorMetaData
  float layer_brightness = 1.0f;
  bool layer_brightness_changed = false;
  // Staging only tests whether this differs from the last value, so wrap-around does no harm. A
  // difference forces a recompute of an HDR layer that is already cached.
  uint32_t sequence = 0;
};
using LumcalLayerStack = std::vector<std::shared_ptr<LumcalLayerDetails>>;

// Stored in LumcalLayerAnalysis::status, whose default 0 already reads as refused; UpdateStatus
// therefore writes 2 before it analyses a layer.
enum LumcalUpdateRecommendation : uint32_t {
  kLumcalMetadataRefused = 0,
  kLumcalRecompute = 1,
  kLumcalNoRecompute = 2,
};

struct LumcalLayerAnalysis {
  uint32_t layer_id = 0;
  uint32_t status = 0;
  uint8_t reserved = 0;
  LumcalDataBlockList blocks;
};

struct LumcalUpdateStatus {
  // UpdateStatus reuses the element with a matching layer_id and appends one otherwise. Elements
  // of layers it skips are left untouched.
  std::vector<LumcalLayerAnalysis> layers;
  uint32_t reserved = 0;
};

struct LumcalColorConfiguration {
  bool locked = false;
  LumcalDataBlockList blocks;
};

// The first entry with `id`, read as one T: 0, or -22 when absent, the read's
// code, or -22 for a null record or a count other than 1.
template <typename T>
int FindBlock(const LumcalDataBlockList& blocks, uint32_t id, T*& out) {
  // Cleared here and on the failing paths, so after any code but kOk the caller holds no stale
  // pointer.
  out = nullptr;
  for (const LumcalDataBlock& block : blocks) {
    if (block.id != id) {
      continue;
    }
    uint32_t count = 0;
    int rc = block.payload.GetPayload(out, &count);
    if (rc != tdmx::kOk) {
      out = nullptr;
      return rc;
    }
    if (out == nullptr || count != 1) {
      out = nullptr;
      return tdmx::kInvalid;
    }
    return tdmx::kOk;
  }
  return tdmx::kInvalid;
}

// A readable block `id` is reused (`reused` set); else one is appended.
template <typename T>
int TakeBlock(LumcalDataBlockList& blocks, uint32_t id, T*& out, bool* reused = nullptr) {
  // A reused block keeps its old contents, so the caller has to overwrite them, as
  // UpdateStatusInternal does with valid and kind.
  if (FindBlock(blocks, id, out) == tdmx::kOk) {
    if (reused != nullptr) {
      *reused = true;
    }
    return tdmx::kOk;
  }
  if (reused != nullptr) {
    *reused = false;
  }
  // Appending to a std::list moves no other element, so records already handed out from other
  // blocks stay valid.
  LumcalDataBlock& block = blocks.emplace_back();
  block.id = id;
  int rc = block.payload.CreatePayload(out);
  // Without this, a failed create would leave an id with no readable record, and FindBlock would
  // stop at it.
  if (rc != tdmx::kOk) {
    blocks.pop_back();
  }
  return rc;
}

// Both halves are needed: primaries 9 with transfer 16 or 18 is HDR, while 9 with 4, or 1 with 16,
// is not.
inline bool IsHdr(const ColorMetaData& meta) {
  return meta.colorPrimaries == kPrimariesBt2020 &&
         (meta.transfer == kTransferSmpte2084 || meta.transfer == kTransferHlg);
}

}  // namespace lumcal
