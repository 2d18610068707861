// The skin-temperature nanoapp end to end: the host image runs it over the
// fused skin and ambient temperature sensors fed by the simulated watch's
// TMP11x chips (a fixed 33.0 degrees against the skin, 30.0 towards the
// case); an application-processor program (tarvix_hal_client), as the
// health service's endpoint 0x9026, asks it through "ChreMsg" for batched records,
// stops it after a little over a minute, and decodes the temperature
// records (format 292, type 13) of the Response the stop sends; protoc
// decodes each Response here.
//
// The processes run on the wall clock; the waits only bound how long a
// broken system may take to fail.

#include <regex>
#include <string>
#include <vector>

#include "tarvix_e2e_fixture.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;

TEST_F(TarvixE2eTest, TheHealthServiceDecodesSkinTemperatureRecords) {
  StartWatch();
  PlayImu(morvel::sensors::testing::Motion::kStill, 200.0);
  int status = -1;
  // A minute's mean needs 30 samples 2 s apart from the first one.
  const std::string output = RunClient("skin-temp 75", &status);
  ASSERT_EQ(status, 0) << output << Output();
  EXPECT_NE(output.find("ack request-batching: err=0"), std::string::npos) << output;
  EXPECT_NE(output.find("ack request-stop: err=0"), std::string::npos) << output;
  EXPECT_EQ(output.find("response to another endpoint"), std::string::npos) << output;
  EXPECT_EQ(output.find("cannot decode"), std::string::npos) << output;
  EXPECT_NE(output.find("section: format=292 type=13"), std::string::npos) << output;

  // Each record's first minute, from the chips through the registry's
  // fusion: the ambient 0.08 + 0.98 * 30 + 0.39 * (30 - 33) = 28.31 (in
  // tenths, 28.3); the skin 1.37 * (33 - 0.45 * (30 - 25)) = 42.13 (the
  // registry's compensation scale of 1.37 lifts it above the chip).
  const std::regex line(
      "temperature: time=\\d+ sensor=(skin|ambient) first=\\d+ celsius=([0-9.]+)");
  int skin = 0;
  int ambient = 0;
  for (auto it = std::sregex_iterator(output.begin(), output.end(), line);
       it != std::sregex_iterator(); ++it) {
    const double celsius = std::stod((*it)[2].str());
    if ((*it)[1].str() == "skin") {
      ++skin;
      EXPECT_NEAR(celsius, 42.13, 0.05) << it->str();
    } else {
      ++ambient;
      EXPECT_NEAR(celsius, 28.3, 0.05) << it->str();
    }
  }
  EXPECT_GE(skin, 1) << output;
  EXPECT_GE(ambient, 1) << output;

  const std::vector<std::string> responses =
      DecodedResponses("hsvq_hal.oem.skin_temp.Response", "hsvq_hal_oem_skin_temp.proto");
  ASSERT_FALSE(responses.empty());
  EXPECT_NE(responses.back().find("timestamped_data"), std::string::npos) << responses.back();
}

}  // namespace
}  // namespace vek::e2e
