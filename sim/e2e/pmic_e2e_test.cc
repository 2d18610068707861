// The PMIC's interrupt end to end: the firmware's host image (the simulated
// PMIC on its I2C bus with its interrupt output on the board's PMIC_IRQ_N
// pad, its fuel gauge converting every second) and the link driver run as
// two processes; an application-processor program runs the front end's PPG
// sensor, whose LED supply listens to the battery through the PMIC service.
// Each data-ready interrupt of the fuel gauge gives the supply a battery
// sample; at the 100 mA level it keeps the buck-boost regulator in mode 4
// until five samples average at least 3.69 V (mode 2) and returns to mode 4
// once five average below. The battery the gauge measures is set through
// the image's input stimulus file (VEK_SIM_INPUT_SCRIPT).
//
// The processes run on the wall clock; the waits only bound how long a
// broken system may take to fail.

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <tuple>

#include "e2e_processes.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;

constexpr char kInputScript[] = "/input_stimulus.txt";

class PmicE2eTest : public SimulatedWatchTest {
 protected:
  void TearDown() override {
    ::unsetenv("VEK_SIM_INPUT_SCRIPT");
    SimulatedWatchTest::TearDown();
  }
};

TEST_F(PmicE2eTest, FuelGaugeInterruptsBringBatterySamplesToTheFrontEndsLedSupply) {
  ::setenv("VEK_SIM_INPUT_SCRIPT", kInputScript, 1);
  WriteInPlace(kInputScript, "battery 3850 -20 0\n");
  StartFirmware(VEK_MCU_FIRMWARE);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForNode("pellak"));
  ASSERT_TRUE(LoadRegistry(VEK_VUD_TOOL));
  ASSERT_TRUE(WaitForOutput("Switched to acquisition mode 1", 20s)) << Output();
  auto [status, output] =
      RunProgram(VEK_VUD_TOOL, "registry-set /afe/0/ops force_operation_id=102");
  ASSERT_EQ(status, 0) << output;

  // The PPG runs while the battery changes under it.
  auto ppg = std::async(std::launch::async, [this] { return RunProgram(VEK_PPG_AP_CLIENT, "40"); });
  ASSERT_TRUE(WaitForOutput("Stepping Up AFE_TX voltage", 60s)) << Output();
  // A charged battery: five samples at 3.85 V take the regulator to mode 2.
  EXPECT_TRUE(WaitForOutput("Set BOB mode to 2", 60s)) << Output();
  // The battery runs low: the samples of 3.5 V bring the average below 3.69 V.
  WriteInPlace(kInputScript, "battery 3500 -20 0\n");
  EXPECT_TRUE(WaitForOutput("battery 3500 mV -20 mA, charger status 0", 30s)) << Output();
  EXPECT_TRUE(WaitForOutput("Set BOB mode to 4", 60s)) << Output();

  std::tie(status, output) = ppg.get();
  EXPECT_EQ(status, 0) << output;
  EXPECT_EQ(Output().find("Unexpected INT_I2C_INTR_STATUS"), std::string::npos) << Output();
  EXPECT_TRUE(firmware_->running());
}

}  // namespace
}  // namespace vek::e2e
