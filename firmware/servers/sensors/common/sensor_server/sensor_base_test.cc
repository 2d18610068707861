// The sensor bases: registry-backed configuration and its changes, the
// sensor-mode, register and PPG requests as the application processor sends
// them, sample length checks, on-change reconfiguration and the hourly
// telemetry timer.

#include "vek/sensors/sensor_base.h"

#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "pw_log/host_sink.h"
#include "vud/testing/vud_sensor_test_util.h"
#include "vud/vud_registry.h"

namespace vek::sensors {
namespace {

using vud::VudErr;
using vud::testing::ApTransport;

// Paged registers: each write is recorded; writes to `fail_address` fail.
class PagedIo : public IoBase {
 public:
  struct Write {
    // The page selected when the write arrived, taken from chip_page.
    uint8_t page;
    uint16_t address;
    std::vector<uint8_t> bytes;
  };
  std::vector<Write> writes;
  std::vector<uint8_t> page_changes;
  // No uint16_t address equals -1, so this and fail_reads_at are off until a test sets them.
  int fail_address = -1;
  int fail_reads_at = -1;
  // The page the chip was last told to use, kept apart from the current_page that IoBase reports.
  uint8_t chip_page = 0;

  VudErr ReadReg(uint16_t address, uint8_t* data, uint32_t length) override {
    if (fail_reads_at == address) return vud::kErrTimeout;
    for (uint32_t i = 0; i < length; ++i) data[i] = static_cast<uint8_t>(address + i);
    return vud::kErrNone;
  }
  VudErr WriteReg(uint16_t address, const uint8_t* data, uint32_t length) override {
    // A failed write returns before it is recorded, so writes lists the successful ones alone.
    if (address == fail_address) return vud::kErrTimeout;
    writes.push_back({chip_page, address, std::vector<uint8_t>(data, data + length)});
    return vud::kErrNone;
  }
  uint8_t GetRegisterSize() override { return 2; }
  VudErr ChangeRegisterPage(uint8_t page) override {
    page_changes.push_back(page);
    chip_page = page;
    return vud::kErrNone;
  }
  VudErr Init(vud::VudRegistryNode*) override { return vud::kErrNone; }
  VudErr Deinit() override { return vud::kErrNone; }
};

// A hardware sensor with the PPG sensor's requests.
class TestPpg : public HwSensorBase, public afe::ti::PpgSensorRequests {
 public:
  TestPpg() : HwSensorBase("ppg", "Norvale", 65, 1000.0f, true, 1, false) {}
  // Tries the PPG requests first and passes on what they don't handle. A handled request that
  // failed returns its error without an answer, which leaves the reply to the manager.
  VudErr ProcessReq(vud::VudServerReq* req) override {
    bool handled = false;
    flatbuffers::FlatBufferBuilder answer(64);
    const VudErr err = ProcessPpgReq(req, handled, answer);
    if (!handled) return HwSensorBase::ProcessReq(req);
    return err != vud::kErrNone ? err : Answer(req, answer);
  }
  uint32_t GetDataVectorSize() override { return dims; }
  VudErr StartSampling() override {
    ++starts;
    return vud::kErrNone;
  }
  VudErr StopSampling() override {
    ++stops;
    return vud::kErrNone;
  }
  bool IsAvailable() const override { return true; }
  pw::span<const RegisterRange> GetDumpableRegisters() const override { return ranges; }
  using HwSensorBase::set_register_access;

  uint32_t dims = 3;
  int starts = 0;
  int stops = 0;
  pw::span<const RegisterRange> ranges;
  std::vector<std::string> config_changes;
  int settings_changes = 0;
  uint32_t led_channels = 0;
  bool gsr = false;

 protected:
  void OnConfigurationChange(const char* path) override { config_changes.push_back(path); }
  void OnSettingsChange(vud::VudRegistryEvent*) override { ++settings_changes; }
  VudErr SetLedChannels(
      uint32_t, const flatbuffers::Vector<flatbuffers::Offset<vud::VudPpgLedChannel>>* c) override {
    // The vector is null if the request has none, which counts as zero channels.
    led_channels = c != nullptr ? c->size() : 0;
    return vud::kErrNone;
  }
  VudErr SetGsrEnforce(uint32_t, bool enforce) override {
    gsr = enforce;
    return vud::kErrNone;
  }
};

class TestOnChange : public OnChangeSensorBase {
 public:
  TestOnChange(vud::VudSensorType type, bool skip)
      : OnChangeSensorBase("on_desk", "Norvale", type, 1.0f, skip) {}
  uint32_t GetDataVectorSize() override { return 2; }
  VudErr StartSampling() override {
    ++starts;
    return vud::kErrNone;
  }
  VudErr StopSampling() override {
    ++stops;
    return vud::kErrNone;
  }
  bool IsAvailable() const override { return true; }
  int starts = 0;
  int stops = 0;
};

// Each test gets a new registry and a new PPG sensor that has its worker but is not initialised,
// so the test chooses the node. on_change_ stays empty unless a test fills it.
class SensorBaseTest : public vud::testing::SensorFixture {
 protected:
  void SetUp() override {
    SensorFixture::SetUp();
    ASSERT_EQ(vud::VudRegistryMgr::Init(), vud::kErrNone);
    ppg_.emplace();
    ppg_->set_worker(sensor_worker_);
  }
  // Pending work runs while the sensors still exist, and the second Settle handles what Deinit
  // leaves behind before they are destroyed. The registry goes after them because Deinit uses it
  // to remove listeners. Deinit also runs here for sensors whose Init failed or that a test has
  // already shut down.
  void TearDown() override {
    Settle();
    if (ppg_) ppg_->Deinit();
    if (on_change_) on_change_->Deinit();
    Settle();
    ppg_.reset();
    on_change_.reset();
    vud::VudRegistryMgr::Deinit();
    SensorFixture::TearDown();
  }

  // Properties are set without a notification, as the starting state of the node. EXPECT is used
  // because googletest's ASSERT macros need a function that returns void.
  refcount::reffed_ptr<vud::VudRegistryNode> Node(
      const char* path, const std::vector<std::pair<const char*, const char*>>& props) {
    refcount::reffed_ptr<vud::VudRegistryNode> node;
    EXPECT_EQ(vud::VudRegistryMgr::AddNodeWithPath(path, &node), vud::kErrNone);
    for (const auto& [key, value] : props)
      EXPECT_EQ(node->SetProp(key, value, false), vud::kErrNone);
    return node;
  }

  // Every answer to one request (the handler's, then the manager's error).
  std::vector<ApTransport::Resp> SendAll(uint32_t handle, int32_t type,
                                         const flatbuffers::FlatBufferBuilder& payload) {
    ap_->Deliver(type, handle, ++next_req_id_, payload);
    Settle();
    return ap_->TakeResponses();
  }
  // For requests with exactly one answer. If none came, the check has already failed and an empty
  // response is returned, so the caller doesn't index an empty list.
  ApTransport::Resp Send(int32_t type, const flatbuffers::FlatBufferBuilder& payload) {
    auto all = SendAll(ppg_->handle(), type, payload);
    EXPECT_EQ(all.size(), 1u);
    return all.empty() ? ApTransport::Resp{} : all[0];
  }
  // Returns -1 when the answer can't be read as a sensor-mode response.
  int32_t SensorMode(int32_t op, VudErr want = vud::kErrNone) {
    flatbuffers::FlatBufferBuilder fbb(64);
    fbb.Finish(vud::CreateVudMsgSensorModeReq(fbb, op));
    auto r = Send(vud::kVudReqSensorMode, fbb);
    EXPECT_EQ(r.err, want);
    const vud::VudMsgSensorModeResp* m = nullptr;
    if (vud::VudMsgGet(r.data.data(), r.data.size(), &m) != vud::kErrNone) return -1;
    return m->status();
  }

  std::optional<TestPpg> ppg_;
  std::optional<TestOnChange> on_change_;
};

// One sensor is initialised with three nodes in turn, so the second round starts from the values
// the first one left.
TEST_F(SensorBaseTest, PropertiesComeFromTheNodeOrKeepTheDefaults) {
  auto bare = Node("/dev/ppg", {});
  ASSERT_EQ(ppg_->Init(bare.get()), vud::kErrNone);
  EXPECT_TRUE(ppg_->enabled());
  EXPECT_TRUE(ppg_->src_supported);
  EXPECT_EQ(ppg_->priority, 0);
  EXPECT_FALSE(ppg_->estimate_batch_start);
  EXPECT_STREQ(ppg_->vendor, "Norvale");
  EXPECT_STREQ(ppg_->registry_path(), "/dev/ppg");
  ppg_->Deinit();

  auto set = Node("/dev/ppg2", {{"enabled", "0"}, {"src_supported", "0"}, {"priority", "3"}});
  // The capture has to begin before Init, because the messages are logged while the properties
  // load. They appear because each value differs from the first round's.
  pw::log_host::ScopedCapture logs;
  ASSERT_EQ(ppg_->Init(set.get()), vud::kErrNone);
  EXPECT_FALSE(ppg_->enabled());
  EXPECT_FALSE(ppg_->src_supported);
  EXPECT_EQ(ppg_->priority, 3);
  EXPECT_TRUE(logs.Contains("\"ppg\" is not enabled"));
  EXPECT_TRUE(logs.Contains("\"ppg\": SRC is not supported"));
  EXPECT_TRUE(logs.Contains("ppg: priority set to 3"));
  ppg_->Deinit();

  // "high" isn't a number: a property that is present but unreadable fails Init, while an absent
  // one keeps its default.
  auto bad = Node("/dev/ppg3", {{"priority", "high"}});
  EXPECT_NE(ppg_->Init(bad.get()), vud::kErrNone);
}

TEST_F(SensorBaseTest, RegistryChangesBelowTheNodeAndOfSettingsReachTheSensor) {
  auto node = Node("/dev/ppg", {});
  auto child = Node("/dev/ppg/leds", {});
  auto sibling = Node("/dev/ppg_other", {});
  auto settings = Node("/settings", {});
  ASSERT_EQ(ppg_->Init(node.get()), vud::kErrNone);
  ASSERT_EQ(ppg_->RegisterConfigurationListener(), vud::kErrNone);

  // Four changes: a child, a sibling whose name merely begins like the node's, the node itself and
  // "/settings". The child and the node reach the configuration hook in that order; the sibling
  // reaches neither hook.
  ASSERT_EQ(child->SetProp("current", 20, true), vud::kErrNone);
  ASSERT_EQ(sibling->SetProp("current", 20, true), vud::kErrNone);
  ASSERT_EQ(node->SetProp("priority", 7, true), vud::kErrNone);
  ASSERT_EQ(settings->SetProp("priority", 9, true), vud::kErrNone);
  Settle();
  EXPECT_EQ(ppg_->config_changes, (std::vector<std::string>{"/dev/ppg/leds", "/dev/ppg"}));
  EXPECT_EQ(ppg_->settings_changes, 1);
  // Still the node's 7: the 9 set under "/settings" goes to the settings hook and isn't loaded as
  // this sensor's priority.
  EXPECT_EQ(ppg_->priority, 7);

  ppg_->UnregisterConfigurationListener();
  // With the listener gone, the 8 is stored in the registry but doesn't reach the sensor.
  ASSERT_EQ(node->SetProp("priority", 8, true), vud::kErrNone);
  Settle();
  EXPECT_EQ(ppg_->priority, 7);
}

TEST_F(SensorBaseTest, SensorModeEnablesDisablesAndAnswersItsStatus) {
  auto node = Node("/dev/ppg", {});
  ASSERT_EQ(ppg_->Init(node.get()), vud::kErrNone);
  EXPECT_EQ(SensorMode(kSensorModeQuery), kSensorModeStatusEnabled);
  EXPECT_EQ(SensorMode(kSensorModeDisable), kSensorModeStatusDisabled);
  EXPECT_FALSE(ppg_->enabled());
  // Read back from the node to show that the mode request also stored the flag, not just changed
  // it in memory.
  int stored = -1;
  ASSERT_EQ(node->GetPropValue("enabled", &stored), vud::kErrNone);
  EXPECT_EQ(stored, 0);
  EXPECT_EQ(SensorMode(kSensorModeQuery), kSensorModeStatusDisabled);
  // An unknown operation is no error: it answers kSensorModeStatusNone and leaves the sensor
  // disabled, as it was.
  EXPECT_EQ(SensorMode(5), kSensorModeStatusNone);
  EXPECT_EQ(SensorMode(kSensorModeEnable), kSensorModeStatusEnabled);
  EXPECT_TRUE(ppg_->enabled());
}

TEST_F(SensorBaseTest, ADisabledSensorKeepsSamplingUntilItsNextConfiguration) {
  ASSERT_EQ(ppg_->Init(Node("/dev/ppg", {}).get()), vud::kErrNone);
  vud::testing::StartParams p;
  ap_->Deliver(vud::kVudReqStartSampling, ppg_->handle(), ++next_req_id_,
               vud::testing::StartPayload(p));
  Settle();
  ap_->TakeResponses();
  ASSERT_TRUE(ppg_->active());
  // Counted after the start has settled, so that the starts and stops belonging to it don't blur
  // the comparisons below.
  const int starts = ppg_->starts;
  const int stops = ppg_->stops;
  EXPECT_EQ(SensorMode(kSensorModeDisable), kSensorModeStatusDisabled);
  // Disabling alone stops nothing; the refusal comes when a configuration is next applied, and
  // even that doesn't restart the sensor.
  EXPECT_EQ(ppg_->stops, stops);
  pw::log_host::ScopedCapture logs;
  EXPECT_EQ(ppg_->ApplyConfig(), vud::kErrUnavailable);
  EXPECT_TRUE(logs.Contains("\"ppg\" is disabled - failed to apply config"));
  EXPECT_EQ(ppg_->starts, starts);
}

TEST_F(SensorBaseTest, SensorModeWithoutANodeFails) {
  ASSERT_EQ(ppg_->Init(nullptr), vud::kErrNone);
  pw::log_host::ScopedCapture logs;
  flatbuffers::FlatBufferBuilder fbb(64);
  fbb.Finish(vud::CreateVudMsgSensorModeReq(fbb, kSensorModeDisable));
  // The status is answered, then the failure.
  auto answers = SendAll(ppg_->handle(), vud::kVudReqSensorMode, fbb);
  ASSERT_EQ(answers.size(), 2u);
  const vud::VudMsgSensorModeResp* m = nullptr;
  ASSERT_EQ(vud::VudMsgGet(answers[0].data.data(), answers[0].data.size(), &m), vud::kErrNone);
  EXPECT_EQ(m->status(), kSensorModeStatusNone);
  EXPECT_EQ(answers[1].err, vud::kErrNotFound);
  // The flag was switched before the missing node was noticed, so the sensor is disabled although
  // the request failed.
  EXPECT_FALSE(ppg_->enabled());
  EXPECT_TRUE(logs.Contains("Couldn't locate sensor registry node"));
}

TEST_F(SensorBaseTest, SamplesAreAtMostNinetyValues) {
  // The sensor itself claims 91 values, so the refusal is due to the general limit of 90 and not
  // to a smaller size of its own.
  ppg_->dims = 91;
  ASSERT_EQ(ppg_->Init(nullptr), vud::kErrNone);
  std::vector<float> values(91, 1.0f);
  pw::log_host::ScopedCapture logs;
  EXPECT_EQ(
      ppg_->ProcessSampleEventWithAccuracy(values.data(), 91, 1000, vud::kVudSampleAccuracyHigh),
      vud::kErrNoSpace);
  EXPECT_TRUE(logs.Contains("out of supported length 90"));
  // The refused sample left nothing behind, so the sample found below, stamped 2000, is the
  // accepted one.
  EXPECT_FALSE(ppg_->last_sample_valid());
  EXPECT_EQ(
      ppg_->ProcessSampleEventWithAccuracy(values.data(), 90, 2000, vud::kVudSampleAccuracyHigh),
      vud::kErrNone);
  EXPECT_TRUE(ppg_->last_sample_valid());
  EXPECT_EQ(ppg_->last_sample().timestamp_ns, 2000u);
}

TEST_F(SensorBaseTest, RegisterWriteStopsAtTheFirstFailureAndRestoresThePage) {
  PagedIo io;
  ppg_->set_register_access(&io);
  ASSERT_EQ(ppg_->Init(nullptr), vud::kErrNone);
  // Starts on page 1, so that going back to the earlier page can be told from a plain reset to
  // page 0.
  ASSERT_EQ(io.SetRegisterPage(1), vud::kErrNone);
  io.fail_address = 0x21;
  flatbuffers::FlatBufferBuilder fbb(256);
  // The first write succeeds, the second fails, and the third shows whether the loop really
  // stopped.
  std::vector<flatbuffers::Offset<vud::VudMsgRegisterState>> regs{
      vud::CreateVudMsgRegisterState(fbb, 2, 0x20, 0xBEEF),
      vud::CreateVudMsgRegisterState(fbb, 2, 0x21, 0x1),
      vud::CreateVudMsgRegisterState(fbb, 2, 0x22, 0x2)};
  fbb.Finish(vud::CreateVudMsgRegisterWriteReq(fbb, fbb.CreateVector(regs)));
  pw::log_host::ScopedCapture logs;
  auto answers = SendAll(ppg_->handle(), vud::kVudReqRegisterWrite, fbb);
  ASSERT_EQ(answers.size(), 2u);  // the status, then the manager's error
  EXPECT_EQ(answers[0].type, vud::kVudReqRegisterWrite);
  const vud::VudMsgRegisterWriteResp* status = nullptr;
  ASSERT_EQ(vud::VudMsgGet(answers[0].data.data(), answers[0].data.size(), &status), vud::kErrNone);
  EXPECT_FALSE(status->status());
  EXPECT_EQ(answers[1].err, vud::kErrTimeout);
  ASSERT_EQ(io.writes.size(), 1u);
  EXPECT_EQ(io.writes[0].page, 2);
  // The low byte comes first, and of the four bytes of the value just two are sent, as
  // GetRegisterSize says.
  EXPECT_EQ(io.writes[0].bytes, (std::vector<uint8_t>{0xEF, 0xBE}));
  // Page 1 is the test's own setup, 2 comes from the first write and 1 from the restore. The
  // second write adds none, since page 2 was already selected.
  EXPECT_EQ(io.page_changes, (std::vector<uint8_t>{1, 2, 1}));
  EXPECT_EQ(io.current_page(), 1);
  EXPECT_TRUE(logs.Contains("Can't write register, err = 16"));

  // The same message again, now without a failing address: one answer with a true status, and no
  // error after it.
  io.fail_address = -1;
  answers = SendAll(ppg_->handle(), vud::kVudReqRegisterWrite, fbb);
  ASSERT_EQ(answers.size(), 1u);
  ASSERT_EQ(vud::VudMsgGet(answers[0].data.data(), answers[0].data.size(), &status), vud::kErrNone);
  EXPECT_TRUE(status->status());
}

TEST_F(SensorBaseTest, RegisterDumpsAndPing) {
  // The dump and ping handlers ignore the payload, so a table without fields serves for both.
  flatbuffers::FlatBufferBuilder empty(16);
  empty.Finish(vud::CreateVudMsgSetGsrEnforceResp(empty));
  ASSERT_EQ(ppg_->Init(nullptr), vud::kErrNone);

  // No register access yet: refused, and the ping still answers.
  auto r = Send(vud::kVudReqRegisterDump, empty);
  EXPECT_EQ(r.err, vud::kErrUnavailable);
  EXPECT_TRUE(r.data.empty());
  r = Send(vud::kVudReqPingHwSensor, empty);
  const vud::VudMsgPingHwSensorResp* ping = nullptr;
  ASSERT_EQ(vud::VudMsgGet(r.data.data(), r.data.size(), &ping), vud::kErrNone);
  EXPECT_TRUE(ping->is_available());

  PagedIo io;
  ppg_->set_register_access(&io);
  r = Send(vud::kVudReqRegisterDump, empty);  // an empty dumpable list
  EXPECT_EQ(r.err, vud::kErrUnavailable);
  EXPECT_TRUE(r.data.empty());

  // 2 + 70 registers give 72 entries. Entry 1 is 0x11 on page 0; entry 71 is number 69 of the
  // second range, 0x40 + 69 = 0x85 on page 3.
  const RegisterRange ranges[] = {{0, 0x10, 2}, {3, 0x40, 70}};
  ppg_->ranges = ranges;
  r = Send(vud::kVudReqRegisterDump, empty);
  ASSERT_EQ(r.err, vud::kErrNone);
  EXPECT_EQ(r.type, vud::kVudReqRegisterDump);
  const vud::VudMsgGetRegisterDumpResp* dump = nullptr;
  ASSERT_EQ(vud::VudMsgGet(r.data.data(), r.data.size(), &dump), vud::kErrNone);
  ASSERT_EQ(dump->registers()->size(), 72u);
  EXPECT_EQ(dump->registers()->Get(1)->address(), 0x11u);
  EXPECT_EQ(dump->registers()->Get(71)->page_id(), 3u);
  EXPECT_EQ(dump->registers()->Get(71)->address(), 0x85u);
  // One byte per register, the width given to the constructor, so the value equals the address.
  EXPECT_EQ(dump->registers()->Get(71)->value(), 0x85u);
  EXPECT_EQ(io.current_page(), 0);

  // 0x40 begins the second range, so the read fails after the dump has moved to page 3. The page
  // must be back at 0 even then.
  io.fail_reads_at = 0x40;
  r = Send(vud::kVudReqRegisterDump, empty);
  EXPECT_EQ(r.err, vud::kErrTimeout);
  EXPECT_EQ(io.current_page(), 0);
}

TEST_F(SensorBaseTest, PpgRequestsReachThePpgSensor) {
  ASSERT_EQ(ppg_->Init(nullptr), vud::kErrNone);
  flatbuffers::FlatBufferBuilder leds(128);
  // Two channels, which the override counts, show that the vector arrived whole.
  std::vector<flatbuffers::Offset<vud::VudPpgLedChannel>> ch{
      vud::CreateVudPpgLedChannel(leds, 1, 2), vud::CreateVudPpgLedChannel(leds, 3, 4)};
  leds.Finish(vud::CreateVudMsgSetPpgLedChannelsReq(leds, 9, leds.CreateVector(ch)));
  auto r = Send(vud::kVudReqSetPpgLedChannels, leds);
  EXPECT_EQ(r.err, vud::kErrNone);
  EXPECT_EQ(r.type, vud::kVudReqSetPpgLedChannels);
  EXPECT_EQ(ppg_->led_channels, 2u);

  flatbuffers::FlatBufferBuilder gsr(64);
  gsr.Finish(vud::CreateVudMsgSetGsrEnforceReq(gsr, 9, true));
  r = Send(vud::kVudReqSetGsrEnforce, gsr);
  EXPECT_EQ(r.err, vud::kErrNone);
  EXPECT_TRUE(ppg_->gsr);

  // Framework requests fall through to the framework sensor.
  flatbuffers::FlatBufferBuilder info(16);
  info.Finish(vud::CreateVudMsgSetGsrEnforceResp(info));
  r = Send(vud::kVudReqSensorInfo, info);
  EXPECT_EQ(r.err, vud::kErrNone);
}

TEST_F(SensorBaseTest, OnChangeSensorsSkipReconfigurationWhileRunning) {
  // The type for which a zero first sample is published, with skipping on, so one start covers
  // both behaviours.
  on_change_.emplace(kZeroFirstSampleSensorType, /*skip=*/true);
  on_change_->set_worker(sensor_worker_);
  ASSERT_EQ(on_change_->Init(nullptr), vud::kErrNone);
  EXPECT_EQ(on_change_->min_delay_ns, 1);
  EXPECT_EQ(on_change_->max_delay_ns, 1000000000);

  vud::testing::StartParams p;
  p.mode = vud::kVudReportingModeOnChange;
  ap_->Deliver(vud::kVudReqStartSampling, on_change_->handle(), ++next_req_id_,
               vud::testing::StartPayload(p));
  Settle();
  ap_->TakeResponses();
  ASSERT_TRUE(on_change_->active());
  EXPECT_EQ(on_change_->starts, 1);
  // Type 30 publishes an all-zero first sample.
  ASSERT_TRUE(on_change_->last_sample_valid());
  EXPECT_EQ(on_change_->last_sample().values[0], 0.0f);

  // The sensor is active and already configured, so this returns before it gets to the framework:
  // the start count stays at 1, and the single stop dates from the first configuration.
  EXPECT_EQ(on_change_->ApplyConfig(), vud::kErrNone);
  EXPECT_EQ(on_change_->starts, 1);
  EXPECT_EQ(on_change_->stops, 1);
}

// A chip sensor with telemetry: Init starts the hourly timer, Deinit stops
// it.
class TelemetrySensor : public HwSensorBase {
 public:
  TelemetrySensor() : HwSensorBase("baro", "Norvale", 6, 1100.0f, false, 1, true) {}
  uint32_t GetDataVectorSize() override { return 1; }
  VudErr StartSampling() override { return vud::kErrNone; }
  VudErr StopSampling() override { return vud::kErrNone; }
  bool IsAvailable() const override { return true; }
  pw::span<const RegisterRange> GetDumpableRegisters() const override { return {}; }

  // Steady-clock ticks of each report, as the sensor's worker read them.
  std::vector<uint64_t> reports;

 protected:
  void TelemetryTimeoutHandler() override { reports.push_back(vud::VudGetCurrentTimeTicks()); }
};

TEST_F(SensorBaseTest, TheTelemetryTimerFiresEveryHour) {
  constexpr uint64_t kMinute = 60 * vud::kVudTicksPerSecond;
  constexpr uint64_t kHour = 60 * kMinute;
  // A local sensor isn't known to TearDown, so the test has to call Deinit itself before it goes
  // out of scope.
  TelemetrySensor sensor;
  sensor.set_worker(sensor_worker_);
  // Moves the clock off its starting point, so that the recorded start time is tied to the moment
  // of Init.
  AdvanceMs(5);
  ASSERT_EQ(sensor.Init(nullptr), vud::kErrNone);
  const uint64_t start = vud::VudGetCurrentTimeTicks();
  EXPECT_EQ(sensor.telemetry_start_ms(), vud::VudTicksToNs(start) / 1000000);
  const vud::VudTimer* timer = sensor.telemetry_timer();
  ASSERT_NE(timer, nullptr);
  EXPECT_EQ(timer->type(), vud::VudTimer::kPeriodic);
  EXPECT_EQ(timer->duration().Ns(), kTelemetryPeriodNs);

  // Time moves a minute at a time for three hours and a minute. The first
  // report comes once a whole hour of ticks has passed (on the tick after
  // it), each later one exactly an hour after the one before; each runs on
  // the sensor's worker at the tick it falls due, before time moves on.
  for (uint64_t minute = 1; minute <= 181; ++minute) {
    AdvanceTicks(kMinute);
    // The minus one puts each report on the tick after the full hour: minute 60 gives 0 reports
    // and minute 61 gives 1; minute 120 gives 1 and minute 121 gives 2.
    ASSERT_EQ(sensor.reports.size(), (minute * kMinute - 1) / kHour) << "after minute " << minute;
  }
  ASSERT_EQ(sensor.reports.size(), 3u);
  EXPECT_EQ(sensor.reports[0], start + kHour + 1);
  EXPECT_EQ(sensor.reports[1], sensor.reports[0] + kHour);
  EXPECT_EQ(sensor.reports[2], sensor.reports[1] + kHour);

  // Deinit stops it; a second Init starts a new hour on the same timer.
  sensor.Deinit();
  AdvanceTicks(3 * kHour);
  EXPECT_EQ(sensor.reports.size(), 3u);
  // Deinit cleared the worker, and the timer's callback needs one again.
  sensor.set_worker(sensor_worker_);
  ASSERT_EQ(sensor.Init(nullptr), vud::kErrNone);
  EXPECT_EQ(sensor.telemetry_timer(), timer);
  const uint64_t restart = vud::VudGetCurrentTimeTicks();
  AdvanceTicks(kHour);
  // Exactly one hour after the restart there is no new report yet; the single tick below brings
  // it. Time left from the first run doesn't count.
  EXPECT_EQ(sensor.reports.size(), 3u);
  AdvanceTicks(1);
  ASSERT_EQ(sensor.reports.size(), 4u);
  EXPECT_EQ(sensor.reports[3], restart + kHour + 1);
  sensor.Deinit();
  Settle();
}

// googletest runs the statement in a child process, so the crash doesn't end the test program. The
// sensor was never initialised: the delete alone is enough.
TEST(SensorBaseDeathTest, DeletingASensorEndsTheProgram) {
  EXPECT_DEATH(
      {
        auto* sensor = new TestOnChange(1, false);
        delete sensor;
      },
      "Sensors are static objects");
}

}  // namespace
}  // namespace vek::sensors
