// Two engines in two processes joined by a socketpair: the high-power role
// runs a ping test and a burst test, sends one corrupted header and pings
// again; the low-power role answers. Both sides' counts must agree.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

struct Peer {
  pid_t pid = -1;
  std::string output_path;
};

Peer Spawn(const std::string& role, int fd, int other_fd, const std::string& extra) {
  Peer peer;
  // Each test case names its own files: ctest runs the cases side by side.
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  peer.output_path = ::testing::TempDir() + "offload_peer_" + test->name() + "_" +
                     std::to_string(::getpid()) + "_" + role + ".txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, peer.output_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // The peer's end stays with the peer: the stream ends when it closes it.
  posix_spawn_file_actions_addclose(&actions, other_fd);
  std::string role_arg = "--role=" + role;
  std::string fd_arg = "--fd=" + std::to_string(fd);
  std::vector<std::string> args = {VEK_OFFLOAD_PEER, role_arg, fd_arg};
  std::istringstream words(extra);
  for (std::string word; words >> word;) args.push_back(word);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (posix_spawn(&peer.pid, VEK_OFFLOAD_PEER, &actions, nullptr, argv.data(), environ) != 0)
    peer.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return peer;
}

// Waits for the process (bounded: a hung peer is killed and fails the test).
int Wait(Peer& peer) {
  using namespace std::chrono_literals;
  for (int i = 0; i < 6000; ++i) {
    int status = 0;
    pid_t done = waitpid(peer.pid, &status, WNOHANG);
    if (done == peer.pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(10ms);
  }
  kill(peer.pid, SIGKILL);
  waitpid(peer.pid, nullptr, 0);
  return -2;
}

std::string Read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  ::unlink(path.c_str());
  return text.str();
}

// The counts line of a role: name -> value.
std::map<std::string, long long> Counts(const std::string& output, const std::string& role) {
  std::map<std::string, long long> counts;
  std::smatch line;
  if (!std::regex_search(output, line, std::regex(role + ": ([^\n]*)"))) return counts;
  std::string rest = line[1];
  std::regex pair("([a-z_]+)=([0-9]+)");
  for (auto it = std::sregex_iterator(rest.begin(), rest.end(), pair); it != std::sregex_iterator();
       ++it) {
    counts[(*it)[1]] = std::stoll((*it)[2]);
  }
  return counts;
}

TEST(OffloadLinkE2eTest, PingAndBurstAcrossTwoProcesses) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  Peer lopower = Spawn("lopower", fds[1], fds[0], "");
  Peer hipower = Spawn("hipower", fds[0], fds[1], "--ping-count=20 --burst-count=200 --corrupt");
  close(fds[0]);
  close(fds[1]);
  ASSERT_GT(lopower.pid, 0);
  ASSERT_GT(hipower.pid, 0);
  int hipower_status = Wait(hipower);
  int lopower_status = Wait(lopower);
  std::string high = Read(hipower.output_path);
  std::string low = Read(lopower.output_path);
  ASSERT_EQ(hipower_status, 0) << high;
  ASSERT_EQ(lopower_status, 0) << low;

  auto h = Counts(high, "hipower");
  auto l = Counts(low, "lopower");
  ASSERT_FALSE(h.empty()) << high;
  ASSERT_FALSE(l.empty()) << low;
  // 20 pings and then one more after the corrupted header; one burst.
  EXPECT_EQ(h["pings"], 21);
  EXPECT_EQ(h["bursts"], 1);
  EXPECT_EQ(h["tests"], 3);
  EXPECT_EQ(l["tests"], 3);
  // Every message one side sent reached the other (the corrupted one is not
  // a pipe-test message of the engine and is refused before it counts).
  EXPECT_EQ(h["sent"], l["received"]);
  EXPECT_EQ(l["sent"], h["received"]);
  EXPECT_EQ(h["bytes_sent"], l["bytes_received"]);
  EXPECT_EQ(l["bytes_sent"], h["bytes_received"]);
  // Starts, data and stops: 3 tests with 21 pings and 200 burst messages.
  EXPECT_EQ(h["sent"], 3 + 21 + 200 + 3);
  EXPECT_EQ(l["sent"], 21 + 1);
  EXPECT_NE(low.find("Offload version mismatch (expected: 0x150014, actual: 0x150015)"),
            std::string::npos)
      << low;
}

// The "view <role>: " lines of a role's output.
std::vector<std::string> ViewLines(const std::string& output, const std::string& role) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  const std::string prefix = "view " + role + ": ";
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(prefix, 0) == 0) lines.push_back(line.substr(prefix.size()));
  }
  return lines;
}

// The high-power engine loads a watch face and offloads it; the low-power
// engine in the other process rebuilds it element by element and asks for
// an asset the high-power side does not have.
TEST(OffloadLinkE2eTest, WatchFaceIsRebuiltByTheLowPowerEngine) {
  const std::string face = ::testing::TempDir() + "offload_e2e_face.svgml";
  std::ofstream(face) << "<svg id='face' width='400' height='400'>"
                         "<g id='dial' opacity='0.8'>"
                         "<rect id='bg' x='0' y='0' width='400' height='400' fill='black'/>"
                         "<rect id='hand' x='195' y='40' width='10' height='160' fill='red' "
                         "stroke='white' stroke-width='2'/>"
                         "</g>"
                         "<circle id='pin' cx='200' cy='200' r='12' fill='#FFCC00'/>"
                         "<testdial id='seconds' type='testdial' testdial.speed='60' "
                         "testdial.label='sec' testdial.tint='white'/>"
                         "</svg>";
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  Peer lopower = Spawn("lopower", fds[1], fds[0], "--view");
  Peer hipower = Spawn("hipower", fds[0], fds[1], "--face=" + face);
  close(fds[0]);
  close(fds[1]);
  ASSERT_GT(lopower.pid, 0);
  ASSERT_GT(hipower.pid, 0);
  int hipower_status = Wait(hipower);
  int lopower_status = Wait(lopower);
  std::string high = Read(hipower.output_path);
  std::string low = Read(lopower.output_path);
  ASSERT_EQ(hipower_status, 0) << high;
  ASSERT_EQ(lopower_status, 0) << low;

  std::vector<std::string> original = ViewLines(high, "hipower");
  ASSERT_GE(original.size(), 5u) << high;
  EXPECT_EQ(ViewLines(low, "lopower"), original) << high << low;
  // The widget with its attributes and data fields is among them.
  EXPECT_NE(std::find(original.begin(), original.end(), "  testdial.label=sec"), original.end())
      << high;
  EXPECT_NE(std::find(original.begin(), original.end(), "  field phase=00000080"), original.end())
      << high;
  EXPECT_NE(low.find("lopower: file not found faces/missing.png"), std::string::npos) << low;
  EXPECT_NE(high.find("hipower: state "), std::string::npos) << high;
  EXPECT_EQ(high.find("hipower: state OffloadError"), std::string::npos) << high;
}

}  // namespace
