// The SM SB module on its adapter variant.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "voice/apmi_sonvyre_ffv_cmn.h"
#include "voice/vx_harness.h"
#include "voice/vx_module_entries.h"
#include "voice/vx_stub_lib.h"

namespace {

using namespace vx::testing;  // NOLINT: the test tools

constexpr uint32_t kSize = 724;

apmi_sonvyre_ffv_cmn_t& Cmn(Session& s) {
  return *reinterpret_cast<apmi_sonvyre_ffv_cmn_t*>(s.As<uint8_t>() + sizeof(void*));
}
const vx::stub::State& Lib(Session& s) { return *vx::stub::StateOf(Cmn(s).lib_handle); }

class SmSbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    trfw::ResetAll();
    ASSERT_EQ(s_.Init(), APMI_EOK);
  }
  void Start(bool far = true) { s_.Start(16000, 1, far, 3, 40); }
  Session s_{apmi_sm_sonvyre_sb_init, kSize};
};

TEST_F(SmSbTest, MediaFormatsAndProperties) {
  s_.OpenPorts(true, 3);
  EXPECT_EQ(s_.SetFormat(false, 16000, 1, 36), APMI_EBADPARAM);
  EXPECT_TRUE(trfw::HasLog("Error! Size mismatch for input format property, got 36"));
  EXPECT_EQ(s_.SetFormat(false, 16000, 2, 40), APMI_EBADPARAM);
  EXPECT_TRUE(trfw::HasLog("Error! SONVYRE FFV invalid number of channels (2) for primary port "));
  EXPECT_TRUE(trfw::HasLog(
      "Error! Tqr apmi sonvyre ffv cmn invalid channel config for primary port with result 2"));
  EXPECT_EQ(Cmn(s_).near_fmt_received, 0);

  EXPECT_EQ(s_.SetFormat(false, 16000, 1, 40), APMI_EOK);
  EXPECT_TRUE(trfw::HasLog("Sonvyre FFV Data Init Done"));
  EXPECT_EQ(s_.events.Count(APMI_EVENT_KPPS), 0u);  // not after a media format
  const uint32_t* io = Lib(s_).ffv_io;
  Bytes wire(reinterpret_cast<const uint8_t*>(io), reinterpret_cast<const uint8_t*>(io) + 28);
  EXPECT_EQ(WordAt(wire, 0), 16000u);
  EXPECT_EQ(HalfAt(wire, 4), 1u);  // near channels
  EXPECT_EQ(HalfAt(wire, 6), 1u);  // far channels (one-channel copy of the near format)
  EXPECT_EQ(HalfAt(wire, 8), 3u);  // output ports announced
  EXPECT_EQ(HalfAt(wire, 10), 16u);
  EXPECT_EQ(HalfAt(wire, 12), 20u);
  EXPECT_EQ(HalfAt(wire, 14), 0u);  // mode
  EXPECT_EQ(WordAt(wire, 16) | WordAt(wire, 20) | WordAt(wire, 24), 0u);

  PropList q;
  q.Add(APMI_PROP_ID_0X30003, {}, -1, true, 4)
      .Add(APMI_PROP_ID_OUTPUT_MEDIA_FORMAT, {}, 0, false, 40);
  EXPECT_EQ(s_.GetProps(q), APMI_EUNSUPPORTED);
  EXPECT_EQ(q.Payload(1).size(), 38u);

  s_.events.Clear();
  s_.Enable(true);
  auto kpps = s_.events.Of(APMI_EVENT_KPPS);
  ASSERT_FALSE(kpps.empty());
  EXPECT_EQ(kpps.back().value, apmi_sonvyre_ffv_cmn_kpps_table[1]);
  EXPECT_EQ(s_.events.Of(APMI_EVENT_ALGO_DELAY).back().value, 25000u);
  EXPECT_TRUE(trfw::HasLog("Sonvyre FFV set_param for PID(0x8001026) completed with result(0)"));
}

struct Cut {
  uint32_t near;
  uint32_t far;
  uint32_t out_capacity;
  uint32_t calls;
  uint32_t last;
  apmi_result_t result;
};

TEST_F(SmSbTest, InputIsCutIntoLibraryCalls) {
  Start();
  const Cut cuts[] = {
      {322, 322, 320, 1, 322, APMI_EOK},
      {323, 323, 640, 2, 3, APMI_EOK},
      {640, 500, 640, 1, 320, APMI_EFAILED},  // second pass: 320 near, 180 far
  };
  for (const Cut& c : cuts) {
    SCOPED_TRACE(c.near);
    uint32_t before = Lib(s_).process_calls;
    Stream near(1, c.near), far(1, c.far), primary(1, c.out_capacity);
    near.Ramp(c.near);
    far.Ramp(c.far);
    EXPECT_EQ(s_.Process(&near, &far, &primary), c.result);
    EXPECT_EQ(Lib(s_).process_calls - before, c.calls);
    EXPECT_EQ(Lib(s_).last_samples, c.last);
  }
  EXPECT_TRUE(trfw::HasLog("Tx sm sonvyre sb processing near_samples 322"));
  EXPECT_TRUE(trfw::HasLog(
      "sm sonvyre sb module requires same number of samples at near (320) and far (180)"));
}

TEST_F(SmSbTest, WithoutFarPortEveryCallGetsZerosOfItsOwnLength) {
  Start(false);
  Stream near(1, 320), primary(1, 320);
  near.Ramp(100);
  near.data()->flags |= APMI_FLAG_END_OF_STREAM | APMI_FLAG_TIMESTAMP_VALID;
  near.data()->timestamp = 500000;
  ASSERT_EQ(s_.Process(&near, nullptr, &primary), APMI_EOK);
  // End of stream: nothing is padded.
  EXPECT_EQ(Lib(s_).last_samples, 100u);
  EXPECT_EQ(Lib(s_).last_far_samples, 100u);
  EXPECT_EQ(Cmn(s_).far_zero.size, 200u);
  // The primary output carries the near flags and a shifted timestamp.
  EXPECT_TRUE(primary.data()->flags & APMI_FLAG_END_OF_STREAM);
  EXPECT_EQ(primary.data()->timestamp, 500000 - 25000);
  EXPECT_EQ(near.Samples(), 100u);
}

TEST_F(SmSbTest, ParameterAccess) {
  Bytes out;
  EXPECT_EQ(s_.GetParam(0x080010E3, 72, &out), APMI_EUNSUPPORTED);
  EXPECT_TRUE(trfw::HasLog(
      "SM Sonvyre SB get_param :: Param ID (0x80010e3) not supported with lib initialized as (0)"));
  // Readable past the front end; the stand-in library has no value for it.
  EXPECT_EQ(s_.GetParam(0x08001090, 8, &out), APMI_EFAILED);
  EXPECT_TRUE(trfw::HasLog(
      "apmi_sonvyre_ffv_cmn_get_param failed while getting pid 134221968 with result 1"));
  EXPECT_EQ(s_.SetParam(0x08001090, Words(1)), APMI_EUNSUPPORTED);
  EXPECT_TRUE(trfw::HasLog("SM Sonvyre SB set_param :: Param ID (0x8001090) not supported"));
  EXPECT_EQ(s_.GetParam(0x080010B2, 8, &out), APMI_EOK);
  EXPECT_EQ(out, Words(0, 0x0B000200));

  EXPECT_EQ(s_.SetParam(0x08001086, Bytes(200)), APMI_EFAILED);
  EXPECT_TRUE(trfw::HasLog(
      "apmi_sonvyre_ffv_cmn_set_param failed while setting pid 134221958 with result 1"));

  apmi_sonvyre_ffv_event_info_t reset{0, 0x080010BE};
  apmi_sonvyre_ffv_event_info_t tuning{0, 0x08001086};
  EXPECT_EQ(apmi_sm_sonvyre_sb_cb_func(s_.me(), 0, &reset), APMI_EUNSUPPORTED);
  EXPECT_EQ(apmi_sm_sonvyre_sb_cb_func(s_.me(), 0, &tuning), APMI_EOK);
  EXPECT_EQ(apmi_sm_sonvyre_sb_cb_func(s_.me(), 1, &tuning), APMI_EUNSUPPORTED);

  // Port operations keep no counts in the variant.
  EXPECT_EQ(s_.OpenPorts(true, 3), APMI_EOK);
  EXPECT_EQ(Cmn(s_).num_open_out, 0);
  EXPECT_EQ(Cmn(s_).port_index[APMI_SONVYRE_PORT_NR_OUT], 2);
}

TEST_F(SmSbTest, AlgorithmResetFlushesHeldMetadataEvenWhenNothingIsPending) {
  Start();
  apmi_sonvyre_ffv_cmn_t& c = Cmn(s_);
  ASSERT_EQ(c.reset_pending, 1);
  Stream near(1, 320), far(1, 320), primary(1, 320);
  near.Ramp(320);
  far.Ramp(320);
  ASSERT_EQ(s_.Process(&near, &far, &primary), APMI_EOK);
  ASSERT_EQ(c.reset_pending, 0);
  trfw::AddMetadata(&c.held_md[0], 7, 0);
  trfw::AddMetadata(&c.held_md[1], 8, 0);
  EXPECT_EQ(apmi_sonvyre_ffv_cmn_algo_reset(&c), APMI_EOK);
  EXPECT_EQ(s_.md.drops, 2);
  EXPECT_EQ(c.held_md[0], nullptr);
  EXPECT_EQ(c.held_md[1], nullptr);
}

TEST_F(SmSbTest, MonitorRecords) {
  Start();
  ASSERT_EQ(s_.SetParam(APMI_SONVYRE_PARAM_RTM_LOGGING, Words(1, 0x99)), APMI_EOK);
  const apmi_sonvyre_rtm_params_t& rtm = Cmn(s_).rtm;
  EXPECT_EQ(rtm.state_size, 72u + 72 + 72 + 28 + 640 + 24 + 16);
  EXPECT_EQ(rtm.mute_det_size, 24u);
  EXPECT_EQ(rtm.period, 0u);
  EXPECT_TRUE(trfw::HasLog("XR_ECNS RTM AEC size 0, state size 924"));
  Stream near(1, 320), far(1, 320), primary(1, 320);
  near.Ramp(320);
  far.Ramp(320);
  ASSERT_EQ(s_.Process(&near, &far, &primary), APMI_EOK);
  const auto& log = trfw::DataLog();
  ASSERT_EQ(log.size(), 4u);  // near, far, state, primary: no echo-canceller record
  EXPECT_EQ(WordAt(log[0].bytes, 20), APMI_SONVYRE_TAP_NEAR_IN);
  EXPECT_EQ(WordAt(log[1].bytes, 20), APMI_SONVYRE_TAP_FAR_IN);
  EXPECT_EQ(WordAt(log[3].bytes, 20), APMI_SONVYRE_TAP_PRIMARY_OUT);
  // The state record holds all seven parameters and fills its buffer.
  const Bytes& state = log[2].bytes;
  ASSERT_EQ(state.size(), 924u + 24 + 4);
  size_t pos = 4;
  int entries = 0;
  while (pos + 12 <= state.size()) {
    pos += 12 + HalfAt(state, pos + 8);
    ++entries;
  }
  EXPECT_EQ(entries, 7);
  EXPECT_EQ(pos, state.size());

  // With the default enable only the state record is written.
  ASSERT_EQ(s_.SetParam(APMI_SONVYRE_PARAM_RTM_LOGGING, Words(0xFFFF, 0x99)), APMI_EOK);
  near.Ramp(320);
  far.Ramp(320);
  ASSERT_EQ(s_.Process(&near, &far, &primary), APMI_EOK);
  EXPECT_EQ(log.size(), 5u);
}

}  // namespace
