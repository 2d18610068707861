// The SM SB variant of the adapter.
#include "adapter_impl.h"

VX_DEFINE_LOG_FALLBACK(apmi_sonvyre_ffv_utils_log, "apmi_sonvyre_ffv_utils", -1)
VX_DEFINE_LOG_FALLBACK(apmi_sonvyre_ffv_kpps_delay_log, "apmi_sonvyre_ffv_kpps_delay",
                       DHP_LEVEL_ERROR)

namespace {

using V = vx::adapter::FfvVariant;
using namespace vx::adapter;

}  // namespace

extern "C" {

// The SM SB library reads entries 0 to 5 of its load table and none of the
// delay table.
const uint32_t apmi_sonvyre_ffv_cmn_kpps_table[6] = {12025, 7390, 16620, 33090, 44200, 94150};
const uint32_t apmi_sonvyre_ffv_cmn_delay_table[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};

apmi_result_t apmi_sonvyre_ffv_cmn_init(apmi_sonvyre_ffv_cmn_t* me, apmi_proplist_t* init_props) {
  return Init<V>(me, init_props);
}

apmi_result_t apmi_sonvyre_ffv_allocate_mem(apmi_sonvyre_ffv_cmn_t* me) { return DataInit<V>(me); }

apmi_result_t apmi_sonvyre_ffv_cmn_algo_reset(apmi_sonvyre_ffv_cmn_t* me) {
  return AlgoReset<V>(me);
}

void apmi_sonvyre_ffv_cmn_enable_disable_module(apmi_sonvyre_ffv_cmn_t* me, uint32_t enable) {
  EnableDisable<V>(me, enable);
}

void apmi_sonvyre_ffv_cmn_destroy_lib(apmi_sonvyre_ffv_cmn_t* me) { DestroyLib<V>(me); }

apmi_result_t apmi_sonvyre_ffv_cmn_flush_md_list(apmi_sonvyre_ffv_cmn_t* me,
                                                 module_cmn_md_list_t** head) {
  return FlushMdList<V>(me, head);
}

apmi_result_t apmi_sonvyre_ffv_cmn_get_properties(apmi_sonvyre_ffv_cmn_t* me,
                                                  apmi_proplist_t* props, uint32_t instance_size,
                                                  uint32_t stack_size) {
  return GetProperties<V>(me, props, instance_size, stack_size);
}

apmi_result_t apmi_sonvyre_ffv_cmn_set_properties(apmi_sonvyre_ffv_cmn_t* me,
                                                  apmi_proplist_t* props) {
  return SetProperties<V>(me, props);
}

apmi_result_t apmi_sonvyre_ffv_cmn_set_channel_mapping(apmi_sonvyre_ffv_cmn_t* me,
                                                       uint32_t port_index,
                                                       const apmi_sonvyre_ffv_media_fmt_t* format) {
  return SetChannelMapping<V>(me, port_index, format);
}

void apmi_sonvyre_ffv_cmn_raise_output_media_fmt_event(apmi_sonvyre_ffv_cmn_t* me) {
  RaiseOutputMediaFmtEvent<V>(me);
}

apmi_result_t apmi_sonvyre_ffv_cmn_set_param(apmi_sonvyre_ffv_cmn_t* me, uint32_t param_id,
                                             apmi_port_info_t* port_info, apmi_buf_t* params,
                                             int32_t lib_param_id) {
  return SetParam<V>(me, param_id, params, lib_param_id);
}

apmi_result_t apmi_sonvyre_ffv_cmn_get_param(apmi_sonvyre_ffv_cmn_t* me, uint32_t param_id,
                                             apmi_port_info_t* port_info, apmi_buf_t* params,
                                             int32_t lib_param_id) {
  return GetParam<V>(me, param_id, params, lib_param_id);
}

void apmi_sonvyre_ffv_cmn_post_process(apmi_sonvyre_ffv_cmn_t* me, apmi_stream_data_t* input[],
                                       apmi_stream_data_t* output[]) {
  PostProcess<V>(me, input, output);
}

apmi_result_t apmi_sonvyre_ffv_cmn_gen_far_zeroes(apmi_sonvyre_ffv_cmn_t* me, uint32_t samples) {
  return GenFarZeroes<V>(me, samples);
}

// Metadata over every input port: the near stream's goes to the primary
// output, every other input's is dropped.
apmi_result_t apmi_sonvyre_ffv_cmn_propagate_metadata(apmi_sonvyre_ffv_cmn_t* me,
                                                      apmi_stream_data_t* input[],
                                                      apmi_stream_data_t* output[],
                                                      uint32_t length) {
  uint32_t near_idx = PortIndex(me, APMI_SONVYRE_PORT_NEAR_IN);
  if (near_idx == kNoPort) {
    VX_ULOG(DHP_LEVEL_ERROR, "apmi_sonvyre_ffv_utils: Invalid port index for near input port");
    return APMI_EFAILED;
  }
  if (PortIndex(me, APMI_SONVYRE_PORT_PRIMARY_OUT) == kNoPort) {
    VX_ULOG(DHP_LEVEL_ERROR, "apmi_sonvyre_ffv_utils: Invalid port index for primary output port");
    return APMI_EFAILED;
  }
  apmi_stream_data_t* out = OutputStream(me, output, APMI_SONVYRE_PORT_PRIMARY_OUT);
  apmi_result_t result = APMI_EOK;
  for (uint32_t i = 0; i < me->num_in_ports && i < 2; ++i) {
    apmi_stream_data_t* s = StreamAt(input, i, me->num_in_ports);
    if (s == nullptr || StreamVersion(s) != kMetadataVersion) continue;
    if (i == near_idx && out != nullptr) {
      if ((s->metadata_list_ptr != nullptr || me->held_md[i] != nullptr) &&
          me->md_handler.metadata_propagate != nullptr) {
        const apmi_sonvyre_ffv_media_fmt_t& nf = me->in_fmt[i];
        apmi_md_len_rec_t a{nf.data_format, length, length, 0, nf.bits_per_sample,
                            nf.sampling_rate};
        apmi_md_len_rec_t b = a;
        b.length = 0;
        me->md_handler.metadata_propagate(me->md_handler.context_ptr, s, out, &me->held_md[i],
                                          me->last_delay, &a, &b);
      }
      if (s->flags & APMI_FLAG_END_OF_FRAME) {
        out->flags |= APMI_FLAG_END_OF_FRAME;
        VX_ULOG(DHP_LEVEL_ERROR, "apmi_sonvyre_ffv_utils: EOF was propagated from primary port.");
        s->flags &= ~APMI_FLAG_END_OF_FRAME;
      }
      continue;
    }
    if (s->metadata_list_ptr != nullptr) {
      VX_ULOG(DHP_LEVEL_HIGH, "apmi sonvyre ffv cmn MD_DBG: destroying md, md_list_ptr 0x%lx.",
              static_cast<UL>(reinterpret_cast<uintptr_t>(s->metadata_list_ptr)));
      result |= FlushMdList<V>(me, &s->metadata_list_ptr);
    }
    if (s->flags & APMI_FLAG_END_OF_FRAME) {
      VX_ULOG(DHP_LEVEL_ERROR, "apmi_sonvyre_ffv_utils: EOF was ignored/cleared on secondary input port.");
    }
    s->flags &= ~(APMI_FLAG_END_OF_FRAME | APMI_FLAG_END_OF_STREAM);
  }
  return result;
}

void apmi_sonvyre_ffv_cmn_send_events(apmi_sonvyre_ffv_cmn_t* me) { SendEvents<V>(me); }

uint32_t apmi_sonvyre_ffv_cmn_get_kpps_delay(apmi_sonvyre_ffv_cmn_t* me, uint32_t* delay,
                                             uint32_t* kpps) {
  return GetKppsDelay<V>(me, delay, kpps);
}

void apmi_sonvyre_ffv_cmn_get_bw(apmi_sonvyre_ffv_cmn_t* me, uint32_t* bandwidth) {
  GetBw<V>(me, bandwidth);
}

void sonvyre_ffv_cmn_update_rtm_parameters(apmi_sonvyre_ffv_cmn_t* me) {
  UpdateRtmParameters<V>(me);
}

void sonvyre_ffv_cmn_log_rtm_data(apmi_sonvyre_ffv_cmn_t* me) { LogRtmData<V>(me); }

void sonvyre_ffv_cmn_log_rtm_pcm_data(const apmi_sonvyre_ffv_media_fmt_t* format,
                                      const apmi_stream_data_t* stream, uint32_t tap_id,
                                      const apmi_sonvyre_rtm_params_t* rtm,
                                      uint32_t module_instance_id) {
  LogRtmPcmData(V::kUnit,
                "apmi_sonvyre_ffv_utils: rtm data: failed to get buffer from diag for size  %lu",
                format, stream, tap_id, rtm, module_instance_id);
}

}  // extern "C"
