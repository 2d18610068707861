// The host image's power monitors: the board's pads drive both chip models
// (power-down, SLOW/ALERT), and the models answer on the power-monitor bus
// only while powered.

#include "sim_devices/sim_pac1934.h"

#include "am_sim/gpio.h"
#include "am_sim/pmic.h"
#include "am_sim/sim.h"
#include "gtest/gtest.h"

namespace vek::device::palvine::host {
namespace {

// Pads of this test's own choosing: the models follow whichever they are given.
constexpr Pac1934Pins kPins = {{49, 127}, {60, 82}};

TEST(SimPac1934, BoardPadsDriveTheModels) {
  am_sim::PowerOnReset();
  AttachSimulatedPac1934(kPins);
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    Pac1934Model& m = SimulatedPac1934(i);
    am_sim::GpioDrive(kPins.power_down[i], false);
    EXPECT_FALSE(m.powered());
    uint8_t id = 0;
    const uint8_t reg = 0xFE;
    EXPECT_FALSE(m.Write(&reg, 1));
    am_sim::GpioDrive(kPins.power_down[i], true);
    EXPECT_TRUE(m.powered());
    ASSERT_TRUE(m.Write(&reg, 1));
    ASSERT_TRUE(m.Read(&id, 1));
    EXPECT_EQ(id, Pac1934Model::kManufacturerId);
    const uint32_t refreshes = m.refreshes();
    am_sim::GpioDrive(kPins.slow[i], true);
    EXPECT_TRUE(m.slow());
    EXPECT_EQ(m.rate_sps(), 8u);
    am_sim::GpioDrive(kPins.slow[i], false);
    EXPECT_EQ(m.rate_sps(), 1024u);
    EXPECT_EQ(m.refreshes(), refreshes + 2);
    am_sim::GpioRelease(kPins.slow[i]);
    am_sim::GpioRelease(kPins.power_down[i]);
  }
  am_sim::GpioWatch(kPins.power_down[0], nullptr);
}

TEST(SimPac1934, PmicStatusScene) {
  am_sim::PowerOnReset();
  am_sim::PmicConnect();
  SetSimulatedPmicStatus();
  EXPECT_EQ(am_sim::PmicRegister(0xE508), 0x81);
  EXPECT_EQ(am_sim::PmicRegister(0xDC08), 0x81);
  EXPECT_EQ(am_sim::PmicRegister(0xDC09), 0x00);
}

}  // namespace
}  // namespace vek::device::palvine::host
