// bt_hal_service on a controller behind the MCU: the firmware's host image,
// the link driver, the Bluetooth controller simulator, bt_hal_service on
// transport 100 (the MCU's "Bluetooth" data link) and bt_hci_tool run as
// separate processes. The tool's bring-up goes through the MCU to the
// controller with the watch's whole set-up (reset, chip id, baud rate, the
// patch, firmware version, address) and ends in initializationComplete 0;
// malformed packets of every kind from the tool are answered or dropped by
// the HAL, which goes on answering; the HAL's dump shows the data link's
// packet ids. Then the watch as run-watch.sh starts it, with the vendor snoop
// log on: a stack's session, its close powering the controller off, a
// second session, and the snoop log as a reader sees it.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bt_controller/vendor_files.h"
#include "bt_controller/wire.h"
#include "bt_controller_e2e.h"
#include "btsnoop_reader.h"
#include "e2e_processes.h"
#include "gtest/gtest.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using bluetooth_hal::debug::testing::ReadSnoopFile;
using bluetooth_hal::debug::testing::SnoopRecord;
using bt::Bytes;

uint16_t OpcodeOf(const Bytes& command) {
  return command.size() >= 3 ? static_cast<uint16_t>(command[1] | (command[2] << 8)) : 0;
}

// The set-up the watch's firmware configuration gives transport 100, in
// order: commands by their bytes, the patch records by their opcode.
struct Step {
  uint16_t opcode;
  Bytes bytes;  // empty: any bytes
};
std::vector<Step> WatchBringUp(bool low_power) {
  std::vector<Step> steps = {
      {0x0C03, {0x01, 0x03, 0x0C, 0x00}},                                      // reset
      {0xFC79, {0x01, 0x79, 0xFC, 0x00}},                                      // chip id
      {0xFC18, {0x01, 0x18, 0xFC, 0x06, 0x00, 0x00, 0xC0, 0xC6, 0x2D, 0x00}},  // 3 Mbit/s
      {0xFC2E, {0x01, 0x2E, 0xFC, 0x00}},                                      // mini-driver
      {0xFC4C, {}},                                                            // the patch
      {0xFC4E, {}},                                                            // launch RAM
      {0x0C03, {0x01, 0x03, 0x0C, 0x00}},                                      // reset again
      {0xFC18, {0x01, 0x18, 0xFC, 0x06, 0x00, 0x00, 0xC0, 0xC6, 0x2D, 0x00}},
      {0x1001, {0x01, 0x01, 0x10, 0x00}},  // firmware version
      {0xFC01, {}},                        // address
  };
  if (low_power) steps.push_back({0xFC27, {0x01, 0x27, 0xFC, 0x01, 0x01}});
  return steps;
}

// Whether `commands` (H4 type first) hold the bring-up's steps in order.
::testing::AssertionResult HoldsBringUp(const std::vector<Bytes>& commands, bool low_power) {
  size_t at = 0;
  for (const Step& step : WatchBringUp(low_power)) {
    while (at < commands.size() && !(OpcodeOf(commands[at]) == step.opcode &&
                                     (step.bytes.empty() || commands[at] == step.bytes))) {
      ++at;
    }
    if (at == commands.size()) {
      char opcode[8];
      std::snprintf(opcode, sizeof(opcode), "%04X", static_cast<unsigned>(step.opcode));
      return ::testing::AssertionFailure() << "no set-up command 0x" << opcode << " in order";
    }
    ++at;
  }
  return ::testing::AssertionSuccess();
}

std::vector<Bytes> Commands(const std::vector<Bytes>& log) {
  std::vector<Bytes> commands;
  for (const Bytes& packet : log) {
    if (!packet.empty() && packet[0] == 0x01) commands.push_back(packet);
  }
  return commands;
}

std::string Repeat(const std::string& hex, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += hex;
  return text;
}

// Whether the simulator has its controller powered, by its status.
std::optional<bool> ControllerPowered(const fs::path& socket) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socket.c_str(), socket.string().size() + 1);
  std::optional<bool> powered;
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      bt_sim::wire::WriteFrame(fd, bt_sim::wire::Kind::kControl,
                               {static_cast<uint8_t>(bt_sim::wire::ControlOp::kStatus)})) {
    bt_sim::wire::FrameReader reader;
    uint8_t buffer[256];
    while (!powered.has_value()) {
      const ssize_t n = ::read(fd, buffer, sizeof(buffer));
      if (n <= 0) break;
      reader.Append(buffer, static_cast<size_t>(n));
      if (auto frame = reader.Next(); frame.has_value() && frame->bytes.size() >= 2) {
        powered = frame->bytes[1] != 0;
      }
    }
  }
  if (fd >= 0) ::close(fd);
  return powered;
}

using BtHalLinkE2eTest = SimulatedWatchTest;

TEST_F(BtHalLinkE2eTest, HciThroughTheMcuFromTheToolToTheController) {
  Process simulator(VEK_BT_CONTROLLER_SIMD, root_.string(), log_);
  ASSERT_TRUE(simulator.started());
  const fs::path socket = root_ / bt_sim::wire::kSocketName;
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(socket); }, 10s));

  StartFirmware(VEK_MCU_FIRMWARE);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForOutput("Bluetooth controller joined over its socket"));
  ASSERT_TRUE(WaitForNode("pellak_bt")) << "the link driver serves no Bluetooth node";

  // The watch's files: the common generation on transport 100.
  ASSERT_TRUE(bt_sim::LayOutVendorFiles(VEK_BT_VENDOR_DIR, root_));
  std::ofstream(root_ / "vendor/etc/bluetooth/hal_config.json")
      << R"({"transport_type_priority": [100], "low_power_mode_enabled": false})";
  bt::SetProperty(root_, "persist.vendor.bluetooth.bluetooth_hal.enabled", "true");
  Process service(VEK_BT_HAL_SERVICE, root_.string(), log_);
  ASSERT_TRUE(service.started());

  // Malformed packets of each kind, each followed by an HCI Reset: a
  // command is answered at once with Command Status 0x12 and never reaches
  // the controller, data is dropped; the Reset after each is answered.
  struct Case {
    const char* name;
    std::string argument;
    const char* answer;  // the event that answers it, or none
  };
  const Case cases[] = {
      {"command cut inside its header", "030C", "event 0F 04 12 01 03 0C"},
      {"command shorter than its length byte", "030C05", "event 0F 04 12 01 03 0C"},
      {"command longer than its length byte", "030C0001", "event 0F 04 12 01 03 0C"},
      {"command over HCI's 258 bytes", "0110FF" + Repeat("AA", 256), "event 0F 04 12 01 01 10"},
      {"ACL shorter than its header", "acl:01006400AABB", nullptr},
      {"ACL longer than its header", "acl:01000200AABBCC", nullptr},
      {"ACL cut inside its header", "acl:0100", nullptr},
      {"ACL over the link's message size", "acl:0100F00A" + Repeat("55", 2800), nullptr},
      {"SCO shorter than its header", "sco:010005AA", nullptr},
      {"ISO shorter than its header", "iso:01000500AA", nullptr},
  };
  std::string arguments = "030C00";
  for (const Case& c : cases) arguments += " " + c.argument + " 030C00";
  const auto [exit, output] = RunProgram(VEK_BT_HCI_TOOL, arguments);
  EXPECT_EQ(exit, 0) << output;
  EXPECT_NE(output.find("initializationComplete 0"), std::string::npos) << output;
  // The tool waits at most 5 s for each answer: every Reset was answered in
  // turn, behind the refusal of the command before it.
  size_t at = output.find("event 0E 04 01 03 0C 00");
  EXPECT_NE(at, std::string::npos) << output;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.answer != nullptr) {
      at = output.find(c.answer, at);
      ASSERT_NE(at, std::string::npos) << output;
    }
    at = output.find("event 0E 04 01 03 0C 00", at + 1);
    ASSERT_NE(at, std::string::npos) << output;
  }
  // The controller got the watch's whole bring-up, then the tool's 11
  // resets, and only whole commands.
  const std::vector<Bytes> commands = Commands(bt::CommandLog(socket));
  EXPECT_TRUE(HoldsBringUp(commands, /*low_power=*/false));
  const auto address = std::find_if(commands.rbegin(), commands.rend(),
                                    [](const Bytes& c) { return OpcodeOf(c) == 0xFC01; });
  ASSERT_NE(address, commands.rend());
  EXPECT_EQ(std::count(commands.rbegin(), address, Bytes{0x01, 0x03, 0x0C, 0x00}), 11);
  for (const Bytes& command : commands) {
    EXPECT_TRUE(command.size() >= 4 && command.size() == 4u + command[3]) << bt::Hex(command);
  }
  EXPECT_TRUE(
      WaitForOutput("SendIsoData: dropped a packet whose length disagrees with its header"
                    " (5 dropped so far)"));
  EXPECT_TRUE(WaitForOutput("SendHci: refused a packet of 2804 bytes (at most 2783), 1 refused"));
  EXPECT_TRUE(WaitForOutput("DataLink CMD: PowerControl")) << "the image logged no commands";
  EXPECT_TRUE(service.running()) << "the HAL ended";
  EXPECT_EQ(Output().find("Bark: Watchdog BARK!"), std::string::npos);

  const auto [dump_exit, dump] = RunProgram(VEK_BT_HCI_TOOL, "--dump");
  EXPECT_EQ(dump_exit, 0) << dump;
  EXPECT_NE(dump.find("Last PacketID Sent: "), std::string::npos) << dump;
}

// The watch as sim/run-watch.sh lays it out, a userdebug build with the
// vendor snoop log on in full: a stack's session through the MCU, its close
// (the MCU powers the controller off), a second session, and the snoop log.
using BtHalLinkWatchTest = RunWatchScriptTest;

TEST_F(BtHalLinkWatchTest, ASessionThroughTheMcuWithTheSnoopLogOn) {
  bt::SetProperty(root_, "persist.bluetooth.vendor.btsnoop", "true");
  bt::SetProperty(root_, "persist.bluetooth.btsnooplogmode", "full");
  ASSERT_NO_FATAL_FAILURE(StartWatch(VEK_RUN_WATCH, VEK_BUILD_DIR, {"--userdebug"}));
  const auto mcu_console = [] { return ReadFile(pathroot::Resolve("/run/mcu_console.log")); };
  ASSERT_TRUE(WaitUntil(
      [&] {
        return mcu_console().find("Bluetooth controller joined over its socket") !=
               std::string::npos;
      },
      300s, 200ms))
      << Tail(WatchLog());
  // The HAL restarts with the watch's programs; each try is bounded.
  // Reset, Read Local Version and a vendor command (read chip id).
  std::pair<int, std::string> session;
  ASSERT_TRUE(WaitUntil(
      [&] {
        session =
            RunProgram("timeout", std::string("60 ") + VEK_BT_HCI_TOOL + " 030C00 011000 79FC00");
        return session.first == 0;
      },
      300s, 1000ms))
      << session.second << Tail(WatchLog());
  const std::string& output = session.second;
  const size_t reset = output.find("event 0E 04 01 03 0C 00");
  const size_t version = output.find("event 0E 0C 01 01 10 00 ", reset);
  const size_t chip = output.find("event 0E 06 01 79 FC 00 89 43", version);
  EXPECT_NE(reset, std::string::npos) << output;
  EXPECT_NE(version, std::string::npos) << output;
  EXPECT_NE(chip, std::string::npos) << output;
  const std::string watch_log_at_close = WatchLog();

  // The close: low-power mode off and the power-off reach the MCU, which
  // powers the controller off.
  const fs::path socket = root_ / bt_sim::wire::kSocketName;
  EXPECT_TRUE(WaitUntil([&] { return ControllerPowered(socket) == false; }, 30s, 100ms));
  {
    const std::string console = mcu_console();
    const size_t on = console.rfind("DataLink CMD: PowerControl{packet_id: ");
    const size_t lpm_off = console.rfind("DataLink CMD: LpmEnable{packet_id: ");
    ASSERT_NE(on, std::string::npos);
    ASSERT_NE(lpm_off, std::string::npos);
    EXPECT_NE(console.find("enable=0, idle_time=24", lpm_off), std::string::npos);
    EXPECT_LT(lpm_off, on);
    EXPECT_NE(console.find("enable=0, configYrePowerPinControl=1", on), std::string::npos);
    EXPECT_NE(console.find("onChipPowerChange(on=0)", on), std::string::npos);
  }

  // A second session after the close.
  const auto [again_exit, again] =
      RunProgram("timeout", std::string("60 ") + VEK_BT_HCI_TOOL + " 030C00");
  EXPECT_EQ(again_exit, 0) << again;
  EXPECT_NE(again.find("event 0E 04 01 03 0C 00"), std::string::npos) << again;
  EXPECT_EQ(WatchLog().find("run-watch: bt_hal_service ended", watch_log_at_close.size()),
            std::string::npos);

  // The snoop log: valid btsnoop files (version 1, datalink 1002, records
  // adding up to their size); the bring-up's commands in order; every
  // command sent recorded once with its answer received after it; the
  // first session's own commands in the file of its running state.
  std::vector<std::pair<fs::file_time_type, fs::path>> files;
  for (const auto& entry : fs::directory_iterator(root_ / "data/vendor/bluetooth")) {
    if (entry.path().filename().string().starts_with("btsnoop_hci_vnd-")) {
      files.emplace_back(entry.last_write_time(), entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  ASSERT_GE(files.size(), 2u);
  std::vector<std::vector<SnoopRecord>> per_file;
  for (const auto& [time, path] : files) {
    std::vector<SnoopRecord> records;
    ASSERT_TRUE(ReadSnoopFile(path.string(), &records));
    per_file.push_back(std::move(records));
  }
  bool bring_up_found = false;
  bool session_found = false;
  for (const std::vector<SnoopRecord>& records : per_file) {
    std::vector<Bytes> file_sent;
    // Per opcode: commands sent, and answers received, each after one more
    // command of its opcode than the answers before it: no answer without
    // its command, none recorded twice.
    std::map<uint16_t, std::pair<int, int>> counts;
    for (const SnoopRecord& r : records) {
      ASSERT_FALSE(r.data.empty());
      const std::vector<uint8_t>& d = r.data;
      if (d[0] == 0x01) {
        EXPECT_EQ(r.flags, 2u) << bt::Hex(d);  // sent, a command
        EXPECT_EQ(r.included_length, r.original_length);
        file_sent.push_back(d);
        ++counts[OpcodeOf(d)].first;
      } else if (d[0] == 0x04) {
        EXPECT_EQ(r.flags, 3u) << bt::Hex(d);  // received, an event
        std::optional<uint16_t> answered;
        if (d.size() >= 6 && d[1] == 0x0E) answered = static_cast<uint16_t>(d[4] | (d[5] << 8));
        if (d.size() >= 7 && d[1] == 0x0F) answered = static_cast<uint16_t>(d[5] | (d[6] << 8));
        if (answered.has_value()) {
          auto& [commands_sent, answers] = counts[*answered];
          EXPECT_LT(answers, commands_sent) << "an answer before its command: " << bt::Hex(d);
          ++answers;
        }
      }
    }
    // The session's own commands are each answered once; a command the
    // HAL sent just before a close may have no answer in the log.
    for (const uint16_t opcode : {0x1001, 0xFC79}) {
      if (counts.count(opcode) != 0) {
        EXPECT_EQ(counts[opcode].first, counts[opcode].second) << "opcode " << opcode;
      }
    }
    bring_up_found = bring_up_found || HoldsBringUp(file_sent, /*low_power=*/true);
    const Bytes reset{0x01, 0x03, 0x0C, 0x00};
    const Bytes read_version{0x01, 0x01, 0x10, 0x00};
    const Bytes read_chip{0x01, 0x79, 0xFC, 0x00};
    if (!file_sent.empty() && file_sent.front() == reset &&
        std::count(file_sent.begin(), file_sent.end(), read_version) == 1 &&
        std::count(file_sent.begin(), file_sent.end(), read_chip) == 1 &&
        std::find(file_sent.begin(), file_sent.end(), read_version) <
            std::find(file_sent.begin(), file_sent.end(), read_chip)) {
      session_found = true;
    }
  }
  EXPECT_TRUE(bring_up_found) << "no file holds the whole bring-up";
  EXPECT_TRUE(session_found) << "no file holds the session's commands once each";
}

}  // namespace
}  // namespace vek::e2e
