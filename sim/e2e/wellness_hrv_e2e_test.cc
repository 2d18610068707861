// Beat intervals end to end: the host image's AFE4510 model replays the
// beats of a known RR series (600 ms with ±50 ms of fixed jitter) on a
// still wrist; the wellness library's beat detector finds them in the PPG
// the wellness nanoapp feeds it, its packetizer writes RR-interval records
// (site-data format 275), and the application-processor program acting as
// the health service (tarvix_hal_client) decodes their intervals. Each
// decoded run (between gaps and segment starts, where an interval is not
// recorded) must line up with the series that was played.
//
// One 240-byte record holds about 300 beats: at 600 ms the record closes
// some three minutes after the beats start, so the test runs for about
// three and a half minutes of wall time.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tarvix_e2e_fixture.h"

namespace vek::e2e {
namespace {

using morvel::sensors::testing::Motion;

constexpr char kBeatScript[] = "/afe_beats.txt";

class WellnessHrvE2eTest : public TarvixE2eTest {
 protected:
  void SetUp() override {
    TarvixE2eTest::SetUp();
    ::setenv("VEK_SIM_AFE_BEATS", kBeatScript, 1);
  }
  void TearDown() override {
    ::unsetenv("VEK_SIM_AFE_BEATS");
    TarvixE2eTest::TearDown();
  }
};

// 600 ms ± 50 ms, a fixed pseudo-random series.
std::vector<int> JitteredRr(size_t n) {
  std::vector<int> rr;
  uint32_t seed = 75;
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    rr.push_back(550 + static_cast<int>((seed >> 16) % 101));
  }
  return rr;
}

// The runs of intervals of the client's "rr:" lines, in order.
std::vector<std::vector<int>> DecodedRuns(const std::string& output, int* records) {
  std::vector<std::vector<int>> out(1);
  const std::regex line("rr: time=\\d+ segments=\\d+ intervals=([0-9,-]*)");
  *records = 0;
  for (auto it = std::sregex_iterator(output.begin(), output.end(), line);
       it != std::sregex_iterator(); ++it) {
    ++*records;
    std::stringstream list((*it)[1].str());
    for (std::string v; std::getline(list, v, ',');) {
      if (v == "-") {
        if (!out.back().empty()) out.emplace_back();
      } else {
        out.back().push_back(std::stoi(v));
      }
    }
    if (!out.back().empty()) out.emplace_back();
  }
  out.pop_back();
  return out;
}

TEST_F(WellnessHrvE2eTest, BeatsOfAKnownRrSeriesArriveAsDecodedRrRecords) {
  StartWatch();
  PlayImu(Motion::kStill, 420.0);
  const std::vector<int> truth = JitteredRr(700);
  std::ostringstream script;
  script << "# RR intervals (ms)\n";
  for (int rr : truth) script << rr << '\n';
  WriteInPlace(kBeatScript, script.str());
  ASSERT_TRUE(WaitForOutput("AFE beat script", 10s)) << Output();

  int status = -1;
  const std::string output = RunClient("330 0 1", &status);
  ASSERT_EQ(status, 0) << output << Output();
  EXPECT_NE(output.find("section: format=275 type=5 count=1"), std::string::npos) << output;
  int records = 0;
  const std::vector<std::vector<int>> runs = DecodedRuns(output, &records);
  ASSERT_GE(records, 1);
  size_t total = 0, long_runs = 0, matched = 0;
  double sum = 0;
  for (const std::vector<int>& run : runs) {
    total += run.size();
    for (int v : run) sum += v;
    if (run.size() < 10) continue;
    // A run lies somewhere in the played series: at its best offset nearly
    // every interval matches within the codes' resolution (10 ms steps
    // near the segment's mean) and the beats' timing.
    long_runs += run.size();
    size_t best = 0;
    for (size_t offset = 0; offset + run.size() <= truth.size(); ++offset) {
      size_t m = 0;
      for (size_t i = 0; i < run.size(); ++i) {
        if (std::abs(run[i] - truth[offset + i]) <= 12) ++m;
      }
      best = std::max(best, m);
    }
    matched += best;
  }
  ASSERT_GE(total, 200u) << output;
  EXPECT_GE(long_runs, total * 9 / 10) << output;
  EXPECT_GE(matched, long_runs * 95 / 100) << output;
  EXPECT_NEAR(sum / static_cast<double>(total), 600.0, 6.0);

  int site = 0;
  for (const std::string& r : DecodedResponses()) {
    if (r.find("opaque_data") != std::string::npos) ++site;
  }
  EXPECT_GE(site, 1);
}

}  // namespace
}  // namespace vek::e2e
