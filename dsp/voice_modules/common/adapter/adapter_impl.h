// One implementation of the adapter operations for both adapter records: the
// common record (apmi_sonvyre_cmn_t) and the SM SB variant
// (apmi_sonvyre_ffv_cmn_t). A variant type V supplies the record and media
// format types, the message texts, the log units and kFfv for the places where
// the two differ. Included by cmn_adapter.cc and ffv_adapter.cc only.
#ifndef VOICE_ADAPTER_IMPL_H_
#define VOICE_ADAPTER_IMPL_H_

#include <cstdint>
#include <cstring>
#include <iterator>

#include "trfw/memscpy.h"
#include "trfw/osab.h"
#include "voice/apmi_sonvyre_cmn.h"
#include "voice/apmi_sonvyre_ffv_cmn.h"
#include "voice/vx_log.h"
#include "voice/vx_text.h"

// Fallback formatters of the adapters' log units.
void apmi_sonvyre_utils_log(uint32_t level, uint32_t line, const char* format, ...);
void apmi_sonvyre_kpps_delay_log(uint32_t level, uint32_t line, const char* format, ...);
void apmi_sonvyre_ffv_utils_log(uint32_t level, uint32_t line, const char* format, ...);
void apmi_sonvyre_ffv_kpps_delay_log(uint32_t level, uint32_t line, const char* format, ...);

namespace vx::adapter {

// The common adapter's choices. The templates below test kFfv with if constexpr, so the branch for
// the other record is not instantiated and may name fields that this record lacks.
struct CmnVariant : CmnTexts {
  using Rec = apmi_sonvyre_cmn_t;
  using Fmt = apmi_data_format_struct_t;
  static constexpr bool kFfv = false;
  static constexpr LogUnit kUnit{"apmi_sonvyre_utils", &apmi_sonvyre_utils_log};
  static constexpr LogUnit kKppsUnit{"apmi_sonvyre_kpps_delay", &apmi_sonvyre_kpps_delay_log};
};

// The SM SB choices. Its media format record is shorter than the framework's, which is why Init
// resets a full record first and then copies sizeof(fmt) bytes of it.
struct FfvVariant : FfvTexts {
  using Rec = apmi_sonvyre_ffv_cmn_t;
  using Fmt = apmi_sonvyre_ffv_media_fmt_t;
  static constexpr bool kFfv = true;
  static constexpr LogUnit kUnit{"apmi_sonvyre_ffv_utils", &apmi_sonvyre_ffv_utils_log};
  static constexpr LogUnit kKppsUnit{"apmi_sonvyre_ffv_kpps_delay",
                                     &apmi_sonvyre_ffv_kpps_delay_log};
};

// Both macros need a variant type named V in scope. The text goes in as a template argument, so
// the variant's wording is picked at compile time, and the argument has to be a string literal,
// not a pointer held in a variable.
#define VX_T(text) (V::template Text<text>())
#define VX_ULOG(level, ...) VX_LOG(V::kUnit, level, __VA_ARGS__)

using UL = unsigned long;  // arguments of %lu / %lx
using SL = long;           // arguments of %ld

// As an unsigned value this is the largest there is, so a bound check such as index >= count turns
// a closed port away even where kNoPort is not tested by name.
constexpr uint32_t kNoPort = static_cast<uint32_t>(-1);
constexpr uint32_t kMetadataVersion = APMI_STREAM_VERSION_METADATA;

// The accepted rates are whole multiples of 1000, which keeps the rate / 1000 in PortThreshold
// exact; a rate such as 44100 would lose its remainder there.
inline bool IsValidRate(uint32_t rate) {
  return rate == 8000 || rate == 16000 || rate == 32000 || rate == 48000;
}

// Sums of sizes and loads reported by the library stop at the largest value instead of wrapping to
// a small one, which would lead to a buffer shorter than its contents: 0xFFFFFFF8 plus 12 gives
// 0xFFFFFFFF, not 4.
inline uint32_t SatAdd(uint32_t a, uint32_t b) { return a > UINT32_MAX - b ? UINT32_MAX : a + b; }

inline uint32_t StreamVersion(const apmi_stream_data_t* s) {
  return (s->flags & APMI_FLAG_VERSION_MASK) >> APMI_FLAG_VERSION_SHIFT;
}

// Port index of a port id, or kNoPort.
template <class R>
uint32_t PortIndex(const R* me, int port_id) {
  // port_id indexes the array unchecked, so it must be one of the port constants or an id that
  // PortOperation has accepted. The stored value is -1 from Init until the port is opened, and
  // again after it is closed.
  int32_t idx = me->port_index[port_id];
  return idx < 0 ? kNoPort : static_cast<uint32_t>(idx);
}

// The stream of a port, or null when the port is closed or lies beyond the
// ports the framework announced (the stream arrays are that long).
inline apmi_stream_data_t* StreamAt(apmi_stream_data_t* streams[], uint32_t index, uint32_t count) {
  // The tests cover different cases: a caller without a stream array, a port that is not open, and
  // an open port whose index is past the announced count. The pointer found in the array is
  // returned as it is and may itself be null.
  if (streams == nullptr || index == kNoPort || index >= count) return nullptr;
  return streams[index];
}

// num_in_ports is the count announced through the port numbers property, not the number of ports
// opened. A port opened at index 1 while one input is announced gives null.
template <class R>
apmi_stream_data_t* InputStream(const R* me, apmi_stream_data_t* input[], int port_id) {
  return StreamAt(input, PortIndex(me, port_id), me->num_in_ports);
}

// Bounded by num_out_ports in the same way. PostProcess reaches the primary output through it and
// relies on the null result when that port is closed, since LogPcm passes over a null stream.
template <class R>
apmi_stream_data_t* OutputStream(const R* me, apmi_stream_data_t* output[], int port_id) {
  return StreamAt(output, PortIndex(me, port_id), me->num_out_ports);
}

// Bytes of one frame of a port: (rate / 1000) x ms x (bits / 8) x channels.
template <class F>
uint32_t PortThreshold(const F& fmt, uint32_t frame_ms) {
  // 16000 Hz, 20 ms, 16 bits and 2 channels give 16 x 20 x 2 x 2 = 1280 bytes. A format whose
  // rate, bits or channel count is still 0 gives 0.
  return (fmt.sampling_rate / 1000u) * frame_ms * (fmt.bits_per_sample / 8u) * fmt.num_channels;
}

template <class R>
const auto& NearFormat(const R* me) {
  // The near port must be open: a closed one yields kNoPort, which would index far outside in_fmt.
  // Callers have to check that first.
  return me->in_fmt[PortIndex(me, APMI_SONVYRE_PORT_NEAR_IN)];
}

// Samples per frame at the near rate.
template <class R>
uint32_t FrameSamples(const R* me) {
  // Multiplying before dividing keeps the result exact for the accepted rates: 8000 Hz with 20 ms
  // gives 160000 / 1000 = 160 samples. The near port must be open, as for NearFormat.
  return NearFormat(me).sampling_rate * me->frame_ms / 1000u;
}

// Tests the filled length, not the capacity, so it suits buffers that are to be read. Word checks
// nothing itself and depends on a test like this one having covered its index: index 1 needs 8
// bytes.
inline bool HasBytes(const apmi_buf_t* buf, uint32_t n) {
  return buf != nullptr && buf->data_ptr != nullptr && buf->actual_data_len >= n;
}

inline uint32_t Word(const apmi_buf_t* buf, uint32_t index) {
  uint32_t w;
  // The buffer is a byte pointer with no promised alignment, so the word is copied out instead of
  // being read through a cast pointer.
  std::memcpy(&w, buf->data_ptr + 4u * index, sizeof(w));
  return w;
}

// ---------------------------------------------------------------- metadata

// Hands every node of a list to the handler's drop operation.
template <class V>
apmi_result_t DropList(typename V::Rec* me, module_cmn_md_list_t** head, const char* no_handler) {
  // An empty list succeeds even without a handler, so a reset with no metadata held logs no error.
  if (head == nullptr || *head == nullptr) return APMI_EOK;
  if (me->md_handler.metadata_destroy == nullptr) {
    VX_ULOG(DHP_LEVEL_ERROR, "%s", no_handler);
    return APMI_EFAILED;
  }
  for (module_cmn_md_list_t* node = *head; node != nullptr;) {
    // The link is read before the node is handed over, since the handler may release the node. The
    // list head goes along by address, so the handler is able to update it.
    module_cmn_md_list_t* next = node->next_ptr;
    me->md_handler.metadata_destroy(me->md_handler.context_ptr, node, true, head);
    node = next;
  }
  return APMI_EOK;
}

template <class V>
apmi_result_t FlushMdList(typename V::Rec* me, module_cmn_md_list_t** head) {
  return DropList<V>(
      me, head,
      VX_T("apmi_sonvyre_utils: Error: metadata handler not provided, can't drop metadata."));
}

template <class V>
void FlushHeldMetadata(typename V::Rec* me) {
  // held_md is indexed by the framework's port index, not by the port id. A closed port, or an
  // index other than 0 and 1, is passed over. If no handler has been set, FlushMdList logs that
  // and the list stays as it is.
  for (int port : {APMI_SONVYRE_PORT_NEAR_IN, APMI_SONVYRE_PORT_FAR_IN}) {
    uint32_t idx = PortIndex(me, port);
    if (idx != kNoPort && idx < 2) FlushMdList<V>(me, &me->held_md[idx]);
  }
}

// ---------------------------------------------------------------- lifetime

template <class V>
void EnableDisable(typename V::Rec* me, uint32_t enable);
template <class V>
apmi_result_t SetProperties(typename V::Rec* me, apmi_proplist_t* props);
template <class V>
void UpdateRtmParameters(typename V::Rec* me);

// Clearing the pointer and the size makes a second call do nothing, so DataInit and DestroyLib can
// both call it without knowing whether the block was ever allocated.
template <class V>
void FreeMem(apmi_sonvyre_mem_t& mem) {
  if (mem.ptr != nullptr) osab_memory_free(mem.ptr);
  mem.ptr = nullptr;
  mem.size = 0;
}

// Brings the library instance to life in four steps: ask for the memory size, allocate and clear
// the block, initialise the instance in it, then send the static configuration if there is one.
// The two variants' library tables take different argument lists, hence the two branches around
// the same steps. DestroyLib frees the block recorded in lib_mem.
template <class V>
apmi_result_t CreateLib(typename V::Rec* me) {
  int32_t r;
  if constexpr (V::kFfv) {
    r = me->lib_api->get_mem_req(SONVYRE_FFV_PID_MEM_REQ, me->mem_req, sizeof(me->mem_req), 0, 0,
                                 0);
  } else {
    uint32_t alignment = 0;
    r = me->lib_api->get_mem_req(SONVYRE_PID_MEM_REQ, me->mem_req, me->static_cfg_id,
                                 me->static_cfg_ptr, sizeof(me->mem_req), &alignment);
  }
  if (r != 0) {
    VX_ULOG(DHP_LEVEL_ERROR, "%s", VX_T("apmi_sonvyre_cmn_create_lib failed during get req"));
    return APMI_EFAILED;
  }
  void* mem = osab_memory_malloc(me->mem_req[0], 0);
  if (mem == nullptr) {
    VX_ULOG(DHP_LEVEL_ERROR, "%s", VX_T("apmi_sonvyre_cmn_create_lib failed, No memory available"));
    return APMI_ENOMEMORY;
  }
  // The library starts from a cleared block, so nothing left over in the heap can pass for its
  // state.
  std::memset(mem, 0, me->mem_req[0]);
  if constexpr (V::kFfv) {
    r = me->lib_api->init(&me->lib_handle, 0, 0, 0, mem, me->mem_req[0]);
  } else {
    r = me->lib_api->init(&me->lib_handle, mem, me->mem_req[0], me->static_cfg_ptr);
  }
  if (r != 0) {
    // The library never came to life: its memory goes back at once.
    osab_memory_free(mem);
    // init gets the handle's address and may have written it before failing; clearing it keeps the
    // record from pointing into the freed block.
    me->lib_handle = nullptr;
    VX_ULOG(DHP_LEVEL_ERROR, "%s", VX_T("apmi_sonvyre_cmn_create_lib failed during init"));
    return APMI_EFAILED;
  }
  // From here the record owns the block. If the static configuration below is refused, the block
  // is not freed here but stays in lib_mem for DestroyLib to release.
  me->lib_mem = mem;
  if (me->static_cfg_ptr != nullptr &&
      me->lib_api->set_param(me->lib_handle, static_cast<uint32_t>(me->static_cfg_id),
                             me->static_cfg_ptr, me->static_cfg_size) != 0) {
    VX_ULOG(DHP_LEVEL_ERROR, "%s",
            VX_T("apmi_sonvyre_cmn_create_lib failed while setting static config"));
    return APMI_EFAILED;
  }
  return APMI_EOK;
}

// Sets defaults, creates the library, then applies the caller's properties. The order matters:
// SetProperties can reach code that looks up ports, compares formats and calls the library, so the
// port table, the formats and the library handle have to be in place first. When the properties
// fail, the library's memory stays with the record until DestroyLib.
template <class V>
apmi_result_t Init(typename V::Rec* me, apmi_proplist_t* init_props) {
  if (me == nullptr) {
    VX_ULOG(DHP_LEVEL_ERROR, "%s", VX_T("TqrA apmi Sonvyre cmn Init FAILED received bad pointer"));
    return APMI_EFAILED;
  }
  if (init_props == nullptr || init_props->prop_ptr == nullptr) {
    VX_ULOG(DHP_LEVEL_ERROR, "%s",
            VX_T("TqrA apmi Sonvyre cmn Init FAILED received bad pointer for init props"));
    return APMI_EFAILED;
  }
  me->rtm.logging_enable = APMI_SONVYRE_LOGGING_DEFAULT;
  // -1 means that no global effect has been received. AlgoReset then sends none, and SetParam
  // obeys the enable parameter; once an effect has been taken over, 0 included, SetParam ignores
  // that parameter.
  me->global_effect = -1;
  for (auto& fmt : me->in_fmt) {
    if constexpr (V::kFfv) {
      // The framework's reset works on its 52-byte record; the variant keeps
      // 40 bytes of it.
      apmi_data_format_struct_t full;
      apmi_cmn_init_media_fmt_v2(&full);
      std::memcpy(&fmt, &full, sizeof(fmt));
    } else {
      apmi_cmn_init_media_fmt_v2(&fmt);
    }
  }
  me->near_fmt_received = 0;
  me->far_fmt_received = 0;
  // Closed is -1 and not 0, since 0 is a valid port index.
  for (int32_t& idx : me->port_index) idx = -1;

  apmi_result_t r = CreateLib<V>(me);
  if (r != APMI_EOK) {
    VX_ULOG(DHP_LEVEL_ERROR, VX_T("TqrA apmi Sonvyre cmn create lib FAILED with result %lu"),
            static_cast<UL>(r));
    return r;
  }
  // Results are combined with OR, so clearing this one code lets property ids that the module does
  // not know pass, while other errors still stop initialisation.
  r = SetProperties<V>(me, init_props) & ~APMI_EUNSUPPORTED;
  if (r != APMI_EOK) {
    VX_ULOG(DHP_LEVEL_ERROR,
            VX_T("TqrA apmi Sonvyre cmn Init set properties FAILED with result %lu"),
            static_cast<UL>(r));
    return r;
  }
  std::memset(me->mute_values, 0, sizeof(me->mute_values));
  me->rtm.log_id = me->log_id;
  if constexpr (V::kFfv) me->monitor_channel_index = 0;
  return APMI_EOK;
}

// Rebuilds the library's working memory for the present formats. The sequence is fixed: send the
// I/O configuration, free the old blocks, query and install the data memory, query and install the
// scratch memory, and last refresh the log record sizes. The steps after the free run while r is
// 0, so the first failure falls through to the common exit, which disables the module.
template <class V>
apmi_result_t DataInit(typename V::Rec* me) {
  uint32_t near = PortIndex(me, APMI_SONVYRE_PORT_NEAR_IN);
  if (near == kNoPort) {
    VX_ULOG(DHP_LEVEL_ERROR, "%s",
            VX_T("apmi_sonvyre_utils: Invalid port index for near input port"));
    return APMI_EFAILED;
  }
  const auto& nf = me->in_fmt[near];
  // Without a far port the library is still told of one far channel. With one, the count is held
  // to two: a far format of 6 channels is reported as 2.
  uint32_t far_channels = 1;
  if (uint32_t far = PortIndex(me, APMI_SONVYRE_PORT_FAR_IN); far != kNoPort) {
    far_channels = me->in_fmt[far].num_channels < 2 ? me->in_fmt[far].num_channels : 2;
  }
  int32_t r;
  if constexpr (V::kFfv) {
    me->io_cfg = {nf.sampling_rate,
                  static_cast<uint16_t>(nf.num_channels),
                  static_cast<uint16_t>(far_channels),
                  static_cast<uint16_t>(me->num_out_ports),
                  static_cast<uint16_t>(nf.bits_per_sample),
                  static_cast<uint16_t>(me->frame_ms),
                  0};
    // The library is sent 28 bytes; the 12 past the record are not read.
    uint8_t wire[SONVYRE_FFV_IO_CFG_WIRE_SIZE] = {};
    std::memcpy(wire, &me->io_cfg, sizeof(me->io_cfg));
    r = me->lib_api->set_param(me->lib_handle, SONVYRE_FFV_PID_IO_CFG, wire, sizeof(wire));
    if (r != 0) {
      VX_ULOG(DHP_LEVEL_ERROR,
              "Error! Sonvyre FFV failed while setting I/O params to lib with result %lu",
              static_cast<UL>(r));
      return APMI_EFAILED;
    }
  } else {
    // The NN NS module is announced with exactly one output, so it reports 1 whatever the
    // open-port counter says. The others report the outputs opened through PortOperation; a port
    // opened later is not seen by the library until the next DataInit.
    bool nn_ns = me->module_id == APMI_SONVYRE_NN_NS_MODULE_ID;
    me->io_cfg = {me->frame_ms,    nf.bits_per_sample, nf.sampling_rate,
                  nf.num_channels, far_channels,       nn_ns ? 1u : me->num_open_out,
                  nn_ns ? -1 : 2};
    r = me->lib_api->set_param(me->lib_handle, SONVYRE_PID_IO_CFG, &me->io_cfg, sizeof(me->io_cfg));
    if (r != 0) {
      VX_ULOG(DHP_LEVEL_ERROR,
              "Error! TqrA apmi Sonvyre cmn failed while setting I/O params to lib with result %lu",
              static_cast<UL>(r));
      return APMI_EFAILED;
    }
  }
  // The old blocks go back before new ones are taken, so the heap need not hold two generations at
  // once. lib_initialized drops to 0 with them and returns to 1 when the library has accepted its
  // new data memory.
  FreeMem<V>(me->data_mem);
  FreeMem<V>(me->scratch_mem);
  me->lib_initialized = 0;

  // Remembers whether the cause was a lack of memory. It shows in the closing log line; the return
  // value is APMI_EFAILED whichever step failed.
  apmi_result_t fail = APMI_EFAILED;
  uint32_t actual = 0;
  uint32_t data_size;
  if constexpr (V::kFfv) {
    r = me->lib_api->get_param(me->lib_handle, SONVYRE_FFV_PID_DATA_SIZE, me->data_mem_req,
                               sizeof(me->data_mem_req), &actual);
    data_size = me->data_mem_req[0];
    if (r != 0) {
      VX_ULOG(DHP_LEVEL_ERROR,
              "apmi_sonvyre_ffv_allocate_mem failed while get data mem req with result %ld",
              static_cast<SL>(r));
    }
  } else {
    r = me->lib_api->get_param(me->lib_handle, SONVYRE_PID_DATA_SIZE, &me->data_mem_req,
                               sizeof(me->data_mem_req), &actual);
    data_size = me->data_mem_req;
    if (r != 0) {
      VX_ULOG(DHP_LEVEL_ERROR,
              "apmi_sonvyre_allocate_mem failed for  ModuleID(%#lx) while get data mem req with "
              "result %ld",
              static_cast<UL>(me->module_id), static_cast<SL>(r));
    }
  }
  if (r == 0) {
    me->data_mem.ptr = osab_memory_malloc(data_size, me->heap_id);
    if (me->data_mem.ptr == nullptr) {
      VX_ULOG(DHP_LEVEL_ERROR, "%s", VX_T("apmi_sonvyre_allocate_mem failed due to no memory"));
      fail = APMI_ENOMEMORY;
      // Any nonzero value will do here: it makes the later steps skip themselves and leads to the
      // failure exit.
      r = -1;
    }
  }
  if (r == 0) {
    me->data_mem.size = data_size;
    uint32_t id = V::kFfv ? SONVYRE_FFV_PID_DATA_MEM : SONVYRE_PID_DATA_MEM;
    // What is sent is the pointer and size pair, not the block's contents. The record keeps
    // ownership of the block, which has to stay allocated until the next DataInit or DestroyLib.
    r = me->lib_api->set_param(me->lib_handle, id, &me->data_mem, sizeof(me->data_mem));
    if (r != 0) {
      VX_ULOG(DHP_LEVEL_ERROR,
              VX_T("apmi_sonvyre_allocate_mem failed while setting data mem req with result %ld"),
              static_cast<SL>(r));
    } else {
      me->lib_initialized = 1;
    }
  }
  if (r == 0) {
    uint32_t id = V::kFfv ? SONVYRE_FFV_PID_SCRATCH_SIZE : SONVYRE_PID_SCRATCH_SIZE;
    r = me->lib_api->get_param(me->lib_handle, id, &me->scratch_mem_req,
                               sizeof(me->scratch_mem_req), &actual);
    if (r != 0) {
      VX_ULOG(DHP_LEVEL_ERROR,
              VX_T("apmi_sonvyre_allocate_mem failed while get scratch mem req with result %ld"),
              static_cast<SL>(r));
    }
  }
  if (r == 0) {
    me->scratch_mem.ptr = osab_memory_malloc(me->scratch_mem_req, me->heap_id);
    if (me->scratch_mem.ptr == nullptr) {
      VX_ULOG(DHP_LEVEL_ERROR, "%s", VX_T("apmi_sonvyre_allocate_mem failed due to no memory"));
      fail = APMI_ENOMEMORY;
      r = -1;
    }
  }
  if (r == 0) {
    me->scratch_mem.size = me->scratch_mem_req;
    if constexpr (V::kFfv) {
      r = me->lib_api->set_param(me->lib_handle, SONVYRE_FFV_PID_SCRATCH_MEM, &me->scratch_mem,
                                 sizeof(me->scratch_mem));
    } else {
      // The two library tables differ in the form of this call: the branch above passes the
      // address of the pointer and size record, while this one passes the block's own address and
      // the block's size. The data memory call uses the record form for both.
      r = me->lib_api->set_param(me->lib_handle, SONVYRE_PID_SCRATCH_MEM, me->scratch_mem.ptr,
                                 me->scratch_mem.size);
    }
    if (r != 0) {
      VX_ULOG(DHP_LEVEL_ERROR,
              VX_T("apmi_sonvyre_allocate_mem failed while setting data mem req with result %ld"),
              static_cast<SL>(r));
    }
  }
  if (r != 0) {
    // The blocks are not freed on this path; they remain in the record for the next DataInit or
    // DestroyLib. With enabled at 0, GetKppsDelay and GetBw report 0 and RaiseProcessEvent reports
    // that processing is off.
    me->enabled = 0;
    VX_ULOG(DHP_LEVEL_ERROR,
            VX_T("apmi_sonvyre_allocate_mem failed with result %lu, disabling module"),
            static_cast<UL>(fail));
    return APMI_EFAILED;
  }
  // The sizes of the log records come from the library and may depend on the layout just made, so
  // they are fetched again here.
  if (me->lib_initialized) UpdateRtmParameters<V>(me);
  if constexpr (V::kFfv) {
    VX_ULOG(DHP_LEVEL_HIGH, "Sonvyre FFV Data Init Done");
  } else {
    VX_ULOG(DHP_LEVEL_HIGH, "TqrA apmi Sonvyre cmn Data Init Done");
  }
  return APMI_EOK;
}

// Carries out a reset that other calls have asked for through reset_pending. Library parameters,
// enabling and format changes set that flag, so several of them in a row cost one rebuild here.
// With nothing pending the library is left untouched. The global effect is sent ahead of DataInit,
// so that it is in place when the library is laid out anew.
template <class V>
apmi_result_t AlgoReset(typename V::Rec* me) {
  if (!me->reset_pending) {
    // The FFV variant drops held metadata even when there is nothing to rebuild; the common one
    // does so just at the end of a full reset.
    if constexpr (V::kFfv) FlushHeldMetadata<V>(me);
    return APMI_EOK;
  }
  // Cleared before the work, so a failing rebuild is not tried again by the next reset unless
  // something sets the flag anew.
  me->reset_pending = 0;
  if (me->global_effect != -1) {
    int32_t r = me->lib_api->set_param(me->lib_handle, SONVYRE_PID_GLOBAL_EFFECT,
                                       &me->global_effect, sizeof(me->global_effect));
    if (r != 0) {
      VX_ULOG(DHP_LEVEL_ERROR,
              VX_T("apmi_sonvyre_cmn_algo_reset failed while sending set param for "
                   "XCMN_GLOBAL_EFFECT_PARAM  with result %ld"),
              static_cast<SL>(r));
      return APMI_EFAILED;
    }
  }
  // Without a near format there is no rate or channel count to size the library for; the build is
  // then left to SetInputMediaFormat when the format arrives.
  if (me->near_fmt_received) {
    apmi_result_t r = DataInit<V>(me);
    if (r != APMI_EOK) {
      me->enabled = 0;
      VX_ULOG(DHP_LEVEL_ERROR, "apmi Sonvyre data init failed with result %ld, disabling module",
              static_cast<SL>(r));
      return APMI_EFAILED;
    }
  }
  if constexpr (V::kFfv) {
    VX_ULOG(DHP_LEVEL_HIGH, "Sonvyre FFV Data Init Done");
  } else {
    VX_ULOG(DHP_LEVEL_HIGH, "TqrA apmi Sonvyre cmn Data Init Done");
  }
  if (me->lib_initialized) UpdateRtmParameters<V>(me);
  if constexpr (!V::kFfv) {
    if (me->cb != nullptr) {
      apmi_sonvyre_event_info_t info{0, APMI_SONVYRE_PARAM_RESET_EVENT};
      me->cb(me->cb_context, 0, &info);
      // What the front end sends back on the reset event restores the
      // state the rebuild started afresh: it asks for no further reset (the
      // set would otherwise rebuild the library at every frame after).
      me->reset_pending = 0;
    }
  }
  FlushHeldMetadata<V>(me);
  return APMI_EOK;
}

// Frees the library's memory and clears the flags that depend on it. The handle is merely cleared,
// because the instance was initialised inside lib_mem and goes with it. Pointers are tested before
// they are freed, so a second call, or one after CreateLib failed, does nothing more. The stored
// formats and the port table are left as they are.
template <class V>
void DestroyLib(typename V::Rec* me) {
  if (me->lib_mem != nullptr) osab_memory_free(me->lib_mem);
  me->lib_mem = nullptr;
  me->lib_handle = nullptr;
  FreeMem<V>(me->data_mem);
  FreeMem<V>(me->scratch_mem);
  FreeMem<V>(me->far_zero);
  me->lib_initialized = 0;
  me->near_fmt_received = 0;
  me->far_fmt_received = 0;
}

// ------------------------------------------------------- load, delay, bandwidth

template <class V>
uint32_t GetKppsDelay(typename V::Rec* me, uint32_t* delay, uint32_t* kpps) {
  // A disabled module reports zero load and delay without asking the library. A library error
  // returns early and leaves *delay and *kpps unwritten, so callers have to set them beforehand,
  // as SendEvents does with zeros.
  uint32_t lib_kpps = 0;
  uint32_t lib_delay = 0;
  if (me->enabled) {
    const uint32_t* tables[2];
    if constexpr (V::kFfv) {
      tables[0] = apmi_sonvyre_ffv_cmn_kpps_table;
      tables[1] = apmi_sonvyre_ffv_cmn_delay_table;
    } else {
      tables[0] = apmi_sonvyre_cmn_kpps_table;
      tables[1] = apmi_sonvyre_cmn_delay_table;
    }
    // The tables go in as an array of two pointers, load first and delay second, ahead of the
    // query that needs them. The answer has the same order: values[0] is the load and values[1]
    // the delay.
    int32_t r = me->lib_api->set_param(me->lib_handle, SONVYRE_PID_KPPS_DELAY_TABLES, tables,
                                       sizeof(tables));
    if (r != 0) {
      VX_LOG(
          V::kKppsUnit, DHP_LEVEL_ERROR,
          VX_T("apmi_sonvyre_get_kpps_delay failed while setting kpps delay ptrs with result %ld"),
          static_cast<SL>(r));
      return 0;
    }
    uint32_t values[2] = {0, 0};
    uint32_t actual = 0;
    r = me->lib_api->get_param(me->lib_handle, SONVYRE_PID_KPPS_DELAY, values, sizeof(values),
                               &actual);
    if (r != 0) {
      VX_LOG(
          V::kKppsUnit, DHP_LEVEL_ERROR,
          VX_T(
              "apmi_sonvyre_get_kpps_delay failed while getting kpps delay values with result %ld"),
          static_cast<SL>(r));
      return 0;
    }
    lib_kpps = values[0];
    lib_delay = values[1];
  }
  uint32_t load = lib_kpps;
  if constexpr (!V::kFfv) {
    if (me->module_id == APMI_SONVYRE_NN_MODULE_ID ||
        me->module_id == APMI_SONVYRE_NN_NS_MODULE_ID) {
      uint32_t npx_kpps = 0;
      // Starts as an error, so that an absent accelerator handle or an absent get_property takes
      // the same route as a failed query: it is logged and the accelerator's share counts as 0.
      int32_t r = -1;
      npx_util_handle_t* h = me->accel_handle;
      if (h != nullptr && h->get_property != nullptr) {
        r = h->get_property(h->context, 0, NPX_UTIL_PROP_MLA_KPPS, &npx_kpps, h);
      }
      if (r != 0) {
        VX_LOG(V::kKppsUnit, DHP_LEVEL_ERROR, "Get NPX_UTIL_MLA_CLIENT_INFO failed, result:0x%x",
               static_cast<unsigned>(r));
        npx_kpps = 0;
      }
      // The accelerator's share is not the library's to report; a larger
      // share than the library's whole load leaves nothing, not a wrap.
      load = lib_kpps > npx_kpps ? lib_kpps - npx_kpps : 0;
      // A fixed amount is added while a model is loaded and accel_usage is 1. A library load of
      // 50000 with an accelerator share of 20000 gives 30000 + 100000 = 130000.
      if (me->model_loaded == 1 && me->accel_usage == 1) load = SatAdd(load, 100000);
      VX_LOG(V::kKppsUnit, DHP_LEVEL_ERROR, "TQRA Overall KPPS %d, lib kpps = %ld, npx KPPS %ld",
             static_cast<int>(load), static_cast<SL>(lib_kpps), static_cast<SL>(npx_kpps));
    }
  }
  *delay = lib_delay;
  *kpps = load;
  return load;
}

template <class V>
void GetBw(typename V::Rec* me, uint32_t* bandwidth) {
  // A disabled module reports 0. For the two NN modules a loaded model with accel_usage 0 adds 100
  // times its size. The product is formed in 64 bits and then limited to 32: a model_size of
  // 50000000 gives 5000000000, which counts as UINT32_MAX, and the sum stays there instead of
  // wrapping.
  uint32_t bw = 0;
  if (me->enabled) {
    bw = APMI_SONVYRE_BANDWIDTH;
    if constexpr (!V::kFfv) {
      bool nn = me->module_id == APMI_SONVYRE_NN_MODULE_ID ||
                me->module_id == APMI_SONVYRE_NN_NS_MODULE_ID;
      if (nn && me->model_loaded == 1 && me->accel_usage == 0) {
        uint64_t extra = 100ull * me->model_size;
        bw = SatAdd(bw, extra > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(extra));
      }
    }
  }
  *bandwidth = bw;
}

// Reports load, delay and bandwidth to the framework, but just those that differ from the last
// report, so it can be called after any change without repeating itself. Disabling the module
// takes the three values to 0 and reports that once. If the library's query fails, load and delay
// count as 0 as well.
template <class V>
void SendEvents(typename V::Rec* me) {
  uint32_t kpps = 0;
  uint32_t delay = 0;
  uint32_t bw = 0;
  if (me->enabled) {
    GetKppsDelay<V>(me, &delay, &kpps);
    GetBw<V>(me, &bw);
  }
  if (kpps != me->last_kpps) {
    me->last_kpps = kpps;
    apmi_cmn_update_kpps_event(&me->event_cb, kpps);
  }
  if (delay != me->last_delay) {
    me->last_delay = delay;
    apmi_cmn_update_algo_delay_event(&me->event_cb, delay);
  }
  if (bw != me->last_bw) {
    me->last_bw = bw;
    apmi_cmn_update_bandwidth_event(&me->event_cb, 0, bw);
  }
}

// Tells the framework whether the module has work to do, which takes both an enabled module and a
// library with its data memory installed. Unlike SendEvents it does not compare with an earlier
// report, so each call raises an event.
template <class V>
apmi_result_t RaiseProcessEvent(typename V::Rec* me) {
  uint32_t flag = (me->lib_initialized && me->enabled) ? 1u : 0u;
  VX_ULOG(
      DHP_LEVEL_MEDIUM,
      "TNN NS sending enable event, process_state %ld module_enabled %ld is_lib_initialized %ld",
      static_cast<SL>(flag), static_cast<SL>(me->enabled), static_cast<SL>(me->lib_initialized));
  return apmi_cmn_update_process_check_event(&me->event_cb, flag);
}

template <class V>
void NnNsProcessEvent(typename V::Rec* me) {
  // For the FFV variant the body is empty at compile time. In the common one this event belongs to
  // the NN NS module alone, and the event's result is dropped.
  if constexpr (!V::kFfv) {
    if (me->module_id == APMI_SONVYRE_NN_NS_MODULE_ID) RaiseProcessEvent<V>(me);
  }
}

template <class V>
void EnableDisable(typename V::Rec* me, uint32_t enable) {
  // An unchanged value returns early, so repeating an enable causes neither a rebuild nor an
  // event.
  if (enable == me->enabled) return;
  me->enabled = enable;
  // Enabling asks for a rebuild at the next algorithmic reset; disabling keeps the library's
  // memory as it is.
  if (enable == 1) me->reset_pending = 1;
  NnNsProcessEvent<V>(me);
}

// ---------------------------------------------------------------- monitor

// Writes the monitor entries of one parameter record into `buf` (after its
// leading zero word): for each listed parameter that `skip` lets through, a
// 12-byte header and the library's answer. Returns false, with the message
// logged, when the room or the library fails.
template <class V, class Skip>
bool WriteMonitorEntries(typename V::Rec* me, uint8_t* buf, uint32_t total, Skip skip,
                         const char* no_room_format) {
  // pos and room move together, so pos + room stays equal to total. With total 100 they start at 4
  // and 96; an answer of 40 bytes takes 12 + 40 and leaves them at 56 and 44.
  uint32_t pos = 4;
  uint32_t room = total >= 4 ? total - 4 : 0;
  // Clearing the whole buffer provides the leading zero word and the last two bytes of the entry
  // headers, which are not written below. It also keeps old memory contents out of the log when
  // the entries do not fill the buffer.
  std::memset(buf, 0, total);
  for (int i = 0; i < me->monitor_count; ++i) {
    uint32_t fw_id = me->monitor_fw_ids[i];
    if (skip(fw_id)) continue;
    // Eleven bytes or fewer cannot hold a header. Exactly 12 pass, and the library is then offered
    // a room of 0 bytes.
    if (room <= 11) {
      VX_ULOG(DHP_LEVEL_ERROR, no_room_format, static_cast<SL>(room));
      return false;
    }
    uint8_t* entry = buf + pos;
    room -= 12;
    uint32_t d = 0;
    // The library writes its answer straight behind the space left for the header, which is filled
    // in afterwards, once the size is known. monitor_lib_ids and monitor_fw_ids run in parallel:
    // the first names the parameter to the library, the second goes into the log entry.
    int32_t r = me->lib_api->get_param(
        me->lib_handle, static_cast<uint32_t>(me->monitor_lib_ids[i]), entry + 12, room, &d);
    if (r != 0) {
      VX_ULOG(DHP_LEVEL_ERROR, "apmi_sonvyre_log_data failed while getting pid %lu with result %lu",
              static_cast<UL>(fw_id), static_cast<UL>(r));
      return false;
    }
    if (d > room || d > 0xFFFFu) {
      // A library claiming more than the room it was given.
      VX_ULOG(DHP_LEVEL_ERROR, no_room_format, static_cast<SL>(room));
      return false;
    }
    // The check above makes this narrowing lossless. The header holds the module instance id at 0,
    // the framework's parameter id at 4 and this size at 8; the size does not count the header
    // itself.
    uint16_t size16 = static_cast<uint16_t>(d);
    std::memcpy(entry, &me->module_instance_id, 4);
    std::memcpy(entry + 4, &fw_id, 4);
    std::memcpy(entry + 8, &size16, 2);
    pos += 12 + d;
    room -= d;
  }
  return true;
}

// Hands a filled buffer to the log service. Callers neither touch nor free the buffer afterwards;
// osab_data_log_free belongs to the paths that give up before this point.
template <class V>
void CommitRecord(typename V::Rec* me, void* buf, uint32_t size) {
  osab_log_info_t info{};
  info.log_code = me->rtm.log_code;
  info.buf_size = size;
  info.log_id = me->rtm.log_id;
  info.tap_id = APMI_SONVYRE_TAP_RECORD;
  info.format = OSAB_DATA_LOG_FORMAT_RAW;
  osab_data_log_commit(buf, &info);
}

// Works out how large the log records will be, so that LogRtmData and LogRtmData2 can allocate
// before they write. It has to run again whenever the library has been laid out anew. An entry's
// size is the library's payload plus the 12-byte header that WriteMonitorEntries puts before it;
// the leading word of the record is added by the two loggers.
template <class V>
void UpdateRtmParameters(typename V::Rec* me) {
  if constexpr (V::kFfv) {
    me->rtm.aec_size = 0;
    struct Query {
      uint32_t id;
      const char* message;
    };
    static constexpr const char* kNs =
        "sonvyre_ffv_cmn_update_rtm_parameters: Error getting ns monitor param size, result(%ld)";
    static constexpr const char* kMute =
        "sonvyre_ffv_cmn_update_rtm_parameters: Error getting mute det monitor param size, "
        "result(%ld)";
    static constexpr Query kQueries[] = {
        {0x2000, kNs},
        {0x2010, kNs},
        {0x2001,
         "sonvyre_ffv_cmn_update_rtm_parameters: Error getting ec monitor param size, "
         "result(%ld)"},
        {0x2002,
         "sonvyre_ffv_cmn_update_rtm_parameters: Error getting ec pp monitor param size, "
         "result(%ld)"},
        {0x2003, kMute},
        {0x2011, kMute},
        {0x100, kMute},
    };
    // 72 matches six 12-byte entry headers, for the six queries other than 0x2003. The mute
    // record's header is added apart, below, because that entry can be absent.
    uint32_t state = 72;
    uint32_t mute = 0;
    for (const Query& q : kQueries) {
      uint32_t size = 0;
      uint32_t actual = 0;
      int32_t r = me->lib_api->get_param(me->lib_handle, q.id, &size, sizeof(size), &actual);
      if (r != 0) {
        VX_ULOG(DHP_LEVEL_ERROR, q.message, static_cast<SL>(r));
        // An error leaves state_size and mute_det_size as they were before the call.
        return;
      }
      if (q.id == 0x2003) {
        mute = size;
      } else {
        state = SatAdd(state, size);
      }
    }
    me->rtm.frame_counter = 0;
    me->rtm.aec_size = 0;
    // 0 marks the mute entry as absent, which LogRtmData tests in order to skip it, so no header
    // is added to an empty payload. A payload of 40 bytes gives 52.
    me->rtm.mute_det_size = mute != 0 ? SatAdd(mute, 12) : 0;
    me->rtm.state_size = state;
    VX_ULOG(DHP_LEVEL_HIGH, "XR_ECNS RTM AEC size %lu, state size %lu", 0ul,
            static_cast<UL>(state));
  } else {
    // state_size is built up by adding, and this method runs again after a rebuild, so it has to
    // start from 0 or it would grow from reset to reset.
    me->rtm.state_size = 0;
    for (int i = 0; i < me->monitor_count; ++i) {
      // A negative id marks a monitored parameter that has no size query; it adds nothing to the
      // totals here.
      if (me->monitor_size_ids[i] < 0) continue;
      uint32_t size = 0;
      uint32_t actual = 0;
      int32_t r =
          me->lib_api->get_param(me->lib_handle, static_cast<uint32_t>(me->monitor_size_ids[i]),
                                 &size, sizeof(size), &actual);
      if (r != 0) {
        VX_ULOG(DHP_LEVEL_ERROR,
                "sonvyre_cmn_update_rtm_parameters: Error getting monitor param size id %lu, "
                "result(%ld)",
                static_cast<UL>(me->monitor_fw_ids[i]), static_cast<SL>(r));
        return;
      }
      uint32_t entry = SatAdd(size, 12);
      // The AEC and mute entries are kept out of the sum because they are treated apart:
      // LogRtmData2 writes the AEC entry into its own record, and LogRtmData leaves the mute entry
      // out when its size is 0.
      if (me->monitor_size_ids[i] == SONVYRE_PID_RTM_SIZE_AEC) {
        me->rtm.aec_size = entry;
      } else if (me->monitor_size_ids[i] == SONVYRE_PID_RTM_SIZE_MUTE_DET) {
        me->rtm.mute_det_size = entry;
      } else {
        me->rtm.state_size = SatAdd(me->rtm.state_size, entry);
      }
    }
    VX_ULOG(
        DHP_LEVEL_HIGH,
        "sonvyre_cmn_update_rtm_parameters rtm_size_state %lu rtm_size_aec %lu mute_det_size %lu",
        static_cast<UL>(me->rtm.state_size), static_cast<UL>(me->rtm.aec_size),
        static_cast<UL>(me->rtm.mute_det_size));
    // LogRtmData2 counts its calls against this and writes the AEC record on every third one. An
    // error above returns before this line and leaves the period as it was.
    me->rtm.period = 3;
  }
}

template <class V>
void LogRtmData(typename V::Rec* me) {
  // The 4 is the leading zero word that WriteMonitorEntries leaves. aec_size is not part of the
  // sum, in step with the filter below.
  uint32_t total = SatAdd(SatAdd(me->rtm.state_size, me->rtm.mute_det_size), 4);
  auto* buf = static_cast<uint8_t*>(osab_data_log_alloc(total, me->rtm.log_code, 1));
  if (buf == nullptr) {
    if constexpr (V::kFfv) {
      VX_ULOG(DHP_LEVEL_ERROR,
              "apmi_sonvyre_ffv_utils: rtm data: failed to get buffer from diag for size  %lu",
              static_cast<UL>(total));
    } else {
      VX_ULOG(DHP_LEVEL_HIGH, "Buffer allocation failed by diag log_payload_size %lu",
              static_cast<UL>(total));
    }
    return;
  }
  bool no_mute = me->rtm.mute_det_size == 0;
  auto skip = [no_mute](uint32_t id) {
    // This filter has to agree with the sizes summed in UpdateRtmParameters. An entry let through
    // without its size having been counted could run out of room, and the whole record would be
    // given up.
    if (!V::kFfv && id == APMI_SONVYRE_PARAM_AEC_MONITOR) return true;
    return no_mute && id == APMI_SONVYRE_PARAM_MUTE_MONITOR;
  };
  const char* no_room =
      V::kFfv
          ? "voice log xr_ecns rtm data: Error! RTM logging, insufficient size remaining %ld"
          : "TqrA apmi Sonvyre cmn rtm data: Error! RTM logging, insufficient size remaining %ld";
  if (!WriteMonitorEntries<V>(me, buf, total, skip, no_room)) {
    // A partly written record is given back uncommitted, so the log does not receive half a
    // record.
    osab_data_log_free(buf);
    return;
  }
  CommitRecord<V>(me, buf, total);
}

// Copies the audio of one stream into a log record: a 64-byte header, then the stream's buffers
// one after the other. A stream without audio bytes still gives a record, made of the header
// alone. Nothing is logged when the format, the stream or the log parameters are null, or when the
// audio is too long for the record's length field.
template <class F>
void LogRtmPcmData(const LogUnit& unit, const char* no_buffer_format, const F* fmt,
                   const apmi_stream_data_t* stream, uint32_t tap_id,
                   const apmi_sonvyre_rtm_params_t* rtm, uint32_t module_instance_id) {
  if (fmt == nullptr || stream == nullptr || rtm == nullptr) return;
  if (stream->bufs_num != 0 && stream->buf_ptr == nullptr) return;
  uint32_t d = 0;
  for (uint32_t i = 0; i < stream->bufs_num; ++i) {
    const apmi_buf_t& b = stream->buf_ptr[i];
    if (b.data_ptr == nullptr) continue;
    // Takes the smaller of the filled length and the capacity, so a length beyond the buffer
    // cannot make the copy read past its end. The copy loop below repeats this rule and the null
    // test; the two have to stay alike for the total to come out.
    d = SatAdd(d, b.actual_data_len < b.max_data_len ? b.actual_data_len : b.max_data_len);
  }
  // The record's length field holds D + 48 in 16 bits.
  if (d >= 65488u) return;
  uint32_t total = 64 + d;
  auto* buf = static_cast<uint8_t*>(osab_data_log_alloc(total, rtm->log_code, 1));
  if (buf == nullptr) {
    VX_LOG(unit, DHP_LEVEL_ERROR, no_buffer_format, static_cast<UL>(total));
    return;
  }
  // Just the header is cleared; the bytes behind it are written by the copy loop.
  std::memset(buf, 0, 64);
  auto put32 = [buf](uint32_t off, uint32_t v) { std::memcpy(buf + off, &v, 4); };
  auto put16 = [buf](uint32_t off, uint16_t v) { std::memcpy(buf + off, &v, 2); };
  put32(4, module_instance_id);
  put32(8, APMI_SONVYRE_PARAM_RTM_PCM);
  // Counts what follows offset 16: the other 48 header bytes and the audio. 640 bytes of audio
  // give 688.
  put16(12, static_cast<uint16_t>(d + 48));
  put32(16, d);
  put32(20, tap_id);
  put32(24, fmt->sampling_rate);
  put16(28, static_cast<uint16_t>(fmt->num_channels));
  buf[30] = static_cast<uint8_t>(fmt->bits_per_sample);
  // The log's sense is the reverse of the format's field: 0 there becomes 1 here, and any other
  // value becomes 0.
  buf[31] = fmt->data_interleaving == 0 ? 1 : 0;
  constexpr uint32_t kTypes = sizeof(fmt->channel_type) / sizeof(fmt->channel_type[0]);
  // Three limits apply: the channels in use, the entries that the variant's format type has, and
  // the 32 header bytes from offset 32 to 63. Channels past them are left out of the header,
  // though their audio is still copied.
  for (uint32_t c = 0; c < fmt->num_channels && c < kTypes && c < 32; ++c) {
    buf[32 + c] = static_cast<uint8_t>(fmt->channel_type[c] & 0xFF);
  }
  uint32_t pos = 64;
  for (uint32_t i = 0; i < stream->bufs_num; ++i) {
    const apmi_buf_t& b = stream->buf_ptr[i];
    if (b.data_ptr == nullptr) continue;
    uint32_t len = b.actual_data_len < b.max_data_len ? b.actual_data_len : b.max_data_len;
    // memscpy copies no more than the remaining room and returns what it copied, so pos cannot
    // pass total.
    pos += static_cast<uint32_t>(memscpy(buf + pos, total - pos, b.data_ptr, len));
  }
  osab_log_info_t info{};
  info.log_code = rtm->log_code;
  info.buf_size = total;
  info.log_id = rtm->log_id;
  info.tap_id = APMI_SONVYRE_TAP_RECORD;
  info.format = OSAB_DATA_LOG_FORMAT_RAW;
  osab_data_log_commit(buf, &info);
}

template <class V>
void LogPcm(typename V::Rec* me, apmi_stream_data_t* stream, uint32_t port_index, bool input,
            uint32_t tap_id) {
  // A null stream or a closed port is passed over without a message. The index then has to fit the
  // format array of the chosen direction, with two records for inputs and three for outputs,
  // before it selects one.
  if (stream == nullptr || port_index == kNoPort) return;
  if (input ? port_index >= 2 : port_index >= 3) return;
  const auto* fmt = input ? &me->in_fmt[port_index] : &me->out_fmt[port_index];
  LogRtmPcmData(V::kUnit,
                VX_T("apmi_sonvyre_utils: rtm data: failed to get buffer from diag for size  %lu"),
                fmt, stream, tap_id, &me->rtm, me->module_instance_id);
}

// ------------------------------------------------------------- frame support

template <class V>
apmi_result_t GenFarZeroes(typename V::Rec* me, uint32_t samples) {
  // Two bytes per sample and one channel: 320 samples take 640 bytes. The block is reused while
  // the size stays the same and replaced when the frame length changes.
  uint32_t size = samples * 2u;
  if (size != me->far_zero.size || me->far_zero.ptr == nullptr) {
    FreeMem<V>(me->far_zero);
    me->far_zero.ptr = osab_memory_malloc(size, me->heap_id);
    // FreeMem has already set the size to 0 and the pointer is null, so the next call tries the
    // allocation again.
    if (me->far_zero.ptr == nullptr) return APMI_ENOMEMORY;
    me->far_zero.size = size;
  }
  // Cleared also when the block is reused, so whatever was written into it since the last call
  // does not reach the next frame as far-end signal.
  std::memset(me->far_zero.ptr, 0, size);
  return APMI_EOK;
}

// Mute-detection and microphone-break report after a frame.
template <class V>
void MuteDetectionReport(typename V::Rec* me) {
  // Asks for the flag first and for the six values after that, and stops early when the flag's low
  // 16 bits are 0. Errors are logged and end the report without a result, so they do not affect
  // the frame that has just been processed.
  uint32_t flag = 0;
  uint32_t actual = 0;
  int32_t r = me->lib_api->get_param(me->lib_handle, SONVYRE_PID_MUTE_DET_FLAG, &flag, sizeof(flag),
                                     &actual);
  if (r != 0) {
    VX_ULOG(DHP_LEVEL_ERROR,
            VX_T("apmi_sonvyre_cmn_post_process failed while get data mem req with result %ld"),
            static_cast<SL>(r));
    return;
  }
  if ((flag & 0xFFFFu) == 0) return;
  int16_t w[APMI_SONVYRE_MUTE_VALUES] = {};
  r = me->lib_api->get_param(me->lib_handle, SONVYRE_PID_MUTE_DET_PARAMS, w, sizeof(w), &actual);
  if (r != 0) {
    VX_ULOG(DHP_LEVEL_ERROR, "mute_detection::mute_monitor_param get failed result(%ld)",
            static_cast<SL>(r));
    return;
  }
  VX_ULOG(DHP_LEVEL_MEDIUM, "mute_detection params: %d %d %d %d %d %d", w[0], w[1], w[2], w[4],
          w[3], w[5]);
  // The values are logged for any frame that gets this far, but they are taken over into
  // mute_values just while a client is registered for the event.
  if (!me->event_registered) return;
  uint16_t* v = me->mute_values;
  // The six values form two groups, each led by its last one: a change in w[2] takes over values 0
  // to 2, a change in w[5] takes over 3 to 5. A change in another value alone, say w[0], is not
  // taken over until its group's leading value moves.
  if (static_cast<uint16_t>(w[2]) != v[2]) {
    v[0] = static_cast<uint16_t>(w[0]);
    v[2] = static_cast<uint16_t>(w[2]);
    v[1] = static_cast<uint16_t>(w[1]);
    VX_ULOG(DHP_LEVEL_HIGH, "mic break params changed from library. mic_break(%d)", w[2]);
  }
  if (static_cast<uint16_t>(w[5]) != v[5]) {
    v[3] = static_cast<uint16_t>(w[3]);
    v[4] = static_cast<uint16_t>(w[4]);
    v[5] = static_cast<uint16_t>(w[5]);
    VX_ULOG(DHP_LEVEL_HIGH, "mute det params changed from library. mute_det(%d)", w[5]);
  }
}

template <class V>
void LogRtmData2(typename V::Rec* me) {
  // With a period of 3 the counter reaches 1 and 2 and returns, then reaches 3, is set back to 0
  // and the record is written. With a period of 0 the test does not hold and the record is written
  // at each call.
  if (++me->rtm.frame_counter < me->rtm.period) return;
  me->rtm.frame_counter = 0;
  uint32_t total = SatAdd(me->rtm.aec_size, 4);
  auto* buf = static_cast<uint8_t*>(osab_data_log_alloc(total, me->rtm.log_code, 1));
  if (buf == nullptr) {
    VX_ULOG(DHP_LEVEL_HIGH, "Buffer allocation failed by diag log_payload_size %lu",
            static_cast<UL>(total));
    return;
  }
  // The reverse of LogRtmData's filter: it skips whatever is not the AEC entry, so that entry
  // lands in a record of its own, sized from aec_size.
  auto only_aec = [](uint32_t id) { return id != APMI_SONVYRE_PARAM_AEC_MONITOR; };
  if (!WriteMonitorEntries<V>(
          me, buf, total, only_aec,
          "TqrA apmi Sonvyre cmn rtm data: Error! RTM logging, insufficient size remaining %ld")) {
    osab_data_log_free(buf);
    return;
  }
  CommitRecord<V>(me, buf, total);
}

template <class V>
void PostProcess(typename V::Rec* me, apmi_stream_data_t* input[], apmi_stream_data_t* output[]) {
  // Both words have to be nonzero. They arrive together in the RTM logging parameter, while Init
  // gives the enable word its default.
  if (me->rtm.log_code != 0 && me->rtm.logging_enable != 0) {
    LogRtmData<V>(me);
    bool pcm = true;
    if constexpr (V::kFfv) {
      // In the FFV variant audio is logged just when the enable word differs from its default; the
      // common variant logs audio whenever logging is on.
      pcm = me->rtm.logging_enable != APMI_SONVYRE_LOGGING_DEFAULT;
    } else {
      LogRtmData2<V>(me);
    }
    if (pcm) {
      LogPcm<V>(me, OutputStream(me, output, APMI_SONVYRE_PORT_PRIMARY_OUT),
                PortIndex(me, APMI_SONVYRE_PORT_PRIMARY_OUT), false, APMI_SONVYRE_TAP_PRIMARY_OUT);
    }
  }
  // Runs whether or not logging is on, since it also keeps the values for a registered client.
  MuteDetectionReport<V>(me);
}

// ---------------------------------------------------------------- properties

template <class V>
apmi_result_t SetChannelMapping(typename V::Rec* me, uint32_t port_index,
                                const typename V::Fmt* fmt) {
  // The first channel's type is checked before the port is looked at, so the rule holds for the
  // near and the far port alike: 1 to 6 are accepted. The other channels' types are not examined.
  if (fmt->channel_type[0] < 1 || fmt->channel_type[0] > 6) {
    VX_ULOG(DHP_LEVEL_ERROR,
            VX_T("apmi_sonvyre_cmn_set_channel_mapping invalid channel mapping %d"),
            fmt->channel_type[0]);
    return APMI_EUNSUPPORTED;
  }
  uint32_t near = PortIndex(me, APMI_SONVYRE_PORT_NEAR_IN);
  if (near == kNoPort) {
    VX_ULOG(DHP_LEVEL_ERROR, "%s",
            VX_T("apmi_sonvyre_utils: Invalid port index for near input port"));
    return APMI_EFAILED;
  }
  SL channels = static_cast<SL>(fmt->num_channels);
  // How many near channels are allowed depends on the module, so the limits are looked up in a
  // table by module id. An unknown module and a count outside the row's limits are both refused; a
  // new module needs a row here before its near format is accepted.
  if (port_index == near) {
    struct Topology {
      uint32_t module_id;
      uint32_t min;
      uint32_t max;
      const char* message;
    };
    static constexpr const char* kBsEf =
        "Error! SONVYRE BS/EF invalid number of channels (%ld) for primary port ";
    static constexpr const char* kPro =
        "Error! SONVYRE PRO invalid number of channels (%ld) for primary port ";
    static constexpr Topology kCmn[] = {
        {APMI_SONVYRE_RORIRA_V2_MODULE_ID, 1, 1,
         "Error! RORIRA V2 invalid number of channels (%ld) for primary port "},
        {APMI_SONVYRE_EF_MODULE_ID, 2, 3, kBsEf},
        {APMI_SONVYRE_BS_MODULE_ID, 2, 3, kBsEf},
        {APMI_SONVYRE_PRO_VC_MODULE_ID, 3, 4, kPro},
        {APMI_SONVYRE_PRO_VR_MODULE_ID, 3, 4, kPro},
        {APMI_SONVYRE_NN_MODULE_ID, 1, 2,
         "Error! SONVYRE NN invalid number of channels (%ld) for primary port "},
        {APMI_SONVYRE_NN_NS_MODULE_ID, 1, 1,
         "Error! SONVYRE NN NS invalid number of channels (%ld) for primary port "},
    };
    static constexpr Topology kFfv[] = {
        {APMI_SONVYRE_SM_SB_MODULE_ID, 1, 1,
         "Error! SONVYRE FFV invalid number of channels (%ld) for primary port "},
    };
    // Entries for channels that are not there keep 255: three channels give 0, 1, 2 and then 255.
    // The map is wiped before the checks, so a refused near format leaves it wiped.
    std::memset(me->ch_map, 255, sizeof(me->ch_map));
    const Topology* found = nullptr;
    // Both tables exist in both instantiations; kFfv chooses the one that is walked.
    const Topology* begin = V::kFfv ? std::begin(kFfv) : std::begin(kCmn);
    const Topology* end = V::kFfv ? std::end(kFfv) : std::end(kCmn);
    for (const Topology* t = begin; t != end; ++t) {
      if (t->module_id == me->module_id) found = t;
    }
    if (found == nullptr) {
      if constexpr (V::kFfv) {
        VX_ULOG(DHP_LEVEL_ERROR,
                "ERROR !!! unrecognized topology for Sonvyre FFV for Primary Port Config");
      } else {
        VX_ULOG(
            DHP_LEVEL_ERROR,
            "ERROR !!! unrecognized topology for TqrA apmi Sonvyre cmn for Primary Port Config");
      }
      return APMI_EBADPARAM;
    }
    if (fmt->num_channels < found->min || fmt->num_channels > found->max) {
      VX_ULOG(DHP_LEVEL_ERROR, found->message, channels);
      return APMI_EBADPARAM;
    }
    me->num_near_ch = static_cast<uint16_t>(fmt->num_channels);
    for (uint32_t c = 0; c < fmt->num_channels; ++c) me->ch_map[c] = static_cast<uint8_t>(c);
  } else if (fmt->num_channels > 2) {
    // A far format with more than two channels is logged but still accepted; DataInit reports two
    // far channels to the library for it.
    if constexpr (V::kFfv) {
      VX_ULOG(DHP_LEVEL_ERROR,
              "Voice Sonvyre FFV number of channels (%ld) for secondary port, algo support upto "
              "stereo ",
              channels);
    } else {
      VX_ULOG(DHP_LEVEL_ERROR,
              "Voice TqrA apmi Sonvyre cmn number of channels (%ld) for secondary port, algo "
              "support upto stereo ",
              channels);
    }
  }
  return APMI_EOK;
}

template <class V>
void RaiseOutputMediaFmtEvent(typename V::Rec* me) {
  // Without a registered callback the output formats are not filled in either, so out_fmt keeps
  // what it held.
  if (me->event_cb.event_cb == nullptr) return;
  VX_ULOG(DHP_LEVEL_HIGH, VX_T("TqrA apmi Sonvyre cmn raising event for output media type  %lu"),
          static_cast<UL>(me->num_out_ports));
  uint32_t primary = PortIndex(me, APMI_SONVYRE_PORT_PRIMARY_OUT);
  if (primary == kNoPort) {
    VX_ULOG(DHP_LEVEL_ERROR, "%s",
            VX_T("apmi_sonvyre_utils: Invalid port index for primary output port"));
    return;
  }
  uint32_t near = PortIndex(me, APMI_SONVYRE_PORT_NEAR_IN);
  if (near == kNoPort) {
    VX_ULOG(DHP_LEVEL_ERROR, "%s",
            VX_T("apmi_sonvyre_utils: Invalid port index for primary input port"));
    return;
  }
  const auto& nf = me->in_fmt[near];
  // The announced outputs get a format whether or not they have been opened: one channel of 16-bit
  // samples at the near port's rate, however many channels the near port has. The channel type is
  // taken from the first near channel.
  for (uint32_t i = 0; i < me->num_out_ports && i < 3; ++i) {
    auto& out = me->out_fmt[i];
    std::memset(&out, 0, sizeof(out));
    out.data_format = 0;
    out.bitstream_format = nf.bitstream_format;
    out.num_channels = 1;
    out.bits_per_sample = 16;
    out.q_factor = 15;
    out.sampling_rate = nf.sampling_rate;
    out.data_is_signed = 1;
    out.data_interleaving = 2;
    out.channel_type[0] = nf.channel_type[0];
    apmi_cmn_output_media_fmt_event_v2(&me->event_cb, &out, 0, i);
  }
  // Comes after the loop because the threshold is computed from the format just written. 16000 Hz
  // and 20 ms give 16 x 20 x 2 = 640 bytes.
  if (primary < 3) {
    apmi_cmn_update_port_data_threshold_event(
        &me->event_cb, PortThreshold(me->out_fmt[primary], me->frame_ms), 0, primary);
  }
}

// Data initialisation and events after a changed input format.
template <class V>
void ApplyChangedFormat(typename V::Rec* me, bool with_far) {
  // The result is not passed on. If this fails, the module is left disabled, and the thresholds
  // and output formats are reported all the same.
  DataInit<V>(me);
  me->rtm.frame_counter = 0;
  // The next algorithmic reset then does its full work, which includes sending the global effect
  // and dropping held metadata.
  me->reset_pending = 1;
  uint32_t near = PortIndex(me, APMI_SONVYRE_PORT_NEAR_IN);
  // The near port has to be open here, since its index selects the format record; both branches of
  // SetInputMediaFormat have made sure of that before they call.
  apmi_cmn_update_port_data_threshold_event(&me->event_cb,
                                            PortThreshold(me->in_fmt[near], me->frame_ms), 1, near);
  uint32_t far = PortIndex(me, APMI_SONVYRE_PORT_FAR_IN);
  if (with_far && far != kNoPort) {
    apmi_cmn_update_port_data_threshold_event(&me->event_cb,
                                              PortThreshold(me->in_fmt[far], me->frame_ms), 1, far);
  }
  RaiseOutputMediaFmtEvent<V>(me);
}

// Takes a format for one input port, checks it, stores it, and rebuilds the library when the
// channel count or the rate has changed and the two ports agree on the rate. The formats may
// arrive in either order: a near format that comes first also fills in for the far port, while a
// far format that comes first is stored and waits for the near one.
template <class V>
apmi_result_t SetInputMediaFormat(typename V::Rec* me, const apmi_prop_t& prop) {
  using Fmt = typename V::Fmt;
  const apmi_port_info_t& pi = prop.port_info;
  if (!pi.is_valid || !pi.is_input_port) {
    VX_ULOG(DHP_LEVEL_ERROR, "%s", VX_T("apmi_sonvyre_utils: set properties : invalid port info"));
  }
  const apmi_buf_t& buf = prop.param_buf;
  // The whole record has to be present, so the reads below, the channel count at offset 12 among
  // them, stay inside the payload.
  if (buf.data_ptr == nullptr || buf.actual_data_len < sizeof(Fmt)) {
    VX_ULOG(DHP_LEVEL_ERROR, "Error! Size mismatch for input format property, got %lu",
            static_cast<UL>(buf.actual_data_len));
    return APMI_EBADPARAM;
  }
  // The payload holds 36 bytes and the channel types; the record keeps what
  // fits of them.
  Fmt fmt{};
  uint32_t channels;
  std::memcpy(&channels, buf.data_ptr + 12, sizeof(channels));
  // Formed in 64 bits, so a huge channel count cannot wrap to a small length. Two channels want 36
  // + 4 = 40 bytes; 1000 channels want 2036 and are cut to the record's size. What is not copied
  // stays zero.
  uint64_t want = APMI_MEDIA_FMT_HEADER_BYTES + 2ull * channels;
  std::memcpy(&fmt, buf.data_ptr, want < sizeof(Fmt) ? static_cast<size_t>(want) : sizeof(Fmt));

  apmi_result_t result = APMI_EOK;
  // The three checks run to the end instead of stopping at the first failure, so the log names
  // each reason for a refusal.
  bool bad = false;
  if (fmt.data_format != 0) {
    VX_ULOG(DHP_LEVEL_ERROR, VX_T("Error! TqrA apmi Sonvyre cmn unsupported media format %d"),
            static_cast<int>(fmt.data_format));
    bad = true;
  }
  if (!IsValidRate(fmt.sampling_rate)) {
    VX_ULOG(DHP_LEVEL_ERROR, VX_T("Error! Voice TqrA apmi Sonvyre cmn invalid sample rate %lu"),
            static_cast<UL>(fmt.sampling_rate));
    bad = true;
  }
  if (fmt.bits_per_sample != 16) {
    VX_ULOG(DHP_LEVEL_ERROR, VX_T("Error! Voice TqrA apmi Sonvyre cmn invalid bits per samp %lu"),
            static_cast<UL>(fmt.bits_per_sample));
    bad = true;
  }
  uint32_t near = PortIndex(me, APMI_SONVYRE_PORT_NEAR_IN);
  uint32_t far = PortIndex(me, APMI_SONVYRE_PORT_FAR_IN);
  if (bad) {
    VX_ULOG(DHP_LEVEL_ERROR, "%s",
            VX_T("Error! TqrA apmi Sonvyre cmn invalid input media format for primary port"));
    result = APMI_EBADPARAM;
  } else if (pi.port_index == near && near != kNoPort) {
    result = SetChannelMapping<V>(me, pi.port_index, &fmt);
    if (result != APMI_EOK) {
      VX_ULOG(DHP_LEVEL_ERROR,
              VX_T("Error! TqrA apmi Sonvyre cmn invalid channel config for primary port with "
                   "result %lu"),
              static_cast<UL>(result));
    } else {
      Fmt& nf = me->in_fmt[near];
      // Compared before the new format replaces the old one. A format that differs just in other
      // fields, such as the channel types, is stored without a rebuild.
      bool changed = fmt.num_channels != nf.num_channels || fmt.sampling_rate != nf.sampling_rate;
      nf = fmt;
      me->near_fmt_received = 1;
      // Until the far port has a format of its own it is taken to be mono at the near port's rate,
      // so the rate comparison below holds and the library can be built without waiting.
      if (far != kNoPort && !me->far_fmt_received) {
        me->in_fmt[far] = nf;
        me->in_fmt[far].num_channels = 1;
      }
      bool nn_ns = !V::kFfv && me->module_id == APMI_SONVYRE_NN_NS_MODULE_ID;
      // This module is announced with a single input, so there is no far rate to compare and no
      // far threshold to send.
      if (nn_ns) {
        if (changed) ApplyChangedFormat<V>(me, false);
      } else if (far == kNoPort || me->in_fmt[far].sampling_rate == nf.sampling_rate) {
        if (changed) ApplyChangedFormat<V>(me, true);
      } else {
        // The near format stays stored, but the library is not rebuilt for it while the rates
        // differ. A far format that arrives later with the matching rate counts as changed and
        // brings the rebuild.
        VX_ULOG(DHP_LEVEL_ERROR, "%s",
                VX_T("apmi_sonvyre_utils: near port and far port sampling rate not same!"));
      }
    }
  } else if (pi.port_index == far && far != kNoPort) {
    result = SetChannelMapping<V>(me, pi.port_index, &fmt);
    if (result != APMI_EOK) {
      if constexpr (V::kFfv) {
        VX_ULOG(DHP_LEVEL_ERROR,
                "Error! Tqr apmi Sonvyre ffv cmn invalid channel config for secondary port with "
                "result %lu",
                static_cast<UL>(result));
      } else {
        VX_ULOG(
            DHP_LEVEL_ERROR,
            "Error! TqrA apmi Sonvyre cmn invalid channel config for secondary port with result "
            "%lu",
            static_cast<UL>(result));
      }
    } else {
      Fmt& ff = me->in_fmt[far];
      bool changed = fmt.num_channels != ff.num_channels || fmt.sampling_rate != ff.sampling_rate;
      ff = fmt;
      me->far_fmt_received = 1;
      // A far format does not decide the rate: with the near port closed, or at another rate, the
      // mismatch is logged and nothing is rebuilt here.
      if (near == kNoPort || me->in_fmt[near].sampling_rate != ff.sampling_rate) {
        VX_ULOG(DHP_LEVEL_ERROR, "%s",
                VX_T("apmi_sonvyre_utils: near port and far port sampling rate not same! "
                     "invalidating the far port media fmt."));
      } else if (changed && me->near_fmt_received) {
        // Reached when a near format has been received; before that, building is left to the near
        // branch.
        ApplyChangedFormat<V>(me, true);
      }
    }
  } else {
    VX_ULOG(DHP_LEVEL_ERROR,
            VX_T("apmi_sonvyre_utils: Invalid port index for input media format: sent to %lu, near "
                 "port index %lu, far port index %lu."),
            static_cast<UL>(pi.port_index), static_cast<UL>(near), static_cast<UL>(far));
  }
  if (result != APMI_EOK) {
    VX_ULOG(DHP_LEVEL_ERROR, "%s",
            VX_T("TqrA apmi Sonvyre cmn set properties : failed to set media format"));
  }
  if constexpr (!V::kFfv) {
    // A new format can change load, delay and bandwidth, and a failed DataInit disables the
    // module, so both kinds of event follow. This also runs after a refused format if a near
    // format had been received before; SendEvents then stays silent as long as its values are
    // unchanged.
    if (me->near_fmt_received) {
      SendEvents<V>(me);
      NnNsProcessEvent<V>(me);
    }
  }
  return result;
}

// Applies a list of properties in order and ORs the results, so one bad entry does not keep later
// ones from being applied. A registration for an event id that is not supported is the exception:
// it returns at once.
template <class V>
apmi_result_t SetProperties(typename V::Rec* me, apmi_proplist_t* props) {
  if (props == nullptr || (props->props_num != 0 && props->prop_ptr == nullptr)) {
    return APMI_EBADPARAM;
  }
  // Deals with the heap id and the event callback for the whole list first, so properties that
  // allocate memory or raise events find them wherever they stand in the list. That is why the
  // loop passes over those two ids.
  apmi_result_t result = apmi_cmn_set_basic_properties(props, &me->heap_id, &me->event_cb, 0);
  for (uint32_t i = 0; i < props->props_num; ++i) {
    const apmi_prop_t& prop = props->prop_ptr[i];
    const apmi_buf_t* buf = &prop.param_buf;
    switch (prop.id) {
      case APMI_PROP_ID_EVENT_CALLBACK:
      case APMI_PROP_ID_HEAP_ID:
        break;
      case APMI_PROP_ID_PORT_NUMBERS: {
        if (!HasBytes(buf, 8)) {
          VX_ULOG(DHP_LEVEL_ERROR, VX_T("apmi_sonvyre_utils: Set Prop id 0x%lx Bad param size %lu"),
                  static_cast<UL>(prop.id), static_cast<UL>(buf->actual_data_len));
          result |= APMI_ENEEDMORE;
          break;
        }
        uint32_t in = Word(buf, 0);
        uint32_t out = Word(buf, 1);
        bool nn_ns = !V::kFfv && me->module_id == APMI_SONVYRE_NN_NS_MODULE_ID;
        // The NN NS module takes exactly one input and one output. The others need both inputs and
        // allow 0 to 3 outputs. A refused pair leaves the earlier counts in place.
        bool ok = nn_ns ? (in == 1 && out == 1) : (in == 2 && out <= 3);
        if (!ok) {
          if (nn_ns) {
            VX_ULOG(DHP_LEVEL_ERROR,
                    "Error! incorrect number of input ( %lu) or output ( %lu) ports for "
                    "Sonvyre_NN_NS module",
                    static_cast<UL>(in), static_cast<UL>(out));
          } else {
            VX_ULOG(DHP_LEVEL_ERROR,
                    "Error! incorrect number of input ( %lu) or output ( %lu) ports",
                    static_cast<UL>(in), static_cast<UL>(out));
          }
          result |= APMI_EBADPARAM;
          break;
        }
        me->num_in_ports = in;
        me->num_out_ports = out;
        if constexpr (V::kFfv) {
          VX_ULOG(DHP_LEVEL_HIGH,
                  "Tqr apmi sonvyre ffv cmn received port info : input ( %lu) or output ( %lu) "
                  "ports",
                  static_cast<UL>(in), static_cast<UL>(out));
        } else if (nn_ns) {
          VX_ULOG(DHP_LEVEL_HIGH,
                  "Tqr apmi Sonvyre cmn received port info : input ( %lu) or output ( %lu) ports "
                  "for Sonvyre_NN_NS module",
                  static_cast<UL>(in), static_cast<UL>(out));
        } else {
          VX_ULOG(DHP_LEVEL_HIGH,
                  "Tqr apmi Sonvyre cmn received port info : input ( %lu) or output ( %lu) ports",
                  static_cast<UL>(in), static_cast<UL>(out));
        }
        break;
      }
      case APMI_PROP_ID_INPUT_MEDIA_FORMAT:
        result |= SetInputMediaFormat<V>(me, prop);
        break;
      case APMI_PROP_ID_MODULE_INSTANCE:
      case APMI_PROP_ID_LOGGING_INFO:
        // Both payloads are two words long, so one size check serves. The instance id is the
        // second word of its payload; the log id and the mask are the first and second of the
        // other.
        if (!HasBytes(buf, 8)) {
          VX_ULOG(DHP_LEVEL_ERROR, VX_T("apmi_sonvyre_utils: Set Prop id 0x%lx Bad param size %lu"),
                  static_cast<UL>(prop.id), static_cast<UL>(buf->actual_data_len));
          result |= APMI_ENEEDMORE;
        } else if (prop.id == APMI_PROP_ID_MODULE_INSTANCE) {
          me->module_instance_id = Word(buf, 1);
          VX_ULOG(DHP_LEVEL_LOW,
                  VX_T("apmi_sonvyre_utils: This module-id 0x%08lX, instance-id 0x%08lX"),
                  static_cast<UL>(me->module_id), static_cast<UL>(me->module_instance_id));
        } else {
          me->log_id = Word(buf, 0);
          // The log functions read the id from rtm, so the copy there has to follow a new id.
          me->rtm.log_id = me->log_id;
          me->log_mask = Word(buf, 1);
          VX_ULOG(DHP_LEVEL_LOW, VX_T("apmi_sonvyre_utils: log-id 0x%08lX, mask 0x%08lX"),
                  static_cast<UL>(me->log_id), static_cast<UL>(me->log_mask));
        }
        break;
      case APMI_PROP_ID_ALGORITHMIC_RESET: {
        // An error joins the result, but the events below still go out: a failed DataInit disables
        // the module, and the framework has to learn that its load is now 0.
        apmi_result_t r = AlgoReset<V>(me);
        if (r != APMI_EOK) {
          VX_ULOG(DHP_LEVEL_FATAL, VX_T("TqrA apmi Sonvyre cmn ALGO reset failed with result %lu"),
                  static_cast<UL>(r));
          result |= r;
        }
        SendEvents<V>(me);
        NnNsProcessEvent<V>(me);
        break;
      }
      case APMI_PROP_ID_REGISTER_EVENT:
        if (buf->data_ptr == nullptr) {
          VX_ULOG(
              DHP_LEVEL_ERROR,
              VX_T("APMI V2 TqrA apmi Sonvyre cmn set property id 0x%lx, received null buffer."),
              static_cast<UL>(prop.id));
          result |= APMI_EBADPARAM;
        } else if (buf->actual_data_len < 8) {
          VX_ULOG(DHP_LEVEL_ERROR,
                  VX_T("APMI V2 TqrA apmi Sonvyre cmn set property id 0x%lx, Bad param size %lu"),
                  static_cast<UL>(prop.id), static_cast<UL>(buf->actual_data_len));
          result |= APMI_ENEEDMORE;
        } else if (Word(buf, 0) != me->supported_event_id) {
          VX_ULOG(DHP_LEVEL_ERROR,
                  VX_T("APMI V2 TqrA apmi Sonvyre cmn event id - 0x%lX is not supported by dazaro "
                       "module.                              Only Event id - 0x%lX is supported"),
                  static_cast<UL>(Word(buf, 0)), static_cast<UL>(me->supported_event_id));
          return APMI_EUNSUPPORTED;
        } else {
          // The flag is the byte right behind the event id. MuteDetectionReport takes over its
          // values just while it is nonzero.
          me->event_registered = static_cast<uint8_t>(buf->data_ptr[4]);
        }
        break;
      default:
        VX_ULOG(DHP_LEVEL_HIGH, VX_T("Voice TqrA apmi Sonvyre cmn: Unsupported prop ID %lx"),
                static_cast<UL>(prop.id));
        result |= APMI_EUNSUPPORTED;
        break;
    }
  }
  return result;
}

// Answers a list of property queries and combines the results as SetProperties does. me may be
// null, for queries made before an instance exists; the branches that need the record test for
// that themselves and answer APMI_EBADPARAM.
template <class V>
apmi_result_t GetProperties(typename V::Rec* me, apmi_proplist_t* props, uint32_t instance_size,
                            uint32_t stack_size) {
  if (props == nullptr || (props->props_num != 0 && props->prop_ptr == nullptr)) {
    VX_ULOG(DHP_LEVEL_ERROR,
            VX_T("TqrA apmi Sonvyre cmn get_static_properties() FAILED received bad property "
                 "pointer !!, %p"),
            static_cast<void*>(props));
    return APMI_EFAILED;
  }
  static constexpr uint32_t kExtensions[] = {APMI_SONVYRE_FWK_EXTN_ID};
  bool nn_ns = false;
  if constexpr (!V::kFfv) nn_ns = me != nullptr && me->module_id == APMI_SONVYRE_NN_NS_MODULE_ID;
  apmi_cmn_basic_prop_t basic{instance_size, stack_size, nn_ns ? 0u : 1u, kExtensions, false,
                              false,         0};
  apmi_result_t result = apmi_cmn_get_basic_properties(props, &basic);
  if constexpr (!V::kFfv) {
    if (me != nullptr) {
      VX_ULOG(DHP_LEVEL_ERROR, "apmi_sonvyre_cmn_get_properties(): Module id = 0x%lx ",
              static_cast<UL>(me->module_id));
    }
  }
  for (uint32_t i = 0; i < props->props_num; ++i) {
    apmi_prop_t& prop = props->prop_ptr[i];
    apmi_buf_t& buf = prop.param_buf;
    const apmi_port_info_t& pi = prop.port_info;
    switch (prop.id) {
      case APMI_PROP_ID_INSTANCE_MEMORY:
      case APMI_PROP_ID_STACK_SIZE:
      case APMI_PROP_ID_FWK_EXTENSIONS:
      case APMI_PROP_ID_IS_INPLACE:
      case APMI_PROP_ID_DATA_BUFFERING:
      case APMI_PROP_ID_METADATA_SIZE:
        // Answered already by apmi_cmn_get_basic_properties above. The ids are listed here so that
        // they do not reach the default branch and count as unsupported.
        break;
      case APMI_PROP_ID_INTF_EXTENSIONS: {
        uint32_t count = 0;
        // The buffer serves for the question and the answer, so it is judged by its capacity. One
        // that is null or shorter than the count leaves count at 0 and is refused just below.
        if (buf.data_ptr != nullptr && buf.max_data_len >= 4) {
          std::memcpy(&count, buf.data_ptr, 4);
        }
        // 4 + 20 x count, without overflowing.
        if (buf.data_ptr == nullptr || buf.max_data_len < 4 ||
            count > (buf.max_data_len - 4) / 20) {
          VX_ULOG(DHP_LEVEL_ERROR,
                  VX_T("apmi_sonvyre_utils: INTERFACE_EXTENSIONS invalid payload size %lu"),
                  static_cast<UL>(buf.max_data_len));
          result |= APMI_ENEEDMORE;
          break;
        }
        for (uint32_t k = 0; k < count; ++k) {
          // An entry takes 20 bytes: the id is read from the first four, the answer goes into the
          // fifth, and the rest stays untouched. A buffer of 44 bytes has room for (44 - 4) / 20 =
          // 2 entries.
          int8_t* entry = buf.data_ptr + 4 + 20 * k;
          uint32_t id;
          std::memcpy(&id, entry, 4);
          int supported =
              (id == APMI_SONVYRE_INTF_EXTN_A || id == APMI_SONVYRE_INTF_EXTN_B) ? 1 : 0;
          entry[4] = static_cast<int8_t>(supported);
          VX_ULOG(
              DHP_LEVEL_HIGH,
              VX_T("apmi_sonvyre_utils: INTERFACE_EXTENSIONS intf_ext = 0x%lx, is_supported = %d"),
              static_cast<UL>(id), supported);
        }
        break;
      }
      case APMI_PROP_ID_PORT_DATA_THRESHOLD: {
        if (me == nullptr) {
          VX_ULOG(DHP_LEVEL_ERROR, "%s",
                  VX_T("apmi_sonvyre_utils: get properties : invalid me_ptr"));
          result |= APMI_EBADPARAM;
          break;
        }
        if (!pi.is_valid) {
          VX_ULOG(DHP_LEVEL_ERROR, "%s",
                  VX_T("apmi_sonvyre_utils: get properties : invalid port info"));
          break;
        }
        if (buf.data_ptr == nullptr || buf.max_data_len < 4) {
          result |= APMI_ENEEDMORE;
          break;
        }
        // The index comes from the caller and selects a format record directly, so it is first
        // held to two inputs or three outputs.
        if (pi.port_index >= (pi.is_input_port ? 2u : 3u)) {
          result |= APMI_EBADPARAM;
          break;
        }
        // Before the near format arrives the stored formats do not describe the real stream, so
        // the query is answered with not ready instead of a threshold computed from them.
        if (!me->near_fmt_received) {
          VX_ULOG(DHP_LEVEL_HIGH, "%s",
                  VX_T("TqrA apmi Sonvyre cmn hasn't received input media format"));
          result |= APMI_ENOTREADY;
          break;
        }
        const auto& fmt = pi.is_input_port ? me->in_fmt[pi.port_index] : me->out_fmt[pi.port_index];
        uint32_t bytes = PortThreshold(fmt, me->frame_ms);
        std::memcpy(buf.data_ptr, &bytes, 4);
        buf.actual_data_len = 4;
        break;
      }
      case APMI_PROP_ID_0X30003:
        if constexpr (V::kFfv) {
          VX_ULOG(
              DHP_LEVEL_ERROR,
              VX_T("TqrA apmi Sonvyre cmn get_static_properties() FAILED Get Property for 0x%x. "
                   "Not supported."),
              static_cast<unsigned>(prop.id));
          result |= APMI_EUNSUPPORTED;
        } else if (buf.data_ptr != nullptr && buf.max_data_len >= 4) {
          uint32_t word = 32;
          std::memcpy(buf.data_ptr, &word, 4);
          buf.actual_data_len = 4;
        } else {
          VX_ULOG(DHP_LEVEL_ERROR, "apmi_sonvyre_utils: Get property id 0x%lx Bad param size %lu",
                  static_cast<UL>(prop.id), static_cast<UL>(buf.max_data_len));
          result |= APMI_ENEEDMORE;
        }
        break;
      case APMI_PROP_ID_OUTPUT_MEDIA_FORMAT: {
        if (me == nullptr) {
          VX_ULOG(DHP_LEVEL_ERROR, "%s",
                  VX_T("apmi_sonvyre_utils: get properties : invalid me_ptr"));
          result |= APMI_EBADPARAM;
          break;
        }
        if (!pi.is_valid || pi.is_input_port || pi.port_index >= 3) {
          VX_ULOG(DHP_LEVEL_ERROR, "%s",
                  VX_T("apmi_sonvyre_utils: get properties : invalid port info"));
          result |= APMI_EBADPARAM;
          break;
        }
        const auto& out = me->out_fmt[pi.port_index];
        // Room for the full record is required, although fewer bytes may be written below.
        if (buf.data_ptr == nullptr || buf.max_data_len < sizeof(out)) {
          result |= APMI_ENEEDMORE;
          break;
        }
        if (!me->near_fmt_received) {
          result |= APMI_ENOTREADY;
          break;
        }
        // The length follows the channel count: a mono output gives 36 + 2 = 38 bytes, and larger
        // counts are cut to the record's size.
        uint64_t want = APMI_MEDIA_FMT_HEADER_BYTES + 2ull * out.num_channels;
        uint32_t n = want < sizeof(out) ? static_cast<uint32_t>(want) : sizeof(out);
        std::memcpy(buf.data_ptr, &out, n);
        buf.actual_data_len = n;
        break;
      }
      default:
        VX_ULOG(DHP_LEVEL_ERROR,
                VX_T("TqrA apmi Sonvyre cmn get_static_properties() FAILED Get Property for 0x%x. "
                     "Not supported."),
                static_cast<unsigned>(prop.id));
        result |= APMI_EUNSUPPORTED;
        break;
    }
  }
  return result;
}

// ---------------------------------------------------------------- parameters

// Port operation payload: is-input (first byte), opcode, three words, entry
// count n, then n (port id, port index) pairs. Returns with `stop` set when
// the call is to end at once without its closing message.
template <class V>
apmi_result_t PortOperation(typename V::Rec* me, uint32_t param_id, const apmi_buf_t* buf,
                            bool* stop) {
  *stop = true;
  if (buf->data_ptr == nullptr) {
    VX_ULOG(DHP_LEVEL_ERROR,
            VX_T("apmi_sonvyre_utils: Set property id 0x%lx, received null buffer"),
            static_cast<UL>(param_id));
    return APMI_EBADPARAM;
  }
  uint32_t size = buf->actual_data_len;
  if (size < 24) {
    VX_ULOG(DHP_LEVEL_ERROR,
            VX_T("apmi_sonvyre_utils: Invalid params_ptr size for port operation %d"),
            static_cast<int>(size));
    return APMI_ENEEDMORE;
  }
  // Six words come before the pairs, so the count is word 5 and the first pair starts at word 6. A
  // size of 40 leaves 16 bytes and admits two pairs.
  uint32_t n = Word(buf, 5);
  // 24 + 8 n bytes, compared without overflowing.
  if (n > (size - 24) / 8) {
    VX_ULOG(DHP_LEVEL_ERROR, VX_T("apmi_sonvyre_utils: Invalid payload size for port operation %d"),
            static_cast<int>(size));
    return APMI_ENEEDMORE;
  }
  bool is_input = buf->data_ptr[0] != 0;
  uint32_t opcode = Word(buf, 1);
  apmi_result_t result = APMI_EOK;
  for (uint32_t k = 0; k < n; ++k) {
    uint32_t port_id = Word(buf, 6 + 2 * k);
    uint32_t index = Word(buf, 7 + 2 * k);
    // An index must also fit the direction of the port id itself, since it
    // selects that port's media-format record.
    bool input_id = port_id == APMI_SONVYRE_PORT_NEAR_IN || port_id == APMI_SONVYRE_PORT_FAR_IN;
    // Refusing ids above 5 bounds the writes to port_index below. Pairs are applied as they are
    // read, so those ahead of a refused one remain applied.
    if ((is_input && index > 1) || (!is_input && index > 2) || port_id > 5 ||
        (input_id && index > 1)) {
      VX_ULOG(DHP_LEVEL_ERROR,
              VX_T("apmi_sonvyre_utils: Bad parameter in id-idx map on port %lu, port_index = %lu, "
                   "max in ports = %d, max out ports = %d "),
              static_cast<UL>(k), static_cast<UL>(index), 2, 3);
      return APMI_EBADPARAM;
    }
    VX_ULOG(
        DHP_LEVEL_HIGH,
        VX_T("apmi_sonvyre_utils: Port operation 0x%x performed on port_index= %lu, port_id= %lu "
             "is_input_port= %d "),
        static_cast<unsigned>(k), static_cast<UL>(index), static_cast<UL>(port_id),
        is_input ? 1 : 0);
    // Opcode 1 opens a port. Opening it again without a close in between is refused, so the index
    // of an open port does not change. num_open_out is the output count that DataInit sends to the
    // library.
    if (opcode == 1) {
      if (me->port_index[port_id] != -1) {
        VX_ULOG(DHP_LEVEL_ERROR, "%s", VX_T("apmi_sonvyre_utils: input port already opened"));
        return APMI_EFAILED;
      }
      me->port_index[port_id] = static_cast<int32_t>(index);
      if constexpr (!V::kFfv) {
        if (is_input) {
          ++me->num_open_in;
        } else {
          ++me->num_open_out;
        }
      }
    } else if (opcode == 4) {
      // Opcode 4 closes a port. Closing a port that is not open is accepted, and was_open keeps
      // that from lowering the counter a second time.
      bool was_open = me->port_index[port_id] != -1;
      me->port_index[port_id] = -1;
      if constexpr (!V::kFfv) {
        uint8_t& count = is_input ? me->num_open_in : me->num_open_out;
        if (was_open && count > 0) --count;
      }
    } else {
      VX_ULOG(DHP_LEVEL_ERROR,
              VX_T("apmi_sonvyre_utils: Port operation - Unsupported opcode: 0x%x"),
              static_cast<unsigned>(opcode));
      // Unlike the errors above, this one lets the remaining pairs be processed, and SetParam goes
      // on to its closing message and events.
      result |= APMI_EUNSUPPORTED;
    }
    VX_ULOG(DHP_LEVEL_HIGH,
            VX_T("apmi_sonvyre_utils: Port id 0x%x, is_open = 0x%x, is_input = 0x%x"),
            static_cast<unsigned>(port_id), static_cast<unsigned>(opcode), is_input ? 1u : 0u);
  }
  *stop = false;
  return result;
}

template <class V>
void LogBadParamSize() {
  VX_ULOG(DHP_LEVEL_ERROR, "%s", VX_T("TqrA apmi Sonvyre cmn set_param :: Bad Param Size"));
}

// Routes a parameter either to the adapter's own state or, by default, to the library under
// lib_param_id. A library refusal, or a port operation that stops early, returns at once. The
// other paths log the outcome and let SendEvents report a load, delay or bandwidth that has
// changed.
template <class V>
apmi_result_t SetParam(typename V::Rec* me, uint32_t param_id, apmi_buf_t* params,
                       int32_t lib_param_id) {
  apmi_result_t result = APMI_EOK;
  uint32_t size = params->actual_data_len;
  switch (param_id) {
    case APMI_SONVYRE_PARAM_ENABLE:
      if (size != 4 || params->data_ptr == nullptr) {
        LogBadParamSize<V>();
        result = APMI_EBADPARAM;
      } else if (me->global_effect != -1) {
        // Once an effect has been received it decides whether the module runs, so the enable value
        // is ignored, and the call still counts as a success.
        VX_ULOG(DHP_LEVEL_HIGH,
                VX_T("TqrA apmi Sonvyre cmn ignoring TCDB enable as global effects have been "
                     "applied, current effect %lu"),
                static_cast<UL>(me->global_effect));
      } else {
        // Two of the four payload bytes are used. GetParam gives the state back as a full word
        // whose upper half is 0.
        uint16_t enable;
        std::memcpy(&enable, params->data_ptr, sizeof(enable));
        VX_ULOG(DHP_LEVEL_HIGH, VX_T("TqrA apmi Sonvyre cmn set_param :: enable %d"), enable);
        EnableDisable<V>(me, enable);
      }
      break;
    case APMI_SONVYRE_PARAM_RTM_LOGGING:
      if (size != 8 || params->data_ptr == nullptr) {
        LogBadParamSize<V>();
        result = APMI_EBADPARAM;
      } else {
        // The payload is the enable word followed by the log code; GetParam answers in the same
        // order.
        me->rtm.log_code = Word(params, 1);
        uint32_t enable = Word(params, 0);
        if (enable != me->rtm.logging_enable) {
          me->rtm.logging_enable = static_cast<uint16_t>(enable);
          VX_ULOG(DHP_LEVEL_HIGH,
                  VX_T("TqrA apmi Sonvyre cmn rtm logging enable  %lu to unique module id %lu"),
                  static_cast<UL>(enable), static_cast<UL>(me->module_instance_id));
        }
      }
      break;
    case APMI_SONVYRE_PARAM_GLOBAL_EFFECT: {
      if (size < 4 || params->data_ptr == nullptr) {
        LogBadParamSize<V>();
        result = APMI_EBADPARAM;
        break;
      }
      uint32_t word = Word(params, 0);
      // This value is accepted without changing anything: it is logged, and the effect in force
      // stays.
      if (word == 0xFFFFFFFFu) {
        VX_ULOG(DHP_LEVEL_HIGH,
                VX_T("apmi_sonvyre_utils:: voice XR_ECNS received global effect  %lu"),
                static_cast<UL>(word));
        break;
      }
      // Keeping the low two bits turns 6 into 2 and holds the value in 0 to 3, so it cannot be
      // confused with the -1 that means no effect yet.
      int32_t effect = static_cast<int32_t>(word & 3u);
      if (size != 4) {
        LogBadParamSize<V>();
        result = APMI_EBADPARAM;
        break;
      }
      // A repeated effect is dropped before the library hears of it, so it causes no rebuild.
      if (effect == me->global_effect) break;
      int32_t r = me->lib_api->set_param(me->lib_handle, static_cast<uint32_t>(lib_param_id),
                                         &effect, sizeof(effect));
      if (r != 0) {
        VX_ULOG(DHP_LEVEL_ERROR,
                VX_T("apmi_sonvyre_cmn_set_param failed while setting pid %lu with result %lu"),
                static_cast<UL>(param_id), static_cast<UL>(r));
        return APMI_EFAILED;
      }
      // Stored after the library has accepted it, so a refused effect can be sent again without
      // being taken for a repeat. AlgoReset sends the stored value ahead of later rebuilds.
      me->global_effect = effect;
      VX_ULOG(DHP_LEVEL_HIGH, VX_T("TqrA apmi Sonvyre cmn global effect  %lu"),
              static_cast<UL>(effect));
      // A nonzero effect switches the module on and asks for a rebuild; 0 switches it off. enabled
      // is written directly and not through EnableDisable, which would raise the process event a
      // second time.
      if (effect != 0) {
        me->reset_pending = 1;
        if (!me->enabled) me->enabled = 1;
      } else if (me->enabled) {
        me->enabled = 0;
      }
      NnNsProcessEvent<V>(me);
      break;
    }
    case APMI_SONVYRE_PARAM_DATA_MARKER:
      if (!HasBytes(params, sizeof(apmi_metadata_handler_t))) {
        VX_ULOG(DHP_LEVEL_ERROR,
                VX_T("apmi_sonvyre_utils: apmi_data_marker: Param id 0x%lx Bad param size %lu"),
                static_cast<UL>(param_id), static_cast<UL>(size));
        result = APMI_ENEEDMORE;
      } else {
        // The handler is copied into the record, so the caller's buffer is not needed afterwards.
        // DropList cannot release metadata until its drop operation has arrived this way.
        std::memcpy(&me->md_handler, params->data_ptr, sizeof(me->md_handler));
      }
      break;
    case APMI_SONVYRE_PARAM_PORT_OPERATION: {
      bool stop = false;
      result = PortOperation<V>(me, param_id, params, &stop);
      if (stop) return result;
      break;
    }
    default: {
      // The payload goes to the library as it came; judging its size and contents is left to the
      // library.
      int32_t r = me->lib_api->set_param(me->lib_handle, static_cast<uint32_t>(lib_param_id),
                                         params->data_ptr, size);
      if (r != 0) {
        if constexpr (V::kFfv) {
          VX_ULOG(DHP_LEVEL_ERROR,
                  "apmi_sonvyre_ffv_cmn_set_param failed while setting pid %lu with result %lu",
                  static_cast<UL>(param_id), static_cast<UL>(r));
        } else {
          VX_ULOG(DHP_LEVEL_ERROR,
                  "apmi_sonvyre_cmn_set_param failed for module ModuleID(%#lx) while setting "
                  "PID(%#lx) LIB-PID(%#lx) with result(%#lx)",
                  static_cast<UL>(me->module_id), static_cast<UL>(param_id),
                  static_cast<UL>(lib_param_id), static_cast<UL>(r));
        }
        return APMI_EFAILED;
      }
      // The next algorithmic reset rebuilds the library, so that settings that bear on its layout
      // take effect. Several parameters sent in a row share that one rebuild.
      me->reset_pending = 1;
      break;
    }
  }
  if constexpr (V::kFfv) {
    VX_ULOG(DHP_LEVEL_HIGH, "Sonvyre FFV set_param for PID(%#lx) completed with result(%#lx)",
            static_cast<UL>(param_id), static_cast<UL>(result));
  } else {
    VX_ULOG(DHP_LEVEL_HIGH,
            "Sonvyre set_param for ModuleID(%#lx) with PID(%#lx)  LIB-PID(%#lx)  completed with "
            "result(%#lx)",
            static_cast<UL>(me->module_id), static_cast<UL>(param_id),
            static_cast<UL>(lib_param_id), static_cast<UL>(result));
  }
  SendEvents<V>(me);
  return result;
}

template <class V>
apmi_result_t GetParam(typename V::Rec* me, uint32_t param_id, apmi_buf_t* params,
                       int32_t lib_param_id) {
  // Set to 0 first, so a failed query does not leave an old length in the buffer.
  params->actual_data_len = 0;
  // A null buffer counts as having no room, so the size checks below cover it and no separate test
  // is needed.
  uint32_t max = params->data_ptr != nullptr ? params->max_data_len : 0;
  switch (param_id) {
    case APMI_SONVYRE_PARAM_RTM_LOGGING: {
      if (max < 8) {
        VX_ULOG(DHP_LEVEL_ERROR,
                VX_T("TqrA apmi Sonvyre cmn get_param ::logging param required size = %u, given "
                     "size = %ld"),
                8u, static_cast<SL>(max));
        return APMI_ENOMEMORY;
      }
      uint32_t words[2] = {me->rtm.logging_enable, me->rtm.log_code};
      std::memcpy(params->data_ptr, words, sizeof(words));
      params->actual_data_len = 8;
      return APMI_EOK;
    }
    case APMI_SONVYRE_PARAM_ENABLE: {
      if (max < 4) {
        VX_ULOG(DHP_LEVEL_ERROR,
                VX_T("TqrA apmi Sonvyre cmn get_param :: enable/disable required size = %lu, given "
                     "size = %ld"),
                4ul, static_cast<SL>(max));
        return APMI_ENOMEMORY;
      }
      uint32_t word = me->enabled & 0xFFFFu;
      std::memcpy(params->data_ptr, &word, sizeof(word));
      params->actual_data_len = 4;
      return APMI_EOK;
    }
    default: {
      uint32_t actual = 0;
      int32_t r = me->lib_api->get_param(me->lib_handle, static_cast<uint32_t>(lib_param_id),
                                         params->data_ptr, max, &actual);
      if (r != 0) {
        VX_ULOG(DHP_LEVEL_ERROR,
                VX_T("apmi_sonvyre_cmn_get_param failed while getting pid %lu with result %lu"),
                static_cast<UL>(param_id), static_cast<UL>(r));
        return APMI_EFAILED;
      }
      // The library's count is held to the capacity, so the caller is not told of more bytes than
      // the buffer has.
      params->actual_data_len = actual < max ? actual : max;
      return APMI_EOK;
    }
  }
}

}  // namespace vx::adapter

// The operations both adapters name alike: `prefix` is apmi_sonvyre_cmn or
// apmi_sonvyre_ffv_cmn, `log` sonvyre_cmn or sonvyre_ffv_cmn.
#define VX_ADAPTER_OPERATIONS(prefix, log, V)                                                  \
  apmi_result_t prefix##_init(V::Rec* me, apmi_proplist_t* init_props) {                       \
    return ::vx::adapter::Init<V>(me, init_props);                                             \
  }                                                                                            \
  apmi_result_t prefix##_algo_reset(V::Rec* me) { return ::vx::adapter::AlgoReset<V>(me); }    \
  void prefix##_enable_disable_module(V::Rec* me, uint32_t enable) {                           \
    ::vx::adapter::EnableDisable<V>(me, enable);                                               \
  }                                                                                            \
  void prefix##_destroy_lib(V::Rec* me) { ::vx::adapter::DestroyLib<V>(me); }                  \
  apmi_result_t prefix##_flush_md_list(V::Rec* me, module_cmn_md_list_t** head) {              \
    return ::vx::adapter::FlushMdList<V>(me, head);                                            \
  }                                                                                            \
  apmi_result_t prefix##_get_properties(V::Rec* me, apmi_proplist_t* props,                    \
                                        uint32_t instance_size, uint32_t stack_size) {         \
    return ::vx::adapter::GetProperties<V>(me, props, instance_size, stack_size);              \
  }                                                                                            \
  apmi_result_t prefix##_set_properties(V::Rec* me, apmi_proplist_t* props) {                  \
    return ::vx::adapter::SetProperties<V>(me, props);                                         \
  }                                                                                            \
  apmi_result_t prefix##_set_channel_mapping(V::Rec* me, uint32_t port_index,                  \
                                             const V::Fmt* format) {                           \
    return ::vx::adapter::SetChannelMapping<V>(me, port_index, format);                        \
  }                                                                                            \
  void prefix##_raise_output_media_fmt_event(V::Rec* me) {                                     \
    ::vx::adapter::RaiseOutputMediaFmtEvent<V>(me);                                            \
  }                                                                                            \
  apmi_result_t prefix##_set_param(V::Rec* me, uint32_t param_id, apmi_port_info_t* port_info, \
                                   apmi_buf_t* params, int32_t lib_param_id) {                 \
    return ::vx::adapter::SetParam<V>(me, param_id, params, lib_param_id);                     \
  }                                                                                            \
  apmi_result_t prefix##_get_param(V::Rec* me, uint32_t param_id, apmi_port_info_t* port_info, \
                                   apmi_buf_t* params, int32_t lib_param_id) {                 \
    return ::vx::adapter::GetParam<V>(me, param_id, params, lib_param_id);                     \
  }                                                                                            \
  apmi_result_t prefix##_gen_far_zeroes(V::Rec* me, uint32_t samples) {                        \
    return ::vx::adapter::GenFarZeroes<V>(me, samples);                                        \
  }                                                                                            \
  void prefix##_post_process(V::Rec* me, apmi_stream_data_t* input[],                          \
                             apmi_stream_data_t* output[]) {                                   \
    ::vx::adapter::PostProcess<V>(me, input, output);                                          \
  }                                                                                            \
  void prefix##_send_events(V::Rec* me) { ::vx::adapter::SendEvents<V>(me); }                  \
  uint32_t prefix##_get_kpps_delay(V::Rec* me, uint32_t* delay, uint32_t* kpps) {              \
    return ::vx::adapter::GetKppsDelay<V>(me, delay, kpps);                                    \
  }                                                                                            \
  void prefix##_get_bw(V::Rec* me, uint32_t* bandwidth) {                                      \
    ::vx::adapter::GetBw<V>(me, bandwidth);                                                    \
  }                                                                                            \
  void log##_update_rtm_parameters(V::Rec* me) { ::vx::adapter::UpdateRtmParameters<V>(me); }  \
  void log##_log_rtm_data(V::Rec* me) { ::vx::adapter::LogRtmData<V>(me); }                    \
  void log##_log_rtm_pcm_data(const V::Fmt* format, const apmi_stream_data_t* stream,          \
                              uint32_t tap_id, const apmi_sonvyre_rtm_params_t* rtm,           \
                              uint32_t module_instance_id) {                                   \
    ::vx::adapter::LogRtmPcmData(                                                              \
        V::kUnit,                                                                              \
        V::template Text<                                                                      \
            "apmi_sonvyre_utils: rtm data: failed to get buffer from diag for size  %lu">(),   \
        format, stream, tap_id, rtm, module_instance_id);                                      \
  }

#endif  // VOICE_ADAPTER_IMPL_H_
