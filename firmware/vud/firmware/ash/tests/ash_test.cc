// The calibration glue: parameters kept by key, persisted under
// "/persist/ash_cal" when the registry produces a script, and calibrations
// applied as the sensor's runtime calibration transform.

#include <cstdlib>
#include <cstring>
#include <string>

#include "ash/ash.h"
#include "ash/ash_vud_helper.h"
#include "gtest/gtest.h"
#include "pw_assert/check.h"
#include "pw_log/host_sink.h"
#include "vud/testing/vud_sensor_test_util.h"
#include "vud/vud_registry.h"
#include "vud/vud_sensor_transform.h"

// The test binary supplies these three itself: the first two forward to the host's heap, and a
// failed assertion crashes with its place and text.
extern "C" void* __wrap_malloc(size_t size) { return std::malloc(size); }
extern "C" void __wrap_free(void* ptr) { std::free(ptr); }
extern "C" void __xrb_assert_func(const char* file, int line, const char* expression) {
  PW_CRASH("%s:%d: %s", file, line, expression);
}

namespace {

// Fills all 72 bytes, the reserved ones included, so that memcmp compares defined values.
// Neighbours differ by 7, which would show bytes that were swapped or shifted.
ashCalParams Params(uint8_t seed) {
  ashCalParams p;
  auto* bytes = reinterpret_cast<uint8_t*>(&p);
  for (size_t i = 0; i < sizeof(p); ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return p;
}

// Runs the helper against a real registry. The registry starts before the helper and ends after
// it, because the helper registers its script callback there and removes it in its destructor.
class AshTest : public vud::testing::SensorFixture {
 protected:
  void SetUp() override {
    SensorFixture::SetUp();
    ASSERT_EQ(vud::VudRegistryMgr::Init(), vud::kErrNone);
    Start();
  }
  void TearDown() override {
    Stop();
    vud::VudRegistryMgr::Deinit();
    SensorFixture::TearDown();
  }
  void Start() {
    helper_ = new ash::AshVudHelper();
    ASSERT_TRUE(helper_->init());
    ash::AshVudHelper::SetInstance(helper_);
  }
  // A restart: the helper and its memory go, the registry stays.
  void Stop() {
    // Cleared before the delete, so the C functions don't reach a dead helper.
    ash::AshVudHelper::SetInstance(nullptr);
    delete helper_;
    helper_ = nullptr;
  }
  // A missing node, a missing key and a null value all come back as an empty string.
  std::string Persisted(const char* key) {
    refcount::reffed_ptr<vud::VudRegistryNode> node;
    if (vud::VudRegistryMgr::FindNodeByPath(ash::kCalRegName, &node) != vud::kErrNone) return "";
    vud::VudRegistryPropValue value;
    if (node->GetPropValue(key, &value) != vud::kErrNone || value.Get() == nullptr) return "";
    return value.Get();
  }

  ash::AshVudHelper* helper_ = nullptr;
};

TEST_F(AshTest, SavedParametersLoadBackFromMemoryAndAfterARestart) {
  pw::log_host::ScopedCapture logs;
  ashCalParams out;
  // Nothing saved and no node yet: false without an error.
  EXPECT_FALSE(ashLoadCalibrationParams(6, 0, &out));
  // Absence is a normal result, so no error may be logged for it.
  EXPECT_FALSE(logs.Contains("ASH:"));

  const ashCalParams saved = Params(3);
  ASSERT_TRUE(ashSaveCalibrationParams(1, &saved));
  ASSERT_TRUE(ashLoadCalibrationParams(1, 0, &out));
  EXPECT_EQ(std::memcmp(&out, &saved, sizeof(out)), 0);
  EXPECT_EQ(Persisted("accel_0_0_params"), "");  // nothing written yet

  // A script production that covers "/persist" writes the record.
  refcount::reffed_ptr<vud::VudRegistryNode> persist;
  // Only the parent is created here; the callback adds "/persist/ash_cal" itself.
  ASSERT_EQ(vud::VudRegistryMgr::AddNodeWithPath("/persist", &persist), vud::kErrNone);
  vud::VudRegistryMgr::OnRegistryProdScriptReq(persist.get());
  const std::string text = Persisted("accel_0_0_params");
  ASSERT_EQ(text.size(), 216u);
  EXPECT_EQ(text[0], ' ');
  // Params(3) starts with 3, 10 and 17, which are 03, 0A and 11.
  EXPECT_EQ(text.substr(0, 9), " 03 0A 11");

  // The new helper starts with an empty list, so the next load has to go through the registry and
  // the parser.
  Stop();
  Start();
  std::memset(&out, 0, sizeof(out));
  ASSERT_TRUE(ashLoadCalibrationParams(1, 0, &out));
  EXPECT_EQ(std::memcmp(&out, &saved, sizeof(out)), 0);
}

TEST_F(AshTest, PersistedValuesOfTheWrongLengthAreRejected) {
  refcount::reffed_ptr<vud::VudRegistryNode> node;
  ASSERT_EQ(vud::VudRegistryMgr::AddNodeWithPath(ash::kCalRegName, &node), vud::kErrNone);
  std::string valid;
  for (int i = 0; i < 72; ++i) valid += " 5A";
  // These texts have 215, 217 and 217 characters: one too few, a trailing blank, and a last byte
  // of three digits.
  for (const std::string& value : {valid.substr(1), valid + " ", valid.substr(0, 213) + " 1FF"}) {
    pw::log_host::ScopedCapture logs;
    ASSERT_EQ(node->SetProp("gyro_0_0_params", value.c_str(), false), vud::kErrNone);
    ashCalParams out;
    EXPECT_FALSE(ashLoadCalibrationParams(6, 0, &out)) << value.size();
    EXPECT_TRUE(logs.Contains("ASH: Loaded calibration parameters are invalid")) << value.size();
  }
  // The same helper now accepts the 216 characters, which shows that the refused texts left no
  // record in memory.
  ASSERT_EQ(node->SetProp("gyro_0_0_params", valid.c_str(), false), vud::kErrNone);
  ashCalParams out;
  ASSERT_TRUE(ashLoadCalibrationParams(6, 0, &out));
  // Byte 71 is the last one, so the parser got through the whole record.
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(&out)[71], 0x5A);
}

TEST_F(AshTest, CalibrationsBecomeTheRuntimeTransformWithMappedAccuracy) {
  // The level and accuracy start at values that no check below expects, so they pass only if an
  // event arrived.
  struct Seen {
    int8_t level = -1;
    uint8_t accuracy = 0;
    float offset0 = 0;
    int count = 0;
  } seen;
  vud::VudEventListener* listener = nullptr;
  ASSERT_EQ(sensor_->transform_config_event_type()->AddListener(
                [](void* ctx, vud::VudEvent* e) {
                  auto* s = static_cast<Seen*>(ctx);
                  auto* event = static_cast<vud::VudSensorTransformConfigEvent*>(e);
                  s->level = event->level();
                  s->accuracy = event->accuracy();
                  // A null offset is recorded as 0, which fails the comparison with 0.25.
                  s->offset0 = event->offset() != nullptr ? event->offset()[0] : 0;
                  ++s->count;
                },
                &seen, &listener),
            vud::kErrNone);
  ashCalInfo info{};
  info.bias[0] = 0.25f;
  // Elements 0, 4 and 8 are the diagonal of the row-major 3 x 3 matrix, which makes it the
  // identity.
  info.compMatrix[0] = info.compMatrix[4] = info.compMatrix[8] = 1.0f;
  // 3 is the highest ASH accuracy and maps to 4; 9 is out of range and falls back to 1.
  for (auto [ash_accuracy, framework_accuracy] : {std::pair{3, 4}, std::pair{9, 1}}) {
    info.accuracy = static_cast<uint8_t>(ash_accuracy);
    ASSERT_TRUE(ashSetCalibration(1, &info));
    // The call before only queued the work, so the event is checked after the worker has had its
    // turn.
    Settle();
    EXPECT_EQ(seen.level, 2);
    EXPECT_EQ(seen.accuracy, framework_accuracy);
    EXPECT_EQ(seen.offset0, 0.25f);
  }
  // The listener points at `seen` on this stack frame, so it must go before the test returns.
  sensor_->transform_config_event_type()->RemoveListener(listener);

  pw::log_host::ScopedCapture logs;
  EXPECT_FALSE(ashSetCalibration(3, &info));
  EXPECT_TRUE(logs.Contains("ASH: Setting calibration info not supported for type 3"));
  // Type 8 passes the type check and fails later, when no sensor is found for its slot.
  EXPECT_FALSE(ashSetCalibration(8, &info));  // no magnetometer here
  ashCalParams params{};
  EXPECT_FALSE(ashLoadCalibrationParams(1, 1, &params));
  EXPECT_TRUE(logs.Contains("ASH: Loading params from invalid storage 1"));
}

TEST(AshKeysTest, KeysNameTypeIndexAndCalibration) {
  // Room for the longest key, 24 characters, and its terminator.
  char key[25];
  ASSERT_TRUE(ash::getSensorTypePropName(6, 0, 0, key, sizeof(key)));
  EXPECT_STREQ(key, "gyro_0_0_params");
  ASSERT_TRUE(ash::getSensorTypePropName(8, 1, 200, key, sizeof(key)));
  EXPECT_STREQ(key, "mag_1_200_params");
  EXPECT_FALSE(ash::getSensorTypePropName(2, 0, 0, key, sizeof(key)));
  // Gyroscope position 1 plus 3 for index 1 makes 4. Index 2 is above the highest index, 1, and
  // has no slot.
  EXPECT_EQ(ash::AshVudHelper::getCalSensorIndex(6, 1), 4);
  EXPECT_EQ(ash::AshVudHelper::getCalSensorIndex(6, 2), ash::kNoCalSlot);
}

// Needs no fixture: the null check comes before the helper is looked up.
TEST(AshDeathTest, ANullCalibrationIsFatal) {
  EXPECT_DEATH(ashSetCalibration(1, nullptr), "Check failed: calInfo");
}

}  // namespace
