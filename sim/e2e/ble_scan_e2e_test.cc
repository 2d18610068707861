// A nanoapp's filtered BLE scan end to end: the controller simulator runs
// as its own process; the host image, with the board's two controller
// filters for the runtime, powers the controller on, sets the
// host's random address and starts a test nanoapp that scans for service
// data of UUID 0xFE2C. The simulator then hears three advertisers; only the
// report that passes the nanoapp's filter reaches it.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <tuple>
#include <vector>

#include "bt_controller/wire.h"
#include "e2e_processes.h"
#include "gtest/gtest.h"

namespace {

using namespace std::chrono_literals;
using bt_sim::wire::ControlOp;
using bt_sim::wire::Kind;

struct Advertiser {
  std::vector<uint8_t> address;
  int8_t rssi;
  std::vector<uint8_t> data;
};

// Has the simulator's radio hear each advertising PDU, in order (one
// connection: its frames are handled in order).
bool Advertise(const std::string& path, const std::vector<Advertiser>& advertisers) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un socketAddress{};
  socketAddress.sun_family = AF_UNIX;
  std::memcpy(socketAddress.sun_path, path.c_str(), path.size() + 1);
  if (fd < 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&socketAddress), sizeof(socketAddress)) != 0) {
    if (fd >= 0) ::close(fd);
    return false;
  }
  bool written = true;
  for (const Advertiser& advertiser : advertisers) {
    std::vector<uint8_t> frame{static_cast<uint8_t>(ControlOp::kAdvertise)};
    frame.insert(frame.end(), advertiser.address.begin(), advertiser.address.end());
    frame.push_back(static_cast<uint8_t>(advertiser.rssi));
    frame.insert(frame.end(), advertiser.data.begin(), advertiser.data.end());
    written = written && bt_sim::wire::WriteFrame(fd, Kind::kControl, frame);
  }
  ::close(fd);
  return written;
}

class BleScanE2eTest : public vek::e2e::SimulatedWatchTest {};

TEST_F(BleScanE2eTest, TheNanoappGetsOnlyReportsThatPassItsFilter) {
  vek::e2e::Process simulator(VEK_BT_CONTROLLER_SIMD, root_.string(), log_);
  ASSERT_TRUE(simulator.started());
  const std::string socket = (root_ / bt_sim::wire::kSocketName).string();
  for (int i = 0; i < 200 && !std::filesystem::exists(socket); ++i)
    std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(std::filesystem::exists(socket));

  ::setenv("VEK_SIM_BLE_SCAN_TEST", "1", 1);
  StartFirmware(VEK_MCU_FIRMWARE);
  ::unsetenv("VEK_SIM_BLE_SCAN_TEST");
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForNode("pellak"));
  ASSERT_TRUE(WaitForOutput("Bluetooth controller joined over its socket"));
  // The context hub's loop runs once the framework is ready, which waits
  // for the registry.
  auto [status, output] = RunProgram(VEK_VUD_TOOL, "registry-set / loaded=1");
  for (int i = 0; i < 5 && status != 0; ++i) {
    std::tie(status, output) = RunProgram(VEK_VUD_TOOL, "registry-set / loaded=1");
  }
  ASSERT_EQ(status, 0) << output;
  ASSERT_TRUE(WaitForOutput("BLE scan test: scan started success=1 error=0", 60s));

  // Another service, then the right service under another address, then
  // the right one: reports keep their order, so once the last is in, the
  // first would have been too.
  const std::vector<uint8_t> otherService{0x05, 0x16, 0x2D, 0xFE, 0xA1, 0xA2};
  const std::vector<uint8_t> manufacturer{0x04, 0xFF, 0x2C, 0xFE, 0xB1};
  const std::vector<uint8_t> wanted{0x05, 0x16, 0x2C, 0xFE, 0xC1, 0xC2};
  ASSERT_TRUE(Advertise(socket, {{{1, 2, 3, 4, 5, 6}, -50, otherService},
                                 {{1, 2, 3, 4, 5, 7}, -50, manufacturer},
                                 {{1, 2, 3, 4, 5, 8}, -50, wanted}}));
  ASSERT_TRUE(WaitForOutput("BLE scan test: report 05162CFEC1C2"));
  const std::string processes = Output();
  EXPECT_EQ(processes.find("BLE scan test: report 05162DFE"), std::string::npos);
  EXPECT_EQ(processes.find("BLE scan test: report 04FF"), std::string::npos);
}

}  // namespace
