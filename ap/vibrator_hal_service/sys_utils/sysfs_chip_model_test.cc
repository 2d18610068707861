// The sysfs finder on the tree the haptics chip's model lays out
// (platform/sim_devices/cs40l26): the driver finds the chip's folder from
// its input node and reads its attributes there.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "cs40l26_sim/chip.h"
#include "pathroot/pathroot.h"
#include "sys_utils/sysfs.h"

namespace sys_utils {
namespace {

std::string Contents(const std::string& system_path) {
  std::ifstream in(vek::pathroot::Resolve(system_path), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(SysfsChipModelTest, FindsTheTreeTheChipLaysOut) {
  vek::pathroot::TempRoot root{"sysfs_chip_model"};
  ASSERT_TRUE(cs40l26_sim::Chip::LayOut(3, cs40l26_sim::Versions{}));
  auto sysfs = SysfsController::new_from_event_devnode("/dev/input/event3");
  ASSERT_TRUE(sysfs.ok()) << sysfs.error().ToString();
  EXPECT_EQ(sysfs.value().base_path(), cs40l26_sim::kChipDir);
  EXPECT_EQ(sysfs.value().read("default/vibe_state").value(), "0");
  EXPECT_EQ(sysfs.value().read("calibration/f0_stored").value(), "0x002A8000");
  EXPECT_EQ(Contents("/sys/module/cs40l26_core/version"), "16.4.0\n");
  EXPECT_EQ(Contents("/sys/module/cl_dsp_core/version"), "3.1.5\n");
  EXPECT_EQ(cs40l26_sim::Chip::FreeIndex(), 0u);
}

}  // namespace
}  // namespace sys_utils
