// The VSC glue over the sensor framework: request merging per physical
// sensor, the pending-sample ring, enabling sensors, registry values, the
// fusion adapter, and the calls that are fatal outside an algorithm call.

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gtest/gtest.h"
#include "pw_assert/check.h"
#include "pw_log/host_sink.h"
#include "vsc/fusion_adapter.h"
#include "vsc/vsc.h"
#include "vsc/vsc_controller.h"
#include "vsc/vsc_types.h"
#include "vud/testing/vud_sensor_test_util.h"
#include "vud/vud_registry.h"
#include "vud/vud_sample_reporter.h"
#include "vud/vud_small_servers.h"

// The runtime's heap and assertion handler, which the image takes from its
// heaps and crash handler.
extern "C" void* __wrap_malloc(size_t size) { return std::malloc(size); }
// Both wrappers use the host heap, so memory taken through one can be released through the other.
extern "C" void __wrap_free(void* ptr) { std::free(ptr); }
// PW_CRASH does not return, so a failed runtime assertion ends the test process with its place and
// expression in the message.
extern "C" void __xrb_assert_func(const char* file, int line, const char* expression) {
  PW_CRASH("%s:%d: %s", file, line, expression);
}

namespace {

using vud::testing::kMs;

// Two test algorithms; configure calls are recorded.
struct Configured {
  // Minus one means that no configure call has arrived since SetUp, which resets both records.
  int64_t interval = -1;
  int64_t latency = -1;
  int count = 0;
};
// Written on the controller's worker and read by the test body, so a test calls Settle() before it
// looks here.
Configured g_configured[2];
// Only the addresses matter: each algorithm gets its own non-null instance pointer. The storage is
// static, so Disable has nothing to release.
int g_instances[2];

// The callback that creates an instance takes no argument, so the index is a template parameter
// and each algorithm gets its own function.
template <int kIndex>
void* NewInstance() {
  return &g_instances[kIndex];
}
template <int kIndex>
bool Configure(void*, int64_t interval, int64_t latency) {
  // The old count is read before the record is replaced: the count adds up over calls, while
  // interval and latency show the latest call only.
  g_configured[kIndex] = {interval, latency, g_configured[kIndex].count + 1};
  return true;
}
bool Disable(void*) { return true; }
// Display states told to algorithm 0.
std::vector<vscDisplayInfo> g_displays;
template <int kIndex>
void DispInfo(void*, const vscDisplayInfo* info) {
  // Both algorithms carry this callback, but only index 0 records, so one display change adds at
  // most one entry.
  if (kIndex == 0) g_displays.push_back(*info);
}

// Filled by position, so the order has to follow VscSensorControl.
template <int kIndex>
const VscSensorControl kControl = {&NewInstance<kIndex>,
                                   &Configure<kIndex>,
                                   &Disable,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   &DispInfo<kIndex>,
                                   nullptr,
                                   0};
// The 5000 is the minimum delay in microseconds; a request for 1 ms is therefore configured as 5
// ms.
const VscSensorInfo kInfoA = {0x10009, "algo_a", "test", 1,  1,  1,       1,
                              5000,    0,        0,      "", "", 1000000, 0};
const VscSensorInfo kInfoB = {0x1000a, "algo_b", "test", 1,  1,  1,       1,
                              5000,    0,        0,      "", "", 1000000, 0};
const VscSensorListItem kItemA = {&kInfoA, &kControl<0>};
const VscSensorListItem kItemB = {&kInfoB, &kControl<1>};

// Algorithm a is published first, which is why the tests find it at sensors()[0] and b at
// sensors()[1].
void InitTestModule() {
  uint32_t handle = 0;
  PW_CHECK(vscPublishSensor(&handle, &kItemA));
  PW_CHECK(vscPublishSensor(&handle, &kItemB));
}
const vsc::InitConfig kModules[] = {{&InitTestModule, nullptr, true}};

class VscControllerTest : public vud::testing::SensorFixture {
 protected:
  void SetUp() override {
    SensorFixture::SetUp();
    // The registry and the display server come up before the controller, which listens to both
    // once it has started.
    ASSERT_EQ(vud::VudRegistryMgr::Init(), vud::kErrNone);
    ASSERT_EQ(vud::VudDispInfoServerMgr::Init(), vud::kErrNone);
    for (auto& c : g_configured) c = {};
    g_displays.clear();
    controller_ = new vsc::Controller(NewThreadAttrs("VSC"), kModules);
    // Set before start(), because the module's init function calls vscPublishSensor, which takes
    // no controller argument and relies on the single instance.
    vsc::Controller::SetInstance(controller_);
    ASSERT_EQ(controller_->start(), vud::kErrNone);
    // start() only enqueues init(), so the published sensors can be counted only after the worker
    // has run.
    Settle();
    ASSERT_EQ(controller_->sensors().size(), 2u);
    a_ = controller_->sensors()[0].get();
    b_ = controller_->sensors()[1].get();
  }
  void TearDown() override {
    // Teardown reverses SetUp: the controller goes first, while the instance pointer, the display
    // server and the registry it may still use are in place.
    RunOnThread([this] { delete controller_; });
    vsc::Controller::SetInstance(nullptr);
    vud::VudDispInfoServerMgr::Deinit();
    vud::VudRegistryMgr::Deinit();
    SensorFixture::TearDown();
  }

  // Runs `fn` as algorithm `sensor`, on the controller's worker.
  void As(vsc::Sensor* sensor, std::function<void()> fn) {
    // runAsSensor blocks until `fn` has run on the worker, so it is called from a separate thread,
    // and passing the address of the local `fn` is sound. The captureless lambda serves as the
    // plain function pointer and unpacks the std::function from the void pointer. The closing
    // Settle() lets work started by the call finish before the test checks results.
    RunOnThread([&] {
      controller_->runAsSensor(
          sensor, [](void* f) { (*static_cast<std::function<void()>*>(f))(); }, &fn);
    });
    Settle();
  }

  // Owned by the fixture and deleted in TearDown. a_ and b_ are borrowed from the controller's
  // sensor list and go stale when the sensors are removed.
  vsc::Controller* controller_ = nullptr;
  vsc::Sensor* a_ = nullptr;
  vsc::Sensor* b_ = nullptr;
};

TEST_F(VscControllerTest, RequestsOnOnePhysicalSensorMerge) {
  ASSERT_EQ(controller_->requestSets().size(), 1u);  // the accelerometer
  As(a_, [] { EXPECT_TRUE(vscRequestSensorEvents(0x10001, 20 * kMs, 0)); });
  EXPECT_EQ(sensor_->period_ns(), 20 * kMs);
  // Algorithm a's deadline is 20 + 0 = 20 ms and b's is 10 + 100 = 110 ms. The merged interval is
  // 10 ms, and the earliest deadline leaves a latency of 20 - 10 = 10 ms.
  As(b_, [] { EXPECT_TRUE(vscRequestSensorEvents(0x10001, 10 * kMs, 100 * kMs)); });
  EXPECT_EQ(sensor_->period_ns(), 10 * kMs);
  // The glue's subscription carries the merged latency (deadline 20 ms).
  const vud::VudSampleReporter* reporter = vud::VudSampleReporter::FindReporter(
      sensor_->reporters(), controller_->requestSets()[0].samplingId);
  ASSERT_NE(reporter, nullptr);
  EXPECT_EQ(reporter->period_ns(), 10 * kMs);
  EXPECT_EQ(reporter->latency_ns(), 10 * kMs);
  // One row per algorithm's request, not per physical sensor; row 1 belongs to b, which asked
  // second.
  EXPECT_EQ(vud::testing::StatRowCount(vsc::kVscRequestStatName), 2u);
  EXPECT_EQ(vud::testing::StatString(vsc::kVscRequestStatName, 1, "requesting_sensor"), "algo_b");
  // With b gone, a's request stands alone, so the interval returns to 20 ms and the latency to 0.
  As(b_, [] { EXPECT_TRUE(vscStopSensorEvents(0x10001)); });
  EXPECT_EQ(sensor_->period_ns(), 20 * kMs);
  reporter = vud::VudSampleReporter::FindReporter(sensor_->reporters(),
                                                  controller_->requestSets()[0].samplingId);
  ASSERT_NE(reporter, nullptr);
  EXPECT_EQ(reporter->latency_ns(), 0);
  // A physical sensor the framework does not have.
  As(a_, [] { EXPECT_FALSE(vscRequestSensorEvents(0x10004, 20 * kMs, 0)); });
  // This removes the last request in the set, which has to stop the physical sensor and not just
  // slow it down.
  As(a_, [] { EXPECT_TRUE(vscStopSensorEvents(0x10001)); });
  EXPECT_FALSE(sensor_->active());
}

TEST_F(VscControllerTest, AnAlgorithmRegisteringForBiasReadsTheCalibrationInForce) {
  // An identity matrix leaves the offset as the only correction, so the bias read back must equal
  // it.
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const float offset[3] = {0.5f, 0.25f, -1.0f};
  ASSERT_EQ(sensor_->SetTransform(vud::kVudTransformLevelRuntime, 3, identity, offset,
                                  vud::kVudSampleAccuracyHigh),
            vud::kErrNone);
  Settle();
  // Registration and reading share one algorithm call, so no later update can deliver the bias:
  // registering must itself make the current calibration available.
  As(a_, [&] {
    chreSensorThreeAxisData bias;
    EXPECT_TRUE(vscRequestSensorBiasEvents(0x10001, true));
    EXPECT_TRUE(vscGetSensorThreeAxisBias(0x10001, &bias));
    EXPECT_EQ(bias.header.accuracy, CHRE_SENSOR_ACCURACY_HIGH);
    // Exact comparison works because 0.5, 0.25 and -1.0 have exact binary float forms.
    for (int axis = 0; axis < 3; ++axis) EXPECT_EQ(bias.readings[0].values[axis], offset[axis]);
    EXPECT_TRUE(vscRequestSensorBiasEvents(0x10001, false));
  });
}

TEST_F(VscControllerTest, EnablingBelowTheMinimumDelayConfiguresTheMinimum) {
  vud::testing::StartParams p;
  p.period_ns = 1 * kMs;
  p.client_id = 0x10002;
  ap_->Deliver(vud::kVudReqStartSampling, a_->handle(), 1, vud::testing::StartPayload(p));
  Settle();
  // One start leads to exactly one configure call, already carrying the raised interval.
  EXPECT_EQ(g_configured[0].count, 1);
  EXPECT_EQ(g_configured[0].interval, 5 * kMs);
}

TEST_F(VscControllerTest, DisplayChangesReachAlgorithmsWithAnInstance) {
  // Settling after each dispatch makes the controller handle the changes one by one. A failed
  // ASSERT in here leaves only the lambda, not the test.
  auto display = [](uint8_t id, uint8_t status) {
    vud::VudDispInfoContent content{};
    content.display_id = id;
    content.status = status;
    ASSERT_EQ(vud::VudDispEvent::DispatchDispEvent(content), vud::kErrNone);
    Settle();
  };
  display(0, 2);  // no algorithm has an instance yet
  EXPECT_TRUE(g_displays.empty());
  // The state is stored even when there is no algorithm to tell.
  EXPECT_EQ(controller_->displayInfo(0).displayStatus, 2);

  vud::testing::StartParams p;
  p.client_id = 0x10002;
  ap_->Deliver(vud::kVudReqStartSampling, a_->handle(), 1, vud::testing::StartPayload(p));
  Settle();
  display(1, 3);
  display(1, 3);  // unchanged: not told again
  display(1, 7);  // outside the known states: off (0)
  display(2, 4);  // no such display
  // The two entries are (1, 3) and (1, 0). Starting the algorithm adds none for display 0,
  // although its state 2 was already stored.
  ASSERT_EQ(g_displays.size(), 2u);
  EXPECT_EQ(g_displays[0].displayNumber, 1);
  EXPECT_EQ(g_displays[0].displayStatus, 3);
  EXPECT_EQ(g_displays[1].displayNumber, 1);
  EXPECT_EQ(g_displays[1].displayStatus, 0);
  EXPECT_EQ(controller_->displayInfo(1).displayStatus, 0);
  EXPECT_EQ(controller_->displayInfo(0).displayStatus, 2);
}

TEST_F(VscControllerTest, RegistryValuesNeedTheirSizeAndNode) {
  refcount::reffed_ptr<vud::VudRegistryNode> node;
  ASSERT_EQ(vud::VudRegistryMgr::FindNodeByPath("/vsc", &node), vud::kErrNone);
  ASSERT_EQ(node->SetProp("fusion_imu_period", 10000000, false), vud::kErrNone);
  As(a_, [] {
    float rotation[9];
    // Nine floats take 36 bytes, so 32 is refused for its size; the next call has the right size
    // but finds no property.
    EXPECT_FALSE(vscGetRegistryValue(6, rotation, 32));
    EXPECT_FALSE(vscGetRegistryValue(6, rotation, sizeof(rotation)));  // not set
    uint32_t value = 0;
    // The table has 34 entries, 0 to 33, so 34 is the first type beyond it.
    EXPECT_FALSE(vscGetRegistryValue(34, &value, 4));
    EXPECT_TRUE(vscGetRegistryValue(25, &value, 4));
    EXPECT_EQ(value, 10000000u);
    uint8_t small = 0;
    // The value is a four-byte one; a one-byte buffer must be refused, not overrun or given a
    // truncated number.
    EXPECT_FALSE(vscGetRegistryValue(25, &small, 1));
    EXPECT_FALSE(vscGetRegistryValue(3, &small, 1));  // no "auto_brightness" node
  });
}

TEST_F(VscControllerTest, ArrayValuesReadWholeOrNotAtAll) {
  refcount::reffed_ptr<vud::VudRegistryNode> node;
  ASSERT_EQ(vud::VudRegistryMgr::AddNodeWithPath("/vsc/device_pickup", &node), vud::kErrNone);
  // 4294967297 is 2^32 + 1 and would become 1 if cut to 32 bits. The valid 5 before it must not
  // reach the caller either.
  ASSERT_EQ(node->SetProp("landscape_config", "5 4294967297 7", false), vud::kErrNone);
  ASSERT_EQ(node->SetProp("landscape_modes", "1 2", false), vud::kErrNone);
  As(a_, [] {
    // An element beyond an int is no value, and a short array leaves the
    // caller's defaults as they were.
    int config[3] = {-1, -1, -1};
    EXPECT_FALSE(vscGetRegistryValue(22, config, sizeof(config)));
    int modes[3] = {-1, -1, -1};
    EXPECT_FALSE(vscGetRegistryValue(23, modes, sizeof(modes)));
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(config[i], -1);
      EXPECT_EQ(modes[i], -1);
    }
    // The requested size sets the element count: 12 bytes ask for three integers and fail on "1
    // 2", while 8 bytes ask for two.
    EXPECT_TRUE(vscGetRegistryValue(23, modes, 8));
    EXPECT_EQ(modes[0], 1);
    EXPECT_EQ(modes[1], 2);
  });
}

TEST_F(VscControllerTest, DisablingRemovesThePublishedSensorsAndEnablingBringsThemBack) {
  refcount::reffed_ptr<vud::VudRegistryNode> node;
  ASSERT_EQ(vud::VudRegistryMgr::FindNodeByPath("/vsc", &node), vud::kErrNone);
  unsigned int enable = 0;
  ASSERT_EQ(node->GetPropValue("enable", &enable), vud::kErrNone);
  EXPECT_EQ(enable, 1u);
  // The handle is kept by value because a_ no longer points to a sensor after the removal.
  const uint32_t handle_a = a_->handle();
  refcount::reffed_ptr<vud::VudSensor> found;
  ASSERT_EQ(vud::VudSensorMgr::FindSensor(handle_a, &found), vud::kErrNone);
  // Drops the lookup's reference, so that the test does not itself keep the sensor alive during
  // removal.
  found = nullptr;

  ASSERT_EQ(node->SetProp("enable", 0, true), vud::kErrNone);
  // The property change takes effect asynchronously, so the test polls in 1 ms steps, at most 200
  // times.
  for (int i = 0; i < 200 && !controller_->sensors().empty(); ++i) AdvanceMs(1);
  EXPECT_TRUE(controller_->sensors().empty());
  EXPECT_NE(vud::VudSensorMgr::FindSensor(handle_a, &found), vud::kErrNone);

  ASSERT_EQ(node->SetProp("enable", 1, true), vud::kErrNone);
  for (int i = 0; i < 200 && controller_->sensors().size() < 2; ++i) AdvanceMs(1);
  Settle();
  ASSERT_EQ(controller_->sensors().size(), 2u);
  // Still one set: enabling again must not add a second one for the same accelerometer.
  EXPECT_EQ(controller_->requestSets().size(), 1u);
  // Enabling publishes the sensors anew, so the borrowed pointers are fetched again.
  a_ = controller_->sensors()[0].get();
  b_ = controller_->sensors()[1].get();
}

TEST_F(VscControllerTest, FusionInstancesTakeTheirFilterMode) {
  As(a_, [] {
    struct Case {
      uint32_t type;
      uint32_t mode;
      bool gyro;
      bool mag;
    };
    const Case cases[] = {{0x1000f, 6, true, false},
                          {0x10014, 5, false, true},
                          {0x1000b, 7, true, true},
                          {0x10009, 6, true, false}};
    for (const Case& c : cases) {
      vsc::fusion::FusionInstance* instance = vsc::fusion::newInstance(c.type);
      ASSERT_NE(instance, nullptr);
      EXPECT_EQ(instance->mode, c.mode);
      EXPECT_EQ(instance->useGyro, c.gyro);
      EXPECT_EQ(instance->useMag, c.mag);
      // The first parameter depends on the gyroscope: only the 0x10014 case, which runs without
      // one, expects 2e-4.
      EXPECT_EQ(instance->params[0], c.gyro ? 1e-6f : 2e-4f);
      // The scalar part is stored last, so a new instance starts at the identity attitude.
      EXPECT_EQ(instance->attitude[3], 1.0f);
      EXPECT_EQ(instance->scale, 1.0f);
      vscMemFree(instance);
    }
    // 0x10001 is a physical input, not a fusion output, so it gets no instance.
    EXPECT_EQ(vsc::fusion::newInstance(0x10001), nullptr);
    // Configuring asks for the accelerometer at the interval.
    vsc::fusion::FusionInstance* gravity = vsc::fusion::newInstance(0x10009);
    EXPECT_FALSE(vsc::fusion::configure(gravity, 20 * kMs, 0));  // no gyroscope here
    EXPECT_TRUE(vsc::fusion::configure(gravity, 20 * kMs, 0));   // unchanged: nothing to do
    EXPECT_TRUE(vsc::fusion::disable(gravity));
  });
}

// A batch of `count` three-axis readings 5 ms apart.
std::vector<uint8_t> ThreeAxisBatch(uint64_t base, uint16_t count, float x, float y, float z) {
  // The readings follow the header directly in one byte buffer, as the CHRE event struct declares
  // only a single trailing element.
  chreSensorDataHeader header = {};
  header.baseTimestamp = base;
  header.readingCount = count;
  std::vector<uint8_t> bytes(
      sizeof(header) + count * sizeof(chreSensorThreeAxisData::chreSensorThreeAxisSampleData));
  std::memcpy(bytes.data(), &header, sizeof(header));
  for (uint16_t k = 0; k < count; ++k) {
    // Each delta counts from the previous reading. The first is 0, so ten readings span base to
    // base + 45 ms, and a batch 50 ms later continues the 5 ms spacing.
    chreSensorThreeAxisData::chreSensorThreeAxisSampleData r = {k == 0 ? 0u : 5000000u, {x, y, z}};
    std::memcpy(bytes.data() + sizeof(header) + k * sizeof(r), &r, sizeof(r));
  }
  return bytes;
}

TEST_F(VscControllerTest, FusionSensorsPublishTheFilterOutput) {
  pw::log_host::ScopedCapture logs;
  As(a_, [] {  // algorithm a publishes the gravity type
    vsc::fusion::FusionInstance* gravity = vsc::fusion::newInstance(0x10009);
    ASSERT_NE(gravity, nullptr);
    // Equal to the spacing of the readings, so every accelerometer reading is due an output.
    gravity->filter.publish_interval = 5 * kMs;
    // Twenty batches of ten readings give the 200 expected below; output starts with the eighth,
    // hence 200 - 7 = 193.
    for (uint64_t base = 1000 * kMs; base < 2000 * kMs; base += 50 * kMs) {
      const std::vector<uint8_t> gyro = ThreeAxisBatch(base, 10, 0, 0, 0.01f);
      const std::vector<uint8_t> accel = ThreeAxisBatch(base + 1, 10, 0, 0, 9.81f);
      // The gyroscope batch goes in first and the accelerometer's is stamped 1 ns later, so
      // rotation data up to each accelerometer reading is already there.
      vsc::fusion::onSensorEvent(gravity, 0x10004, gyro.data());
      vsc::fusion::onSensorEvent(gravity, 0x10001, accel.data());
    }
    EXPECT_EQ(gravity->accelReadings, 200u);
    EXPECT_EQ(gravity->gyroReadings, 200u);
    // One output per accelerometer reading once eight at rest built the
    // attitude.
    EXPECT_EQ(gravity->published, 193u);
    // Flat: no tilt in the attitude (its heading is arbitrary without a
    // magnetometer).
    EXPECT_NEAR(gravity->attitude[0], 0.0f, 1e-3f);
    EXPECT_NEAR(gravity->attitude[1], 0.0f, 1e-3f);
    const std::vector<uint8_t> other = ThreeAxisBatch(0, 1, 0, 0, 0);
    // Gravity does not use this input, so it is only logged; 0x10005 is the 65541 in the message.
    vsc::fusion::onSensorEvent(gravity, 0x10005, other.data());
    EXPECT_TRUE(vsc::fusion::disable(gravity));
  });
  EXPECT_TRUE(logs.Contains("{Fusion} unknown input event type 65541"));
}

TEST(VscPendingSamplesTest, TheSixtyFifthSampleDropsTheOldest) {
  pw::log_host::ScopedCapture logs;
  vsc::PendingSampleRing ring;
  for (uint32_t i = 0; i < 64; ++i) {
    // Batches come from malloc because the ring owns them once pushed.
    EXPECT_TRUE(ring.push({1, i, std::malloc(16)}));
  }
  EXPECT_FALSE(logs.Contains("Pending sample queue full"));
  // False reports the loss of the oldest sample, not a refusal: handle 64 is stored and handle 0
  // is dropped.
  EXPECT_FALSE(ring.push({1, 64, std::malloc(16)}));
  EXPECT_TRUE(logs.Contains("Pending sample queue full, oldest samples dropped."));
  EXPECT_EQ(ring.size(), 64u);
  vsc::PendingSampleRing::Sample first;
  ASSERT_TRUE(ring.pop(&first));
  EXPECT_EQ(first.clientHandle, 1u);
  // pop() hands the batch over to the caller, who must free it.
  std::free(first.batch);
}

TEST(VscDeathTest, CallsOutsideAnAlgorithmCallAreFatal) {
  vsc::Controller controller(nullptr, {});
  // An instance is set but never started, so the calls get as far as the check for a current
  // sensor.
  vsc::Controller::SetInstance(&controller);
  // The dying statement runs in a child process, so the test process goes on to the second check.
  EXPECT_DEATH(vscMemAlloc(8), "Check failed: mCurrentSensor != nullptr");
  EXPECT_DEATH(vscRequestSensorEvents(0x10001, 1, 1), "Check failed: mCurrentSensor != nullptr");
  // Cleared before the local controller is destroyed, or the global pointer would dangle.
  vsc::Controller::SetInstance(nullptr);
}

TEST(VscTypesTest, TypesConvertBothWays) {
  // Starts at a value that no check expects, so a conversion that leaves the index unwritten is
  // noticed.
  uint8_t index = 9;
  // The top byte, 0x01, is the index; the low 24 bits, 0x010004, select the type.
  EXPECT_EQ(vsc::getSensorTypeFromVscSensorType(0x01010004, &index), 6);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(vsc::getVscSensorTypeFromSensorType(6, 1), 0x01010004u);
  EXPECT_EQ(vsc::getVscSensorTypeFromSensorType(195, 0), 0x10001u);
  // CHRE type 99 has no VSC counterpart, so the result is 0x10000 | 2 << 24.
  EXPECT_EQ(vsc::getVscSensorTypeFromSensorType(99, 2), 0x02010000u);
  EXPECT_EQ(vsc::getVudSensorTypeFromVscSensorType(0x1000f), 20);
  EXPECT_EQ(vsc::getDataSizeFromVscSensorType(0x1000b), 5u);
  EXPECT_EQ(vsc::getDataSizeFromVscSensorType(0x10001), 1u);
  // The index bits do not matter: this is the second sensor of type 0x10002.
  EXPECT_TRUE(vsc::isBiasSensor(0x01010002));
  EXPECT_FALSE(vsc::isBiasSensor(0x10005));
}

}  // namespace
