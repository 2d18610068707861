// The SM SB voice library: single-microphone echo cancellation and noise
// suppression on 20 ms frames, driven through its five-operation table. It
// works only in memory that its caller hands it: the instance block, the data
// memory and the scratch memory. Records exchanged with the adapter are
// little-endian and packed; pointer words are 32 bits on the DSP.
#ifndef VOICE_SMSB_H_
#define VOICE_SMSB_H_

#include <stddef.h>
#include <stdint.h>

#include "vpb_blocks.h"
#include "vpb_level.h"
#include "vpb_noise.h"
#include "vpb_suppress.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SMSB_INSTANCE_SIZE 23032u
#define SMSB_EQ_PAIRS 8  // pairs of an equaliser breakpoint table
#define SMSB_SCRATCH_SIZE 55368u
#define SMSB_VERSION 0x0B000200u
#define SMSB_MAX_BANDS 8
#define SMSB_CURVE_ROOM 1537
#define SMSB_MAX_CHANNELS 8

enum { SMSB_OK = 0, SMSB_FAIL = 1, SMSB_BAD_CONFIG = 2, SMSB_BAD_SIZE = 3 };

// featureFlags bits.
enum {
  SMSB_F_PREFILTER = 1u << 2,
  SMSB_F_EC = 1u << 3,
  SMSB_F_NS = 1u << 4,
  SMSB_F_RES = 1u << 8,
  SMSB_F_OPT9 = 1u << 9,
  SMSB_F_OPT12 = 1u << 12,
  SMSB_F_OPT14 = 1u << 14,
};

// One band item of a band record: v[0] bandTaps, v[1] outputRatio, v[2]
// hangover, v[3] doubt ratio, v[4] step-table base, v[5] levelLimit; then the
// regularisation floor.
typedef struct SmsbBandItem {
  int16_t v[6];
  uint32_t floor;
} SmsbBandItem;

// One band record: the 24 settings of the 0x1097A band record, the band edges
// and items, then the settings that no record carries.
typedef struct SmsbBandRecord {
  int16_t words[24];
  uint32_t bandEdgesHz[SMSB_MAX_BANDS - 1];
  SmsbBandItem items[SMSB_MAX_BANDS];
  int16_t smoothShift;   // divergence smoothing shift
  int16_t regAmplitude;  // adaptive-filter regularisation amplitude
  int16_t outputShift;   // adaptive-filter output shift
  int16_t reserved;
  uint32_t doubtRegularisation;
} SmsbBandRecord;

typedef struct SmsbBandFilter SmsbBandFilter;
typedef struct SmsbBandWork SmsbBandWork;
typedef struct SmsbStageHooks SmsbStageHooks;

// The optional interface that replaces or extends the built-in band kernel.
typedef struct SmsbStageHooksOps {
  int32_t (*prepare)(SmsbStageHooks* hooks, SmsbBandFilter* filter, int32_t value);
  void (*adapt)(SmsbStageHooks* hooks, SmsbBandWork* work);
  void (*measure)(SmsbStageHooks* hooks, SmsbBandWork* work);
} SmsbStageHooksOps;

struct SmsbStageHooks {
  const SmsbStageHooksOps* ops;
};

// The adaptive-filter settings of the configuration (one near channel).
typedef struct SmsbAdaptiveParams {
  int16_t delaySamples;  // -2400 .. 2400
  int16_t aecPath;       // non-zero: whole-band adaptive filter
  uint32_t bandCount;
  int16_t tapMonitorCount;
  int16_t reserved;
  uint32_t tapMonitorHz[8];
  SmsbStageHooks* stageHooks;
  SmsbBandRecord bandRecords[1];
  SmsbBandFilter* bandFilters[SMSB_MAX_BANDS];
} SmsbAdaptiveParams;

// The near pre-filter (0x10957).
typedef struct SmsbPreFilter {
  int16_t count;
  int16_t numShift[4];
  int16_t denShift[4];
  int16_t reserved;
  int32_t b[4][3];
  int32_t a[4][2];
} SmsbPreFilter;

// The noise-suppression configuration area (0x10986 and built-in settings).
// The payload's regions overlay the heads of the blocks' own records.
typedef struct SmsbNsRecord {
  uint32_t control;  // bit 0 always set; bit 2: second frame-energy detector
  vpb_actdet_cfg_t vad1;
  vpb_actdet_cfg_t vad2;         // payload bytes 4-31
  vpb_nsctl_cfg_t frameState;    // payload bytes 32-79 over its head
  vpb_ns_cfg_t ns;               // payload bytes 80-331 over its head
  vpb_actgate_prm_t muteDetect;  // the 0x100B record
  // Built in (no record sets it): the speech hold, in hops, loaded on every
  // hop of a speech frame.
  int16_t speechHoldHops;
  int16_t reserved;
} SmsbNsRecord;

// The mute-detection record (0x100B) as the adapter sends it.
typedef struct SmsbMuteRecord {
  uint16_t v[6];
  uint32_t w[2];
} SmsbMuteRecord;

typedef struct SmsbConfig {
  uint32_t featureFlags;
  uint32_t rateCode;
  int16_t frameMs;
  int16_t nearChannels;
  int16_t outputChannels;
  int16_t farChannels;
  int16_t zeroA;  // must be 0
  int16_t zeroB;  // must be 0
  int16_t nearChannelMap;
  int16_t nearInputGain;  // Q13, 0 = off
  int16_t outputGain;     // Q11, 0 = off
  int16_t secondaryOutputSlot;
  int16_t referenceMode;
  int16_t analysisSettings[5];
  int16_t filterBankConfig;
  int16_t secondaryOutput[2];  // 0x10961: switch, slot
  int16_t farHighPassEnable;
  int16_t farHighPassSetting;
  int16_t bandHeaderWords[2];   // 0x1097A header words 2, 3
  uint32_t bandHeaderLongs[2];  // 0x1097A header bytes 8-15
  int16_t bandHeaderReserved;
  int16_t reserved0;
  uint8_t ioRecord[16];  // the 0x2019 record as stored
  SmsbAdaptiveParams adaptive;
  SmsbPreFilter preFilter;
  uint32_t postStage[9];     // 0x1020; word 0 = postStageFlags
  SmsbMuteRecord mute;       // 0x100B
  int16_t curveRecord[118];  // 0x1018, words as stored (points included)
  int16_t curveA[SMSB_CURVE_ROOM];
  int16_t curveB[SMSB_CURVE_ROOM];
  SmsbNsRecord nsRecord;
  uint8_t nsPayload[332];  // 0x10986 as stored, for its read-back
  int16_t extraBinGain;    // Q12: the echo estimate's bins above the core's
  int16_t reserved1;
} SmsbConfig;

typedef struct SmsbInstanceHead {
  SmsbConfig config;
  void* dataMem;
  uint32_t dataMemSize;
  uint32_t dataMemUsed;
  void* scratchMem;
  uint32_t scratchMemSize;
  uint32_t reserved;
  uint32_t dataReady;
  uint32_t configLoaded;
  const void* auxTable;
  const uint32_t* kppsTable;
} SmsbInstanceHead;

typedef struct SmsbInstance {
  SmsbInstanceHead h;
  uint8_t spare[SMSB_INSTANCE_SIZE - sizeof(SmsbInstanceHead)];
} SmsbInstance;

// Payload of 0x201C and 0x201E: a memory and its size (8 bytes on the DSP).
typedef struct SmsbMemRecord {
  void* address;
  uint32_t size;
} SmsbMemRecord;

// Payload of 0x2006: the processor-load table and the auxiliary table.
typedef struct SmsbTables {
  const uint32_t* kpps;
  const void* aux;
} SmsbTables;

// ---- Algorithm table -------------------------------------------------------
int32_t smsb_get_mem_req(uint32_t query_id, void* mem_req, uint32_t rec_size, uint32_t arg3,
                         uint32_t arg4, uint32_t arg5);
int32_t smsb_init(void** handle, uint32_t arg1, uint32_t arg2, uint32_t arg3, void* memory,
                  uint32_t size);
int32_t smsb_set_param(void* handle, uint32_t param_id, void* payload, uint32_t size);
int32_t smsb_get_param(void* handle, uint32_t param_id, void* buffer, uint32_t capacity,
                       uint32_t* size);
int32_t smsb_process(void* handle, void* out_desc, void* in_desc, uint32_t out_desc_size,
                     uint32_t in_desc_size, uint32_t arg5, uint32_t arg6);

// Writes the built-in default image into a configuration.
void smsb_load_defaults(SmsbConfig* cfg);

// ---- Data memory -----------------------------------------------------------
typedef struct SmsbRateRecord {
  uint32_t rate;
  int16_t nearChannels;
  int16_t farChannels;
  int16_t usedReferences;
  int16_t secondaryOutput;
  int16_t referenceMapCount;
  int16_t zero;
  int16_t one;
  int16_t reserved;
} SmsbRateRecord;

typedef struct SmsbAvgBand {
  int16_t start;
  int16_t widthQ10;
  int16_t invWidthQ15;
  int16_t reserved;
} SmsbAvgBand;

typedef struct SmsbNsStage SmsbNsStage;
typedef struct SmsbAdaptiveStage SmsbAdaptiveStage;

typedef struct SmsbComplex32 {
  int32_t re;
  int32_t im;
} SmsbComplex32;

// The bank of one rate and configuration: totals F (FFT), N (fold), R (hop),
// window W = K x N, M = F / 3 at 48 kHz (else 0), and its built-in tables:
// complex-FFT group twiddles (shared), real-split twiddles (entry j is
// W_1024^j; a transform of n points reads every (1024 / n)-th), radix-3
// twiddles (entry j is e^(-2 pi i j / 1536)), the two windows (W values each).
typedef struct SmsbBankTables {
  int16_t F, N, R, K, W, M;
  const int32_t* forwardTwiddles;
  const int32_t* inverseTwiddles;
  const int32_t* splitTwiddles;
  const int32_t* radix3Twiddles;
  const int16_t* analysisWindow;
  const int16_t* synthesisWindow;
} SmsbBankTables;

// The residual-echo post stage: the bin map, the post filter's band state,
// a unity gain, the per-bin gains, the smoother bank (bit 9) and the
// frame-energy detector, with its hop counter (0..3) and the bins it uses.
typedef struct SmsbPostStage {
  vpb_band_layout_t map;
  vpb_band_cfg_t cfg;
  vpb_actdet_state_t activity;
  vpb_band_stats_state_t* filter;
  vpb_band_floor_state_t* comfort;  // null without bit 9
  int16_t* gains;                   // bins used
  int16_t unity[2];
  int16_t hop;
  int16_t bins;
  int16_t fftLength;
  int16_t echoOffset;
  int16_t comfortParams[5];
  int16_t pad;
} SmsbPostStage;

typedef struct SmsbProcState {
  // Filter-bank geometry.
  int16_t rateIndex;
  int16_t factor;
  int16_t hopTotal;
  int16_t bins;
  int16_t windowTotal;
  int16_t fftTotal;
  int16_t f, n, r, k;
  int16_t limitedBins[2];
  int16_t hopMultiple;
  int16_t hopsPerFrame;
  int16_t l1;
  int16_t l2;
  int16_t nearChannels;
  int16_t farChannels;
  int16_t usedReferences;
  int16_t outputs;
  int16_t secondaryOutputSlot;
  int16_t referenceMapCount;
  int16_t secondaryOutput;
  int16_t aecPath;
  int16_t aecBit12;
  int16_t aecBit14;
  uint32_t aecBytes;  // space the adaptive-filter stage was given
  SmsbBankTables bank;
  int16_t* nearHistory[1];
  int16_t* nearAnalysis[1];
  int16_t* nearExtra[1];
  int16_t* nearBlock[1];
  int16_t* farHistory[2];
  int16_t* farAnalysis[2];
  int16_t* outHistory[3];
  int16_t* outSynthesis[3];
  int16_t* secondaryHistory;
  int16_t* secondarySynthesis;
  int32_t* outSpectra;     // outputs x m x bins complex
  int32_t* aecSpectra[2];  // two more sets when aecPath is non-zero
  int32_t* farSpectra;     // far x m x bins complex
  int32_t* extraSpectrum;
  int32_t* outBins;
  int32_t* farBins;
  int32_t* moreBins;
  SmsbNsStage* ns;
  SmsbAdaptiveStage* aec;
  vx_blk_cfg_t agcConfig;
  vx_blk_state_t agc;
  uint32_t diagnosticConfigured;
  uint32_t diagnosticCurrent;
  SmsbAvgBand avgBands[7];
  struct SmsbPostStage* post;  // residual-echo post stage (bits 3 and 8)
  // Equaliser breakpoint tables, (start bin, gain) pairs: the first in Q10,
  // the second and third in Q15.
  int16_t eq[3][2 * SMSB_EQ_PAIRS];
  // The suppressor's input ring (one frame) with its own synthesis history,
  // the hop and frame ring positions.
  int16_t* nsRing;
  int16_t* nsRingSynthesis;
  int16_t ringHop;
  int16_t ringFrame;
} SmsbProcState;

typedef struct SmsbDataBlock {
  uint8_t* cursor;
  SmsbProcState* procState;
  int16_t* delayLine[1];
  int32_t* preFilterStates;
  int32_t* farHighPassStates;
  vpb_biquad_bank_t* farHighPassCoeffs;
  int16_t analysisLength;
  int16_t rampStepQ15;
  int16_t zero;
  int16_t blocksPerFrame;
  int16_t frameCounter;
  int16_t reserved;
  uint32_t diagnosticWord;
} SmsbDataBlock;

int32_t smsb_layout_data(SmsbInstance* inst, void* memory, uint32_t size, uint32_t* placed);
int32_t smsb_init_proc_state(const int16_t* settings, const SmsbRateRecord* rate, SmsbConfig* cfg,
                             void* memory, uint32_t size, int32_t nsOn, int32_t ecOn, int32_t bit8,
                             int32_t bit9, int32_t bit12, int32_t frameLen8k, int32_t frameLen8kOdd,
                             int16_t* analysisLengthOut, int32_t zero, int32_t secondaryOutputSlot,
                             int32_t bit14);
void smsb_rate_info(uint16_t* factor, uint32_t* rate, uint32_t rateCode);
int32_t smsb_filterbank_geometry(int32_t mode, int16_t* hopTotal, int16_t* bins,
                                 int16_t* windowTotal, int16_t* fftTotal, int32_t config,
                                 int16_t* f, int16_t* n, int16_t* r, int16_t* k);

// ---- Filter bank ------------------------------------------------------------
// 0, or -23 for a bank without built-in windows (only configuration 0 at every
// rate and 14, 15 at 8 and 16 kHz have them).
int32_t smsb_bank_tables(int32_t mode, int32_t config, SmsbBankTables* tables);
// Scratch bytes one analysis or synthesis hop needs.
uint32_t smsb_hop_scratch_bytes(int32_t windowLength, int32_t fftLength);
void smsb_analysis_hop(const int16_t* samples, int32_t* bins, int32_t mode, int16_t* history,
                       void* scratch, const int32_t* forwardTwiddles, const int32_t* splitTwiddles,
                       const int32_t* radix3Twiddles, const int16_t* window, int32_t n, int32_t f,
                       int32_t m, int32_t r, int32_t k);
void smsb_synthesis_hop(int16_t* samples, const int32_t* bins, int32_t mode, int16_t* history,
                        void* scratch, const int32_t* inverseTwiddles, const int32_t* splitTwiddles,
                        const int32_t* radix3Twiddles, const int16_t* window, int32_t n, int32_t f,
                        int32_t m, int32_t r, int32_t k);
void smsb_fft3(const int32_t* in, int32_t m, const int32_t* forwardTwiddles,
               const int32_t* splitTwiddles, const int32_t* radix3Twiddles, int32_t* bins,
               int32_t* work1, int32_t* work2);
void smsb_ifft3(const int32_t* bins, int32_t m, const int32_t* inverseTwiddles,
                const int32_t* splitTwiddles, const int32_t* radix3Twiddles, int32_t* out,
                int32_t* work1, int32_t* work2);
SmsbComplex32 smsb_cmac_q15(SmsbComplex32 a, SmsbComplex32 b, int32_t w);
SmsbComplex32 smsb_cmul_q15(SmsbComplex32 b, int32_t w);

// Arena over a cursor word. A sizing pass runs with a cursor that starts at 0
// and never writes memory.
typedef struct SmsbArena {
  uintptr_t cursor;
  int32_t sizing;
} SmsbArena;
void smsb_arena_start(SmsbArena* a, void* address);
uint32_t smsb_round8(uint32_t n);
uint32_t smsb_round8_mul(uint32_t n, uint32_t size);
uint32_t smsb_align_up(uint32_t n, uint32_t a);
void* smsb_arena_take(SmsbArena* a, uint32_t n);
void* smsb_arena_take_zeroed(SmsbArena* a, uint32_t n, uint32_t size);
void* smsb_arena_take_aligned(SmsbArena* a, uint32_t n, uint32_t align);

// ---- Noise-suppression stage -----------------------------------------------
#define SMSB_NS_MAX_BINS 513

struct SmsbNsStage {
  int16_t factor;
  int16_t n;
  int16_t bins;
  int16_t halfBins;
  int16_t fullBins;
  int16_t bandCount;
  uint32_t diagnosticWord;
  int16_t frameCountMinus1;
  int16_t reserved;
  vpb_actdet_state_t* vad1;
  vpb_actdet_state_t* vad2;
  vpb_actgate_state_t* mute;
  void* frameState;
  void* nsState;
  vpb_resamp_state_t* conv[2];
  void* convMem[2];
  // The chain's running state beside the blocks' records: the hop counter
  // (0..analysisCount, the analysis runs at its last hop), frames analysed,
  // the 64-bit power accumulated over the frame's hops, the averaged power
  // handed to the noise update, and the final gain table (Q14; entry `bins`
  // holds the gain of the top band, read for the bins above the chain's).
  int16_t hopCounter;
  int16_t analysisCount;
  int16_t chainFrames;
  int16_t gainCount;
  int64_t acc[SMSB_NS_MAX_BINS];
  int32_t power[SMSB_NS_MAX_BINS];
  int16_t gains[SMSB_NS_MAX_BINS + 3];
  // The frame energy the noise-level tracker was fed once a frame (with the
  // tracker's switch), the hop energy of the chain's last hop, and the
  // activity flag: the hop energy against the record's threshold, set every
  // hop (the frame energy's flag until the chain's first hop).
  int32_t frameEnergy;
  int16_t active;
  // The gain table's two exponent fields, from the transform-size class of
  // the chain's bin count on its first call.
  int16_t gainExponents[2];
  int16_t reserved2;
  int32_t hopEnergy;
  // The detector flags the chain resets every hop and the adaptation
  // decision taken on them at the frame's last hop.
  vpb_stage_decision_t decision;
  // The speech hold: the counter (hops left), the level (32767 on speech,
  // falling by the step while the counter runs down, 0 once it is out).
  int16_t holdCounter;
  int16_t holdLevel;
  int16_t holdStep;
  int16_t reserved3;
};

int32_t smsb_ns_stage_init(SmsbNsRecord* rec, void* memory, uint32_t size, int32_t nearChannels,
                           int32_t mode, int32_t rate, int32_t bins);

// ---- Adaptive-filter stage and whole-band filter ---------------------------
typedef struct SmsbBandTapDesc {
  int16_t taps;
  int16_t second;
  int8_t outShift;
  uint8_t stepShift;
  int16_t refOffset;
  int16_t coefOffset;
  uint8_t norm[2];
  uint32_t floor;
} SmsbBandTapDesc;

struct SmsbBandFilter {
  uint16_t flags;
  int16_t kind;
  int16_t channels;
  int16_t hops;
  int16_t bins;
  int16_t refChannel;
  int16_t allChannelBins;
  int16_t firstStrideBins;
  int16_t shift;
  int16_t stride[2];
  int16_t reserved;
  SmsbBandTapDesc* desc;
  uint32_t descSize;
};

struct SmsbBandWork {
  int32_t* farHistory;
  int32_t* coefHeld;
  int32_t* estHeld;
  int32_t* nearIn;
  int32_t* coefAdapted;
  int32_t* estAdapted;
  int32_t* errAdapted;
  uint8_t* codes;
  int32_t* stats;
};

typedef struct SmsbDivergenceShared {
  int16_t state;      // the bin's doubt flag: 0 counts as a vote
  int16_t farWeight;  // step setting
  uint32_t goodCount;
} SmsbDivergenceShared;

typedef struct SmsbDivergenceState {
  int32_t p[3];
  uint32_t activeFrames;
  uint32_t hangoverCount;
  int16_t* resetReason;
  int16_t outputTest;
  int16_t stateVote;
  int16_t heldTest;
  int16_t divergeCount;
} SmsbDivergenceState;

typedef struct SmsbFilterRecord {
  int32_t acc[4];
  int16_t counters[5];
  // The block exponent of the bin's packed 16-bit coefficient sets (feature
  // bit 14): a coefficient is its packed value times 2^coefExp. The held and
  // the adapted set share it, so that a copy between them moves words.
  int16_t coefExp;
  int16_t taps;
  int16_t tapShift;
  SmsbDivergenceShared shared;
  int16_t farActivityCount;
  int16_t holdFlag;
  SmsbDivergenceState divergence;
  int16_t resetReason[SMSB_MAX_CHANNELS];
  int16_t* work;  // (8 x references + 40) bytes
  // Per-hop controls of the quarter-band canceller.
  int32_t doubtFar;     // smoothed far power of the doubt test
  int32_t doubtError;   // smoothed adapted-error power
  int32_t doubtCross;   // smoothed cross term
  int32_t doubtRatio;   // the test's ratio (Q31)
  int32_t qualityNear;  // smoothed near power of the quality test
  int32_t qualityHeld;  // smoothed held-error power
  int32_t controlNear;  // the two-set control's smoothed powers
  int32_t controlHeld;
  int32_t controlAdapted;
  int16_t talkFlag;
  int16_t talkHang;
  int16_t talkCount;
  int16_t qualityFlag;
  int16_t holdCount;
  int16_t strongWin;
} SmsbFilterRecord;

typedef struct SmsbBandArrays {
  int32_t* coefHeld;
  int32_t* coefAdapted;
  int32_t* farHistory;
  int32_t* estHeld;
  int32_t* estAdapted;
  int32_t* stats;
  SmsbBandWork* work;
} SmsbBandArrays;

typedef struct SmsbQuarterArea {
  int32_t* perReference;
  int16_t firstBin;
  int16_t bins;
} SmsbQuarterArea;

#define SMSB_MAX_HOPS 16

// Far-end activity of one bin and far channel.
typedef struct SmsbActivityRecord {
  int16_t runLength;
  int16_t hang1;
  int16_t flags[SMSB_MAX_HOPS];  // hop h of the frame active
  int32_t lastPower;
  int16_t hang2;
  int16_t activeHang;
  int16_t activeCount;
  int16_t reserved;
} SmsbActivityRecord;

// Activity thresholds and hangovers; entry 0 for bins below f / 2 + 2, entry 1
// from there up (built-in values: no parameter sets them).
typedef struct SmsbActivitySettings {
  int32_t threshold[2];
  int16_t runThreshold;
  int16_t hang1[2];
  int16_t hang2[2];
  int16_t reserved;
} SmsbActivitySettings;

// One quarter's run of smsb_aec_history, filled by the frame path.
typedef struct SmsbHistoryJob {
  const SmsbAdaptiveParams* params;
  SmsbAdaptiveStage* stage;
  int32_t* const* nearSpectra;  // slot c + h x processed channels
  int32_t* const* farSpectra;   // slot h x far channels + j
  int16_t nearChannels;
  int16_t processedChannels;
  int16_t usableBins;
  int16_t farChannels;
  int16_t farChannels2;
  int16_t r;
  int16_t f;
  int16_t hops;
  int16_t firstBin;
  int16_t endBin;
} SmsbHistoryJob;

// Per-quarter counts of a frame: nine decision inputs, then per near channel
// c the number of bins whose coefficients the divergence control copied.
typedef struct SmsbQuarterStats {
  int16_t v[17];
} SmsbQuarterStats;

// One quarter's run of smsb_aec_adapt, filled by the frame path.
typedef struct SmsbAdaptJob {
  const SmsbAdaptiveParams* params;
  SmsbAdaptiveStage* stage;
  int32_t* const* spectra;  // slot c + h x processed channels
  int16_t nearChannels;
  int16_t processedChannels;
  int16_t usableBins;
  int16_t farChannels;
  int16_t farChannels2;
  int16_t refChannel;
  int16_t f;
  int16_t hops;
  int16_t flag14;
  int16_t reserved;
  SmsbQuarterArea* quarter;
  int16_t firstBin;
  int16_t endBin;
  SmsbQuarterStats* stats;
  int16_t selectionSwitch;
  int16_t selection[SMSB_MAX_CHANNELS];
} SmsbAdaptJob;

struct SmsbAdaptiveStage {
  SmsbFilterRecord** records;  // k x nearChannels + c
  int16_t powerShift;
  int16_t maxBin;
  int16_t nearChannels;
  int16_t usableBin;
  int16_t hop;
  int16_t references;
  int16_t hopMultiple;
  int16_t refChannel;
  int16_t delayHops;
  int16_t reserved;
  int16_t stepMain[64];
  int16_t stepAlt[64];
  int32_t regularisation[SMSB_MAX_CHANNELS];
  int16_t edges[SMSB_MAX_CHANNELS][7];
  int16_t maxTaps[SMSB_MAX_BANDS];
  uint8_t* farActivity;  // bin x references + r: bit h = active at hop h
  SmsbBandArrays band[SMSB_MAX_BANDS];
  SmsbQuarterArea quarter[4];
  SmsbActivitySettings activitySettings;
  SmsbActivityRecord* activity;          // bin x references + j
  int32_t* delayBuffers;                 // (bin x references + j) x delayHops complex
  uint32_t* farCounters;                 // bin x references + j
  int16_t historyWidth[SMSB_MAX_BANDS];  // bins with a far-history row, per band
  // Frame-level measures of the frame path.
  int32_t nearLevel[SMSB_MAX_CHANNELS];  // smoothed near input level
  int32_t outLevel[SMSB_MAX_CHANNELS];   // smoothed output level
  int16_t echoReduction[SMSB_MAX_CHANNELS];
  int16_t decisions[9];
  int16_t adaptSwitch;  // -1 with feature bit 12, else 0
  int32_t frameCopies;  // divergence copies of the frame
};

void smsb_aec_history(const SmsbHistoryJob* job);
// Per bin and channel of one quarter: the filter (inline with aecPath 0, the
// whole-band filter's outputs otherwise), divergence control, the held errors
// into the job's spectra and the per-hop doubt, talk, quality and two-set
// controls. Nothing with more than four hops a frame.
void smsb_aec_adapt(const SmsbAdaptJob* job);
// The echo-estimate spectrum of hop h: the held estimates of the reference
// channel below the core bin count, the far spectrum (two summed) above it.
void smsb_echo_estimate_hop(const SmsbAdaptiveParams* params, const SmsbProcState* state,
                            int32_t* out, int32_t* const* farSpectra, int32_t refChannel,
                            int32_t coreBins, int32_t hops, int32_t hop, int32_t bins,
                            int32_t nearChannels, int32_t farChannels);
// Coefficient t += conj(step) x(newest - t) (direction -1 reads newest + t),
// the products of the step's real and imaginary parts shifted by their shifts
// (left when positive), sums saturated; the 16-bit form updates packed
// coefficients with rounding.
void smsb_cmac32_rev(int32_t* coefs, int32_t direction, const int32_t* newest, int32_t taps,
                     int32_t stepRe, int32_t stepIm, int32_t shiftRe, int32_t shiftIm);
void smsb_cmac16_rev(int32_t* coefs, int32_t direction, const int32_t* newest, int32_t taps,
                     int32_t stepRe, int32_t stepIm, int32_t shiftRe, int32_t shiftIm);
// Sum of the squares of both parts of `count` complex values, in 64 bits
// (saturating), added to the accumulator and returned.
int64_t smsb_energy32(int64_t* acc, int32_t count, const int32_t* values);
int64_t smsb_energy16(int64_t* acc, const int32_t* packed, int32_t count, int64_t* result);

// ---- Frame path ------------------------------------------------------------
// A set of channels: block b of channel c starts at ch[c] + b x samples.
typedef struct SmsbChannelSet {
  int16_t channels;
  int16_t blocks;
  int16_t samples;
  int16_t reserved;
  int16_t* ch[3];
} SmsbChannelSet;

// What the adapter hands to smsb_process (32-bit words and pointers).
typedef struct SmsbInputFrame {
  uint32_t nearSamples;  // low 16 bits, signed
  uint32_t farSamples;
  uint32_t unused;
  int16_t* ch[3];  // the near channel, then the far channels
} SmsbInputFrame;

typedef struct SmsbOutputFrame {
  uint32_t samples;  // written: samples per channel
  uint32_t unused;
  int16_t* ch[3];
} SmsbOutputFrame;

// Copies a block into one of a length one sample apart (or equal): a shorter
// destination ends in the rounded mean of the last two samples, a longer one
// takes the mean before the last sample.
void smsb_block_fit(const int16_t* src, int16_t* dst, int32_t n, int32_t m);
void smsb_move16(const int16_t* src, int16_t* dst, int32_t n);
void smsb_move32(const int32_t* src, int32_t* dst, int32_t n);
// The near pre-filter over one channel's blocks, in place.
void smsb_prefilter(const SmsbPreFilter* f, const SmsbChannelSet* in, const SmsbChannelSet* out,
                    int32_t* states, int32_t inCh, int32_t outCh, int32_t blocks);
// Scratch bytes the frame core asks for (the filter bank's hop work, and the
// residual-echo arrays when `residual` is set).
uint32_t smsb_frame_scratch_bytes(const SmsbProcState* ps, int32_t residual);
int32_t smsb_process_frame(SmsbConfig* cfg, SmsbProcState* ps, const SmsbChannelSet* far,
                           SmsbChannelSet* near, SmsbChannelSet* out, void* scratch,
                           int32_t refChannel, int32_t flag12, int32_t L, int32_t flag3,
                           int32_t flag8, int32_t flag9, int32_t flag4, uint32_t scratchBytes,
                           int32_t farSlotMode, int32_t flag14);

// ---- Monitor records -------------------------------------------------------
// Writes monitor record `id` from the live stages and its length; the record
// is written only when the capacity holds it whole. A null block,
// configuration or payload, or an id that is not a monitor record, leaves
// both untouched.
void smsb_read_monitor(const SmsbDataBlock* block, const SmsbConfig* cfg, uint32_t id,
                       uint8_t* payload, uint32_t capacity, uint32_t* length);

// ---- Noise-suppression chain -----------------------------------------------
// 32-bit spectra to packed 16-bit ones (real low, imaginary high) with a block
// exponent per channel, and back: x ~ packed << exponent.
void smsb_spec_to_q15(int32_t* const* spectra, int32_t* const* packed, int16_t* exponents,
                      int32_t channels, int32_t bins);
void smsb_spec_from_q15(int32_t* const* spectra, int32_t* const* packed, const int16_t* exponents,
                        int32_t channels, int32_t bins);
// The 64-bit sum shifted by (shift - exponent), saturated; mode 1 scales it by
// factor / 4096.
int32_t smsb_sum_scaled(const int32_t* values, int32_t shift, int32_t count, int32_t exponent,
                        int32_t mode, int32_t factor);
// Transform-size class of a bin count, and the gain table's exponent fields.
int32_t smsb_fft_size_class(int32_t bins);
// One hop of the noise-suppression chain on the packed spectra (channel `ref`
// is suppressed), on the shared blocks laid out in the stage: power
// accumulated over the frame's hops and the speech hold; at the frame's last
// hop the averaged power goes through the band energies (tracker switch bit
// 4), the adaptation decision, the minima-controlled noise update (word B
// bit 14), the power smoothing (word A bit 6) and noise-floor tracking (word
// A bit 9), the noise reference and magnitude, the logarithmic SNR, the
// secondary gain and its rise/fall smoothing (word A bit 12) and the taper
// of non-speech frames (word B bit 13), with the record's suppressor
// settings; the gains are applied every hop.
// Every hop the energy of the averaged power (at the last hop, where it also
// feeds the noise-level tracker under the tracker's switch) or of the hop's
// power sets the stage's activity flag against the record's threshold.
// `echoFlag` (the frame's decision 4 while the canceller runs) reaches the
// gain computation. With bypass bit 16 of `bypassWord` (the record's switch
// word C) the spectrum is left as it came while the state still updates.
// Returns 0.
int32_t smsb_ns_chain(const SmsbNsRecord* rec, SmsbNsStage* st, int32_t* const* packed,
                      const int16_t* exponents, int32_t ref, int32_t bins, int32_t hopsPerFrame,
                      uint32_t bypassWord, int32_t echoFlag);
// The suppressor settings' switch words: 0 = A (fields 0-1, its feature
// bits), 1 = B (fields 2-3), 2 = C (fields 4-5); 0 for any other index.
uint32_t smsb_ns_switch_word(const SmsbNsRecord* rec, int32_t index);
// The upper-band gain (Q15): twice the table's top-band entry, saturated;
// 32767 before the table exists.
int16_t smsb_ns_upper_gain(const SmsbNsStage* st);
// The frame state's settings: field of the 32-bit activity threshold.
#define SMSB_NS_ACTIVITY_FIELD 8
// Once a frame with the frame energy: with bit 0 of the frame state's switch
// word the noise-level tracker takes the energy and the first detector's
// decision, and the stage keeps the energy and its activity flag (energy
// above the threshold).
void smsb_ns_track_energy(const SmsbNsRecord* rec, SmsbNsStage* st, int32_t energy);
// Multiplies bins first..end-1 of a complex 32-bit spectrum by the gains of a
// breakpoint table of `pairs` (start bin, gain) pairs, gains in Q(q): pair i's
// gain holds from its start bin up to the next pair's start bin.
// The gain-control stage on one hop's packed, noise-suppressed spectrum
// (postStageFlags bit 0): the energy into the level control, its gain on the
// spectrum.
void smsb_gain_control(SmsbProcState* ps, int32_t* packed, int16_t exponent);
void smsb_eq_apply(const int16_t* table, int32_t pairs, int32_t q, int32_t* spectrum, int32_t first,
                   int32_t end);
// The residual-echo post stage. Sizing (memory null) returns the bytes it
// needs after its record; building lays it out at `memory`. A negative result
// is a block's refusal.
int32_t smsb_post_stage_init(const SmsbConfig* cfg, void* memory, int32_t bins, int32_t comfort);
// One hop on the packed spectra the frame left in the state (near, far and
// echo estimate with their exponents): the near, echo and far powers, the
// echo floor from the far sum, new gains every fourth hop (the top bin's gain
// into `frameLimit`), the gains on the near spectrum, the comfort fill with
// `flag9`. `nearPow` and `farPow` are the two scratch arrays. Returns 0.
int32_t smsb_residual_post(const SmsbConfig* cfg, SmsbProcState* ps, int32_t* nearPow,
                           int32_t* farPow, int32_t* nearPacked, int16_t* nearExponent,
                           int32_t* const* farPacked, const int16_t* farExponents,
                           int32_t farChannels, const int32_t* echoPacked, int16_t echoExponent,
                           int32_t bins, int32_t flag9, int16_t* frameLimit);
void smsb_gain_table_exponents(int32_t fftClass, int32_t tableBins, int16_t* first,
                               int16_t* second);

int32_t smsb_aec_stage_init(SmsbAdaptiveParams* params, void* memory, int32_t nearChannels,
                            int32_t maxBin, int32_t usableBin, int32_t hop, int32_t references,
                            int32_t binScale, int32_t hopMultiple, int32_t refChannel,
                            int32_t transformReferences, int32_t bit12, int32_t bit14);
int32_t smsb_band_filter_create(SmsbBandFilter** filterOut, SmsbBandWork** contextOut, void* memory,
                                int32_t mode, int32_t elementKind, int32_t transformSize,
                                int32_t subFilters, int32_t channels, int32_t bins, int32_t hops,
                                int32_t refChannel, int32_t allChannelBins, int32_t firstStrideBins,
                                int32_t shift, const SmsbBandTapDesc* descriptors);
void smsb_fill_pairs(int32_t* array, int32_t n, int32_t a, int32_t b);
int32_t smsb_ceil_log2(uint32_t n);

void smsb_band_filters_update(SmsbAdaptiveParams* params, SmsbAdaptiveStage* stage,
                              int32_t* const* spectra, int32_t channels, int32_t farChannels,
                              int32_t mode);
int32_t smsb_band_filter_step(SmsbBandFilter* filter, SmsbBandWork* work,
                              SmsbAdaptiveParams* params, SmsbAdaptiveStage* stage,
                              int32_t* const* spectra, int32_t channels, int32_t farChannels,
                              int32_t zero, int32_t mode, int32_t firstBin, int32_t band);
void smsb_band_kernel(SmsbBandFilter* filter, SmsbBandWork* work);
void smsb_band_nlms(SmsbBandFilter* filter, SmsbBandWork* work);
int32_t smsb_recip_norm(int32_t x, uint16_t* shift);
int32_t smsb_norm_mul(int32_t x, int32_t y, int16_t* exponent);

// Complex kernels (complex values interleaved re, im).
void smsb_cdot16(const int16_t* a, const int16_t* b, int32_t n, int64_t* accRe, int64_t* accIm);
void smsb_cmac_rev(int32_t* y, const int32_t* x, const int16_t* c, int32_t n, int32_t g, int32_t s1,
                   int32_t h, int32_t s2);
void smsb_band_gain(int32_t* bins, int32_t start, int32_t end, const int16_t* breakpoints,
                    int32_t points, int32_t shift);
int32_t smsb_cmac_acc(const int16_t* c, const int32_t* x, int32_t n, int32_t shift, int32_t* acc);

// ---- Divergence control ----------------------------------------------------
typedef struct SmsbDivergenceSettings {
  int16_t smoothShift;
  int16_t outputRatio[SMSB_MAX_BANDS];
  int16_t heldRatio;
  int16_t votesNeeded;
  int16_t hangover[SMSB_MAX_BANDS];
  int16_t levelLimit[SMSB_MAX_BANDS];
  int16_t divergeRatio;
  int16_t adaptedRatio;
  int16_t noiseFloor;
  int16_t divergeFrames;
} SmsbDivergenceSettings;

typedef struct SmsbDivergenceLimits {
  int16_t stepSetting;
  int16_t ratio;
  int16_t frameLimit;
} SmsbDivergenceLimits;

void smsb_divergence_settings(const SmsbBandRecord* rec, SmsbDivergenceSettings* s,
                              SmsbDivergenceLimits* l);
int32_t smsb_divergence_multi(const SmsbDivergenceSettings* s, SmsbDivergenceState* st,
                              int32_t* dstSpectrum, const uint8_t* const* activity, int32_t level,
                              int32_t hops, const int32_t* stats, const SmsbDivergenceLimits* lim,
                              SmsbDivergenceShared* shared, int32_t coefLength,
                              const int32_t* srcSpectrum, const int32_t* const* srcCoefs,
                              int32_t* const* dstCoefs, int32_t channelSel, int32_t channels,
                              int32_t regularisation, int32_t lengthShift, int32_t band);
int32_t smsb_divergence_single(const SmsbDivergenceSettings* s, SmsbDivergenceState* st,
                               int32_t* dstSpectrum, const uint8_t* const* activity, int32_t level,
                               int32_t hops, const int32_t* stats, const SmsbDivergenceLimits* lim,
                               SmsbDivergenceShared* shared, int32_t coefLength,
                               const int32_t* srcSpectrum, const int32_t* const* srcCoefs,
                               int32_t* const* dstCoefs, int32_t channelSel, int32_t channels,
                               int32_t regularisation, int32_t lengthShift, int32_t band);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // VOICE_SMSB_H_
