// The wellness nanoapp over the wellness library itself (the image's
// composition): it starts, takes its sensors and ticks without tripping the
// library's assertions.

// The fixture brings the runtime's headers in first.
#include "tarvix_fixture.h"

namespace chre::tarvix {
namespace {

class LibraryTest : public ::testing::Test {
 protected:
  pw::log_host::ScopedCapture logs_;
  nanoapp_test::Harness harness_;
  fitness::testing::SensorPlatform sensors_{
      harness_,
      std::vector<uint8_t>(std::begin(testing::kSensorTypes), std::end(testing::kSensorTypes))};
  WellnessAlgolib library_;
  testing::FakePpgClient ppg_;
  fitness::testing::Testable<TarvixAlgolibApp> app_{
      TarvixAppManager::Dependencies{library_, ppg_, false}};
};

TEST_F(LibraryTest, StartsOnTheWristAndTicks) {
  const uint16_t instance = harness_.Start(app_);
  ASSERT_NE(instance, 0) << logs_.Text();
  harness_.PostEvent(instance, 0x01C4,
                     nanoapp_test::FloatBatch(harness_.NowNs(), 0, 3, {{0, 1.0f}}));
  for (int i = 0; i < 65; ++i) harness_.AdvanceBy(std::chrono::milliseconds(1'000));
  harness_.RunIn(instance, [&] {
    EXPECT_GE(TarvixAlgolibApp::manager()->counters().ticks, 64u);
    EXPECT_TRUE(TarvixAlgolibApp::manager()->sensors_enabled());
  });
  EXPECT_FALSE(logs_.Contains("Failed to start tarvix algo lib"));
}

}  // namespace
}  // namespace chre::tarvix
