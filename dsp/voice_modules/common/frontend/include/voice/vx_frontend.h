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
inline namespace access {
enum Access : uint8_t {
  kSet = 1,
  kGet = 2,
  kGetInitialised = 4,  // readable only once the library is initialised
};
constexpr uint8_t kSetGet = kSet | kGet;
}  // namespace access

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

// The streams and counts one process call works with.
struct Frame {
  uint32_t near_idx;
  apmi_stream_data_t* near;
  apmi_buf_t* near0;  // the buffer of near channel 0
  uint32_t channels;  // near channels the library reads
  uint32_t far_idx;
  apmi_stream_data_t* far;
  uint32_t far_channels;
  Outputs outs;
  uint32_t frame;      // samples per library call
  uint32_t threshold;  // most samples one call takes
  uint32_t near_len_found;
  uint32_t far_len_found;
  uint32_t near_samples;  // in every near channel read
  uint32_t far_samples;
};

// Gathers a call's streams for either adapter record; false, with the
// message logged, when the near input or the primary output is missing.
// Every near channel the library reads must have a buffer.
template <class Rec>
bool SetUpFrame(const Rec& cmn, apmi_stream_data_t* input[], apmi_stream_data_t* output[],
                uint32_t near_ptrs, const LogUnit& unit, Frame* f) {
  constexpr uint32_t b = 2;  // 16-bit samples: the only accepted format
  *f = Frame{};
  f->near_idx = PortIndexOf(cmn.port_index, APMI_SONVYRE_PORT_NEAR_IN);
  f->near = StreamAt(input, f->near_idx, cmn.num_in_ports);
  f->channels = cmn.num_near_ch < near_ptrs ? cmn.num_near_ch : near_ptrs;
  bool near_ok = f->near != nullptr && f->near->buf_ptr != nullptr &&
                 f->near->bufs_num > cmn.ch_map[0] &&
                 f->near->buf_ptr[cmn.ch_map[0]].data_ptr != nullptr;
  for (uint32_t c = 1; near_ok && c < f->channels; ++c) {
    near_ok =
        cmn.ch_map[c] < f->near->bufs_num && f->near->buf_ptr[cmn.ch_map[c]].data_ptr != nullptr;
  }
  if (!near_ok) {
    VX_LOG(unit, DHP_LEVEL_ERROR, " Invalid port index for near input port");
    return false;
  }
  f->outs = GatherOutputs(cmn.port_index, cmn.num_out_ports, output);
  if (f->outs.first[0] == nullptr) {
    VX_LOG(unit, DHP_LEVEL_ERROR, " Invalid port index for primary output port");
    return false;
  }
  const auto& nf = cmn.in_fmt[f->near_idx];
  f->frame = nf.sampling_rate * cmn.frame_ms / 1000u;
  f->threshold = f->frame + nf.sampling_rate / 8000u;
  f->near0 = &f->near->buf_ptr[cmn.ch_map[0]];
  f->near_len_found = f->near0->actual_data_len;
  f->near_samples = Readable(*f->near0) / b;
  for (uint32_t c = 1; c < f->channels; ++c) {
    uint32_t s = Readable(f->near->buf_ptr[cmn.ch_map[c]]) / b;
    if (s < f->near_samples) f->near_samples = s;
  }
  f->far_idx = PortIndexOf(cmn.port_index, APMI_SONVYRE_PORT_FAR_IN);
  f->far = StreamAt(input, f->far_idx, cmn.num_in_ports);
  f->far_channels = cmn.io_cfg.far_channels < 2 ? cmn.io_cfg.far_channels : 2;
  if (f->far != nullptr && f->far->bufs_num > 0 && f->far->buf_ptr != nullptr) {
    f->far_len_found = f->far->buf_ptr[0].actual_data_len;
    f->far_samples = FarSamples(f->far, f->far_channels, b);
  }
  return true;
}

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
