// The PRO VC library block, its working tuning record and the tuning
// operations shared by the protocol and the data-memory build.
#ifndef VOICE_PROVC_LIB_IMPL_H_
#define VOICE_PROVC_LIB_IMPL_H_

#include <stdint.h>

#include "voice/provc_lib.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PROVC_TUNING_SIZE 45984u
#define PROVC_LIB_ALIGNMENT 16u
#define PROVC_VERSION 0x0B000200u
#define PROVC_CALIB_RECORD_MAX 402u

// Pending bits, one per tuning id.
#define PROVC_P_2 (1u << 0)
#define PROVC_P_4 (1u << 1)
#define PROVC_P_1001 (1u << 2)
#define PROVC_P_6 (1u << 3)
#define PROVC_P_1003 (1u << 4)
#define PROVC_P_1005 (1u << 5)
#define PROVC_P_1007 (1u << 6)
#define PROVC_P_IO (1u << 7)
#define PROVC_P_GLOBAL (1u << 8)
#define PROVC_P_100B (1u << 9)
#define PROVC_P_1016 (1u << 10)
#define PROVC_P_1020 (1u << 11)
#define PROVC_P_10 (1u << 12)

// Feature-word bits.
#define PROVC_F_FD_LEC (1u << 0)
#define PROVC_F_PREFILTER (1u << 2)
#define PROVC_F_LEC (1u << 3)
#define PROVC_F_MIC_CORR (1u << 4)
#define PROVC_F_SPECTRAL (1u << 5)
#define PROVC_F_FULLBAND_LEC (1u << 6)
#define PROVC_F_ALT_SPLIT (1u << 7)
#define PROVC_F_SUPPRESS (1u << 8)
#define PROVC_F_GATE (1u << 9)
#define PROVC_F_FRAME_LEVEL (1u << 19)
#define PROVC_F_MM (1u << 23)
#define PROVC_F_SHORT (1u << 26)
#define PROVC_F_CALIB_RECORD (1u << 27)
#define PROVC_F_MM_CORE (1u << 28)
#define PROVC_F_RAMP (1u << 30)

// Byte positions of the tuning record's groups.
#define PROVC_T_FEATURE 0u
#define PROVC_T_MODE 4u
#define PROVC_T_NEAR 8u
#define PROVC_T_OUTPUTS 10u
#define PROVC_T_FAR 12u
#define PROVC_T_PRIMARY 14u
#define PROVC_T_ORDER 16u
#define PROVC_T_MAP 24u
#define PROVC_T_OUT_MODE 32u
#define PROVC_T_IN_GAINS 34u
#define PROVC_T_OUT_GAIN 42u
#define PROVC_T_BAND_GAINS 44u
#define PROVC_T_PREFILTER 56u
#define PROVC_T_MIC_CORR 160u
#define PROVC_T_SHPF 288u
#define PROVC_T_FAR_MODE 296u
#define PROVC_T_LEN_SWITCH 300u
#define PROVC_T_LEN_REQUEST 304u
#define PROVC_T_REF_OFFSET 312u
#define PROVC_T_LEC 314u
#define PROVC_T_LEC_FILTER 380u
#define PROVC_T_LEC_FILTER_STEP 80u
#define PROVC_T_BAND 780u
#define PROVC_T_TABLE_A 806u
#define PROVC_T_TABLE_B 3880u
#define PROVC_T_TABLE_C 6956u
#define PROVC_T_BIN_ENTRIES 1537u
#define PROVC_T_SUP 13104u
#define PROVC_T_LEVEL1 13160u
#define PROVC_T_LEVEL2 13192u
#define PROVC_T_FAR_HPF 13224u
#define PROVC_T_FAR_HPF_HZ 13226u
#define PROVC_T_VP3 13232u
#define PROVC_T_MIC_BREAK 13296u
#define PROVC_T_FD 13328u
#define PROVC_T_ANALYSIS 13456u
#define PROVC_T_ACTIVITY 13840u
#define PROVC_T_DOA 14544u
#define PROVC_T_STEER 14864u
#define PROVC_T_DIRGAIN 14920u
#define PROVC_T_GROWTH 14976u
#define PROVC_T_EQ 15000u
#define PROVC_T_TUNING_B 15032u
#define PROVC_T_LEVEL_CTRL 45880u
#define PROVC_LEVEL_CTRL_BYTES 28u
#define PROVC_T_EQ_SNAP_SEL 45908u
#define PROVC_T_EQ_SNAP_BUF 45912u
#define PROVC_T_EQ_SNAP_REC 45932u
#define PROVC_T_GAIN_TABLE 45944u

// A 16-bit slot of a group: value k at byte 2k.
#define PROVC_V(group, k) ((group) + 2u * (k))

// I/O configuration (ids 0x200A and 0x200B), seven words.
typedef struct provc_io_config_t {
  uint32_t frame_ms;
  uint32_t bits;
  uint32_t sample_rate;
  uint32_t near_channels;
  uint32_t far_channels;
  uint32_t outputs;
  uint32_t out_mode;  // 0xFFFFFFFF: no echo-cancelled output
} provc_io_config_t;

typedef struct provc_block_fields_t {
  uint8_t tuning[PROVC_TUNING_SIZE];  // the working tuning record
  // The last accepted payload of each tuning id, as received.
  uint8_t p2[28];
  uint8_t p4[300];
  uint8_t p1016[220];
  uint8_t p1001[284];
  uint8_t p6[1060];
  uint8_t p10[16];
  uint8_t p1003[64];
  uint8_t p1005[4];
  uint8_t p100b[20];
  uint8_t p1007[4];
  provc_io_config_t io;
  uint32_t global_effect;
  uint8_t p1020[36];
  void* data_mem;
  uint32_t data_mem_size;
  uint32_t data_mem_used;
  void* scratch;
  uint32_t scratch_size;
  uint32_t pending;
  uint32_t state_ready;
  const uint32_t* delay_table;
  const uint32_t* load_table;
  // Tuning ids received since init. An application that starts again from
  // the defaults applies every one of them again, so that a size query
  // repeated before the memory is handed over keeps the tuning.
  uint32_t received;
  uint32_t tables_set;  // 1 once the load and delay tables are known
} provc_block_fields_t;

typedef union provc_block_t {
  provc_block_fields_t f;
  uint8_t bytes[PROVC_LIB_MEM_SIZE];
} provc_block_t;

int32_t provc_rd16(const uint8_t* t, uint32_t pos);
int32_t provc_rd32(const uint8_t* t, uint32_t pos);
void provc_wr16(uint8_t* t, uint32_t pos, int32_t v);
void provc_wr32(uint8_t* t, uint32_t pos, int32_t v);

const uint8_t* provc_default_image(void);
void provc_load_defaults(uint8_t* tuning);
// Payload size of a tuning id (2, 4, 6, 10, 0x1001, 0x1003, 0x1005, 0x1007,
// 0x100B, 0x1016, 0x1020), else 0.
uint32_t provc_payload_size(uint32_t id);
// The stored payload of a tuning id in the block, null for another id.
uint8_t* provc_payload_slot(provc_block_t* b, uint32_t id);
uint32_t provc_pending_bit(uint32_t id);
// Writes the payload of `id` from a tuning record: 0, or 1 for an id it does
// not know. 0x200A and 0x200B write the I/O configuration.
int32_t provc_read_back(const uint8_t* tuning, uint32_t id, void* dst);
// The default payload of an even id, from the built-in record.
int32_t provc_read_default(void* dst, uint32_t id);
// Copies one payload into the record by its layout: 0, or 1 for an id it
// does not handle.
int32_t provc_apply_payload(uint8_t* tuning, const uint8_t* payload, uint32_t id);
void provc_check_params(uint8_t* tuning, uint32_t id, uint32_t rate);
void provc_rate_config(uint8_t* tuning, const provc_io_config_t* io, uint32_t feature);
int32_t provc_validate_mm(uint8_t* tuning, uint32_t rate);
// Moves every pending payload into the working record.
int32_t provc_apply_params(provc_block_t* b);
uint32_t provc_rate_factor(uint32_t rate);
// The direction grid of the id-6 check: a step of at most 5 degrees becomes
// (6, 31); the count then makes the grid span 180 degrees.
void provc_direction_grid(int16_t* step, int16_t* count);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // VOICE_PROVC_LIB_IMPL_H_
