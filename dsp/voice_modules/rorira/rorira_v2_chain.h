// States of the RORIRA V2 frame chain inside the data memory: the band
// splits and merges, the framing histories, the spectra and the work areas of
// one frame. Private to the library.
#ifndef VOICE_RORIRA_V2_CHAIN_H_
#define VOICE_RORIRA_V2_CHAIN_H_

#include <stdint.h>

#include "voice/rorira_v2.h"
#include "vx_compat.h"

// Frame geometry of 10 ms operation.
inline constexpr int32_t kRoriraBand = 80;      // samples per band at the 8 kHz rate
inline constexpr int32_t kRoriraFft = 128;      // spectral frame
inline constexpr int32_t kRoriraBandBins = 65;  // bins of one band
inline constexpr int32_t kRoriraOverlap = 40;   // window ramp
inline constexpr int32_t kRoriraMaxBands = 6;
inline constexpr int32_t kRoriraMaxBins = 129;
inline constexpr int32_t kRoriraOutputs = 3;
inline constexpr int32_t kRoriraFars = 2;

struct rorira_v2_chain_t {
  // Band splits of the near channel (index 0) and the far channels (1, 2).
  vpb_fir_split2_state_t split2[1 + kRoriraFars];
  vpb_fir_split4_state_t split4[1 + kRoriraFars][2];
  vpb_fir_split6_state_t split6[1 + kRoriraFars];
  vpb_qmf_state_t qsplit[1 + kRoriraFars][3];
  // Band merges per output channel.
  vpb_fir_merge2_state_t merge2[kRoriraOutputs];
  vpb_fir_merge4_state_t merge4[kRoriraOutputs][2];
  vpb_fir_merge6_state_t merge6[kRoriraOutputs];
  vpb_qmf_state_t qmerge[kRoriraOutputs][3];
  // The fixed IIR cascade of the primary output after the FIR merge at 16
  // and 32 kHz.
  int32_t mergeIir[VPB_BIQUAD_MAX_SECTIONS * VPB_BIQUAD_STATE_WORDS];
  // The primary channel's band above 8 kHz at 48 kHz, as split and as
  // realigned with the synthesised bands, and the zeros the other outputs merge.
  int16_t residual[kRoriraMaxBands * kRoriraBand];
  int16_t residualOut[kRoriraMaxBands * kRoriraBand];
  int16_t residualZero[kRoriraMaxBands * kRoriraBand];
  int16_t longHistory[240];
  int32_t longOverlap[240];
  // Bands 2 and 3 of the primary output at 32 kHz, realigned.
  int16_t highHistory[2][kRoriraOverlap];
  int32_t highOverlap[2][kRoriraOverlap];
  // Analysis histories of the near bands 0 and 1, synthesis overlaps per
  // output channel and band.
  int16_t analysisHistory[2][kRoriraOverlap];
  int32_t synthesisOverlap[kRoriraOutputs][2][kRoriraOverlap];
  // The near spectrum of the frame: 32-bit bins per band, then the packed
  // spectrum buffer with its block exponent, and the per-bin gains.
  int32_t spectrum[2][2 * kRoriraBandBins];
  int32_t packed[2 * kRoriraBandBins];
  int16_t exponent;
  int16_t highGain;
  int16_t gains[kRoriraMaxBins];
  // The echo canceller's echo estimate of bands 0 and 1 for the post-filter:
  // its bands, analysis histories, spectra and packed spectrum.
  int16_t echoBands[2 * kRoriraBand];
  int16_t echoHistory[2][kRoriraOverlap];
  int32_t echoSpectrum[2][2 * kRoriraBandBins];
  int32_t echoPacked[2 * kRoriraBandBins];
  int16_t echoExponent;
  int16_t pad;
  // LEC output: the near bands after the echo canceller.
  int16_t lecBands[kRoriraMaxBands * kRoriraBand];
  int16_t lecScratch[2 * VPB_LEC_FRAME_MAX];
  int16_t work16[VPB_FIR_SPLIT6_WORK(kRoriraBand) + VPB_FIR_MERGE6_WORK(kRoriraBand)];
  int32_t scratch[VPB_SYNTHESIS_SCRATCH_WORDS];
  // Per-frame work area (cleared every frame) with its exponent pairs.
  int16_t frameWork[514];
  uint32_t frames;
};

// The noise suppressor's settings, built from the tuning block at every
// layout: the suppressor's own (switch word A as its feature word, halfword
// B as its options, records 17 and 24 in their fields), its frame state's,
// the gain shaping's and the band table of its band smoothing.
struct rorira_v2_ns_settings_t {
  vpb_ns_cfg_t cfg;
  vpb_nsctl_cfg_t frameCfg;
  vpb_shape_cfg_t shape;
  vpb_shape_bands_t bands;
};

// The noise suppressor's record beside its main state and frame state: the
// settings, the adaptation decision, the gain-shaping record, the power
// spectra of the frame (in frequency order), the reference spectrum of the
// second channel and the final gains of the last frame.
struct rorira_v2_ns_t {
  rorira_v2_ns_settings_t set;
  vpb_minstat_cfg_t trackerCfg;  // the output level control's settling window
  vpb_stage_decision_t decision;
  vpb_gain_shape_t shape;
  // The pair of powers from before spectral echo suppression (filled only in
  // frames in which it runs) and the working copies' powers, Q31 at
  // exponent 31 - 2 e.
  int32_t pair[2][kRoriraMaxBins];
  int32_t copy[2][kRoriraMaxBins];
  int32_t analysisIn[kRoriraMaxBins];
  int32_t reference[kRoriraMaxBins];
  int16_t pairExponent;
  int16_t referenceExponent;
  int16_t gains[kRoriraMaxBins];  // final gains, Q14
  int16_t bins;
  int16_t speech;  // the frame's speech flag
  uint32_t frames;
  uint32_t ratio;  // the frame's power over its noise reference, Q8
};

// The post-filter's settings and frame work beside its band-gain state.
struct rorira_v2_pf_t {
  vpb_band_cfg_t cfg;
  int16_t clamp[3];  // start-up ceiling: after, during, start-up frames
  uint16_t capTarget;
  int16_t cnPrm[6];  // comfort noise: floor smoothing, window, sub-windows; fill
  int16_t pad;
  uint32_t frames;
  int32_t power[kRoriraMaxBins];  // the primary's power (the frame scratch copy)
  int32_t work[kRoriraMaxBins];
  int16_t gains[kRoriraMaxBins];  // Q15
  int16_t refs[kRoriraMaxBins];
};

// What the frame hands the spectral stage.
struct rorira_v2_spectral_in_t {
  const int32_t* packed = nullptr;  // the primary spectrum in the chain's slots
  const int32_t* echo = nullptr;    // the echo estimate's spectrum when the post-filter runs
  int16_t echoExponent = 0;
  bool spectralEcho = false;  // spectral echo suppression ran in the frame
  bool first = false;         // the first frame after a layout
  bool farActive = false;     // far-end sound plays
  int32_t echoFlag = 0;       // the echo-activity flag and value
  int32_t echoValue = 0;
  int32_t echoHold = 0;  // the echo state's hold flag
  int32_t nearPeak = 0;  // largest |sample| of the frame's microphone input (after its gain)
};

// The spectrum-copy word (records 11 and 17): with bit 7 the spectral stage
// keeps the primary channel's spectrum from before noise suppression, with
// bit 8 the second channel's instead (bit 8 wins); with bit 16 output 0
// carries the kept spectrum, or with neither bit the second channel's, in
// place of the processed one.
inline constexpr uint32_t kRoriraCopyPrimary = 1u << 7;
inline constexpr uint32_t kRoriraCopySecond = 1u << 8;
inline constexpr uint32_t kRoriraCopyOverride = 1u << 16;
// The exponent of a spectrum that was never filled: the kept one with neither
// bit, and the second channel's, which one microphone never fills.
inline constexpr int16_t kRoriraEmptyExponent = 15;
struct rorira_v2_copy_t {
  int32_t packed[2 * kRoriraBandBins];
  int16_t exponent;
  int16_t pad;
};
// Whether the layout keeps a copy: with noise suppression (whose first steps
// take it) and bit 7 or 8.
bool rorira_v2_keeps_copy(const rorira_v2_tuning_t& t);
// The second near channel's packed spectrum buffer (zeros with one
// microphone).
const int32_t* rorira_v2_second_spectrum(const rorira_v2_data_t* d);
// After the whole spectral stage, with bit 16: the primary spectrum buffer
// (`bins` bins) and its exponent take the kept copy, or the second channel's
// spectrum with neither bit 7 nor 8.
void rorira_v2_spectrum_override(const rorira_v2_data_t* d, const rorira_v2_tuning_t& t,
                                 int32_t* packed, int16_t* exponent, int32_t bins);

// The output level control: its configuration from the tuning block and its
// state.
struct rorira_v2_level_t {
  vx_blk_cfg_t cfg;
  vx_blk_state_t state;
  uint32_t frames;
  int32_t lastPeak;  // the previous frame's input peak (the synthesis overlaps it)
};

// The spectral echo suppressor: the far reference's analysis histories and
// recent power spectra, and per bin the echo path's power coupling of each
// recent far frame (adapted by a normalised LMS on powers while the far end
// plays) and the suppression gain of the last frame.
inline constexpr int32_t kRoriraEchoFrames = 4;
inline constexpr int32_t kRoriraEchoBins = 2 * kRoriraBandBins;  // bands 0 and 1 as packed
struct rorira_v2_echo_t {
  int16_t farHistory[2][kRoriraOverlap];
  int32_t farSpectrum[2][2 * kRoriraBandBins];
  int32_t farPacked[2 * kRoriraBandBins];
  int64_t farPower[kRoriraEchoFrames][kRoriraEchoBins];  // newest first
  int64_t echoPower[kRoriraEchoBins];
  int32_t coupling[kRoriraEchoFrames][kRoriraEchoBins];  // Q12
  int16_t gains[kRoriraEchoBins];                        // Q15
  // The suppressed spectrum of the frame for the LEC output.
  int32_t lecPacked[kRoriraEchoBins];
  // The near spectrum of the frame before suppression.
  int32_t nearPacked[kRoriraEchoBins];
  int16_t lecExponent;
  int16_t farDelayed[2 * kRoriraBand];  // the far bands through their delay lines
  int16_t farActive;                    // the far reference carried sound in the frame
  int16_t hold;                         // frames left of the far end's hangover
  uint32_t frames;
  uint32_t activeFrames;
  int64_t farLevel;   // the frame's far power over all bins
  int64_t echoLevel;  // its echo estimate over all bins
};

// Suppresses the echo of the far reference's bands 0 and 1 (`far_bands`) in
// the near channel's packed spectrum (`bins` bins, exponent `exponent`).
void rorira_v2_echo_suppress(rorira_v2_echo_t* st, int32_t* packed, int16_t exponent,
                             const int16_t* far_bands, int32_t bins, int32_t bands,
                             int32_t* scratch);

// The full-band echo path (feature bits 3 and 6 at 8 and 16 kHz): the whole
// frame passes the adaptive canceller before the band split; at 8 kHz the
// near and far signals are brought to 16 kHz for it and the canceller's
// output and echo estimate back. The converters' memories follow the record
// in the data memory.
inline constexpr int32_t kRoriraWideFrame = 160;
struct rorira_v2_wide_t {
  vpb_resamp_state_t up;    // 8 -> 16 kHz, 80 samples
  vpb_resamp_state_t down;  // 16 -> 8 kHz, 160 samples
  void* upNear;
  void* upFar[kRoriraFars];
  void* downNear;
  void* downEcho;
  int16_t nearWide[kRoriraWideFrame];
  int16_t farWide[kRoriraFars][kRoriraWideFrame];
  int16_t echoWide[kRoriraWideFrame];
  vpb_fir_split2_state_t echoSplit;  // the echo estimate's bands at 16 kHz
};

// A gain of the lowest bins drawn towards one half (switch word A bit 26).
int16_t rorira_v2_low_bin_gain(int16_t gain);
// The noise suppressor's settings from the tuning block for `bins`
// frequency bins, and the sizes of its frame state and main state.
void rorira_v2_ns_settings(const rorira_v2_tuning_t& t, int32_t bins, rorira_v2_ns_settings_t* s);
uint32_t rorira_v2_ns_frame_size(const rorira_v2_ns_settings_t& s, int32_t bins);
uint32_t rorira_v2_ns_main_size(const rorira_v2_ns_settings_t& s, int32_t bins);
// The post-filter's settings from the tuning block.
void rorira_v2_pf_settings(const rorira_v2_tuning_t& t, rorira_v2_pf_t* pf);
// Sets the noise suppressor, the activity detector and the level control up
// after a layout (`bins` the chain's spectrum slots).
void rorira_v2_spectral_init(rorira_v2_data_t* d, const rorira_v2_tuning_t& t, int32_t bins);
// The primary's spectrum (the chain's slots) before spectral echo
// suppression: its powers for the noise suppressor.
void rorira_v2_spectral_pair(rorira_v2_data_t* d, const int32_t* packed, int16_t exponent,
                             int32_t bins);
// The frame energy into the noise-level tracker (record 17 first word bit 0)
// and the speech flag from it.
void rorira_v2_frame_energy(rorira_v2_data_t* d, const rorira_v2_tuning_t& t, int32_t energy);
// Noise suppression, post-filter and output level control on the packed
// spectrum of the primary channel (`slots` slots, block exponent
// `*exponent`). Returns the high-band gain (Q15).
int16_t rorira_v2_spectral(rorira_v2_data_t* d, const rorira_v2_tuning_t& t, int32_t* packed,
                           int16_t* exponent, int32_t slots, int32_t bands,
                           const rorira_v2_spectral_in_t& in);

// One frame on an initialised library; the records' sizes are checked.
extern "C" int32_t rorira_v2_frame(rorira_v2_lib_t* lib, void* out_record, uint32_t out_size,
                                   const void* in_record, uint32_t in_size);

#endif  // VOICE_RORIRA_V2_CHAIN_H_
