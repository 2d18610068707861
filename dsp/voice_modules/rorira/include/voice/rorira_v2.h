// The RORIRA V2 voice library: single-microphone echo cancellation and noise
// suppression on 10 ms frames, driven through its five-operation table. The
// library works only in memory that its caller hands it: the instance block,
// the data memory and the scratch memory.
#ifndef VOICE_RORIRA_V2_H_
#define VOICE_RORIRA_V2_H_

#include <stddef.h>
#include <stdint.h>

#include "voice/sonvyre_lib_api.h"

#ifdef __cplusplus
extern "C" {
#endif

#define RORIRA_V2_INSTANCE_SIZE 23048u
#define RORIRA_V2_TUNING_SIZE 21464u
#define RORIRA_V2_VERSION 0x0B000200u
#define RORIRA_V2_SNAPSHOT_SIZE 900u

// Results of every operation.
enum {
  RORIRA_V2_OK = 0,
  RORIRA_V2_FAIL = 1,
  RORIRA_V2_BAD_CONFIG = 2,
  RORIRA_V2_BAD_SIZE = 3,
};

// I/O configuration (PID 0x200A), seven words.
typedef struct rorira_v2_io_cfg_t {
  uint32_t frame_ms;
  uint32_t bits_per_sample;
  uint32_t sample_rate;
  uint32_t near_channels;
  uint32_t far_channels;
  uint32_t output_channels;
  int32_t ioMode;  // index of the output that carries the echo-cancelled signal
} rorira_v2_io_cfg_t;

// One echo-canceller filter descriptor: its length in taps, then its settings
// as record 13 carries them.
typedef struct rorira_v2_filter_t {
  int16_t length;
  uint8_t body[34];
  uint8_t reserved[44];
} rorira_v2_filter_t;

// Post-filter settings, shared by records 15 and 0x1016.
typedef struct rorira_v2_postfilter_t {
  int16_t head[2];  // record 15 bytes 0-3 (0x1016: bytes 28-29 and 34-35)
  int16_t bins;
  int16_t level;
  int16_t settings[6];  // record 15 bytes 10-21
  int16_t tail[3];      // record 15 bytes 86-91
  int16_t first_limit;  // record 15 bytes 96-97
  int16_t more[4];      // record 15 bytes 98-101 and 106-109
  int16_t count;        // record 15 bytes 110-111 (frames, in 10 ms units once applied)
  int16_t second_limit;
  int16_t second_count;
  int16_t extra[8];  // record 0x1016 bytes 184-199 beside the counts
  int16_t curveA[513];
  int16_t curveB[513];
  int16_t curveA_points[32];
  int16_t curveB_points[32];
} rorira_v2_postfilter_t;

// The named settings of the working configuration.
typedef struct rorira_v2_tuning_fields_t {
  // Core settings.
  uint32_t featureFlags;
  uint32_t rateCode;
  int16_t nearChannels;
  int16_t outputChannels;
  int16_t farChannels;
  int16_t primaryMic;
  int16_t refMic;
  int16_t ioMode;
  int16_t inputGain;  // Q13 (8192 unity), 0 skips the step
  int16_t postGain;   // Q11 (2048 unity)
  int16_t micGain;    // Q11 (2048 unity)
  int16_t hpfSections;
  int16_t hpfCoefs[4][6];
  int16_t spectralCore[4];  // record 15 bytes 92-95 and 102-105 / 0x1016 bytes 202-217
  int16_t spectralCoreExtra[4];
  uint32_t sampleRate;
  // Frame-dependent settings.
  int16_t spectralOrder;
  int16_t binMask;
  int16_t bandLimit[4][2];
  int16_t bandCount;
  int16_t bandLimitTotal;
  int16_t bandEdges[20];
  int16_t bandWeights[19];
  int16_t pad0;
  // Echo canceller.
  uint32_t lecFlags;
  uint32_t lecSingleBlock;
  uint32_t singleBlockRequest;
  int16_t delayCompensation;  // samples, -2048..2048
  int16_t lecSetting;         // record 13 bytes 44-45, at least 1
  uint32_t lecWords[3];       // record 13 bytes 80-91
  int16_t lecSettings[5];     // record 13 bytes 92-101
  int16_t pad1;
  rorira_v2_filter_t filters[5];
  // Post-filter.
  rorira_v2_postfilter_t pf;
  // Activity detectors, far-reference high-pass, mute detection.
  int16_t vad[14];
  int16_t frameVad[14];
  int16_t farHpfEnable;
  int16_t farHpfCutoff;  // Hz
  int16_t muteEnable;
  int16_t muteFloorWindow;
  int16_t muteActivityRatio;
  int16_t muteShift;
  int16_t muteCount;
  int16_t muteLowFrames;
  uint32_t muteFloorThreshold;
  uint32_t muteLowThreshold;
  // Spectral echo suppressor (record 0x1003).
  uint32_t sesWords[4];
  int16_t sesHead[2];       // bytes 16-19
  int16_t sesSettings[18];  // bytes 26-61: shift at [3], frequency at [5], level at [6]
  // Noise suppression.
  uint32_t nsControl;  // record 17 bytes 0-3
  int16_t nsHead[4];   // record 17 bytes 4-11
  uint32_t switchA;
  uint16_t switchB;
  uint16_t pad2;
  uint32_t spectrumCopy;
  int16_t nsSettings[25];  // record 17 bytes 22-71
  int16_t pad3;
  uint32_t nsWords[3];  // record 17 bytes 72-83
  int16_t nsTail[3];    // record 17 bytes 84-89
  int16_t nsSecond[8];  // record 24
  uint32_t nsSecondWord;
  int16_t nsRefSingles[3];
  int16_t nsRefArray[10];
  int16_t nsRefWorkSingles[3];
  int16_t nsRefWorkArray[10];
  int16_t nsPair[2];
  int16_t nsBandLimits[20];
  // Low-band detector rate.
  int16_t lowBandDetectorRate;
  int16_t pad4;
  // Output level control (record 0x1020).
  uint32_t agcWords[3];
  int16_t agcHalves[4];
  uint32_t agcMore[2];
} rorira_v2_tuning_fields_t;

#ifdef __cplusplus
}  // extern "C"
#endif

// The working configuration of the whole chain, at its fixed size.
struct rorira_v2_tuning_t : rorira_v2_tuning_fields_t {
  uint8_t reserved[RORIRA_V2_TUNING_SIZE - sizeof(rorira_v2_tuning_fields_t)];
};

#ifdef __cplusplus
extern "C" {
#endif

// A memory block handed over with 0x200F (and the block kept for scratch).
typedef struct rorira_v2_mem_t {
  void* ptr;
  uint32_t size;
} rorira_v2_mem_t;

// The instance record at the start of the instance block.
typedef struct rorira_v2_lib_t {
  uint32_t mode;
  rorira_v2_tuning_t tuning;
  // Last record received per stored PID, as received.
  uint8_t rec_1003[64];
  uint8_t rec_11[16];
  uint8_t rec_13[104];
  uint8_t rec_15[112];
  uint8_t rec_17[92];
  uint8_t rec_24[20];
  uint8_t rec_1016[220];
  uint8_t rec_1005[4];
  uint8_t rec_100B[20];
  uint8_t rec_1007[4];
  rorira_v2_io_cfg_t io;
  uint32_t global_effect;
  void* data;
  uint32_t data_size;
  uint32_t data_used;
  void* scratch;
  uint32_t scratch_size;
  uint32_t record_flags;
  uint32_t initialised;
  uint8_t rec_1020[36];
  const uint32_t* delay_table;
  const uint32_t* load_table;
} rorira_v2_lib_t;

// Record flags by bit.
enum {
  RORIRA_V2_FLAG_1003 = 1u << 4,
  RORIRA_V2_FLAG_11 = 1u << 5,
  RORIRA_V2_FLAG_13 = 1u << 6,
  RORIRA_V2_FLAG_15 = 1u << 7,
  RORIRA_V2_FLAG_17 = 1u << 8,
  RORIRA_V2_FLAG_1005 = 1u << 9,
  RORIRA_V2_FLAG_1007 = 1u << 10,
  RORIRA_V2_FLAG_IO = 1u << 11,
  RORIRA_V2_FLAG_1009 = 1u << 12,
  RORIRA_V2_FLAG_MODE = 1u << 13,
  RORIRA_V2_FLAG_100B = 1u << 14,
  RORIRA_V2_FLAG_1016 = 1u << 15,
  RORIRA_V2_FLAG_1020 = 1u << 16,
  RORIRA_V2_FLAG_24 = 1u << 18,
};

// The fixed part of the data memory; the variable sub-blocks follow it.
typedef struct rorira_v2_data_t {
  uint8_t* cursor;
  uint32_t rateFactor;
  uint32_t farMode;
  uint32_t farInUse;
  uint32_t nearChannels;
  uint32_t fftSize;
  uint32_t bins;
  uint32_t bandLength;
  uint32_t lastEnergy;
  int16_t* nearDelay[1];
  uint32_t nearDelayLength;
  int16_t micGainMantissa;
  int16_t micGainShift;
  // Sub-blocks of the stages that exist (null otherwise).
  uint8_t* micHighPass;       // 12 bytes per section and near channel
  uint8_t* micHighPassCoefs;  // the cascade of the tuning block
  uint8_t* farHighPass[2];    // per far channel in use
  uint8_t* farHighPassCoefs;
  int16_t* nearBands[1];  // R bands of 80 samples per channel
  int16_t* farBands[2];
  int16_t* outBands[3];
  uint8_t* binMap;       // post-filter
  uint8_t* unityGain;    // post-filter: its smoothed gain cap
  void* pf;              // post-filter: settings and frame work
  void* pfState;         // post-filter: band gains
  void* cnState;         // comfort noise (featureFlags bit 9): band noise floor
  uint8_t* spectralVad;  // activity detector on the spectrum
  uint8_t* frameVad;     // activity detector on the frame energy
  uint8_t* spectrum[2];  // per spectral channel: spectrum, packed spectrum, work buffer
  uint8_t* packed[2];
  uint8_t* work[2];
  uint8_t* farSpectra[5];  // far bands beyond the first
  uint8_t* muteState;
  void* chain;   // band, framing and spectral states of the frame chain
  void* lec;     // adaptive echo canceller (echo control)
  void* lecCfg;  // its settings, built from the tuning block
  uint32_t diagnostic;
  void* ns;        // noise suppressor (featureFlags bit 23): settings and shaping
  void* nsFrame;   // its frame state (detectors and counters)
  void* nsMain;    // its main state (spectra, estimates and gains)
  void* levelCtl;  // output level control (with the noise suppressor)
  void* echo;      // spectral echo suppressor (featureFlags bits 0 and 3)
  void* wide;      // full-band echo path (featureFlags bits 3 and 6)
  // Far delay lines of a positive delay compensation P for the far spectra:
  // per far channel in use and analysed band, P + 80 samples.
  int16_t* farDelay[2][2];
  uint32_t farDelayLength;
  void* spectrumCopy;  // the spectrum kept before noise suppression (copy word bits 7, 8)
} rorira_v2_data_t;

SONVYRE_DECLARE_LIB_API(rorira_v2);

int32_t rorira_v2_get_mem_req(uint32_t query_id, void* mem_req, int32_t static_cfg_id,
                              void* static_cfg, uint32_t rec_size, uint32_t* alignment);

uint32_t rorira_v2_rate_factor(uint32_t rate);
void rorira_v2_default_io_cfg(rorira_v2_io_cfg_t* out);
void rorira_v2_load_defaults(rorira_v2_tuning_t* t);
int32_t rorira_v2_apply_tuning(rorira_v2_tuning_t* t, rorira_v2_lib_t* lib);
int32_t rorira_v2_record_to_tuning(rorira_v2_tuning_t* t, rorira_v2_lib_t* lib, uint32_t pid);
// Writes the record of `pid` (current or default alike) into `out`, which holds
// at least rorira_v2_record_size(pid) bytes.
int32_t rorira_v2_tuning_to_record(const rorira_v2_tuning_t* t, uint32_t pid, void* out);
int32_t rorira_v2_get_default_record(void* out, uint32_t pid);
// Wire size of a tuning record (odd and even PIDs alike), 0 for other PIDs.
uint32_t rorira_v2_record_size(uint32_t pid);

// Sizes (memory null) or lays out and initialises the data memory.
int32_t rorira_v2_layout_data(const rorira_v2_tuning_t* t, void* memory, uint32_t memory_size,
                              uint32_t* size_out, const rorira_v2_io_cfg_t* io);

// Answers a monitor record from the data memory (null when none is laid out).
int32_t rorira_v2_get_monitor(const rorira_v2_data_t* data, const rorira_v2_tuning_t* tuning,
                              const rorira_v2_io_cfg_t* io, uint32_t pid, void* buffer,
                              uint32_t buffer_size, uint32_t* size_out);

#ifdef __cplusplus
}  // extern "C"

static_assert(sizeof(rorira_v2_io_cfg_t) == 28, "I/O configuration is 28 bytes");
static_assert(sizeof(rorira_v2_filter_t) == 80, "a filter descriptor is 80 bytes");
static_assert(sizeof(rorira_v2_tuning_t) == RORIRA_V2_TUNING_SIZE, "tuning block size");
static_assert(sizeof(rorira_v2_lib_t) <= RORIRA_V2_INSTANCE_SIZE, "instance record fits its block");
#endif

#endif  // VOICE_RORIRA_V2_H_
