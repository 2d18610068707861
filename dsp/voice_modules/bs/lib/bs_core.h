// Stages of the BS per-frame core.
#ifndef VOICE_BS_CORE_H_
#define VOICE_BS_CORE_H_

#include <stdint.h>

#include "bs_doa.h"
#include "bs_tone.h"
#include "mm_direction.h"
#include "mm_eq.h"
#include "mm_mic.h"
#include "mm_pitch.h"
#include "mm_spec.h"
#include "mm_steer.h"
#include "mmb_calib.h"

#ifdef __cplusplus
extern "C" {
#endif

#define BS_DOA_F_TRACK4 (1u << 19)
#define BS_DOA_F_TONES (1u << 7)
#define BS_T_DOA_GATE_FRAMES 14648u
#define BS_T_DOA_BUSY_MIN 14784u
#define BS_T_HOLD_TOP 14756u
#define BS_T_HOLD_LEVEL 14758u
#define BS_T_QUIET_LEVEL 14772u
#define BS_T_FRAME_LIMIT 14850u
#define BS_T_EXP_OFFSET 14762u
#define BS_CORE_EXPS 8
#define BS_DOA_F_QUIET (1u << 5)
#define BS_DOA_F_WINDOWS (1u << 3)
#define BS_DOA_F_CLEAR_SECOND (1u << 0)
#define BS_DOA_F_SEPARATE (1u << 4)
#define BS_DOA_F_HOLD (1u << 6)
#define BS_DOA_F_EQ (1u << 10)
#define BS_DOA_F_SEP_ECHO (1u << 12)
#define BS_DOA_F_SWITCHED (1u << 20)
#define BS_DOA_F_COPY_EXP (1u << 21)
// The hold detector's length, band and level threshold (four 16-bit values).
#define BS_T_HOLD_DETECT 14764u
#define BS_T_SEP_SCALE 14896u
#define BS_DOA_F_CHANGE (1u << 13)
#define BS_DOA_F_BEAM2 (1u << 14)
#define BS_T_BEAM2_SPREAD 14964u
// The spectral-change history's frame parameters and the periodicity
// tracker's settings.
#define BS_T_FLUX_FRAME 13828u
#define BS_T_PITCH 13488u
#define BS_T_TONAL 13616u
#define BS_T_LEVEL_TRACKER 14488u
#define BS_CORE_SW_TONAL_BINS (1 << 11)  // of the 16-bit switch word at 14188
#define BS_T_FLUX_TRACKERS 13660u

// Direction search and gate of one frame: with one channel group the pair
// is scored and, in busy frames, searched (four sectors with feature bit 19
// of the direction record's word, else three); then, in busy frames past
// the tuned busy count with one to three sectors enabled, `active` is
// cleared once the primary sector has gone the tuned number of echo-free
// frames without an update. The value before the gate is kept in the
// state's `active_saved`.
void bs_core_direction(const uint8_t* cfg, const bs_doa_tuning_t* t, bs_doa_state_t* st,
                       bs_doa_work_t* wk, int32_t* active, const int32_t* const* spectra,
                       int32_t count, int32_t bins, const bs_doa_levels_t* levels, int32_t echo);

// The hold stage's levels of an echo-free frame: the quiet flag (feature
// bit 5 of the direction record's word: the spectral change's first level
// below the tuned level) and the hold level, which climbs by 100 while the
// roll-off is captured and falls by 1 otherwise, within the tuned bounds,
// with its flag above the tuned threshold. Nothing with an echo.
void bs_core_hold_levels(const uint8_t* cfg, bs_doa_state_t* st, const mm_flux_state_t* flux,
                         const mm_rolloff_state_t* rolloff, int32_t echo);

// The band-ratio hold of an echo-free frame (feature bit 6 of the direction
// record's word): armed once the direction search has been busy for two
// frames, counting frames whose spectral change stays below the quiet level;
// at the tuned length it is kept while the second microphone's band (`b`)
// holds at least 0.7 of the primary's (`a`) and either the primary sector was
// updated or the hold level is above the tuned threshold. The band is kept
// within the `bins` bins.
void bs_core_hold_detect(const uint8_t* cfg, bs_doa_state_t* st, const mm_flux_state_t* flux,
                         const int16_t* a, const int16_t* b, int16_t exp_a, int16_t exp_b,
                         int32_t bins, int32_t echo);

// The direction branch of a frame with a held direction, up to the
// separation's magnitudes: the primary spectrum is copied (`copy`, packed,
// and into the spectral state as 32-bit pairs), the second output is cleared
// where the tuning and the frame say so, the spectral state takes the
// copy's magnitudes and the separation the magnitudes of its second output
// (`exps` the frame's block exponents, `power` room for `bins` powers).
// `band_flag` is the band detector's flag.
// `windows`, when given, runs the direction windows between the copy's
// magnitudes and the separation's (bs_core_windows, `power` its room).
// `more`, when given, brings what the separation (bit 4 of the word) and the
// equaliser (bits 0, 4 and 10) take: bs_core_separate and bs_core_equalise.
typedef struct bs_core_windows_t bs_core_windows_t;
typedef struct bs_core_sep_t bs_core_sep_t;
void bs_core_held(const uint8_t* cfg, const bs_doa_state_t* st, int32_t band_flag,
                  mm_steer_sep_state_t* sep, mm_spec_state_t* spec, const int32_t* spectrum,
                  int32_t* copy, int32_t* power, const int16_t* exps, int32_t bins, int32_t echo,
                  const bs_core_windows_t* windows = nullptr, const bs_core_sep_t* more = nullptr);

// The microphones' packed spectra (0 the primary), the per-group
// separation's scratch, the equaliser's record and the activity state.
struct bs_core_sep_t {
  const int32_t* mics[2];
  void* scratch;
  int32_t scratch_size;
  mm_eq_state_t* eq;
  const mm_activity_state_t* act;
};

// The steered separation of a held frame towards the primary and the
// secondary direction of the direction record, on the active
// configuration's pair: the first projection into `out32` (32-bit pairs)
// and `out16` (packed), the second into the record's second output. The
// per-group form runs with more than one channel group and bit 0 of the
// separation's flags (it needs its scratch), else the whole-record form.
void bs_core_separate(const uint8_t* cfg, const bs_doa_state_t* st, mm_steer_sep_state_t* sep,
                      const bs_core_sep_t* in, const int16_t* exps, int32_t* out32, int32_t* out16,
                      int32_t bins);

// The equaliser of a held frame: the separation's magnitudes towards the
// spectral state's, at the hold level, with the activity state's level
// and the direction windows' mean gains as its inputs.
void bs_core_equalise(const uint8_t* cfg, const bs_doa_state_t* st, const bs_core_windows_t* w,
                      mm_eq_state_t* eq, const mm_activity_state_t* act, mm_spec_state_t* spec,
                      mm_steer_sep_state_t* sep);

// What the direction windows of a held frame take besides the direction
// record: the direction estimator's settings and tables, the two
// direction-window states and the transform length.
struct bs_core_windows_t {
  const bs_doa_tuning_t* tuning;
  const bs_doa_work_t* work;
  mm_dirgain_state_t* state[2];
  int32_t fft;
};

// The direction windows of a held frame (bit 3 of the direction record's
// word): the per-bin directions into the first window's record (active
// configuration 1), then, once the search is busy for the tuned frames (and
// has switched, with bit 20), both windows at the hold level: beam 0 on the
// first looking at the primary direction, beam 1 on the second with the
// first one's directions, whose gains go onto the separation's second
// output; with bit 6 of the windows' word instead the spatial variant on
// the first window (each bin's candidate against the primary one, both
// paired with the broadside candidate), its alternative gains onto the
// second output. With an echo and bit 14 the first window's gains become
// their product with beam 2's towards the secondary direction. `index`
// holds `bins` candidate indices.
void bs_core_windows(const uint8_t* cfg, const bs_doa_state_t* st, const bs_core_windows_t* w,
                     mm_steer_sep_state_t* sep, int32_t* index, int32_t bins, int32_t echo);

// The direction branch of a frame without a held direction: the activity
// flag from before the direction gate comes back, the first window's gains
// are unity and the separation's magnitudes zero (with the direction
// windows on, bit 3 of the direction record's word), and the spectral state
// takes the primary microphone's magnitudes and spectrum (its first `bins`
// bins; e the frame's first block exponent).
void bs_core_direct(const uint8_t* cfg, const bs_doa_state_t* st, mm_dirgain_state_t* window,
                    mm_steer_sep_state_t* sep, mm_spec_state_t* spec, const int32_t* spectrum,
                    const int16_t* magnitude, int32_t e, int32_t bins, int32_t* active);

// The gains a frame applies: the spectral state's current gains copied to
// its gain copy, or, with no direction sector enabled, unity (Q14) in every
// bin. Returns 1 when the gains are to be applied to the output spectrum,
// 0 when it is left as it is.
int32_t bs_core_gain_copy(const bs_doa_state_t* st, mm_spec_state_t* spec);

// The start of a frame: the direction record counts it (up to the tuned
// limit) and keeps the power arrays and the first block exponent; a tuned
// non-zero offset is added to all eight block exponents.
void bs_core_frame_start(const uint8_t* cfg, bs_doa_state_t* st, const int32_t* powers,
                         int16_t* exps);

// The primary microphone's spectral-change history (with bit 13 of the
// direction record's word: the change against the quiet reference, the
// levels and the quiet decision, with the frame parameters at tuning byte
// 13828 and the trackers of the analysis tuning from its word 102 on), on
// `mag`, `bins` magnitudes worth m x 2^(e - 15), and periodicity tracker 1
// of the analysis container, which marks it started.
void bs_core_change(const uint8_t* cfg, mm_analysis_state_t* an, const int16_t* mag, int32_t e);

// The microphones' calibration (bit 12 of the switch word at 14188): the
// calibrator of the data memory takes both packed spectra (mode value 1 at
// tuning byte 13234) or their power arrays and block exponents; once it
// reports a gain for each microphone the second's spectrum is scaled by its
// gain (Q13) and its power recomputed. The frame's power room holds the
// gain vector.
typedef struct bs_core_frame_t bs_core_frame_t;

// Harmonic and tonal bins (bit 11 of the switch word at 14188): the
// spectral state's level tracker (settings at 14488) on the primary's
// per-bin powers (31 - e fraction bits), the ratio of each power to the
// tracked level for the first 96 bins (transform 512; 48 otherwise) into
// periodicity tracker 1's per-bin ratios, then the harmonic marking on the
// primary's magnitudes and the tonal marking (settings at 13616).
void bs_core_tonal_bins(const uint8_t* cfg, mm_analysis_state_t* an, mm_spec_state_t* spec,
                        const int32_t* power, const int16_t* mag, int32_t e, int32_t fft);
// Bit 8 of word 14544: the roll-off capture on both microphones' powers and
// magnitudes; bit 9: the steady-band marking on the primary's (the blocks'
// own settings).
void bs_core_rolloff(const uint8_t* cfg, mm_analysis_state_t* an, const bs_core_frame_t* f,
                     int32_t n);
void bs_core_calibrate(const uint8_t* cfg, mmb_state_t* st, bs_core_frame_t* f, int32_t bins);

// The level difference between the microphones (the form the direction
// modules take, then the band sums; settings at tuning byte 13456) on their
// magnitudes, the second microphone's 513 entries after the primary's, worth
// m x 2^(e - 15) for their block exponents e0 and e1; its calibration learns
// in frames whose activity energy (`gate`) is below its tuned limit.
void bs_core_level_diff(const uint8_t* cfg, mm_analysis_state_t* an, const int16_t* mags,
                        int32_t e0, int32_t e1, int32_t gate);

// Periodicity tracker 1 of the analysis container on the primary
// microphone's magnitudes (worth m x 2^(e - 15), the frame's energy
// reference as well): the harmonic product, the voicing decision and the
// lag history.
void bs_core_periodicity(const uint8_t* cfg, mm_analysis_state_t* an, const int16_t* mag,
                         int32_t e);

// The noise tracking and gain update of one frame on the spectral state,
// switched by the suppression words (the 16-bit words of the spectral
// tuning from tuning byte 14184 on, the first 32-bit word their flags):
// with bit 6 the noise estimates follow the spectrum in frames without
// activity (`active` 0), and with bit 7 (or bit 6 of the switch word at
// 14188) the smoothed noise estimate of `tuning` follows; the noise power is composed from the
// spectrum and those estimates; with bit 12 the per-bin gains are updated from the ratio of the
// spectrum to that power, become the target of the time smoothing (bit 26: the first bins drawn
// towards unity) and are smoothed over time. The per-bin sources the tuning may merge besides (the
// mask, the caller's spectra) are not produced in this library.
void bs_core_gains(const uint8_t* cfg, const mm_spec_tuning_t* tuning, mm_spec_state_t* spec,
                   const mm_dirgain_state_t* window, int32_t active);

// The tonal-peak suppression that ends a frame whose gains were applied:
// with bit 7 of the direction record's word, one channel group, the band
// detector's flag 0 (`band_flag`) and the quiet flag set, new isolated peaks
// of the output spectrum (`out`, exponent `out_exp`), while its level stays
// low against the primary microphone's magnitudes (`ref`, of the frame's
// first block exponent `e`), are notched. `power` is room for `bins` powers.
void bs_core_tones(const uint8_t* cfg, const bs_doa_state_t* st, int32_t band_flag,
                   bs_tone_state_t* tone, const int16_t* ref, int32_t e, int32_t* out,
                   int32_t out_exp, int32_t* power, int32_t bins);

// One frame as the core takes it: both microphones' packed spectra, their
// powers and room for their magnitudes (513 entries each, the second's
// right after the primary's: the harmonic product reads the primary's up to
// entry 512, past `bins` at 8 kHz, and the level difference both), the eight
// block exponents (four a microphone, the primary's first), the echo
// canceller's activity flag and echo value, room for the direction
// record's copy of the primary spectrum and for `bins` powers, and the
// output spectrum with its exponent.
typedef struct bs_core_frame_t {
  int32_t* spectra[2];
  int32_t* powers[2];
  int16_t* mags[2];
  int16_t exps[BS_CORE_EXPS];
  int32_t bins;
  int32_t echo_flag;
  int32_t echo;
  int32_t* copy;
  int32_t* scratch;
  int32_t* out;
  int16_t out_exp;
} bs_core_frame_t;

// The per-frame core on the data memory `data`: the frame start, the
// magnitudes, the spectral change, the activity gate, the periodicity, the
// direction search and gate, the hold
// stage, the held or direct branch, the noise estimate with the gain slew
// and the gains applied to the output spectrum. 1 (nothing done) without a tuning set, data memory
// or frame, or with feature bit 28 clear; else 0.
int32_t bs_core(const uint8_t* cfg, void* data, bs_core_frame_t* f);

// The frame energy of `n` samples of `x` (unless `skip` is 1, when
// `energy_in` is taken): written to `energy_out` and, with bit 0 of the
// activity word, fed to the activity detector, whose flag byte tells
// whether it is above the tuned level. 1 (nothing done) unless feature bit
// 28 is set.
int32_t bs_frame_energy(const uint8_t* cfg, void* data, const int16_t* x, int32_t n,
                        int32_t energy_in, int32_t* energy_out, int32_t skip);

// The band energy of the primary's power array between the activity
// tuning's two bin limits (tuning bytes 14174 and 14176), the 64-bit sum
// shifted left by `exp` - 15 and saturated, into `energy_out` (may be null)
// and, with the activity detector's band-level tracker laid out, into the
// band-level record at tuning byte 14148. 1 (nothing done) unless feature
// bit 28 is set.
int32_t bs_band_energy(const uint8_t* cfg, void* data, const int32_t* power, int32_t exp,
                       int32_t* energy_out);

// The gain of upper band `band` (2 or more) for the band merge, in both
// halves of `pair`: twice the spectral state's gain copy at entry band - 2
// (Q14 to Q15), saturated. Nothing is written with no direction sector
// enabled, nor with bit 7 of the switch word at tuning byte 14188, whose
// noise-floor weighting is not built. 2 for a missing argument, else 0.
int32_t bs_output_gain(const uint8_t* cfg, void* data, int32_t* pair, int32_t band);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // VOICE_BS_CORE_H_
