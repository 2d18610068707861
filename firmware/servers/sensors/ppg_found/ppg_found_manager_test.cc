// The collection on the framework, over stand-ins of the accelerometer,
// gyroscope, PPG and PPG-controller sensors and a recording debug log: the
// registry keys, the session records, the quantised motion records, the
// group averages of the PPG records and the flush of a tidal session.

#include "vek/sensors/ppg_found/ppg_found_manager.h"

#include <cstring>
#include <vector>

#include "gtest/gtest.h"
#include "pw_protobuf/stream_decoder.h"
#include "vek/sensors/afe/ti/clc/ppg_controller.h"
#include "vek/sensors/afe/ti/config_event.h"
#include "vek/sensors/afe/ti/ppg/ppg_sensor.h"
#include "vek/sensors/rdl/recording_debug_log.h"
#include "vek/sensors/testing/source_sensor.h"
#include "vud/testing/vud_sensor_test_util.h"
#include "vud/vud_registry.h"
#include "vud/vud_time.h"

namespace vek::sensors::ppg_found {
namespace {

using sensors::testing::AddRegistryNode;
using sensors::testing::RunOnWorker;
using sensors::testing::SourceSensor;
using vud::testing::kMs;
using LogTag = mf_services::debug_log::DebugLogServiceInterface::LogTag;
namespace ti = afe::ti;

// Top-level fields of PpgFoundBatch.
constexpr uint32_t kAccelField = 2;
constexpr uint32_t kPpgField = 4;
constexpr uint32_t kControllerField = 5;
constexpr uint32_t kStartField = 6;
constexpr uint32_t kMetadataField = 7;

// Three channels on phase 1, their ambient on phase 0; FIFO ids 0, 1, 2
// hold their LED readings, 3, 4, 5 their ambient ones.
constexpr ti::ops::ChannelContext kChannels[] = {
    {0, 0x200, {0, -1}, 1, 0, 0b0001},
    {1, 0x200, {0, -1}, 1, 1, 0b0001},
    {2, 0x200, {0, -1}, 1, 2, 0b0001},
};
// The groups over those channels (the board's own need 21 channels).
constexpr ChannelGroups kGroups = {
    {{1, {0}}, {1, {1}}, {1, {2}}, {2, {0, 1}}, {2, {1, 2}}, {3, {0, 1, 2}}}};

// The span points into kChannels, which has static storage, so the returned copy stays valid after
// this function ends.
ti::PpgConfig Config(ti::ops::OperationId id) {
  ti::PpgConfig c;
  c.phase_count = 2;
  c.op.id = id;
  c.op.channel_contexts = pw::span<const ti::ops::ChannelContext>(kChannels, 3);
  for (int t = 0; t < 3; ++t) {
    // For t = 2, phase 0 gets FIFO id 5 and phase 1 gets id 2, matching the order of the six
    // values the tests publish: three LED readings, then three ambient ones.
    c.phases[0].tia[t].fifo_sample_ids = {static_cast<int16_t>(3 + t), -1, -1, -1};
    c.phases[1].tia[t].fifo_sample_ids = {-1, static_cast<int16_t>(t), -1, -1};
  }
  return c;
}

// A controller sample of phase 1: LED current 1 mA, gain 1.
std::vector<float> ControllerSample() {
  std::vector<float> v(ti::kPpgControllerSampleValues, 1.0f);
  v[0] = 1.0f;
  return v;
}

// One message's field and, for a batch, its rebuilt values (x of the
// accelerometer, the photocurrent of PPG) and the PPG batch type.
struct Message {
  uint32_t field = 0;
  std::vector<int64_t> values;
  // Stays 0 for anything but a PPG message.
  uint32_t batch_type = 0;
};

// Reads the field number of every message but looks inside only accelerometer and PPG batches; for
// the others `values` stays empty.
Message Decode(const std::vector<uint8_t>& bytes) {
  Message m;
  pw::protobuf::StreamDecoder top(pw::as_bytes(pw::span(bytes)));
  while (top.Next().ok()) {
    if (*top.FieldNumber() == 1) continue;
    m.field = *top.FieldNumber();
    if (m.field != kAccelField && m.field != kPpgField) continue;
    auto batch = top.GetNestedDecoder();
    // Field 3 means different things in the two batches: the samples of the accelerometer, but the
    // batch type of PPG, whose samples are in field 5.
    const uint32_t samples_field = m.field == kPpgField ? 5 : 3;
    int64_t v = 0;
    while (batch->Next().ok()) {
      if (*batch->FieldNumber() == 3 && m.field == kPpgField) m.batch_type = *batch->ReadUint32();
      if (*batch->FieldNumber() != samples_field) continue;
      auto elem = batch->GetNestedDecoder();
      while (elem->Next().ok()) {
        // The first sample is absolute and each later one a signed difference: 32767, -65535,
        // 32768 rebuild to 32767, -32768, 0. A sample without field 2 leaves v alone and so
        // repeats the previous value, which is what a difference of 0 means.
        if (*elem->FieldNumber() == 2) v = (m.values.empty() ? 0 : v) + *elem->ReadSint64();
      }
      m.values.push_back(v);
    }
  }
  return m;
}

class PpgFoundManagerTest : public vud::testing::SensorFixture {
 protected:
  void SetUp() override {
    SensorFixture::SetUp();
    vud::VudTimeMgr::SyncAndroidTime(0, 0);
    ASSERT_EQ(vud::VudRegistryMgr::Init(), vud::kErrNone);
    ASSERT_EQ(ti::ConfigEventManager<ti::PpgConfig>::GetInstance().Init(), vud::kErrNone);
    node_ = AddRegistryNode(PpgFoundClient::kNodePath, {{"enable_collection", "0"}, {"mode", "0"}});
    source_worker_ = NewWorker("sources");
    // The sources come up before the manager, whose clients look for these sensors when it is
    // initialised.
    for (SourceSensor* s : {&accel_, &gyro_, &ppg_, &controller_}) {
      s->set_worker(source_worker_);
      ASSERT_EQ(s->Init(nullptr), vud::kErrNone);
    }
    worker_ = NewWorker("ppg_found");
    // The assertion sits in a lambda, so a failure leaves only the lambda; SetUp itself goes on.
    RunOnWorker(worker_.get(), [this] { ASSERT_EQ(manager_.Init(worker_.get()), vud::kErrNone); });
  }

  void TearDown() override {
    // Undoes SetUp in reverse: the manager lets go of the sensors before they are shut down, and
    // its Deinit runs on the worker that ran its Init.
    RunOnWorker(worker_.get(), [this] { manager_.Deinit(); });
    Settle();
    for (SourceSensor* s : {&accel_, &gyro_, &ppg_, &controller_}) s->Deinit();
    Settle();
    ti::ConfigEventManager<ti::PpgConfig>::GetInstance().Deinit();
    // The node is released before the registry that it belongs to is shut down.
    node_ = nullptr;
    vud::VudRegistryMgr::Deinit();
    worker_ = nullptr;
    source_worker_ = nullptr;
    SensorFixture::TearDown();
  }

  // Settles after the write, so that the change has reached the manager's worker by the time the
  // test looks at the log.
  void Set(const char* key, const char* value) {
    ASSERT_EQ(node_->SetProp(key, value, true), vud::kErrNone);
    Settle();
  }
  void SwitchOperation(ti::ops::OperationId id) {
    ASSERT_EQ(ti::ConfigEventManager<ti::PpgConfig>::GetInstance().DispatchConfigEvent(Config(id)),
              vud::kErrNone);
    Settle();
  }

  // The records under `tag`, each as its bytes.
  std::vector<std::vector<uint8_t>> Records(LogTag tag) const {
    std::vector<std::vector<uint8_t>> out;
    for (const auto& e : log_.entries) {
      if (e.tag == tag) out.push_back(e.data);
    }
    return out;
  }
  // The tag-10 stream split back into messages.
  std::vector<Message> Messages() const {
    // Joins all records of the tag first, because a message's length and body are separate records
    // and a long body may itself be cut into several.
    std::vector<uint8_t> stream;
    for (const auto& r : Records(LogTag::kPpgFoundBatch))
      stream.insert(stream.end(), r.begin(), r.end());
    std::vector<Message> out;
    for (size_t at = 0; at < stream.size();) {
      uint64_t length = 0;
      const size_t n =
          pw::protobuf::DecodeVarint(pw::as_bytes(pw::span(stream)).subspan(at), &length);
      EXPECT_NE(n, 0u);
      // A length that can't be read would leave `at` where it is and loop forever; a body running
      // past the end would be copied from outside the stream.
      if (n == 0 || at + n + length > stream.size()) break;
      out.push_back(Decode(
          std::vector<uint8_t>(stream.begin() + static_cast<std::ptrdiff_t>(at + n),
                               stream.begin() + static_cast<std::ptrdiff_t>(at + n + length))));
      // Steps over the prefix and the body, to the next message's length.
      at += n + length;
    }
    return out;
  }
  std::vector<Message> MessagesOf(uint32_t field) const {
    std::vector<Message> out;
    for (const Message& m : Messages()) {
      if (m.field == field) out.push_back(m);
    }
    return out;
  }

  // Declared before manager_, which keeps a reference to it: members are destroyed in reverse
  // order, so the log outlives the manager.
  rdl::testing::RecordingDebugLog log_;
  refcount::reffed_ptr<vud::VudRegistryNode> node_;
  refcount::reffed_ptr<vud::VudThreadWorker> source_worker_;
  refcount::reffed_ptr<vud::VudThreadWorker> worker_;
  SourceSensor accel_{imu::kAccelSensorName, 1, 3};
  SourceSensor gyro_{imu::kGyroSensorName, 4, 3};
  SourceSensor ppg_{ti::PpgSensor::kName, 200, 6};
  SourceSensor controller_{ti::PpgController::kName, 38, ti::kPpgControllerSampleValues};
  PpgFoundManager manager_{log_, kGroups};
};

TEST_F(PpgFoundManagerTest, EnablingTwiceStartsOneSessionAndDisablingEndsIt) {
  // Collection is already off, so this is no change and must not write a stop event.
  Set("enable_collection", "0");  // idle: nothing
  EXPECT_TRUE(log_.entries.empty());
  Set("enable_collection", "1");
  Set("enable_collection", "1");
  for (SourceSensor* s : {&accel_, &gyro_, &ppg_, &controller_})
    EXPECT_EQ(s->starts, 1) << s->name();
  // One bit per requested channel, 0 to 2. A single entry shows that the repeated enable made no
  // second request.
  EXPECT_EQ(ppg_.LedMasks(), (std::vector<uint32_t>{0b111}));
  Set("enable_collection", "0");
  EXPECT_EQ(ppg_.LedMasks(), (std::vector<uint32_t>{0b111, 0}));
  // Any value but 0 enables, so this opens the second session.
  Set("enable_collection", "2");
  Set("enable_collection", "0");

  // Sessions 0 and 1, each id in a start and a stop record.
  EXPECT_EQ(Records(LogTag::kPpgFoundStartEvent), (std::vector<std::vector<uint8_t>>{{0}, {1}}));
  EXPECT_EQ(Records(LogTag::kPpgFoundStopEvent), (std::vector<std::vector<uint8_t>>{{0}, {1}}));
  // The session events enclose everything else: the start event comes before the start record, the
  // stop event after the metadata record.
  ASSERT_EQ(log_.entries.front().tag, LogTag::kPpgFoundStartEvent);
  ASSERT_EQ(log_.entries.back().tag, LogTag::kPpgFoundStopEvent);
  std::vector<uint32_t> fields;
  for (const Message& m : Messages()) fields.push_back(m.field);
  // No sensor has published, so each session holds just its start and metadata messages.
  EXPECT_EQ(fields,
            (std::vector<uint32_t>{kStartField, kMetadataField, kStartField, kMetadataField}));
  EXPECT_EQ(log_.flushes, 0);  // standard mode
}

TEST_F(PpgFoundManagerTest, ModeIsKeptWhenInvalidAndATidalSessionEndsWithAFlush) {
  // An unknown mode is refused and the one in force stays.
  Set("mode", "7");
  EXPECT_EQ(manager_.client().mode(), kStandardMode);
  Set("mode", "1");
  EXPECT_EQ(manager_.client().mode(), kTidalMode);
  Set("enable_collection", "1");
  EXPECT_EQ(manager_.client().metadata().version, 1u);
  // Leaves tidal mode and returns to it within the session; as the session ends in tidal mode, it
  // is still flushed.
  Set("mode", "0");
  Set("mode", "1");
  Set("enable_collection", "0");
  EXPECT_EQ(log_.flushes, 1);
  Set("enable_collection", "1");
  // The second session starts tidal but ends in standard mode, so the flush count stays at 1.
  Set("mode", "0");
  Set("enable_collection", "0");
  EXPECT_EQ(log_.flushes, 1);  // the mode at the end counts
}

TEST_F(PpgFoundManagerTest, MotionIsQuantisedAndALargeBatchIsSplit) {
  Set("enable_collection", "1");
  // Dropped: no operation of the collection runs yet.
  accel_.Publish({0.0f, 0.0f, 0.0f}, 1 * kMs);
  // Longer than the 400 ms latency requested for the accelerometer, so the sample above is
  // delivered, and dropped, before the operation switch.
  AdvanceMs(500);
  SwitchOperation(87);
  constexpr float kG = 9.80665f;
  // 3 g either way exceeds the 2 g full scale, so the first two samples saturate at the two ends
  // of the 16-bit range.
  accel_.PublishBatch({{3 * kG, 0, 0}, {-3 * kG, 0, 0}, {0, 0, 0}}, 100 * kMs, 10 * kMs);
  AdvanceMs(500);
  // A framework batch of 45 samples, more than a record holds.
  constexpr uint32_t kCount = 45;
  alignas(8) static uint8_t buffer[vud::VudSampleEventBatchNew::BufferSizeFor(kCount, 3)];
  vud::VudSampleEventBatchNew* batch = vud::VudSampleEventBatchNew::CreateIn(
      buffer, sizeof(buffer), 3, static_cast<int32_t>(kCount));
  ASSERT_NE(batch, nullptr);
  for (uint32_t i = 0; i < kCount; ++i) {
    // Steps of one thousandth of a g, so each sample has its own value and a lost or doubled one
    // at the split would show.
    const float values[3] = {static_cast<float>(i) * kG / 1000, 0, 0};
    batch->CopyEvent(i, values, 3, 2000 * kMs + i * 10 * kMs, vud::kVudSampleAccuracyHigh);
  }
  batch->SetSampleEventCount(kCount);
  // Handed straight to the client, past the sensor, to be sure of a single delivery of 45 samples;
  // it runs on the worker that the manager was initialised with.
  RunOnWorker(worker_.get(), [&] {
    imu::AccelClient::Iterator it(*batch);
    manager_.client().OnAccelPayload(&it);
  });
  Set("enable_collection", "0");

  const std::vector<Message> accel = MessagesOf(kAccelField);
  ASSERT_EQ(accel.size(), 3u);
  EXPECT_EQ(accel[0].values, (std::vector<int64_t>{32767, -32768, 0}));  // 0 g: -0.5 toward zero
  EXPECT_EQ(accel[1].values.size(), 40u);
  ASSERT_EQ(accel[2].values.size(), 5u);
  // Element 4 of the second part is sample 40 + 4 = 44, at 0.044 g.
  EXPECT_EQ(accel[2].values[4], QuantizeAccelAxis(44 * kG / 1000));
  // 3 + 40 + 5. The sample dropped before the switch isn't counted, and the metadata stays
  // readable after the collection has stopped.
  EXPECT_EQ(manager_.client().metadata().sample_counts.accel, 48u);
}

TEST_F(PpgFoundManagerTest, PpgWaitsForEveryChannelsControllerSampleThenAveragesEachGroup) {
  Set("enable_collection", "1");
  SwitchOperation(87);
  // No controller sample yet: no PPG record.
  ppg_.Publish({1.0f, 2.0f, 3.0f, 0.0f, 0.0f, 0.0f}, 10 * kMs);
  // Beyond the 200 ms latency of the PPG client, so an empty result means the sample was held
  // back, not that it is still on its way.
  AdvanceMs(300);
  EXPECT_TRUE(MessagesOf(kPpgField).empty());

  controller_.Publish(ControllerSample(), 20 * kMs);
  AdvanceMs(300);
  // With current 1 and gain 1 a code is worth 286.1023 on the 0 ... 2000 scale:
  // 10 is above it, -5 below 0, 3 gives 858.3.
  ppg_.Publish({10.0f, -5.0f, 3.0f, 0.0f, 0.0f, 0.0f}, 400 * kMs);
  AdvanceMs(300);
  Set("enable_collection", "0");

  // Three LED-current changes (one per channel), then six group messages.
  EXPECT_EQ(MessagesOf(kControllerField).size(), 3u);
  const std::vector<Message> ppg = MessagesOf(kPpgField);
  ASSERT_EQ(ppg.size(), 6u);
  std::vector<uint32_t> types;
  for (const Message& m : ppg) types.push_back(m.batch_type);
  // The batch types in the order of kGroups: channels 0, 1 and 2 alone, the pairs 0-1 and 1-2,
  // then all three.
  EXPECT_EQ(types, (std::vector<uint32_t>{1, 2, 5, 6, 3, 4}));
  auto value = [&](size_t group) { return ppg[group].values.at(0); };
  EXPECT_EQ(value(0), 1'048'575);  // above 2000
  EXPECT_EQ(value(1), 0);          // negative
  // Channel 2 alone: 858.3 / 2000 * 1048575 is about 449999.
  EXPECT_NEAR(value(2), 449'999, 1);
  // The mean is taken before the limits apply: 2.5 * 286.1023 = 715.3, or about 374999 of full
  // scale. Limiting each channel first would average 2000 and 0 and give half of full scale, about
  // 524287.
  EXPECT_NEAR(value(3), 374'999, 1);  // (10 - 5) / 2
  EXPECT_EQ(value(4), 0);             // (-5 + 3) / 2
  EXPECT_NEAR(value(5), 399'999, 1);  // (10 - 5 + 3) / 3
}

}  // namespace
}  // namespace vek::sensors::ppg_found
