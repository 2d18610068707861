// The optical front end end to end: the firmware's host image (with the
// simulated AFE4510 on its SPI bus and interrupt pad) and the link driver
// run as two processes; a program on the application processor finds the
// front end's PPG sensor in the sensor framework's list and asks it for a
// register dump (request 1003), which comes back with the 30 register
// ranges the front end declares dumpable, read from the chip.
//
// The processes run on the wall clock; the waits only bound how long a
// broken system may take to fail.

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "e2e_processes.h"
#include "sensor_stream.h"
#include "vud/vud_msg.h"
#include "vud_tool/channel_client.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;
using vud_tool::ChannelClient;

// (page, first register, count) of the front end's dumpable ranges.
struct Range {
  uint32_t page;
  uint32_t address;
  uint32_t count;
};
constexpr Range kRanges[] = {
    {0, 0x01, 4}, {0, 0x06, 3},  {0, 0x0A, 1}, {0, 0x0C, 2},  {0, 0x1D, 3},   {0, 0x23, 1},
    {0, 0x25, 2}, {0, 0x28, 2},  {0, 0x31, 1}, {0, 0x42, 1},  {0, 0x50, 2},   {0, 0x6D, 1},
    {0, 0x73, 1}, {0, 0x78, 10}, {0, 0x83, 2}, {0, 0x87, 2},  {0, 0x89, 2},   {0, 0x8C, 4},
    {0, 0x90, 6}, {0, 0x9B, 1},  {0, 0x9F, 5}, {0, 0xB4, 10}, {0, 0xBF, 11},  {0, 0xCB, 7},
    {0, 0xD4, 7}, {0, 0xE9, 1},  {0, 0xEA, 1}, {0, 0xFC, 2},  {1, 0x20, 192}, {1, 0xE0, 18},
};

class AfeE2eTest : public SimulatedWatchTest {
 protected:
  std::pair<int, std::string> Tool(const std::string& args) {
    return RunProgram(VEK_VUD_TOOL, args);
  }
};

TEST_F(AfeE2eTest, ApProgramGetsTheFrontEndsRegisterDump) {
  StartFirmware(VEK_MCU_FIRMWARE);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForNode("pellak"));

  // The buses, and with them the front end, come up once the registry is
  // complete.
  auto [status, output] = Tool("registry-set / loaded=1");
  for (int i = 0; i < 5 && status != 0; ++i) {
    std::tie(status, output) = Tool("registry-set / loaded=1");
  }
  ASSERT_EQ(status, 0) << output;
  ASSERT_TRUE(WaitForOutput("Switched to acquisition mode 1", 20s)) << Output();

  std::string error;
  std::unique_ptr<ChannelClient> ap = ChannelClient::Open(vud_tool::ChannelNode(1), &error);
  ASSERT_NE(ap, nullptr) << error;

  const int32_t sensor = FindSensor(*ap, "PPG Sensor", nullptr, 50);
  ASSERT_GE(sensor, 0) << Output();

  const vud_tool::Response r = ap->Call(sensor, vud::kVudReqRegisterDump, {});
  ASSERT_EQ(r.err, vud::kErrNone);
  EXPECT_EQ(r.resp_type, vud::kVudReqRegisterDump);
  const vud::VudMsgGetRegisterDumpResp* dump = nullptr;
  ASSERT_EQ(vud::VudMsgGet(r.data.data(), r.data.size(), &dump), vud::kErrNone);
  ASSERT_NE(dump->registers(), nullptr);

  // Every register of the 30 ranges, in their order, and nothing else.
  std::vector<std::pair<uint32_t, uint32_t>> expected;
  for (const Range& range : kRanges) {
    for (uint32_t i = 0; i < range.count; ++i) expected.emplace_back(range.page, range.address + i);
  }
  std::vector<std::pair<uint32_t, uint32_t>> got;
  uint32_t design_id_register = 0;
  for (const vud::VudMsgRegister* reg : *dump->registers()) {
    got.emplace_back(reg->page_id(), reg->address());
    if (reg->page_id() == 0 && reg->address() == 0x28) design_id_register = reg->value();
  }
  EXPECT_EQ(got, expected);
  EXPECT_EQ((design_id_register >> 7) & 0x1FFF, 304u);  // read from the simulated chip
}

}  // namespace
}  // namespace vek::e2e
