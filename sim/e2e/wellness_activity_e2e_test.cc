// Activity features end to end: the host image's IMU model replays a
// generated walk (1.8 steps a second after one still second); the wellness
// library's activity processor, on its 20 Hz accelerometer client, writes a
// feature record every 1024 samples over the last 2048 (site-data format
// 271), and the application-processor program acting as the health service
// (tarvix_hal_client) decodes them from the streamed site data.
//
// The first record comes about 102 s after the library starts, the next
// ones every 51.2 s: a ten-minute walk gives nine by 512 s, all but the
// first of which see nothing but walking (the first also holds the wait
// before the script plays). Those must count the walk's steps in their
// 102.4 s window. The simulated clock runs at twice the wall clock
// (VEK_SIM_SPEED), as the climb's test does; the records' times are on it.
// Under the address sanitizer the image cannot keep up at twice the wall
// clock, so there the walk is four minutes on the wall clock (three records).

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "tarvix_e2e_fixture.h"

namespace vek::e2e {
namespace {

using morvel::sensors::testing::Motion;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
constexpr double kWalkSeconds = kSanitized ? 240.0 : 600.0;
constexpr int kRecords = kSanitized ? 3 : 9;
// The client's wait for the records, in wall seconds.
constexpr int kClientSeconds = kSanitized ? 260 : 560;
constexpr double kStepHz = 1.8;
// A record's window: 2048 samples at 20 Hz.
constexpr double kWindowSeconds = 2048.0 / 20.0;

struct ActivityRecord {
  unsigned time = 0;
  unsigned version = 0;
  int steps = 0;
};

// The client's "activity:" lines, in order.
std::vector<ActivityRecord> ActivityRecords(const std::string& output) {
  std::vector<ActivityRecord> out;
  const std::regex line("activity: time=(\\d+) version=(\\d+) steps=(\\d+) features=[0-9,]+");
  for (auto it = std::sregex_iterator(output.begin(), output.end(), line);
       it != std::sregex_iterator(); ++it) {
    out.push_back({static_cast<unsigned>(std::stoul((*it)[1].str())),
                   static_cast<unsigned>(std::stoul((*it)[2].str())), std::stoi((*it)[3].str())});
  }
  return out;
}

class WellnessActivityE2eTest : public TarvixE2eTest {
 protected:
  void SetUp() override {
    TarvixE2eTest::SetUp();
    if (!kSanitized) ::setenv("VEK_SIM_SPEED", "2", 1);
  }
  void TearDown() override {
    ::unsetenv("VEK_SIM_SPEED");
    TarvixE2eTest::TearDown();
  }
};

TEST_F(WellnessActivityE2eTest, AWalkThroughTheImuModelArrivesAsDecodedActivityFeatureRecords) {
  StartWatch();
  // A still second first: the IMU calibration turns the gyroscope on just
  // as the wellness library asks for the 100 Hz accelerometer, which loads
  // the sensor workers while the optical front end streams.
  PlayImu(Motion::kWalk, kWalkSeconds);
  int status = -1;
  const std::string output =
      RunClient(std::to_string(kClientSeconds) + " 0 0 " + std::to_string(kRecords), &status);
  ASSERT_EQ(status, 0) << output << Output();
  EXPECT_NE(output.find("section: format=271 type=1"), std::string::npos) << output;
  const std::vector<ActivityRecord> records = ActivityRecords(output);
  ASSERT_GE(records.size(), static_cast<size_t>(kRecords)) << output;
  std::string seen;
  for (const ActivityRecord& r : records) seen += std::to_string(r.steps) + " ";
  RecordProperty("window_steps", seen);
  const int window_steps = static_cast<int>(kStepHz * kWindowSeconds);
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].version, 7u) << output;
    if (i > 0) {
      // 1024 samples apart, on the library's one-second clock.
      EXPECT_NEAR(records[i].time - records[i - 1].time, 51.2, 1.5) << output;
    }
  }
  // The first window also holds the start, the later ones only the walk:
  // none counts more than the walk's steps, the later ones all of them.
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_LE(records[i].steps, window_steps + window_steps / 10) << output;
    if (i > 0) {
      EXPECT_NEAR(records[i].steps, window_steps, window_steps / 10) << output;
    }
  }

  int site = 0;
  for (const std::string& r : DecodedResponses()) {
    if (r.find("opaque_data") != std::string::npos) ++site;
  }
  EXPECT_GE(site, 1);
}

}  // namespace
}  // namespace vek::e2e
