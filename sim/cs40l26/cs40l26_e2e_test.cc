// The haptics chip's simulator and the check program as processes under a
// fresh path root: the check finds "cs40l26_input" on the simulator's node,
// uploads a three-word effect, plays it and sees vibe_state go 1, then 0,
// through its sysfs monitor; the simulator records what it was asked.

#include <chrono>
#include <string>
#include <thread>

#include "e2e_processes.h"
#include "gtest/gtest.h"
#include "pathroot/pathroot.h"

namespace {

using vek::e2e::Process;
using vek::e2e::ReadFile;

bool WaitUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

TEST(Cs40l26E2eTest, TheCheckPlaysAnEffectOnTheSimulatedChip) {
  vek::pathroot::TempRoot root("cs40l26_e2e");
  const std::string sim_log = root.path() + "/simd.log";
  const std::string check_log = root.path() + "/check.log";
  // The check starts first: it waits for the device to appear.
  Process check(VEK_CS40L26_CHECK, root.path(), check_log);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  Process simulator(VEK_CS40L26_SIMD, root.path(), sim_log);
  ASSERT_TRUE(check.started() && simulator.started());
  ASSERT_TRUE(WaitUntil([&] { return !check.running(); }, std::chrono::seconds(30)));

  const std::string checked = ReadFile(check_log);
  EXPECT_NE(checked.find("found cs40l26_input at /dev/input/event0"), std::string::npos) << checked;
  EXPECT_NE(checked.find("sysfs /sys/devices/platform/cs40l26"), std::string::npos) << checked;
  const size_t on = checked.find("vibe_state 1");
  ASSERT_NE(on, std::string::npos) << checked;
  EXPECT_NE(checked.find("vibe_state 0", on), std::string::npos) << checked;
  EXPECT_NE(checked.find("cs40l26_check: passed"), std::string::npos) << checked;

  ASSERT_TRUE(WaitUntil([&] { return ReadFile(sim_log).find("erase 0") != std::string::npos; },
                        std::chrono::seconds(10)));
  const std::string recorded = ReadFile(sim_log);
  const char* records[] = {"gain 100", "upload 0: 3 words, 50 ms", "play 0", "end 0", "erase 0"};
  size_t at = 0;
  for (const char* record : records) {
    at = recorded.find(std::string("cs40l26_simd: ") + record, at);
    EXPECT_NE(at, std::string::npos) << record << " in\n" << recorded;
    if (at == std::string::npos) break;
  }
  simulator.Kill(SIGTERM);
  EXPECT_NE(ReadFile(sim_log).find("cs40l26_simd: stopped"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(root.path() + "/dev/input/event0"));
  vek::e2e::ExpectNoSanitizerReports(ReadFile(sim_log) + checked, "cs40l26_simd, cs40l26_check");
}

}  // namespace
