// The debug-UART log thread starts with the first true of its setting and
// keeps running whatever the setting does later.

#include "vek/rpc_services/debug_uart_log_enabler.h"

#include <atomic>
#include <memory>

#include "freertos_test_port.h"
#include "gtest/gtest.h"
#include "pw_log/host_sink.h"
#include "pw_thread_freertos/options.h"

namespace vek::rpc_services {
namespace {

std::atomic<int> g_runs{0};

TEST(DebugUartLogEnablerTest, TheFirstTrueStartsTheThreadOnceAndFalseLeavesItRunning) {
  freertos::test::ResetPort();
  pw::log_host::ScopedCapture log;
  settings::Setting<bool> setting("DebugUartLoggingForTest", false);
  DebugUartLogEnabler enabler([](void*) { ++g_runs; }, nullptr);
  auto context = std::make_unique<pw::thread::freertos::StaticContextWithStack<2048>>();
  enabler.Register(pw::thread::freertos::Options()
                       .set_name("debug_log")
                       .set_priority(4)
                       .set_static_context(*context),
                   settings::ReadOnlySetting<bool>(setting));
  freertos::test::SchedulerThread scheduler;
  scheduler.Start();
  EXPECT_EQ(g_runs.load(), 0) << "parked until the setting turns on";

  setting.SetValue(false);
  EXPECT_EQ(log.Count("Debug UART log thread cannot be disabled. Restart the MCU instead"), 1u);
  setting.SetValue(true);
  freertos::test::TickAndSettle(1);
  EXPECT_EQ(g_runs.load(), 1);
  EXPECT_EQ(log.Count("Starting Debug UART log thread via setting"), 1u);

  setting.SetValue(true);
  setting.SetValue(false);
  freertos::test::TickAndSettle(1);
  EXPECT_EQ(g_runs.load(), 1);
  EXPECT_TRUE(enabler.started());
  EXPECT_EQ(log.Count("Debug UART log thread already started"), 1u);
  EXPECT_EQ(log.Count("Debug UART log thread cannot be disabled. Restart the MCU instead"), 2u);
  setting.DoUnregisterListener(enabler);
  scheduler.Stop();
}

}  // namespace
}  // namespace vek::rpc_services
