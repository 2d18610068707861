// Status and monitor records of the BS library, read from its data memory.
#ifndef VOICE_BS_STATUS_H_
#define VOICE_BS_STATUS_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define BS_STATUS_FRAME 0x0008u
#define BS_STATUS_BINS 0x000Cu
#define BS_STATUS_SUPPRESS 0x1011u
#define BS_STATUS_MUTE 0x1012u
#define BS_STATUS_FD_LEC 0x1014u
#define BS_STATUS_FRAME_SIZE 980u
#define BS_STATUS_SUPPRESS_SIZE 640u
#define BS_STATUS_MUTE_SIZE 12u
#define BS_STATUS_FD_LEC_SIZE 52u
#define BS_STATUS_DEBUG 0xEEEEu
#define BS_STATUS_DEBUG_SIZE 644u
// The debug map: one presence byte per state from byte 0, the states'
// addresses (low 32 bits) from BS_DEBUG_STATES, the addresses of their
// arrays from BS_DEBUG_ARRAYS and 16-bit values from BS_DEBUG_VALUES.
#define BS_DEBUG_STATE_COUNT 27u
#define BS_DEBUG_STATES 32u
#define BS_DEBUG_ARRAYS 140u
#define BS_DEBUG_VALUES 200u
// State numbers of the map.
#define BS_DEBUG_LEC_TD 0u
#define BS_DEBUG_DOA 2u

// Whether `id` is one of the records read here.
int32_t bs_status_known(uint32_t id);

// Fills the record `id` from the data memory: 1 without data memory, tuning
// set or buffer and for an id not read here, 3 when `capacity` is below the
// record's size, else 0 with the size in `actual`. Values of missing states
// read as zeros.
int32_t bs_read_status(const void* data, const uint8_t* cfg, uint32_t id, void* buffer,
                       uint32_t capacity, uint32_t* actual);

// The time-domain echo canceller's records: its filters (id 0x1013) and its
// summary (id 0x1015), `size` bytes as the size queries 0x2005 and 0x2001
// give them (`near` microphones). 1 without data memory, tuning set or
// buffer; 3 when the capacity is below the head or, for the filters, the
// next filter does not fit (the filters before it written); else 0.
#define BS_STATUS_LEC_TAPS 0x1013u
#define BS_STATUS_LEC_SUMMARY 0x1015u
int32_t bs_read_lec_taps(const void* data, const uint8_t* cfg, void* buffer, uint32_t capacity,
                         uint32_t* actual);
int32_t bs_read_lec_summary(const void* data, uint32_t size, void* buffer, uint32_t capacity,
                            uint32_t* actual);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // VOICE_BS_STATUS_H_
