// Front end of the SM SB module (voice_smsb_module) on the SM SB adapter
// variant.
#include <cstddef>
#include <cstring>

#include "voice/apmi_sonvyre_ffv_cmn.h"
#include "voice/smsb_lib.h"
#include "voice/vx_frontend.h"

// Turns framework calls on an instance into calls on the shared apmi_sonvyre_ffv_cmn layer, adding
// the parameter table, the library's entry points and the per-frame loop. Init must run first: it
// fills cmn with the library table, descriptors, callback and monitor list that later calls rely
// on. Set and get look the id up in kPids for access rights and a library id before the common
// layer sees the request. Process cuts the near and far input into frames and runs the library on
// them, or copies the near input through when the library cannot run.
VX_DEFINE_LOG_FALLBACK(apmi_sm_sonvyre_sb_log, "apmi_sm_sonvyre_sb", -1)

namespace {

using vx::fe::kGet;
using vx::fe::kGetInitialised;
using vx::fe::kSet;
using UL = unsigned long;
using SL = long;

constexpr vx::LogUnit kUnit{"apmi_sm_sonvyre_sb", &apmi_sm_sonvyre_sb_log};
// Reported as the instance size and also used by init as the end of the range it clears, so the
// caller's block has to hold all 724 bytes even where Instance is smaller.
constexpr uint32_t kInstanceSize = 724;
constexpr uint32_t kStackSize = 102400;
constexpr uint32_t kFrameMs = 20;

// The framework's apmi_t pointer is reinterpreted as this struct, so vtbl has to stay the first
// field. Init stores the addresses of in_desc, out_desc and the instance itself inside cmn, so an
// initialised instance must not be moved to another address.
struct Instance {
  const apmi_vtbl_t* vtbl;
  apmi_sonvyre_ffv_cmn_t cmn;
  sonvyre_ffv_in_desc_t in_desc;
  sonvyre_out_desc_t out_desc;
  // Handed to CheckOutputs by address, so the count carries over from one process call to the next
  // until init clears it.
  uint32_t insufficient_outputs;
};
static_assert(sizeof(Instance) <= kInstanceSize, "the instance fits its reported size");

constexpr uint8_t kSetGet = kSet | kGet;
// A lib_id of -1 marks a parameter without a library counterpart. Its row is still needed, because
// an id missing from the table is refused. For example, 0x08001087 maps to 0x1097A and may be set
// and read, while 0x08001090 may be read but not set.
constexpr vx::fe::PidEntry kPids[] = {
    {APMI_SONVYRE_PARAM_ENABLE, -1, kSetGet},
    {0x08001086, 0x1018, kSetGet},
    {0x08001087, 0x1097A, kSetGet},
    {0x08001088, 0x10957, kSetGet},
    {0x0800108D, 0x1011, kGetInitialised},
    {0x0800108F, 0x10961, kSetGet},
    {0x08001090, 0x10966, kGet},
    {0x08001098, 0x1098E, kGetInitialised},
    {0x080010A0, 0x109A0, kSetGet},
    {APMI_SONVYRE_PARAM_RTM_LOGGING, -1, kSetGet},
    {0x080010A8, 0x1005, kSetGet},
    {0x080010A9, 0x1007, kSetGet},
    {0x080010AB, 0x100B, kSetGet},
    {0x080010AC, 0x1020, kSetGet},
    {0x080010AD, 0x1012, kGetInitialised},
    {0x080010B1, 0x1022, kGetInitialised},
    {0x080010B2, 0x10937, kGet},
    {APMI_SONVYRE_PARAM_GLOBAL_EFFECT, 0x1009, kSetGet},
    {0x080010E3, 0x10987, kGetInitialised},
    {0x080010E4, 0x10986, kSetGet},
    {0x080010E5, 0x10988, kGetInitialised},
    {0x080010E6, 0x10989, kGetInitialised},
    {0x080011A1, 0x109F9, kSetGet},
    {0x080011DE, 0x10983, kSetGet},
    {APMI_SONVYRE_PARAM_DATA_MARKER, -1, kSet},
    {APMI_SONVYRE_PARAM_PORT_OPERATION, -1, kSet},
};

// These are the same seven ids that carry kGetInitialised in kPids. Each needs a row with a
// library id there, since init translates the list through that table.
constexpr uint32_t kMonitorIds[] = {0x080010E3, 0x080010E5, 0x080010B1, 0x080010AD,
                                    0x0800108D, 0x08001098, 0x080010E6};

constexpr sonvyre_ffv_lib_api_t kLib = {&smsb_lib_get_mem_req, &smsb_lib_init, &smsb_lib_set_param,
                                        &smsb_lib_get_param, &smsb_lib_process};

// Linear search in which the first match wins, so a second row with the same id would have no
// effect. Null means the id is unknown.
const vx::fe::PidEntry* FindPid(uint32_t id) {
  for (const vx::fe::PidEntry& p : kPids) {
    if (p.fw_id == id) return &p;
  }
  return nullptr;
}

Instance* AsInstance(apmi_t* me) { return reinterpret_cast<Instance*>(me); }

constexpr const char* kBadPointer =
    "FAILED received bad property pointer for param_id property, 0x%lx";

}  // namespace

extern "C" {

// Gives -1 both for an unknown id and for a known one without a library id, such as
// APMI_SONVYRE_PARAM_ENABLE. To tell the two apart, ask apmi_sm_sonvyre_sb_is_pid_supported first.
int32_t apmi_sm_sonvyre_sb_map_pid(uint32_t id) {
  const vx::fe::PidEntry* p = FindPid(id);
  return p != nullptr ? p->lib_id : -1;
}

// The library state matters for reads alone. 0x0800108D carries kGetInitialised, so a get yields 0
// before the library is initialised and 1 after, while a set yields 0 at both times. Sets ignore
// the state, which lets parameters arrive before the library is up.
int32_t apmi_sm_sonvyre_sb_is_pid_supported(uint32_t id, bool is_set, bool initialised) {
  const vx::fe::PidEntry* p = FindPid(id);
  if (p == nullptr) return 0;
  if (is_set) return (p->access & kSet) ? 1 : 0;
  return ((p->access & kGet) || ((p->access & kGetInitialised) && initialised)) ? 1 : 0;
}

VX_EXPORT apmi_result_t apmi_sm_sonvyre_sb_cb_func(void* context,
                                                   apmi_sonvyre_ffv_event_id_t event_id,
                                                   apmi_sonvyre_ffv_event_info_t* event_info) {
  // Event 0 is the one kind answered here, and the reply says whether param_id may be set. The
  // context is the Instance pointer that init stored in cb_context.
  if (event_id != 0 || context == nullptr || event_info == nullptr) return APMI_EUNSUPPORTED;
  const Instance* inst = static_cast<const Instance*>(context);
  return apmi_sm_sonvyre_sb_is_pid_supported(event_info->param_id, true,
                                             inst->cmn.lib_initialized != 0)
             ? APMI_EOK
             : APMI_EUNSUPPORTED;
}

apmi_result_t apmi_sm_sonvyre_sb_end(apmi_t* me) {
  if (me == nullptr) {
    VX_LOG(kUnit, DHP_LEVEL_ERROR, "SM Sonvyre SB end FAILED received bad property pointer");
    return APMI_EFAILED;
  }
  // Tears down the library held by cmn; the instance memory belongs to the caller and is not freed
  // here.
  apmi_sonvyre_ffv_cmn_destroy_lib(&AsInstance(me)->cmn);
  return APMI_EOK;
}

apmi_result_t apmi_sm_sonvyre_sb_set_param(apmi_t* me, uint32_t id, apmi_port_info_t* port_info,
                                           apmi_buf_t* params) {
  if (me == nullptr || params == nullptr) {
    VX_LOG(kUnit, DHP_LEVEL_ERROR, kBadPointer, static_cast<UL>(id));
    return APMI_EFAILED;
  }
  Instance* inst = AsInstance(me);
  // Tested before the id is mapped, so a -1 that reaches the common layer means a known parameter
  // without a library id.
  if (!apmi_sm_sonvyre_sb_is_pid_supported(id, true, inst->cmn.lib_initialized != 0)) {
    VX_LOG(kUnit, DHP_LEVEL_ERROR, "SM Sonvyre SB set_param :: Param ID (0x%lx) not supported",
           static_cast<UL>(id));
    return APMI_EUNSUPPORTED;
  }
  return apmi_sonvyre_ffv_cmn_set_param(&inst->cmn, id, port_info, params,
                                        apmi_sm_sonvyre_sb_map_pid(id));
}

apmi_result_t apmi_sm_sonvyre_sb_get_param(apmi_t* me, uint32_t id, apmi_port_info_t* port_info,
                                           apmi_buf_t* params) {
  if (me == nullptr || params == nullptr || params->data_ptr == nullptr) {
    VX_LOG(kUnit, DHP_LEVEL_ERROR, kBadPointer, static_cast<UL>(id));
    return APMI_EFAILED;
  }
  Instance* inst = AsInstance(me);
  bool initialised = inst->cmn.lib_initialized != 0;
  if (!apmi_sm_sonvyre_sb_is_pid_supported(id, false, initialised)) {
    VX_LOG(kUnit, DHP_LEVEL_ERROR,
           "SM Sonvyre SB get_param :: Param ID (0x%lx) not supported with lib initialized as (%d)",
           static_cast<UL>(id), initialised ? 1 : 0);
    return APMI_EUNSUPPORTED;
  }
  return apmi_sonvyre_ffv_cmn_get_param(&inst->cmn, id, port_info, params,
                                        apmi_sm_sonvyre_sb_map_pid(id));
}

apmi_result_t apmi_sm_sonvyre_sb_set_properties(apmi_t* me, apmi_proplist_t* props) {
  if (me == nullptr || props == nullptr) {
    VX_LOG(kUnit, DHP_LEVEL_ERROR,
           "Error! Received bad pointer in sm_sonvyre_sb v2 set_properties");
    return APMI_EFAILED;
  }
  return apmi_sonvyre_ffv_cmn_set_properties(&AsInstance(me)->cmn, props);
}

apmi_result_t apmi_sm_sonvyre_sb_get_properties(apmi_t* me, apmi_proplist_t* props) {
  if (me == nullptr || props == nullptr) {
    VX_LOG(kUnit, DHP_LEVEL_ERROR, "Error! Received bad pointer in sm_sonvyre_sb get_properties");
    return APMI_EFAILED;
  }
  return apmi_sonvyre_ffv_cmn_get_properties(&AsInstance(me)->cmn, props, kInstanceSize,
                                             kStackSize);
}

apmi_result_t apmi_sm_sonvyre_sb_process(apmi_t* me, apmi_stream_data_t* input[],
                                         apmi_stream_data_t* output[]) {
  using vx::fe::AdvanceOutputs;
  using vx::fe::CheckOutputs;
  using vx::fe::CopyThrough;
  using vx::fe::HasRoom;
  using vx::fe::Outputs;
  using vx::fe::PointOutputs;
  using vx::fe::SetConsumed;
  if (me == nullptr) {
    VX_LOG(kUnit, DHP_LEVEL_ERROR, " sm_sonvyre_sb process FAILED received bad property pointer");
    return APMI_EFAILED;
  }
  Instance* inst = AsInstance(me);
  apmi_sonvyre_ffv_cmn_t& cmn = inst->cmn;
  // Runs ahead of the enabled test, so it also happens on calls that end up copying the input
  // through. Any failure code becomes APMI_EFAILED for the caller, and the log keeps the original.
  apmi_result_t r = apmi_sonvyre_ffv_cmn_algo_reset(&cmn);
  if (r != APMI_EOK) {
    VX_LOG(kUnit, DHP_LEVEL_FATAL, "apmi_sonvyre_utils: Algo reset failed with result %lu",
           static_cast<UL>(r));
    return APMI_EFAILED;
  }
  vx::fe::Frame f;
  if (!vx::fe::SetUpFrame(cmn, input, output, 1, kUnit, &f)) return APMI_EFAILED;
  // Bytes per 16-bit sample. Output room is counted in bytes, so a frame of 320 samples needs 640.
  const uint32_t b = 2;
  const uint32_t frame = f.frame;
  const uint32_t threshold = f.threshold;
  apmi_stream_data_t* near = f.near;
  apmi_stream_data_t* far = f.far;
  apmi_buf_t* near0 = f.near0;
  const uint32_t far_channels = f.far_channels;
  const apmi_sonvyre_ffv_media_fmt_t& nf = cmn.in_fmt[f.near_idx];
  Outputs& outs = f.outs;
  const uint32_t near_len_found = f.near_len_found;
  const uint32_t near_idx = f.near_idx;
  const uint32_t far_idx = f.far_idx;

  static constexpr const char* kInsufficient[3] = {
      "SM SONVYRE SB : Insufficient Primary output buffer size received %u. debug counter = %u",
      "SM SONVYRE SB : Insufficient LEC output buffer size received %u. debug counter = %u",
      "SM SONVYRE SB : Insufficient NR output buffer size received %u. debug counter = %u"};
  bool insufficient =
      CheckOutputs(outs, frame * b, kInsufficient, &inst->insufficient_outputs, kUnit);
  // The frame test also protects the loop below: with a zero frame, t could be 0 while samples
  // remain, and remaining would stop shrinking.
  const bool can_process =
      cmn.enabled != 0 && cmn.lib_initialized != 0 && cmn.near_fmt_received && frame != 0;
  if (insufficient || !can_process) {
    // The near signal is passed on unprocessed, so the stream keeps flowing while the library is
    // off or an output buffer is too small.
    CopyThrough(near0, outs);
  } else {
    const uint16_t enable = cmn.rtm.logging_enable;
    if (cmn.rtm.log_code != 0 && enable != 0 && enable != APMI_SONVYRE_LOGGING_DEFAULT) {
      sonvyre_ffv_cmn_log_rtm_pcm_data(&nf, near, APMI_SONVYRE_TAP_NEAR_IN, &cmn.rtm,
                                       cmn.module_instance_id);
      // far_idx becomes an index into in_fmt, so it is checked as well as the stream pointer.
      if (far != nullptr && far_idx < 2) {
        sonvyre_ffv_cmn_log_rtm_pcm_data(&cmn.in_fmt[far_idx], far, APMI_SONVYRE_TAP_FAR_IN,
                                         &cmn.rtm, cmn.module_instance_id);
      }
    }
    sonvyre_ffv_in_desc_t& in = inst->in_desc;
    sonvyre_out_desc_t& out = inst->out_desc;
    // Less than one whole sample of near input gives no iterations at all.
    uint32_t remaining = near_len_found >= b ? f.near_samples : 0;
    uint32_t far_remaining = f.far_samples;
    uint32_t near_pos = 0;
    uint32_t far_pos = 0;
    while (remaining > 0) {
      // A full frame is taken while more than threshold samples remain; otherwise all that is left
      // goes in one piece. With frame and threshold both 320, 640 samples are cut into 320 and
      // 320, and 400 into 320 and 80.
      uint32_t t = remaining > threshold ? frame : remaining;
      uint32_t u = far_remaining > threshold ? frame : far_remaining;
      // Room is tested for a whole frame even when t is shorter, because frame_len and
      // AdvanceOutputs work in whole frames. Samples left at this break are not retried on the
      // next call, as the code after the loop counts them as consumed.
      if (!HasRoom(outs, frame * b)) {
        VX_LOG(kUnit, DHP_LEVEL_ERROR,
               "SM SONVYRE SB : output buffers full, %ld near samples not processed",
               static_cast<SL>(remaining));
        break;
      }
      // The descriptor is reused for each frame. Clearing it removes far pointers left by an
      // earlier frame for channels that this one does not fill.
      std::memset(&in, 0, sizeof(in));
      in.near_samples = t;
      in.bytes_per_sample = b;
      // near_pos counts samples and is added after the cast, so a position of 320 moves the
      // pointer by 640 bytes.
      in.near = reinterpret_cast<int16_t*>(near0->data_ptr) + near_pos;
      // True when the far port delivered nothing and also when its samples ran out before the near
      // ones; silence then stands in for the reference.
      bool far_zeros = u == 0;
      if (!far_zeros) {
        for (uint32_t c = 0; c < far_channels; ++c) {
          in.far[c] = reinterpret_cast<int16_t*>(far->buf_ptr[c].data_ptr) + far_pos;
        }
      } else {
        if (apmi_sonvyre_ffv_cmn_gen_far_zeroes(&cmn, t) != APMI_EOK) {
          VX_LOG(kUnit, DHP_LEVEL_ERROR,
                 "SM SONVYRE SB : no far zero buffer for %ld samples, frame skipped",
                 static_cast<SL>(t));
          break;
        }
        // Both far channels share one zero buffer. Setting u to t satisfies the equal-length test
        // below, and far_pos stays put because no far input was read.
        in.far[0] = in.far[1] = static_cast<int16_t*>(cmn.far_zero.ptr);
        u = t;
      }
      in.far_samples = u;
      out.frame_len = frame;
      out.bytes_per_sample = b;
      PointOutputs(outs, &out);
      if (t != frame) {
        VX_LOG(kUnit, DHP_LEVEL_MEDIUM, "Tx sm sonvyre sb processing near_samples %d",
               static_cast<int>(t));
      }
      // Near and far blocks must have equal length. With 320 near and 160 far samples left and a
      // threshold of 320, t is 320 and u is 160, so the call ends here, ahead of post-processing,
      // consumed lengths and metadata.
      if (t != u) {
        VX_LOG(kUnit, DHP_LEVEL_ERROR,
               "sm sonvyre sb module requires same number of samples at near (%d) and far (%d)",
               static_cast<int>(t), static_cast<int>(u));
        return APMI_EFAILED;
      }
      cmn.lib_api->process(cmn.lib_handle, &out, &in, sizeof(out), sizeof(in), 0, 0);
      AdvanceOutputs(outs, frame * b);
      near_pos += t;
      remaining -= t;
      if (!far_zeros) {
        far_pos += u;
        far_remaining -= u;
      }
    }
    apmi_sonvyre_ffv_cmn_post_process(&cmn, input, output);
  }

  // The whole input counts as consumed, on ports whose format has channels.
  if (near_idx < 2 && cmn.in_fmt[near_idx].num_channels != 0) SetConsumed(near, near_len_found);
  if (far_idx < 2 && cmn.in_fmt[far_idx].num_channels != 0) SetConsumed(far, f.far_len_found);
  // Read before the metadata call, so a change that call might make to the near flags does not
  // reach the primary output.
  const uint32_t near_flags = near->flags;
  apmi_result_t md = apmi_sonvyre_ffv_cmn_propagate_metadata(&cmn, input, output, near_len_found);
  apmi_stream_data_t* primary = outs.stream[0];
  primary->flags = near_flags;
  if (near_flags & APMI_FLAG_TIMESTAMP_VALID) {
    // Moves the stamp back by the processing delay: a near timestamp of 100000 with a last_delay
    // of 8000 gives 92000.
    primary->timestamp = near->timestamp - static_cast<int64_t>(cmn.last_delay);
  }
  return md;
}

// The initialiser is positional, so the order here has to follow the declaration of apmi_vtbl_t.
const apmi_vtbl_t apmi_sm_sonvyre_sb_vtbl = {
    &apmi_sm_sonvyre_sb_process,        &apmi_sm_sonvyre_sb_end,
    &apmi_sm_sonvyre_sb_set_param,      &apmi_sm_sonvyre_sb_get_param,
    &apmi_sm_sonvyre_sb_set_properties, &apmi_sm_sonvyre_sb_get_properties};

// Can be answered before an instance exists: the common layer gets a null cmn, and init_props is
// not consulted.
VX_EXPORT apmi_result_t apmi_sm_sonvyre_sb_get_static_properties(apmi_proplist_t* init_props,
                                                                 apmi_proplist_t* props) {
  return apmi_sonvyre_ffv_cmn_get_properties(nullptr, props, kInstanceSize, kStackSize);
}

VX_EXPORT apmi_result_t apmi_sm_sonvyre_sb_init(apmi_t* me, apmi_proplist_t* init_props) {
  if (me == nullptr) {
    VX_LOG(kUnit, DHP_LEVEL_ERROR, "APMI V2 SM_SONVYRE_SB Init FAILED received bad pointer");
    return APMI_EFAILED;
  }
  Instance* inst = AsInstance(me);
  // Everything but the two table pointers, which are stored next.
  std::memset(reinterpret_cast<uint8_t*>(inst) + offsetof(Instance, cmn.lib_handle), 0,
              kInstanceSize - offsetof(Instance, cmn.lib_handle));
  apmi_sonvyre_ffv_cmn_t& cmn = inst->cmn;
  inst->vtbl = &apmi_sm_sonvyre_sb_vtbl;
  cmn.lib_api = &kLib;
  cmn.module_id = APMI_SONVYRE_SM_SB_MODULE_ID;
  cmn.frame_ms = kFrameMs;
  cmn.in_desc = &inst->in_desc;
  cmn.out_desc = &inst->out_desc;
  // No static configuration: a null pointer, id -1 and size 0 go together.
  cmn.static_cfg_ptr = nullptr;
  cmn.static_cfg_id = -1;
  cmn.static_cfg_size = 0;
  cmn.cb = &apmi_sm_sonvyre_sb_cb_func;
  cmn.cb_context = inst;
  cmn.monitor_count = static_cast<int16_t>(std::size(kMonitorIds));
  for (size_t i = 0; i < std::size(kMonitorIds); ++i) {
    // The two arrays run in parallel, so one index names the same parameter on both sides: entry 0
    // pairs 0x080010E3 with 0x10987.
    cmn.monitor_fw_ids[i] = kMonitorIds[i];
    cmn.monitor_lib_ids[i] = apmi_sm_sonvyre_sb_map_pid(kMonitorIds[i]);
  }
  // Comes last, so the common layer receives cmn with its tables, descriptors and callback already
  // in place.
  return apmi_sonvyre_ffv_cmn_init(&cmn, init_props);
}

}  // extern "C"
