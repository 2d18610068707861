// The common adapter seen through real module front ends (EF, NN, ...) on
// their stand-in libraries, with a scriptable library where a failure is
// needed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "voice/apmi_sonvyre_cmn.h"
#include "voice/ef_lib.h"
#include "voice/nn_lib.h"
#include "voice/vx_fake_module.h"
#include "voice/vx_frontend.h"
#include "voice/vx_harness.h"
#include "voice/vx_module_entries.h"
#include "voice/vx_stub_lib.h"

// Fallback formatters of the adapter's log units (used when the SDK's
// DHP_debug_v2 is absent).
void apmi_sonvyre_utils_log(uint32_t level, uint32_t line, const char* format, ...);
void apmi_sonvyre_kpps_delay_log(uint32_t level, uint32_t line, const char* format, ...);

namespace {

using namespace vx::testing;  // NOLINT: the test tools

constexpr sonvyre_lib_api_t kEfLib = SONVYRE_LIB_API_TABLE(ef_lib);
constexpr sonvyre_lib_api_t kNnLib = SONVYRE_LIB_API_TABLE(nn_lib);

apmi_sonvyre_cmn_t& Cmn(Session& s) { return s.As<vx::fe::Instance>()->cmn; }
const vx::stub::State& Lib(Session& s) { return *vx::stub::StateOf(Cmn(s).lib_handle); }

class AdapterTest : public ::testing::Test {
 protected:
  void SetUp() override { trfw::ResetAll(); }
};

TEST_F(AdapterTest, FallbackFormattersFormatInto256BytesForDhpDebug) {
  std::string text(400, 'x');
  apmi_sonvyre_utils_log(DHP_LEVEL_HIGH, 77, "%s!", text.c_str());
  apmi_sonvyre_kpps_delay_log(DHP_LEVEL_LOW, 5, "kpps %d", 3);
  ASSERT_EQ(trfw::Logs().size(), 2u);
  EXPECT_EQ(trfw::Logs()[0].text, std::string(255, 'x'));
  EXPECT_EQ(trfw::Logs()[0].unit, "apmi_sonvyre_utils");
  EXPECT_EQ(trfw::Logs()[0].level, DHP_LEVEL_HIGH);
  EXPECT_EQ(trfw::Logs()[0].line, 77u);
  EXPECT_EQ(trfw::Logs()[1].text, "kpps 3");
  EXPECT_EQ(trfw::Logs()[1].level, DHP_LEVEL_ERROR);  // the load-and-delay unit's level
}

// ------------------------------------------------------------------ lifetime

struct CreateFailure {
  const char* name;
  int32_t get_mem_req;
  int32_t init;
  bool no_memory;
  bool static_cfg_fails;
  apmi_result_t result;
  const char* message;
};

class CreateLibTest : public ::testing::TestWithParam<CreateFailure> {};

TEST_P(CreateLibTest, FailsWithItsResultAndLeaksNothing) {
  trfw::ResetAll();
  const CreateFailure& c = GetParam();
  size_t live = trfw::LiveAllocations();
  apmi_sonvyre_cmn_t rec{};
  rec.lib_api = FakeLib::Install(&kNnLib);
  rec.module_id = APMI_SONVYRE_NN_MODULE_ID;
  uint32_t word = 0;
  rec.static_cfg_ptr = &word;
  rec.static_cfg_id = 19;
  rec.static_cfg_size = 4;
  FakeLib::Get().get_mem_req_result = c.get_mem_req;
  FakeLib::Get().init_result = c.init;
  if (c.static_cfg_fails) FakeLib::Get().fail_set[19] = 5;
  if (c.no_memory) trfw::FailAllocations(0, 1);
  PropList props;
  props.Add(APMI_PROP_ID_PORT_NUMBERS, Words(2, 3));
  EXPECT_EQ(apmi_sonvyre_cmn_init(&rec, props.get()), c.result);
  EXPECT_TRUE(trfw::HasLog(c.message));
  EXPECT_TRUE(trfw::HasLog("TqrA apmi Sonvyre cmn create lib FAILED with result " +
                           std::to_string(c.result)));
  apmi_sonvyre_cmn_destroy_lib(&rec);
  EXPECT_EQ(trfw::LiveAllocations(), live);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, CreateLibTest,
    ::testing::Values(CreateFailure{"GetMemReq", 1, 0, false, false, APMI_EFAILED,
                                    "apmi_sonvyre_cmn_create_lib failed during get req"},
                      CreateFailure{"NoMemory", 0, 0, true, false, APMI_ENOMEMORY,
                                    "apmi_sonvyre_cmn_create_lib failed, No memory available"},
                      CreateFailure{"Init", 0, 1, false, false, APMI_EFAILED,
                                    "apmi_sonvyre_cmn_create_lib failed during init"},
                      CreateFailure{
                          "StaticConfig", 0, 0, false, true, APMI_EFAILED,
                          "apmi_sonvyre_cmn_create_lib failed while setting static config"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AdapterTest, InitIgnoresUnsupportedPropertiesButNotBadOnes) {
  Session ok(apmi_sonvyre_ef_init, 1232);
  PropList extra;
  extra.Add(0x12345, Words(1));
  EXPECT_EQ(ok.Init(2, 3, &extra), APMI_EOK);
  EXPECT_TRUE(trfw::HasLog("Voice TqrA apmi Sonvyre cmn: Unsupported prop ID 12345"));

  Session bad(apmi_sonvyre_ef_init, 1232);
  EXPECT_EQ(bad.Init(3, 3), APMI_EBADPARAM);
  EXPECT_TRUE(trfw::HasLog("Error! incorrect number of input ( 3) or output ( 3) ports"));
  EXPECT_TRUE(trfw::HasLog("TqrA apmi Sonvyre cmn Init set properties FAILED with result 2"));
}

TEST_F(AdapterTest, AcceleratorHandleRefusedByTheLibraryFailsInitAndIsDestroyedOnce) {
  Session real(apmi_sonvyre_ef_init, 1232);
  ASSERT_EQ(real.Init(), APMI_EOK);
  Session s(apmi_sonvyre_ef_init, 1232);
  FakeModule fake(real, s);
  FakeLib::Get().fail_set[EF_LIB_PID_ACCEL_HANDLE] = 3;
  int created = trfw::Npx().created;
  int destroyed = trfw::Npx().destroyed;
  EXPECT_EQ(fake.Init(), APMI_EFAILED);
  EXPECT_TRUE(trfw::HasLog("APMI V2 RADU failed to set NPX handle"));
  EXPECT_EQ(trfw::Npx().created, created + 1);
  EXPECT_EQ(trfw::Npx().destroyed, destroyed + 1);
  EXPECT_EQ(s.As<vx::fe::Instance>()->accel_handle, nullptr);
  EXPECT_EQ(s.End(), APMI_EOK);
  EXPECT_EQ(trfw::Npx().destroyed, destroyed + 1);

  trfw::NpxFailCreate(true);
  Session none(apmi_sonvyre_ef_init, 1232);
  EXPECT_EQ(none.Init(), APMI_EFAILED);
  EXPECT_TRUE(trfw::HasLog("Sonvyre EF: Error in npx_util_create"));
}

TEST_F(AdapterTest, FailedDataInitDisablesUntilEnabledAgain) {
  Session s(apmi_sonvyre_ef_init, 1232);
  ASSERT_EQ(s.Init(), APMI_EOK);
  s.OpenPorts(true, 3);
  s.Enable(true);
  trfw::FailAllocations(0, 1);  // the data memory
  s.SetFormat(false, 16000, 2);
  EXPECT_TRUE(trfw::HasLog("apmi_sonvyre_allocate_mem failed due to no memory"));
  EXPECT_TRUE(trfw::HasLog("apmi_sonvyre_allocate_mem failed with result 8, disabling module"));
  EXPECT_EQ(Cmn(s).enabled, 0u);

  Stream near(2, 320), far(1, 320), primary(1, 320);
  near.Ramp(320);
  far.Ramp(320);
  EXPECT_EQ(s.Process(&near, &far, &primary), APMI_EOK);
  EXPECT_EQ(Lib(s).process_calls, 0u);  // copied through
  EXPECT_EQ(std::memcmp(primary.ch(0), near.ch(0), 640), 0);

  s.Enable(true);
  near.Ramp(320);
  far.Ramp(320);
  EXPECT_EQ(s.Process(&near, &far, &primary), APMI_EOK);
  EXPECT_EQ(Lib(s).process_calls, 1u);
}

TEST_F(AdapterTest, AlgorithmResetWithoutFormatResendsTheGlobalEffectOnly) {
  Session real(apmi_sonvyre_ef_init, 1232);
  ASSERT_EQ(real.Init(), APMI_EOK);
  Session s(apmi_sonvyre_ef_init, 1232);
  FakeModule fake(real, s);
  ASSERT_EQ(fake.Init(), APMI_EOK);
  ASSERT_EQ(s.SetParam(APMI_SONVYRE_PARAM_GLOBAL_EFFECT, Words(1)), APMI_EOK);
  PropList reset;
  reset.Add(APMI_PROP_ID_ALGORITHMIC_RESET, {});
  EXPECT_EQ(s.SetProps(reset), APMI_EOK);
  EXPECT_EQ(FakeLib::Get().Sets(SONVYRE_PID_GLOBAL_EFFECT), 2u);
  EXPECT_EQ(FakeLib::Get().Sets(SONVYRE_PID_IO_CFG), 0u);
  EXPECT_EQ(Cmn(s).data_mem.ptr, nullptr);
  EXPECT_EQ(Cmn(s).reset_pending, 0);
}

// ---------------------------------------------------------------- properties

TEST_F(AdapterTest, InputMediaFormats) {
  Session s(apmi_sonvyre_ef_init, 1232);
  ASSERT_EQ(s.Init(), APMI_EOK);
  s.OpenPorts(true, 3);

  EXPECT_EQ(s.SetFormat(false, 44100, 2), APMI_EBADPARAM);
  EXPECT_TRUE(trfw::HasLog("Error! Voice TqrA apmi Sonvyre cmn invalid sample rate 44100"));
  EXPECT_TRUE(
      trfw::HasLog("Error! TqrA apmi Sonvyre cmn invalid input media format for primary port"));
  EXPECT_EQ(Cmn(s).near_fmt_received, 0);

  // The near format before any far one gives the far port a one-channel copy.
  s.events.Clear();
  EXPECT_EQ(s.SetFormat(false, 16000, 2), APMI_EOK);
  EXPECT_EQ(Cmn(s).in_fmt[1].num_channels, 1u);
  EXPECT_EQ(Cmn(s).in_fmt[1].sampling_rate, 16000u);
  auto thresholds = s.events.Of(APMI_EVENT_PORT_DATA_THRESHOLD);
  ASSERT_EQ(thresholds.size(), 3u);
  EXPECT_EQ(thresholds[0].value, 1280u);  // near: 16 x 20 x 2 bytes x 2 channels
  EXPECT_EQ(thresholds[1].value, 640u);   // far
  EXPECT_EQ(thresholds[2].value, 640u);   // primary output
  EXPECT_EQ(thresholds[2].is_input, 0u);
  auto formats = s.events.Of(APMI_EVENT_OUTPUT_MEDIA_FORMAT);
  ASSERT_EQ(formats.size(), 3u);
  EXPECT_EQ(formats[2].port_index, 2u);
  ASSERT_EQ(formats[0].media_format.size(), 38u);
  EXPECT_EQ(WordAt(formats[0].media_format, 12), 1u);      // channels
  EXPECT_EQ(WordAt(formats[0].media_format, 20), 15u);     // Q factor
  EXPECT_EQ(WordAt(formats[0].media_format, 24), 16000u);  // rate
  EXPECT_EQ(WordAt(formats[0].media_format, 32), 2u);      // interleaving
  EXPECT_EQ(HalfAt(formats[0].media_format, 36), 1u);      // near's first channel type

  // The same format again: copied, no data initialisation, no events.
  size_t inits = trfw::CountLogs("TqrA apmi Sonvyre cmn Data Init Done");
  s.events.Clear();
  EXPECT_EQ(s.SetFormat(false, 16000, 2), APMI_EOK);
  EXPECT_EQ(trfw::CountLogs("TqrA apmi Sonvyre cmn Data Init Done"), inits);
  EXPECT_TRUE(s.events.events.empty());

  // Three far channels are accepted; the library hears of two.
  EXPECT_EQ(s.SetFormat(true, 16000, 3), APMI_EOK);
  EXPECT_TRUE(
      trfw::HasLog("Voice TqrA apmi Sonvyre cmn number of channels (3) for secondary port, "
                   "algo support upto stereo "));
  EXPECT_EQ(Lib(s).io.far_channels, 2u);
  EXPECT_EQ(Lib(s).io.near_channels, 2u);
  EXPECT_EQ(Lib(s).io.output_ports, 3u);
  EXPECT_EQ(Lib(s).io.mode, 2);

  // A far rate that differs from the near one is kept but starts nothing.
  s.events.Clear();
  EXPECT_EQ(s.SetFormat(true, 8000, 1), APMI_EOK);
  EXPECT_TRUE(
      trfw::HasLog("apmi_sonvyre_utils: near port and far port sampling rate not same! "
                   "invalidating the far port media fmt."));
  EXPECT_EQ(s.events.Count(APMI_EVENT_PORT_DATA_THRESHOLD), 0u);
}

struct Topology {
  uint32_t module_id;
  uint32_t channels;
  apmi_result_t result;
};

TEST_F(AdapterTest, NearChannelTopologiesPerModule) {
  const Topology cases[] = {
      {APMI_SONVYRE_RORIRA_V2_MODULE_ID, 1, 0}, {APMI_SONVYRE_RORIRA_V2_MODULE_ID, 2, 2},
      {APMI_SONVYRE_EF_MODULE_ID, 1, 2},        {APMI_SONVYRE_EF_MODULE_ID, 3, 0},
      {APMI_SONVYRE_EF_MODULE_ID, 4, 2},        {APMI_SONVYRE_BS_MODULE_ID, 2, 0},
      {APMI_SONVYRE_PRO_VC_MODULE_ID, 2, 2},    {APMI_SONVYRE_PRO_VC_MODULE_ID, 4, 0},
      {APMI_SONVYRE_PRO_VR_MODULE_ID, 5, 2},    {APMI_SONVYRE_NN_MODULE_ID, 2, 0},
      {APMI_SONVYRE_NN_MODULE_ID, 3, 2},        {APMI_SONVYRE_NN_NS_MODULE_ID, 1, 0},
      {APMI_SONVYRE_NN_NS_MODULE_ID, 2, 2},     {APMI_SONVYRE_SM_SB_MODULE_ID, 1, 2},
  };
  for (const Topology& t : cases) {
    apmi_sonvyre_cmn_t rec{};
    rec.module_id = t.module_id;
    rec.port_index[APMI_SONVYRE_PORT_NEAR_IN] = 0;
    Bytes payload = MediaFormat(16000, t.channels);
    apmi_data_format_struct_t fmt;
    std::memcpy(&fmt, payload.data(), sizeof(fmt));
    EXPECT_EQ(apmi_sonvyre_cmn_set_channel_mapping(&rec, 0, &fmt), t.result)
        << std::hex << t.module_id << " with " << t.channels;
    if (t.result == APMI_EOK) {
      EXPECT_EQ(rec.num_near_ch, t.channels);
      EXPECT_EQ(rec.ch_map[t.channels - 1], t.channels - 1);
      if (t.channels < 4) {
        EXPECT_EQ(rec.ch_map[t.channels], 255);
      }
    }
  }
  EXPECT_TRUE(trfw::HasLog(
      "ERROR !!! unrecognized topology for TqrA apmi Sonvyre cmn for Primary Port Config"));

  apmi_sonvyre_cmn_t rec{};
  rec.module_id = APMI_SONVYRE_EF_MODULE_ID;
  Bytes payload = MediaFormat(16000, 2, 52, 16, 0, 7);
  apmi_data_format_struct_t fmt;
  std::memcpy(&fmt, payload.data(), sizeof(fmt));
  EXPECT_EQ(apmi_sonvyre_cmn_set_channel_mapping(&rec, 0, &fmt), APMI_EUNSUPPORTED);
  fmt.channel_type[0] = 1;
  rec.port_index[APMI_SONVYRE_PORT_NEAR_IN] = -1;
  EXPECT_EQ(apmi_sonvyre_cmn_set_channel_mapping(&rec, 0, &fmt), APMI_EFAILED);
}

TEST_F(AdapterTest, PropertyQueries) {
  // Static: no instance.
  PropList st;
  st.Add(APMI_PROP_ID_PORT_DATA_THRESHOLD, {}, 0, true, 4)
      .Add(APMI_PROP_ID_INTF_EXTENSIONS, Words(2, 0x0A00101F, 0, 0, 0, 0, 0x12345, 0, 0, 0, 0))
      .Add(APMI_PROP_ID_0X30003, {}, -1, true, 4);
  EXPECT_EQ(apmi_sonvyre_cmn_get_properties(nullptr, st.get(), 1232, 50176), APMI_EBADPARAM);
  EXPECT_TRUE(trfw::HasLog("apmi_sonvyre_utils: get properties : invalid me_ptr"));
  Bytes ext = st.Payload(1);
  EXPECT_EQ(ext[8], 1);
  EXPECT_EQ(ext[28], 0);
  EXPECT_EQ(WordAt(st.Payload(2), 0), 32u);

  // An entry count that does not fit the payload, also when 4 + 20 x count
  // would wrap around.
  for (uint32_t count : {3u, 0x0CCCCCCDu}) {
    PropList bad;
    bad.Add(APMI_PROP_ID_INTF_EXTENSIONS, Words(count, 0x0A00101F, 0, 0, 0, 0, 1, 0, 0, 0, 0));
    EXPECT_EQ(apmi_sonvyre_cmn_get_properties(nullptr, bad.get(), 1232, 50176), APMI_ENEEDMORE);
  }
  EXPECT_TRUE(trfw::HasLog("apmi_sonvyre_utils: INTERFACE_EXTENSIONS invalid payload size 44"));

  Session s(apmi_sonvyre_ef_init, 1232);
  ASSERT_EQ(s.Init(), APMI_EOK);
  s.OpenPorts(true, 3);
  PropList before;
  before.Add(APMI_PROP_ID_PORT_DATA_THRESHOLD, {}, 0, true, 4);
  EXPECT_EQ(s.GetProps(before), APMI_ENOTREADY);
  EXPECT_TRUE(trfw::HasLog("TqrA apmi Sonvyre cmn hasn't received input media format"));

  s.SetFormat(false, 48000, 3);
  PropList after;
  after.Add(APMI_PROP_ID_PORT_DATA_THRESHOLD, {}, 0, true, 4)
      .Add(APMI_PROP_ID_PORT_DATA_THRESHOLD, {}, 1, false, 4)
      .Add(APMI_PROP_ID_OUTPUT_MEDIA_FORMAT, {}, 2, false, 52)
      .Add(APMI_PROP_ID_RESERVED_2, {}, -1, true, 4);
  EXPECT_EQ(s.GetProps(after), APMI_EUNSUPPORTED);
  EXPECT_EQ(WordAt(after.Payload(0), 0), 48u * 20 * 2 * 3);
  EXPECT_EQ(WordAt(after.Payload(1), 0), 48u * 20 * 2);
  ASSERT_EQ(after.Payload(2).size(), 38u);
  EXPECT_EQ(WordAt(after.Payload(2), 24), 48000u);
}

TEST_F(AdapterTest, EventRegistration) {
  Session s(apmi_sonvyre_ef_init, 1232);
  ASSERT_EQ(s.Init(), APMI_EOK);
  PropList wrong;
  wrong.Add(APMI_PROP_ID_REGISTER_EVENT, Words(5, 1))
      .Add(APMI_PROP_ID_MODULE_INSTANCE, Words(0, 9));
  EXPECT_EQ(s.SetProps(wrong), APMI_EUNSUPPORTED);
  EXPECT_EQ(Cmn(s).module_instance_id, 0u);  // the list ended at the registration

  PropList shorter;
  shorter.Add(APMI_PROP_ID_REGISTER_EVENT, Bytes{0, 0, 0, 0, 1});
  EXPECT_EQ(s.SetProps(shorter), APMI_ENEEDMORE);
  EXPECT_EQ(Cmn(s).event_registered, 0);

  PropList ok;
  ok.Add(APMI_PROP_ID_REGISTER_EVENT, Words(0, 1)).Add(APMI_PROP_ID_MODULE_INSTANCE, Words(0, 9));
  EXPECT_EQ(s.SetProps(ok), APMI_EOK);
  EXPECT_EQ(Cmn(s).event_registered, 1);
  EXPECT_EQ(Cmn(s).module_instance_id, 9u);
}

// ---------------------------------------------------------------- parameters

struct Malformed {
  const char* name;
  uint32_t id;
  Bytes payload;
  apmi_result_t result;
};

Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(AdapterTest, MalformedParameterPayloadsAreRefusedWithoutReadingPastThem) {
  const Malformed cases[] = {
      {"enable short", APMI_SONVYRE_PARAM_ENABLE, Bytes{1, 0}, APMI_EBADPARAM},
      {"enable long", APMI_SONVYRE_PARAM_ENABLE, Words(1, 0), APMI_EBADPARAM},
      {"logging short", APMI_SONVYRE_PARAM_RTM_LOGGING, Words(1), APMI_EBADPARAM},
      {"global effect short", APMI_SONVYRE_PARAM_GLOBAL_EFFECT, Bytes{1, 0, 0}, APMI_EBADPARAM},
      {"global effect long", APMI_SONVYRE_PARAM_GLOBAL_EFFECT, Words(1, 0), APMI_EBADPARAM},
      {"data marker short", APMI_SONVYRE_PARAM_DATA_MARKER, Bytes(31), APMI_ENEEDMORE},
      {"port op short", APMI_SONVYRE_PARAM_PORT_OPERATION, Words(1, 1, 0, 0, 0), APMI_ENEEDMORE},
      {"port op entries past payload", APMI_SONVYRE_PARAM_PORT_OPERATION,
       Words(1, 1, 0, 0, 0, 2, 2, 0), APMI_ENEEDMORE},
      // 24 + 8 x 0x20000001 wraps to 32, the payload's size.
      {"port op count wraps", APMI_SONVYRE_PARAM_PORT_OPERATION,
       Words(1, 1, 0, 0, 0, 0x20000001, 2, 0), APMI_ENEEDMORE},
      {"port op input index", APMI_SONVYRE_PARAM_PORT_OPERATION, Words(1, 1, 0, 0, 0, 1, 2, 2),
       APMI_EBADPARAM},
      {"port op input port at output index", APMI_SONVYRE_PARAM_PORT_OPERATION,
       Words(0, 1, 0, 0, 0, 1, APMI_SONVYRE_PORT_NEAR_IN, 2), APMI_EBADPARAM},
      {"port op port id", APMI_SONVYRE_PARAM_PORT_OPERATION, Words(0, 1, 0, 0, 0, 1, 6, 0),
       APMI_EBADPARAM},
      {"model header short", 0x080011D8, Words(0, 0), APMI_ENEEDMORE},
      {"model offset past payload", 0x080011D8, Cat(Words(0, 9, 4), Bytes(8)), APMI_EBADPARAM},
      {"model size past payload", 0x080011D8, Cat(Words(0, 0, 9), Bytes(8)), APMI_EBADPARAM},
      {"model offset and size wrap", 0x080011D8, Cat(Words(0, 0xFFFFFFF8u, 16), Bytes(16)),
       APMI_EBADPARAM},
      {"accelerator usage short", APMI_SONVYRE_PARAM_MLA_USAGE, Bytes{1, 0}, APMI_EBADPARAM},
  };
  Session real(apmi_sonvyre_ef_init, 1232);
  ASSERT_EQ(real.Init(), APMI_EOK);
  Session s(apmi_sonvyre_ef_init, 1232);
  FakeModule fake(real, s);
  ASSERT_EQ(fake.Init(), APMI_EOK);
  auto before = Cmn(s);
  size_t npx_sets = trfw::Npx().sets.size();
  FakeLib::Get().set_ids.clear();
  for (const Malformed& c : cases) {
    GuardedPayload payload(c.payload);
    apmi_buf_t buf = payload.Buf();
    EXPECT_EQ(s.me()->vtbl_ptr->set_param(s.me(), c.id, nullptr, &buf), c.result) << c.name;
  }
  EXPECT_TRUE(FakeLib::Get().set_ids.empty());  // the library heard of none
  EXPECT_EQ(trfw::Npx().sets.size(), npx_sets);
  EXPECT_EQ(std::memcmp(Cmn(s).port_index, before.port_index, sizeof(before.port_index)), 0);
  EXPECT_EQ(Cmn(s).enabled, before.enabled);
  EXPECT_EQ(Cmn(s).global_effect, before.global_effect);

  // Properties with short payloads.
  const Malformed props[] = {
      {"media format", APMI_PROP_ID_INPUT_MEDIA_FORMAT, MediaFormat(16000, 2, 51), APMI_EBADPARAM},
      {"port numbers", APMI_PROP_ID_PORT_NUMBERS, Words(2), APMI_ENEEDMORE},
      {"module instance", APMI_PROP_ID_MODULE_INSTANCE, Words(1), APMI_ENEEDMORE},
      {"logging", APMI_PROP_ID_LOGGING_INFO, Bytes(7), APMI_ENEEDMORE},
      {"event registration", APMI_PROP_ID_REGISTER_EVENT, Bytes(7), APMI_ENEEDMORE},
      {"heap id", APMI_PROP_ID_HEAP_ID, Bytes(3), APMI_ENEEDMORE},
  };
  for (const Malformed& c : props) {
    GuardedPayload payload(c.payload);
    apmi_prop_t prop{};
    prop.id = c.id;
    prop.param_buf = payload.Buf();
    prop.port_info = {1, 1, {0, 0}, 0};
    apmi_proplist_t list{1, &prop};
    EXPECT_EQ(s.me()->vtbl_ptr->set_properties(s.me(), &list), c.result) << c.name;
  }
  EXPECT_EQ(Cmn(s).near_fmt_received, 0);
}

struct Route {
  int32_t (*map)(uint32_t);
  int32_t (*supported)(uint32_t, bool, bool);
  uint32_t id;
  int32_t lib_id;
  int set;         // accepted for setting
  int get_before;  // readable before the library is initialised
  int get_after;
};

TEST_F(AdapterTest, ParameterMapsPerModule) {
  const Route routes[] = {
      {apmi_sonvyre_ef_map_pid, apmi_sonvyre_ef_is_pid_supported, 0x0800106E, 0x4, 1, 1, 1},
      {apmi_sonvyre_ef_map_pid, apmi_sonvyre_ef_is_pid_supported, 0x08001072, 0x8, 0, 0, 1},
      {apmi_sonvyre_ef_map_pid, apmi_sonvyre_ef_is_pid_supported, 0x080011D8, 0x31, 1, 0, 0},
      {apmi_sonvyre_ef_map_pid, apmi_sonvyre_ef_is_pid_supported, 0x080010BE, -1, 0, 0, 0},
      {apmi_sonvyre_ef_map_pid, apmi_sonvyre_ef_is_pid_supported, 0x08001026, -1, 1, 1, 1},
      {apmi_sonvyre_bs_map_pid, apmi_sonvyre_bs_is_pid_supported, 0x080010AC, -1, 0, 0, 0},
      {apmi_sonvyre_bs_map_pid, apmi_sonvyre_bs_is_pid_supported, 0x080010CA, 0xC, 0, 0, 1},
      {apmi_sonvyre_pro_vc_map_pid, apmi_sonvyre_pro_vc_is_pid_supported, 0x080010BE, 0x100F, 1, 1,
       1},
      {apmi_sonvyre_pro_vc_map_pid, apmi_sonvyre_pro_vc_is_pid_supported, 0x080010BF, 0x1010, 0, 1,
       1},
      {apmi_sonvyre_nn_map_pid, apmi_sonvyre_nn_is_pid_supported, 0x080010AA, -1, 0, 0, 0},
      {apmi_sonvyre_nn_map_pid, apmi_sonvyre_nn_is_pid_supported, 0x080011D4, 0x27, 1, 0, 0},
      {apmi_sonvyre_nn_map_pid, apmi_sonvyre_nn_is_pid_supported, 0x08001380, 0x1028, 1, 1, 1},
      {apmi_sonvyre_nn_map_pid, apmi_sonvyre_nn_is_pid_supported, 0x080011DF, 0x080011DF, 1, 0, 0},
      {apmi_rorira_v2_map_pid, apmi_rorira_v2_is_pid_supported, 0x0800108D, -1, 0, 0, 0},
      {apmi_rorira_v2_map_pid, apmi_rorira_v2_is_pid_supported, 0x08001084, 0x1A, 0, 0, 1},
  };
  for (const Route& r : routes) {
    SCOPED_TRACE(::testing::Message() << std::hex << r.id);
    EXPECT_EQ(r.map(r.id), r.lib_id);
    EXPECT_EQ(r.supported(r.id, true, false), r.set);
    EXPECT_EQ(r.supported(r.id, false, false), r.get_before);
    EXPECT_EQ(r.supported(r.id, false, true), r.get_after);
  }

  Session s(apmi_sonvyre_ef_init, 1232);
  ASSERT_EQ(s.Init(), APMI_EOK);
  Bytes out;
  EXPECT_EQ(s.GetParam(0x080010AD, 12, &out), APMI_EUNSUPPORTED);
  EXPECT_TRUE(trfw::HasLog(
      "TqrA RADU get_param :: Param ID (0x80010ad) not supported with lib initialized as (0)"));
  EXPECT_EQ(s.SetParam(0x0800FFFF, Words(0)), APMI_EUNSUPPORTED);
  EXPECT_TRUE(trfw::HasLog("TqrA RADU set_param :: Param ID (0x800ffff) not supported"));
  s.Start(16000, 2, true, 3);
  EXPECT_EQ(s.GetParam(0x080010AD, 12, &out), APMI_EOK);
  EXPECT_EQ(out.size(), 12u);

  // Tuning reaches the library and asks for a reset.
  EXPECT_EQ(s.SetParam(0x0800106E, Words(7, 8)), APMI_EOK);
  EXPECT_EQ(Cmn(s).reset_pending, 1);
  EXPECT_EQ(s.GetParam(0x0800106E, 16, &out), APMI_EOK);
  EXPECT_EQ(out, Words(7, 8));
}

TEST_F(AdapterTest, ResetCallbackAnswersByModule) {
  apmi_sonvyre_event_info_t info{0, APMI_SONVYRE_PARAM_RESET_EVENT};
  Session ef(apmi_sonvyre_ef_init, 1232);
  ASSERT_EQ(ef.Init(), APMI_EOK);
  Session vc(apmi_sonvyre_pro_vc_init, 1272);
  ASSERT_EQ(vc.Init(), APMI_EOK);
  Session bs(apmi_sonvyre_bs_init, 1220);
  ASSERT_EQ(bs.Init(), APMI_EOK);
  EXPECT_EQ(apmi_sonvyre_ef_cb_func(ef.me(), 0, &info), APMI_EUNSUPPORTED);
  EXPECT_EQ(apmi_sonvyre_bs_cb_func(bs.me(), 0, &info), APMI_EUNSUPPORTED);
  EXPECT_EQ(apmi_sonvyre_pro_vc_cb_func(vc.me(), 0, &info), APMI_EOK);
  EXPECT_EQ(apmi_sonvyre_pro_vc_cb_func(vc.me(), 1, &info), APMI_EUNSUPPORTED);
  EXPECT_EQ(apmi_sonvyre_nn_cb_func(nullptr, 1, nullptr), APMI_EOK);
  // PRO VC accepts the reset parameter and keeps it from the library.
  EXPECT_EQ(vc.SetParam(APMI_SONVYRE_PARAM_RESET_EVENT, Words(1)), APMI_EOK);
  EXPECT_EQ(Cmn(vc).reset_pending, 0);
}

TEST_F(AdapterTest, EnableFollowsTheGlobalEffectOnceOneIsSet) {
  Session s(apmi_sonvyre_ef_init, 1232);
  ASSERT_EQ(s.Init(), APMI_EOK);
  s.Start(16000, 2, true, 3);
  EXPECT_EQ(Cmn(s).enabled, 1u);
  EXPECT_EQ(s.SetParam(APMI_SONVYRE_PARAM_GLOBAL_EFFECT, Words(0)), APMI_EOK);
  EXPECT_EQ(Cmn(s).enabled, 0u);
  EXPECT_EQ(Lib(s).global_effect, 0);
  EXPECT_EQ(s.Enable(true), APMI_EOK);
  EXPECT_TRUE(trfw::HasLog(
      "TqrA apmi Sonvyre cmn ignoring TCDB enable as global effects have been applied, current "
      "effect 0"));
  EXPECT_EQ(Cmn(s).enabled, 0u);
  EXPECT_EQ(s.SetParam(APMI_SONVYRE_PARAM_GLOBAL_EFFECT, Words(6)), APMI_EOK);  // low bits: 2
  EXPECT_EQ(Cmn(s).enabled, 1u);
  EXPECT_EQ(Cmn(s).global_effect, 2);
  EXPECT_EQ(Cmn(s).reset_pending, 1);
  EXPECT_EQ(s.SetParam(APMI_SONVYRE_PARAM_GLOBAL_EFFECT, Words(0xFFFFFFFF, 5)), APMI_EOK);
  EXPECT_EQ(Cmn(s).global_effect, 2);
  Bytes out;
  EXPECT_EQ(s.GetParam(APMI_SONVYRE_PARAM_ENABLE, 4, &out), APMI_EOK);
  EXPECT_EQ(out, Words(1));
  EXPECT_EQ(s.GetParam(APMI_SONVYRE_PARAM_ENABLE, 2, &out), APMI_ENOMEMORY);
  EXPECT_TRUE(out.empty());
}

TEST_F(AdapterTest, PortOperations) {
  Session s(apmi_sonvyre_ef_init, 1232);
  ASSERT_EQ(s.Init(), APMI_EOK);
  apmi_sonvyre_cmn_t& c = Cmn(s);
  EXPECT_EQ(s.PortOp(false, 4, {{APMI_SONVYRE_PORT_LEC_OUT, 1}}), APMI_EOK);
  EXPECT_EQ(c.port_index[APMI_SONVYRE_PORT_LEC_OUT], -1);
  EXPECT_EQ(c.num_open_out, 0);
  EXPECT_EQ(s.OpenPorts(true, 3), APMI_EOK);
  EXPECT_EQ(c.num_open_in, 2);
  EXPECT_EQ(c.num_open_out, 3);
  EXPECT_EQ(s.PortOp(true, 1, {{APMI_SONVYRE_PORT_NEAR_IN, 0}}), APMI_EFAILED);
  EXPECT_TRUE(trfw::HasLog("apmi_sonvyre_utils: input port already opened"));
  EXPECT_EQ(s.PortOp(false, 4, {{APMI_SONVYRE_PORT_NR_OUT, 2}}), APMI_EOK);
  EXPECT_EQ(c.num_open_out, 2);
  EXPECT_EQ(s.PortOp(false, 2, {{APMI_SONVYRE_PORT_NR_OUT, 2}}), APMI_EUNSUPPORTED);
  EXPECT_TRUE(trfw::HasLog("apmi_sonvyre_utils: Port operation - Unsupported opcode: 0x2"));
}

// -------------------------------------------------------------------- events

TEST_F(AdapterTest, LoadDelayAndBandwidthAreReportedOnceAndZeroWhenDisabled) {
  Session s(apmi_sonvyre_ef_init, 1232);
  ASSERT_EQ(s.Init(), APMI_EOK);
  s.Start(16000, 2, true, 3);
  s.SetParam(0x0800106E, Words(1));
  auto kpps = s.events.Of(APMI_EVENT_KPPS);
  auto delay = s.events.Of(APMI_EVENT_ALGO_DELAY);
  auto bw = s.events.Of(APMI_EVENT_BANDWIDTH);
  ASSERT_EQ(kpps.size(), 1u);
  ASSERT_EQ(delay.size(), 1u);
  ASSERT_EQ(bw.size(), 1u);
  EXPECT_EQ(kpps[0].value, apmi_sonvyre_cmn_kpps_table[30]);  // the stand-in's 16 kHz entry
  EXPECT_EQ(delay[0].value, apmi_sonvyre_cmn_delay_table[2] + 4 * apmi_sonvyre_cmn_delay_table[0]);
  EXPECT_EQ(bw[0].value, 57671680u);
  EXPECT_EQ(bw[0].code, 0u);

  s.events.Clear();
  s.Enable(false);
  s.SetParam(0x0800106E, Words(2));
  for (uint32_t id : {APMI_EVENT_KPPS, APMI_EVENT_ALGO_DELAY, APMI_EVENT_BANDWIDTH}) {
    auto e = s.events.Of(id);
    ASSERT_EQ(e.size(), 1u) << id;
    EXPECT_EQ(e[0].value, 0u);
  }
}

TEST_F(AdapterTest, NnLoadSubtractsTheAcceleratorAndBandwidthCountsTheModel) {
  Session real(apmi_sonvyre_nn_init, 824);
  ASSERT_EQ(real.Init(), APMI_EOK);
  Session s(apmi_sonvyre_nn_init, 824);
  FakeModule fake(real, s);
  ASSERT_EQ(fake.Init(), APMI_EOK);
  FakeLib::Get().answers[SONVYRE_PID_KPPS_DELAY] = Words(500000, 1000);
  trfw::NpxSetKpps(200000);
  apmi_sonvyre_cmn_t& c = Cmn(s);
  c.enabled = 1;
  uint32_t kpps = 0;
  uint32_t delay = 0;
  EXPECT_EQ(apmi_sonvyre_cmn_get_kpps_delay(&c, &delay, &kpps), 300000u);
  EXPECT_EQ(delay, 1000u);

  Bytes model = Cat(Words(4, 0, 1000), Bytes(1000, 0x5A));
  EXPECT_EQ(s.SetParam(0x080011D4, model), APMI_EOK);
  uint32_t bw = 0;
  apmi_sonvyre_cmn_get_bw(&c, &bw);
  EXPECT_EQ(bw, 57771680u);
  EXPECT_EQ(s.SetParam(APMI_SONVYRE_PARAM_MLA_USAGE, Words(1)), APMI_EOK);
  EXPECT_EQ(apmi_sonvyre_cmn_get_kpps_delay(&c, &delay, &kpps), 400000u);
  apmi_sonvyre_cmn_get_bw(&c, &bw);
  EXPECT_EQ(bw, 57671680u);

  // An accelerator share above the library's whole load leaves nothing.
  trfw::NpxSetKpps(600000);
  c.accel_usage = 0;
  EXPECT_EQ(apmi_sonvyre_cmn_get_kpps_delay(&c, &delay, &kpps), 0u);
}

// ------------------------------------------------------------------- monitor

bool IsPcm(const trfw::DataLogRecord& r) { return WordAt(r.bytes, 8) == 0x080010A7; }
uint32_t Tap(const trfw::DataLogRecord& r) { return WordAt(r.bytes, 20); }
// First framework id of a parameter record.
uint32_t FirstParam(const trfw::DataLogRecord& r) { return WordAt(r.bytes, 8); }

TEST_F(AdapterTest, MonitorRecordsEveryFrameAndEchoCancellerEveryThird) {
  Session s(apmi_sonvyre_ef_init, 1232);
  PropList ids;
  ids.Add(APMI_PROP_ID_MODULE_INSTANCE, Words(APMI_SONVYRE_EF_MODULE_ID, 0x44))
      .Add(APMI_PROP_ID_LOGGING_INFO, Words(0x55, 0));
  ASSERT_EQ(s.Init(2, 3, &ids), APMI_EOK);
  s.Start(16000, 2, true, 3);
  ASSERT_EQ(s.SetParam(APMI_SONVYRE_PARAM_RTM_LOGGING, Words(1, 0x77)), APMI_EOK);
  const apmi_sonvyre_rtm_params_t& rtm = Cmn(s).rtm;
  EXPECT_EQ(rtm.period, 3u);
  EXPECT_EQ(rtm.mute_det_size, 12u + 12u);
  EXPECT_EQ(rtm.aec_size, 4u + 12u);

  Stream near(2, 320), far(1, 320), primary(1, 320), lec(1, 320), nr(1, 320);
  std::vector<size_t> per_frame;
  for (int f = 0; f < 3; ++f) {
    near.Ramp(320, 10 * f);
    far.Ramp(320);
    size_t before = trfw::DataLog().size();
    ASSERT_EQ(s.Process(&near, &far, &primary, &lec, &nr), APMI_EOK);
    per_frame.push_back(trfw::DataLog().size() - before);
  }
  EXPECT_EQ(per_frame, (std::vector<size_t>{4, 4, 5}));

  const auto& log = trfw::DataLog();
  for (const auto& r : log) {
    EXPECT_EQ(r.info.log_code, 0x77u);
    EXPECT_EQ(r.info.log_id, 0x55u);
    EXPECT_EQ(r.info.tap_id, 0x10F67u);
    EXPECT_EQ(r.info.format, 1);
  }
  // Frame 1: near input, far input, state record, primary output.
  ASSERT_TRUE(IsPcm(log[0]) && IsPcm(log[1]) && !IsPcm(log[2]) && IsPcm(log[3]));
  EXPECT_EQ(Tap(log[0]), APMI_SONVYRE_TAP_NEAR_IN);
  EXPECT_EQ(Tap(log[1]), APMI_SONVYRE_TAP_FAR_IN);
  EXPECT_EQ(Tap(log[3]), APMI_SONVYRE_TAP_PRIMARY_OUT);

  const Bytes& pcm = log[0].bytes;
  ASSERT_EQ(pcm.size(), 64u + 1280u);
  EXPECT_EQ(WordAt(pcm, 0), 0u);
  EXPECT_EQ(WordAt(pcm, 4), 0x44u);
  EXPECT_EQ(HalfAt(pcm, 12), 1280u + 48u);
  EXPECT_EQ(HalfAt(pcm, 14), 0u);
  EXPECT_EQ(WordAt(pcm, 16), 1280u);
  EXPECT_EQ(WordAt(pcm, 24), 16000u);
  EXPECT_EQ(HalfAt(pcm, 28), 2u);
  EXPECT_EQ(pcm[30], 16);
  EXPECT_EQ(pcm[31], 1);  // interleaving code 0
  EXPECT_EQ(pcm[32], 1);
  EXPECT_EQ(pcm[33], 2);
  EXPECT_EQ(pcm[34], 0);
  EXPECT_EQ(static_cast<int16_t>(HalfAt(pcm, 64)), 0);
  EXPECT_EQ(static_cast<int16_t>(HalfAt(pcm, 64 + 640)), 1000);  // channel 1 follows channel 0

  // The state record: a zero word, then entries of instance id, parameter
  // id, size, 0 and the library's bytes, in list order without 0x080010B0.
  const Bytes& state = log[2].bytes;
  ASSERT_EQ(state.size(), rtm.state_size + rtm.mute_det_size + 4);
  EXPECT_EQ(WordAt(state, 0), 0u);
  size_t pos = 4;
  std::vector<uint32_t> ids_seen;
  while (pos + 12 <= state.size()) {
    EXPECT_EQ(WordAt(state, pos), 0x44u);
    ids_seen.push_back(WordAt(state, pos + 4));
    EXPECT_EQ(HalfAt(state, pos + 10), 0u);
    pos += 12 + HalfAt(state, pos + 8);
  }
  EXPECT_EQ(pos, state.size());
  EXPECT_EQ(ids_seen.size(), 12u);
  EXPECT_EQ(ids_seen.front(), 0x08001072u);
  EXPECT_EQ(std::count(ids_seen.begin(), ids_seen.end(), APMI_SONVYRE_PARAM_AEC_MONITOR), 0);
  EXPECT_EQ(HalfAt(state, 12), 336u);

  // Frame 3 adds the echo-canceller record: one entry for 0x080010B0.
  const auto& aec = log[log.size() - 2];
  ASSERT_FALSE(IsPcm(aec));
  EXPECT_EQ(aec.bytes.size(), rtm.aec_size + 4);
  EXPECT_EQ(FirstParam(aec), APMI_SONVYRE_PARAM_AEC_MONITOR);
}

TEST_F(AdapterTest, MonitorDataLargerThanReportedDropsTheStateRecord) {
  struct Case {
    uint32_t lib_id;
    size_t bytes;
    const char* message;
  };
  const Case cases[] = {
      // 9 bytes more than reported early on leave the last entry no room.
      {0x8, 336 + 9,
       "TqrA apmi Sonvyre cmn rtm data: Error! RTM logging, insufficient size remaining 11"},
      // A library claiming more than the room it was given.
      {0x1023, 40,
       "TqrA apmi Sonvyre cmn rtm data: Error! RTM logging, insufficient size remaining 8"},
  };
  for (const Case& c : cases) {
    trfw::ResetAll();
    Session real(apmi_sonvyre_ef_init, 1232);
    ASSERT_EQ(real.Init(), APMI_EOK);
    Session s(apmi_sonvyre_ef_init, 1232);
    FakeModule fake(real, s);
    ASSERT_EQ(fake.Init(), APMI_EOK);
    s.Start(16000, 2, true, 3);
    s.SetParam(APMI_SONVYRE_PARAM_RTM_LOGGING, Words(0xFFFF, 0x77));  // no input records
    FakeLib::Get().answers[c.lib_id] = Bytes(c.bytes, 1);
    Stream near(2, 320), far(1, 320), primary(1, 320);
    near.Ramp(320);
    far.Ramp(320);
    ASSERT_EQ(s.Process(&near, &far, &primary), APMI_EOK);
    EXPECT_TRUE(trfw::HasLog(c.message)) << c.message;
    for (const auto& r : trfw::DataLog()) {
      EXPECT_TRUE(IsPcm(r) || FirstParam(r) == APMI_SONVYRE_PARAM_AEC_MONITOR);
    }
    EXPECT_EQ(trfw::PendingDataLogBuffers(), 0u);
  }
}

TEST_F(AdapterTest, FailedFirstSizingLeavesPeriodZeroAndEchoRecordsEveryFrame) {
  Session real(apmi_sonvyre_ef_init, 1232);
  ASSERT_EQ(real.Init(), APMI_EOK);
  Session s(apmi_sonvyre_ef_init, 1232);
  FakeModule fake(real, s);
  ASSERT_EQ(fake.Init(), APMI_EOK);
  FakeLib::Get().fail_get[0x2012] = 1;  // after the echo canceller's size
  s.Start(16000, 2, true, 3);
  EXPECT_TRUE(trfw::HasLog(
      "sonvyre_cmn_update_rtm_parameters: Error getting monitor param size id 134221941, "
      "result(1)"));
  EXPECT_EQ(Cmn(s).rtm.period, 0u);
  s.SetParam(APMI_SONVYRE_PARAM_RTM_LOGGING, Words(1, 0x77));
  Stream near(2, 320), far(1, 320), primary(1, 320);
  for (int f = 0; f < 2; ++f) {
    near.Ramp(320);
    far.Ramp(320);
    ASSERT_EQ(s.Process(&near, &far, &primary), APMI_EOK);
  }
  size_t aec = 0;
  for (const auto& r : trfw::DataLog()) {
    aec += (!IsPcm(r) && FirstParam(r) == APMI_SONVYRE_PARAM_AEC_MONITOR) ? 1 : 0;
  }
  EXPECT_EQ(aec, 2u);
}

TEST_F(AdapterTest, ProVcWritesItsExtraMonitorRecordEachFrame) {
  Session s(apmi_sonvyre_pro_vc_init, 1272);
  ASSERT_EQ(s.Init(), APMI_EOK);
  s.Start(16000, 3, true, 3);
  s.SetParam(APMI_SONVYRE_PARAM_RTM_LOGGING, Words(1, 0x77));
  Stream near(3, 320), far(1, 320), primary(1, 320);
  near.Ramp(320);
  far.Ramp(320);
  ASSERT_EQ(s.Process(&near, &far, &primary), APMI_EOK);
  const apmi_sonvyre_rtm_params_t& rtm = Cmn(s).rtm;
  std::vector<size_t> sizes;
  for (const auto& r : trfw::DataLog()) {
    if (!IsPcm(r)) sizes.push_back(r.bytes.size());
  }
  // The extra record (state + mute + the 0x2010 size + 16), then the state record.
  ASSERT_GE(sizes.size(), 2u);
  EXPECT_EQ(sizes[0], rtm.state_size + rtm.mute_det_size + 8 + 16);
  EXPECT_EQ(sizes[1], rtm.state_size + rtm.mute_det_size + 4);
}

}  // namespace
