// Module interface of the audio DSP framework: the records a voice module
// receives (property lists, stream data, metadata lists, media formats) and the
// common helpers it calls to answer basic properties and raise events.
#ifndef TRFW_APMI_H_
#define TRFW_APMI_H_

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Result bit flags; the results of the items of one property list are OR-ed.
typedef uint32_t apmi_result_t;
#define APMI_EOK 0u
#define APMI_EFAILED 1u
#define APMI_EBADPARAM 2u
#define APMI_EUNSUPPORTED 4u
#define APMI_ENOMEMORY 8u
#define APMI_ENEEDMORE 16u
#define APMI_ENOTREADY 32u

typedef struct apmi_buf_t {
  int8_t* data_ptr;
  uint32_t actual_data_len;
  uint32_t max_data_len;
} apmi_buf_t;

typedef struct apmi_port_info_t {
  uint8_t is_valid;
  uint8_t is_input_port;
  uint8_t reserved[2];
  uint32_t port_index;
} apmi_port_info_t;

typedef struct apmi_prop_t {
  uint32_t id;
  apmi_buf_t param_buf;
  apmi_port_info_t port_info;
} apmi_prop_t;

typedef struct apmi_proplist_t {
  uint32_t props_num;
  apmi_prop_t* prop_ptr;
} apmi_proplist_t;

// Property ids.
#define APMI_PROP_ID_INSTANCE_MEMORY 0x0u  // word: instance bytes
#define APMI_PROP_ID_STACK_SIZE 0x1u       // word: stack bytes
#define APMI_PROP_ID_RESERVED_2 0x2u
#define APMI_PROP_ID_FWK_EXTENSIONS 0x3u      // count, then the extension ids
#define APMI_PROP_ID_IS_INPLACE 0x4u          // word
#define APMI_PROP_ID_DATA_BUFFERING 0x5u      // word
#define APMI_PROP_ID_METADATA_SIZE 0x6u       // word
#define APMI_PROP_ID_INTF_EXTENSIONS 0x7u     // count, then 20-byte entries
#define APMI_PROP_ID_EVENT_CALLBACK 0x10001u  // apmi_event_cb_info_t
#define APMI_PROP_ID_PORT_NUMBERS 0x10002u    // input ports, output ports
#define APMI_PROP_ID_HEAP_ID 0x10003u         // word
#define APMI_PROP_ID_INPUT_MEDIA_FORMAT 0x10008u
#define APMI_PROP_ID_MODULE_INSTANCE 0x10009u  // module id, instance id
#define APMI_PROP_ID_LOGGING_INFO 0x1000Au     // log id, log mask
#define APMI_PROP_ID_ALGORITHMIC_RESET 0x20001u
#define APMI_PROP_ID_REGISTER_EVENT 0x20003u  // event id, registration byte
#define APMI_PROP_ID_PORT_DATA_THRESHOLD 0x30002u
#define APMI_PROP_ID_0X30003 0x30003u
#define APMI_PROP_ID_OUTPUT_MEDIA_FORMAT 0x40003u

// One media format, 52 bytes: nine words and up to eight 16-bit channel types.
#define APMI_MAX_CHANNEL_TYPES 8
typedef struct apmi_data_format_struct_t {
  uint32_t data_format;  // 0 = PCM
  uint32_t minor_version;
  uint32_t bitstream_format;
  uint32_t num_channels;
  uint32_t bits_per_sample;
  uint32_t q_factor;
  uint32_t sampling_rate;
  uint32_t data_is_signed;
  uint32_t data_interleaving;
  uint16_t channel_type[APMI_MAX_CHANNEL_TYPES];
} apmi_data_format_struct_t;
#define APMI_MEDIA_FMT_HEADER_BYTES 36u

// Events raised through the event-callback record the framework hands over.
#define APMI_EVENT_KPPS 1u
#define APMI_EVENT_ALGO_DELAY 2u
#define APMI_EVENT_PROCESS_CHECK 3u
#define APMI_EVENT_BANDWIDTH 4u
#define APMI_EVENT_PORT_DATA_THRESHOLD 5u
#define APMI_EVENT_OUTPUT_MEDIA_FORMAT 6u

typedef struct apmi_event_info_t {
  uint32_t event_id;
  uint32_t value;  // KPPS, delay in us, process flag, data bandwidth, threshold bytes
  uint32_t code;   // code bandwidth
  uint32_t is_input_port;
  uint32_t port_index;
  const void* media_format;  // output media format events
  uint32_t media_format_size;
} apmi_event_info_t;

typedef apmi_result_t (*apmi_event_cb_fn_t)(void* context, const apmi_event_info_t* event);

typedef struct apmi_event_cb_info_t {
  apmi_event_cb_fn_t event_cb;
  void* cb_context;
} apmi_event_cb_info_t;

// Metadata: doubly linked nodes; an object's first word is its metadata id and
// its fifth word a sample offset.
#define APMI_MD_ID_EOS 1u
typedef struct module_cmn_md_list_t {
  void* obj_ptr;
  struct module_cmn_md_list_t* next_ptr;
  struct module_cmn_md_list_t* prev_ptr;
} module_cmn_md_list_t;

typedef struct module_cmn_md_t {
  uint32_t metadata_id;
  uint32_t flags;
  uint32_t actual_size;
  uint32_t max_size;
  uint32_t offset;  // samples
  uint32_t payload[3];
} module_cmn_md_t;

// Stream data flags.
#define APMI_FLAG_TIMESTAMP_VALID 0x1u
#define APMI_FLAG_END_OF_FRAME 0x2u
#define APMI_FLAG_END_OF_STREAM 0x4u
#define APMI_FLAG_VERSION_SHIFT 7u
#define APMI_FLAG_VERSION_MASK (3u << APMI_FLAG_VERSION_SHIFT)
#define APMI_STREAM_VERSION_METADATA 1u

typedef struct apmi_stream_data_t {
  uint32_t flags;
  int64_t timestamp;
  uint32_t bufs_num;
  apmi_buf_t* buf_ptr;
  module_cmn_md_list_t* metadata_list_ptr;
} apmi_stream_data_t;

// Lengths handed to the metadata handler's propagate operation.
typedef struct apmi_md_len_rec_t {
  uint32_t data_format;
  uint32_t length;
  uint32_t input_length;
  uint32_t reserved;
  uint32_t bits_per_sample;
  uint32_t sample_rate;
} apmi_md_len_rec_t;

typedef apmi_result_t (*apmi_md_destroy_fn_t)(void* context, module_cmn_md_list_t* node,
                                              bool is_dropped, module_cmn_md_list_t** head);
typedef apmi_result_t (*apmi_md_propagate_fn_t)(void* context, apmi_stream_data_t* input,
                                                apmi_stream_data_t* output,
                                                module_cmn_md_list_t** held_list,
                                                uint32_t algo_delay_us,
                                                const apmi_md_len_rec_t* rec_a,
                                                const apmi_md_len_rec_t* rec_b);

// Metadata handler record, 32 bytes as the framework sends it.
typedef struct apmi_metadata_handler_t {
  uint32_t version;
  void* context_ptr;
  apmi_md_destroy_fn_t metadata_destroy;
  apmi_md_propagate_fn_t metadata_propagate;
  uint32_t reserved[4];
} apmi_metadata_handler_t;

// A module instance starts with its table of six operations.
typedef struct apmi_t apmi_t;
typedef struct apmi_vtbl_t {
  apmi_result_t (*process)(apmi_t* me, apmi_stream_data_t* input[], apmi_stream_data_t* output[]);
  apmi_result_t (*end)(apmi_t* me);
  apmi_result_t (*set_param)(apmi_t* me, uint32_t param_id, apmi_port_info_t* port_info,
                             apmi_buf_t* params);
  apmi_result_t (*get_param)(apmi_t* me, uint32_t param_id, apmi_port_info_t* port_info,
                             apmi_buf_t* params);
  apmi_result_t (*set_properties)(apmi_t* me, apmi_proplist_t* props);
  apmi_result_t (*get_properties)(apmi_t* me, apmi_proplist_t* props);
} apmi_vtbl_t;
struct apmi_t {
  const apmi_vtbl_t* vtbl_ptr;
};

// Entry points a module deliverable exports.
typedef apmi_result_t (*apmi_get_static_properties_fn_t)(apmi_proplist_t* init_props,
                                                         apmi_proplist_t* props);
typedef apmi_result_t (*apmi_init_fn_t)(apmi_t* me, apmi_proplist_t* init_props);

typedef struct apmi_cmn_basic_prop_t {
  uint32_t instance_memory;
  uint32_t stack_size;
  uint32_t num_fwk_extns;
  const uint32_t* fwk_extn_ids;
  bool is_inplace;
  bool req_data_buffering;
  uint32_t max_metadata_size;
} apmi_cmn_basic_prop_t;

// Answers properties 0, 1, 3, 4, 5 and 6 of the list; others are left alone.
apmi_result_t apmi_cmn_get_basic_properties(apmi_proplist_t* props,
                                            const apmi_cmn_basic_prop_t* basic);
// Stores the heap id (property 0x10003) and the event callback (0x10001).
apmi_result_t apmi_cmn_set_basic_properties(apmi_proplist_t* props, uint32_t* heap_id,
                                            apmi_event_cb_info_t* event_cb, uint32_t flags);
void apmi_cmn_init_media_fmt_v2(apmi_data_format_struct_t* format);

apmi_result_t apmi_cmn_output_media_fmt_event_v2(const apmi_event_cb_info_t* cb, const void* format,
                                                 uint32_t is_input, uint32_t port_index);
apmi_result_t apmi_cmn_update_port_data_threshold_event(const apmi_event_cb_info_t* cb,
                                                        uint32_t bytes, uint32_t is_input,
                                                        uint32_t port_index);
apmi_result_t apmi_cmn_update_kpps_event(const apmi_event_cb_info_t* cb, uint32_t kpps);
apmi_result_t apmi_cmn_update_algo_delay_event(const apmi_event_cb_info_t* cb, uint32_t delay_us);
apmi_result_t apmi_cmn_update_process_check_event(const apmi_event_cb_info_t* cb,
                                                  uint32_t process_flag);
apmi_result_t apmi_cmn_update_bandwidth_event(const apmi_event_cb_info_t* cb, uint32_t code_bw,
                                              uint32_t data_bw);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // TRFW_APMI_H_
