#pragma once

// The tone-mapping parameters as an XML text (root "hdr_lib", version "2.0"),
// read from and written to memory only, and the ambient predict curve that
// the text carries in its place when the parameters ask for one.

#include <cstddef>
#include <cstdint>

#include "hdr/tm_params.h"
#include "hdr/transforms.h"

namespace tinyxml2 {
class XMLDocument;
class XMLElement;
}  // namespace tinyxml2

namespace TMC {

inline constexpr int kPredictCurvePoints = 129;

struct PredictCurve {
  float dBGain_low;
  float dBGain_high;
  float used_black;  // nits
  float used_peak;   // nits
  float als_lux_max;
  uint16_t used_sampling_grid[kCurvePoints];
  float x[kPredictCurvePoints];  // content light / adjusted peak, units of 10000 nits
  float y[kPredictCurvePoints];  // output / panel luminance
};

}  // namespace TMC

extern "C" {
// 0; -22 for a null text or record; -1 when the text does not parse (`size`
// 0: NUL-terminated); -3 without an "hdr_lib" root; -22 for a grid position
// above 4095 (the values read before it stay).
HDR_EXPORT int HDR_load_tone_mapping_xml(const char* text, size_t size,
                                         TMC::TMParams_perCase* params);
// The size of the printed text with its NUL; -22 for a null record or a
// buffer smaller than that (nothing written); -2 when no document could be
// built. A null buffer only measures.
HDR_EXPORT int HDR_save_tone_mapping_xml(const TMC::TMParams_perCase* params,
                                         const TMC::PredictCurve* curve, char* buffer,
                                         size_t capacity);
}

namespace HDRXml {

enum CONFIG_TYPES : uint32_t { CONFIG_DEFAULT = 0, CONFIG_CUSTOM = 1 };

// Reads the elements under `root` into `params`: 0, or -22 for an invalid
// sampling grid.
int LoadTmParams(const tinyxml2::XMLElement* root, TMC::TMParams_perCase& params);
// A new document (the caller deletes it), or null.
tinyxml2::XMLDocument* SaveTmParams(const TMC::TMParams_perCase& params,
                                    const TMC::PredictCurve* curve);

}  // namespace HDRXml
