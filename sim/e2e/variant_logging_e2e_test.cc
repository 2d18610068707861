// Raw-data logging on the first board's builds, end to end: the host image
// and the link driver run as two processes, and an application-processor
// program turns "/logging" on with every logger's property through the
// registry server over "/dev/pellak", as the logging service does. Both
// builds construct all 33 loggers. The base build carries the power monitor
// (PAC1934), whose power-rail logger starts; the "p1" build has none: its
// power-rail logger cannot start its clients. Every other logger starts on
// both builds, but the battery monitor's: no sensor of this system is named
// "Battery Monitor", so its client finds none on either build.
//
// The processes run on the wall clock; the waits only bound how long a
// broken system may take to fail.

#include <cctype>
#include <chrono>
#include <cstddef>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>

#include "e2e_processes.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;

// Every logger's registry property in the manager's order ("enabled" is the
// uptime logger's; the PPG sensor and controller loggers share "ppg").
constexpr const char* kLoggers[] = {"enabled",
                                    "ppg",
                                    "accel",
                                    "ppg",
                                    "clc",
                                    "gyro",
                                    "gsr",
                                    "ceda",
                                    "heat_flux",
                                    "als",
                                    "mag",
                                    "pressure",
                                    "hr",
                                    "step_counter",
                                    "mag_temp",
                                    "imu_temp",
                                    "barometer_temp",
                                    "temp_manager",
                                    "ap_power_state",
                                    "game_rot",
                                    "ecg_lead_detector",
                                    "ecg",
                                    "obd",
                                    "gravity",
                                    "linear_accel",
                                    "rot",
                                    "swim_lap",
                                    "odpm",
                                    "ceda_minute_record",
                                    "highg_accel",
                                    "fused_amb_temp",
                                    "fused_skin_temp",
                                    "battery_monitor"};
static_assert(std::size(kLoggers) == 33);

// The one logger whose sensor neither build has: off alike on both.
constexpr const char* kUnbuilt = "battery_monitor";

// The loggers that reported a failed start, by the name in their message.
std::set<std::string> FailedStarts(const std::string& log) {
  std::set<std::string> failed;
  for (const std::string marker : {"Failed to start ", "failed to start "}) {
    for (size_t at = log.find(marker); at != std::string::npos; at = log.find(marker, at + 1)) {
      size_t end = at + marker.size();
      while (end < log.size() &&
             (std::isalnum(static_cast<unsigned char>(log[end])) || log[end] == '_'))
        ++end;
      failed.insert(log.substr(at + marker.size(), end - at - marker.size()));
    }
  }
  return failed;
}

struct Build {
  const char* name;
  const char* image;
  bool power_monitor;
};

class VariantLoggingE2eTest : public SimulatedWatchTest,
                              public ::testing::WithParamInterface<Build> {};

TEST_P(VariantLoggingE2eTest, EnablingLoggingStartsEveryLoggerWhoseSensorTheBuildHas) {
#if defined(__SANITIZE_ADDRESS__)
  // Every logger on starts every sensor at once: under the sanitizers the
  // image fell behind and some of its lines did not come within 60 s.
  GTEST_SKIP() << "the plain build runs every logger; the sanitizer build is too slow for it";
#endif
  const Build build = GetParam();
  StartFirmware(build.image);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForNode("pellak"));
  ASSERT_TRUE(LoadRegistry(VEK_VUD_TOOL));
  // Both builds construct the power-rail logger.
  ASSERT_TRUE(WaitForOutput("Initializing 33 SensorLoggers", 30s)) << Tail(Output());

  std::string args = "registry-set /logging";
  for (const char* name : kLoggers) {
    if (std::string(name) != "enabled") args += std::string(" ") + name + "=1";
  }
  args += " enabled=1";
  auto [status, output] = RunProgram(VEK_VUD_TOOL, args);
  for (int i = 0; i < 5 && status != 0; ++i)
    std::tie(status, output) = RunProgram(VEK_VUD_TOOL, args);
  ASSERT_EQ(status, 0) << output;
  // The manager turns each logger on in its order; the last one's answer
  // follows the power-rail logger's start.
  ASSERT_TRUE(WaitForOutput("Registry callback for 'battery_monitor': on(default)", 30s))
      << Tail(Output());
  ASSERT_TRUE(WaitForOutput("Starting Session", 60s)) << Tail(Output());
  std::set<std::string> expected = {kUnbuilt};
  if (!build.power_monitor) expected.insert("odpm");
  // The clients' start answers (on the wall clock, slower under the
  // sanitizers).
  WaitUntil([&] { return FailedStarts(Output()) == expected; }, 60s, 200ms);
  const std::string log = Output();
  for (const char* name : kLoggers) {
    EXPECT_NE(log.find(std::string("Registry callback for '") + name + "': on(default)"),
              std::string::npos)
        << name;
  }
  EXPECT_EQ(FailedStarts(log), expected);
  EXPECT_EQ(log.find("Starting client request failed"), std::string::npos);
  // Every client but the battery monitor's (and the power rails' on "p1")
  // finds its sensor by the name it asks for.
  std::set<std::string> unknown;
  const std::string marker = "NotFound server name ";
  for (size_t at = log.find(marker); at != std::string::npos; at = log.find(marker, at + 1)) {
    const size_t begin = at + marker.size();
    unknown.insert(log.substr(begin, log.find(" (priority=", begin) - begin));
  }
  std::set<std::string> unknown_expected = {"Battery Monitor"};
  if (!build.power_monitor) unknown_expected.insert("Quad DC Power Monitor 1");
  EXPECT_EQ(unknown, unknown_expected);
  EXPECT_TRUE(firmware_->running());
}

INSTANTIATE_TEST_SUITE_P(Hollin, VariantLoggingE2eTest,
                         ::testing::Values(Build{"nff1", VEK_MCU_FIRMWARE, true},
                                           Build{"p1", VEK_MCU_FIRMWARE_P1, false}),
                         [](const ::testing::TestParamInfo<Build>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace vek::e2e
