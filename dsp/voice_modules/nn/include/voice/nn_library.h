// The NN voice library: its five table operations, instance block, tuning
// configuration, model container, network runners, processing-state layout
// and load estimate. Plain functions over caller-given memory; nothing here
// allocates.
#ifndef VOICE_NN_LIBRARY_H_
#define VOICE_NN_LIBRARY_H_

#include <stddef.h>
#include <stdint.h>

#include "trfw/npx_util.h"
#include "voice/nn_netns.h"

#ifdef __cplusplus
extern "C" {
#endif

// Results of the table operations.
#define NN_OK 0
#define NN_FAIL 1
#define NN_INVALID 2
#define NN_BAD_SIZE 3

#define NN_INSTANCE_SIZE 35920u
#define NN_MEM_QUERY 0x2009u
#define NN_PID_STATIC 19u
#define NN_PID_ACCEL 17u
#define NN_PID_MODEL 39u

// Record sizes of the settable tuning PIDs.
#define NN_REC3_SIZE 12u
#define NN_REC5_SIZE 92u
#define NN_REC9_SIZE 20u
#define NN_REC11_SIZE 84u
#define NN_REC13_SIZE 72u
#define NN_REC15_SIZE 204u
#define NN_REC42_SIZE 28u
#define NN_REC44_SIZE 164u
#define NN_REC46_SIZE 52u
#define NN_REC48_SIZE 56u
#define NN_REC50_SIZE 12u
#define NN_REC58_SIZE 4u
#define NN_REC1016_SIZE 220u
#define NN_REC1020_SIZE 36u
#define NN_REC1024_SIZE 32u
#define NN_REC1026_SIZE 8u
#define NN_REC100B_SIZE 20u

#define NN_FILTERS 5
#define NN_FILTER_BYTES 52u  // record 5 +40 .. +91: 24 halfwords and a word
#define NN_EF_TABLE_BYTES 308u
#define NN_MAX_BANDS 513
#define NN_MAX_SUBMODELS 8

// Feature bits (record 3 +0).
#define NN_FEAT_MIC_HPF (1u << 2)
#define NN_FEAT_LEC (1u << 3)
#define NN_FEAT_SPECTRAL (1u << 5)
#define NN_FEAT_LEC_WIDE (1u << 6)
#define NN_FEAT_POSTFILTER (1u << 8)
#define NN_FEAT_COMFORT (1u << 9)
#define NN_FEAT_NS_CHAIN (1u << 23)
#define NN_FEAT_NETWORK (1u << 24)
#define NN_FEAT_FRAME_DET (1u << 25)
#define NN_FEAT_HOP10 (1u << 26)
#define NN_FEAT_DET_KEEPS (1u << 30)  // a frame detector's firing leaves the suppression gains off

// pendingFlags bits.
enum {
  NN_PEND_3 = 1u << 0,
  NN_PEND_5 = 1u << 1,
  NN_PEND_9 = 1u << 2,
  NN_PEND_11 = 1u << 4,
  NN_PEND_13 = 1u << 5,
  NN_PEND_1005 = 1u << 9,
  NN_PEND_1007 = 1u << 10,
  NN_PEND_IO = 1u << 11,
  NN_PEND_1009 = 1u << 12,
  NN_PEND_19 = 1u << 13,
  NN_PEND_100B = 1u << 14,
  NN_PEND_1016 = 1u << 15,
  NN_PEND_1020 = 1u << 16,
  NN_PEND_15 = 1u << 17,
  NN_PEND_39 = 1u << 18,
  NN_PEND_17 = 1u << 19,
  NN_PEND_1024 = 1u << 20,
  NN_PEND_42 = 1u << 21,
  NN_PEND_44 = 1u << 22,
  NN_PEND_46 = 1u << 23,
  NN_PEND_48 = 1u << 24,
  NN_PEND_50 = 1u << 25,
  NN_PEND_1026 = 1u << 26,
  NN_PEND_58 = 1u << 27,
  NN_PEND_1028 = 1u << 28,
};

typedef struct NnIoParams {
  uint32_t frameMs;
  uint32_t bitsPerSample;
  uint32_t sampleRate;
  uint32_t nearChannels;
  uint32_t farChannels;
  uint32_t outputCount;
  uint32_t ioMode;
} NnIoParams;

// The configuration the processing state is built from. Settings are kept
// in the byte layout of the record that carries them (record 5 +40 is
// rec5[40]); the echo canceller's five filters hold record 5 +40.. (filters
// 1 and 5) and record 48 +2.. (filter 2) in one layout.
typedef struct NnConfig {
  uint32_t featureFlags;
  uint32_t rateCode;
  int16_t nearChannels;
  int16_t outputCount;
  int16_t farChannels;
  int16_t ioMode;
  int16_t primaryMic;
  int16_t refMic;
  uint32_t sampleRate;
  uint32_t analysisFftSize;
  int16_t lowBandDetectorRate;
  int16_t swapMicGain;
  uint32_t lecSingleBlock;
  int16_t inputGain;
  int16_t micGain;
  int16_t postGain;
  int16_t reserved0;
  uint8_t rec5[40];  // echo canceller settings +0..+39
  uint8_t filter[NN_FILTERS][NN_FILTER_BYTES];
  uint8_t rec9[NN_REC9_SIZE];
  int16_t nsWorking[5];           // record 9 +12, +14, +16, +18, +8: the working set
  int16_t nsPair[2];              // the noise-suppression setting pair {2, 52}
  uint8_t rec11[NN_REC11_SIZE];   // frequencies held as bins
  uint8_t rec13[NN_REC13_SIZE];   // frequencies held as bins
  uint8_t ef[NN_EF_TABLE_BYTES];  // record 15 in its first 204 bytes
  int16_t efFreqQ15[2];           // record 15 +198, +200 as fractions of 4000 Hz
  uint32_t efScaled;              // the nine level settings are stored doubled
  uint8_t rec44[NN_REC44_SIZE];
  uint8_t rec1016[NN_REC1016_SIZE];
  uint16_t pfCurveA[NN_MAX_BANDS];   // record 0x1016 +36 expanded
  uint16_t pfCurveB[NN_MAX_BANDS];   // record 0x1016 +110 expanded
  uint16_t netCurveA[NN_MAX_BANDS];  // record 44 +2 expanded
  uint16_t netCurveB[NN_MAX_BANDS];  // record 44 +74 expanded
  uint8_t rec100B[NN_REC100B_SIZE];
  uint8_t rec1020[NN_REC1020_SIZE];
  uint8_t rec1024[NN_REC1024_SIZE];
  uint8_t rec42[NN_REC42_SIZE];
  uint8_t rec46[NN_REC46_SIZE];
  uint8_t rec50[NN_REC50_SIZE];
  uint8_t rec1026[NN_REC1026_SIZE];
  uint8_t rec58[NN_REC58_SIZE];
  uint8_t rec1028[4];
  int32_t nearDelay;   // record 0x1005, -2048..2048
  uint32_t blockMode;  // record 0x1007
  uint32_t npxHandle[2];
  const uint8_t* modelPtr;
  uint32_t modelSize;
  // Written back by the layout.
  uint32_t runnerKind;
  int16_t detectorCount;
  int16_t detectorEnable;
  int32_t detectorRate;
  int32_t detectorBlock;
  uint32_t micHpfSections;
  int32_t micHpfConfig[25];  // section count, four words, up to four sections
} NnConfig;

// The instance block; the library handle is its address.
typedef struct NnLibInstance {
  uint32_t staticConfig;
  NnConfig config;
  uint8_t rec3[NN_REC3_SIZE];
  uint8_t rec5[NN_REC5_SIZE];
  uint8_t rec9[NN_REC9_SIZE];
  uint8_t rec11[NN_REC11_SIZE];
  uint8_t rec13[NN_REC13_SIZE];
  uint8_t rec15[NN_REC15_SIZE];
  uint8_t rec1020[NN_REC1020_SIZE];
  uint8_t rec1024[NN_REC1024_SIZE];
  uint8_t rec42[NN_REC42_SIZE];
  uint8_t rec1016[NN_REC1016_SIZE];
  uint8_t rec1005[4];
  uint8_t rec100B[NN_REC100B_SIZE];
  uint8_t rec1007[4];
  NnIoParams ioParams;
  uint32_t globalEffect;
  uint8_t rec44[NN_REC44_SIZE];
  uint8_t rec48[NN_REC48_SIZE];
  uint8_t rec46[NN_REC46_SIZE];
  uint8_t rec50[NN_REC50_SIZE];
  uint8_t rec1026[NN_REC1026_SIZE];
  uint8_t rec58[NN_REC58_SIZE];
  uint8_t rec1028[4];
  uint32_t npxHandle;
  uint8_t* dataMem;
  uint32_t dataMemSize;
  uint32_t dataMemUsed;
  uint8_t* scratchMem;
  uint32_t scratchMemSize;
  uint32_t pendingFlags;
  uint32_t ready;
  uint32_t tableRefs[2];
  const uint8_t* modelPtr;
  uint32_t modelSize;
} NnLibInstance;

// ---- Model container and runners ----
#define NN_MODEL_OK 0
#define NN_MODEL_ARG 2
#define NN_MODEL_BAD 3
#define NN_MODEL_NONE 4
#define NN_MODEL_INDEX 5

#define NN_QUERY_HEADER 0u
#define NN_QUERY_KIND 2u
#define NN_QUERY_PAYLOAD 4u
#define NN_NPX_PROP_COST_SELECT 0x10000009u

typedef struct NnTensor {
  uint32_t index;
  uint32_t elements;
  void* buffer;
  uint32_t size;
} NnTensor;

// Runner states: the kind's creation constants, then its tensor lists; the
// state's buffers follow it inside the runner-state bytes of its kind.
typedef struct NnRunnerState1 {
  uint32_t constants[5];  // four geometry words and the scale
  uint16_t inputCount;
  uint16_t outputCount;
  NnTensor inputs[1];
  NnTensor outputs[1];
  const int16_t* window;  // the built-in analysis window
  uint32_t windowLength;
  uint16_t bypass;  // set by runner parameter 3: the mask is not applied
} NnRunnerState1;

typedef struct NnRunnerState2 {
  uint32_t constants[11];
  uint16_t inputCount;
  uint16_t outputCount;
  NnTensor inputs[2];
  NnTensor outputs[2];
  uint32_t bypass;  // set by runner parameter 3: a unity mask is applied
} NnRunnerState2;

// The runner record heads the runner's block; its state follows.
typedef struct NnRunner {
  uint32_t kind;  // 0: no runner
  void* state;
  npx_util_handle_t* accel;
  uint32_t client;
} NnRunner;

typedef struct NnRunnerSettings {
  uint32_t sampleRate;
  uint32_t subModel;
  const uint8_t* container;
  uint32_t containerSize;
  npx_util_handle_t* accel;
  uint32_t kind;  // written: the container's kind of sub-model 0 (0 without one)
} NnRunnerSettings;

typedef struct NnModelSummary {
  uint32_t kind;
  uint32_t payloadSize;
  uint32_t cost;
} NnModelSummary;

int32_t nn_model_find(const uint8_t* container, uint32_t size, uint32_t index, uint32_t query,
                      const uint8_t** addr, uint32_t* out_size, uint32_t* tag);
int32_t nn_model_find_chunk(const uint8_t* sub, uint32_t sub_size, uint32_t type,
                            const uint8_t** addr, uint32_t* out_size, uint32_t* tag);
int32_t nn_runner_create(NnRunnerSettings* settings, NnRunner* record, npx_util_handle_t* accel,
                         void* memory, uint32_t* size, uint32_t client);
int32_t nn_runner_query(const NnRunner* runner, uint32_t query, void* out, uint32_t out_size,
                        int32_t wideband, uint32_t kind);
// Runner parameter 3 (16-bit value) sets the bypass; 1 and 2 are accepted and
// ignored. 3 for a null record, state or value; 2 for another parameter; 4
// for a value size other than 2; 0 for kinds without parameters.
int32_t nn_runner_set(NnRunner* runner, uint32_t param_id, const void* value, uint32_t value_size,
                      uint32_t kind);
// Runs the runner on channel 0 of `spectra` (32-bit complex bins, `bins` of
// them, block exponents in `exponents`) and, for kind 4, far channel 0: the
// masked spectrum replaces bins 1 .. min(bins - 1, K) (kinds 2 and 4: the
// spectrum of the look-ahead ring's frame, with its exponent; bin 0 set to
// 0). 3 for a missing spectrum, exponent or scratch (2560 bytes), 0 for kind
// 0, 1 for other kinds and a failed inference (spectrum unchanged).
int32_t nn_runner_run(NnRunner* runner, int32_t* const* spectra, int16_t* exponents,
                      int32_t scratch_present, int32_t* const* far_spectra,
                      const int16_t* far_exponents, int32_t bins, void* scratch);
// Kind 1's mask decompression: `count` packed pairs (real low, Q11, the
// magnitude bounded below 10) to Q14 complex gains (2 values per pair) of
// magnitude 2 atanh(m / 10), the phase kept.
void nn_decompress_mask(const uint32_t* packed, int16_t* out, int32_t count);
int32_t nn_runner_bind_tensors(npx_util_handle_t* accel, uint32_t client, uint32_t direction,
                               NnTensor* list, uint32_t limit, uint32_t* count);

// ---- Configuration ----
int32_t nn_apply_pending_params(NnConfig* config, NnLibInstance* inst);
int32_t nn_apply_record(NnConfig* config, NnLibInstance* inst, uint32_t pid);
int32_t nn_read_record(const NnConfig* config, uint32_t pid, uint8_t* record);
int32_t nn_read_default_record(uint8_t* record, uint32_t pid);
void nn_load_default_config(NnConfig* config);
void nn_clamp_settings(NnConfig* config, uint32_t pid);
int32_t nn_div_q(int32_t a, int32_t b, int32_t q);
uint32_t nn_record_size(uint32_t pid);  // 0 for a PID that is no tuning record

// ---- Processing state ----
typedef struct NnFrameFifo {
  uint8_t* buffer;
  uint8_t* end;
  uint8_t* read;
  uint8_t* write;
  uint32_t count;
  uint32_t capacity;
  uint32_t elementSize;
} NnFrameFifo;

// The network path's noise estimator (record 11) and suppression gain
// (record 13).
typedef struct NnNoiseEstimator {
  int16_t corners[2];
  int16_t blockCounts[2];
  int16_t header[2];
  int32_t* arrays[5];
  int16_t* weights;
} NnNoiseEstimator;

typedef struct NnNsGain {
  int16_t corners[4];
  int16_t taper[3];
  int16_t bandCount;
  int16_t bandEdge[19];
  int32_t bandRecip[19];  // Q17
  int16_t* weights;
  int16_t* gainsA;
  int16_t* gainsB;
} NnNsGain;

// The settings and state of one echo-path flag (nn_mic_echo_flag).
typedef struct NnEchoFlagConfig {
  int32_t shift;
  int32_t ratio;  // Q15
} NnEchoFlagConfig;

typedef struct NnEchoFlag {
  int32_t first;   // smoothed microphone energy
  int32_t second;  // smoothed foreground-error energy
  int32_t flag;
} NnEchoFlag;

typedef struct NnProcState {
  int16_t referencesUsed;
  int16_t referencesCombined;
  int16_t referencesIn;
  int16_t rateFactor;
  int16_t binCount;
  int16_t lowBinCount;
  int16_t fftHalf;
  int16_t upperRingFrames;
  int16_t micGainMant[2];
  int16_t micGainExp[2];
  int16_t upperGainDelay;
  int16_t upperGainAverage;
  int16_t upperGainLines[2][4];
  uint32_t netCounters[4];
  NnModelSummary summary[NN_MAX_SUBMODELS];
  uint32_t summaryCount;
  uint32_t estimatedKpps;
  uint32_t npxBandwidth;
  uint32_t estimatedDelay;
  uint32_t diag[2];
  uint32_t lecFilterLength[2];  // per near channel, for the monitor sizes
  uint32_t lecPresent;
  int32_t nearDelaySamples;
  // Blocks carved behind the fixed part.
  int32_t* pairFilter;  // two cascades of the level-difference detector
  int32_t pairSections;
  int32_t pairCoefs[5];
  NnRunner* runner;
  void* detectorModels[3];
  void* detectorConverter;
  int16_t* nearDelayLine[2];
  int32_t* outputStage[3];
  void* nearSplit[2];
  void* nearSplitUpper;
  void* farSplit[2];
  void* outputMerge[3];
  void* outputMergeUpper;
  void* micHighPass[2];
  void* farHighPass[2];
  void* lec;
  void* lecCfg;
  void* activity[2];
  void* mute;
  void* agc;
  int32_t* work;
  NnFrameFifo netFifo[7];
  NnFrameFifo upperFifo;
  uint32_t upperPrimed;  // blocks of zeros primed into the upper-band FIFO
  uint32_t netPlan[6];
  uint32_t analysisPlan[6];
  struct efnn_rfft_t* analysis[3];  // the analysis plan's FFT states, per channel
  NnNoiseEstimator* noiseEstimator;
  NnNsGain* nsGain;
  void* frameDetector[2];
  void* frameDetectorCfg[2];
  // The 8 kHz echo canceller's converter pair (8 -> 16 -> 8 kHz).
  void* lecResampler;
  // The post-filter of the network path or the classic one: its bin map,
  // band-gain settings and state, unity gain word, comfort noise, activity
  // detector and (classic) its four FFT states.
  void* pfBinMap;
  void* pfCfg;
  void* pfState;
  int16_t* pfUnity;
  void* pfComfort;
  void* pfActivity;
  struct efnn_rfft_t* pfFft[4];
  uint16_t pfGainCount;  // the gain tables' exponent base + 3
  uint16_t pfClassic;    // 1: the classic post-filter, 0: the network path's
  // The EF spectral stage.
  void* efSpectral;
  void* efSpectralCfg;
  // The noise-suppression chain: frame-state settings and state, suppressor
  // settings and state, and the output level control's settings.
  void* nsFrameCfg;
  void* nsFrameState;
  void* nsCfg;
  void* nsState;
  void* agcCfg;
  // The frame chain's own state: the 48 kHz primary residual (960 samples),
  // output 0's fixed bank after the 32 kHz merge, the network plan's FFT
  // states (outputs 0 and 1, then the far channels), each output's headroom
  // of the previous frame and the monitoring levels in the order of record
  // 0x1030 (microphone 0, microphone 1, far channel 0, output 1, output 2,
  // output 0).
  int16_t* upperResidual;
  int32_t* outputFilter;
  struct efnn_rfft_t* netFft[6];
  uint32_t netFftCount;
  int32_t mergeHeadroom[3];
  int32_t levels[6];
  uint16_t swapState;  // the microphone selection of the frame (0, 1 or 2)
  uint16_t reserved1;
  // The frame energy of the primary microphone (mean square, Q31), the
  // noise-suppression activity flag it sets, the noise-suppression frame
  // counter (saturating at 32767), the frame detectors' flag of the latest
  // frame and the output level control's gain applied to output 0 (Q15).
  int32_t frameEnergy;
  uint16_t nsActive;
  uint16_t nsFrameCounter;
  uint16_t detectorFlag;
  int16_t levelGain;
  // The two-microphone level-difference detector: its settings (record 46)
  // and state (NnIldConfig and NnIldState of voice/nn_detect.h).
  void* ildCfg;
  void* ild;
  // The network path's noise estimator on the estimator block's arrays.
  NnNoiseEstState netEstimate;
  // The ring of the network path's upper-band energy sums before its stages
  // (mantissa x 2^exponent), its next slot and whether it has been filled,
  // and the upper-band gain of the latest frame (Q15).
  int32_t upperRing[8];
  int16_t upperRingExp[8];
  uint16_t upperRingAt;
  uint16_t upperRingFilled;
  int16_t netUpperGain;
  int16_t nsTopGain;        // the spectral suppressor's top-bin gain of the frame, Q15
  int16_t pfTopGain;        // the echo post-filter's top-bin gain of the frame, Q15
  uint16_t comfortSeed[2];  // the network path's comfort-noise generator
  // The neural detector models' configuration and state
  // (NnDetectorConfig and NnDetectorState of voice/nn_detect.h, laid out
  // with the models), the output attenuation's switch word and floor
  // (record 42 +16, +20) and the attenuation gain of the latest frame.
  void* detCfg;
  void* det;
  uint32_t attenSwitch;
  int16_t attenFloor;
  int16_t attenGain;
  // The secondary microphone's two echo-path flags, one on each of its
  // echo-canceller paths (the band below 8 kHz, or the whole band at 8 kHz,
  // and the upper half of the 16 kHz band), and their settings (shift 1,
  // ratio 656: the error 17 dB under the microphone).
  NnEchoFlagConfig echoFlagCfg[2];
  NnEchoFlag echoFlag[2];
} NnProcState;

int16_t nn_freq_to_bin(int32_t frequency, int32_t rate, int32_t bins2);
int32_t nn_counter_reset(const void* settings, uint32_t* counter);
uint32_t nn_noise_estimator_init(NnConfig* config, void* memory, int32_t bins,
                                 uint32_t sample_rate);
uint32_t nn_ns_gain_init(NnConfig* config, void* memory, int32_t bins, uint32_t sample_rate);
void nn_taper_init(NnConfig* config, NnNsGain* gain, int32_t bins, uint32_t sample_rate);

int32_t nn_layout_data_memory(NnConfig* config, void* memory, uint32_t memory_size,
                              uint32_t* size_out, const NnIoParams* io);
int32_t nn_rate_factor(uint32_t sample_rate);
int32_t nn_frame_fifo_init(NnFrameFifo* fifo, void* buffer, uint32_t capacity, uint32_t channels,
                           uint32_t bits_per_sample);
int32_t nn_frame_fifo_write(NnFrameFifo* fifo, const void* source, uint32_t n);
int32_t nn_pair_filter_design(const uint8_t* rec46, int32_t wideband, int32_t coefs[5]);

// ---- Synthesis and frame utilities ----
// One path's synthesis settings: FFT length, window length, hop (output
// samples per call), overlap length and symmetric-taper length.
typedef struct NnSynthConfig {
  uint32_t fftLength;
  uint32_t windowLength;
  uint32_t hop;
  uint32_t overlap;
  uint32_t taper;
} NnSynthConfig;

// One output channel's synthesis state. The half-length inverse runs on
// `plan` (its work buffer holds fftLength / 2 complex values); `twiddles` are
// the real transform's split twiddles. A symmetric window stores only its
// first `taper` values (mirrored at the end, ones in between).
typedef struct NnSynthState {
  int32_t* overlap;
  const int32_t* window;  // Q31
  const int32_t* twiddles;
  int16_t stages;
  int16_t symmetric;
  const int16_t* radices;
  const int16_t* strides;
  const int32_t* stageTwiddles;
  int32_t* planWork;
} NnSynthState;

// Folds fftLength / 2 + 1 conjugate-symmetric bins into `half` complex values
// whose inverse complex transform is the real signal.
void nn_irfft_prepare(int32_t half, const int32_t* spectrum, int32_t* out, const int32_t* twiddles);
// Synthesises `hop` samples from one spectrum with block exponent `exponent`;
// `work` holds fftLength 32-bit values.
void nn_istft(const NnSynthConfig* config, NnSynthState* state, const int32_t* spectrum,
              int32_t exponent, int16_t* output, int32_t* work);
// Takes `count` elements out of the FIFO into `dest` (may be null); 3 when
// fewer are held or the destination is too small (nothing consumed), else 0.
int32_t nn_frame_fifo_read(NnFrameFifo* fifo, void* dest, uint32_t count, uint32_t dest_size);
// The smoothed RMS level of n > 0 samples after `previous`, coefficient Q15.
int32_t nn_level_meter(const int16_t* samples, uint32_t n, int32_t previous, int32_t coef);

// ---- Monitor records ----
int32_t nn_monitor_size(const NnProcState* state, const NnConfig* config, uint32_t size_pid,
                        uint32_t* size);
int32_t nn_read_monitor(const NnProcState* state, const NnConfig* config, const NnIoParams* io,
                        uint32_t pid, void* buffer, uint32_t capacity, uint32_t* size_out);

// ---- Load ----
int32_t nn_estimate_load(const NnConfig* config, NnProcState* state, const NnModelSummary* summary);
uint32_t nn_reported_kpps(const NnProcState* state);
uint32_t nn_reported_delay(const NnProcState* state);

// ---- Table operations ----
int32_t nn_get_mem_req(uint32_t query_id, void* mem_req, int32_t static_pid, void* static_cfg,
                       uint32_t rec_size, uint32_t* alignment);
int32_t nn_init(void** handle, void* memory, uint32_t size, void* static_cfg);
int32_t nn_set_param(void* handle, uint32_t pid, void* payload, uint32_t size);
int32_t nn_get_param(void* handle, uint32_t pid, void* buffer, uint32_t capacity,
                     uint32_t* size_out);
int32_t nn_process(void* handle, void* out_desc, uint32_t out_size, void* in_desc,
                   uint32_t in_size);

#ifdef __cplusplus
}  // extern "C"
static_assert(sizeof(NnLibInstance) <= NN_INSTANCE_SIZE, "the instance fits its block");
static_assert(sizeof(NnRunnerState1) <= 104, "kind 1's state fits its bytes");
static_assert(sizeof(NnRunnerState2) <= 1712, "kind 2's state fits its bytes");
#endif

#endif  // VOICE_NN_LIBRARY_H_
