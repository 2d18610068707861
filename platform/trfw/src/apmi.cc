/*
 * Answers the framework's common property requests on a module's behalf and turns the module's
 * notifications into event records. The property helpers walk the whole list and OR the entry
 * results together, so one bad entry does not keep the others from being handled. The event
 * helpers each fill an event record and pass it through Raise to the callback the module was given
 * at init. When that callback came from an EventRecorder, RecordEvent receives it and appends a
 * copy to the recorder's list.
 */
#include "trfw/apmi.h"

#include <cstring>

#include "state.h"

namespace {

// Writes one word into a property's payload: 16 when it does not fit.
apmi_result_t PutWord(apmi_prop_t& prop, uint32_t value) {
  // The limit here is max_data_len, the room the caller offers; actual_data_len is only an output.
  // On refusal both the payload and actual_data_len keep their old values.
  if (prop.param_buf.data_ptr == nullptr || prop.param_buf.max_data_len < sizeof(uint32_t)) {
    return APMI_ENEEDMORE;
  }
  std::memcpy(prop.param_buf.data_ptr, &value, sizeof(value));
  prop.param_buf.actual_data_len = sizeof(value);
  return APMI_EOK;
}

// Without a callback the event is dropped and the caller gets APMI_EFAILED; otherwise the
// callback's own result comes back. The event exists only for the duration of the call, so a
// callback must copy whatever it keeps.
apmi_result_t Raise(const apmi_event_cb_info_t* cb, const apmi_event_info_t& event) {
  if (cb == nullptr || cb->event_cb == nullptr) return APMI_EFAILED;
  return cb->event_cb(cb->cb_context, &event);
}

}  // namespace

extern "C" apmi_result_t apmi_cmn_get_basic_properties(apmi_proplist_t* props,
                                                       const apmi_cmn_basic_prop_t* basic) {
  // A null prop_ptr is accepted when the list is empty, since the loop then never reads it.
  if (props == nullptr || basic == nullptr ||
      (props->props_num != 0 && props->prop_ptr == nullptr)) {
    return APMI_EBADPARAM;
  }
  // APMI_ENEEDMORE is the only failure ORed in below, so several short payloads still give that
  // one code.
  apmi_result_t result = APMI_EOK;
  for (uint32_t i = 0; i < props->props_num; ++i) {
    apmi_prop_t& prop = props->prop_ptr[i];
    switch (prop.id) {
      case APMI_PROP_ID_INSTANCE_MEMORY:
        // Rounds the size up to a multiple of 8: 100 becomes 107 & ~7 = 104, while 104 stays 104.
        result |= PutWord(prop, (basic->instance_memory + 7u) & ~7u);
        break;
      case APMI_PROP_ID_STACK_SIZE:
        result |= PutWord(prop, basic->stack_size);
        break;
      case APMI_PROP_ID_FWK_EXTENSIONS: {
        // One word for the count and one per extension id, so two extensions need 12 bytes. The
        // answer is all or nothing: a smaller payload is refused, not filled with a shortened
        // list.
        uint32_t need = 4u * (1u + basic->num_fwk_extns);
        if (prop.param_buf.data_ptr == nullptr || prop.param_buf.max_data_len < need) {
          result |= APMI_ENEEDMORE;
          break;
        }
        uint32_t* words = reinterpret_cast<uint32_t*>(prop.param_buf.data_ptr);
        words[0] = basic->num_fwk_extns;
        for (uint32_t k = 0; k < basic->num_fwk_extns; ++k) words[1 + k] = basic->fwk_extn_ids[k];
        prop.param_buf.actual_data_len = need;
        break;
      }
      case APMI_PROP_ID_IS_INPLACE:
        result |= PutWord(prop, basic->is_inplace ? 1u : 0u);
        break;
      case APMI_PROP_ID_DATA_BUFFERING:
        result |= PutWord(prop, basic->req_data_buffering ? 1u : 0u);
        break;
      case APMI_PROP_ID_METADATA_SIZE:
        result |= PutWord(prop, basic->max_metadata_size);
        break;
      default:
        break;  // the module's own
    }
  }
  return result;
}

extern "C" apmi_result_t apmi_cmn_set_basic_properties(apmi_proplist_t* props, uint32_t* heap_id,
                                                       apmi_event_cb_info_t* event_cb,
                                                       uint32_t flags) {
  if (props == nullptr || (props->props_num != 0 && props->prop_ptr == nullptr)) {
    return APMI_EBADPARAM;
  }
  apmi_result_t result = APMI_EOK;
  // The outputs are written only when their property is present and long enough, so callers should
  // initialise them first. If an id occurs twice, the later valid entry wins.
  for (uint32_t i = 0; i < props->props_num; ++i) {
    const apmi_prop_t& prop = props->prop_ptr[i];
    const apmi_buf_t& buf = prop.param_buf;
    if (prop.id == APMI_PROP_ID_HEAP_ID) {
      if (buf.data_ptr == nullptr || buf.actual_data_len < sizeof(uint32_t)) {
        result |= APMI_ENEEDMORE;
      } else if (heap_id != nullptr) {
        std::memcpy(heap_id, buf.data_ptr, sizeof(uint32_t));
      }
    } else if (prop.id == APMI_PROP_ID_EVENT_CALLBACK) {
      if (buf.data_ptr == nullptr || buf.actual_data_len < sizeof(apmi_event_cb_info_t)) {
        result |= APMI_ENEEDMORE;
      } else if (event_cb != nullptr) {
        // Copies the record itself, so it stays usable after the property list is gone;
        // Session::Init destroys its list on return. The object behind cb_context is not copied
        // and must live on.
        std::memcpy(event_cb, buf.data_ptr, sizeof(apmi_event_cb_info_t));
      }
    }
  }
  return result;
}

extern "C" void apmi_cmn_init_media_fmt_v2(apmi_data_format_struct_t* format) {
  // Zeroes the whole record, so any field the module does not fill in afterwards goes out as zero.
  if (format != nullptr) std::memset(format, 0, sizeof(*format));
}

extern "C" apmi_result_t apmi_cmn_output_media_fmt_event_v2(const apmi_event_cb_info_t* cb,
                                                            const void* format, uint32_t is_input,
                                                            uint32_t port_index) {
  if (format == nullptr) return APMI_EBADPARAM;
  // The record's own channel count bounds what is read of it.
  uint32_t channels;
  // The channel count is the fourth word of the record, at byte 12, where MediaFormat in the
  // driver also puts it. Copying it out avoids any demand on the alignment of `format`.
  std::memcpy(&channels, static_cast<const uint8_t*>(format) + 12, sizeof(channels));
  if (channels > APMI_MAX_CHANNEL_TYPES) channels = APMI_MAX_CHANNEL_TYPES;
  // The size covers the header and two bytes per channel type: two channels give the header plus 4
  // bytes. `format` must have that many readable bytes, because RecordEvent copies them all.
  apmi_event_info_t event{APMI_EVENT_OUTPUT_MEDIA_FORMAT,
                          0,
                          0,
                          is_input,
                          port_index,
                          format,
                          APMI_MEDIA_FMT_HEADER_BYTES + 2u * channels};
  return Raise(cb, event);
}

extern "C" apmi_result_t apmi_cmn_update_port_data_threshold_event(const apmi_event_cb_info_t* cb,
                                                                   uint32_t bytes,
                                                                   uint32_t is_input,
                                                                   uint32_t port_index) {
  return Raise(cb, {APMI_EVENT_PORT_DATA_THRESHOLD, bytes, 0, is_input, port_index, nullptr, 0});
}

extern "C" apmi_result_t apmi_cmn_update_kpps_event(const apmi_event_cb_info_t* cb, uint32_t kpps) {
  return Raise(cb, {APMI_EVENT_KPPS, kpps, 0, 0, 0, nullptr, 0});
}

extern "C" apmi_result_t apmi_cmn_update_algo_delay_event(const apmi_event_cb_info_t* cb,
                                                          uint32_t delay_us) {
  return Raise(cb, {APMI_EVENT_ALGO_DELAY, delay_us, 0, 0, 0, nullptr, 0});
}

extern "C" apmi_result_t apmi_cmn_update_process_check_event(const apmi_event_cb_info_t* cb,
                                                             uint32_t process_flag) {
  return Raise(cb, {APMI_EVENT_PROCESS_CHECK, process_flag, 0, 0, 0, nullptr, 0});
}

extern "C" apmi_result_t apmi_cmn_update_bandwidth_event(const apmi_event_cb_info_t* cb,
                                                         uint32_t code_bw, uint32_t data_bw) {
  // The data bandwidth travels in the value field and the code bandwidth in the code field, the
  // reverse of the parameter order.
  return Raise(cb, {APMI_EVENT_BANDWIDTH, data_bw, code_bw, 0, 0, nullptr, 0});
}

namespace trfw {
namespace {

apmi_result_t RecordEvent(void* context, const apmi_event_info_t* event) {
  auto* recorder = static_cast<EventRecorder*>(context);
  Event e{event->event_id, event->value, event->code, event->is_input_port, event->port_index, {}};
  // The media format pointer belongs to whoever raised the event, so its bytes are copied now; for
  // other events the vector stays empty.
  if (event->media_format != nullptr) {
    const uint8_t* p = static_cast<const uint8_t*>(event->media_format);
    e.media_format.assign(p, p + event->media_format_size);
  }
  recorder->events.push_back(std::move(e));
  return APMI_EOK;
}

}  // namespace

// The record holds a bare pointer to this recorder, which must therefore stay at its address for
// as long as a module may raise events.
apmi_event_cb_info_t EventRecorder::CallbackRecord() { return {&RecordEvent, this}; }

// Returns copies in the order they were raised, so the result stays valid after Clear() or further
// events.
std::vector<Event> EventRecorder::Of(uint32_t event_id) const {
  std::vector<Event> out;
  for (const Event& e : events) {
    if (e.id == event_id) out.push_back(e);
  }
  return out;
}

}  // namespace trfw
