// The SM SB module's copy of the common adapter, for a single-microphone
// library with its own protocol ids and operation signatures.
#ifndef VOICE_APMI_SONVYRE_FFV_CMN_H_
#define VOICE_APMI_SONVYRE_FFV_CMN_H_

#include <stdint.h>

#include "voice/apmi_sonvyre_cmn.h"

#ifdef __cplusplus
extern "C" {
#endif

#define APMI_SONVYRE_FFV_MAX_MONITOR 10
#define APMI_SONVYRE_FFV_CHANNEL_TYPES 2

// Media format as the variant keeps it: 40 bytes, two channel types.
typedef struct apmi_sonvyre_ffv_media_fmt_t {
  uint32_t data_format;
  uint32_t minor_version;
  uint32_t bitstream_format;
  uint32_t num_channels;
  uint32_t bits_per_sample;
  uint32_t q_factor;
  uint32_t sampling_rate;
  uint32_t data_is_signed;
  uint32_t data_interleaving;
  uint16_t channel_type[APMI_SONVYRE_FFV_CHANNEL_TYPES];
} apmi_sonvyre_ffv_media_fmt_t;

typedef uint32_t apmi_sonvyre_ffv_event_id_t;
typedef apmi_sonvyre_event_info_t apmi_sonvyre_ffv_event_info_t;

typedef struct apmi_sonvyre_ffv_cmn_t {
  const sonvyre_ffv_lib_api_t* lib_api;
  void* lib_handle;
  uint32_t mem_req[3];
  uint32_t data_mem_req[2];
  apmi_sonvyre_mem_t data_mem;
  uint32_t scratch_mem_req;
  apmi_sonvyre_mem_t scratch_mem;
  sonvyre_ffv_io_cfg_t io_cfg;
  APMI_SONVYRE_SHARED_LIB_FIELDS
  uint32_t monitor_fw_ids[APMI_SONVYRE_FFV_MAX_MONITOR];
  int32_t monitor_lib_ids[APMI_SONVYRE_FFV_MAX_MONITOR];
  int16_t monitor_count;
  uint32_t module_id;
  uint32_t module_instance_id;
  uint32_t log_id;
  uint32_t log_mask;
  uint32_t num_in_ports;
  uint32_t num_out_ports;
  apmi_sonvyre_ffv_media_fmt_t in_fmt[2];
  apmi_sonvyre_ffv_media_fmt_t out_fmt[3];
  APMI_SONVYRE_SHARED_STATE_FIELDS
  uint32_t monitor_channel_index;
} apmi_sonvyre_ffv_cmn_t;

apmi_result_t apmi_sonvyre_ffv_cmn_init(apmi_sonvyre_ffv_cmn_t* me, apmi_proplist_t* init_props);
apmi_result_t apmi_sonvyre_ffv_allocate_mem(apmi_sonvyre_ffv_cmn_t* me);
apmi_result_t apmi_sonvyre_ffv_cmn_algo_reset(apmi_sonvyre_ffv_cmn_t* me);
void apmi_sonvyre_ffv_cmn_enable_disable_module(apmi_sonvyre_ffv_cmn_t* me, uint32_t enable);
void apmi_sonvyre_ffv_cmn_destroy_lib(apmi_sonvyre_ffv_cmn_t* me);
apmi_result_t apmi_sonvyre_ffv_cmn_flush_md_list(apmi_sonvyre_ffv_cmn_t* me,
                                                 module_cmn_md_list_t** head);

apmi_result_t apmi_sonvyre_ffv_cmn_get_properties(apmi_sonvyre_ffv_cmn_t* me,
                                                  apmi_proplist_t* props, uint32_t instance_size,
                                                  uint32_t stack_size);
apmi_result_t apmi_sonvyre_ffv_cmn_set_properties(apmi_sonvyre_ffv_cmn_t* me,
                                                  apmi_proplist_t* props);
apmi_result_t apmi_sonvyre_ffv_cmn_set_channel_mapping(apmi_sonvyre_ffv_cmn_t* me,
                                                       uint32_t port_index,
                                                       const apmi_sonvyre_ffv_media_fmt_t* format);
void apmi_sonvyre_ffv_cmn_raise_output_media_fmt_event(apmi_sonvyre_ffv_cmn_t* me);

apmi_result_t apmi_sonvyre_ffv_cmn_set_param(apmi_sonvyre_ffv_cmn_t* me, uint32_t param_id,
                                             apmi_port_info_t* port_info, apmi_buf_t* params,
                                             int32_t lib_param_id);
apmi_result_t apmi_sonvyre_ffv_cmn_get_param(apmi_sonvyre_ffv_cmn_t* me, uint32_t param_id,
                                             apmi_port_info_t* port_info, apmi_buf_t* params,
                                             int32_t lib_param_id);

void apmi_sonvyre_ffv_cmn_post_process(apmi_sonvyre_ffv_cmn_t* me, apmi_stream_data_t* input[],
                                       apmi_stream_data_t* output[]);
apmi_result_t apmi_sonvyre_ffv_cmn_gen_far_zeroes(apmi_sonvyre_ffv_cmn_t* me, uint32_t samples);
apmi_result_t apmi_sonvyre_ffv_cmn_propagate_metadata(apmi_sonvyre_ffv_cmn_t* me,
                                                      apmi_stream_data_t* input[],
                                                      apmi_stream_data_t* output[],
                                                      uint32_t length);

void apmi_sonvyre_ffv_cmn_send_events(apmi_sonvyre_ffv_cmn_t* me);
uint32_t apmi_sonvyre_ffv_cmn_get_kpps_delay(apmi_sonvyre_ffv_cmn_t* me, uint32_t* delay,
                                             uint32_t* kpps);
void apmi_sonvyre_ffv_cmn_get_bw(apmi_sonvyre_ffv_cmn_t* me, uint32_t* bandwidth);

void sonvyre_ffv_cmn_update_rtm_parameters(apmi_sonvyre_ffv_cmn_t* me);
void sonvyre_ffv_cmn_log_rtm_data(apmi_sonvyre_ffv_cmn_t* me);
void sonvyre_ffv_cmn_log_rtm_pcm_data(const apmi_sonvyre_ffv_media_fmt_t* format,
                                      const apmi_stream_data_t* stream, uint32_t tap_id,
                                      const apmi_sonvyre_rtm_params_t* rtm,
                                      uint32_t module_instance_id);

extern const uint32_t apmi_sonvyre_ffv_cmn_kpps_table[6];
extern const uint32_t apmi_sonvyre_ffv_cmn_delay_table[9];

#ifdef __cplusplus
}  // extern "C"
static_assert(sizeof(apmi_sonvyre_ffv_media_fmt_t) == 40, "variant media format is 40 bytes");
#endif

#endif  // VOICE_APMI_SONVYRE_FFV_CMN_H_
