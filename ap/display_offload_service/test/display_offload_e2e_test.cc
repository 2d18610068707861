// The service, the MCU double and the client tool as three processes under a
// private path root: the tool opens a render session over cross-process
// Binder and sends a 10 000-byte message, which must reach the double's
// Renderer link as a header and payload packets of at most 4096 bytes.
//
// The processes run on the wall clock; the waits only bound how long a
// broken system may take to fail.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <android/binder_ibinder.h>
#include <android/binder_manager.h>

#include <functional>

#include "aidl/vendor/norvale_hathwick/displayoffload3/IDisplayOffload.h"
#include "display_offload_service/rgb_png.h"
#include "e2e_processes.h"
#include "gtest/gtest.h"
#include "pathroot/pathroot.h"

namespace {

using vek::e2e::Process;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Waits up to 20 s for `path` to contain `text`.
bool WaitForText(const std::string& path, const std::string& text) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < until) {
    if (ReadFile(path).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// The double's lines for one session on the Renderer link.
struct Packet {
  int type = 0;
  size_t bytes = 0;
  size_t payload = 0;
  long payload_size = -1;
};

std::vector<Packet> RenderPackets(const std::string& log, int session) {
  std::vector<Packet> out;
  std::istringstream lines(log);
  std::string line;
  const std::string wanted = " session=" + std::to_string(session) + " ";
  while (std::getline(lines, line)) {
    if (line.rfind("render type=", 0) != 0 || line.find(wanted) == std::string::npos) continue;
    Packet packet;
    std::istringstream words(line.substr(7));
    std::string word;
    while (words >> word) {
      const size_t eq = word.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = word.substr(0, eq);
      const long value = std::stol(word.substr(eq + 1));
      if (key == "type") packet.type = static_cast<int>(value);
      if (key == "bytes") packet.bytes = static_cast<size_t>(value);
      if (key == "payload") packet.payload = static_cast<size_t>(value);
      if (key == "payload_size") packet.payload_size = value;
    }
    out.push_back(packet);
  }
  return out;
}

// The tool with arguments, its output appended to `log`; its standard
// input is `input` when one is given.
std::unique_ptr<Process> Tool(const std::string& root, const std::string& log,
                              std::vector<std::string> args, int input = -1) {
  return std::make_unique<Process>(DISPLAY_OFFLOAD_TOOL, root, [&] {
    if (input >= 0) ::dup2(input, STDIN_FILENO);
    FILE* out = std::freopen(log.c_str(), "a", stdout);
    if (out != nullptr) ::dup2(::fileno(stdout), STDERR_FILENO);
    ::setenv("VEK_SIM_ROOT", root.c_str(), 1);
    ::setenv("VEK_SIM_REALTIME", "1", 1);
    std::vector<char*> argv = {const_cast<char*>(DISPLAY_OFFLOAD_TOOL)};
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execv(DISPLAY_OFFLOAD_TOOL, argv.data());
    std::_Exit(127);
  });
}

TEST(DisplayOffloadE2eTest, ToolSendsALargeMessageToTheMcuDouble) {
  char pattern[] = "/tmp/vekdo.XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string root = pattern;
  // The display driver's display-select node.
  const std::filesystem::path select = root + "/sys/devices/virtual/display/display_comms";
  std::filesystem::create_directories(select);
  std::ofstream(select / "display_select").close();

  const std::string double_log = root + "/double.log";
  const std::string service_log = root + "/service.log";
  const std::string tool_log = root + "/tool.log";
  {
    Process mcu(DISPLAY_OFFLOAD_MCU_DOUBLE, root, double_log);
    ASSERT_TRUE(WaitForText(double_log, "ready\n")) << ReadFile(double_log);
    Process service(DISPLAY_OFFLOAD_SERVICE, root, service_log);
    // The tool holds its session while the message goes (a one-way send:
    // the session of a client that has gone is closed).
    int input[2];
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
    auto tool = Tool(root, tool_log, {"10000", "1", "3", "hold"}, input[0]);
    ::close(input[0]);
    ASSERT_TRUE(WaitForText(tool_log, "sent 10000\n")) << ReadFile(tool_log);
    ASSERT_TRUE(WaitForText(double_log, "payload=")) << ReadFile(double_log);

    // The last piece ends the 10 000 bytes; wait for it before stopping.
    std::vector<Packet> packets;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
      packets = RenderPackets(ReadFile(double_log), 1);
      size_t total = 0;
      for (const Packet& p : packets) total += p.payload;
      if (total >= 10000) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The session request (answered 100 by the double), then the header
    // (type 16) and the payload pieces (type 1).
    ASSERT_GE(packets.size(), 5u) << ReadFile(double_log);
    EXPECT_EQ(packets[0].type, 2);
    EXPECT_EQ(packets[1].type, 16);
    EXPECT_EQ(packets[1].payload_size, 10000);
    EXPECT_EQ(packets[2].payload, 4076u);
    size_t total = 0;
    for (size_t i = 2; i < packets.size(); ++i) {
      EXPECT_EQ(packets[i].type, 1) << i;
      EXPECT_LE(packets[i].bytes, 4096u) << i;
      if (i > 2 && i + 1 < packets.size()) {
        EXPECT_EQ(packets[i].bytes, 4096u) << i;  // full
      }
      total += packets[i].payload;
    }
    EXPECT_EQ(total, 10000u);
    ::close(input[1]);
  }
  const std::string all = ReadFile(double_log) + ReadFile(service_log) + ReadFile(tool_log);
  vek::e2e::ExpectNoSanitizerReports(all, "service, double or tool");
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

// The tool reads the MCU double's framebuffer (run-length encoded, in
// chunks) over cross-process Binder and writes it as PNG; then it asks the
// diagnostics extension (registered on this "userdebug" build) about the
// session it opened and the surface.
TEST(DisplayOffloadE2eTest, ToolReadsTheFramebufferAndAsksTheDiagnostics) {
  char pattern[] = "/tmp/vekdo.XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string root = pattern;
  const std::filesystem::path select = root + "/sys/devices/virtual/display/display_comms";
  std::filesystem::create_directories(select);
  std::ofstream(select / "display_select").close();
  std::filesystem::create_directories(root + "/dev/__properties__");
  std::ofstream(root + "/dev/__properties__/ro.build.type") << "userdebug";
  const std::string double_log = root + "/double.log";
  const std::string service_log = root + "/service.log";
  const std::string tool_log = root + "/tool.log";
  const std::string png = root + "/out.png";
  {
    Process mcu(DISPLAY_OFFLOAD_MCU_DOUBLE, root, double_log);
    ASSERT_TRUE(WaitForText(double_log, "ready\n")) << ReadFile(double_log);
    Process service(DISPLAY_OFFLOAD_SERVICE, root, service_log);
    {
      auto tool = Tool(root, tool_log, {"framebuffer", png});
      ASSERT_TRUE(WaitForText(tool_log, "framebuffer 48x32 " + png + "\n"))
          << ReadFile(tool_log) << ReadFile(service_log);
    }
    const vendor::norvale_hathwick::displayoffload3::RgbImage image =
        vendor::norvale_hathwick::displayoffload3::ReadRgbPng(png);
    ASSERT_EQ(image.width, 48u);
    ASSERT_EQ(image.height, 32u);
    const auto at = [&](uint32_t x, uint32_t y) {
      const uint8_t* p = image.rgb.data() + (y * image.width + x) * 3;
      return std::vector<uint8_t>(p, p + 3);
    };
    EXPECT_EQ(at(0, 0), (std::vector<uint8_t>{0, 0, 0}));
    EXPECT_EQ(at(30, 1), (std::vector<uint8_t>{0, 255, 0}));
    EXPECT_EQ(at(1, 31), (std::vector<uint8_t>{0, 0, 255}));
    EXPECT_EQ(at(47, 31), (std::vector<uint8_t>{255, 255, 255}));
    EXPECT_EQ(at(20, 20), (std::vector<uint8_t>{0, 0, 0}));
    EXPECT_TRUE(ReadFile(service_log).find("Register diagnostics HAL") != std::string::npos);

    // A session, then the diagnostics questions, one tool each.
    {
      auto tool = Tool(root, tool_log, {"100", "4", "3"});
      ASSERT_TRUE(WaitForText(tool_log, "sent 100\n")) << ReadFile(tool_log);
    }
    const std::vector<std::pair<std::vector<std::string>, std::string>> questions = {
        {{"diag", "selected"}, "selected 4\n"},
        {{"diag", "session", "4"}, "session id=4 type=3 eligibility=1 z_order=3\n"},
        {{"diag", "session", "9"}, "diag session failed"},
        {{"diag", "surface"}, "surface shown\n"},
    };
    for (const auto& [args, expected] : questions) {
      auto tool = Tool(root, tool_log, args);
      EXPECT_TRUE(WaitForText(tool_log, expected)) << expected << ReadFile(tool_log);
    }
  }
  const std::string all = ReadFile(double_log) + ReadFile(service_log) + ReadFile(tool_log);
  vek::e2e::ExpectNoSanitizerReports(all, "service, double or tool");
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

// Sends `code` to the service with `body` after the interface token, as a
// hostile client does, over cross-process Binder (one-way: no answer).
void SendRaw(AIBinder* service, transaction_code_t code,
             const std::function<void(AParcel*)>& body) {
  AParcel* in = nullptr;
  ASSERT_EQ(AIBinder_prepareTransaction(service, &in), STATUS_OK);
  body(in);
  ndk::ScopedAParcel out;
  EXPECT_EQ(AIBinder_transact(service, code, &in, out.getR(), FLAG_ONEWAY), STATUS_OK);
}

// Counts `text` in `log`.
size_t Count(const std::string& log, const std::string& text) {
  size_t count = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
  return count;
}

// A client that ends without closing its session (a face host that
// crashed) has it closed: the service tells the MCU, and the next client
// opens the same id. A second client asking for the id a live client holds
// is refused and ends, and the holder's session stays until it closes it.
TEST(DisplayOffloadE2eTest, AGoneClientsSessionIsClosedForTheNextClient) {
  char pattern[] = "/tmp/vekdo.XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string root = pattern;
  const std::filesystem::path select = root + "/sys/devices/virtual/display/display_comms";
  std::filesystem::create_directories(select);
  std::ofstream(select / "display_select").close();
  const std::string double_log = root + "/double.log";
  const std::string service_log = root + "/service.log";
  const std::string holder_log = root + "/holder.log";
  const std::string other_log = root + "/other.log";
  const std::string first_log = root + "/first.log";
  const std::string next_log = root + "/next.log";
  auto ended = [](Process& process) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (process.running() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return !process.running();
  };
  {
    Process mcu(DISPLAY_OFFLOAD_MCU_DOUBLE, root, double_log);
    ASSERT_TRUE(WaitForText(double_log, "ready\n")) << ReadFile(double_log);
    Process service(DISPLAY_OFFLOAD_SERVICE, root, service_log);
    // Closed on exec: only the holder's standard input keeps it.
    int input[2];
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
    auto holder = Tool(root, holder_log, {"10", "21", "3", "hold"}, input[0]);
    ::close(input[0]);
    ASSERT_TRUE(WaitForText(holder_log, "sent 10\n")) << ReadFile(holder_log);

    // The hostile second client: refused, and its end closes nothing.
    auto other = Tool(root, other_log, {"10", "21", "3"});
    ASSERT_TRUE(ended(*other));
    EXPECT_NE(ReadFile(other_log).find("open failed: Session ID is already active"),
              std::string::npos)
        << ReadFile(other_log);

    // A client that ends with its session open, and the next one.
    auto first = Tool(root, first_log, {"10", "22", "3"});
    ASSERT_TRUE(ended(*first));
    ASSERT_NE(ReadFile(first_log).find("sent 10\n"), std::string::npos) << ReadFile(first_log);
    ASSERT_TRUE(WaitForText(service_log, "The client of session 22 has gone: closing the session"))
        << ReadFile(service_log);
    ASSERT_TRUE(WaitForText(double_log, "render type=10 session=22 ")) << ReadFile(double_log);
    auto next = Tool(root, next_log, {"10", "22", "3"});
    ASSERT_TRUE(ended(*next));
    EXPECT_NE(ReadFile(next_log).find("sent 10\n"), std::string::npos) << ReadFile(next_log);

    // The holder's session was never closed for the others; it closes it.
    EXPECT_EQ(Count(ReadFile(double_log), "render type=10 session=21 "), 0u)
        << ReadFile(double_log);
    ::close(input[1]);
    ASSERT_TRUE(ended(*holder));
    EXPECT_NE(ReadFile(holder_log).find("closed 21\n"), std::string::npos) << ReadFile(holder_log);
    ASSERT_TRUE(WaitForText(double_log, "render type=10 session=21 ")) << ReadFile(double_log);
    // Once, though its one-way close may reach the service after its death.
    EXPECT_EQ(Count(ReadFile(double_log), "render type=10 session=21 "), 1u)
        << ReadFile(double_log);
  }
  const std::string all = ReadFile(double_log) + ReadFile(service_log) + ReadFile(holder_log) +
                          ReadFile(other_log) + ReadFile(first_log) + ReadFile(next_log);
  vek::e2e::ExpectNoSanitizerReports(all, "service, double or tools");
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

// What the service refused, read by a person with the tool's dump: the
// MCU double answers a session request with two packets that are no
// Halv3McuMessage and one too large for the link (which the link refuses,
// ending its session; the transport opens it again), and a hostile client sends Binder parcels that
// do not read (an array of length -1 twice, a request without its arguments, an unknown code). The
// dump counts each on its link and each Binder kind apart; the service logs each kind of parcel
// once.
TEST(DisplayOffloadE2eTest, ToolDumpsWhatTheServiceRefused) {
  namespace aidl_do = ::aidl::vendor::norvale_hathwick::displayoffload3;
  char pattern[] = "/tmp/vekdo.XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string root = pattern;
  const std::filesystem::path select = root + "/sys/devices/virtual/display/display_comms";
  std::filesystem::create_directories(select);
  std::ofstream(select / "display_select").close();
  const std::string double_log = root + "/double.log";
  const std::string service_log = root + "/service.log";
  const std::string tool_log = root + "/tool.log";
  {
    Process mcu(DISPLAY_OFFLOAD_MCU_DOUBLE, root, double_log);
    ASSERT_TRUE(WaitForText(double_log, "ready\n")) << ReadFile(double_log);
    Process service(DISPLAY_OFFLOAD_SERVICE, root, service_log);
    // The broken MCU's answers to session 666 (which never opens).
    {
      auto tool = Tool(root, tool_log, {"10", "666", "3"});
      ASSERT_TRUE(WaitForText(double_log, "render type=2 session=666")) << ReadFile(double_log);
      ASSERT_TRUE(WaitForText(service_log, "Failed to parse Halv3McuMessage"))
          << ReadFile(service_log);
      ASSERT_TRUE(WaitForText(service_log, "Closing link due to read error (channel Renderer)"))
          << ReadFile(service_log);
    }
    // The hostile client.
    vek::pathroot::ScopedRoot scoped(root);
    const std::string name = std::string(aidl_do::IDisplayOffload::descriptor) + "/default";
    ndk::SpAIBinder binder(AServiceManager_checkService(name.c_str()));
    // The interface's class on the binder: its parcels carry the token.
    ASSERT_NE(aidl_do::IDisplayOffload::fromBinder(binder), nullptr);
    for (int i = 0; i < 2; ++i) {
      SendRaw(binder.get(), aidl_do::IDisplayOffload::TRANSACTION_setSelectedRenderSessions,
              [](AParcel* in) { AParcel_writeInt32(in, -1); });
    }
    SendRaw(binder.get(), aidl_do::IDisplayOffload::TRANSACTION_requestRenderSession,
            [](AParcel*) {});
    SendRaw(binder.get(), FIRST_CALL_TRANSACTION + 1000,
            [](AParcel* in) { AParcel_writeInt32(in, 7); });
    // The one-way calls are served in order: once the last kind's line is
    // there, every one was counted.
    ASSERT_TRUE(WaitForText(service_log, "binder: refused unknown code")) << ReadFile(service_log);

    const size_t from = ReadFile(tool_log).size();
    auto tool = Tool(root, tool_log, {"dump"});
    ASSERT_TRUE(WaitForText(tool_log, "Binder transactions: 4\n")) << ReadFile(tool_log);
    ASSERT_TRUE(WaitForText(tool_log, "unknown code")) << ReadFile(tool_log);
    const std::string dump = ReadFile(tool_log).substr(from);
    EXPECT_NE(dump.find("DisplayControl link: 0 datagrams (0 of them handshakes), 0 INITs "
                        "awaiting an ack, 0 packets that are no Halv3McuMessage, 0 packets "
                        "dropped for a full dispatch queue\n"),
              std::string::npos)
        << dump;
    EXPECT_NE(dump.find("Renderer link: 1 datagrams (0 of them handshakes), 0 INITs awaiting an "
                        "ack, 2 packets that are no Halv3McuMessage"),
              std::string::npos)
        << dump;
    const std::string interface = aidl_do::IDisplayOffload::descriptor;
    EXPECT_NE(dump.find("    " + interface +
                        " setSelectedRenderSessions STATUS_UNEXPECTED_NULL (-2147483640): 2\n"),
              std::string::npos)
        << dump;
    EXPECT_NE(dump.find("    " + interface + " requestRenderSession "), std::string::npos) << dump;
    EXPECT_NE(dump.find("    " + interface + " unknown code STATUS_UNKNOWN_TRANSACTION"),
              std::string::npos)
        << dump;
    // One line for each kind, however many came.
    const std::string log = ReadFile(service_log);
    size_t lines = 0;
    for (size_t at = log.find("binder: refused"); at != std::string::npos;
         at = log.find("binder: refused", at + 1)) {
      ++lines;
    }
    EXPECT_EQ(lines, 3u) << log;
  }
  const std::string all = ReadFile(double_log) + ReadFile(service_log) + ReadFile(tool_log);
  vek::e2e::ExpectNoSanitizerReports(all, "service, double or tool");
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

}  // namespace
