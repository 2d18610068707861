// Fuzz target: parameter and property payloads from the framework, as the EF,
// NN, SM SB, RORIRA V2 and BS modules parse them, each followed by one frame (the
// modules run their libraries: tuning records, then their frame chains). Input: module
// (byte 0), operation (byte 1), id choice (byte 2), then the payload, placed
// so that any read past it faults.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "voice/apmi_sonvyre_cmn.h"
#include "voice/vx_harness.h"
#include "voice/vx_module_entries.h"

namespace {

using vx::testing::Bytes;
using vx::testing::GuardedPayload;
using vx::testing::Session;
using vx::testing::Stream;

// Parameters parsed by the adapter or a front end, and tuning ids that go to
// the library. The metadata-handler parameter is left out: it carries
// function pointers the framework vouches for.
constexpr uint32_t kParams[] = {
    APMI_SONVYRE_PARAM_ENABLE,
    APMI_SONVYRE_PARAM_RTM_LOGGING,
    APMI_SONVYRE_PARAM_GLOBAL_EFFECT,
    APMI_SONVYRE_PARAM_PORT_OPERATION,
    APMI_SONVYRE_PARAM_MLA_USAGE,
    0x080011D8,
    0x080011D4,
    0x0800106E,
    0x080011CE,
    0x08001086,
};
// The RORIRA V2 module's tuning records and monitor records.
constexpr uint32_t kRoriraParams[] = {
    0x0800107C,
    0x0800107D,
    0x0800107E,
    0x0800107F,
    0x08001083,
    0x080010A8,
    0x080010A9,
    0x080010AA,
    0x080010AB,
    0x080010AC,
    0x080010B4,
    0x080010BB,
    APMI_SONVYRE_PARAM_ENABLE,
    APMI_SONVYRE_PARAM_GLOBAL_EFFECT,
};
constexpr uint32_t kRoriraGetParams[] = {0x08001080, 0x08001081, 0x08001082, 0x08001084,
                                         0x080010AD, 0x080010AE, 0x080010B0, 0x080010B1,
                                         0x080010B2, 0x0800107C, 0x0800107F};
// The SM SB module's tuning records (each reaches the library, which then
// lays its data memory out afresh) and its monitor records.
constexpr uint32_t kSmsbParams[] = {
    0x08001086,
    0x08001087,
    0x08001088,
    0x0800108F,
    0x080010A0,
    0x080010A8,
    0x080010A9,
    0x080010AB,
    0x080010AC,
    0x080010E4,
    0x080011A1,
    0x080011DE,
    APMI_SONVYRE_PARAM_ENABLE,
    APMI_SONVYRE_PARAM_GLOBAL_EFFECT,
};
constexpr uint32_t kSmsbGetParams[] = {0x080010E3, 0x080010E5, 0x080010E6, 0x080010B1,
                                       0x080010AD, 0x0800108D, 0x08001098, 0x08001090,
                                       0x080010B2, 0x08001087, 0x080010E4};
// The BS module's tuning blocks (each reaches the library, which applies
// the staged tuning at the next size query and lays its data memory out
// afresh) and its status records.
constexpr uint32_t kBsParams[] = {
    0x080010C5,
    0x080010C6,
    0x080010C7,
    0x080010C8,
    APMI_SONVYRE_PARAM_ENABLE,
    APMI_SONVYRE_PARAM_GLOBAL_EFFECT,
};
constexpr uint32_t kBsGetParams[] = {0x080010C5, 0x080010C6, 0x080010C7, 0x080010C8,
                                     0x080010C9, 0x080010CA, 0x080010AF, 0x0800108D,
                                     0x080010AD, 0x080010AE, 0x080010B0};
constexpr uint32_t kGetParams[] = {APMI_SONVYRE_PARAM_ENABLE, APMI_SONVYRE_PARAM_RTM_LOGGING,
                                   0x080010AD, 0x0800106E, 0x080010E3};
constexpr uint32_t kProps[] = {
    APMI_PROP_ID_PORT_NUMBERS,
    APMI_PROP_ID_INPUT_MEDIA_FORMAT,
    APMI_PROP_ID_MODULE_INSTANCE,
    APMI_PROP_ID_LOGGING_INFO,
    APMI_PROP_ID_REGISTER_EVENT,
    APMI_PROP_ID_ALGORITHMIC_RESET,
    APMI_PROP_ID_HEAP_ID,
    APMI_PROP_ID_INTF_EXTENSIONS,
    APMI_PROP_ID_PORT_DATA_THRESHOLD,
    APMI_PROP_ID_OUTPUT_MEDIA_FORMAT,
    APMI_PROP_ID_0X30003,
};

struct Module {
  apmi_init_fn_t init;
  uint32_t size;
  uint32_t near_channels;
  uint32_t format_size;
};
constexpr Module kModules[] = {{apmi_sonvyre_ef_init, 1232, 2, 52},
                               {apmi_sonvyre_nn_init, 824, 1, 52},
                               {apmi_sm_sonvyre_sb_init, 724, 1, 40},
                               {apmi_rorira_v2_init, 816, 1, 52},
                               {apmi_sonvyre_bs_init, 1220, 2, 52}};
constexpr size_t kSmsb = 2;
constexpr size_t kRorira = 3;
constexpr size_t kBs = 4;

Session& Running(size_t m) {
  static std::unique_ptr<Session> sessions[std::size(kModules)];
  if (!sessions[m]) {
    sessions[m] = std::make_unique<Session>(kModules[m].init, kModules[m].size);
    sessions[m]->Init();
    sessions[m]->Start(16000, kModules[m].near_channels, true, 3, kModules[m].format_size);
  }
  return *sessions[m];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  size_t m = data[0] % std::size(kModules);
  Session& s = Running(m);
  GuardedPayload payload(Bytes(data + 3, data + size));
  apmi_buf_t buf = payload.Buf();
  apmi_t* me = s.me();
  switch (data[1] % 4) {
    case 0:
      me->vtbl_ptr->set_param(me,
                              m == kRorira ? kRoriraParams[data[2] % std::size(kRoriraParams)]
                              : m == kSmsb ? kSmsbParams[data[2] % std::size(kSmsbParams)]
                              : m == kBs   ? kBsParams[data[2] % std::size(kBsParams)]
                                           : kParams[data[2] % std::size(kParams)],
                              nullptr, &buf);
      break;
    case 1: {
      apmi_port_info_t info{
          1, static_cast<uint8_t>(data[2] >> 7), {0, 0}, static_cast<uint32_t>((data[2] >> 4) & 3)};
      me->vtbl_ptr->get_param(me,
                              m == kRorira ? kRoriraGetParams[data[2] % std::size(kRoriraGetParams)]
                              : m == kSmsb ? kSmsbGetParams[data[2] % std::size(kSmsbGetParams)]
                              : m == kBs   ? kBsGetParams[data[2] % std::size(kBsGetParams)]
                                           : kGetParams[data[2] % std::size(kGetParams)],
                              &info, &buf);
      break;
    }
    default: {
      apmi_prop_t prop{};
      prop.id = kProps[data[2] % std::size(kProps)];
      prop.param_buf = buf;
      prop.port_info = {
          1, static_cast<uint8_t>(data[1] >> 7), {0, 0}, static_cast<uint32_t>((data[1] >> 4) & 3)};
      apmi_proplist_t list{1, &prop};
      if (data[1] % 4 == 2) {
        me->vtbl_ptr->set_properties(me, &list);
      } else {
        me->vtbl_ptr->get_properties(me, &list);
      }
      break;
    }
  }
  // One frame on whatever configuration that left.
  Stream near(4, 960), far(2, 960), primary(1, 960), lec(1, 960), nr(1, 960);
  near.Ramp(320);
  far.Ramp(320);
  s.Process(&near, &far, &primary, &lec, &nr);
  trfw::ClearLogs();
  trfw::ClearDataLog();
  return 0;
}
