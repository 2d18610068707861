// The shell's command table and its commands over doubles of the board.

#include "xrb/rpc/sablen_commands.h"

#include <cstring>
#include <string>
#include <vector>

#include "am_sim/gpio.h"
#include "gtest/gtest.h"
#include "recording_tty_out.h"

namespace xrb {
namespace rpc {
namespace {

const Table kTable(kSablenRpcTable);

struct Posted {
  uint16_t destination;
  uint16_t type;
  uint32_t value;
  uint16_t brightness;
};
std::vector<Posted> g_posted;

pw::Status RecordPost(uint16_t destination, vek::mf_services::msgframework::Message&& message) {
  Posted posted{destination, message.Type(), message.Value(), 0};
  if (message.Type() == 0x901) {
    posted.brightness = message.PayloadAs<DisplayBrightnessRequest>().brightness;
  }
  g_posted.push_back(posted);
  return pw::OkStatus();
}

std::vector<uint32_t> g_faults;
pw::Status RecordFault(uint32_t type, bool) {
  g_faults.push_back(type);
  return pw::OkStatus();
}

class FakeI2c : public pw::i2c::Initiator {
 public:
  int transfers = 0;

 private:
  pw::Status DoWriteReadFor(pw::i2c::Address, pw::ConstByteSpan, pw::ByteSpan rx,
                            pw::chrono::SystemClock::duration) override {
    ++transfers;
    for (auto& b : rx) b = std::byte{0x5A};
    return pw::OkStatus();
  }
};

FakeI2c g_sensor_bus;
const I2cBusEntry kBuses[] = {{2, nullptr}, {5, nullptr}, {12, &g_sensor_bus}, {17, nullptr}};
uint32_t g_psram[0x100000 / 4];
bool g_flip_psram = false;

class CommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_posted.clear();
    g_faults.clear();
    g_sensor_bus.transfers = 0;
    ShellEnvironment environment;
    environment.post = &RecordPost;
    environment.inject_fault = &RecordFault;
    environment.i2c_buses = kBuses;
    environment.psram_region = g_psram;
    // A bit that will not hold its value: flipped while the test sleeps.
    environment.sleep_ms = [](uint32_t) {
      if (g_flip_psram) g_psram[1234] ^= 0x10;
    };
    SetShellEnvironment(environment);
  }

  // The reply line's status of one command line.
  std::vector<std::string> Run(const std::string& line) {
    const pw::Status status = handler_.AddInput(line.data(), line.size());
    handler_.ProcessInput(status);
    return out_.TakeLines();
  }

  testing::RecordingTtyOut out_;
  const std::array<Tty::Output, 1> outputs_ = {{{&out_, 10}}};
  Tty tty_{outputs_};
  Handler handler_{&tty_, kTable};
};

std::string Reply(const std::vector<std::string>& lines) {
  return lines.empty() ? std::string() : lines.back();
}

TEST(SablenTableTest, HoldsTheCommandsInOrder) {
  ASSERT_EQ(kSablenRpcTable.size(), 80u);
  EXPECT_STREQ(kSablenRpcTable[0]->name(), "AdspLinkTest");
  EXPECT_STREQ(kSablenRpcTable[12]->name(), "GetTaskStatistics");
  EXPECT_STREQ(kSablenRpcTable[53]->name(), "help");
  EXPECT_STREQ(kSablenRpcTable[79]->name(), "BtOffloadMfgTest");
  int dumpable = 0;
  for (const Info* info : kSablenRpcTable) {
    if (std::strcmp(info->groups(), "dumpable") == 0) ++dumpable;
  }
  EXPECT_EQ(dumpable, 4);
  EXPECT_EQ(kTable.Find("DisplayDrawRect")->parameters.bits(), 0x3335555u);
  EXPECT_EQ(kTable.Find("I2cReadRegister16")->parameters.bits(), 0x3533u);
  EXPECT_EQ(kTable.Find("DisplayDrawRectRaw")->parameters.bits(), 0x75555u);
  EXPECT_EQ(kTable.Find("PsramWrite16")->parameters.bits(), 0x57u);
  EXPECT_EQ(kTable.Find("DisplaySetBrightness")->parameters.bits(), 0xAu);
  EXPECT_EQ(kTable.Find("AdspLinkTest")->parameters.bits(), 0x6u);
}

TEST_F(CommandsTest, FrameworkAnswersHelpUnknownNamesAndBadBytes) {
  // help lists through the board's shell, which holds the same table.
  const auto lines = Run("help\r\n");
  ASSERT_EQ(lines.size(), 82u);
  EXPECT_NE(lines.front().find("\"type\": \"ack\", \"name\": \"help\", \"status\": 0"),
            std::string::npos);
  EXPECT_NE(lines[1].find("\"name\": \"AdspLinkTest\", \"args\": 6"), std::string::npos);
  EXPECT_NE(lines.back().find("\"type\": \"rpc\", \"name\": \"help\", \"status\": 0"),
            std::string::npos);

  const auto unknown = Run("nosuch\n");
  ASSERT_EQ(unknown.size(), 1u);
  EXPECT_NE(unknown[0].find("\"name\": \"nosuch\", \"status\": 5"), std::string::npos);

  const auto bad = Run("GpioRead \x80\n");
  ASSERT_EQ(bad.size(), 1u);
  EXPECT_NE(bad[0].find("\"name\": \"\", \"status\": 3"), std::string::npos);
}

TEST_F(CommandsTest, RangeChecksAnswerTheirStatus) {
  struct Case {
    const char* line;
    const char* status;
  };
  const Case cases[] = {
      {"GpioRead 224\n", "\"status\": 9"},
      {"I2cRead 12 72 51\n", "\"status\": 3"},
      {"I2cRead 3 72 1\n", "\"status\": 9"},
      {"PsramRead8 1048575\n", "\"status\": 0"},
      {"PsramRead8 1048576\n", "\"status\": 3"},
      {"PsramRead16 524287\n", "\"status\": 0"},
      {"PsramRead16 524288\n", "\"status\": 3"},
      {"DisplaySetMode 0\n", "\"status\": 3, \"value\": null"},
      {"DisplaySetMode 6\n", "\"status\": 3, \"value\": null"},
      {"McuFault fault_type=bogus\n", "\"status\": 3"},
      {"BtOffloadMfgTest mfg_test=nosuch\n", "\"status\": 3"},
  };
  for (const Case& c : cases) {
    EXPECT_NE(Reply(Run(c.line)).find(c.status), std::string::npos) << c.line;
  }
  EXPECT_EQ(g_sensor_bus.transfers, 0);
  EXPECT_TRUE(g_faults.empty());
  EXPECT_TRUE(g_posted.empty());
}

TEST_F(CommandsTest, GpioReadReconfiguresThePinAsAnInput) {
  am_sim::GpioDrive(223, true);
  EXPECT_NE(Reply(Run("GpioRead 223\n")).find("\"status\": 0, \"value\": true"), std::string::npos);
  am_sim::GpioRelease(223);
}

TEST_F(CommandsTest, I2cReadRepliesTheBytes) {
  EXPECT_NE(Reply(Run("I2cRead 12 72 2\n")).find("\"value\": [90, 90]"), std::string::npos);
  EXPECT_EQ(g_sensor_bus.transfers, 1);
}

TEST_F(CommandsTest, DisplayBrightnessScalesPercentToLevel) {
  Run("DisplaySetBrightness 150\n");
  Run("DisplaySetBrightness 50\n");
  Run("DisplaySetBrightnessRepeatedly 3\n");
  ASSERT_EQ(g_posted.size(), 5u);
  EXPECT_EQ(g_posted[0].destination, 9);
  EXPECT_EQ(g_posted[0].brightness, 255);
  EXPECT_EQ(g_posted[1].brightness, 127);
  EXPECT_EQ(g_posted[2].brightness, 255);
  EXPECT_EQ(g_posted[3].brightness, 252);
  EXPECT_EQ(g_posted[4].brightness, 249);
}

TEST_F(CommandsTest, FaultNamesIgnoreCase) {
  Run("McuFault fault_type=div0_u64\n");
  Run("McuFault\n");
  EXPECT_EQ(g_faults, (std::vector<uint32_t>{10, 1}));
}

TEST_F(CommandsTest, BtOffloadMfgTestPostsTheTest) {
  Run("BtOffloadMfgTest mfg_test=uarttxrx\n");
  Run("BtOffloadMfgTest\n");
  ASSERT_EQ(g_posted.size(), 2u);
  EXPECT_EQ(g_posted[0].destination, 5);
  EXPECT_EQ(g_posted[0].type, 0x503);
  EXPECT_EQ(g_posted[0].value, 1u);
  EXPECT_EQ(g_posted[1].type, 0x504);
}

TEST_F(CommandsTest, PsramTestsPassOnHealthyMemoryAndFailOnAFlippedBit) {
  EXPECT_NE(Reply(Run("PsramTest\n")).find("\"status\": 0"), std::string::npos);
  EXPECT_NE(Reply(Run("PsramPrbsTest\n")).find("\"status\": 0"), std::string::npos);
  g_flip_psram = true;
  EXPECT_NE(Reply(Run("PsramTest\n")).find("\"status\": 15"), std::string::npos);
  EXPECT_NE(Reply(Run("PsramPrbsTest\n")).find("\"status\": 15"), std::string::npos);
  g_flip_psram = false;
}

TEST(PrbsTest, FollowsTheRecurrenceOnTheWholeWord) {
  EXPECT_EQ(diags::Prbs11(0x400u), 0x801u);
  EXPECT_EQ(diags::Prbs11(0x100u), 0x201u);
  EXPECT_EQ(diags::Prbs11(0x500u), 0xA00u);
  EXPECT_EQ(diags::Prbs11(0x80000000u), 0u);
}

}  // namespace
}  // namespace rpc

rpc::AsynchronousHandler& RpcHandler() {
  static Tty tty{pw::span<const Tty::Output>()};
  static rpc::AsynchronousHandler handler(&tty, rpc::kTable);
  return handler;
}

}  // namespace xrb
