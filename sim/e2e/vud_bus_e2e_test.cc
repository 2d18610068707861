// The sensor framework's bus servers end to end: the firmware's host image
// and the link driver run as two processes; a program on the application
// processor opens the sensor framework's first link channel, finds the
// "I2C bus" and "SPI bus" servers by their identifiers and reads the chips
// the host image simulates on "vek_i2c_12" and "vek_spi_4" with raw
// transfer requests (types 7 and 6).
//
// The processes run on the wall clock; the waits only bound how long a
// broken system may take to fail.

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "e2e_processes.h"
#include "vek/device/palvine/sim_sensor_chips.h"
#include "vud/vud_msg.h"
#include "vud_tool/channel_client.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;
using vud_tool::ChannelClient;
namespace chips = vek::device::palvine::host;

std::vector<uint8_t> BusName(const char* name) {
  std::vector<uint8_t> bytes(name, name + std::strlen(name));
  bytes.push_back(0);
  return bytes;
}

class VudBusE2eTest : public SimulatedWatchTest {
 protected:
  std::pair<int, std::string> Tool(const std::string& args) {
    return RunProgram(VEK_VUD_TOOL, args);
  }
};

TEST_F(VudBusE2eTest, ApProgramReadsTheSimulatedChipsThroughTheBusServers) {
  StartFirmware(VEK_MCU_FIRMWARE);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForNode("pellak"));

  // The board's bus controllers come up once the registry is complete.
  auto [status, output] = Tool("registry-set / loaded=1");
  for (int i = 0; i < 5 && status != 0; ++i) {
    std::tie(status, output) = Tool("registry-set / loaded=1");
  }
  ASSERT_EQ(status, 0) << output;
  ASSERT_TRUE(WaitForOutput("Initializing VUD VEK I2C controller services.", 20s));

  std::string error;
  std::unique_ptr<ChannelClient> ap = ChannelClient::Open(vud_tool::ChannelNode(1), &error);
  ASSERT_NE(ap, nullptr) << error;

  // I2C: write the ID register's address, read one byte.
  const vud_tool::ServerUuid* i2c_uuid = vud_tool::FindKnownServer("I2C bus");
  ASSERT_NE(i2c_uuid, nullptr);
  int32_t i2c = 0;
  ASSERT_EQ(ap->GetServer(*i2c_uuid, &i2c), vud::kErrNone);
  {
    flatbuffers::FlatBufferBuilder fbb(128);
    const std::vector<uint8_t> reg = {chips::kSimI2cChipIdRegister};
    fbb.Finish(vud::CreateVudMsgI2cTransferReq(
        fbb, fbb.CreateVector(BusName(chips::kSimI2cChipBus)), 400000, chips::kSimI2cChipAddress,
        fbb.CreateVector(reg), 1));
    const vud_tool::Response r = ap->Call(
        i2c, vud::kVudReqI2cTransfer,
        std::vector<uint8_t>(fbb.GetBufferPointer(), fbb.GetBufferPointer() + fbb.GetSize()));
    ASSERT_EQ(r.err, vud::kErrNone);
    EXPECT_EQ(r.resp_type, vud::kVudReqI2cTransfer);
    const vud::VudMsgI2cTransferResp* resp = nullptr;
    ASSERT_EQ(vud::VudMsgGet(r.data.data(), r.data.size(), &resp), vud::kErrNone);
    ASSERT_NE(resp->rx_data(), nullptr);
    ASSERT_EQ(resp->rx_data()->size(), 1u);
    EXPECT_EQ(resp->rx_data()->Get(0), chips::kSimI2cChipId);
  }
  // A device that is not on the bus: the error, no data.
  {
    flatbuffers::FlatBufferBuilder fbb(128);
    fbb.Finish(vud::CreateVudMsgI2cTransferReq(
        fbb, fbb.CreateVector(BusName(chips::kSimI2cChipBus)), 400000, 0x7E, 0, 1));
    const vud_tool::Response r = ap->Call(
        i2c, vud::kVudReqI2cTransfer,
        std::vector<uint8_t>(fbb.GetBufferPointer(), fbb.GetBufferPointer() + fbb.GetSize()));
    EXPECT_NE(r.err, vud::kErrNone);
    EXPECT_NE(r.err, vud::kErrTimeout);
    EXPECT_TRUE(r.data.empty());
  }

  // SPI: the simulated target answers its fixed bytes.
  const vud_tool::ServerUuid* spi_uuid = vud_tool::FindKnownServer("SPI bus");
  ASSERT_NE(spi_uuid, nullptr);
  int32_t spi = 0;
  ASSERT_EQ(ap->GetServer(*spi_uuid, &spi), vud::kErrNone);
  {
    flatbuffers::FlatBufferBuilder fbb(128);
    const std::vector<uint8_t> tx = {0x8F, 0x00};
    fbb.Finish(vud::CreateVudMsgSpiTransferReq(fbb,
                                               fbb.CreateVector(BusName(chips::kSimSpiChipBus)),
                                               fbb.CreateVector(tx), 1, 8000000, 8));
    const vud_tool::Response r = ap->Call(
        spi, vud::kVudReqSpiTransfer,
        std::vector<uint8_t>(fbb.GetBufferPointer(), fbb.GetBufferPointer() + fbb.GetSize()));
    ASSERT_EQ(r.err, vud::kErrNone);
    const vud::VudMsgSpiTransferResp* resp = nullptr;
    ASSERT_EQ(vud::VudMsgGet(r.data.data(), r.data.size(), &resp), vud::kErrNone);
    ASSERT_NE(resp->rx_data(), nullptr);
    ASSERT_EQ(resp->rx_data()->size(), 2u);
    EXPECT_EQ(resp->rx_data()->Get(1), chips::kSimSpiChipAnswer[1]);
  }
}

}  // namespace
}  // namespace vek::e2e
