// The common adapter of the voice modules: the record every module instance
// embeds after its module table, and the operations that create and reset the
// algorithm library, check media formats and ports, route parameters, raise
// load/delay/bandwidth events, support the frame process and write monitor
// records to the data log.
#ifndef VOICE_APMI_SONVYRE_CMN_H_
#define VOICE_APMI_SONVYRE_CMN_H_

#include <stdint.h>

#include "trfw/apmi.h"
#include "trfw/npx_util.h"
#include "voice/sonvyre_lib_api.h"

#ifdef __cplusplus
extern "C" {
#endif

#define APMI_SONVYRE_MAX_MONITOR 13
#define APMI_SONVYRE_NUM_PORT_IDS 6
#define APMI_SONVYRE_MAX_NEAR_CH 4

// Port ids of every voice module (index into the port index map).
#define APMI_SONVYRE_PORT_PRIMARY_OUT 1
#define APMI_SONVYRE_PORT_NEAR_IN 2
#define APMI_SONVYRE_PORT_LEC_OUT 3
#define APMI_SONVYRE_PORT_FAR_IN 4
#define APMI_SONVYRE_PORT_NR_OUT 5

// Module ids.
#define APMI_SONVYRE_RORIRA_V2_MODULE_ID 0x07001031u
#define APMI_SONVYRE_EF_MODULE_ID 0x07001033u
#define APMI_SONVYRE_PRO_VC_MODULE_ID 0x07001034u
#define APMI_SONVYRE_BS_MODULE_ID 0x0700103Du
#define APMI_SONVYRE_PRO_VR_MODULE_ID 0x0700103Eu
#define APMI_SONVYRE_SM_SB_MODULE_ID 0x0700103Fu
#define APMI_SONVYRE_NN_MODULE_ID 0x070010A3u
#define APMI_SONVYRE_NN_NS_MODULE_ID 0x070010D9u

// Framework parameter ids the adapter handles itself.
#define APMI_SONVYRE_PARAM_ENABLE 0x08001026u
#define APMI_SONVYRE_PARAM_RTM_LOGGING 0x080010A6u
#define APMI_SONVYRE_PARAM_RTM_PCM 0x080010A7u
#define APMI_SONVYRE_PARAM_AEC_MONITOR 0x080010B0u
#define APMI_SONVYRE_PARAM_MUTE_MONITOR 0x080010ADu
#define APMI_SONVYRE_PARAM_GLOBAL_EFFECT 0x080010BBu
#define APMI_SONVYRE_PARAM_RESET_EVENT 0x080010BEu
#define APMI_SONVYRE_PARAM_MLA_USAGE 0x080011DFu
#define APMI_SONVYRE_PARAM_DATA_MARKER 0x0A001020u
#define APMI_SONVYRE_PARAM_PORT_OPERATION 0x0A001031u
#define APMI_SONVYRE_FWK_EXTN_ID 0x0A00101Eu
#define APMI_SONVYRE_INTF_EXTN_A 0x0A00101Fu
#define APMI_SONVYRE_INTF_EXTN_B 0x0A001023u

// Data-log taps.
#define APMI_SONVYRE_TAP_NEAR_IN 0x10F60u
#define APMI_SONVYRE_TAP_FAR_IN 0x10F61u
#define APMI_SONVYRE_TAP_PRIMARY_OUT 0x10F62u
#define APMI_SONVYRE_TAP_RECORD 0x10F67u

#define APMI_SONVYRE_LOGGING_DEFAULT 0xFFFFu
#define APMI_SONVYRE_BANDWIDTH 57671680u

typedef uint32_t apmi_sonvyre_event_id_t;
typedef struct apmi_sonvyre_event_info_t {
  uint32_t reserved;
  uint32_t param_id;
} apmi_sonvyre_event_info_t;
typedef apmi_result_t (*apmi_sonvyre_cb_fn_t)(void* context, apmi_sonvyre_event_id_t event_id,
                                              apmi_sonvyre_event_info_t* event_info);

typedef struct apmi_sonvyre_rtm_params_t {
  uint32_t frame_counter;
  uint32_t period;
  uint32_t state_size;
  uint32_t mute_det_size;
  uint32_t aec_size;
  uint32_t log_id;
  uint32_t log_code;
  uint16_t logging_enable;
  uint16_t reserved;
} apmi_sonvyre_rtm_params_t;

typedef struct apmi_sonvyre_mem_t {
  void* ptr;
  uint32_t size;
} apmi_sonvyre_mem_t;

// Mute-detection and microphone-break values as the library reports them
// (0x1012): w2 is the microphone-break value, w5 the mute-detection value.
#define APMI_SONVYRE_MUTE_VALUES 6

// Runs of fields that the common record and the SM SB variant share, in
// the order both keep them.
#define APMI_SONVYRE_SHARED_LIB_FIELDS \
  void* lib_mem;                       \
  void* in_desc;                       \
  void* out_desc;                      \
  void* static_cfg_ptr;                \
  int32_t static_cfg_id;               \
  uint32_t static_cfg_size;

#define APMI_SONVYRE_SHARED_STATE_FIELDS          \
  uint32_t heap_id;                               \
  apmi_event_cb_info_t event_cb;                  \
  uint32_t enabled;                               \
  uint32_t last_delay;                            \
  uint32_t last_kpps;                             \
  uint32_t last_bw;                               \
  void* cb_context;                               \
  apmi_sonvyre_cb_fn_t cb;                        \
  int32_t port_index[APMI_SONVYRE_NUM_PORT_IDS];  \
  uint8_t num_open_in;                            \
  uint8_t num_open_out;                           \
  uint16_t num_near_ch;                           \
  uint8_t ch_map[APMI_SONVYRE_MAX_NEAR_CH];       \
  uint32_t supported_event_id;                    \
  uint8_t event_registered;                       \
  uint32_t frame_ms;                              \
  apmi_sonvyre_rtm_params_t rtm;                  \
  uint16_t mute_values[APMI_SONVYRE_MUTE_VALUES]; \
  apmi_sonvyre_mem_t far_zero;                    \
  module_cmn_md_list_t* held_md[2];               \
  apmi_metadata_handler_t md_handler;             \
  int32_t global_effect;                          \
  uint8_t lib_initialized;                        \
  uint8_t near_fmt_received;                      \
  uint8_t far_fmt_received;                       \
  uint8_t reset_pending;

typedef struct apmi_sonvyre_cmn_t {
  const sonvyre_lib_api_t* lib_api;
  void* lib_handle;
  uint32_t mem_req[4];
  uint32_t data_mem_req;
  apmi_sonvyre_mem_t data_mem;
  uint32_t scratch_mem_req;
  apmi_sonvyre_mem_t scratch_mem;
  sonvyre_io_cfg_t io_cfg;
  APMI_SONVYRE_SHARED_LIB_FIELDS
  uint32_t monitor_fw_ids[APMI_SONVYRE_MAX_MONITOR];
  int32_t monitor_lib_ids[APMI_SONVYRE_MAX_MONITOR];
  int32_t monitor_size_ids[APMI_SONVYRE_MAX_MONITOR];
  int16_t monitor_count;
  uint32_t module_id;
  uint32_t module_instance_id;
  uint32_t log_id;
  uint32_t log_mask;
  uint32_t model_size;
  uint32_t num_in_ports;
  uint32_t num_out_ports;
  apmi_data_format_struct_t in_fmt[2];
  apmi_data_format_struct_t out_fmt[3];
  APMI_SONVYRE_SHARED_STATE_FIELDS
  uint8_t accel_usage;
  uint8_t model_loaded;
  npx_util_handle_t* accel_handle;
} apmi_sonvyre_cmn_t;

// Lifetime.
apmi_result_t apmi_sonvyre_cmn_init(apmi_sonvyre_cmn_t* me, apmi_proplist_t* init_props);
apmi_result_t apmi_sonvyre_cmn_data_init(apmi_sonvyre_cmn_t* me);
apmi_result_t apmi_sonvyre_cmn_algo_reset(apmi_sonvyre_cmn_t* me);
void apmi_sonvyre_cmn_enable_disable_module(apmi_sonvyre_cmn_t* me, uint32_t enable);
void apmi_sonvyre_cmn_destroy_lib(apmi_sonvyre_cmn_t* me);
apmi_result_t apmi_sonvyre_cmn_flush_md_list(apmi_sonvyre_cmn_t* me, module_cmn_md_list_t** head);

// Properties.
apmi_result_t apmi_sonvyre_cmn_get_properties(apmi_sonvyre_cmn_t* me, apmi_proplist_t* props,
                                              uint32_t instance_size, uint32_t stack_size);
apmi_result_t apmi_sonvyre_cmn_set_properties(apmi_sonvyre_cmn_t* me, apmi_proplist_t* props);
apmi_result_t apmi_sonvyre_cmn_set_channel_mapping(apmi_sonvyre_cmn_t* me, uint32_t port_index,
                                                   const apmi_data_format_struct_t* format);
void apmi_sonvyre_cmn_raise_output_media_fmt_event(apmi_sonvyre_cmn_t* me);

// Parameters.
apmi_result_t apmi_sonvyre_cmn_set_param(apmi_sonvyre_cmn_t* me, uint32_t param_id,
                                         apmi_port_info_t* port_info, apmi_buf_t* params,
                                         int32_t lib_param_id);
apmi_result_t apmi_sonvyre_cmn_get_param(apmi_sonvyre_cmn_t* me, uint32_t param_id,
                                         apmi_port_info_t* port_info, apmi_buf_t* params,
                                         int32_t lib_param_id);

// Frame support.
void apmi_sonvyre_cmn_check_push_eos_zeros(apmi_sonvyre_cmn_t* me, apmi_stream_data_t* near,
                                           uint32_t* near_samples, uint32_t* near_bytes);
apmi_result_t apmi_sonvyre_cmn_gen_far_zeroes(apmi_sonvyre_cmn_t* me, uint32_t samples);
void apmi_sonvyre_cmn_post_process(apmi_sonvyre_cmn_t* me, apmi_stream_data_t* input[],
                                   apmi_stream_data_t* output[]);
apmi_result_t apmi_sonvyre_cmn_propagate_metadata(apmi_sonvyre_cmn_t* me,
                                                  apmi_stream_data_t* input[],
                                                  apmi_stream_data_t* output[], uint32_t input_len,
                                                  uint32_t output_len);
apmi_result_t apmi_sonvyre_cmn_drop_all_md(apmi_sonvyre_cmn_t* me, apmi_stream_data_t* input[]);
apmi_result_t apmi_sonvyre_cmn_destroy_md_list(apmi_sonvyre_cmn_t* me, module_cmn_md_list_t** head);

// Load, delay and bandwidth.
void apmi_sonvyre_cmn_send_events(apmi_sonvyre_cmn_t* me);
uint32_t apmi_sonvyre_cmn_get_kpps_delay(apmi_sonvyre_cmn_t* me, uint32_t* delay, uint32_t* kpps);
void apmi_sonvyre_cmn_get_bw(apmi_sonvyre_cmn_t* me, uint32_t* bandwidth);
apmi_result_t apmi_sonvyre_nn_ns_raise_process_event(apmi_sonvyre_cmn_t* me);

// Monitor logging.
void sonvyre_cmn_update_rtm_parameters(apmi_sonvyre_cmn_t* me);
void sonvyre_cmn_log_rtm_data(apmi_sonvyre_cmn_t* me);
void sonvyre_cmn_log_rtm_data_2(apmi_sonvyre_cmn_t* me);
// The PRO VC and PRO VR modules' extra per-frame monitor record.
void sonvyre_pro_vc_update_rtm_parameters(apmi_sonvyre_cmn_t* me);
void sonvyre_cmn_log_rtm_pcm_data(const apmi_data_format_struct_t* format,
                                  const apmi_stream_data_t* stream, uint32_t tap_id,
                                  const apmi_sonvyre_rtm_params_t* rtm,
                                  uint32_t module_instance_id);

extern const uint32_t apmi_sonvyre_cmn_kpps_table[57];
extern const uint32_t apmi_sonvyre_cmn_delay_table[9];

#ifdef __cplusplus
}  // extern "C"
static_assert(sizeof(apmi_prop_t) == 24, "property is 24 bytes");
static_assert(sizeof(apmi_data_format_struct_t) == 52, "media format record is 52 bytes");
static_assert(sizeof(apmi_event_cb_info_t) == 8, "event-callback record is 8 bytes");
static_assert(sizeof(apmi_metadata_handler_t) == 32, "metadata handler record is 32 bytes");
#endif

#endif  // VOICE_APMI_SONVYRE_CMN_H_
