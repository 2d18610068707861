// Location end to end in the simulated watch: the firmware's host image, the
// link driver, the simulated DSP (the watch's GNSS receiver, on the DSP
// link's location channel), the Bluetooth controller simulator with the
// companion phone on a wear-comms socket, and the application processor's
// wear-comms client run as separate processes, all on the wall clock.
//
// Runtime mode Smart (the default), the GNSS test nanoapp's location
// session as the consumer, a walking workout (exercise type 1) started
// through the sensor publisher nanoapp, and the link authenticated with the
// phone's reply. The phone's fixes agree with the receiver's (30 cm apart,
// the same seconds), so after the 30 s local dwell the location stream goes
// Local, Local-EvaluatingOffload, Offload: the receiver's session stops and
// the nanoapp gets the phone's fixes. The phone then closes its channel:
// the offload streams report unsubscribed, both streams fall back to the
// receiver and its fixes reach the nanoapp again.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bt_controller/wire.h"
#include "e2e_processes.h"
#include "gtest/gtest.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;
using bt_sim::wire::ControlOp;
using bt_sim::wire::Kind;

constexpr uint16_t kHandle = 0x0041;
constexpr uint16_t kMcuCid = 0x0040;
constexpr uint16_t kPhoneCid = 0x0080;
constexpr uint16_t kMps = 256;
constexpr uint16_t kCredits = 8;
constexpr uint32_t kEchoEndpoint = 8;
constexpr uint32_t kPhoneLocationEndpoint = 132;
constexpr int32_t kLatitudeE7 = 473977000;
constexpr int32_t kLongitudeE7 = 85456000;
// The phone's fixes: about 30 cm north-west of the receiver's.
constexpr int32_t kPhoneLatitudeE7 = kLatitudeE7 + 20;
constexpr int32_t kPhoneLongitudeE7 = kLongitudeE7 - 20;

void AppendLe16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}
void AppendLe32(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// One control request to the controller simulator.
bool Control(const std::string& path, const std::vector<uint8_t>& request) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (fd < 0) return false;
  bool written = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
    written = bt_sim::wire::WriteFrame(fd, Kind::kControl, request);
  }
  ::close(fd);
  return written;
}

// The phone on the simulator's radio, its secret and its GNSS offload.
bool OpenPhone(const std::string& path) {
  std::vector<uint8_t> phone{static_cast<uint8_t>(ControlOp::kWearCommsPhone)};
  for (uint16_t value : {kHandle, kPhoneCid, kMcuCid, kMps, kCredits}) AppendLe16(phone, value);
  AppendLe32(phone, kEchoEndpoint);
  for (const char* text : {"abc", "xyz"}) {
    phone.push_back(3);
    phone.insert(phone.end(), text, text + 3);
  }
  std::vector<uint8_t> location{static_cast<uint8_t>(ControlOp::kWearCommsPhoneLocation)};
  AppendLe16(location, kPhoneCid);
  AppendLe32(location, kPhoneLocationEndpoint);
  AppendLe32(location, static_cast<uint32_t>(kPhoneLatitudeE7));
  AppendLe32(location, static_cast<uint32_t>(kPhoneLongitudeE7));
  return Control(path, phone) && Control(path, location);
}

std::string FixLine(int32_t latitude_e7, int32_t longitude_e7) {
  return "GNSS test nanoapp: location latitude_e7=" + std::to_string(latitude_e7) +
         " longitude_e7=" + std::to_string(longitude_e7);
}

class LocationE2eTest : public SimulatedWatchTest {
 protected:
  void TearDown() override {
    dsp_.reset();
    // The output's tail is mostly other sensors' lines: the location lines
    // of the whole run tell what happened.
    if (HasFailure()) {
      std::istringstream lines(Output());
      std::printf("--- location lines\n");
      for (std::string line; std::getline(lines, line);) {
        for (const char* mark : {"[LOCSVC]", "[GNSS]", "[ADSP]", "[OFLOC]",
                                 "DSP simulator:", "bt_controller_simd:", "GNSS test nanoapp"}) {
          if (line.find(mark) != std::string::npos) {
            std::printf("%s\n", line.c_str());
            break;
          }
        }
      }
    }
    SimulatedWatchTest::TearDown();
  }

  // Waits for `text` in the processes' output after position `from`; the
  // position after it, or npos.
  size_t WaitAfter(const std::string& text, size_t from, std::chrono::seconds limit = 30s) {
    size_t at = std::string::npos;
    WaitUntil([&] { return (at = Output().find(text, from)) != std::string::npos; }, limit);
    return at == std::string::npos ? at : at + text.size();
  }

  // The DSP simulator's last "location session" line, or "".
  std::string LastSessionLine() const {
    const std::string output = Output();
    const size_t line = output.rfind("DSP simulator: location session ");
    if (line == std::string::npos) return "";
    return output.substr(line, output.find('\n', line) - line);
  }
  // Waits (bounded by `limit`) until that line holds `state`.
  bool WaitForLastSessionLine(const std::string& state, std::chrono::seconds limit) {
    return WaitUntil([&] { return LastSessionLine().find(state) != std::string::npos; }, limit);
  }

  // Types `command` into the wear-comms client and waits for its outcome.
  static ::testing::AssertionResult Command(PipedProcess& client, const std::string& command) {
    const size_t from = client.output().size();
    const std::string word = command.substr(0, command.find(' '));
    if (!client.Type(command + "\n")) return ::testing::AssertionFailure() << "not typed";
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string since = client.output().substr(from);
      if (since.find("ok " + word + "\n") != std::string::npos) {
        return ::testing::AssertionSuccess();
      }
      if (since.find("failed " + word + ":") != std::string::npos) break;
      client.WaitFor("\n", client.output().size(), 1s);
    }
    return ::testing::AssertionFailure() << command << ":\n" << client.output().substr(from);
  }

  std::unique_ptr<Process> dsp_;
};

TEST_F(LocationE2eTest, SmartModeTakesThePhonesAgreeingFixesAndFallsBackOnALinkDrop) {
  Process simulator(VEK_BT_CONTROLLER_SIMD, root_.string(), log_);
  ASSERT_TRUE(simulator.started());
  const std::string socket = (root_ / bt_sim::wire::kSocketName).string();
  for (int i = 0; i < 200 && !std::filesystem::exists(socket); ++i) {
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(std::filesystem::exists(socket));

  StartFirmware(VEK_MCU_FIRMWARE);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForOutput("DSP wire served on")) << "the image serves no DSP wire";
  const std::string log = log_;
  dsp_ = std::make_unique<Process>(VEK_DSP_SIMULATOR, root_.string(), [&log] {
    FILE* out = std::freopen(log.c_str(), "a", stdout);
    if (out != nullptr) ::dup2(::fileno(stdout), STDERR_FILENO);
    ::setenv("VEK_DSP_LOCATION_FIXES",
             (std::to_string(kLatitudeE7) + ":" + std::to_string(kLongitudeE7)).c_str(), 1);
  });
  ASSERT_TRUE(dsp_->started());
  ASSERT_TRUE(WaitForOutput("DSP simulator: joined the wire"));
  ASSERT_TRUE(WaitForOutput("Bluetooth controller joined over its socket", 60s));
  ASSERT_TRUE(WaitForNode("pellak_bt"));
  ASSERT_TRUE(WaitForNode("pellak"));

  // The nanoapps start: the GNSS test nanoapp's session subscribes the
  // location service, which runs the receiver (Local).
  ASSERT_TRUE(LoadRegistry(VEK_VUD_TOOL));
  ASSERT_TRUE(WaitForOutput("GNSS test nanoapp: location session requested: 1", 20s));
  ASSERT_TRUE(WaitForOutput("Location client, State Transition: Disabled => Local", 20s));
  ASSERT_TRUE(WaitForOutput(FixLine(kLatitudeE7, kLongitudeE7), 20s)) << "no fix from the receiver";

  // A walking workout opts the offload streams in.
  auto [status, output] = RunProgram(VEK_WORKOUT_START_CLIENT, "");
  ASSERT_EQ(status, 0) << output;
  ASSERT_TRUE(WaitForOutput("Exercise state changed: Notifying OptIn", 20s));

  // The link: the phone answers the challenge; the client knows the phone's
  // location endpoint.
  ASSERT_TRUE(OpenPhone(socket));
  ASSERT_TRUE(WaitForOutput("serves GNSS offload on endpoint 132"));
  PipedProcess client(VEK_WEAR_COMMS_AP_CLIENT, root_.string());
  ASSERT_TRUE(client.started());
  ASSERT_NE(client.WaitFor("ready\n", 0, 60s), std::string::npos) << client.output();
  ASSERT_TRUE(Command(client, "endpoint /android/location_service 132"));
  ASSERT_TRUE(Command(client, "bluetooth"));
  bool looked_up = false;
  for (int attempt = 0; attempt < 20 && !looked_up; ++attempt) {
    const size_t from = client.output().size();
    ASSERT_TRUE(Command(client, "init"));
    const size_t line = client.WaitFor("event lookup_request", from, 30s);
    ASSERT_NE(line, std::string::npos) << client.output().substr(from);
    ASSERT_NE(client.WaitFor("\n", line, 10s), std::string::npos);
    const std::string rest = client.output().substr(line, client.output().find('\n', line) - line);
    looked_up = rest.find("/android/location_service") != std::string::npos &&
                rest.find("(1 known)") != std::string::npos;
    if (!looked_up) std::this_thread::sleep_for(500ms);
  }
  ASSERT_TRUE(looked_up) << client.output();
  ASSERT_TRUE(Command(client, "start 0x77 abc xyz"));
  const size_t from = client.output().size();
  ASSERT_TRUE(Command(client, "socket 5 0x41 0x40 0x80 1024 256 8"));
  ASSERT_NE(client.WaitFor("event status_update session=0x77 status=CONNECTED", from, 60s),
            std::string::npos)
      << client.output().substr(from);

  // The phone acknowledges both streams' starts and streams its fixes.
  ASSERT_TRUE(WaitForOutput("GNSS streams: 2 started", 30s));
  // After the local dwell the store finds the streams in agreement.
  size_t at =
      WaitAfter("Location client, State Transition: Local => Local-EvaluatingOffload", 0, 60s);
  ASSERT_NE(at, std::string::npos);
  at = WaitAfter("Location client, State Transition: Local-EvaluatingOffload => Offload", at, 30s);
  ASSERT_NE(at, std::string::npos);
  EXPECT_NE(WaitAfter("Offload START success", 0, 1s), std::string::npos);
  EXPECT_NE(WaitAfter("Setting location stream source to 2", at, 10s), std::string::npos);
  EXPECT_NE(WaitAfter("Unsubscribe to local location", at, 10s), std::string::npos);
  EXPECT_NE(WaitAfter("Successful local location unsubscribed", at, 10s), std::string::npos);
  // The receiver's session ends. The firmware's lines reach the output
  // through its log task, later than the DSP simulator's own: under load the
  // stop is printed before the transition that caused it, so the DSP's last
  // session line is what tells.
  EXPECT_TRUE(WaitForLastSessionLine("stopped", 10s)) << LastSessionLine();
  const size_t offload_fix = WaitAfter(FixLine(kPhoneLatitudeE7, kPhoneLongitudeE7), at, 10s);
  ASSERT_NE(offload_fix, std::string::npos) << "no fix from the phone reached the nanoapp";

  // The link drops: the offload streams report unsubscribed and both
  // streams fall back to the receiver.
  std::vector<uint8_t> close{static_cast<uint8_t>(ControlOp::kWearCommsPhoneClose)};
  AppendLe16(close, kPhoneCid);
  ASSERT_TRUE(Control(socket, close));
  at = WaitAfter("closed its channel", offload_fix, 10s);
  ASSERT_NE(at, std::string::npos);
  EXPECT_NE(WaitAfter("Successful offload location unsubscribed", at, 20s), std::string::npos);
  EXPECT_NE(WaitAfter("Successful offload measurement unsubscribed", at, 20s), std::string::npos);
  EXPECT_NE(WaitAfter("Location client, State Transition: Offload => Forced-Local", at, 20s),
            std::string::npos);
  // (The multiplexers' logs cut the client's name at ten characters.)
  EXPECT_NE(WaitAfter("Measuremen client, State Transition: Offload => Forced-Local", at, 20s),
            std::string::npos);
  const size_t local = WaitAfter("Setting location stream source to 1", at, 20s);
  ASSERT_NE(local, std::string::npos);
  // Under load the receiver's first answer can miss the DSP link's deadline;
  // the multiplexer then subscribes it again.
  EXPECT_NE(WaitAfter("DSP simulator: location session started", at, 60s), std::string::npos);
  EXPECT_NE(WaitAfter(FixLine(kLatitudeE7, kLongitudeE7), local, 60s), std::string::npos)
      << "no fix from the receiver after the link drop";

  EXPECT_TRUE(client.Type("quit\n"));
  client.WaitFor("the end of the client's output", client.output().size(), 10s);
  ExpectNoSanitizerReports(client.output(), "wear_comms_ap_client");
}

}  // namespace
}  // namespace vek::e2e
