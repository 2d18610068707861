#pragma once

// The content analysis of a layer: content peak and mean from its luma
// histogram and static metadata, the real-time panel luminance from its
// backlight level, the ambient light level and the ambient boost values.

#include <cstdint>

#include "hdr/hdr_records.h"
#include "hdr/tm_params.h"

namespace TMC {

inline constexpr float kMinLogNits = -4.3f;
inline constexpr float kDefaultLogMean = 1.5797836f;

// ALS_SIGNAL_TYPE
enum ALS_SIGNAL_TYPE : uint32_t { ALS_SIGNAL_NON_HDR = 0, ALS_SIGNAL_PQ = 1, ALS_SIGNAL_HLG = 2 };

}  // namespace TMC

// 0 when the histogram or the static metadata gave a peak, else -22.
int hist_analysis(const TmMetaDataInput& input, const TMC::TMParams_perCase& params,
                  DerivedContentParams& derived);
int derive_actual_panel_luma(const TmMetaDataInput& input, const TMC::TMParams_perCase& params,
                             DerivedContentParams& derived);
int get_als_level(const TmMetaDataInput& input, DerivedContentParams& derived);
int deltaGammaCalc(const TMC::TMParams_perCase& params, DerivedContentParams& current,
                   const DerivedContentParams& previous, uint32_t signal);
float modulate_by_APL(const TMC::TMParams_perCase& params, float log_mean, float maximum,
                      float minimum);
float modulate_by_als(const TMC::TMParams_perCase& params, float value, float lux, float minimum);
float modulate_boostGamma(const TMC::TMParams_perCase& params,
                          const TMC::TMParams_perSource& record, float y);
float calExtraLiftG(float value, float log_mean);
int calc_curr_brightness(const BackLightLevel& backlight, const TMC::TMParams_perCase& params,
                         float& nits);
int get_nits_value(const BlAdaptBackLight& query, BackLightAdapterInterface* adapter, float& nits,
                   PanelHBMModeInterface* hbm);

int filter_calculated_params(const TmMetaDataInput& input, const TMC::TMParams_perCase& params,
                             DerivedContentParams& derived);

namespace TMC {

// The microsecond wall clock of the ambient-light filter; a test may put its
// own in place (null restores the system clock).
using MicrosecondClock = uint64_t (*)();
void SetAnalysisClock(MicrosecondClock clock);

// The whole analysis of one layer into `derived` (the layer's current
// record; `input.buffered->active` is its previous one).
int ToneMapping_HistAnalysis(const TmMetaDataInput& input, const TMParams_perCase& params,
                             DerivedContentParams& derived);

}  // namespace TMC
