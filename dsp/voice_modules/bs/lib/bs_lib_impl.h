// The BS library instance record, its tuning set and the tuning operations
// shared by the protocol and the data-memory build.
#ifndef VOICE_BS_LIB_IMPL_H_
#define VOICE_BS_LIB_IMPL_H_

#include <stdint.h>

#include "voice/bs_lib.h"

#ifdef __cplusplus
extern "C" {
#endif

#define BS_CFG_SIZE 15096u
#define BS_LIB_ALIGNMENT 16u

// Bits of the staged mask: one per settable block, bit 7 the I/O block.
#define BS_MASK_P2 (1u << 0)
#define BS_MASK_P4 (1u << 1)
#define BS_MASK_P1001 (1u << 2)
#define BS_MASK_P6 (1u << 3)
#define BS_MASK_P1003 (1u << 4)
#define BS_MASK_P1005 (1u << 5)
#define BS_MASK_P1007 (1u << 6)
#define BS_MASK_IO (1u << 7)
#define BS_MASK_GLOBAL (1u << 8)
#define BS_MASK_P100B (1u << 9)
#define BS_MASK_P1016 (1u << 10)
#define BS_MASK_P10 (1u << 11)

// Feature bits of the first word of the tuning set.
#define BS_F_LEC_LINEAR (1u << 0)
#define BS_F_PREFILTER (1u << 2)
#define BS_F_LEC (1u << 3)
#define BS_F_MIC_CORR (1u << 4)
#define BS_F_SPLIT_PATH (1u << 5)
#define BS_F_WIDE16 (1u << 6)
#define BS_F_DELAY_ALT (1u << 7)
#define BS_F_SUPPRESS (1u << 8)
#define BS_F_GATE (1u << 9)
#define BS_F_MUTE_ALWAYS (1u << 19)
#define BS_F_MM (1u << 23)
#define BS_F_SHORT (1u << 26)
#define BS_F_CALIB_RECORD (1u << 27)
#define BS_F_MM_EXTRA (1u << 28)

// Tuning bytes named by the protocol.
#define BS_T_FLAGS 0u
#define BS_T_RATE_CLASS 4u
#define BS_T_NEAR 8u
#define BS_T_OUTPUTS 10u
#define BS_T_FAR 12u
#define BS_T_MODE 14u
#define BS_T_OUT_MODE 32u
#define BS_T_REF_ROUTING 296u
#define BS_T_LOW_COMPLEXITY 300u
#define BS_T_LOW_COMPLEXITY_REQ 304u
#define BS_T_REF_DELAY 312u
#define BS_T_LEC_FILTER0 380u
#define BS_T_LEC_FILTER_STEP 80u
#define BS_T_LEC_FILTER_HB 700u
#define BS_T_BAND_COUNT 792u
#define BS_T_MUTE_ENABLE 13296u
#define BS_T_LEC_FD 13328u
#define BS_T_FAR_HPF 13224u
#define BS_T_MIC_CORR 160u
#define BS_T_SUP_GAIN 800u
#define BS_T_SUP 13104u
#define BS_T_SHPF 288u
#define BS_T_SUP_GATE 13144u
#define BS_T_LEVEL1 13160u
#define BS_T_LEVEL2 13192u
#define BS_T_CALIB 13232u
#define BS_T_CORE_SWITCHES 14188u
#define BS_T_MM_ANALYSIS 13456u
#define BS_T_BAND_DETECT 13804u
#define BS_T_TONE 13592u
#define BS_T_MM_ACTIVITY 13840u
#define BS_T_MM_SPEC 14184u
#define BS_T_MM_SPEC_TRACKER 14196u
#define BS_T_DOA 14544u
#define BS_T_DOA_GROUPS 14666u
#define BS_T_STEER 14864u
#define BS_T_DIRGAIN 14920u
#define BS_T_GROWTH 14976u
#define BS_T_EQ 15000u
#define BS_CORE_CALIB (1u << 12)
#define BS_T_FAR_HPF_HZ 13226u

#define BS_RATE_16K (1u << 0)
#define BS_RATE_32K (1u << 1)
#define BS_RATE_48K (1u << 25)

typedef struct bs_lib_fields_t {
  uint8_t cfg[BS_CFG_SIZE];  // the working tuning set
  // Staging slots, each in its payload form.
  uint8_t p2[20];
  uint8_t p4[196];
  uint8_t p1001[284];
  uint8_t p1016[220];
  uint8_t p6[996];
  uint8_t p10[16];
  uint8_t p1003[64];
  uint8_t p1005[4];
  uint8_t p100b[20];
  uint8_t p1007[4];
  sonvyre_io_cfg_t io;
  uint32_t global_effect;
  void* data;
  uint32_t data_size;
  uint32_t data_used;
  void* scratch;
  uint32_t scratch_size;
  uint32_t staged;  // blocks waiting for the next application
  uint32_t data_ready;
  const uint32_t* load_table;
  const uint32_t* delay_table;
  // Blocks received since init. An application that starts again from the
  // defaults applies every one of them again, so a failed layout does not
  // lose tuning that had been staged before it.
  uint32_t received;
} bs_lib_fields_t;

typedef union bs_lib_t {
  bs_lib_fields_t f;
  uint8_t bytes[BS_LIB_MEM_SIZE];
} bs_lib_t;

// Tuning-set field access by byte position.
int32_t bs_cfg_rd16(const uint8_t* cfg, uint32_t pos);
int32_t bs_cfg_rd32(const uint8_t* cfg, uint32_t pos);
void bs_cfg_wr16(uint8_t* cfg, uint32_t pos, int32_t v);
void bs_cfg_wr32(uint8_t* cfg, uint32_t pos, int32_t v);

// The built-in default tuning set.
const uint8_t* bs_default_image(void);
void bs_load_defaults(uint8_t* cfg);
// Size of a settable block's payload, 0 for an id that is not one.
uint32_t bs_block_size(uint32_t id);
// Fills a block's payload from a tuning set: 0, or 1 for an unknown id.
int32_t bs_export_block(const uint8_t* cfg, uint32_t id, void* payload);
int32_t bs_export_default(void* payload, uint32_t id);
// Writes a block's payload into a tuning set, with the band-table
// expansion: 0, or 1 for an unknown id.
int32_t bs_unpack_block(uint8_t* cfg, const void* payload, uint32_t id);
// Clamps and derived values of one applied block.
void bs_validate_block(uint8_t* cfg, uint32_t id, uint32_t rate);
void bs_clamp_nr_settings(uint8_t* cfg, uint32_t rate);
void bs_adapt_defaults(uint8_t* cfg, const sonvyre_io_cfg_t* io, uint32_t flags);
// Brings every staged block into the working tuning set.
int32_t bs_apply_params(bs_lib_t* lib);
uint32_t bs_rate_factor(uint32_t rate);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // VOICE_BS_LIB_IMPL_H_
