// The sensor framework's shell commands through the shell: the I2C bus test
// over the framework's sensor bus, and both records where the board's table
// holds them.

#include "vud/platform/vud_shell_commands.h"

#include <array>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "pw_log/host_sink.h"
#include "recording_tty_out.h"
#include "vud/testing/vud_bus_test_util.h"

namespace vud {
namespace {

constexpr uint8_t kChip = 0x45;

const std::array<const xrb::rpc::Info*, 1> kCommands = {&kI2cTestRpcInfo};
// Refers to the array above, which is defined first so that it is initialised first.
const xrb::rpc::Table kTable(kCommands);

class ShellCommandsTest : public testing::BusFixture {
 protected:
  // The command's reply line.
  std::string Run(const std::string& line) {
    // The input's status goes on to ProcessInput, which runs the line. Only the last output line
    // is returned, so earlier output does not matter.
    const pw::Status status = handler_.AddInput(line.data(), line.size());
    handler_.ProcessInput(status);
    const std::vector<std::string> lines = out_.TakeLines();
    return lines.empty() ? std::string() : lines.back();
  }
  static std::string Reply(int status) {
    return R"({"type": "rpc", "name": "I2cTest", "status": )" + std::to_string(status) +
           R"(, "value": null})";
  }

  // The order of these members matters: outputs_ points to out_, tty_ takes outputs_, and handler_
  // takes tty_.
  xrb::testing::RecordingTtyOut out_;
  const std::array<xrb::Tty::Output, 1> outputs_ = {{{&out_, 10}}};
  xrb::Tty tty_{outputs_};
  xrb::rpc::Handler handler_{&tty_, kTable};
};

TEST_F(ShellCommandsTest, I2cTestAsksTheChipOnTheSensorBusForItsId) {
  struct Case {
    const char* what;
    bool present;
    std::vector<uint8_t> id;
    int status;
  };
  // The order of the cases counts, since a target added to the fixture stays there: the case
  // without a chip has to come first. Status 14 is pw's Unavailable and 0 is OK. The second case
  // differs from the right id in its last byte alone.
  const Case cases[] = {
      {"no chip acknowledges", false, {}, 14},
      {"another id", true, {0x54, 0x48}, 14},
      {"the chip answers its id", true, {0x54, 0x49}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.present) {
      sensor_i2c_.AddTarget(kChip);
      sensor_i2c_.SetRegisters(kChip, 0x7E, c.id);
    }
    (void)sensor_i2c_.TakeCalls();
    EXPECT_EQ(Run("I2cTest\n"), Reply(c.status));
    const auto calls = sensor_i2c_.TakeCalls();
    // A call is expected even with no chip present, as the command must at least have tried the
    // address.
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().address, kChip);
    EXPECT_EQ(calls.back().tx, (std::vector<uint8_t>{0x7E}));
    EXPECT_EQ(calls.back().rx_size, 2u);
  }
}

TEST(ShellCommandsTableTest, TheBoardsTableHoldsBothAtTheirPlaces) {
  const xrb::rpc::SablenRpcTable table = xrb::rpc::MakeSablenRpcTable(kShellCommands);
  // Checking the neighbours at 20 and 22 as well shows that the command at 21 did not shift the
  // entries around it.
  EXPECT_EQ(table[12], &kGetTaskStatisticsRpcInfo);
  EXPECT_EQ(table[21], &kI2cTestRpcInfo);
  EXPECT_STREQ(table[20]->name(), "I2cScanAddr");
  EXPECT_STREQ(table[22]->name(), "I2cWrite");
  EXPECT_STREQ(kI2cTestRpcInfo.groups(), "");
  EXPECT_STREQ(kI2cTestRpcInfo.docstring(), "Test I2C");
  EXPECT_EQ(kI2cTestRpcInfo.parameters.bits(), 0u);
}

}  // namespace
}  // namespace vud
