// The front end shared by the voice modules that use the common adapter: a
// module supplies a descriptor (ids, sizes, parameter map, messages) and its
// exported functions call these with it.
#ifndef VOICE_VX_FRONTEND_H_
#define VOICE_VX_FRONTEND_H_

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "voice/apmi_sonvyre_cmn.h"
#include "voice/vx_log.h"

namespace vx::fe {

// Access rules of a framework parameter id.
enum Access : uint8_t {
  kSet = 1,
  kGet = 2,
  kGetInitialised = 4,  // readable only once the library is initialised
};
constexpr uint8_t kSetGet = kSet | kGet;

struct PidEntry {
  uint32_t fw_id;
  int32_t lib_id;  // -1: handled by the adapter itself
  uint8_t access;
};

struct MonitorList {
  const uint32_t* fw_ids;
  const int32_t* size_ids;
  int16_t count;
};

enum class Kind { kEf, kProVc, kBs, kProVr, kNn, kRorira };

struct Texts {
  const char* tag;  // the module's tag in its frame messages
  const char* init_null;
  const char* end_null;
  const char* process_null;
  const char* set_props_null;
  const char* get_props_null;
  const char* set_param_null;
  const char* get_param_null;
  const char* set_not_supported;
  const char* get_not_supported;
  const char* insufficient_primary;
  const char* insufficient_lec;
  const char* insufficient_nr;
  const char* near_samples;
  const char* unequal_samples;
};

struct ModuleDesc {
  Kind kind;
  uint32_t module_id;
  uint32_t instance_size;
  uint32_t stack_size;
  uint32_t frame_ms;
  const apmi_vtbl_t* vtbl;
  const sonvyre_lib_api_t* lib;
  apmi_sonvyre_cb_fn_t cb_func;
  const PidEntry* pids;
  size_t pid_count;
  MonitorList monitor;
  bool has_static_cfg;
  uint32_t static_cfg_word;
  uint32_t near_ptrs;  // near channel pointers of the input descriptor
  const LogUnit* unit;
  Texts texts;
};

// The module instance: module table, common adapter record, front-end fields.
struct Instance {
  const apmi_vtbl_t* vtbl;
  apmi_sonvyre_cmn_t cmn;
  const ModuleDesc* desc;
  uint32_t static_cfg;
  sonvyre_in_desc_t in_desc;
  sonvyre_out_desc_t out_desc;
  npx_util_handle_t* accel_handle;  // EF (NN keeps its handle in the adapter record)
  void* model_copy;                 // EF, NN, NN_NS
  uint32_t insufficient_outputs;
};

// Framework parameter ids with front-end handling.
constexpr uint32_t kEfModelParam = 0x080011D8;
constexpr int32_t kEfModelLibParam = 0x31;
constexpr uint32_t kNnModelParam = 0x080011D4;
constexpr int32_t kNnModelLibParam = 0x27;
constexpr uint32_t kEfAccelHandleParam = 25;
constexpr uint32_t kNnAccelHandleParam = 17;
constexpr uint32_t kModelHeaderBytes = 12;
// Alignment of the EF model copy (the EF payload names none).
constexpr uint32_t kEfModelAlignment = 16;

// Frame helpers shared with the SM SB front end.
constexpr uint32_t kNoPort = static_cast<uint32_t>(-1);

// The stream at a port index, or null when the port is closed or lies beyond
// the ports the framework announced (its stream arrays are that long).
apmi_stream_data_t* StreamAt(apmi_stream_data_t* streams[], uint32_t index, uint32_t count);
uint32_t PortIndexOf(const int32_t* port_index, int port_id);
// Bytes of a buffer that may be read: its actual length, at most its maximum.
uint32_t Readable(const apmi_buf_t& b);

// First buffers of the primary, LEC and NR outputs (null when closed).
struct Outputs {
  apmi_stream_data_t* stream[3] = {};
  apmi_buf_t* first[3] = {};
};
Outputs GatherOutputs(const int32_t* port_index, uint32_t num_out_ports,
                      apmi_stream_data_t* output[]);
// Clears each output's length and counts and logs those below one frame;
// true when any is. The NR output ends the checks.
bool CheckOutputs(Outputs& outs, uint32_t frame_bytes, const char* const texts[3],
                  uint32_t* counter, const LogUnit& unit);
// Near channel 0 to the primary output, zeros to the others.
void CopyThrough(const apmi_buf_t* near, Outputs& outs);
// True when every open output can take one more frame.
bool HasRoom(const Outputs& outs, uint32_t frame_bytes);
// Points the output descriptor at the next free sample of each open output;
// a closed output gets no pointer.
void PointOutputs(const Outputs& outs, sonvyre_out_desc_t* out);
void AdvanceOutputs(Outputs& outs, uint32_t bytes);
// Samples readable in every far channel; 0 when a channel has no buffer.
uint32_t FarSamples(apmi_stream_data_t* far, uint32_t channels, uint32_t bytes_per_sample);
// Sets every buffer of a stream to the given length.
void SetConsumed(apmi_stream_data_t* stream, uint32_t len);

int32_t MapPid(const ModuleDesc& d, uint32_t fw_id);
bool IsPidSupported(const ModuleDesc& d, uint32_t fw_id, bool is_set, bool lib_initialised);

apmi_result_t GetStaticProperties(const ModuleDesc& d, apmi_proplist_t* props);
apmi_result_t Init(const ModuleDesc& d, apmi_t* me, apmi_proplist_t* init_props);
apmi_result_t CbFunc(const ModuleDesc& d, void* context, apmi_sonvyre_event_id_t event_id,
                     apmi_sonvyre_event_info_t* event_info);
apmi_result_t Process(const ModuleDesc& d, apmi_t* me, apmi_stream_data_t* input[],
                      apmi_stream_data_t* output[]);
apmi_result_t End(const ModuleDesc& d, apmi_t* me);
apmi_result_t SetParam(const ModuleDesc& d, apmi_t* me, uint32_t param_id,
                       apmi_port_info_t* port_info, apmi_buf_t* params);
apmi_result_t GetParam(const ModuleDesc& d, apmi_t* me, uint32_t param_id,
                       apmi_port_info_t* port_info, apmi_buf_t* params);
apmi_result_t SetProperties(const ModuleDesc& d, apmi_t* me, apmi_proplist_t* props);
apmi_result_t GetProperties(const ModuleDesc& d, apmi_t* me, apmi_proplist_t* props);

}  // namespace vx::fe

// Marks an exported entry point of a module shared object.
#define VX_EXPORT extern "C" __attribute__((visibility("default")))

#endif  // VOICE_VX_FRONTEND_H_
