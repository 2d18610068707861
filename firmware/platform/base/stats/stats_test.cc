#include <cstring>
#include <string>

#include "am_sim/sim.h"
#include "freertos_test_port.h"
#include "gtest/gtest.h"
#include "hardware/ambiq/apollo5/steady_clock_internal.h"
#include "hardware/cpu/deep_sleep_stats.h"
#include "hostsim/clock.h"
#include "pw_log/host_sink.h"
#include "vek/stats/stat_variable.h"
#include "vek/stats/telemetry.h"

namespace vek::stats {
namespace {

StatVariable<uint32_t> g_zeta("zeta_count", "%u", 7u);
StatVariable<uint64_t> g_alpha("alpha_total", "%llu", true);

TEST(StatVariableTest, DictionaryInNameOrderWithHashes) {
  StatVariable<uint32_t> local("middle", "%08x", 0xABCDu);
  std::string names;
  for (const StatVariableBase* v = StatVars::First(); v != nullptr; v = v->next()) {
    names += std::string(v->name()) + ",";
  }
  EXPECT_EQ(names, "alpha_total,middle,zeta_count,");
  EXPECT_EQ(StatVars::Find("middle"), &local);
  EXPECT_TRUE(g_alpha.persistent());
  // hash = 7, then hash * 33 + byte, in 16 bits.
  EXPECT_EQ(StatVariableBase::HashName(""), 7);
  EXPECT_EQ(StatVariableBase::HashName("a"), 7 * 33 + 'a');
  EXPECT_EQ(local.name_hash(), StatVariableBase::HashName("middle"));
  char text[16];
  local.to_cstring(text, sizeof(text));
  EXPECT_STREQ(text, "0000abcd");
  local.reset();
  local.to_cstring(text, sizeof(text));
  EXPECT_STREQ(text, "00000000");
}

TEST(StatVariableTest, TextThatDoesNotFit) {
  StatVariable<uint32_t> wide("wide", "%u", 12345u);
  char text[8];
  std::memset(text, 'z', sizeof(text));
  wide.to_cstring(text, 4);
  EXPECT_STREQ(text, "ERR");
  std::memset(text, 'z', sizeof(text));
  wide.to_cstring(text, 3);
  EXPECT_STREQ(text, "");
  std::memset(text, 'z', sizeof(text));
  wide.to_cstring(text, 1);  // too small to touch
  EXPECT_EQ(text[0], 'z');
  wide.to_cstring(nullptr, 8);
}

int g_lazy_calls = 0;
void CountCall(void* order) {
  static_cast<std::string*>(order)->push_back(static_cast<char>('a' + g_lazy_calls++));
}

TEST(StatVariableTest, LazyStatsRunInOrder) {
  std::string order;
  LazyStat first{&CountCall, &order};
  LazyStat second{&CountCall, &order};
  StatVars::AddLazyStat(first);
  StatVars::AddLazyStat(second);
  StatVars::UpdateLazyStats();
  EXPECT_EQ(order, "ab");
}

TEST(TelemetryTest, ProducersLogTheirValues) {
  freertos::test::ResetPort();
  am_sim::PowerOnReset();
  hardware::ambiq::apollo5::SteadyClockInternal::ResetForTest();
  hardware::ambiq::apollo5::SteadyClockInternal::Enable(
      hardware::ambiq::apollo5::ClockSource::kXtal32kHz);
  hardware::cpu::DeepSleepStats::Instance().ResetForTest();
  pw::log_host::ScopedCapture log;
  vek::freertos::PublishDeepSleepTelemetry();
  EXPECT_FALSE(log.Contains("Deep sleep"));  // no closed interval yet
  using chrono::SteadyClock;
  auto& stats = hardware::cpu::DeepSleepStats::Instance();
  stats.RecordTicklessInterval(SteadyClock::time_point(SteadyClock::duration(0)),
                               SteadyClock::time_point(SteadyClock::duration(32768 * 30)), true);
  stats.RecordTicklessInterval(SteadyClock::time_point(SteadyClock::duration(32768 * 61)),
                               SteadyClock::time_point(SteadyClock::duration(32768 * 62)), true);
  hostsim::VirtualClock::Get().AdvanceTo(32768 * 63);
  vek::freertos::PublishDeepSleepTelemetry();
  EXPECT_TRUE(log.Contains("Deep sleep: 49%"));  // 30 s of 61 s
  EXPECT_TRUE(log.Contains("Atom M47McuDeepSleepStatsReported: 0 0.49"));
  vek::freertos::PublishHeapUsageTelemetry();
  EXPECT_TRUE(log.Contains("Heap high watermark (bytes): "));
  vek::build::info::PublishVekVersionTelemetryOnce();
  vek::build::info::PublishVekVersionTelemetryOnce();
  EXPECT_EQ(log.Count("Atom VekVersionReported"), 1u);
}

}  // namespace
}  // namespace vek::stats
