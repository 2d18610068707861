// CPU frequency votes: the mode changes only when the set of voters becomes
// empty or stops being empty, and the time boosted adds up.

#include <mutex>
#include <string>
#include <vector>

#include "am_sim/sim.h"
#include "gtest/gtest.h"
#include "hardware/ambiq/apollo5/cpu_dvfs.h"
#include "hardware/ambiq/apollo5/steady_clock_internal.h"
#include "hostsim/clock.h"
#include "pw_metric/metric.h"

namespace vek::hardware::ambiq::apollo5 {
namespace {

// Searches the global metric groups by name; a matching group without the metric does not end the
// search. The -1 for a missing metric cannot pass for a boosted time.
float MetricValue(const char* group_name, const char* metric_name) {
  for (const pw::metric::Group* g = pw::metric::global_groups(); g != nullptr; g = g->next()) {
    if (std::string(g->name()) != group_name) continue;
    for (const pw::metric::Metric* m = g->metrics(); m != nullptr; m = m->next()) {
      if (std::string(m->name()) == metric_name) return m->as_float();
    }
  }
  return -1.0f;
}

class CpuDvfsTest : public ::testing::Test {
 protected:
  // The chip is reset before the clock is enabled, so each test starts with fresh mode counters
  // and a clock running from the crystal.
  void SetUp() override {
    am_sim::PowerOnReset();
    SteadyClockInternal::ResetForTest();
    SteadyClockInternal::Enable(ClockSource::kXtal32kHz);
  }
};

TEST_F(CpuDvfsTest, TwoClientsShareOneBoost) {
  CpuDvfsManager manager;
  CpuDvfsClient renderer("renderer", manager);
  CpuDvfsClient shell("rpc", manager);
  EXPECT_EQ(renderer.index(), 0u);
  EXPECT_EQ(shell.index(), 1u);
  EXPECT_STREQ(manager.ClientName(1), "rpc");
  // Indexes follow the order of registration and select the mask bit: clients 0 and 1 give 0b11.
  EXPECT_EQ(manager.AllocatedClientMask(), 0b11u);

  renderer.lock();
  EXPECT_EQ(am_sim::GetState().mcu_mode, 2u);  // 250 MHz
  shell.lock();
  EXPECT_EQ(am_sim::GetState().mcu_mode_selects, 1u);  // the second vote does not touch it
  // 32768 ticks of the crystal clock are one second.
  hostsim::VirtualClock::Get().AdvanceBy(32768);
  // Bit 0 goes and bit 1 stays, so the set of voters is not empty and the mode holds.
  renderer.unlock();
  EXPECT_EQ(am_sim::GetState().mcu_mode, 2u);
  EXPECT_EQ(manager.ActiveClientMask(), 0b10u);
  hostsim::VirtualClock::Get().AdvanceBy(16384);
  shell.unlock();
  EXPECT_EQ(am_sim::GetState().mcu_mode, 1u);  // back to 96 MHz
  EXPECT_EQ(am_sim::GetState().mcu_mode_selects, 2u);
  // (32768 + 16384) / 32768 = 1.5 s, from the first lock to the last unlock. Adding up the
  // clients' own times would give 2.5 s.
  EXPECT_FLOAT_EQ(manager.TimeBoosted(), 1.5f);
  EXPECT_FLOAT_EQ(MetricValue("cpu_dvfs", "time_boosted"), 1.5f);
}

TEST_F(CpuDvfsTest, NestedHoldsKeepTheBoost) {
  CpuDvfsManager manager;
  CpuDvfsClient client("renderer", manager);
  client.lock();
  // Holds are counted per client: after two locks the first unlock leaves the client's bit set.
  client.lock();
  client.unlock();
  EXPECT_EQ(manager.ActiveClientMask(), 1u);
  EXPECT_EQ(am_sim::GetState().mcu_mode, 2u);
  client.unlock();
  EXPECT_EQ(manager.ActiveClientMask(), 0u);
  // An unlock too many releases again (the mode is set again, nothing more).
  client.unlock();
  EXPECT_EQ(am_sim::GetState().mcu_mode, 1u);
  // One select for the first lock, one for the unlock that emptied the set, one for the extra
  // unlock.
  EXPECT_EQ(am_sim::GetState().mcu_mode_selects, 3u);
}

TEST_F(CpuDvfsTest, MisuseIsFatal) {
  // The loop registers 33 clients: the first 32 fill the mask to 4294967295 and the last one fails
  // the check.
  EXPECT_DEATH(
      {
        CpuDvfsManager manager;
        for (int i = 0; i <= 32; ++i) manager.RegisterClient("client");
      },
      "Check failed: allocated_clients_mask_ \\(=4294967295\\) != "
      "std::numeric_limits<uint32_t>::max\\(\\) \\(=4294967295\\)");
  // Index 31 is the highest valid one, so 32 is the first to fail.
  EXPECT_DEATH(
      {
        CpuDvfsManager manager;
        manager.AcquireBoost(32);
      },
      "Check failed: index \\(=32\\) < kMaxNumClients \\(=32\\)");
  // The pattern leaves open how the null pointer is printed.
  EXPECT_DEATH(
      {
        CpuDvfsManager manager;
        manager.RegisterClient(nullptr);
      },
      "Check failed: name \\(=.*\\) != nullptr");
}

}  // namespace
}  // namespace vek::hardware::ambiq::apollo5
