// The nanoapp API extensions on a running event loop: inference over a
// scripted ML service, registry writes, GATT result codes,
// the motion-gating line, heart-rate injection and gating, and the
// publishing of activity events.

#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "chre.h"
#include "chre/core/event_loop_manager.h"
#include "chre/core/nanoapp.h"
#include "chre/core/sensor_request_manager.h"
#include "chre/extensions/bindings.h"
#include "chre/extensions/chrex.h"
#include "chre/extensions/chrex_publish.h"
#include "chre/loader/nanoapp_loader.h"
#include "chre/platform/platform_sensor_manager.h"
#include "chre_test/runtime.h"
#include "chre_test/test_nanoapp.h"
#include "gtest/gtest.h"
#include "pw_assert/check.h"
#include "pw_log/host_sink.h"
#include "vek/msgframework/service_registry.h"
#include "vud/testing/vud_test_env.h"
#include "vud/vud_heart_rate_hooks.h"
#include "vud/vud_registry.h"
#include "vud/vud_server.h"

namespace {

using chre_test::Runtime;
using chre_test::TestNanoapp;

// One millisecond in nanoseconds, so 10 * kMs is 10'000'000.
constexpr uint64_t kMs = 1'000'000;

// --- Fixture: a runtime with the two PPG vendor sensors ----------------------

struct Configure {
  uint8_t type;
  chre::SensorMode mode;
  uint64_t interval;
};

// A platform double with two vendor sensors that accepts each configure and flush and has no bias
// data to offer.
class RecordingPlatform : public chre::PlatformSensorManager {
 public:
  void init() override {}
  chre::DynamicVector<chre::Sensor> getSensors() override {
    chre::DynamicVector<chre::Sensor> sensors;
    sensors.emplace_back();
    sensors.back().initWithoutFramework(CHREX_SENSOR_TYPE_PPG, 0, 0x13, 10 * kMs, "ppg");
    sensors.emplace_back();
    sensors.back().initWithoutFramework(CHREX_SENSOR_TYPE_PPG_CONTROLLER, 0, 0x13, 10 * kMs,
                                        "ppg controller");
    return sensors;
  }
  bool configureSensor(chre::Sensor& sensor, const chre::SensorRequest& request) override {
    configures.push_back({sensor.getSensorType(), request.getMode(), request.getInterval()});
    return true;
  }
  bool flush(const chre::Sensor&, uint32_t* id) override {
    *id = 1;
    return true;
  }
  bool configureBiasEvents(const chre::Sensor&, bool, uint64_t) override { return true; }
  bool getThreeAxisBias(const chre::Sensor&, chreSensorThreeAxisData*) const override {
    return false;
  }

  std::vector<Configure> configures;
};

// One event as a nanoapp saw it. The bytes are copied because the event's own data may be freed
// once it has been delivered.
struct Received {
  uint16_t instance;
  uint16_t type;
  std::vector<uint8_t> data;
};

class ExtensionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sensor manager is set up in the callback given to Start so that it exists before the
    // nanoapps start below.
    runtime_.Start([this] {
      chre::SensorRequestManagerSingleton::init(platform_);
      chre::SensorRequestManagerSingleton::get()->init();
    });
    a_ = runtime_.StartNanoapp(app_a_);
    b_ = runtime_.StartNanoapp(app_b_);
    // Instance id 0 means that the nanoapp did not start.
    ASSERT_NE(a_, 0);
    ASSERT_NE(b_, 0);
  }
  void TearDown() override {
    // Runs on the loop, and before the fixture's members go away, since the manager was built on
    // platform_.
    runtime_.RunOnLoop([] { chre::SensorRequestManagerSingleton::deinit(); });
  }

  // Takes the address of the instance id, not its value: the recorder is made while the fixture is
  // constructed, before StartNanoapp has returned an id. Each event with non-null data must carry
  // at least `size` bytes, as that many are copied.
  TestNanoapp::EventFunction Recorder(uint16_t* self, size_t size) {
    return [this, self, size](uint32_t, uint16_t type, const void* data) {
      // received_ is filled by the nanoapps' event handlers and read by the test, so both sides
      // take the mutex.
      std::lock_guard lock(mutex_);
      const auto* bytes = static_cast<const uint8_t*>(data);
      received_.push_back(
          {*self, type,
           bytes == nullptr ? std::vector<uint8_t>{} : std::vector<uint8_t>(bytes, bytes + size)});
    };
  }
  // Returns copies in order of arrival, so a test can inspect them without the lock. A list taken
  // earlier does not grow; call again after new events.
  std::vector<Received> Events(uint16_t type) {
    std::lock_guard lock(mutex_);
    std::vector<Received> out;
    for (const Received& r : received_) {
      if (r.type == type) out.push_back(r);
    }
    return out;
  }

  pw::log_host::ScopedCapture log_;
  RecordingPlatform platform_;
  Runtime runtime_;
  std::mutex mutex_;
  std::vector<Received> received_;
  uint16_t a_ = 0;
  uint16_t b_ = 0;
  // The 4 bytes beyond the record take in the output that lies directly behind it, matching
  // ScriptedMl's default output_bytes. A failed inference keeps its full allocation, so the same
  // length can be read there.
  TestNanoapp app_a_{"a", 0xA, {}, Recorder(&a_, sizeof(chrexTflmInferenceResult) + 4)};
  TestNanoapp app_b_{"b", 0xB, {}, Recorder(&b_, sizeof(chrexTflmInferenceResult) + 4)};
};

// --- Inference ------------------------------------------------------------------

class ScriptedMl final : public chre::extensions::InferenceBackend {
 public:
  size_t GetOutputBytes(vek::ml::ModelId model_id) override {
    // Noting each question lets a test show that an unknown model never got as far as the backend.
    sizes_asked.push_back(model_id);
    return output_bytes;
  }
  // The request comes by reference so that ownership moves only on success: a refused one stays
  // with the caller, which destroys it before freeing the result record. An accepted one waits in
  // `submitted` until the test completes it.
  pw::Status SubmitRequest(std::unique_ptr<vek::mf_services::ml::MlRequest>& request) override {
    if (!accept) return pw::Status::Unavailable();
    submitted.push_back(std::move(request));
    return pw::OkStatus();
  }

  size_t output_bytes = 4;
  bool accept = true;
  std::vector<vek::ml::ModelId> sizes_asked;
  std::vector<std::unique_ptr<vek::mf_services::ml::MlRequest>> submitted;
};

class InferenceTest : public ExtensionsTest {
 protected:
  void SetUp() override {
    ExtensionsTest::SetUp();
    chre::extensions::SetInferenceBackend(&ml_);
  }
  void TearDown() override {
    // Unbound before the base class tears down, so that the extensions do not keep a pointer to
    // ml_ after the fixture is gone.
    chre::extensions::SetInferenceBackend(nullptr);
    ExtensionsTest::TearDown();
  }
  bool Request(uint8_t model, const std::vector<uint8_t>& input) {
    bool ok = false;
    // A request on this stack is enough: the call copies the input into the ML request before it
    // returns and keeps only the cookie's value.
    chrexTflmInferenceRequest request{&cookie_, model, static_cast<uint32_t>(input.size()),
                                      input.data()};
    // Run as nanoapp a_ because the call looks up the current nanoapp and addresses the result to
    // its instance id.
    runtime_.RunInNanoapp(a_, [&] { ok = chrexTflmRequestInference(&request); });
    return ok;
  }
  // Completes request `i` on "the ML worker" (the test thread).
  void Complete(size_t i, bool success, const std::vector<uint8_t>& output = {}) {
    auto& request = *ml_.submitted[i];
    // output() is the space behind the result record, so these bytes travel with the event. They
    // must not outnumber output_bytes, the size that was allocated.
    std::copy(output.begin(), output.end(), request.output().begin());
    request.Complete(success);
    // Completing only posts the event; settling lets the nanoapp receive it before the test looks.
    Runtime::Settle();
  }
  // The `output` pointer in the returned copy refers to the event's allocation, which the runtime
  // frees after delivery. Compare it with null at most, and read the output bytes from event.data
  // instead.
  static chrexTflmInferenceResult ResultOf(const Received& event) {
    chrexTflmInferenceResult result;
    std::memcpy(&result, event.data.data(), sizeof(result));
    return result;
  }

  ScriptedMl ml_;
  // Only its address matters: it is the cookie that must come back unchanged.
  int cookie_ = 0;
};

TEST_F(InferenceTest, ModelsMapToTheMlServiceAndUnknownOnesFailUntouched) {
  // Mostly samples where the table leaves the identity mapping: model 4 selects index 4, which
  // holds 6, and model 13 selects index 13, which holds 10.
  const std::pair<uint8_t, vek::ml::ModelId> kMap[] = {{1, 1},   {4, 6},   {8, 11}, {11, 17},
                                                       {13, 10}, {14, 24}, {18, 5}};
  for (auto [chrex, ml] : kMap) EXPECT_EQ(chre::extensions::MlModelIdFor(chrex), ml) << +chrex;
  // 0 means no model, 19 is the first index past the table's 19 entries (0 to 18), and 255 is the
  // largest value a uint8_t can hold.
  for (uint8_t model : {0, 19, 255}) {
    EXPECT_FALSE(Request(model, {1, 2}));
  }
  EXPECT_EQ(log_.Count("invalid model requested"), 3u);
  // Both lists being empty shows that the model is checked before the backend is asked anything.
  EXPECT_TRUE(ml_.sizes_asked.empty());
  EXPECT_TRUE(ml_.submitted.empty());

  // A backend answers 0 when it has no output size for a model; the request then fails before
  // anything is allocated.
  ml_.output_bytes = 0;
  EXPECT_FALSE(Request(2, {1}));
  EXPECT_TRUE(log_.Contains("retrieving output size for model failed"));
  ml_.output_bytes = 4;
  // Here the record has already been allocated when the backend refuses, so the extension frees it
  // itself and no event may follow.
  ml_.accept = false;
  EXPECT_FALSE(Request(2, {1}));
  EXPECT_TRUE(log_.Contains("failed to submit ML request"));
  // Without settling, an event still on its way would go unnoticed and the check for none would
  // pass too early.
  Runtime::Settle();
  EXPECT_TRUE(Events(CHREX_EVENT_TFLM_INFERENCE_RESULT).empty());
}

TEST_F(InferenceTest, ResultsReachOnlyTheRequesterAlsoWhenTheInferenceFails) {
  // Two requests are outstanding at once, each with a result record of its own.
  ASSERT_TRUE(Request(CHREX_TFLM_MODEL_SLEEP, {9, 8, 7}));
  ASSERT_TRUE(Request(CHREX_TFLM_MODEL_SLEEP, {6}));
  ASSERT_EQ(ml_.submitted.size(), 2u);
  // The sleep model's id goes through the table as well; 11 is found there at index 8.
  EXPECT_EQ(ml_.submitted[0]->model_id(), 11);
  EXPECT_EQ(ml_.submitted[0]->input()[2], 7);

  Complete(0, true, {0xDE, 0xAD, 0xBE, 0xEF});
  Complete(1, false);
  const auto results = Events(CHREX_EVENT_TFLM_INFERENCE_RESULT);
  ASSERT_EQ(results.size(), 2u);
  // Nanoapp b_ runs with the same recorder, so a result sent to it as well would show up here.
  for (const Received& event : results) EXPECT_EQ(event.instance, a_);

  const chrexTflmInferenceResult ok = ResultOf(results[0]);
  EXPECT_EQ(ok.cookie, &cookie_);
  EXPECT_TRUE(ok.success);
  EXPECT_EQ(ok.outputSize, 4u);
  EXPECT_EQ(ok.instanceId, a_);
  const uint8_t expected[] = {0xDE, 0xAD, 0xBE, 0xEF};
  // The record and its output share one allocation, so the output starts
  // sizeof(chrexTflmInferenceResult) bytes into the copied data.
  EXPECT_EQ(std::memcmp(results[0].data.data() + sizeof(chrexTflmInferenceResult), expected, 4), 0);

  const chrexTflmInferenceResult failed = ResultOf(results[1]);
  EXPECT_FALSE(failed.success);
  // The request had set the size to 4 and pointed at the output; OnInferenceDone clears both when
  // the inference fails, so that no stale bytes are offered.
  EXPECT_EQ(failed.outputSize, 0u);
  EXPECT_EQ(failed.output, nullptr);
}

// --- Registry -------------------------------------------------------------------

class RegistryTest : public vud::testing::VudTestEnv {
 protected:
  void SetUp() override {
    VudTestEnv::SetUp();
    // The registry comes up after the server and goes down before it in TearDown.
    ASSERT_EQ(vud::VudServerMgr::Init(), vud::kErrNone);
    ASSERT_EQ(vud::VudRegistryMgr::Init(), vud::kErrNone);
  }
  void TearDown() override {
    vud::VudRegistryMgr::Deinit();
    vud::VudServerMgr::Deinit();
    VudTestEnv::TearDown();
  }
  // Each lookup that fails returns its own marker in angle brackets, so a failed comparison shows
  // which step went wrong. The text is copied into a std::string before the node reference and the
  // value are released.
  static std::string Prop(const char* path, const char* name) {
    refcount::reffed_ptr<vud::VudRegistryNode> node;
    if (vud::VudRegistryMgr::FindNodeByPath(path, &node) != vud::kErrNone) return "<no node>";
    vud::VudRegistryPropValue value;
    if (node->GetPropValue(name, &value) != vud::kErrNone) return "<no prop>";
    return value.Get() == nullptr ? "<not a string>" : value.Get();
  }

  pw::log_host::ScopedCapture log_;
};

TEST_F(RegistryTest, BuiltInNanoappsWriteAndLoadedOnesAreRefused) {
  TestNanoapp app("built in", 0xA);
  chre::Nanoapp built_in;
  // Loading it this way makes isStatic() true, which is what SetRegistryPropFor tests.
  built_in.loadStatic(app);
  EXPECT_TRUE(
      chre::extensions::SetRegistryPropFor(built_in, "/ops/forced", "force_operation_id", "554"));
  EXPECT_EQ(Prop("/ops/forced", "force_operation_id"), "554");

  // A record that was not built in, as a nanoapp loaded from the host.
  chre::Nanoapp loaded;
  EXPECT_FALSE(
      chre::extensions::SetRegistryPropFor(loaded, "/ops/forced", "force_operation_id", "100"));
  EXPECT_FALSE(chre::extensions::SetRegistryPropFor(loaded, "/ops/other", "x", "1"));
  EXPECT_EQ(log_.Count("chrexSetVudRegistryProp: refused for loaded nanoapp"), 2u);
  // The earlier value survives the refused write.
  EXPECT_EQ(Prop("/ops/forced", "force_operation_id"), "554");
  // The missing node shows that the caller is checked before the path is created, so a refusal
  // leaves no empty node behind.
  EXPECT_EQ(Prop("/ops/other", "x"), "<no node>");
}

// --- Bluetooth and the gating line -------------------------------------------

TEST(ChrexBleTest, NotificationStatusesMapToResultCodes) {
  // The last two have no code of their own and share the general failure code 1.
  const std::pair<pw::Status, uint8_t> kCases[] = {
      {pw::OkStatus(), 0},
      {pw::Status::InvalidArgument(), 2},
      {pw::Status::Unavailable(), 3},
      {pw::Status::Unimplemented(), 5},
      {pw::Status::Internal(), 1},
      {pw::Status::ResourceExhausted(), 1},
  };
  for (auto [status, code] : kCases) {
    EXPECT_EQ(chre::extensions::BleNotifyResultFor(status), code) << status.str();
  }
}

TEST(ChrexBleDeathTest, NotifyingBeforeTheOffloadIsUpIsFatal) {
  // In this style the child process runs the test binary afresh instead of going on from a fork,
  // which matters when other threads may exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const uint8_t payload[] = {1};
  // The arguments are valid, so the missing manager is the only thing left that can end the
  // process.
  EXPECT_DEATH(chrexBleSendNotify(0x41, 0x2A, payload, 1),
               "BtOffloadManager singleton has not been initialized yet");
}

// SetStateActive and SetStateInactive of the base class arrive in DoSetState. `result` lets a test
// make the driver fail.
class RecordingLine : public pw::digital_io::DigitalOut {
 public:
  std::vector<pw::digital_io::State> states;
  pw::Status result = pw::OkStatus();

 private:
  pw::Status DoEnable(bool) override { return pw::OkStatus(); }
  pw::Status DoSetState(pw::digital_io::State state) override {
    states.push_back(state);
    return result;
  }
};

TEST(ChrexMotionGatingTest, GatingDrivesTheLineLowAndReportsTheDriver) {
  RecordingLine line;
  EXPECT_FALSE(chrexBleSendMotionGatingEvent(true));  // no line bound
  chre::extensions::SetMotionGatingLine(&line);
  EXPECT_TRUE(chrexBleSendMotionGatingEvent(true));
  EXPECT_TRUE(chrexBleSendMotionGatingEvent(false));
  // The state is recorded before the error is returned, so this failing call still adds an entry
  // to line.states.
  line.result = pw::Status::Internal();
  EXPECT_FALSE(chrexBleSendMotionGatingEvent(true));
  // The bound pointer is global and `line` is local to this test, so it must be unbound before the
  // test ends.
  chre::extensions::SetMotionGatingLine(nullptr);
  using pw::digital_io::State;
  // Three entries for four calls: the first call had no line to drive.
  EXPECT_EQ(line.states, (std::vector<State>{State::kInactive, State::kActive, State::kInactive}));
}

// --- Heart rate -----------------------------------------------------------------

// A heart-rate sensor's hooks, as the server registers them when it starts:
// they keep what the extensions hand them.
struct RecordingHeartRateHooks {
  struct Injected {
    uint64_t time_ns;
    int32_t heart_rate;
    int32_t accuracy;
  };
  // Static because the hooks are lambdas without captures, which can reach no instance. The
  // constructor therefore has to clear what an earlier test left behind.
  static inline std::vector<Injected> injected;
  static inline vud::VudHeartRateGatingCallback callback = nullptr;
  // -1 replays nothing, 0 replays "stop" and 1 replays "run".
  static inline int replay_state = -1;  // none yet
  static constexpr vud::VudHeartRateHooks kHooks{
      [](uint64_t t, int32_t hr, int32_t accuracy) {
        injected.push_back({t, hr, accuracy});
      },
      [](vud::VudHeartRateGatingCallback c) { callback = c; },
      [](const pw::Function<void(bool)>& replay) {
        if (replay_state >= 0) replay(replay_state == 1);
      }};
  RecordingHeartRateHooks() {
    // Cleared before the hooks are registered, not after: registering hands over a gating callback
    // that was installed earlier, and a later reset would lose it.
    injected.clear();
    callback = nullptr;
    replay_state = -1;
    vud::VudRegisterHeartRateHooks(&kHooks);
  }
  ~RecordingHeartRateHooks() { vud::VudRegisterHeartRateHooks(nullptr); }
};

TEST_F(ExtensionsTest, HeartRateGatingReachesRegisteredNanoappsOnly) {
  bool ok = false;
  // A nanoapp registering before the sensor has started: the sensor gets
  // the callback when it registers, and a nanoapp registering after it has
  // asked to run learns that it is to run.
  vud::VudRegisterHeartRateHooks(nullptr);
  runtime_.RunInNanoapp(a_, [&] { ok = chrexRegisterForHeartRateGatingEvents(true); });
  ASSERT_TRUE(ok);
  RecordingHeartRateHooks hooks;
  auto callback = RecordingHeartRateHooks::callback;
  ASSERT_NE(callback, nullptr);

  callback(true);
  callback(false);
  Runtime::Settle();
  auto on = Events(CHREX_EVENT_HEART_RATE_GATING_ON);
  auto off = Events(CHREX_EVENT_HEART_RATE_GATING_OFF);
  // One each, although two nanoapps are running: b_ has not registered yet.
  ASSERT_EQ(on.size(), 1u);
  ASSERT_EQ(off.size(), 1u);
  EXPECT_EQ(on[0].instance, a_);
  // The event is posted with null data, which the recorder stores as an empty vector.
  EXPECT_TRUE(on[0].data.empty());

  // From here on a registering nanoapp is told at once that the sensor wants to run.
  RecordingHeartRateHooks::replay_state = 1;
  runtime_.RunInNanoapp(b_, [&] { chrexRegisterForHeartRateGatingEvents(true); });
  Runtime::Settle();
  on = Events(CHREX_EVENT_HEART_RATE_GATING_ON);
  // The replay is addressed to the new instance alone: the count goes from 1 to 2, where a
  // broadcast would have reached a_ too and made it 3.
  ASSERT_EQ(on.size(), 2u);
  EXPECT_EQ(on[1].instance, b_);

  runtime_.RunInNanoapp(a_, [&] { chrexRegisterForHeartRateGatingEvents(false); });
  runtime_.RunInNanoapp(b_, [&] { chrexRegisterForHeartRateGatingEvents(false); });
  callback(true);
  Runtime::Settle();
  // The callback stays installed after both have unregistered, but its broadcast now finds no
  // receiver, so the count stays at 2.
  EXPECT_EQ(Events(CHREX_EVENT_HEART_RATE_GATING_ON).size(), 2u);
}

TEST(ChrexHeartRateTest, OnlyHeartRateSamplesAreInjectedAtTheirAbsoluteTimes) {
  // Lays three readings directly behind the header, as the function under test expects them. Each
  // delta counts from the reading before it, so the times are 1'000'000'000, 1'001'000'000 and
  // 1'003'000'000.
  struct {
    chreSensorDataHeader header;
    chreSensorFloatData::chreSensorFloatSampleData readings[3];
  } batch{{1'000'000'000, 3, 3, CHRE_SENSOR_ACCURACY_HIGH, 0},
          {{0, 71.9f}, {1'000'000, 72.2f}, {2'000'000, NAN}}};
  const auto* data = reinterpret_cast<const chreSensorFloatData*>(&batch);
  // No heart-rate sensor yet: the readings are dropped, the type still taken.
  EXPECT_TRUE(chrexPublishFloatSensorSample(193, data));
  RecordingHeartRateHooks hooks;
  const auto& injected = RecordingHeartRateHooks::injected;
  // Another sensor type is turned down before the readings are looked at.
  EXPECT_FALSE(chrexPublishFloatSensorSample(192, data));
  EXPECT_TRUE(injected.empty());
  EXPECT_TRUE(chrexPublishFloatSensorSample(193, data));
  ASSERT_EQ(injected.size(), 2u);  // not a number: not injected
  EXPECT_EQ(injected[0].time_ns, 1'000'000'000u);
  // The conversion to an integer cuts off the fraction, so 71.9 becomes 71, not 72.
  EXPECT_EQ(injected[0].heart_rate, 71);
  EXPECT_EQ(injected[1].time_ns, 1'001'000'000u);
  EXPECT_EQ(injected[1].accuracy, CHRE_SENSOR_ACCURACY_HIGH);
}

// --- Loaded nanoapps --------------------------------------------------------------

TEST(ChrexExportsTest, LoadedNanoappsImportTheExtensionsByName) {
  using chre::NanoappLoader;
  EXPECT_EQ(NanoappLoader::exportedTableSize(0), 121u);
  EXPECT_EQ(NanoappLoader::exportedTableSize(1), 5u);
  // Matches the eight entries of kExtensionExports; a new extension changes this number and
  // belongs in the list below.
  ASSERT_EQ(NanoappLoader::exportedTableSize(2), 8u);
  const std::pair<const char*, void*> kExpected[] = {
      {"chrexTflmRequestInference", reinterpret_cast<void*>(&chrexTflmRequestInference)},
      {"chrexSetVudRegistryProp", reinterpret_cast<void*>(&chrexSetVudRegistryProp)},
      {"chrexBleSendNotify", reinterpret_cast<void*>(&chrexBleSendNotify)},
      {"chrexBleSendMotionGatingEvent", reinterpret_cast<void*>(&chrexBleSendMotionGatingEvent)},
      {"chrexPublishArEvent", reinterpret_cast<void*>(&chrexPublishArEvent)},
      {"chrexPublishExerciseTypeEvent", reinterpret_cast<void*>(&chrexPublishExerciseTypeEvent)},
      {"chrexPublishFloatSensorSample", reinterpret_cast<void*>(&chrexPublishFloatSensorSample)},
      {"chrexRegisterForHeartRateGatingEvents",
       reinterpret_cast<void*>(&chrexRegisterForHeartRateGatingEvents)},
  };
  for (auto [name, address] : kExpected) {
    EXPECT_EQ(NanoappLoader::findExportedSymbol(name), address) << name;
    EXPECT_NE(NanoappLoader::exportedSymbolWord(name), 0u) << name;
  }
  // The runtime's own table is searched first and is unchanged.
  EXPECT_EQ(NanoappLoader::findExportedSymbol("chreGetTime"),
            reinterpret_cast<void*>(&chreGetTime));
  // An unknown name gives null even when its prefix matches that of real extensions.
  EXPECT_EQ(NanoappLoader::findExportedSymbol("chrexGetNothing"), nullptr);
}

}  // namespace

namespace vek::tasks {

// The publishing extensions (the event publisher's) are exported, not run,
// here: no service is found.
msgframework::Service& ServiceRegistry::GetServiceOrDie(GloballyAvailableServiceId id) {
  // This definition lets the test binary link; a test that did reach the publisher would crash
  // here with the service id.
  PW_CRASH("No service %hhu in these tests", static_cast<uint8_t>(id));
}

}  // namespace vek::tasks
