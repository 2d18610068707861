// Platform sensors over the sensor framework: the runtime's sensor list
// built from the framework's sensors, and sample reports converted into
// CHRE sensor events.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "chre.h"
#include "chre/platform/memory.h"
#include "chre/platform/platform_sensor_manager.h"
#include "chre/target_platform/platform_sensor_type_helpers_base.h"
#include "gtest/gtest.h"
#include "pw_assert/check.h"
#include "vud/chre/vud_helper.h"
#include "vud/testing/vud_sensor_test_util.h"
#include "vud/vud_compact_sample_batch.h"
#include "vud/vud_req.h"
#include "vud/vud_time.h"
#include "vud/vud_tx_msg.h"

// The runtime's heap and assertion handler, which the image takes from its
// heaps and crash handler.
extern "C" void* __wrap_malloc(size_t size) { return std::malloc(size); }
extern "C" void __wrap_free(void* ptr) { std::free(ptr); }
// Carries the failed expression into the crash text. The death tests below match on that text, so
// rewording an asserted condition breaks them even when its meaning stays the same.
extern "C" void __xrb_assert_func(const char* file, int line, const char* expression) {
  PW_CRASH("%s:%d: %s", file, line, expression);
}

namespace {

using chre::PlatformSensorTypeHelpersBase;
using chre::VudHelper;
using vud::VudSampleEventBatchNew;
using vud::VudSampleEventBatchReport;

// Combined by OR with a sensor handle to form the client id of a report. Handle 7 becomes 0x40007,
// and the helper, told this value in setCallback or init, hands 7 to the callback. The bits of the
// two must not overlap.
constexpr uint32_t kClientParam = 0x40000;
constexpr uint64_t kMs = 1'000'000;

// Records the events the helper hands on.
class RecordingCallback : public chre::VudHelperCallbackInterface {
 public:
  explicit RecordingCallback(uint8_t type) : type_(type) {}
  // The events handed to the callback belong to it from then on. They are kept until here so that
  // the pointers from header() and reading() hold for the whole test.
  ~RecordingCallback() override {
    for (void* e : events) chre::memoryFree(e);
  }
  void onSensorDataEvent(uint8_t, uint32_t handle, void* event) override {
    handles.push_back(handle);
    events.push_back(event);
  }
  bool getSensorType(uint32_t handle, uint8_t* type) override {
    // Handle 7 is the one handle this callback knows. The false answer for others is what makes
    // the helper drop a report, which the tests provoke with handle 8.
    if (handle != 7) return false;
    *type = type_;
    return true;
  }
  // A bias record also passes to the callback. No test here looks at it, so it is freed at once
  // rather than recorded.
  void onBiasUpdate(uint8_t, uint8_t, chreSensorThreeAxisData* bias) override {
    chre::memoryFree(bias);
  }
  const chreSensorDataHeader& header(size_t i) const {
    return *static_cast<const chreSensorDataHeader*>(events[i]);
  }
  // Finds reading k by byte offset, as the size of a reading depends on the sensor type: 16 bytes
  // of header, then k whole readings. For type 201, with 364 bytes each, reading 1 starts at 16 +
  // 364 = 380. Neither i nor k is checked against what was recorded.
  const uint8_t* reading(size_t i, size_t k) const {
    return static_cast<const uint8_t*>(events[i]) + 16 +
           k * PlatformSensorTypeHelpersBase::getReadingSize(type_);
  }

  // Filled in step with events: handles[i] is the handle that came with events[i].
  std::vector<uint32_t> handles;
  std::vector<void*> events;

 private:
  uint8_t type_;
};

// A batch of `timestamps.size()` samples of `values` values each (value j
// of sample i is i * 100 + j, unless `fill` is given).
class Batch {
 public:
  // A fill of zero or more gives every value of every sample that number. A negative one, the
  // default, selects the numbered pattern, so a batch cannot be filled with a negative constant.
  Batch(const std::vector<uint64_t>& timestamps, uint32_t values, float fill = -1.0f)
      : buffer_(VudSampleEventBatchNew::BufferSizeFor(static_cast<uint32_t>(timestamps.size()),
                                                      values)) {
    // The batch is laid out inside buffer_ and batch_ merely points there, so nothing is freed
    // separately. Reports are built from this pointer, so the Batch has to stay alive while they
    // are in use.
    batch_ = VudSampleEventBatchNew::CreateIn(buffer_.data(), buffer_.size(), values, -1);
    std::vector<float> v(values);
    for (uint32_t i = 0; i < timestamps.size(); ++i) {
      // The pattern tells both sample and axis from one number: sample 9 holds 900, 901 and 902,
      // so a reading taken from the wrong place shows up in its value.
      for (uint32_t j = 0; j < values; ++j) v[j] = fill >= 0 ? fill : float(i * 100 + j);
      batch_->CopyEvent(i, v.data(), values, timestamps[i], vud::kVudSampleAccuracyMedium);
    }
    batch_->SetSampleEventCount(static_cast<uint32_t>(timestamps.size()));
  }
  VudSampleEventBatchReport Report(uint32_t client_id = 7 | kClientParam) const {
    return VudSampleEventBatchReport(batch_, client_id, 1, 1);
  }

 private:
  std::vector<uint8_t> buffer_;
  VudSampleEventBatchNew* batch_ = nullptr;
};

// Makes n strictly rising times when step is above zero. Spaced(4, 1000, kMs) gives 1000, 1001000,
// 2001000 and 3001000.
std::vector<uint64_t> Spaced(int n, uint64_t start, uint64_t step) {
  std::vector<uint64_t> t;
  for (int i = 0; i < n; ++i) t.push_back(start + i * step);
  return t;
}

// The plain case of the conversion: ten samples close enough together to share one header, with
// the first sample's time as the base.
TEST(VudHelperTest, SamplesOneMillisecondApartMakeOneEvent) {
  RecordingCallback callback(CHRE_SENSOR_TYPE_ACCELEROMETER);
  VudHelper helper;
  helper.setCallback(&callback, kClientParam);
  const Batch batch(Spaced(10, 5'000'000'000, kMs), 3);
  const auto report = batch.Report();
  helper.processSensorSampleReport(&report);
  ASSERT_EQ(callback.events.size(), 1u);
  EXPECT_EQ(callback.handles[0], 7u);
  const chreSensorDataHeader& h = callback.header(0);
  EXPECT_EQ(h.readingCount, 10);
  EXPECT_EQ(h.baseTimestamp, 5'000'000'000u);
  EXPECT_EQ(h.sensorHandle, 7u);
  EXPECT_EQ(h.accuracy, CHRE_SENSOR_ACCURACY_MEDIUM);
  chreSensorThreeAxisData::chreSensorThreeAxisSampleData r;
  std::memcpy(&r, callback.reading(0, 9), sizeof(r));
  // A delta counts from the reading before it, not from the base timestamp. Reading 9 lies 9 ms
  // after the base, yet its delta is 1 ms.
  EXPECT_EQ(r.timestampDelta, kMs);
  EXPECT_EQ(r.values[0], 900.0f);
  EXPECT_EQ(r.values[2], 902.0f);
  std::memcpy(&r, callback.reading(0, 0), sizeof(r));
  // The base timestamp already is the time of the first reading, which leaves that reading a delta
  // of zero.
  EXPECT_EQ(r.timestampDelta, 0u);

  // A report for a handle the runtime does not know is dropped.
  const auto unknown = batch.Report(8 | kClientParam);
  helper.processSensorSampleReport(&unknown);
  EXPECT_EQ(callback.events.size(), 1u);
}

// A reading's delta is a 32-bit count of nanoseconds, which ends at 4294967295, about 4.29 s. The
// 5 s gap does not fit, so the helper must start a second event with a base timestamp of its own.
TEST(VudHelperTest, AGapTooLongForADeltaSplitsTheReport) {
  RecordingCallback callback(CHRE_SENSOR_TYPE_ACCELEROMETER);
  VudHelper helper;
  helper.setCallback(&callback, kClientParam);
  std::vector<uint64_t> t = Spaced(4, 1000, kMs);
  // t.back() is read once, before the loop starts, so the times added do not shift the later ones.
  // The second group starts at 3001000 + 5000000000 = 5003001000, which is t[4].
  for (uint64_t ts : Spaced(6, t.back() + 5'000'000'000, kMs)) t.push_back(ts);
  const Batch batch(t, 3);
  const auto report = batch.Report();
  helper.processSensorSampleReport(&report);
  ASSERT_EQ(callback.events.size(), 2u);
  EXPECT_EQ(callback.header(0).readingCount, 4);
  EXPECT_EQ(callback.header(1).readingCount, 6);
  EXPECT_EQ(callback.header(1).baseTimestamp, t[4]);
}

// The same float samples are written differently for each type. Each block below takes one layout:
// a single byte, a wide vendor reading that is only partly filled, and an 8-byte field.
TEST(VudHelperTest, ReadingsTakeTheLayoutOfTheirType) {
  {
    RecordingCallback callback(CHRE_SENSOR_TYPE_PROXIMITY);
    VudHelper helper;
    helper.setCallback(&callback, kClientParam);
    const Batch near({1000}, 1, 0.0f);
    const Batch far({2000}, 1, 5.0f);
    const auto near_report = near.Report();
    const auto far_report = far.Report();
    helper.processSensorSampleReport(&near_report);
    helper.processSensorSampleReport(&far_report);
    ASSERT_EQ(callback.events.size(), 2u);
    // Byte 4 is the first after the 4-byte delta. A distance of 0.0 turns into 1, for near, and
    // 5.0 into 0, for far. Comparing the whole byte also shows that its other bits are clear.
    EXPECT_EQ(callback.reading(0, 0)[4], 1);
    EXPECT_EQ(callback.reading(1, 0)[4], 0);
  }
  {
    RecordingCallback callback(201);  // PPG: 360 data bytes per reading
    VudHelper helper;
    helper.setCallback(&callback, kClientParam);
    const Batch batch({1000, 2000}, 50, 1.5f);
    const auto report = batch.Report();
    helper.processSensorSampleReport(&report);
    ASSERT_EQ(callback.events.size(), 1u);
    // 4 bytes of delta and 360 of data.
    EXPECT_EQ(PlatformSensorTypeHelpersBase::getReadingSize(201), 364u);
    const uint8_t* second = callback.reading(0, 1);
    uint32_t delta = 0;
    std::memcpy(&delta, second, 4);
    EXPECT_EQ(delta, 1000u);
    float copied[50];
    std::memcpy(copied, second + 4, sizeof(copied));
    for (float v : copied) EXPECT_EQ(v, 1.5f);
    // The batch carries 50 floats, or 200 bytes, for a reading with room for 360. The remaining
    // 160 bytes have to be zeroed, or the nanoapp would be shown whatever the heap held there
    // before.
    const std::vector<uint8_t> zeros(160, 0);
    EXPECT_EQ(std::memcmp(second + 4 + 200, zeros.data(), zeros.size()), 0);
  }
  {
    RecordingCallback callback(CHRE_SENSOR_TYPE_STEP_COUNTER);
    VudHelper helper;
    helper.setCallback(&callback, kClientParam);
    const Batch batch({1000}, 2, 3.0f);
    const auto report = batch.Report();
    helper.processSensorSampleReport(&report);
    ASSERT_EQ(callback.events.size(), 1u);
    const float expected[2] = {3.0f, 3.0f};
    // The value sits at offset 8, since an 8-byte field cannot directly follow the 4-byte delta.
    // The two floats of the sample land there as raw bytes: they are the two halves of one 64-bit
    // field and are not converted as numbers.
    EXPECT_EQ(std::memcmp(callback.reading(0, 0) + 8, expected, 8), 0);
  }
}

// Type 202 may deliver several samples with one timestamp. The repeated 1000 neither stops the
// conversion nor splits the report: all three readings arrive in one event.
TEST(VudHelperTest, ThePpgControllerAcceptsEqualTimestamps) {
  RecordingCallback callback(202);
  VudHelper helper;
  helper.setCallback(&callback, kClientParam);
  const Batch batch({1000, 1000, 2000}, 10);
  const auto report = batch.Report();
  helper.processSensorSampleReport(&report);
  ASSERT_EQ(callback.events.size(), 1u);
  EXPECT_EQ(callback.header(0).readingCount, 3);
}

// A delta is unsigned, so time must not run backwards within a report. The accelerometer needs
// strictly rising times, while type 202 is checked with <= and dies only when time falls, as from
// 3000 to 2000.
TEST(VudHelperDeathTest, EqualOrFallingTimestampsAreFatal) {
  // Builds its own callback, helper and batch, because EXPECT_DEATH runs the statement in a child
  // process and nothing it changes is seen by the cases after it.
  const auto run = [](uint8_t type, std::vector<uint64_t> t) {
    RecordingCallback callback(type);
    VudHelper helper;
    helper.setCallback(&callback, kClientParam);
    const Batch batch(t, 3);
    const auto report = batch.Report();
    helper.processSensorSampleReport(&report);
  };
  EXPECT_DEATH(run(CHRE_SENSOR_TYPE_ACCELEROMETER, {1000, 2000, 2000}),
               "prevSampleTimeNs < sampleEventTimeNs");
  EXPECT_DEATH(run(CHRE_SENSOR_TYPE_ACCELEROMETER, {1000, 3000, 2000}),
               "prevSampleTimeNs < sampleEventTimeNs");
  EXPECT_DEATH(run(202, {1000, 3000, 2000}), "prevSampleTimeNs <= sampleEventTimeNs");
}

TEST(PlatformSensorTypesTest, FrameworkTypesBecomeChreTypes) {
  // One framework type and the CHRE types it becomes. An empty list means that the conversion must
  // answer false and add nothing.
  struct Case {
    vud::VudSensorType vud_type;
    std::vector<uint8_t> chre_types;
  };
  const Case cases[] = {
      {1, {1, 55}}, {2, {6, 7}}, {8, {57, 56}}, {5, {}}, {31, {}}, {37, {201}}, {92, {217}},
  };
  for (const Case& c : cases) {
    chre::DynamicVector<uint8_t> out;
    EXPECT_EQ(PlatformSensorTypeHelpersBase::convertVudToChreSensorType(c.vud_type, &out),
              !c.chre_types.empty());
    // Compares the order as well as the content: framework type 8 gives 57 before 56.
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + out.size()), c.chre_types)
        << int(c.vud_type);
  }
  EXPECT_EQ(VudHelper::vudErrorToChreError(static_cast<vud::VudErr>(16)), CHRE_ERROR_TIMEOUT);
  // An error without a CHRE counterpart of its own, such as 3, becomes the general CHRE_ERROR,
  // while 16 keeps its meaning as a timeout.
  EXPECT_EQ(VudHelper::vudErrorToChreError(static_cast<vud::VudErr>(3)), CHRE_ERROR);
  EXPECT_EQ(PlatformSensorTypeHelpersBase::convertVudToChreSampleAccuracy(7), 0);
  EXPECT_EQ(chre::SensorTypeHelpers::getLastEventSize(202), 64u);
  EXPECT_STREQ(chre::SensorTypeHelpers::getSensorTypeName(204), "Game Rotation Virtual Sensor");
}

// The two lookups treat an unknown vendor type differently: asking for its name is fatal, asking
// for its last-event size answers 0. A caller of the size lookup has to be ready for that zero.
TEST(PlatformSensorTypesDeathTest, VendorTypesOutsideTheTableAreFatal) {
  EXPECT_DEATH(chre::SensorTypeHelpers::getSensorTypeName(250), "Unknown vendor sensor type 250");
  EXPECT_EQ(chre::SensorTypeHelpers::getLastEventSize(250), 0u);
}

// The sensor list over the framework: five accelerometers (indexes 0-4) and a
// hidden one.
class PlatformSensorManagerTest : public vud::testing::SensorFixture {
 protected:
  void SetUp() override {
    // The base fixture goes first: its own sensor_ thereby becomes accelerometer 0, and the extras
    // queue up behind it as 1 to 4, with the last one hidden.
    SensorFixture::SetUp();
    for (int i = 0; i < 5; ++i) {
      auto extra = refcount::AdoptRef(new vud::testing::TestAccel());
      extra->set_worker(sensor_worker_);
      extra->hidden = (i == 4);
      ASSERT_EQ(extra->Init(nullptr), vud::kErrNone);
      ASSERT_EQ(vud::VudSensorMgr::AddSensor(extra.get()), vud::kErrNone);
      extras_.push_back(extra);
    }
    worker_ = NewWorker("chre_vud");
    platform_.setVudHelper(&helper_);
    platform_.setWorker(worker_.get());
  }
  void TearDown() override {
    // The extras run on the fixture's sensor_worker_, so they are taken off the framework's list,
    // give up their sample FIFOs and lose their last reference here before the base class tears
    // down.
    for (auto& extra : extras_) {
      vud::VudSensorMgr::RemoveSensor(extra.get());
      extra->SampleFifoDeinit();
    }
    extras_.clear();
    SensorFixture::TearDown();
  }

  std::vector<refcount::reffed_ptr<vud::testing::TestAccel>> extras_;
  refcount::reffed_ptr<vud::VudThreadWorker> worker_;
  chre::VudHelper helper_;  // outlives the manager that works through it
  chre::PlatformSensorManager platform_;
};

TEST_F(PlatformSensorManagerTest, AccelerometersBecomeTwoSensorsEachUpToIndexThree) {
  platform_.init();
  chre::DynamicVector<chre::Sensor> sensors = platform_.getSensors();
  ASSERT_EQ(sensors.size(), 8u);  // indexes 0-3, two CHRE types each; index 4 and hidden skipped
  EXPECT_EQ(sensors[0].getSensorType(), CHRE_SENSOR_TYPE_ACCELEROMETER);
  EXPECT_EQ(sensors[1].getSensorType(), CHRE_SENSOR_TYPE_UNCALIBRATED_ACCELEROMETER);
  for (int i : {0, 1}) {
    EXPECT_EQ(sensors[i].getSensorIndex(), 0);
    EXPECT_EQ(sensors[i].getTargetGroupMask(), 0x13);
    EXPECT_EQ(sensors[i].getMinInterval(), 5 * kMs);
    EXPECT_EQ(sensors[i].getServerHandle(), sensor_->handle());
  }
  // The low four bits are 3 throughout and the index picks one bit above them: 0x10 << index, so
  // index 2 gives 0x40 + 0x03 = 0x43.
  const uint16_t masks[] = {0x13, 0x23, 0x43, 0x83};
  for (int index = 0; index < 4; ++index) {
    // The two CHRE types of one accelerometer stand next to each other, so index n has its
    // calibrated sensor at 2n and its uncalibrated one at 2n + 1.
    EXPECT_EQ(sensors[2 * index].getSensorIndex(), index);
    EXPECT_EQ(sensors[2 * index].getTargetGroupMask(), masks[index]);
  }
  // No bias is known yet: a zeroed record with one reading.
  chreSensorThreeAxisData bias;
  // Filled with a pattern first, so that the zeros found below must have been written by the call.
  std::memset(&bias, 0xAB, sizeof(bias));
  ASSERT_TRUE(platform_.getThreeAxisBias(sensors[0], &bias));
  EXPECT_EQ(bias.header.readingCount, 1);
  EXPECT_EQ(bias.readings[0].values[0], 0.0f);
  // Turning off a sensor that was never subscribed is a no-op.
  EXPECT_TRUE(platform_.configureSensor(sensors[0], chre::SensorRequest()));
}

// A helper started on the framework over one accelerometer.
class StartedVudHelperTest : public vud::testing::SensorFixture {
 protected:
  void SetUp() override {
    SensorFixture::SetUp();
    worker_ = NewWorker("chre_vud");
    helper_.init(&callback_, worker_.get(), nullptr, kClientParam);
  }
  void TearDown() override {
    Settle();
    SensorFixture::TearDown();
  }

  // Hands the helper's transport a received message of `type` around
  // `bytes`, as the loopback delivers it.
  void Receive(vud::VudMsgType type, const std::vector<uint8_t>& bytes) {
    // The message must be finished before its buffer pointer and size are read, as with any
    // flatbuffer. The closing Settle lets work queued by the transport run, so a test may look at
    // callback_ as soon as this returns.
    vud::VudTxMsg msg;
    msg.SetMsgType(type);
    msg.SetData(bytes.data(), bytes.size());
    msg.Finish();
    ASSERT_EQ(helper_.transport()->ProcessMsg(msg.GetBufferPointer(), msg.GetSize(), true),
              vud::kErrNone);
    Settle();
  }

  // Declared before helper_ and so destroyed after it: the helper holds a pointer to this callback
  // until its own end.
  RecordingCallback callback_{CHRE_SENSOR_TYPE_ACCELEROMETER};
  refcount::reffed_ptr<vud::VudThreadWorker> worker_;
  VudHelper helper_;
};

// Takes the whole path: a start request through the helper's transport, samples from the test
// accelerometer, and the batches coming back as CHRE events.
TEST_F(StartedVudHelperTest, ASubscriptionOverTheTransportDeliversChreEvents) {
  vud::testing::StartParams p;
  p.period_ns = 10 * kMs;
  p.client_id = 7 | kClientParam;
  const flatbuffers::FlatBufferBuilder payload = vud::testing::StartPayload(p);
  vud::VudErr sent = vud::kErrFailure;
  RunOnThread([&] {
    // The new request already counts one reference, which the pointer adopts instead of adding
    // another. It is released when the lambda ends, after the synchronous send has returned.
    refcount::reffed_ptr<vud::VudReq> req(new (vud::kVudHeapMain) vud::VudReq(),
                                          refcount::kAdoptRef);
    req->SetData(payload.GetBufferPointer(), payload.GetSize());
    req->SetReqType(vud::kVudReqStartSampling);
    req->SetServerHandle(sensor_->handle());
    sent = helper_.transport()->SendSyncRequest(req.get(), nullptr, 0);
  });
  ASSERT_EQ(sent, vud::kErrNone);
  AdvanceMs(35);
  Settle();
  ASSERT_FALSE(callback_.events.empty());
  uint32_t readings = 0;
  for (size_t i = 0; i < callback_.events.size(); ++i) {
    EXPECT_EQ(callback_.handles[i], 7u);
    readings += callback_.header(i).readingCount;
  }
  // How the samples are spread over events is left open. The sum of the reading counts must equal
  // what the sensor produced, which catches lost samples as well as repeated ones.
  EXPECT_EQ(readings, sensor_->produced.load());
  const auto* first = reinterpret_cast<const chreSensorThreeAxisData*>(callback_.events[0]);
  EXPECT_EQ(first->header.accuracy, CHRE_SENSOR_ACCURACY_HIGH);
  EXPECT_EQ(first->readings[0].values[0], 1.0f);
  EXPECT_EQ(first->readings[0].values[1], -1.0f);
  EXPECT_EQ(first->readings[0].values[2], 9.81f);
}

// Feeds the transport by hand, with no subscription behind it, so each message can be shaped
// exactly as the case needs.
TEST_F(StartedVudHelperTest, BothBatchLayoutsAreReadAndOtherMessagesIgnored) {
  const float values[3] = {1.5f, 2.5f, 3.5f};
  const vud::VudCompactSample samples[2] = {{1000 * kMs, vud::kVudSampleAccuracyMedium, 3, values},
                                            {1001 * kMs, vud::kVudSampleAccuracyMedium, 3, values}};
  std::vector<uint8_t> compact(vud::VudCompactSampleBatchMsg::BufferSizeFrom(2, 3));
  ASSERT_EQ(vud::VudCompactSampleBatchMsg::Write(samples, 2, 1, 7 | kClientParam, 1, false,
                                                 compact.data(), compact.size()),
            vud::kErrNone);
  std::vector<uint8_t> large(vud::VudCompactLargeSampleBatchMsg::BufferSizeFrom(2, 3));
  ASSERT_EQ(vud::VudCompactLargeSampleBatchMsg::Write(samples, 2, 1, 7 | kClientParam, 1, false,
                                                      large.data(), large.size()),
            vud::kErrNone);
  Receive(vud::VudMsgType::CompactSampleBatch, compact);
  // The large layout travels under the same message type as the small one, so the helper has to
  // tell them apart by their bytes.
  Receive(vud::VudMsgType::CompactSampleBatch, large);
  ASSERT_EQ(callback_.events.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(callback_.header(i).baseTimestamp, 1000 * kMs);
    EXPECT_EQ(callback_.header(i).readingCount, 2);
    float y = 0;
    // Offset 8 skips the 4-byte delta and the x value, and so reads y.
    std::memcpy(&y, callback_.reading(i, 1) + 8, sizeof(y));
    EXPECT_EQ(y, 2.5f);
  }
  // A batch cut short, a raw message of another type, and a batch for a
  // client handle the callback does not know give nothing.
  std::vector<uint8_t> cut(compact.begin(), compact.end() - 1);
  Receive(vud::VudMsgType::CompactSampleBatch, cut);
  std::vector<uint8_t> other(compact);
  // Altering the first byte is enough for the message to count as another type, although the rest
  // is still a complete batch.
  other[0] = 3;
  Receive(vud::VudMsgType::CompactSampleBatch, other);
  std::vector<uint8_t> stranger(compact.size());
  ASSERT_EQ(vud::VudCompactSampleBatchMsg::Write(samples, 2, 1, 8 | kClientParam, 1, false,
                                                 stranger.data(), stranger.size()),
            vud::kErrNone);
  Receive(vud::VudMsgType::CompactSampleBatch, stranger);
  EXPECT_EQ(callback_.events.size(), 2u);
}

TEST_F(StartedVudHelperTest, RegisteringForBiasReadsTheRuntimeCalibrationInForce) {
  // No runtime calibration yet: the cached bias is unknown.
  ASSERT_TRUE(helper_.registerForBiasUpdates(sensor_.get()));
  chreSensorThreeAxisData bias;
  // The query succeeds even when no bias is known. The caller recognises that case by the zero
  // timestamp and zero values, not by the return value.
  ASSERT_TRUE(helper_.getThreeAxisBias(vud::kVudSensorTypeAccelerometer, &bias));
  EXPECT_EQ(bias.header.readingCount, 1);
  EXPECT_EQ(bias.header.baseTimestamp, 0u);
  EXPECT_EQ(bias.readings[0].values[0], 0.0f);
  helper_.unregisterForBiasUpdates(sensor_.get());

  // One set before registering is in the cache at once.
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const float offset[3] = {0.25f, -0.5f, 0.125f};
  ASSERT_EQ(sensor_->SetTransform(vud::kVudTransformLevelRuntime, 3, identity, offset,
                                  vud::kVudSampleAccuracyHigh),
            vud::kErrNone);
  Settle();
  // Moves the clock away from the moment the calibration was set, so the timestamp check below can
  // tell the two times apart. The cached bias carries the time of registration.
  AdvanceMs(5);
  const uint64_t registeredAt = vud::VudGetCurrentTimeNs();
  ASSERT_TRUE(helper_.registerForBiasUpdates(sensor_.get()));
  ASSERT_TRUE(helper_.getThreeAxisBias(vud::kVudSensorTypeAccelerometer, &bias));
  EXPECT_EQ(bias.header.readingCount, 1);
  EXPECT_EQ(bias.header.accuracy, CHRE_SENSOR_ACCURACY_HIGH);
  EXPECT_EQ(bias.header.baseTimestamp, registeredAt);
  // The calibration's offset is passed on as the bias with its sign unchanged.
  for (int axis = 0; axis < 3; ++axis) EXPECT_EQ(bias.readings[0].values[axis], offset[axis]);
  helper_.unregisterForBiasUpdates(sensor_.get());
}

TEST_F(StartedVudHelperTest, AFlushThatCannotBeSentGivesBackWhatItTook) {
  vud::VudLoopbackTransportClient* shared = vud::VudSharedLoopbackTransportClient::Get();
  ASSERT_NE(shared, nullptr);
  shared->SetIsConnected(false);  // sends are refused at once
  const vud::VudMemStat& heap = vud::g_mem_stat_list[vud::kVudHeapMain];
  // Blocks still held are those allocated less those freed. The difference is compared rather than
  // either count, since the failing call may allocate as long as it returns everything.
  const uint64_t heldBefore = heap.alloc_count.load() - heap.dealloc_count.load();
  uint32_t requestId = 0;
  EXPECT_FALSE(
      helper_.flushAsync(sensor_->handle(), reinterpret_cast<void*>(uintptr_t{3}), &requestId));
  Settle();
  EXPECT_EQ(heap.alloc_count.load() - heap.dealloc_count.load(), heldBefore);
  // The transport client is shared with the rest of the process, so it is connected again before
  // the teardown and later tests need it.
  shared->SetIsConnected(true);
}

}  // namespace
