// Hostile peers cost a counter, not a log flood, end to end: a program on
// the application processor sends 10,000 random datagrams on a sensor-
// framework channel ("VUD2") and 10,000 on an RPC link ("RPC1") and never
// reads. The firmware's host image (its standard input and output are the
// debug UART's lines) and the link driver run as processes joined by the
// simulated wire. The image refuses every datagram and counts each once,
// in the statistics variables of the layer that refused it (the debug
// shell's PrintStatVars prints them): the sensor framework's
// "vud::rx_refused"; for RPC1, "dl::refused" of its data link, and
// "krm::no_listen" for those that arrive while the link, closed by a
// refusal, is not yet open again. The modules the floods reach log at most
// 20 lines meanwhile; afterwards the image still answers an echo call.
//
// The random datagrams are never valid by chance: those for the sensor
// framework are too short for a message's root table, and those for the
// RPC link carry a first byte that is none of the data-link datagram types.
//
// Both processes run on the wall clock (the firmware in real-time mode), so
// the waits here only bound how long a broken system may take to fail.

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_processes.h"
#include "gtest/gtest.h"
#include "mcu_supervisord/rpc_pool/data_link_pool.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;
using mcu_supervisord::DataLinkPool;
using shared::data_link::VekDataLink;

constexpr int kDatagrams = 10000;

// The value of statistics variable `name` in the last PrintStatVars listing
// of `output` after `from` ("  <name>: <value>" lines), or -1.
long StatValue(const std::string& output, size_t from, const std::string& name) {
  const std::string key = " " + name + ": ";
  long value = -1;
  for (size_t at = output.find(key, from); at != std::string::npos; at = output.find(key, at + 1)) {
    value = std::strtol(output.c_str() + at + key.size(), nullptr, 10);
  }
  return value;
}

// The running counts of the data links' reports of dropped control
// datagrams in [from, to), by the channel the line names: a link says so at
// its 1st, 2nd, 4th, ... drop only, however long the peer leaves them
// unread.
std::map<std::string, std::vector<long>> DropReports(const std::string& output, size_t from,
                                                     size_t to) {
  std::istringstream lines(output.substr(from, to - from));
  std::map<std::string, std::vector<long>> counts;
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find("Dropped control datagram");
    if (at == std::string::npos) continue;
    const size_t count = line.find(", ", line.find("refused by the transport", at));
    const size_t channel = line.rfind("(channel ");
    counts[channel == std::string::npos ? "" : line.substr(channel)].push_back(
        count == std::string::npos ? -1 : std::strtol(line.c_str() + count + 2, nullptr, 10));
  }
  return counts;
}

// Log lines of `output` in [from, to) of the modules the floods reach: the
// sensor framework, Korrima, the data links and RPC over them; the reports
// of dropped control datagrams are counted apart (DropReports).
int FloodedModuleLines(const std::string& output, size_t from, size_t to) {
  std::istringstream lines(output.substr(from, to - from));
  int count = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("Dropped control datagram") != std::string::npos) continue;
    for (const char* module : {" [VUD] ", " [KRM] ", " [DLINK] ", " [RPCDL] ", " [RPC] "}) {
      if (line.find(module) != std::string::npos) {
        ++count;
        break;
      }
    }
  }
  return count;
}

class RefusalFloodE2eTest : public SimulatedWatchTest {
 protected:
  void SetUp() override {
    ::signal(SIGPIPE, SIG_IGN);
    SimulatedWatchTest::SetUp();
  }

  ~RefusalFloodE2eTest() override {
    for (int fd : nodes_) ::close(fd);
  }

  // Sends `count` datagrams made by `make` on `node`, never reading. The
  // node stays open until the test ends: closing it would drop what the
  // link driver still holds for the channel.
  template <typename Make>
  void Flood(const char* node, Make make) {
    const int fd = OpenNode(node);
    ASSERT_GE(fd, 0) << node;
    nodes_.push_back(fd);
    for (int n = 0; n < kDatagrams; ++n) {
      const std::vector<uint8_t> datagram = make();
      ASSERT_EQ(::send(fd, datagram.data(), datagram.size(), MSG_NOSIGNAL),
                static_cast<ssize_t>(datagram.size()))
          << node << " datagram " << n;
    }
  }

  std::vector<int> nodes_;
};

TEST_F(RefusalFloodE2eTest, TenThousandRandomDatagramsEachOnASensorAndAnRpcChannel) {
  PipedProcess image(VEK_MCU_FIRMWARE, root_.string());
  ASSERT_TRUE(image.started());
  ASSERT_NO_FATAL_FAILURE(StartDriver(VEK_LINK_DRIVER));
  ASSERT_TRUE(WaitForNode("pellak_vud2"));
  ASSERT_TRUE(WaitForNode("pellak_rpc1"));
  ASSERT_NE(image.WaitFor("PostSchedulerInit"), std::string::npos) << image.output();
  // The flood starts once RPC1's link waits for its peer; a listing of the
  // statistics marks the place in the image's output.
  ASSERT_NE(image.WaitFor("Opening link session ID"), std::string::npos) << image.output();
  ASSERT_NE(image.WaitFor("(channel 23)"), std::string::npos) << image.output();
  ASSERT_TRUE(image.Type("PrintStatVars\r\n"));
  const size_t before = image.WaitFor("\"type\": \"rpc\", \"name\": \"PrintStatVars\"", 0, 30s);
  ASSERT_NE(before, std::string::npos) << image.output();

  std::mt19937 random(147);
  ASSERT_NO_FATAL_FAILURE(Flood("/dev/pellak_vud2", [&] {
    // At most 3 bytes: shorter than a message's root offset and table.
    std::vector<uint8_t> datagram(1 + random() % 3);
    for (uint8_t& byte : datagram) byte = static_cast<uint8_t>(random());
    return datagram;
  }));
  ASSERT_NO_FATAL_FAILURE(Flood("/dev/pellak_rpc1", [&] {
    std::vector<uint8_t> datagram(1 + random() % 255);
    for (uint8_t& byte : datagram) byte = static_cast<uint8_t>(random());
    // 0xF1 to 0xF5 are the datagram types: never one of them.
    datagram[0] = static_cast<uint8_t>(random() % 0xF1);
    return datagram;
  }));

  // The counters reach 10,000 once the image has taken every datagram.
  long vud = -1;
  long rpc = -1;
  size_t listing = before;
  for (int attempt = 0; attempt < 60 && (vud < kDatagrams || rpc < kDatagrams); ++attempt) {
    listing = image.output().size();
    ASSERT_TRUE(image.Type("PrintStatVars\r\n"));
    image.WaitFor("\"type\": \"rpc\", \"name\": \"PrintStatVars\"", listing, 10s);
    vud = StatValue(image.output(), listing, "vud::rx_refused");
    rpc = StatValue(image.output(), listing, "dl::refused") +
          StatValue(image.output(), listing, "krm::no_listen");
    if (vud < kDatagrams || rpc < kDatagrams) std::this_thread::sleep_for(500ms);
  }
  EXPECT_EQ(vud, kDatagrams);
  EXPECT_EQ(rpc, kDatagrams);
  const std::string flood = image.output().substr(before, listing - before);
  const int lines = FloodedModuleLines(image.output(), before, listing);
  std::printf("log lines of the flooded modules during the floods: %d\n", lines);
  EXPECT_LE(lines, 20) << flood;
  // The link's control datagrams the unread node refuses meanwhile (their
  // number grows with the floods' length): reported at powers of two only.
  for (const auto& [channel, drops] : DropReports(image.output(), before, listing)) {
    std::printf("reports of dropped control datagrams %s: %zu\n", channel.c_str(), drops.size());
    for (size_t i = 0; i < drops.size(); ++i) EXPECT_EQ(drops[i], 1L << i) << channel << flood;
  }
  EXPECT_NE(flood.find("Malformed VUD message."), std::string::npos) << flood;
  EXPECT_NE(flood.find("invalid datagram type"), std::string::npos) << flood;

  // The firmware still answers.
  DataLinkPool pool({VekDataLink::kRpc0});
  std::string answer = Echo(pool, "after the floods", 30s);
  if (answer == "no connection") answer = Echo(pool, "after the floods", 30s);
  EXPECT_EQ(answer, "after the floods");
  EXPECT_TRUE(driver_->running());
  ExpectNoSanitizerReports(image.output(), "the image");
}

}  // namespace
}  // namespace vek::e2e
