// The PRO VR library instance record, its tuning set and the operations
// shared by the protocol, the tuning application and the data-memory build.
#ifndef VOICE_PROVR_LIB_IMPL_H_
#define VOICE_PROVR_LIB_IMPL_H_

#include <stdint.h>

#include "voice/provr_lib.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PROVR_TUNING_SIZE 45808u
#define PROVR_LIB_ALIGNMENT 16u
#define PROVR_STEERING_RESERVE 30780u

// Bits of the staged mask: one per settable block, bit 7 the I/O block.
#define PROVR_MASK_P2 (1u << 0)
#define PROVR_MASK_P4 (1u << 1)
#define PROVR_MASK_P1001 (1u << 2)
#define PROVR_MASK_P6 (1u << 3)
#define PROVR_MASK_P1003 (1u << 4)
#define PROVR_MASK_P1005 (1u << 5)
#define PROVR_MASK_P1007 (1u << 6)
#define PROVR_MASK_IO (1u << 7)
#define PROVR_MASK_P8 (1u << 8)
#define PROVR_MASK_GLOBAL (1u << 9)
#define PROVR_MASK_P100B (1u << 10)
#define PROVR_MASK_P1016 (1u << 11)
#define PROVR_MASK_P11 (1u << 12)

// Feature bits of the first word of the tuning set.
#define PROVR_F_LEC_FD (1u << 0)
#define PROVR_F_PREFILTER (1u << 2)
#define PROVR_F_LEC (1u << 3)
#define PROVR_F_ALWAYS (1u << 5)
#define PROVR_F_WIDE16 (1u << 6)
#define PROVR_F_DELAY_ALT (1u << 7)
#define PROVR_F_SUPPRESS (1u << 8)
#define PROVR_F_SUP_GATE (1u << 9)
#define PROVR_F_GE_A (1u << 16)
#define PROVR_F_LEVEL2 (1u << 19)
#define PROVR_F_NOISE (1u << 23)
#define PROVR_F_SHORT (1u << 26)
#define PROVR_F_CALIB_RECORD (1u << 27)
#define PROVR_F_SPATIAL (1u << 28)

// Byte positions of the tuning-set groups, in the order of the set.
#define PROVR_T_FLAGS 0u
#define PROVR_T_RATE_CLASS 4u
#define PROVR_T_NEAR 8u
#define PROVR_T_OUTPUTS 10u
#define PROVR_T_FAR 12u
#define PROVR_T_REF_OUT 14u
#define PROVR_T_CHANNEL_MAP 16u
#define PROVR_T_OUTPUT_MAP 24u
#define PROVR_T_OUT_MODE 32u
#define PROVR_T_INPUT_GAINS 34u
#define PROVR_T_MAKEUP 42u
#define PROVR_T_CALIB_VALUES 44u
#define PROVR_T_PREFILTER 52u
#define PROVR_T_LEC_CONTROL 152u
#define PROVR_T_DOUBLE_TALK 156u
#define PROVR_T_LONG_FILTER 160u
#define PROVR_T_REF_DELAY 162u
#define PROVR_T_LEC_COMMON 164u
#define PROVR_T_LEC_FILTER0 230u
#define PROVR_T_LEC_FILTER_STEP 80u
#define PROVR_T_BAND_TABLE 630u
// The band record of the suppression chain starts at band-table value 10.
#define PROVR_T_BAND_RECORD (PROVR_T_BAND_TABLE + 20u)
#define PROVR_T_BIN_A 656u
#define PROVR_T_BIN_B 3730u
#define PROVR_T_BIN_C 6804u
#define PROVR_T_SUPPRESS 12952u
#define PROVR_T_LEVEL1 13008u
#define PROVR_T_LEVEL2 13036u
#define PROVR_T_FAR_HPF 13064u
#define PROVR_T_FAR_HPF_HZ 13066u
#define PROVR_T_VP3 13068u
#define PROVR_T_MIC_BREAK 13132u
#define PROVR_T_LEC_FD_PARAMS 13152u
#define PROVR_T_NOISE 13280u
#define PROVR_T_DIRECTION 13664u
#define PROVR_T_DOA 14368u
#define PROVR_T_STEER_LEARN 14688u
#define PROVR_T_STEER_DIR 14744u
#define PROVR_T_SECTOR 14800u
#define PROVR_T_BEAM 14856u

#define PROVR_RATE_16K (1u << 0)
#define PROVR_RATE_32K (1u << 1)
#define PROVR_RATE_48K (1u << 2)

typedef struct provr_lib_fields_t {
  uint8_t tuning[PROVR_TUNING_SIZE];  // the working tuning set
  // Staging slots, each in its payload form.
  uint8_t p2[28];
  uint8_t p4[300];
  uint8_t p1001[284];
  uint8_t p1016[220];
  uint8_t p6[1184];
  uint8_t p11[12];
  uint8_t p1003[64];
  uint8_t p1005[4];
  uint8_t p100b[20];
  uint8_t p1007[4];
  sonvyre_io_cfg_t io;
  uint32_t global_effect;
  void* data;
  uint32_t data_size;  // required after 0x200E, given after 0x200F
  uint32_t zero;
  void* scratch;
  uint32_t scratch_size;
  uint32_t staged;  // blocks waiting for the next application
  uint32_t data_ready;
  int16_t steering_header[2];
  const uint32_t* load_table;
  const uint32_t* delay_table;
  // The size that 0x200E reported; a smaller data memory is refused.
  uint32_t data_required;
  // Blocks received since init. An application that starts again from the
  // defaults applies every one of them again, so tuning set before a failed
  // or repeated layout is not lost.
  uint32_t received;
} provr_lib_fields_t;

typedef union provr_lib_t {
  provr_lib_fields_t f;
  uint8_t bytes[PROVR_LIB_MEM_SIZE];
} provr_lib_t;

// Tuning-set field access by byte position.
int32_t provr_rd16(const uint8_t* t, uint32_t pos);
int32_t provr_rd32(const uint8_t* t, uint32_t pos);
void provr_wr16(uint8_t* t, uint32_t pos, int32_t v);
void provr_wr32(uint8_t* t, uint32_t pos, int32_t v);

const uint8_t* provr_default_image(void);
void provr_load_defaults(uint8_t* tuning);
// The defaults except the steering data of the beam stage, whose other
// parameters take fixed values.
void provr_load_partial_defaults(uint8_t* tuning);
struct provr_beam_params_t;
struct provr_beam_params_t* provr_beam_params(uint8_t* tuning);
// Size of a settable block's payload, 0 for an id that is not one.
uint32_t provr_block_size(uint32_t id);
// The staging slot of a settable block, null for another id.
uint8_t* provr_block_slot(provr_lib_t* lib, uint32_t id);
// Fills a block's payload from a tuning set: 0, or 1 for an id whose layout
// is not known.
int32_t provr_export_block(const uint8_t* tuning, uint32_t id, void* payload);
int32_t provr_default_block(void* payload, uint32_t id);
// Brings every staged block into the working tuning set.
int32_t provr_apply_params(provr_lib_t* lib);
uint32_t provr_rate_factor(uint32_t rate);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // VOICE_PROVR_LIB_IMPL_H_
