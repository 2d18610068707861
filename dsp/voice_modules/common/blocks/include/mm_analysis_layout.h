// Multi-microphone states in a data memory, sized and taken by the
// library's layout walk and initialised when it writes: the analysis
// container, the activity detector and the spectral gain state; the
// microphone correlation with its steered high-pass.
#ifndef VOICE_MM_ANALYSIS_LAYOUT_H_
#define VOICE_MM_ANALYSIS_LAYOUT_H_

#include <cstdint>

#include "mm_mic.h"
#include "mm_pitch.h"
#include "mm_spec.h"

namespace vx {

// False when a state's size or initialisation is refused. When the walk
// writes, `states` gets the analysis, activity and spectral gain states.
template <typename Walk>
bool LayOutMmAnalysis(Walk& walk, const void* analysis, const mm_activity_tuning_t* activity,
                      const mm_spec_tuning_t* spec, int32_t wide, int32_t n, void* states[3]) {
  const int32_t ab = mm_analysis_init(analysis, nullptr, wide, n);
  const int32_t vb = mm_activity_init(activity, nullptr, wide, n);
  const int32_t sb = mm_spec_init(spec, nullptr, wide, n);
  if (ab < 0 || vb < 0 || sb < 0) return false;
  void* a = walk.Take(static_cast<uint32_t>(ab));
  void* v = walk.Take(static_cast<uint32_t>(vb));
  void* sp = walk.Take(static_cast<uint32_t>(sb));
  if (!walk.writing()) return true;
  if (mm_analysis_init(analysis, static_cast<mm_analysis_state_t*>(a), wide, n) != 0 ||
      mm_activity_init(activity, static_cast<mm_activity_state_t*>(v), wide, n) != 0 ||
      mm_spec_init(spec, static_cast<mm_spec_state_t*>(sp), wide, n) != 0) {
    return false;
  }
  states[0] = a;
  states[1] = v;
  states[2] = sp;
  return true;
}

// The microphone correlation over `near` channels of 160-sample frames and
// the steered high-pass after it (`hpf_bytes`). False when the correlation's
// size or initialisation is refused. When the walk writes, `states` gets the
// correlation and the filter.
template <typename Walk>
bool LayOutMicCorr(Walk& walk, const mm_mic_corr_params_t* params, int32_t near, uint32_t hpf_bytes,
                   void* states[2]) {
  const int32_t cb = mm_mic_corr_init(params, nullptr, 160, near);
  if (cb < 0) return false;
  void* corr = walk.Take(static_cast<uint32_t>(cb));
  void* hpf = walk.Take(hpf_bytes);
  if (!walk.writing()) return true;
  if (mm_mic_corr_init(params, static_cast<mm_mic_corr_t*>(corr), 160, near) != 0) return false;
  mm_steered_hpf_init(nullptr, static_cast<mm_steered_hpf_t*>(hpf), near);
  states[0] = corr;
  states[1] = hpf;
  return true;
}

}  // namespace vx

#endif  // VOICE_MM_ANALYSIS_LAYOUT_H_
