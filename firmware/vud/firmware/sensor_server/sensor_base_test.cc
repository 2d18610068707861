// The sensor-server layer's requests reach the level of the sensor that
// handles them, and everything else falls through to the framework sensor.

#include "vek/sensors/sensor_base.h"

#include <vector>

#include "gtest/gtest.h"
#include "vud/testing/vud_sensor_test_util.h"

namespace vek::sensors {
namespace {

class TestPpg : public afe::ti::PpgSensor {
 public:
  TestPpg() : PpgSensor(uint32_t{0}) { set_name("ppg"); }
  uint32_t GetDataVectorSize() override { return 4; }
  vud::VudErr StartSampling() override { return vud::kErrNone; }
  vud::VudErr StopSampling() override { return vud::kErrNone; }

  std::vector<HwRegister> regs{{1, 0x10, 0xAB}, {2, 0x20, 0xCD}};
  std::vector<HwRegister> written;
  uint32_t led_channels = 0;
  bool gsr = false;
  int32_t mode = -1;

 protected:
  vud::VudErr SetSensorMode(int32_t operation, int32_t* status) override {
    mode = operation;
    *status = operation * 10;
    return vud::kErrNone;
  }
  vud::VudErr DumpRegisters(vud::VudVector<HwRegister>* out) override {
    for (const auto& r : regs) (void)out->push_back(r);
    return vud::kErrNone;
  }
  vud::VudErr PingHardware(bool* available) override {
    *available = true;
    return vud::kErrNone;
  }
  vud::VudErr WriteRegister(const HwRegister& reg) override {
    if (reg.address == 0xFF) return vud::kErrInvalidArg;
    written.push_back(reg);
    return vud::kErrNone;
  }
  vud::VudErr SetLedChannels(
      uint32_t, const flatbuffers::Vector<flatbuffers::Offset<vud::VudPpgLedChannel>>* c) override {
    led_channels = c != nullptr ? c->size() : 0;
    return vud::kErrNone;
  }
  vud::VudErr SetGsrEnforce(uint32_t, bool enforce) override {
    gsr = enforce;
    return vud::kErrNone;
  }
};

class SensorBaseTest : public vud::testing::SensorFixture {
 protected:
  void SetUp() override {
    SensorFixture::SetUp();
    ppg_ = refcount::AdoptRef(new TestPpg());
    ppg_->set_worker(sensor_worker_);
    ASSERT_EQ(ppg_->Init(nullptr), vud::kErrNone);
  }
  void TearDown() override {
    vud::VudSensorMgr::RemoveSensor(ppg_.get());
    ppg_ = nullptr;
    SensorFixture::TearDown();
  }
  vud::testing::ApTransport::Resp Send(int32_t type, const flatbuffers::FlatBufferBuilder& payload) {
    ap_->Deliver(type, ppg_->handle(), ++next_req_id_, payload);
    Settle();
    auto responses = ap_->TakeResponses();
    EXPECT_EQ(responses.size(), 1u);
    return responses.empty() ? vud::testing::ApTransport::Resp{} : responses[0];
  }
  refcount::reffed_ptr<TestPpg> ppg_;
};

TEST_F(SensorBaseTest, EachLevelAnswersItsOwnRequests) {
  flatbuffers::FlatBufferBuilder mode(64);
  mode.Finish(vud::CreateVudMsgSensorModeReq(mode, 3));
  auto r = Send(vud::kVudReqSensorMode, mode);
  ASSERT_EQ(r.err, vud::kErrNone);
  EXPECT_EQ(r.type, vud::kVudReqSensorMode);
  const vud::VudMsgSensorModeResp* m = nullptr;
  ASSERT_EQ(vud::VudMsgGet(r.data.data(), r.data.size(), &m), vud::kErrNone);
  EXPECT_EQ(m->status(), 30);

  flatbuffers::FlatBufferBuilder empty(16);
  empty.Finish(vud::CreateVudMsgSetGsrEnforceResp(empty));
  r = Send(vud::kVudReqRegisterDump, empty);
  ASSERT_EQ(r.err, vud::kErrNone);
  EXPECT_EQ(r.type, vud::kVudReqRegisterDump);
  const vud::VudMsgGetRegisterDumpResp* dump = nullptr;
  ASSERT_EQ(vud::VudMsgGet(r.data.data(), r.data.size(), &dump), vud::kErrNone);
  ASSERT_EQ(dump->registers()->size(), 2u);
  EXPECT_EQ(dump->registers()->Get(1)->value(), 0xCDu);

  r = Send(vud::kVudReqPingHwSensor, empty);
  EXPECT_EQ(r.type, vud::kVudReqPingHwSensor);
  const vud::VudMsgPingHwSensorResp* ping = nullptr;
  ASSERT_EQ(vud::VudMsgGet(r.data.data(), r.data.size(), &ping), vud::kErrNone);
  EXPECT_TRUE(ping->is_available());

  flatbuffers::FlatBufferBuilder leds(128);
  std::vector<flatbuffers::Offset<vud::VudPpgLedChannel>> ch{vud::CreateVudPpgLedChannel(leds, 1, 2),
                                                              vud::CreateVudPpgLedChannel(leds, 3, 4)};
  leds.Finish(vud::CreateVudMsgSetPpgLedChannelsReq(leds, 9, leds.CreateVector(ch)));
  r = Send(vud::kVudReqSetPpgLedChannels, leds);
  EXPECT_EQ(r.err, vud::kErrNone);
  EXPECT_EQ(r.type, vud::kVudReqSetPpgLedChannels);
  EXPECT_EQ(ppg_->led_channels, 2u);

  flatbuffers::FlatBufferBuilder gsr(64);
  gsr.Finish(vud::CreateVudMsgSetGsrEnforceReq(gsr, 9, true));
  r = Send(vud::kVudReqSetGsrEnforce, gsr);
  EXPECT_EQ(r.type, vud::kVudReqSetGsrEnforce);
  EXPECT_TRUE(ppg_->gsr);

  // Below the server layer: the framework sensor's own requests.
  r = Send(vud::kVudReqSensorInfo, empty);
  EXPECT_EQ(r.err, vud::kErrNone);
  EXPECT_EQ(r.type, vud::kVudReqSensorInfo);
}

TEST_F(SensorBaseTest, RegisterWritesStopAtTheFirstFailure) {
  flatbuffers::FlatBufferBuilder fbb(128);
  std::vector<flatbuffers::Offset<vud::VudMsgRegisterState>> regs{
      vud::CreateVudMsgRegisterState(fbb, 0, 0x01, 7), vud::CreateVudMsgRegisterState(fbb, 0, 0xFF, 8),
      vud::CreateVudMsgRegisterState(fbb, 0, 0x02, 9)};
  fbb.Finish(vud::CreateVudMsgRegisterWriteReq(fbb, fbb.CreateVector(regs)));
  auto r = Send(vud::kVudReqRegisterWrite, fbb);
  ASSERT_EQ(r.err, vud::kErrNone);
  EXPECT_EQ(r.type, vud::kVudReqRegisterWrite);
  const vud::VudMsgRegisterWriteResp* w = nullptr;
  ASSERT_EQ(vud::VudMsgGet(r.data.data(), r.data.size(), &w), vud::kErrNone);
  EXPECT_FALSE(w->status());
  ASSERT_EQ(ppg_->written.size(), 1u);
  EXPECT_EQ(ppg_->written[0].value, 7u);
}

}  // namespace
}  // namespace vek::sensors
