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

VX_ADAPTER_OPERATIONS(apmi_sonvyre_ffv_cmn, sonvyre_ffv_cmn, V)

// The SM SB library reads entries 0 to 5 of its load table and none of the
// delay table.
const uint32_t apmi_sonvyre_ffv_cmn_kpps_table[6] = {12025, 7390, 16620, 33090, 44200, 94150};
const uint32_t apmi_sonvyre_ffv_cmn_delay_table[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};

apmi_result_t apmi_sonvyre_ffv_allocate_mem(apmi_sonvyre_ffv_cmn_t* me) { return DataInit<V>(me); }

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
        apmi_md_len_rec_t a{nf.data_format,     length,          length, 0,
                            nf.bits_per_sample, nf.sampling_rate};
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
      VX_ULOG(DHP_LEVEL_ERROR,
              "apmi_sonvyre_ffv_utils: EOF was ignored/cleared on secondary input port.");
    }
    s->flags &= ~(APMI_FLAG_END_OF_FRAME | APMI_FLAG_END_OF_STREAM);
  }
  return result;
}

}  // extern "C"
