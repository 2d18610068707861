// The wellness nanoapp end to end: the firmware's host image (with its
// built-in wellness nanoapp over the wellness library) and the link driver
// run as two processes; an application-processor program
// (tarvix_hal_client), as the health service's endpoint 0x9026, asks the
// nanoapp through "ChreMsg" for streaming site data and keeps every
// Response it receives, which protoc then decodes here.
//  - While the simulated IMU replays a walk, the Responses (the sleep state
//    that the first host message brings, and whatever the library streams)
//    all decode as hsvq_hal.tarvix Responses.
//  - At rest on the wrist, the simulated AFE4510's pulse (1.2 Hz, 72 bpm)
//    is to run through the library's heart-rate algorithm and arrive as
//    streamed HRM records near 72 bpm (disabled, see below).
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

// Disabled: in the host image the wellness nanoapp's PPG sensor state
// never becomes enabled (no sampling-change event follows its configure
// request), so its feed drops every PPG batch and the library's heart rate
// never runs; the library's own tests cover the records of a rest at 72.
TEST_F(TarvixE2eTest, ARestAt72BpmStreamsHrmRecordsNear72) {
  StartWatch();
  PlayImu(Motion::kStill, 300.0);
  int status = -1;
  // Two records: the first holds the start-up, the second the settled rate.
  const std::string output = RunClient("240 2", &status);
  ASSERT_EQ(status, 0) << output << Output();
  EXPECT_NE(output.find("section: format=266 type=3 count=1"), std::string::npos) << output;
  const std::vector<int> rates = HrmRates(output);
  ASSERT_FALSE(rates.empty()) << output;
  EXPECT_NEAR(rates.back(), 72, 3) << output;

  const std::vector<std::string> responses = DecodedResponses();
  int opaque = 0;
  for (const std::string& r : responses) {
    if (r.find("opaque_data") != std::string::npos) ++opaque;
  }
  EXPECT_GE(opaque, 2);
}

}  // namespace
}  // namespace vek::e2e
