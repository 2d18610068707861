// Auto-brightness while the MCU drives the display, end to end: the host
// image and the link driver run as processes, and an application-processor
// program (brightness_ap_client) sends a brightness configuration with the
// curve {(0, 10), (100, 100), (1000, 250)} on the "brightness" channel and
// takes the panel for the MCU in the always-on mode on the display-control
// link. The ambient light at the simulated sensor is held by the image's
// stimulus file (VEK_SIM_INPUT_SCRIPT): at 50 lux until the brightness
// service has seen it, then at 1000 lux. The service asks the display
// service for the curve's 250 at once, and the panel's idle brightness
// (its record under the simulation root) follows.
//
// The processes run on the wall clock, so the waits only bound how long a
// broken system may take to fail.

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "e2e_processes.h"
#include "gtest/gtest.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;

constexpr char kInputScript[] = "/input_stimulus.txt";

class BrightnessE2eTest : public SimulatedWatchTest {
 protected:
  void TearDown() override {
    ::unsetenv("VEK_SIM_INPUT_SCRIPT");
    SimulatedWatchTest::TearDown();
  }

  // The panel's record as the image last wrote it ("<name> <value>" lines).
  std::map<std::string, long> PanelRecord() const {
    std::ifstream file(root_ / "run" / "panel_record.txt");
    std::map<std::string, long> record;
    std::string name;
    long value = 0;
    while (file >> name >> value) record[name] = value;
    return record;
  }

  // Waits (bounded) until the panel's record has `name` at `value`.
  bool WaitForPanel(const std::string& name, long value) {
    for (auto waited = 0ms; waited < 30s; waited += 50ms) {
      const std::map<std::string, long> record = PanelRecord();
      if (auto it = record.find(name); it != record.end() && it->second == value) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  // The brightness the MCU reports to the program's sync request.
  static std::optional<int> Sync(PipedProcess& ap, size_t& from) {
    if (!ap.Type("sync\n")) return std::nullopt;
    const size_t at = ap.WaitFor("sync ", from);
    if (at == std::string::npos) return std::nullopt;
    const size_t end = ap.WaitFor("\n", at);
    if (end == std::string::npos) return std::nullopt;
    from = end;
    return std::atoi(ap.output().substr(at, end - at).c_str());
  }
};

TEST_F(BrightnessE2eTest, AmbientLightRiseBringsTheCurvesBrightnessToThePanel) {
  ::setenv("VEK_SIM_INPUT_SCRIPT", kInputScript, 1);
  WriteInPlace(kInputScript, "als 50\n");
  StartFirmware(VEK_MCU_FIRMWARE);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForNode("pellak_brightness"));
  ASSERT_TRUE(WaitForNode("pellak_display"));
  ASSERT_TRUE(WaitForOutput("ambient light 50.0 lux")) << Tail(Output());
  // The light sensor samples once the framework has its registry.
  ASSERT_TRUE(LoadRegistry(VEK_VUD_TOOL));

  PipedProcess ap(VEK_BRIGHTNESS_AP_CLIENT, root_.string());
  ASSERT_TRUE(ap.started());
  size_t from = ap.WaitFor("link connected\n");
  ASSERT_NE(from, std::string::npos) << ap.output() << Tail(Output());
  ASSERT_TRUE(ap.Type("config\n"));
  from = ap.WaitFor("config sent\n", from);
  ASSERT_NE(from, std::string::npos) << ap.output();
  ASSERT_TRUE(
      WaitForOutput("kBrightnessConfigRequest: TTB_en=0, Gating_AP_TTW=0, AB_en=1, AOD_en=1"))
      << Tail(Output());
  ASSERT_TRUE(ap.Type("take\n"));
  from = ap.WaitFor("begin control SUCCESS\n", from);
  ASSERT_NE(from, std::string::npos) << ap.output() << Tail(Output());
  ASSERT_TRUE(WaitForOutput("Auto Brightness enabled")) << Tail(Output());

  // In the always-on mode a sync reports the normal curve's brightness for
  // the last light the service saw: -1 until it has seen one.
  std::optional<int> synced;
  for (auto waited = 0ms; waited < 30s; waited += 200ms) {
    synced = Sync(ap, from);
    ASSERT_TRUE(synced.has_value()) << ap.output() << Tail(Output());
    if (*synced != -1) break;
    std::this_thread::sleep_for(200ms);
  }
  ASSERT_NE(synced, -1) << Tail(Output());
  // Between the curve's points at 0 and 100 lux.
  EXPECT_GT(*synced, 10);
  EXPECT_LT(*synced, 100);
  const size_t before_rise = Output().size();

  WriteInPlace(kInputScript, "als 1000\n");
  // The sensor's first report after the step may mix both levels; the
  // brightness follows each report without a debounce up to the curve's
  // value at 1000 lux.
  ASSERT_TRUE(WaitForOutput("Requesting brightness [auto, AOD] dbv=250")) << Tail(Output());
  EXPECT_TRUE(WaitForOutput("SetBrightness: br=250, is_aod=1, status: OK")) << Tail(Output());
  EXPECT_TRUE(WaitForPanel("idle_brightness", 250)) << Tail(Output());
  const std::string after = Output().substr(before_rise);
  EXPECT_EQ(after.find("Requesting brightness [auto, AOD] dbv=",
                       after.find("Requesting brightness [auto, AOD] dbv=250") + 1),
            std::string::npos)
      << after;

  ASSERT_TRUE(ap.Type("end\n"));
  EXPECT_NE(ap.WaitFor("end control ", from), std::string::npos) << ap.output();
  EXPECT_TRUE(firmware_->running());
  EXPECT_TRUE(driver_->running());
}

}  // namespace
}  // namespace vek::e2e
