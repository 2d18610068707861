// Stand-in algorithm libraries for the voice modules whose algorithms are not
// in the tree yet. Each honours its library's table contract (memory sizes,
// protocol ids, descriptors) and passes audio through: the primary and LEC
// outputs carry near channel 0, the NR output silence. Its state lives at the
// head of the library memory, so a test can read what it was told.
#ifndef VOICE_VX_STUB_LIB_H_
#define VOICE_VX_STUB_LIB_H_

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "voice/sonvyre_lib_api.h"

namespace vx::stub {

// A monitor parameter: its library id and the id of its size query.
struct MonitorAnswer {
  uint32_t lib_id;
  uint32_t size_query_id;
};

struct Config {
  uint32_t mem_size;
  bool add_to_first_word;  // the size is added to the record's first word
  uint32_t third_word;     // written into the record's third word when not 0
  uint32_t fourth_word;    // written into the record's fourth word when not 0
  bool needs_static_cfg;   // the static-configuration id must be 19
  uint32_t near_ptrs;      // near pointers of the input descriptor
  uint32_t max_near;       // most near channels of the I/O configuration
  const MonitorAnswer* monitors;
  size_t monitor_count;
  uint32_t accel_param;  // library id of the accelerator handle, 0 for none
  uint32_t model_param;  // library id of the model, 0 for none
};

constexpr uint32_t kMagic = 0x53545542;  // "STUB"
constexpr size_t kTuningSlots = 16;
constexpr size_t kTuningBytes = 128;
constexpr uint32_t kDataSize = 1024;
constexpr uint32_t kScratchSize = 512;

struct Tuning {
  uint32_t id;
  uint32_t size;
  uint8_t bytes[kTuningBytes];
};

struct State {
  uint32_t magic;
  uint32_t static_cfg;
  uint32_t io_set;
  sonvyre_io_cfg_t io;
  uint32_t ffv_io[7];  // SM SB I/O record as received
  const uint32_t* kpps_table;
  const uint32_t* delay_table;
  void* data;
  uint32_t data_size;
  uint32_t installed;
  void* scratch;
  uint32_t scratch_size;
  int32_t global_effect;
  void* accel_handle;
  const void* model;
  uint32_t model_size;
  uint32_t model_sum;  // byte sum of the model when it was handed over
  uint32_t mute_flag;
  int16_t mute_values[6];
  uint32_t process_calls;
  uint32_t last_samples;
  uint32_t last_far_samples;
  uint32_t last_frame_len;
  uint32_t last_in_desc_size;
  Tuning tuning[kTuningSlots];
};

int32_t GetMemReq(const Config& c, uint32_t query_id, void* mem_req, int32_t static_cfg_id,
                  void* static_cfg, uint32_t rec_size, uint32_t* alignment);
int32_t Init(const Config& c, void** handle, void* memory, uint32_t size, void* static_cfg);
int32_t SetParam(const Config& c, void* handle, uint32_t param_id, void* payload, uint32_t size);
int32_t GetParam(const Config& c, void* handle, uint32_t param_id, void* buffer,
                 uint32_t buffer_size, uint32_t* actual_size);
int32_t Process(const Config& c, void* handle, void* out_desc, uint32_t out_desc_size,
                void* in_desc, uint32_t in_desc_size);

// Shared by the SM SB stand-in.
int32_t SetTuning(State& s, uint32_t param_id, const void* payload, uint32_t size);
int32_t GetTuning(const State& s, uint32_t param_id, void* buffer, uint32_t buffer_size,
                  uint32_t* actual_size);
// Writes `frame_len` samples at each non-null output: near samples (then
// zeros) to the primary and LEC outputs, zeros to the NR output.
void PassThrough(const int16_t* near, uint32_t samples, const sonvyre_out_desc_t& out);
int32_t Reply(const void* value, uint32_t size, void* buffer, uint32_t buffer_size,
              uint32_t* actual_size);

// The stub state behind a library handle, or null.
const State* StateOf(const void* handle);

}  // namespace vx::stub

// Defines the five operations of the stand-in library `prefix` on `config`.
#define VX_DEFINE_STUB_LIB(prefix, config)                                                         \
  extern "C" int32_t prefix##_get_mem_req(uint32_t query_id, void* mem_req, int32_t static_cfg_id, \
                                          void* static_cfg, uint32_t rec_size,                     \
                                          uint32_t* alignment) {                                   \
    return ::vx::stub::GetMemReq(config, query_id, mem_req, static_cfg_id, static_cfg, rec_size,   \
                                 alignment);                                                       \
  }                                                                                                \
  extern "C" int32_t prefix##_init(void** handle, void* memory, uint32_t size, void* static_cfg) { \
    return ::vx::stub::Init(config, handle, memory, size, static_cfg);                             \
  }                                                                                                \
  extern "C" int32_t prefix##_set_param(void* handle, uint32_t param_id, void* payload,            \
                                        uint32_t size) {                                           \
    return ::vx::stub::SetParam(config, handle, param_id, payload, size);                          \
  }                                                                                                \
  extern "C" int32_t prefix##_get_param(void* handle, uint32_t param_id, void* buffer,             \
                                        uint32_t buffer_size, uint32_t* actual_size) {             \
    return ::vx::stub::GetParam(config, handle, param_id, buffer, buffer_size, actual_size);       \
  }                                                                                                \
  extern "C" int32_t prefix##_process(void* handle, void* out_desc, uint32_t out_desc_size,        \
                                      void* in_desc, uint32_t in_desc_size) {                      \
    return ::vx::stub::Process(config, handle, out_desc, out_desc_size, in_desc, in_desc_size);    \
  }

#endif  // VOICE_VX_STUB_LIB_H_
