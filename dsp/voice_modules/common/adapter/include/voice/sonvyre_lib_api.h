// The contract between a voice module's adapter and its algorithm library: the
// five-operation table, the process descriptors and the adapter's own protocol
// ids. Records are laid out for the DSP's 32-bit pointers.
#ifndef VOICE_SONVYRE_LIB_API_H_
#define VOICE_SONVYRE_LIB_API_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct sonvyre_lib_api_t {
  // (query id, memory-requirement record out, static-configuration id, its
  // pointer, record size, alignment out)
  int32_t (*get_mem_req)(uint32_t query_id, void* mem_req, int32_t static_cfg_id, void* static_cfg,
                         uint32_t rec_size, uint32_t* alignment);
  int32_t (*init)(void** handle, void* memory, uint32_t size, void* static_cfg);
  int32_t (*set_param)(void* handle, uint32_t param_id, void* payload, uint32_t size);
  int32_t (*get_param)(void* handle, uint32_t param_id, void* buffer, uint32_t buffer_size,
                       uint32_t* actual_size);
  int32_t (*process)(void* handle, void* out_desc, uint32_t out_desc_size, void* in_desc,
                     uint32_t in_desc_size);
} sonvyre_lib_api_t;

// The single-microphone SM SB library's table: same five operations with its
// own argument lists.
typedef struct sonvyre_ffv_lib_api_t {
  // (query id, record out, record size, 0, 0, 0)
  int32_t (*get_mem_req)(uint32_t query_id, void* mem_req, uint32_t rec_size, uint32_t arg3,
                         uint32_t arg4, uint32_t arg5);
  // (handle out, 0, 0, 0, library memory, its size)
  int32_t (*init)(void** handle, uint32_t arg1, uint32_t arg2, uint32_t arg3, void* memory,
                  uint32_t size);
  int32_t (*set_param)(void* handle, uint32_t param_id, void* payload, uint32_t size);
  int32_t (*get_param)(void* handle, uint32_t param_id, void* buffer, uint32_t buffer_size,
                       uint32_t* actual_size);
  // (handle, output descriptor, input descriptor, 20, 24, 0, 0)
  int32_t (*process)(void* handle, void* out_desc, void* in_desc, uint32_t out_desc_size,
                     uint32_t in_desc_size, uint32_t arg5, uint32_t arg6);
} sonvyre_ffv_lib_api_t;

// Output descriptor, 20 bytes: the pointers are the next free sample of the
// first buffer of each output port.
typedef struct sonvyre_out_desc_t {
  uint32_t frame_len;
  uint32_t bytes_per_sample;
  int16_t* primary;
  int16_t* lec;
  int16_t* nr;
} sonvyre_out_desc_t;

// Input descriptor: sample count, bytes per sample, then the near channel
// pointers followed by the two far channel pointers. Modules use 4, 2 or 1
// near pointers (32, 24 or 20 bytes).
#define SONVYRE_MAX_NEAR_PTRS 4
#define SONVYRE_FAR_PTRS 2
typedef struct sonvyre_in_desc_t {
  uint32_t samples;
  uint32_t bytes_per_sample;
  int16_t* ptrs[SONVYRE_MAX_NEAR_PTRS + SONVYRE_FAR_PTRS];
} sonvyre_in_desc_t;
#define SONVYRE_IN_DESC_SIZE(near_ptrs) (8u + 4u * ((near_ptrs) + SONVYRE_FAR_PTRS))

// SM SB input descriptor, 24 bytes.
typedef struct sonvyre_ffv_in_desc_t {
  uint32_t near_samples;
  uint32_t far_samples;
  uint32_t bytes_per_sample;
  int16_t* near;
  int16_t* far[SONVYRE_FAR_PTRS];
} sonvyre_ffv_in_desc_t;

// I/O configuration record (id 0x200A), seven words.
typedef struct sonvyre_io_cfg_t {
  uint32_t frame_ms;
  uint32_t bits_per_sample;
  uint32_t sample_rate;
  uint32_t near_channels;
  uint32_t far_channels;
  uint32_t output_ports;
  int32_t mode;
} sonvyre_io_cfg_t;

// SM SB I/O configuration record (id 0x2019), 28 bytes; the last 12 bytes are
// not read by the library.
typedef struct sonvyre_ffv_io_cfg_t {
  uint32_t sample_rate;
  uint16_t near_channels;
  uint16_t far_channels;
  uint16_t output_ports;
  uint16_t bits_per_sample;
  uint16_t frame_ms;
  uint16_t mode;
} sonvyre_ffv_io_cfg_t;
#define SONVYRE_FFV_IO_CFG_WIRE_SIZE 28u

// Library parameter ids the adapter itself uses.
#define SONVYRE_PID_RTM_SIZE_0 0x2000u
#define SONVYRE_PID_RTM_SIZE_MUTE_DET 0x2003u
#define SONVYRE_PID_RTM_SIZE_AEC 0x2005u
#define SONVYRE_PID_RTM_SIZE_EXTRA 0x2010u
#define SONVYRE_PID_KPPS_DELAY_TABLES 0x2006u
#define SONVYRE_PID_KPPS_DELAY 0x2007u
#define SONVYRE_PID_MUTE_DET_FLAG 0x2008u
#define SONVYRE_PID_MEM_REQ 0x2009u
#define SONVYRE_PID_IO_CFG 0x200Au
#define SONVYRE_PID_SCRATCH_SIZE 0x200Cu
#define SONVYRE_PID_SCRATCH_MEM 0x200Du
#define SONVYRE_PID_DATA_SIZE 0x200Eu
#define SONVYRE_PID_DATA_MEM 0x200Fu
#define SONVYRE_PID_MUTE_DET_PARAMS 0x1012u
#define SONVYRE_PID_GLOBAL_EFFECT 0x1009u
#define SONVYRE_PID_STATIC_CFG 19u
// SM SB library protocol.
#define SONVYRE_FFV_PID_IO_CFG 0x2019u
#define SONVYRE_FFV_PID_MEM_REQ 0x201Au
#define SONVYRE_FFV_PID_SCRATCH_SIZE 0x201Bu
#define SONVYRE_FFV_PID_SCRATCH_MEM 0x201Cu
#define SONVYRE_FFV_PID_DATA_SIZE 0x201Du
#define SONVYRE_FFV_PID_DATA_MEM 0x201Eu

// Declares the five operations of a library named `prefix` (prefix_get_mem_req,
// prefix_init, prefix_set_param, prefix_get_param, prefix_process).
#define SONVYRE_DECLARE_LIB_API(prefix)                                                           \
  int32_t prefix##_get_mem_req(uint32_t query_id, void* mem_req, int32_t static_cfg_id,           \
                               void* static_cfg, uint32_t rec_size, uint32_t* alignment);         \
  int32_t prefix##_init(void** handle, void* memory, uint32_t size, void* static_cfg);            \
  int32_t prefix##_set_param(void* handle, uint32_t param_id, void* payload, uint32_t size);      \
  int32_t prefix##_get_param(void* handle, uint32_t param_id, void* buffer, uint32_t buffer_size, \
                             uint32_t* actual_size);                                              \
  int32_t prefix##_process(void* handle, void* out_desc, uint32_t out_desc_size, void* in_desc,   \
                           uint32_t in_desc_size)

#define SONVYRE_LIB_API_TABLE(prefix)                                                \
  {                                                                                  \
    &prefix##_get_mem_req, &prefix##_init, &prefix##_set_param, &prefix##_get_param, \
        &prefix##_process                                                            \
  }

#ifdef __cplusplus
}  // extern "C"

static_assert(sizeof(sonvyre_out_desc_t) == 20, "output descriptor is 20 bytes");
static_assert(SONVYRE_IN_DESC_SIZE(4) == 32 && sizeof(sonvyre_in_desc_t) == 32,
              "input descriptor of four near pointers is 32 bytes");
static_assert(sizeof(sonvyre_ffv_in_desc_t) == 24, "SM SB input descriptor is 24 bytes");
static_assert(sizeof(sonvyre_io_cfg_t) == 28, "I/O configuration is 28 bytes");
static_assert(sizeof(sonvyre_ffv_io_cfg_t) == 16, "SM SB I/O head is 16 bytes");
#endif

#endif  // VOICE_SONVYRE_LIB_API_H_
