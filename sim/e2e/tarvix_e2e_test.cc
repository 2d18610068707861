// The wellness nanoapp end to end: the firmware's host image (with its
// built-in wellness nanoapp over the wellness library) and the link driver
// run as two processes; an application-processor program
// (tarvix_hal_client), as the health service's endpoint 0x9026, asks the
// nanoapp through "ChreMsg" for streaming site data and keeps every
// Response it receives, which protoc then decodes here.
//  - While the simulated IMU replays a walk, the Responses (the sleep state
//    that the first host message brings, and whatever the library streams)
//    all decode as hsvq_hal.tarvix Responses.
//  - At rest on the wrist, a pulse of 88 bpm played into the simulated
//    AFE4510 (VEK_SIM_AFE_BEATS; its own pulse is 72 bpm), read by the
//    heart-rate nanoapp with the image's reference model (no model script),
//    arrives as streamed HRM records near 88 bpm.
//
// The processes run on the wall clock; the waits only bound how long a
// broken system may take to fail.

#include <string>
#include <vector>

#include "hrm_records.h"
#include "tarvix_e2e_fixture.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;
using morvel::sensors::testing::Motion;

TEST_F(TarvixE2eTest, StreamingSiteDataWhileWalkingDecodesWithProtoc) {
  StartWatch();
  PlayImu(Motion::kWalk, 40.0);
  int status = -1;
  const std::string output = RunClient("20", &status);
  ASSERT_EQ(status, 0) << output << Output();
  EXPECT_NE(output.find("ack request-streaming: err=0"), std::string::npos) << output;
  EXPECT_EQ(output.find("response to another endpoint"), std::string::npos) << output;
  EXPECT_EQ(output.find("cannot decode"), std::string::npos) << output;
  EXPECT_TRUE(WaitForOutput("Set delivery type to Enabled, Streaming", 1s)) << Output();

  const std::vector<std::string> responses = DecodedResponses();
  ASSERT_FALSE(responses.empty());
  // The first host message brings one sleep-state message.
  int sleep = 0;
  for (const std::string& r : responses) {
    if (r.find("sleep_classifier_data") != std::string::npos) ++sleep;
  }
  EXPECT_EQ(sleep, 1) << output;
}

constexpr char kBeatScript[] = "/afe_beats.txt";
constexpr int kRestingBpm = 88;

TEST_F(TarvixE2eTest, ARestAt88BpmStreamsHrmRecordsNear88) {
  // The light read as the watch reads it: no script answers model 3.
  ::unsetenv("VEK_SIM_ML_SCRIPT");
  std::string beats = "# RR intervals (ms)\n";
  for (int i = 0; i < 600; ++i) beats += std::to_string(60000 / kRestingBpm) + "\n";
  WriteInPlace(kBeatScript, beats);
  ::setenv("VEK_SIM_AFE_BEATS", kBeatScript, 1);
  StartWatch();
  PlayImu(Motion::kStill, 300.0);
  ASSERT_TRUE(WaitForOutput("AFE beat script", 10s)) << Output();
  int status = -1;
  // Two records: the first holds the start-up, the second the settled rate.
  const std::string output = RunClient("240 2", &status);
  ::unsetenv("VEK_SIM_AFE_BEATS");
  ASSERT_EQ(status, 0) << output << Output();
  EXPECT_NE(output.find("section: format=266 type=3 count=1"), std::string::npos) << output;
  const std::vector<int> rates = HrmRates(output);
  ASSERT_GE(rates.size(), 30u) << output;
  // The settled record's last half minute.
  for (size_t i = rates.size() - 30; i < rates.size(); ++i) {
    EXPECT_NEAR(rates[i], kRestingBpm, 3) << "rate " << i << " of " << output;
  }

  const std::vector<std::string> responses = DecodedResponses();
  int opaque = 0;
  for (const std::string& r : responses) {
    if (r.find("opaque_data") != std::string::npos) ++opaque;
  }
  EXPECT_GE(opaque, 2);
  if (HasFailure()) ADD_FAILURE() << "the watch's log:\n" << Output();
}

}  // namespace
}  // namespace vek::e2e
