#pragma once

// The outside dynamic-metadata and tone-mapping modules and the metadata
// validator. One instance of each wrapper exists per process, created while
// the library loads and read only afterwards. A module that is missing or
// fails its checks only disables its feature (initialized / ready 0).

#include <cstdint>

#include "hdr/hdr_records.h"
#include "hdr/shared_module.h"
#include "hdr/transforms.h"

namespace TMC {

struct TMParams_perCase;
struct TMParams_perSource;

inline constexpr float kModuleBranch = 256.0f;
inline constexpr uint32_t kHdr10PlusStructSize = 2604;
inline constexpr uint32_t kHdrVividStructSize = 1676;

struct DynamicGrid;

class Hdr10PlusModule : public HdrLib::SharedModule {
 public:
  using ParseAndDeriveFn = int (*)(const TmMetaDataInput*, const TMParams_perCase*,
                                   DerivedContentParams*);
  using ToneMappingCoreFn = int (*)(const TMParams_perCase*, const TMParams_perSource*,
                                    const ColorMetaData*, float**, DynamicGrid*, DerivedBuffered*);
  using GenerateVsifFn = int (*)(void* request);

  static Hdr10PlusModule& GetHdr10PlusModule();
  // The module from `name` ("hdrdynamic" for the process's instance).
  explicit Hdr10PlusModule(const char* name);

  bool initialized() const { return initialized_ != 0; }
  ToneMappingCoreFn tone_mapping_core_HDR10Plus = nullptr;
  ParseAndDeriveFn parse_and_derive = nullptr;
  GetModuleRevisionFn get_revision_hdrdynamic = nullptr;
  GenerateVsifFn generate_vsif_packet = nullptr;

 private:
  uint8_t initialized_ = 0;
};

class HDRVividModule : public HdrLib::SharedModule {
 public:
  using ParseAndDeriveFn = Hdr10PlusModule::ParseAndDeriveFn;
  using ToneMappingCoreFn = int (*)(const TMParams_perCase*, const TMParams_perSource*, float**,
                                    DynamicGrid*, DerivedBuffered*);
  using ToneMappingCoreHlgFn = int (*)(const TMParams_perCase*, const TMParams_perSource*, float**,
                                       DerivedBuffered*);

  static HDRVividModule& GetHDRVividModule();
  explicit HDRVividModule(const char* name);

  bool initialized() const { return initialized_ != 0; }
  ToneMappingCoreFn tone_mapping_core_HDRVivid = nullptr;
  ToneMappingCoreHlgFn tone_mapping_core_HDRVivid_hlg = nullptr;
  ParseAndDeriveFn parse_and_derive_hdrvivid = nullptr;
  ParseAndDeriveFn parse_and_derive_hdrvivid_hlg = nullptr;
  GetModuleRevisionFn get_revision_hdrvivid = nullptr;

 private:
  uint8_t initialized_ = 0;
};

}  // namespace TMC

class HdrAdaptiveModule : public HdrLib::SharedModule {
 public:
  static HdrAdaptiveModule& Get();
  explicit HdrAdaptiveModule(const char* name);
  ~HdrAdaptiveModule() override;

  bool ready() const { return ready_ != 0; }
  HdrLibInterface* interface() const { return ready_ ? interface_ : nullptr; }

 private:
  GetHdrAdaptiveTmInterfaceFn GetHdrAdaptiveTmInterface = nullptr;
  HdrLibInterface* interface_ = nullptr;
  uint8_t ready_ = 0;
};

namespace TMC {

// Accepts (valid = 1) metadata longer than 10 bytes whose first six bytes
// are the ITU-T T.35 header of HDR10+ or of HDR Vivid.
bool validate_dynamic_metadata(HDRDynamicMetaData& record);
// Copies `length` (< 1024) bytes into a cleared record and validates it.
bool CheckDynamicMetadata(const uint8_t* bytes, uint32_t length);

}  // namespace TMC

extern "C" {
// The revision the library reports to its modules: 1856, 0.
HDR_EXPORT int get_revision_hdr_core(uint32_t* revision, uint32_t* sub_revision);
}
