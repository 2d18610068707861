#pragma once

// The three LUT calls of the HDR library and the 3D LUT pipelines they
// select. A pipeline fills the three working planes (kLut3DEntries floats
// each) with the sampling grid, transforms them and leaves them scaled to
// 0..2^lut_bit_depth - 1. The pipelines are exported with C++ linkage for
// the outside tone-mapping modules.

#include <cstdint>

#include "hdr/hdr_records.h"
#include "hdr/tm_params.h"
#include "hdr/transforms.h"

namespace TMC {

// The non-uniform grid an adaptive path chose: red, green, blue position
// and a spare word per point.
struct DynamicGrid {
  uint32_t grid[kLutGridPoints][4];
  uint8_t valid;
  uint32_t bit_depth;
};

// The blending gamma spaces (BlendedGammaSpace).
enum BlendGamma : uint32_t {
  BLEND_GAMMA_PQ = 0,
  BLEND_GAMMA_HLG = 1,
  BLEND_GAMMA_2P2 = 2,
  BLEND_GAMMA_SRGB = 3,
  BLEND_GAMMA_BT709 = 4,
};

// Input kinds of the 3D call: the SDR kinds of TMParams_perSource plus
// these two.
inline constexpr uint32_t kInputKindPq = 16;
inline constexpr uint32_t kInputKindHlg = 18;

// `planes` points at three planes of kLut3DEntries floats.
int ToneMapping_3DLuts(const TmLutsInput& input, Tm3DLutsOutput& output,
                       const TMParams_perCase& params, float** planes);
int ToneMapping_1DLuts(const TmLutsInput& input, Tm1DLutsPlusCSCOutput& output,
                       const TMParams_perCase& params);
int Tonemapping_FP16Ucsc(const TmLutsInput& input, FP16UCSCOutput& output,
                         const TMParams_perCase& params);

// The built-in tables of the 1D call (256 entries each): the IGC table of
// an SDR input kind (0..3, 12-bit output) and the GC table of a blend gamma
// (2..4, 10-bit output).
const uint16_t* IgcTable(uint32_t input_kind);
const uint16_t* GcTable(uint32_t blend_gamma);

}  // namespace TMC

HDR_EXPORT int lut3d_process(const TMC::TMParams_perCase& params, TMC::TMParams_perSource& record,
                             const ColorMetaData* meta, DerivedBuffered* derived, float** planes,
                             TMC::DynamicGrid& grid);
HDR_EXPORT int HLG_lut3d_process(const TMC::TMParams_perCase& params,
                                 TMC::TMParams_perSource& record, const ColorMetaData* meta,
                                 DerivedBuffered* derived, float** planes, TMC::DynamicGrid& grid);
HDR_EXPORT int lut3d_gamut_conversion_only(const TMC::TMParams_perCase& params,
                                           TMC::TMParams_perSource& record, float** planes);
HDR_EXPORT int inverse_lut3d_process(const TMC::TMParams_perCase& params,
                                     TMC::TMParams_perSource& record, float** planes);
HDR_EXPORT int HLG_inverse_lut3d_process(const TMC::TMParams_perCase& params,
                                         TMC::TMParams_perSource& record, float** planes);
HDR_EXPORT int inverse_lut3d_gamut_conversion_only(const TMC::TMParams_perCase& params,
                                                   TMC::TMParams_perSource& record, float** planes,
                                                   float dimming);
HDR_EXPORT int tone_mapping_core_static(const TMC::TMParams_perCase& params,
                                        const TMC::TMParams_perSource& record, float** planes);
HDR_EXPORT int tone_mapping_core_OEMPath(const TMC::TMParams_perCase& params,
                                         const TMC::TMParams_perSource& record,
                                         const TMC::toneMapperLUT& curve, float** planes);
HDR_EXPORT int tone_mapping_core_OEM_dataPath(const TMC::TMParams_perCase& params,
                                              TMC::TMParams_perSource& record,
                                              const DerivedContentParams& derived, float** planes,
                                              TMC::DynamicGrid& grid);
HDR_EXPORT int tone_mapping_core_adapt(const TMC::TMParams_perCase& params,
                                       const TMC::TMParams_perSource& record,
                                       const DerivedContentParams& derived, float** planes,
                                       TMC::DynamicGrid& grid);
HDR_EXPORT void panel_mapping_PCC(const TMC::TMParams_perCase& params, float** planes, int count);
HDR_EXPORT void UpdateCurveLUT(const TMC::TMParams_perCase& params,
                               TMC::TMParams_perSource& record);
HDR_EXPORT void calcLogNitsLut(const float* in_nits, const float* out_nits, int count,
                               TMC::toneMapperLUT& curve);
