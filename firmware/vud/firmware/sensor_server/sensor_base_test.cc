// The sensor-server layer's requests reach the level of the sensor that
// handles them, and everything else falls through to the framework sensor.

#include "vek/sensors/sensor_base.h"

#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "vud/testing/vud_sensor_test_util.h"
#include "vud/vud_registry.h"
#include "vud/vud_startup_mgr.h"

namespace vek::sensors {
namespace {

// Overrides every hook of the three levels with one that succeeds and records its input or returns
// a known result. The hooks are protected, so the tests reach them only through delivered
// requests, and the public fields show what arrived.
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
    // The status differs from the operation (3 gives 30), so a response that merely echoed the
    // request would be noticed.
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
    // Address 0xFF plays the register that refuses writes. It returns before recording, so
    // `written` holds successful writes only.
    if (reg.address == 0xFF) return vud::kErrInvalidArg;
    written.push_back(reg);
    return vud::kErrNone;
  }
  vud::VudErr SetLedChannels(
      uint32_t, const flatbuffers::Vector<flatbuffers::Offset<vud::VudPpgLedChannel>>* c) override {
    // Keeps just the count, because the list belongs to the request and must not be referenced
    // afterwards.
    led_channels = c != nullptr ? c->size() : 0;
    return vud::kErrNone;
  }
  vud::VudErr SetGsrEnforce(uint32_t, bool enforce) override {
    gsr = enforce;
    return vud::kErrNone;
  }
};

// Registers one TestPpg with the sensor manager for each test and exchanges messages with it over
// the fixture's application processor transport.
class SensorBaseTest : public vud::testing::SensorFixture {
 protected:
  void SetUp() override {
    SensorFixture::SetUp();
    ppg_ = refcount::AdoptRef(new TestPpg());
    ppg_->set_worker(sensor_worker_);
    // The worker is set before Init, which makes the sensor reachable for requests. The null node
    // skips the identity, so this fixture needs no registry.
    ASSERT_EQ(ppg_->Init(nullptr), vud::kErrNone);
  }
  void TearDown() override {
    // The manager must let go of the sensor before the fixture drops its reference and the
    // framework is torn down.
    vud::VudSensorMgr::RemoveSensor(ppg_.get());
    ppg_ = nullptr;
    SensorFixture::TearDown();
  }
  // Delivers one request to ppg_ under a fresh identifier and expects exactly one response. With
  // none, the check fails but an empty Resp is returned, so the caller does not index an empty
  // vector.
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

  // The register dump and ping handlers never read their payload, so a finished table of an
  // unrelated message type is enough for them.
  flatbuffers::FlatBufferBuilder empty(16);
  empty.Finish(vud::CreateVudMsgSetGsrEnforceResp(empty));
  r = Send(vud::kVudReqRegisterDump, empty);
  ASSERT_EQ(r.err, vud::kErrNone);
  EXPECT_EQ(r.type, vud::kVudReqRegisterDump);
  const vud::VudMsgGetRegisterDumpResp* dump = nullptr;
  ASSERT_EQ(vud::VudMsgGet(r.data.data(), r.data.size(), &dump), vud::kErrNone);
  ASSERT_EQ(dump->registers()->size(), 2u);
  // The second entry is checked to show that the dump keeps the order of `regs`, where index 1
  // holds 0xCD.
  EXPECT_EQ(dump->registers()->Get(1)->value(), 0xCDu);

  r = Send(vud::kVudReqPingHwSensor, empty);
  EXPECT_EQ(r.type, vud::kVudReqPingHwSensor);
  const vud::VudMsgPingHwSensorResp* ping = nullptr;
  ASSERT_EQ(vud::VudMsgGet(r.data.data(), r.data.size(), &ping), vud::kErrNone);
  EXPECT_TRUE(ping->is_available());

  flatbuffers::FlatBufferBuilder leds(128);
  // The channel tables are built first and their vector next, before the request table that refers
  // to them is started.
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

// Of three writes the middle one goes to 0xFF. Value 7 is recorded, 8 is refused and 9 is never
// tried, while the request itself still succeeds and carries a false status.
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

// A sensor's identity comes from its registry node; what the node lacks
// stays as the sensor set it, and what does not parse fails the Init.
class SensorIdentityTest : public SensorBaseTest {
 protected:
  // The base fixture comes up first, then the startup and registry managers; TearDown undoes them
  // in reverse.
  void SetUp() override {
    SensorBaseTest::SetUp();
    ASSERT_EQ(vud::VudStartupMgr::Init(), vud::kErrNone);
    ASSERT_EQ(vud::VudRegistryMgr::Init(), vud::kErrNone);
  }
  void TearDown() override {
    // Sensors are unregistered while `sensors_` still holds references to them, and all are gone
    // before the registry is shut down.
    for (auto& sensor : sensors_) vud::VudSensorMgr::RemoveSensor(sensor.get());
    sensors_.clear();
    Settle();
    vud::VudRegistryMgr::Deinit();
    vud::VudStartupMgr::Deinit();
    SensorBaseTest::TearDown();
  }
  // Adds a node at `path` with the given properties as text. The caller must hold the returned
  // reference while it passes the raw pointer to Init.
  refcount::reffed_ptr<vud::VudRegistryNode> Node(
      const char* path, std::vector<std::pair<const char*, const char*>> props) {
    refcount::reffed_ptr<vud::VudRegistryNode> node;
    EXPECT_EQ(vud::VudRegistryMgr::AddNodeWithPath(path, &node), vud::kErrNone);
    for (const auto& [name, value] : props) {
      EXPECT_EQ(node->SetProp(name, value, false), vud::kErrNone);
    }
    return node;
  }
  // Leaves Init to the test, which may want to set fields first. Keeping the sensor in `sensors_`
  // lets TearDown unregister it even when a failed assertion ends the test early.
  refcount::reffed_ptr<TestPpg> NewSensor() {
    sensors_.push_back(refcount::AdoptRef(new TestPpg()));
    sensors_.back()->set_worker(sensor_worker_);
    return sensors_.back();
  }
  std::vector<refcount::reffed_ptr<TestPpg>> sensors_;
};

TEST_F(SensorIdentityTest, InitReadsTheIdentityFromTheRegistryNode) {
  // The values exercise the parsing: 10000000000 does not fit in 32 bits, 0x3B9ACA00 is hex for
  // 1000000000, the priority is negative, and -1 is the lowest transform cap accepted.
  auto node = Node("/dev/afe/0/ppg", {{"type", "65"},
                                      {"max_range", "4096.5"},
                                      {"resolution", "0.01"},
                                      {"min_delay_ns", "5000000"},
                                      {"max_delay_ns", "10000000000"},
                                      {"priority", "-3"},
                                      {"vendor", "Optics Inc"},
                                      {"src_supported", "1"},
                                      {"min_batching_latency_ns", "0x3B9ACA00"},
                                      {"on_change_threshold", "0.25"},
                                      {"transform_level_cap", "-1"}});
  auto sensor = NewSensor();
  ASSERT_EQ(sensor->Init(node.get()), vud::kErrNone);
  EXPECT_EQ(sensor->type, 65);
  EXPECT_FLOAT_EQ(sensor->max_range, 4096.5f);
  EXPECT_FLOAT_EQ(sensor->resolution, 0.01f);
  // One eighth of the resolution: 0.01 / 8 = 0.00125. This holds only if the resolution was read
  // before the framework's Init derived the step.
  EXPECT_FLOAT_EQ(sensor->requantization_step, 0.00125f);  // derived by the framework
  EXPECT_EQ(sensor->min_delay_ns, 5000000);
  EXPECT_EQ(sensor->max_delay_ns, 10000000000);
  EXPECT_EQ(sensor->priority, -3);
  EXPECT_STREQ(sensor->vendor, "Optics Inc");
  EXPECT_TRUE(sensor->src_supported);
  EXPECT_EQ(sensor->min_batching_latency_ns, 1000000000);
  EXPECT_FLOAT_EQ(sensor->on_change_threshold, 0.25f);
  EXPECT_EQ(sensor->highest_transform_level(), -1);

  // The sensor-info answer carries them.
  flatbuffers::FlatBufferBuilder empty(16);
  empty.Finish(vud::CreateVudMsgSetGsrEnforceResp(empty));
  // Delivered directly because Send addresses ppg_, not this sensor.
  ap_->Deliver(vud::kVudReqSensorInfo, sensor->handle(), 7, empty);
  Settle();
  auto responses = ap_->TakeResponses();
  ASSERT_EQ(responses.size(), 1u);
  const vud::VudMsgSensorInfoResp* info = nullptr;
  ASSERT_EQ(vud::VudMsgGet(responses[0].data.data(), responses[0].data.size(), &info),
            vud::kErrNone);
  EXPECT_EQ(static_cast<int>(info->type()), 65);
  EXPECT_STREQ(reinterpret_cast<const char*>(info->vendor()->data()), "Optics Inc");
  EXPECT_EQ(info->max_delay_ns(), 10000000000);
  // The message field is unsigned, so -3 travels as 4294967293 and the client has to convert it
  // back.
  EXPECT_EQ(info->priority(), static_cast<uint32_t>(-3));

  // A node without these properties leaves the sensor's own values.
  auto bare = Node("/dev/afe/0/bare", {});
  auto plain = NewSensor();
  // Set before Init, so that any overwriting by the absent properties would show. The vendor is
  // not set here, and "Unknown" is what it holds without a property.
  plain->type = 9;
  plain->min_delay_ns = 1234;
  ASSERT_EQ(plain->Init(bare.get()), vud::kErrNone);
  EXPECT_EQ(plain->type, 9);
  EXPECT_EQ(plain->min_delay_ns, 1234);
  EXPECT_STREQ(plain->vendor, "Unknown");
}

TEST_F(SensorIdentityTest, APropertyThatDoesNotParseFailsTheInit) {
  // Each entry fails in its own way: "5 ms" leaves text after the number, "99999999999999999999"
  // exceeds the 64-bit maximum of 9223372036854775807, and cap 4 is a valid integer just above the
  // limit of 3.
  const std::pair<const char*, const char*> bad[] = {
      {"type", "256"},
      {"max_range", "far"},
      {"min_delay_ns", "5 ms"},
      {"max_delay_ns", "99999999999999999999"},
      {"priority", "high"},
      {"src_supported", "-1"},
      {"transform_level_cap", "4"},
  };
  int i = 0;
  for (const auto& [name, value] : bad) {
    // A separate node for each case keeps one bad property from affecting the next.
    const std::string path = "/dev/bad/" + std::to_string(i++);
    auto node = Node(path.c_str(), {{name, value}});
    auto sensor = NewSensor();
    // Only failure is required, since the codes differ: a bad 64-bit integer gives kErrInvalidArg
    // and a cap beyond the limits gives kErrOutOfRange.
    EXPECT_NE(sensor->Init(node.get()), vud::kErrNone) << name << "=" << value;
    refcount::reffed_ptr<vud::VudSensor> found;
    // Looking the sensor up by its node confirms that Init stopped before registering it.
    EXPECT_EQ(vud::VudSensorMgr::FindSensor(node.get(), &found), vud::kErrNotFound) << name;
  }
}

}  // namespace
}  // namespace vek::sensors
