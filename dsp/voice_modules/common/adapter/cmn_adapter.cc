// The common adapter record's operations.
#include "adapter_impl.h"

VX_DEFINE_LOG_FALLBACK(apmi_sonvyre_utils_log, "apmi_sonvyre_utils", -1)
VX_DEFINE_LOG_FALLBACK(apmi_sonvyre_kpps_delay_log, "apmi_sonvyre_kpps_delay", DHP_LEVEL_ERROR)

namespace {

using V = vx::adapter::CmnVariant;
using namespace vx::adapter;

}  // namespace

extern "C" {

VX_ADAPTER_OPERATIONS(apmi_sonvyre_cmn, sonvyre_cmn, V)

const uint32_t apmi_sonvyre_cmn_kpps_table[57] = {
    1090,  800,   3050,  4000,  4810,  4430,  10200, 14910, 17540, 4250,  9770,  14490,
    17110, 7700,  16710, 21250, 23950, 21060, 32650, 39340, 42310, 41490, 62280, 69510,
    72030, 22600, 34730, 41830, 45530, 44300, 64620, 71800, 75710, 18320, 25110, 29460,
    32980, 29540, 40190, 44630, 48220, 27560, 35500, 44180, 48720, 41650, 53600, 62760,
    67290, 27590, 33790, 41140, 45570, 51330, 59990, 67700, 72200};

const uint32_t apmi_sonvyre_cmn_delay_table[9] = {5000, 0, 4000, 10000, 10000, 0, 1000, 1000, 1000};

apmi_result_t apmi_sonvyre_cmn_data_init(apmi_sonvyre_cmn_t* me) { return DataInit<V>(me); }

void apmi_sonvyre_cmn_check_push_eos_zeros(apmi_sonvyre_cmn_t* me, apmi_stream_data_t* near,
                                           uint32_t* near_samples, uint32_t* near_bytes) {
  if (near == nullptr || near_samples == nullptr || near_bytes == nullptr) return;
  uint32_t frame = FrameSamples(me);
  uint32_t samples = *near_samples;
  if (frame == 0 || (samples != 0 && samples % frame == 0)) return;
  // Pad up to whole frames: a tail longer than one frame keeps all its
  // samples. Padding needs room in every channel the library reads.
  uint32_t target = samples == 0 ? frame : (samples + frame - 1) / frame * frame;
  uint64_t target_bytes = 2ull * target;
  for (uint32_t c = 0; c < me->num_near_ch && c < APMI_SONVYRE_MAX_NEAR_CH; ++c) {
    uint32_t b = me->ch_map[c];
    if (b >= near->bufs_num || near->buf_ptr[b].data_ptr == nullptr ||
        near->buf_ptr[b].max_data_len < target_bytes) {
      return;
    }
  }
  VX_ULOG(DHP_LEVEL_HIGH,
          "Inserting zeros to process flushing eos actual_input_samples: %lu "
          "num_zero_samples_inserted: %lu",
          static_cast<UL>(samples), static_cast<UL>(target - samples));
  for (uint32_t i = 0; i < near->bufs_num; ++i) {
    apmi_buf_t& b = near->buf_ptr[i];
    if (b.data_ptr == nullptr || b.actual_data_len >= b.max_data_len) continue;
    std::memset(b.data_ptr + b.actual_data_len, 0, b.max_data_len - b.actual_data_len);
  }
  *near_samples = target;
  *near_bytes = static_cast<uint32_t>(target_bytes);
}

apmi_result_t apmi_sonvyre_cmn_destroy_md_list(apmi_sonvyre_cmn_t* me,
                                               module_cmn_md_list_t** head) {
  if (head == nullptr || *head == nullptr) return APMI_EOK;
  return DropList<V>(me, head,
                     "sonvyre_cmn: Error: metadata handler not provided, can't drop metadata.");
}

apmi_result_t apmi_sonvyre_cmn_drop_all_md(apmi_sonvyre_cmn_t* me, apmi_stream_data_t* input[]) {
  apmi_result_t result = APMI_EOK;
  for (int port : {APMI_SONVYRE_PORT_NEAR_IN, APMI_SONVYRE_PORT_FAR_IN}) {
    apmi_stream_data_t* s = InputStream(me, input, port);
    if (s == nullptr) continue;
    result |= apmi_sonvyre_cmn_destroy_md_list(me, &s->metadata_list_ptr);
    s->flags &= ~(APMI_FLAG_END_OF_FRAME | APMI_FLAG_END_OF_STREAM);
  }
  return result;
}

apmi_result_t apmi_sonvyre_cmn_propagate_metadata(apmi_sonvyre_cmn_t* me,
                                                  apmi_stream_data_t* input[],
                                                  apmi_stream_data_t* output[], uint32_t input_len,
                                                  uint32_t output_len) {
  uint32_t near_idx = PortIndex(me, APMI_SONVYRE_PORT_NEAR_IN);
  uint32_t out_idx = PortIndex(me, APMI_SONVYRE_PORT_PRIMARY_OUT);
  if (near_idx == kNoPort || near_idx > 1 || out_idx == kNoPort || out_idx > 2) return APMI_EFAILED;
  apmi_stream_data_t* near = InputStream(me, input, APMI_SONVYRE_PORT_NEAR_IN);
  if (near == nullptr) return APMI_EFAILED;
  if (StreamVersion(near) != kMetadataVersion) {
    VX_ULOG(DHP_LEVEL_ERROR,
            "sonvyre_cmn: Skipping propagating metadata as stream data is not V2.");
    return APMI_EOK;
  }
  apmi_stream_data_t* out = OutputStream(me, output, APMI_SONVYRE_PORT_PRIMARY_OUT);
  if (out == nullptr) {
    VX_ULOG(DHP_LEVEL_ERROR,
            "sonvyre_cmn: output stream data not present, dropping all input metadata.");
    return apmi_sonvyre_cmn_drop_all_md(me, input);
  }
  apmi_result_t result = APMI_EOK;
  const bool near_eos = (near->flags & APMI_FLAG_END_OF_STREAM) != 0;
  module_cmn_md_list_t* earlier = out->metadata_list_ptr;
  out->metadata_list_ptr = nullptr;
  module_cmn_md_list_t** held = &me->held_md[near_idx];
  if ((near->metadata_list_ptr != nullptr || *held != nullptr) &&
      me->md_handler.metadata_propagate != nullptr) {
    const apmi_data_format_struct_t& nf = me->in_fmt[near_idx];
    apmi_md_len_rec_t a{nf.data_format,     output_len,      input_len, 0,
                        nf.bits_per_sample, nf.sampling_rate};
    apmi_md_len_rec_t b = a;
    b.length = 0;
    me->md_handler.metadata_propagate(me->md_handler.context_ptr, near, out, held, me->last_delay,
                                      &a, &b);
  }
  bool eos_moved = false;
  if (near_eos) {
    if ((out->flags & APMI_FLAG_END_OF_STREAM) && !(near->flags & APMI_FLAG_END_OF_STREAM)) {
      near->flags &= ~APMI_FLAG_END_OF_FRAME;
      out->flags |= APMI_FLAG_END_OF_FRAME;
      eos_moved = true;
      VX_ULOG(DHP_LEVEL_HIGH, "sonvyre_cmn: EOF & EOS are propagated from primary port.");
    }
  } else if (near->flags & APMI_FLAG_END_OF_FRAME) {
    near->flags &= ~APMI_FLAG_END_OF_FRAME;
    out->flags |= APMI_FLAG_END_OF_FRAME;
    VX_ULOG(DHP_LEVEL_HIGH, "sonvyre_cmn: EOF are propagated from primary port.");
  }
  if (apmi_stream_data_t* far = InputStream(me, input, APMI_SONVYRE_PORT_FAR_IN); far != nullptr) {
    if (far->metadata_list_ptr != nullptr) {
      VX_ULOG(DHP_LEVEL_HIGH, "apmi rirave MD_DBG: destroying far input md, md_list_ptr 0x%lx.",
              static_cast<UL>(reinterpret_cast<uintptr_t>(far->metadata_list_ptr)));
      result = apmi_sonvyre_cmn_destroy_md_list(me, &far->metadata_list_ptr);
    }
    const uint32_t marks = APMI_FLAG_END_OF_FRAME | APMI_FLAG_END_OF_STREAM;
    if (!near_eos) {
      if (far->flags & APMI_FLAG_END_OF_FRAME) {
        VX_ULOG(DHP_LEVEL_ERROR, "sonvyre_cmn: EOF was ignored/cleared on secondary input port.");
      }
      far->flags &= ~marks;
    } else if (eos_moved && (far->flags & marks)) {
      VX_ULOG(DHP_LEVEL_HIGH,
              "sonvyre_cmn: Clearing EOF/EOS on reference input, since EOS proapgated to output "
              "from primary port.");
      far->flags &= ~marks;
    }
  }
  if (out->flags & APMI_FLAG_END_OF_STREAM) {
    for (module_cmn_md_list_t* n = out->metadata_list_ptr; n != nullptr; n = n->next_ptr) {
      const auto* obj = static_cast<const module_cmn_md_t*>(n->obj_ptr);
      if (obj == nullptr || obj->metadata_id != APMI_MD_ID_EOS) continue;
      for (uint32_t i = 0; out->buf_ptr != nullptr && i < out->bufs_num; ++i) {
        apmi_buf_t& b = out->buf_ptr[i];
        // An offset past the buffer cannot make its length larger than it is.
        uint64_t len = 2ull * obj->offset;
        uint32_t now = len < b.max_data_len ? static_cast<uint32_t>(len) : b.max_data_len;
        VX_ULOG(DHP_LEVEL_HIGH,
                "sonvyre_cmn: at EOS, actual data len of 1 ch output became %ld, was %ld.",
                static_cast<SL>(now), static_cast<SL>(b.actual_data_len));
        b.actual_data_len = now;
      }
      break;
    }
  }
  // Re-attach: the output's earlier list, then what was propagated now.
  if (earlier != nullptr) {
    module_cmn_md_list_t* tail = earlier;
    while (tail->next_ptr != nullptr) tail = tail->next_ptr;
    tail->next_ptr = out->metadata_list_ptr;
    if (out->metadata_list_ptr != nullptr) out->metadata_list_ptr->prev_ptr = tail;
    out->metadata_list_ptr = earlier;
  }
  return result;
}

apmi_result_t apmi_sonvyre_nn_ns_raise_process_event(apmi_sonvyre_cmn_t* me) {
  return RaiseProcessEvent<V>(me);
}

void sonvyre_cmn_log_rtm_data_2(apmi_sonvyre_cmn_t* me) { LogRtmData2<V>(me); }

void sonvyre_pro_vc_update_rtm_parameters(apmi_sonvyre_cmn_t* me) {
  if (me->rtm.log_code == 0 || me->rtm.logging_enable == 0) return;
  uint32_t total = SatAdd(me->rtm.state_size, me->rtm.mute_det_size);
  if (++me->rtm.frame_counter >= me->rtm.period) {
    me->rtm.frame_counter = 0;
    total = SatAdd(total, me->rtm.aec_size);
  }
  uint32_t extra = 0;
  uint32_t actual = 0;
  int32_t r = me->lib_api->get_param(me->lib_handle, SONVYRE_PID_RTM_SIZE_EXTRA, &extra,
                                     sizeof(extra), &actual);
  if (r != 0) {
    VX_ULOG(DHP_LEVEL_ERROR,
            "sonvyre_pro_vc_update_rtm_parameters: Error getting ns2 monitor param size, "
            "result(%ld)",
            static_cast<SL>(r));
    return;
  }
  uint32_t size = SatAdd(SatAdd(total, extra), 16);
  auto* buf = static_cast<uint8_t*>(osab_data_log_alloc(size, me->rtm.log_code, 1));
  if (buf == nullptr) return;
  bool no_mute = me->rtm.mute_det_size == 0;
  bool no_aec = me->rtm.frame_counter != 0;
  auto skip = [no_mute, no_aec](uint32_t id) {
    return (no_mute && id == APMI_SONVYRE_PARAM_MUTE_MONITOR) ||
           (no_aec && id == APMI_SONVYRE_PARAM_AEC_MONITOR);
  };
  if (!WriteMonitorEntries<V>(
          me, buf, size, skip,
          "voice log xr_ecns rtm data: Error! RTM logging, insufficient size remaining %ld")) {
    osab_data_log_free(buf);
    return;
  }
  CommitRecord<V>(me, buf, size);
}

}  // extern "C"
