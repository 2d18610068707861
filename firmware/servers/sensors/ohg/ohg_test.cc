// "One Handed Gestures" on the framework, over stand-in IMU, gravity and
// off-body sensors, an application-processor transport and an algorithm
// whose gestures the test makes: the display gating with its grace period,
// the publication debounce, the forced gesture, the wrist-orientation
// mirroring, and the debug records on the debug log.

#include "vek/sensors/ohg/ohg_sensor.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "pw_log/host_sink.h"
#include "vek/mf_services/debug_log/debug_log_service.h"
#include "vek/sensors/obd/obd_clients.h"
#include "vek/sensors/testing/source_sensor.h"
#include "vud/testing/vud_sensor_test_util.h"
#include "vud/vud_msg.h"
#include "vud/vud_registry.h"
#include "zandrel/algorithms/one_handed_gestures/algos/v0/ohg_algo.h"

namespace vek::sensors::ohg {
namespace {

using mf_services::debug_log::DebugLogServiceInterface;
using sensors::testing::AddRegistryNode;
using sensors::testing::RunOnWorker;
using sensors::testing::SourceSensor;
using vud::testing::DecodeCompactBatch;
using vud::testing::DecodedBatch;
using vud::testing::StartParams;
using vud::testing::StartPayload;
namespace v0 = zandrel::algorithms::one_handed_gestures::algos::v0;
using Event = OneHandedGesturesEvent;

// One call as the algorithm received it, after the wrapper's mirroring, so the tests compare
// corrected axes and not what the sources published.
struct Sample {
  uint64_t t;
  float x, y, z;
};

// An algorithm whose gestures and debug records the test makes.
class FakeAlgo : public OneHandedGesturesAlgoBase {
 public:
  void Reset() override { ++resets; }
  // True makes gravity part of what the sensor has to subscribe to; the start count of gravity_
  // and the gravity check in the mirroring test depend on it.
  bool NeedGravitySamples() override { return true; }
  void ProcessAccelSample(uint64_t t, float x, float y, float z) override {
    accel.push_back({t, x, y, z});
  }
  void ProcessGravitySample(uint64_t t, float x, float y, float z) override {
    gravity.push_back({t, x, y, z});
  }
  void ProcessGyroSample(uint64_t t, float x, float y, float z) override {
    gyro.push_back({t, x, y, z});
  }
  // Runs the sensor's event path synchronously in the caller's thread. The sensor has no locks, so
  // tests call this and Debug() on its worker, through the fixture's OnWorker().
  void Fire(Event e) { Deliver(e); }
  void Debug(pw::span<const std::byte> bytes) { DeliverDebug(bytes); }

  int resets = 0;
  std::vector<Sample> accel, gyro, gravity;
};

// The debug log's records; refuses them all when told to.
class FakeDebugLog : public DebugLogServiceInterface {
 public:
  size_t MaxMessageSizeBytes() const override { return kMaxMessageSizeBytes; }
  pw::Status Log(LogTag tag, const void* data, size_t size) override {
    // Refusal comes before anything is stored, so a refused call leaves records empty.
    if (refuse) return pw::Status::ResourceExhausted();
    if (size > kMaxMessageSizeBytes) return pw::Status::FailedPrecondition();
    const auto* p = static_cast<const uint8_t*>(data);
    // The bytes are copied because the pointer is only the caller's view; the test reads the
    // records after the call has returned.
    records.push_back({static_cast<uint16_t>(tag), std::vector<uint8_t>(p, p + size)});
    return pw::OkStatus();
  }
  void RequestFlush() override {}

  struct Record {
    uint16_t tag;
    std::vector<uint8_t> data;
  };
  bool refuse = false;
  std::vector<Record> records;
};

// Runs the real sensor on its own worker with its sources on a second one, so a published sample
// crosses threads before the algorithm sees it. Tests therefore call Settle() before they look at
// the results. Requests and samples go through the inherited ap_ transport.
class OhgSensorTest : public vud::testing::SensorFixture {
 protected:
  void SetUp() override {
    SensorFixture::SetUp();
    // The registry has to exist before the two nodes are added, and both nodes before ohg_.Init(),
    // which gets node_ and whose sensor also follows the settings.
    ASSERT_EQ(vud::VudRegistryMgr::Init(), vud::kErrNone);
    settings_ = AddRegistryNode("/settings", {{"wrist_orientation", "0"}, {"charger_online", "0"}});
    node_ = AddRegistryNode(OneHandedGesturesSensor::kRegistryPath, {{"bypass_low_motion", "0"},
                                                                     {"debug_mode", "0"},
                                                                     {"enable_auth", "1"},
                                                                     {"force_gesture", "0"},
                                                                     {"petc_enabled", "0"}});
    source_worker_ = NewWorker("sources");
    for (SourceSensor* s : {&accel_, &gyro_, &gravity_, &llob_}) {
      s->set_worker(source_worker_);
      ASSERT_EQ(s->Init(nullptr), vud::kErrNone);
    }
    ohg_worker_ = NewWorker("ohg");
    ohg_.set_worker(ohg_worker_);
    ASSERT_EQ(ohg_.Init(node_.get()), vud::kErrNone);
    AdvanceMs(1000);
    Settle();
  }

  void TearDown() override {
    Settle();
    // Stopped first: the clients' subscriptions end before the sensor goes.
    RunOnWorker(ohg_worker_.get(), [this] { (void)ohg_.StopSampling(); });
    Settle();
    // Deinit runs on the sensor's worker, like the rest of its code, and only after the Settle()
    // above has let the effects of the stop drain. Stopping is also done in tests that never
    // started the sensor, so its result is ignored.
    RunOnWorker(ohg_worker_.get(), [this] {
      ohg_.Deinit();
      ohg_.SampleFifoDeinit();
    });
    for (SourceSensor* s : {&accel_, &gyro_, &gravity_, &llob_}) {
      s->Deinit();
      s->SampleFifoDeinit();
    }
    Settle();
    // The node references are dropped while the registry still exists, and the workers only after
    // the sensors that used them are deinitialized.
    node_ = nullptr;
    settings_ = nullptr;
    vud::VudRegistryMgr::Deinit();
    ohg_worker_ = nullptr;
    source_worker_ = nullptr;
    SensorFixture::TearDown();
  }

  vud::testing::ApTransport::Resp RequestTo(int32_t type,
                                            const flatbuffers::FlatBufferBuilder& payload) {
    // Ids count up from 101, a fresh one for each request. Exactly one response is expected, so a
    // response left over from earlier would fail here too. With none, a default Resp is returned
    // so that the caller does not index an empty vector.
    const int32_t id = ++req_id_;
    ap_->Deliver(type, ohg_.handle(), id, payload);
    Settle();
    auto responses = ap_->TakeResponses();
    EXPECT_EQ(responses.size(), 1u);
    return responses.empty() ? vud::testing::ApTransport::Resp{} : responses[0];
  }
  void StartFromAp() {
    StartParams p;
    p.mode = vud::kVudReportingModeOnChange;
    p.period_ns = 0;
    EXPECT_EQ(RequestTo(vud::kVudReqStartSampling, StartPayload(p)).err, vud::kErrNone);
  }
  // Started, worn, display on.
  void Running() {
    StartFromAp();
    // The worn decision is handed straight to the sensor instead of being published by llob_,
    // which spares a trip through the sources' worker.
    OnWorker([&] { ohg_.OnLlobDecision(1.0f); });
    // An ASSERT in a helper returns only from the helper; the calling test goes on with the
    // failure recorded.
    ASSERT_EQ(Display(1), vud::kErrNone);
  }
  vud::VudErr Display(uint8_t status) {
    flatbuffers::FlatBufferBuilder fbb(64);
    vud::VudMsgDisplayInfoEventBuilder b(fbb);
    b.add_status(status);
    fbb.Finish(b.Finish());
    return RequestTo(vud::kVudReqDisplayInfo, fbb).err;
  }
  void Set(refcount::reffed_ptr<vud::VudRegistryNode>& node, const char* key, const char* value) {
    ASSERT_EQ(node->SetProp(key, value, true), vud::kErrNone);
    Settle();
  }
  template <typename Fn>
  void OnWorker(Fn fn) {
    // fn is captured by reference, so this depends on RunOnWorker() not returning before the task
    // has run.
    RunOnWorker(ohg_worker_.get(), [&] { fn(); });
  }
  void Fire(Event e) {
    OnWorker([&] { algo_.Fire(e); });
  }
  // [event, interactivity] of every sample the application processor got.
  std::vector<std::pair<float, float>> SamplesOnAp() {
    std::vector<std::pair<float, float>> out;
    for (const auto& bytes : ap_->TakeBatches()) {
      DecodedBatch b;
      // Batches that do not decode or come from another sensor are skipped. Taking the batches
      // also empties the transport, which is why tests call this once and discard the result
      // before the part they measure.
      if (!DecodeCompactBatch(bytes, &b) || b.sensor_type != OneHandedGesturesSensor::kType) {
        continue;
      }
      // A sample without a second value gets -1, which can match neither 0.0 nor 1.0 in a
      // comparison.
      for (const auto& v : b.values) out.emplace_back(v[0], v.size() > 1 ? v[1] : -1.0f);
    }
    return out;
  }

  refcount::reffed_ptr<vud::VudRegistryNode> settings_;
  refcount::reffed_ptr<vud::VudRegistryNode> node_;
  refcount::reffed_ptr<vud::VudThreadWorker> source_worker_;
  refcount::reffed_ptr<vud::VudThreadWorker> ohg_worker_;
  // The last argument agrees with the number of values the tests publish: three for the IMU and
  // gravity, one for the off-body decision.
  SourceSensor accel_{imu::kAccelSensorName, 1, 3};
  SourceSensor gyro_{imu::kGyroSensorName, 4, 3};
  SourceSensor gravity_{"Gravity Sensor", 9, 3};
  SourceSensor llob_{obd::kLowLatencyObdSensorName, 83, 1};
  FakeAlgo algo_;
  FakeDebugLog debug_log_;
  // Declared after algo_ and debug_log_, which it refers to, so it is destroyed before them.
  OneHandedGesturesSensor ohg_{algo_, {&debug_log_}};
  int32_t req_id_ = 100;
};

TEST_F(OhgSensorTest, RunsWhileWornAndOffTheChargerAndWithPetcOnlyWhileInteractive) {
  StartFromAp();
  // Starting subscribes to the off-body decision alone; the physical clients wait until the watch
  // is known to be worn.
  EXPECT_TRUE(ohg_.llob_client_started());
  EXPECT_FALSE(ohg_.physical_clients_started());
  llob_.Publish({1.0f}, vud::VudGetCurrentTimeNs());
  Settle();
  // No display status has arrived yet, but with "petc_enabled" at 0 the gating does not look at
  // the display.
  EXPECT_TRUE(ohg_.physical_clients_started());
  EXPECT_TRUE(ohg_.wrapper().started());
  // Counted before the display cases below, which stop and restart the physical clients.
  EXPECT_EQ(accel_.starts.load(), 1);
  EXPECT_EQ(gravity_.starts.load(), 1);

  Set(node_, "petc_enabled", "1");
  struct Case {
    uint8_t status;
    bool runs;
  };
  // From "INVALID": no grace period, every change applies at once.
  for (const Case& c : {Case{2, false}, Case{1, true}}) {
    ASSERT_EQ(Display(c.status), vud::kErrNone);
    EXPECT_EQ(ohg_.physical_clients_started(), c.runs) << static_cast<int>(c.status);
    EXPECT_EQ(ohg_.wrapper().started(), c.runs) << static_cast<int>(c.status);
  }
  ASSERT_EQ(Display(3), vud::kErrNone);  // "GHBM" is interactive too
  EXPECT_TRUE(ohg_.physical_clients_started());

  // The charger also ends the off-body subscription, as being worn does not matter while charging.
  Set(settings_, "charger_online", "1");
  EXPECT_FALSE(ohg_.physical_clients_started());
  EXPECT_FALSE(ohg_.llob_client_started());
}

TEST_F(OhgSensorTest, DisplayOffGraceKeepsTheGatingAndAWristTurnCancelsIt) {
  Set(node_, "petc_enabled", "1");
  Running();
  ASSERT_TRUE(ohg_.physical_clients_started());
  (void)SamplesOnAp();
  ASSERT_EQ(Display(0), vud::kErrNone);
  EXPECT_TRUE(ohg_.grace_period());
  // The old status stays in force during the grace period; the new one is only pending.
  EXPECT_EQ(ohg_.display_status(), 1);
  AdvanceMs(200);
  Fire(Event::kWristTurn);
  // The wrist turn (2.0) is published as interactive because the status is still 1, although the
  // display has already reported off.
  EXPECT_EQ(SamplesOnAp(), (std::vector<std::pair<float, float>>{{2.0f, 1.0f}}));
  EXPECT_FALSE(ohg_.grace_period());
  // This is 200 + 600 = 800 ms after the display went off, so a timer that was still armed would
  // have fired by now.
  AdvanceMs(600);
  Settle();
  EXPECT_EQ(ohg_.display_status(), 1);
  EXPECT_TRUE(ohg_.physical_clients_started());

  // Without a wrist turn the display's off state applies after 500 ms.
  ASSERT_EQ(Display(1), vud::kErrNone);
  ASSERT_EQ(Display(0), vud::kErrNone);
  AdvanceMs(400);
  Settle();
  EXPECT_TRUE(ohg_.physical_clients_started());
  // 400 + 200 = 600 ms, past the 500 ms limit; the check at 400 ms showed that the clients were
  // still running.
  AdvanceMs(200);
  Settle();
  EXPECT_EQ(ohg_.display_status(), 0);
  EXPECT_FALSE(ohg_.physical_clients_started());
}

TEST_F(OhgSensorTest, GesturesWithin500MsAreDebouncedAndForcedGesturesMustBeValid) {
  Running();
  (void)SamplesOnAp();
  Fire(Event::kDoublePinch);
  AdvanceMs(300);
  Fire(Event::kWristTurn);
  AdvanceMs(300);
  // The wrist turn at 300 ms is dropped. This gesture comes 600 ms after the published pinch but
  // only 300 ms after the dropped one, so it passes only if dropped gestures do not restart the
  // debounce.
  Fire(Event::kDoublePinchPalmUp);
  EXPECT_EQ(SamplesOnAp(), (std::vector<std::pair<float, float>>{{1.0f, 1.0f}, {5.0f, 1.0f}}));

  // Moves past the debounce, so that the missing sample for "3" can only come from its rejection.
  AdvanceMs(600);
  {
    pw::log_host::ScopedCapture log;
    Set(node_, "force_gesture", "3");
    EXPECT_NE(log.Text().find("Value is not a valid gesture: 3"), std::string::npos);
  }
  EXPECT_TRUE(SamplesOnAp().empty());
  Set(node_, "force_gesture", "5");
  EXPECT_EQ(SamplesOnAp(), (std::vector<std::pair<float, float>>{{5.0f, 1.0f}}));
}

// The accelerometer and the gyroscope have separate sign tables: "2" negates the accelerometer's x
// and leaves the gyroscope alone, "3" negates the accelerometer's y and the gyroscope's x.
TEST_F(OhgSensorTest, WristOrientationMirrorsTheImuAxes) {
  struct Case {
    const char* orientation;
    float accel[3];
    float gyro[3];
  };
  const Case cases[] = {
      {"0", {1, 2, 3}, {4, 5, 6}},
      {"1", {-1, -2, 3}, {-4, -5, 6}},
      {"2", {-1, 2, 3}, {4, 5, 6}},
      {"3", {1, -2, 3}, {-4, 5, 6}},
  };
  Running();
  for (const Case& c : cases) {
    Set(settings_, "wrist_orientation", c.orientation);
    // Cleared for each case so that exactly one sample is expected. Gravity keeps piling up, hence
    // back() below.
    algo_.accel.clear();
    algo_.gyro.clear();
    AdvanceMs(10);
    accel_.Publish({1, 2, 3}, vud::VudGetCurrentTimeNs());
    gyro_.Publish({4, 5, 6}, vud::VudGetCurrentTimeNs());
    gravity_.Publish({7, 8, 9}, vud::VudGetCurrentTimeNs());
    Settle();
    ASSERT_EQ(algo_.accel.size(), 1u) << c.orientation;
    ASSERT_EQ(algo_.gyro.size(), 1u) << c.orientation;
    const Sample& a = algo_.accel[0];
    const Sample& g = algo_.gyro[0];
    EXPECT_EQ((std::vector<float>{a.x, a.y, a.z}),
              (std::vector<float>{c.accel[0], c.accel[1], c.accel[2]}))
        << c.orientation;
    EXPECT_EQ((std::vector<float>{g.x, g.y, g.z}),
              (std::vector<float>{c.gyro[0], c.gyro[1], c.gyro[2]}))
        << c.orientation;
    ASSERT_FALSE(algo_.gravity.empty());
    EXPECT_EQ(algo_.gravity.back().y, 8.0f);  // gravity passes unchanged
  }
}

// A record of 100 rows whose values count up, for a double pinch.
pw::span<const std::byte> MakeRecord(v0::OhgAlgoDebug& debug) {
  v0::SampleBuffer accel;
  v0::SampleBuffer gyro;
  // Three consecutive values make a row, so row 50 starts at value 150. The different scale and
  // sign of the two buffers would expose a swap.
  for (size_t i = 0; i < v0::kWindowValues; ++i) {
    accel.push(static_cast<float>(i) * 0.5f);
    gyro.push(-static_cast<float>(i));
  }
  return debug.PublishDebug(Event::kDoublePinch, 0.875f, {50, 47}, accel, gyro);
}

TEST_F(OhgSensorTest, DebugRecordsReassembledFromTheDebugLogDecode) {
  v0::OhgAlgoDebug debug;
  const pw::span<const std::byte> record = MakeRecord(debug);
  // Guarantees that the record cannot fit in one or two messages, so the chunking is really
  // exercised.
  ASSERT_GT(record.size(), 2 * DebugLogServiceInterface::kMaxMessageSizeBytes);
  OnWorker([&] { algo_.Debug(record); });
  ASSERT_GE(debug_log_.records.size(), 2u);
  // A varint of the length, then the record in chunks of at most 246 bytes.
  uint64_t length = 0;
  int shift = 0;
  // Seven bits per byte, lowest first: 1,500 would be 0xdc 0x0b, that is 92 + (11 << 7). The loop
  // ends with the log record, not at a clear top bit.
  for (uint8_t b : debug_log_.records[0].data) {
    length |= static_cast<uint64_t>(b & 0x7f) << shift;
    shift += 7;
  }
  std::vector<uint8_t> bytes;
  for (size_t i = 1; i < debug_log_.records.size(); ++i) {
    EXPECT_EQ(debug_log_.records[i].tag, 15);
    EXPECT_LE(debug_log_.records[i].data.size(), 246u);
    // The chunks carry no sequence number that the test could use; the order of the log calls
    // alone puts the record together.
    bytes.insert(bytes.end(), debug_log_.records[i].data.begin(), debug_log_.records[i].data.end());
  }
  ASSERT_EQ(length, bytes.size());
  EXPECT_LE(bytes.size(), v0::kDebugBufferBytes);

  // On the wire the rows come one after the other, each value its own field
  // (accel: tag, a two-byte length of 1,500, then x, y, z of row 0).
  ASSERT_GT(bytes.size(), 14u);
  // Protobuf tags: 0x0a is field 1 with a length, 0x0d, 0x15 and 0x1d are fields 1 to 3 as 32-bit
  // values. A value takes 5 bytes with its tag, hence offsets 3, 8 and 13, and 100 rows * 3 values
  // * 5 bytes = 1,500.
  EXPECT_EQ(bytes[0], 0x0a);
  EXPECT_EQ((bytes[1] & 0x7f) | (bytes[2] << 7), 1500);
  EXPECT_EQ(bytes[3], 0x0d);
  EXPECT_EQ(bytes[8], 0x15);
  EXPECT_EQ(bytes[13], 0x1d);

  const std::string path = std::string(VEK_TEST_OUTPUT_DIR) + "/ohg_debug_record.bin";
  // The temporary stream is destroyed at the end of the statement, so the file is flushed and
  // closed before protoc reads it.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  const std::string command = std::string(VEK_PROTOC) +
                              " -I" OHG_PROTO_DIR
                              " --decode=zandrel.algorithms.one_handed_gestures.algos.v0.Debug"
                              " ohg_debug.proto < " +
                              path;
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string text;
  char buffer[4096];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) text.append(buffer, n);
  // The output was read to its end first; a status of 0 means that protoc could parse the whole
  // record.
  EXPECT_EQ(pclose(pipe), 0) << text;
  // Row 0 of the accelerometer is sample 50 (x = 150 * 0.5), of the
  // gyroscope sample 47 (x = -141).
  EXPECT_NE(text.find("accel {\n  x: 75\n  x: 76.5\n"), std::string::npos) << text;
  // The text format groups a repeated field, so all x come before the first y, unlike on the wire.
  // Row 0 has y = 151 * 0.5 and row 1 has y = 154 * 0.5.
  EXPECT_NE(text.find("  y: 75.5\n  y: 77\n"), std::string::npos) << text;
  EXPECT_NE(text.find("gyro {\n  x: -141\n  x: -144\n"), std::string::npos) << text;
  EXPECT_NE(text.find("score: 0.875"), std::string::npos) << text;
  EXPECT_NE(text.find("event: DOUBLE_PINCH"), std::string::npos) << text;
  EXPECT_NE(text.find("tracking_id: 0"), std::string::npos) << text;
  size_t rows = 0;
  for (size_t at = text.find("  z: "); at != std::string::npos; at = text.find("  z: ", at + 1)) {
    ++rows;
  }
  // One z for each row: 100 of the accelerometer and 100 of the gyroscope.
  EXPECT_EQ(rows, 200u);
  // The record carried id 0, and building it moved the counter on to 1.
  EXPECT_EQ(debug.tracking_id(), 1u);
}

TEST_F(OhgSensorTest, ARefusingDebugLogDropsAndCountsTheRecord) {
  Running();
  (void)SamplesOnAp();
  v0::OhgAlgoDebug debug;
  const pw::span<const std::byte> record = MakeRecord(debug);
  debug_log_.refuse = true;
  OnWorker([&] {
    algo_.Fire(Event::kDoublePinch);
    algo_.Debug(record);
  });
  // Counted once per record, although this one would have needed several messages.
  EXPECT_EQ(ohg_.dropped_debug_records(), 1u);
  EXPECT_TRUE(debug_log_.records.empty());
  // The gesture itself was published.
  EXPECT_EQ(SamplesOnAp().size(), 1u);
}

}  // namespace
}  // namespace vek::sensors::ohg
