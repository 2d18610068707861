// Defines a voice module's module table, its exported entry points and its
// parameter map from a descriptor, all by the module's own names
// (prefix_process, prefix_init, prefix_map_pid, ...).
#ifndef VOICE_VX_MODULE_H_
#define VOICE_VX_MODULE_H_

#include "voice/vx_frontend.h"

// Texts of a module's frame process, from its tag.
#define VX_FRAME_TEXTS(tag, near_prefix)                                            \
  tag " : Insufficient Primary output buffer size received %u. debug counter = %u", \
      tag " : Insufficient LEC output buffer size received %u. debug counter = %u", \
      tag " : Insufficient NR output buffer size received %u. debug counter = %u",  \
      near_prefix tag " processing near_samples %d",                                \
      tag " module requires same number of samples at near (%d) and far (%d)"

// Texts of the parameter acceptance test, from the module's parameter tag.
#define VX_PARAM_TEXTS(tag)                           \
  tag " set_param :: Param ID (0x%lx) not supported", \
      tag " get_param :: Param ID (0x%lx) not supported with lib initialized as (%d)"

#define VX_BAD_PARAM_POINTER "FAILED received bad property pointer for param_id property, 0x%lx"

// The log unit of a module's front end, with its fallback formatter.
#define VX_DEFINE_MODULE_UNIT(prefix)               \
  VX_DEFINE_LOG_FALLBACK(prefix##_log, #prefix, -1) \
  constexpr ::vx::LogUnit prefix##_unit{#prefix, &prefix##_log};

// A module's descriptor, from its tables kPids and kLib, its monitor lists
// and its constants; the texts follow as the last arguments.
#define VX_MODULE_DESC(prefix, kind, module_id, instance_size, stack_size, frame_ms, has_static, \
                       static_word, near_ptrs, monitor_ids, monitor_sizes, ...)                  \
  ::vx::fe::ModuleDesc {                                                                         \
    ::vx::fe::Kind::kind, module_id, instance_size, stack_size, frame_ms, &prefix##_vtbl, &kLib, \
        &prefix##_cb_func, kPids, std::size(kPids),                                              \
        {monitor_ids, monitor_sizes, static_cast<int16_t>(std::size(monitor_ids))}, has_static,  \
        static_word, near_ptrs, &prefix##_unit, {                                                \
      __VA_ARGS__                                                                                \
    }                                                                                            \
  }

// What a module's tables and descriptor need first: its log unit and the
// declarations of its module table and callback.
#define VX_MODULE_PROLOGUE(prefix) \
  VX_DEFINE_MODULE_UNIT(prefix)    \
  VX_DECLARE_MODULE_TABLE(prefix)

// Declarations the descriptor needs before the table is defined.
#define VX_DECLARE_MODULE_TABLE(prefix)                                                \
  extern "C" apmi_result_t prefix##_cb_func(void* context, apmi_sonvyre_event_id_t id, \
                                            apmi_sonvyre_event_info_t* info);          \
  extern const apmi_vtbl_t prefix##_vtbl;

// The six operations of the module table, its callback and its parameter map.
#define VX_DEFINE_MODULE_TABLE(prefix, desc)                                                 \
  extern "C" apmi_result_t prefix##_process(apmi_t* me, apmi_stream_data_t* in[],            \
                                            apmi_stream_data_t* out[]) {                     \
    return ::vx::fe::Process(desc, me, in, out);                                             \
  }                                                                                          \
  extern "C" apmi_result_t prefix##_end(apmi_t* me) { return ::vx::fe::End(desc, me); }      \
  extern "C" apmi_result_t prefix##_set_param(apmi_t* me, uint32_t id, apmi_port_info_t* pi, \
                                              apmi_buf_t* params) {                          \
    return ::vx::fe::SetParam(desc, me, id, pi, params);                                     \
  }                                                                                          \
  extern "C" apmi_result_t prefix##_get_param(apmi_t* me, uint32_t id, apmi_port_info_t* pi, \
                                              apmi_buf_t* params) {                          \
    return ::vx::fe::GetParam(desc, me, id, pi, params);                                     \
  }                                                                                          \
  extern "C" apmi_result_t prefix##_set_properties(apmi_t* me, apmi_proplist_t* props) {     \
    return ::vx::fe::SetProperties(desc, me, props);                                         \
  }                                                                                          \
  extern "C" apmi_result_t prefix##_get_properties(apmi_t* me, apmi_proplist_t* props) {     \
    return ::vx::fe::GetProperties(desc, me, props);                                         \
  }                                                                                          \
  const apmi_vtbl_t prefix##_vtbl = {&prefix##_process,        &prefix##_end,                \
                                     &prefix##_set_param,      &prefix##_get_param,          \
                                     &prefix##_set_properties, &prefix##_get_properties};    \
  VX_EXPORT apmi_result_t prefix##_cb_func(void* context, apmi_sonvyre_event_id_t id,        \
                                           apmi_sonvyre_event_info_t* info) {                \
    return ::vx::fe::CbFunc(desc, context, id, info);                                        \
  }                                                                                          \
  extern "C" int32_t prefix##_map_pid(uint32_t id) { return ::vx::fe::MapPid(desc, id); }    \
  extern "C" int32_t prefix##_is_pid_supported(uint32_t id, bool is_set, bool initialised) { \
    return ::vx::fe::IsPidSupported(desc, id, is_set, initialised) ? 1 : 0;                  \
  }

// The two other exported entry points of a module.
#define VX_DEFINE_MODULE_ENTRIES(prefix, desc)                                        \
  VX_EXPORT apmi_result_t prefix##_get_static_properties(apmi_proplist_t* init_props, \
                                                         apmi_proplist_t* props) {    \
    return ::vx::fe::GetStaticProperties(desc, props);                                \
  }                                                                                   \
  VX_EXPORT apmi_result_t prefix##_init(apmi_t* me, apmi_proplist_t* init_props) {    \
    return ::vx::fe::Init(desc, me, init_props);                                      \
  }

#endif  // VOICE_VX_MODULE_H_
