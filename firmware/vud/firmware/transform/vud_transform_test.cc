// Transforms by level, requantisation, axis tables, the transform requests,
// factory calibration from the registry and temperature compensation.

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "vud/testing/vud_sensor_test_util.h"
#include "vud/testing/vud_test_env.h"
#include "vud/vud_registry.h"
#include "vud/vud_sensor.h"
#include "vud/vud_sensor_mgr.h"
#include "vud/vud_sensor_transform.h"
#include "vud/vud_startup_mgr.h"

namespace vud {
namespace {

using refcount::AdoptRef;
using refcount::reffed_ptr;
using testing::kMs;
using testing::StartParams;
using testing::TestAccel;

using TransformTest = testing::SensorFixture;

// Row-major 3x3 matrices: identity leaves a sample as it is, so a test that uses it sees the
// effect of the offset or the accuracy alone.
constexpr float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
constexpr float kDouble[9] = {2, 0, 0, 0, 2, 0, 0, 0, 2};
constexpr float kZero[3] = {0, 0, 0};

// Runs `level` of the sensor's transforms over one sample.
std::vector<float> Transformed(VudSensor* s, int8_t level, std::vector<float> v,
                               bool requantize = false, uint8_t* accuracy = nullptr) {
  // The event only borrows the storage of `v`, so the transforms change `v` in place. As `v` was
  // passed by value, the caller's vector stays untouched and the same input can be run through
  // several levels.
  VudSampleEventNew e;
  e.values = v.data();
  e.count = static_cast<uint32_t>(v.size());
  e.capacity = e.count;
  // Accuracy goes both ways: the pointer gives the input and takes the result. Without it the
  // sample enters with 0, meaning unset.
  e.accuracy = accuracy != nullptr ? *accuracy : 0;
  s->TransformSampleEvent(level, requantize, &e);
  if (accuracy != nullptr) *accuracy = e.accuracy;
  return v;
}

// With a range of 20 the limit is 40 on either side. -40 lies exactly on it and still applies,
// while -41 and 45 do not. An ignored offset is no error: SetTransform returns kErrNone, and only
// the highest level, still -1, shows that nothing was stored.
TEST_F(TransformTest, OffsetsBeyondTwiceTheRangeAreIgnored) {
  sensor_->max_range = 20;
  struct Case {
    float bias;
    bool applied;
  } cases[] = {{45, false}, {-41, false}, {39, true}, {-40, true}};
  for (const Case& c : cases) {
    // Each case has to start from an empty level. Otherwise the transform stored for 39 would
    // still be there when -40 is tried and would hide a refusal.
    ASSERT_EQ(sensor_->ClearTransform(0), kErrNone);
    const float offset[3] = {0, c.bias, 0};
    EXPECT_EQ(sensor_->SetTransform(0, 3, kIdentity, offset, 0), kErrNone) << c.bias;
    EXPECT_EQ(sensor_->highest_transform_level(), c.applied ? 0 : -1) << c.bias;
  }
}

// Valid levels are 0 to 2, so 3 and -1 fail on the level alone. The dimension-4 call uses a valid
// level, which leaves the dimension as the only reason to refuse it.
TEST_F(TransformTest, RefusedSettingsLeaveTheLevelEmpty) {
  EXPECT_EQ(sensor_->SetTransform(3, 3, kIdentity, kZero, 0), kErrOutOfRange);
  EXPECT_EQ(sensor_->SetTransform(-1, 3, kIdentity, kZero, 0), kErrOutOfRange);
  // Sixteen floats, so that a 4x4 matrix has its full size behind the pointer.
  const float big[16] = {};
  EXPECT_EQ(sensor_->SetTransform(1, 4, big, big, 0), kErrInvalidArg);
  EXPECT_EQ(sensor_->highest_transform_level(), -1);
  EXPECT_EQ(sensor_->ClearTransform(5), kErrOutOfRange);
}

TEST_F(TransformTest, LevelsApplyInOrderUpToTheAskedLevelAndTheCap) {
  // Level 0 doubles, level 1 removes an offset of 1, level 2 swaps x and y.
  const float ones[3] = {1, 1, 1};
  // Row 0 picks y and row 1 picks x, so (1, 3, 5) as left by level 1 becomes (3, 1, 5).
  const float swap[9] = {0, 1, 0, 1, 0, 0, 0, 0, 1};
  ASSERT_EQ(sensor_->SetTransform(0, 3, kDouble, kZero, 0), kErrNone);
  ASSERT_EQ(sensor_->SetTransform(1, 3, kIdentity, ones, 0), kErrNone);
  ASSERT_EQ(sensor_->SetTransform(2, 3, swap, kZero, 0), kErrNone);
  const std::vector<float> x = {1, 2, 3};
  // Asking for level -1 applies nothing, even with all three levels set.
  EXPECT_EQ(Transformed(sensor_.get(), -1, x), x);
  EXPECT_EQ(Transformed(sensor_.get(), 0, x), (std::vector<float>{2, 4, 6}));
  // M (x - b) with level 1 after level 0: (2-1, 4-1, 6-1), not 2(x-1).
  EXPECT_EQ(Transformed(sensor_.get(), 1, x), (std::vector<float>{1, 3, 5}));
  EXPECT_EQ(Transformed(sensor_.get(), 2, x), (std::vector<float>{3, 1, 5}));
  // The cap wins over the asked level: asking for 2 with a cap of 0 runs only the doubling, and a
  // cap of -1 switches off all levels.
  sensor_->set_transform_level_cap(0);
  EXPECT_EQ(Transformed(sensor_.get(), 2, x), (std::vector<float>{2, 4, 6}));
  sensor_->set_transform_level_cap(-1);
  EXPECT_EQ(Transformed(sensor_.get(), 2, x), x);
}

// A level with accuracy 0 has no opinion and is left out of the minimum. Level 1 is set that way,
// so asking for level 1 compares just the sample's own accuracy with the Medium of level 0.
TEST_F(TransformTest, AccuracyIsTheSmallestNonZeroOfTheAppliedLevels) {
  ASSERT_EQ(sensor_->SetTransform(0, 3, kIdentity, kZero, kVudSampleAccuracyMedium), kErrNone);
  ASSERT_EQ(sensor_->SetTransform(1, 3, kIdentity, kZero, 0), kErrNone);
  ASSERT_EQ(sensor_->SetTransform(2, 3, kIdentity, kZero, kVudSampleAccuracyLow), kErrNone);
  struct Case {
    int8_t level;
    uint8_t in;
    uint8_t out;
  } cases[] = {
      {0, 0, kVudSampleAccuracyMedium},                       // unset takes the transform's
      {0, kVudSampleAccuracyHigh, kVudSampleAccuracyMedium},  // the smaller wins
      {1, kVudSampleAccuracyUnreliable, kVudSampleAccuracyUnreliable},
      {2, kVudSampleAccuracyHigh, kVudSampleAccuracyLow},
  };
  // The last case shows that accuracies gather over the levels: High from the sample, Medium from
  // level 0, nothing from level 1 and Low from level 2 give Low.
  for (const Case& c : cases) {
    uint8_t acc = c.in;
    Transformed(sensor_.get(), c.level, {1, 2, 3}, false, &acc);
    EXPECT_EQ(acc, c.out) << "level " << int{c.level} << " in " << int{c.in};
  }
}

TEST_F(TransformTest, RequantisationRoundsToAnEighthOfTheResolution) {
  sensor_->resolution = 0.01f;
  sensor_->requantization_step = sensor_->resolution * 0.125f;
  ASSERT_EQ(sensor_->SetTransform(0, 3, kIdentity, kZero, 0), kErrNone);
  const auto v = Transformed(sensor_.get(), 0, {1.23456f, -0.0004f, 2.0f}, true);
  EXPECT_NEAR(v[0], 1.235f, 1e-6);
  EXPECT_NEAR(v[1], 0.0f, 1e-6);
  EXPECT_NEAR(v[2], 2.0f, 1e-6);
  // Without requantisation, or without a level-0 transform, values stay.
  EXPECT_FLOAT_EQ(Transformed(sensor_.get(), 0, {1.23456f, 0, 0}, false)[0], 1.23456f);
  // With level 0 gone, even a call that asks for requantisation must hand back the measured value
  // unrounded.
  ASSERT_EQ(sensor_->ClearTransform(0), kErrNone);
  EXPECT_FLOAT_EQ(Transformed(sensor_.get(), 0, {1.23456f, 0, 0}, true)[0], 1.23456f);
}

// A table entry is a 1-based source axis, and its sign says whether to negate it. Hence 0 names no
// axis and 4 is past the end for three values; a table whose length differs from the sample size
// is refused too. The last argument selects the table: false for ingest, true for the additional
// one.
TEST_F(TransformTest, OrientationTablesAreCheckedAndRemapRealSamples) {
  const int32_t wrong_dim[2] = {1, 2};
  const int32_t zero[3] = {1, 0, 3};
  const int32_t too_big[3] = {1, 4, 3};
  EXPECT_EQ(sensor_->SetOrientationTransform(wrong_dim, 2, false), kErrInvalidValue);
  EXPECT_EQ(sensor_->SetOrientationTransform(zero, 3, false), kErrInvalidValue);
  EXPECT_EQ(sensor_->SetOrientationTransform(too_big, 3, true), kErrInvalidValue);

  // Ingest: x' = y, y' = -x, z' = z on real samples.
  const int32_t table[3] = {2, -1, 3};
  ASSERT_EQ(sensor_->SetOrientationTransform(table, 3, false), kErrNone);
  const float v[3] = {1, 2, 3};
  ASSERT_EQ(sensor_->ProcessSampleEvent(v, 3, 1000, kVudSampleAccuracyHigh), kErrNone);
  // The remapped values are read back from the sensor's last sample, which shows that the ingest
  // table acts before the sample is stored: (1, 2, 3) gives x' = 2, y' = -1, z' = 3.
  const VudSampleEventNew& last = sensor_->last_sample();
  EXPECT_EQ((std::vector<float>(last.values, last.values + 3)), (std::vector<float>{2, -1, 3}));

  // Additional table, applied per reporter.
  ASSERT_EQ(sensor_->SetOrientationTransform(table, 3, true), kErrNone);
  std::vector<float> x = {1, 2, 3};
  VudSampleEventNew e;
  e.values = x.data();
  e.count = e.capacity = 3;
  // This call starts from a fresh (1, 2, 3), so the result holds one remap. The ingest table set
  // above plays no part here.
  sensor_->ApplyAdditionalOrientation(&e);
  EXPECT_EQ(x, (std::vector<float>{2, -1, 3}));
}

TEST_F(TransformTest, ReportersOnTheLinkGetTransformedRequantisedSamples) {
  // Sample n reads (n, -n, 9.81). Taking the offset off first and doubling afterwards gives (2n,
  // -2n, 0); the z value reaches exactly 0 only because the offset equals the reading.
  const float offset[3] = {0, 0, 9.81f};
  ASSERT_EQ(sensor_->SetTransform(0, 3, kDouble, offset, 0), kErrNone);
  StartParams p;
  p.include_runtime_bias = true;
  ASSERT_NE(Start(p), 0u);
  AdvanceMs(30);
  auto batches = TakeDecodedBatches();
  ASSERT_FALSE(batches.empty());
  const auto& b = batches.front();
  ASSERT_EQ(b.dims, 6u);  // three values and three bias values (no runtime calibration: 0)
  // Which sample opens the batch is not fixed, so n is recovered from x and the other values are
  // checked against it.
  const float n = b.values[0][0] / 2;
  EXPECT_GE(n, 1.0f);
  EXPECT_EQ(b.values[0], (std::vector<float>{2 * n, -2 * n, 0, 0, 0, 0}));

  // A runtime calibration's offset is what gets appended.
  const float bias[3] = {0.5f, -0.25f, 0.125f};
  // The appended bias comes from the offset of level 2. The level 0 offset of 9.81 set earlier did
  // not show up there, as the zeros above prove.
  ASSERT_EQ(sensor_->SetTransform(2, 3, kIdentity, bias, 0), kErrNone);
  AdvanceMs(20);
  batches = TakeDecodedBatches();
  ASSERT_FALSE(batches.empty());
  // The newest sample is taken because it was surely produced after the bias was set. Only its
  // last three values are compared.
  const auto& v = batches.back().values.back();
  EXPECT_EQ((std::vector<float>(v.begin() + 3, v.end())),
            (std::vector<float>{0.5f, -0.25f, 0.125f}));
}

// --- requests ----------------------------------------------------------------

flatbuffers::FlatBufferBuilder SetPayload(int level, uint32_t dim, std::vector<float> m,
                                          std::vector<float> o, int accuracy = 0) {
  // Nothing here checks the vector lengths against `dim`, which lets the tests build malformed
  // requests. Both vectors are complete before the table is started, as FlatBuffers does not allow
  // building one inside the other.
  flatbuffers::FlatBufferBuilder fbb(128);
  fbb.Finish(CreateVudMsgSetSampleTransformReq(fbb, level, dim, fbb.CreateVector(m),
                                               fbb.CreateVector(o), accuracy));
  return fbb;
}

flatbuffers::FlatBufferBuilder GetPayload(int level) {
  flatbuffers::FlatBufferBuilder fbb(32);
  fbb.Finish(CreateVudMsgGetSampleTransformReq(fbb, level));
  return fbb;
}

// Writes each event as "level:dim:first offset", for example "1:3:7". A cleared level has
// dimension 0; its offset is not read and the text ends after the dimension, as in "1:0".
struct ConfigEvents {
  static void Record(void* ctx, VudEvent* e) {
    auto* self = static_cast<ConfigEvents*>(ctx);
    auto* ev = static_cast<VudSensorTransformConfigEvent*>(e);
    std::string s = std::to_string(ev->level()) + ":" + std::to_string(ev->dim());
    if (ev->dim() != 0) s += ":" + std::to_string(static_cast<int>(ev->offset()[0]));
    self->seen.push_back(s);
  }
  std::vector<std::string> seen;
};

TEST_F(TransformTest, SetGetAndClearRequests) {
  ConfigEvents events;
  VudEventListener* listener = nullptr;
  // The listener holds a pointer to the local `events`, so it has to be removed before the test
  // returns.
  ASSERT_EQ(sensor_->transform_config_event_type()->AddListener(&ConfigEvents::Record, &events,
                                                                &listener),
            kErrNone);

  auto r = Request(kVudReqSetSampleTransform,
                   SetPayload(1, 3, {2, 0, 0, 0, 2, 0, 0, 0, 2}, {7, 8, 9}, 3));
  EXPECT_EQ(r.err, kErrNone);
  EXPECT_FALSE(r.has_type);  // an answer without data

  r = Request(kVudReqGetSampleTransform, GetPayload(1));
  ASSERT_EQ(r.err, kErrNone);
  // `got` points into `r.data`. It goes stale as soon as `r` takes the next answer, which is why
  // the later Get is decoded again before any field is read.
  const VudMsgGetSampleTransformResp* got = nullptr;
  ASSERT_EQ(VudMsgGet(r.data.data(), r.data.size(), &got), kErrNone);
  EXPECT_EQ(got->level(), 1);
  EXPECT_EQ(got->dim(), 3u);
  EXPECT_EQ(got->accuracy(), 3);
  ASSERT_NE(got->offset(), nullptr);
  EXPECT_EQ((std::vector<float>(got->offset()->begin(), got->offset()->end())),
            (std::vector<float>{7, 8, 9}));
  // Index 4 is the middle of the row-major 3x3 matrix.
  EXPECT_EQ(got->matrix()->Get(4), 2.0f);

  // Malformed or out-of-range requests change nothing.
  struct Bad {
    int32_t type;
    flatbuffers::FlatBufferBuilder payload;
    VudErr err;
  };
  // Filled by push_back because a FlatBufferBuilder can be moved but not copied, which rules out
  // an initializer list.
  std::vector<Bad> bad;
  // Four matrix values where dimension 3 needs nine; the next entry has a full matrix but one
  // offset instead of three.
  bad.push_back(
      {kVudReqSetSampleTransform, SetPayload(1, 3, {1, 0, 0, 1}, {0, 0, 0}), kErrInvalidArg});
  bad.push_back({kVudReqSetSampleTransform, SetPayload(1, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0}),
                 kErrInvalidArg});
  // Dimension 1 with one matrix value and one offset is well formed, so the level alone can cause
  // the refusal.
  bad.push_back({kVudReqSetSampleTransform, SetPayload(3, 1, {1}, {0}), kErrOutOfRange});
  // 256 must not wrap to level 0.
  bad.push_back({kVudReqSetSampleTransform, SetPayload(256, 1, {1}, {0}), kErrOutOfRange});
  bad.push_back({kVudReqClearSampleTransform, SetPayload(3, 0, {}, {}), kErrOutOfRange});
  bad.push_back({kVudReqGetSampleTransform, GetPayload(-1), kErrOutOfRange});
  for (Bad& b : bad) EXPECT_EQ(Request(b.type, b.payload).err, b.err) << b.type;

  // Clearing uses the same payload as setting; dimension 0 and empty vectors are enough, since
  // only the level matters.
  r = Request(kVudReqClearSampleTransform, SetPayload(1, 0, {}, {}));
  EXPECT_EQ(r.err, kErrNone);
  r = Request(kVudReqGetSampleTransform, GetPayload(1));
  ASSERT_EQ(VudMsgGet(r.data.data(), r.data.size(), &got), kErrNone);
  // Reading a cleared level is not an error: the answer decodes, with dimension 0, accuracy 0 and
  // no offset vector.
  EXPECT_EQ(got->dim(), 0u);
  EXPECT_EQ(got->accuracy(), 0);
  EXPECT_EQ(got->offset(), nullptr);

  // Exactly two events: one for the set and one for the clear. A refused request must not raise
  // one, and neither must a Get.
  EXPECT_EQ(events.seen, (std::vector<std::string>{"1:3:7", "1:0"}));
  sensor_->transform_config_event_type()->RemoveListener(listener);
}

// --- factory calibration and temperature compensation --------------------------

// A 1-value temperature sensor fed by the test.
class TestTemp : public VudSensor {
 public:
  TestTemp() : VudSensor(uint32_t{0}) {
    type = 8;
    set_name("temp");
  }
  uint32_t GetDataVectorSize() override { return 1; }
  VudErr StartSampling() override {
    // Counting the starts lets a test tell that the sensor was switched on once and not again for
    // every user or sample.
    ++starts;
    return kErrNone;
  }
  VudErr StopSampling() override { return kErrNone; }
  int starts = 0;
};

// Adds the startup and registry managers to the sensor fixture. They come up after it and go down
// before it, in reverse order, and the sensors are removed while the registry they read from still
// exists.
class CalibrationTest : public testing::SensorFixture {
 protected:
  void SetUp() override {
    SensorFixture::SetUp();
    ASSERT_EQ(VudStartupMgr::Init(), kErrNone);
    ASSERT_EQ(VudRegistryMgr::Init(), kErrNone);
  }
  void TearDown() override {
    // Work already queued may still refer to the sensors, so it is run to the end before they are
    // taken down, and again after the last references are dropped.
    Settle();
    for (auto& s : sensors_) {
      VudSensorMgr::RemoveSensor(s.get());
      s->Deinit();
    }
    sensors_.clear();
    Settle();
    VudRegistryMgr::Deinit();
    VudStartupMgr::Deinit();
    SensorFixture::TearDown();
  }
  reffed_ptr<VudRegistryNode> Node(const char* path) {
    reffed_ptr<VudRegistryNode> node;
    EXPECT_EQ(VudRegistryMgr::AddNodeWithPath(path, &node), kErrNone);
    return node;
  }
  template <typename T>
  reffed_ptr<T> AddSensor(VudRegistryNode* node) {
    // The worker is set before Init, and the sensor joins the manager only once Init has read its
    // node. The copy kept in `sensors_` is what TearDown uses to undo both.
    reffed_ptr<T> s = AdoptRef(new T());
    s->set_worker(sensor_worker_);
    EXPECT_EQ(s->Init(node), kErrNone);
    EXPECT_EQ(VudSensorMgr::AddSensor(s.get()), kErrNone);
    sensors_.push_back(s);
    return s;
  }

  std::vector<reffed_ptr<VudSensor>> sensors_;
};

TEST_F(CalibrationTest, GoldenValuesApplyUntilAFactoryNodeAppears) {
  auto node = Node("/sensors/acc");
  // Nine matrix values followed by three offsets. For (2, 3, 4) that is 2 * (2-1, 3-1, 4-1) = (2,
  // 4, 6).
  node->SetProp("fac_cal_transform", "2 0 0 0 2 0 0 0 2 1 1 1", false);
  auto accel = AddSensor<TestAccel>(node.get());
  EXPECT_EQ(Transformed(accel.get(), 0, {2, 3, 4}), (std::vector<float>{2, 4, 6}));

  // The factory node takes over as soon as its property changes.
  auto fac = Node("/fac_cal/sensors/acc");
  // Identity with an offset of 1 on z only: (2, 3, 4-1) = (2, 3, 3). A result of (2, 4, 6) would
  // mean that the golden value is still in use.
  ASSERT_EQ(fac->SetProp("fac_cal_transform", "1 0 0 0 1 0 0 0 1 0 0 1", true), kErrNone);
  Settle();
  EXPECT_EQ(Transformed(accel.get(), 0, {2, 3, 4}), (std::vector<float>{2, 3, 3}));

  // A broken factory value falls back to the golden one.
  ASSERT_EQ(fac->SetProp("fac_cal_transform", "1 0 zz", true), kErrNone);
  Settle();
  EXPECT_EQ(Transformed(accel.get(), 0, {2, 3, 4}), (std::vector<float>{2, 4, 6}));

  // Neither: level 0 is cleared.
  ASSERT_EQ(node->RemoveProp("fac_cal_transform"), kErrNone);
  ASSERT_EQ(fac->RemoveProp("fac_cal_transform"), kErrNone);
  // The removal is an event too: let the sensor's worker handle it before
  // this thread touches the same transforms.
  Settle();
  EXPECT_EQ(accel->highest_transform_level(), -1);
  // Having no calibration at all is a normal state, so an update by hand also succeeds and leaves
  // level 0 empty.
  EXPECT_EQ(accel->UpdateFactoryCalibrationFromRegistry(), kErrNone);
  EXPECT_EQ(accel->highest_transform_level(), -1);
}

TEST_F(CalibrationTest, TemperatureCompensationFollowsTheCalibrationNode) {
  auto node = Node("/sensors/acc");
  // The temperature sensor is tied to the accelerometer by its place in the registry, as the child
  // node "temp".
  auto temp_node = Node("/sensors/acc/temp");
  auto fac = Node("/fac_cal/sensors/acc");
  // Identity and zero offsets, so that any change to the readings can only come from the
  // temperature compensation.
  fac->SetProp("fac_cal_transform", "1 0 0 0 1 0 0 0 1 0 0 0", false);
  // 25 is the reference temperature, at which the compensation is zero; the sensitivity holds one
  // factor per axis.
  fac->SetProp("temp", "25", false);
  fac->SetProp("temp_sensitivity", "0.5 0 -1", false);
  // The accelerometer comes up first: it waits for its temperature sensor.
  auto accel = AddSensor<TestAccel>(node.get());
  EXPECT_EQ(accel->temp_comp_sensor(), nullptr);
  auto temp = AddSensor<TestTemp>(temp_node.get());
  Settle();
  ASSERT_EQ(accel->temp_comp_sensor(), temp.get());
  EXPECT_FLOAT_EQ(accel->fac_cal_temp(), 25.0f);

  // Sampling the accelerometer keeps the temperature sensor running.
  ap_->Deliver(kVudReqStartSampling, accel->handle(), 99, testing::StartPayload(StartParams{}));
  Settle();
  ASSERT_EQ(ap_->TakeResponses().size(), 1u);
  EXPECT_TRUE(accel->active());
  EXPECT_EQ(temp->starts, 1);
  EXPECT_TRUE(temp->active());

  // Every sample is compensated with the first temperature not older than
  // it (the latest one when none is): v[j] += (25 - T) * s[j] with
  // s = (0.5, 0, -1); sample n reads (n, -n, 9.81).
  auto check = [&](std::function<float(uint64_t)> temperature_at) {
    AdvanceMs(30);
    auto batches = TakeDecodedBatches();
    ASSERT_FALSE(batches.empty());
    for (const auto& b : batches) {
      for (size_t i = 0; i < b.values.size(); ++i) {
        const auto& v = b.values[i];
        // At 35 degrees d is -10, so x reads n - 5 and z reads 9.81 + 10 = 19.81.
        const float d = 25 - temperature_at(b.timestamps[i]);
        // The y axis has sensitivity 0 and always reads -n, so -v[1] gives the sample number
        // without any compensation in it.
        EXPECT_NEAR(v[0], -v[1] + 0.5f * d, 1e-3) << b.timestamps[i];
        EXPECT_NEAR(v[2], 9.81f - d, 1e-3) << b.timestamps[i];
      }
    }
  };
  check([](uint64_t) { return 25.0f; });  // no temperature known yet: as measured
  auto feed = [&](float t, uint64_t ts) {
    ASSERT_EQ(temp->ProcessSampleEvent(&t, 1, ts, kVudSampleAccuracyHigh), kErrNone);
  };
  uint64_t now = VudGetCurrentTimeNs();
  // This reading is older than all samples still to come, so they fall back on it as the latest
  // one known.
  feed(35, now);
  check([](uint64_t) { return 35.0f; });
  // Three readings ahead of the samples: each sample takes the next one.
  now = VudGetCurrentTimeNs();
  // A sample at now + 10 ms takes the reading of 15 (d = 10), one at now + 20 ms takes 45 (d =
  // -20). A sample at exactly 15 ms still belongs to the first reading, hence the `<=` in the
  // check below.
  feed(15, now + 15 * kMs);
  feed(45, now + 100 * kMs);
  check([&](uint64_t ts) { return ts <= now + 15 * kMs ? 15.0f : 45.0f; });

  // Removing the sensitivity removes the compensation and lets the
  // temperature sensor stop.
  ASSERT_EQ(fac->RemoveProp("temp_sensitivity"), kErrNone);
  // A reference temperature is still present after this, which shows that it does not keep the
  // compensation alive without a sensitivity.
  ASSERT_EQ(fac->SetProp("temp", "26", true), kErrNone);
  Settle();
  EXPECT_EQ(accel->temp_comp_sensor(), nullptr);
  // The accelerometer was never told to stop; the temperature sensor goes idle because its only
  // user let go of it.
  EXPECT_FALSE(temp->active());
}

}  // namespace
}  // namespace vud
