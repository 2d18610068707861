// Profiling: the request on this platform, the 40 records where the
// performance hook succeeds, and the mean a target reports.

#include "vud/vud_profiling_test.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "hostsim/clock.h"
#include "pw_log/host_sink.h"
#include "vud_test_server_testing.h"

namespace vud {
namespace {

// The levels asked for, in call order, written by both hooks below.
std::vector<uint32_t> g_mips_calls;
VudErr MipsOk(uint32_t mips) {
  g_mips_calls.push_back(mips);
  return kErrNone;
}
VudErr MipsReleaseFails(uint32_t mips) {
  g_mips_calls.push_back(mips);
  // Raising the level succeeds and only the release fails, so the targets still run.
  return mips == 0 ? kErrFailure : kErrNone;
}

class VudProfilingTest : public testing::VudTestServerEnv {
 protected:
  void SetUp() override {
    VudTestServerEnv::SetUp();
    // The record is global and would otherwise carry over calls from the previous test.
    g_mips_calls.clear();
  }
};

TEST_F(VudProfilingTest, ThisPlatformCannotRaiseThePerformanceLevel) {
  pw::log_host::ScopedCapture logs;
  const testing::TestAnswer a = OnlyAnswer(Request(testing::ProfilingReq()));
  EXPECT_EQ(a.err, kErrNotSupported);
  EXPECT_TRUE(a.data.empty());
  EXPECT_TRUE(logs.Contains("Profiling test set MIPS to max failed."));
  // The logging targets write this text, so its absence shows that the request ended before them.
  EXPECT_FALSE(logs.Contains("For VUD profiling test only")) << "no target ran";
}

TEST_F(VudProfilingTest, WithTheHookAnswersFortyRecordsInListOrder) {
  VudTestServer::SetPlatformSetMipsForTest(&MipsOk);
  const testing::TestAnswer a = OnlyAnswer(Request(testing::ProfilingReq()));
  EXPECT_EQ(a.err, kErrNone);
  ASSERT_EQ(a.tag, VudTestResult::VudTestProfilingResult);
  const auto* list = a.resp()->test_result_as_VudTestProfilingResult()->profiling();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->size(), 40u);
  std::vector<std::string> names;
  for (const VudTestProfilingData* d : *list) {
    names.push_back(d->name()->str());
    EXPECT_EQ(d->cycle_count(), 0u);
  }
  // The picked indexes are mostly the ends of groups in MakeTarget, where a wrong range bound
  // would show: 9 is the last allocation, 14 the last copy and 29 the last integer operation.
  EXPECT_EQ(names[0], "No-Op (inner rep: 1, outer rep: 100)");
  EXPECT_EQ(names[1], "VUD_LOGI (inner rep: 100, outer rep: 1)");
  EXPECT_EQ(names[9], "VudAlloc 10KB (inner rep: 1, outer rep: 100)");
  EXPECT_EQ(names[14], "Memory copy 10KB (inner rep: 100, outer rep: 1)");
  EXPECT_EQ(names[18], "VudVector erase (inner rep: 100, outer rep: 1)");
  EXPECT_EQ(names[22], "VudMutex lock (inner rep: 1, outer rep: 100)");
  EXPECT_EQ(names[25], "CriticalSection exit (inner rep: 1, outer rep: 100)");
  EXPECT_EQ(names[29], "Integer Divide (inner rep: 100, outer rep: 1)");
  EXPECT_EQ(names[37], "Double Divide (inner rep: 100, outer rep: 1)");
  EXPECT_EQ(names[39], "Math Logf (inner rep: 100, outer rep: 1)");
  // One request for the highest level, then one release, and nothing in between.
  EXPECT_EQ(g_mips_calls, (std::vector<uint32_t>{0xFFFFFFFFu, 0}));
}

TEST_F(VudProfilingTest, AFailedReleaseIsTheResultsCode) {
  pw::log_host::ScopedCapture logs;
  VudTestServer::SetPlatformSetMipsForTest(&MipsReleaseFails);
  const testing::TestAnswer a = OnlyAnswer(Request(testing::ProfilingReq()));
  EXPECT_EQ(a.err, kErrFailure);
  // The records are still attached although the code reports the failed release.
  EXPECT_EQ(a.tag, VudTestResult::VudTestProfilingResult);
  EXPECT_TRUE(logs.Contains("Profiling test set MIPS to 0 failed."));
}

// A target whose every call takes one 64-tick step of the virtual clock
// (1 953 125 ns), and whose set-up takes as long again, outside the span.
void StepClock() { vek::freertos::test::AdvanceClockTo(hostsim::VirtualClock::Get().Now() + 64); }

// Profile calls the routine 2 x 3 = 6 times and Setup 3 times.
class SteppingTarget : public test::ProfilingTarget {
 public:
  SteppingTarget() : ProfilingTarget("Step", 2, 3) {}
  void Setup() override { StepClock(); }
  void RoutineUnderTest(uint32_t) override { StepClock(); }
};

TEST_F(VudProfilingTest, TheMeanIsTheTimedTotalOverAllCalls) {
  // 1050 / 100 is 10.5, cut to 10. Swapping the inner and outer counts changes nothing, as only
  // their product matters.
  EXPECT_EQ(test::VudProfilingMeanNs(1050, 1, 100), 10u);
  EXPECT_EQ(test::VudProfilingMeanNs(1050, 100, 1), 10u);
  SteppingTarget target;
  test::VudProfilingResult result;
  ASSERT_EQ(target.Profile(&result), kErrNone);
  EXPECT_STREQ(result.name.c_str(), "Step (inner rep: 2, outer rep: 3)");
  // Six timed steps make 11 718 750 ns, and a sixth of that is one step. Had the three steps of
  // Setup been counted too, the mean would be 2 929 687.
  EXPECT_EQ(result.execution_time_ns, 1953125u);
  EXPECT_EQ(result.cycle_count, 0u);
}

}  // namespace
}  // namespace vud
