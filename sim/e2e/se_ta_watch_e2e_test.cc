// The board's TEE shared by two client trusted applications, in the watch
// as sim/run-watch.sh lays it out: se_client_ta holds a logical channel with
// an applet selected on it while se_rival_client, registered beside it
// under another UUID, tries its channel by class byte, a SELECT on it, its
// closing, its pending answer, the applet the rules reserve for another
// application (SELECT with an extended Lc, and with an Lc past the data),
// the end of the element's session and the OS-update lock, each over the
// TEE's socket. Each is refused and se_client_ta goes on; when the rival goes
// away without letting go, its channels are closed on the element and its
// lock dropped. Nothing of the element's answers reaches the watch's log.
//
// The processes run on the wall clock; the waits only bound how long a
// broken system may take to fail.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "e2e_processes.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;

constexpr const char kRivalUuid[] = "A1CE0000000000000000000000000002";

// A client program driven line by line: its standard input and output on
// pipes, the simulation root in its environment.
class Session {
 public:
  Session(const char* program, const std::vector<std::string>& args, const std::string& root) {
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], STDIN_FILENO);
      ::dup2(out[1], STDOUT_FILENO);
      ::setenv("VEK_SIM_ROOT", root.c_str(), 1);
      std::vector<char*> argv = {const_cast<char*>(program)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(program, argv.data());
      std::_Exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~Session() {
    Quit();
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // One line to the program and its answer line ("" when none comes).
  std::string Ask(const std::string& line) {
    const std::string text = line + "\n";
    if (to_ < 0 || ::write(to_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
      return "";
    }
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (buffered_.find('\n') == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return "";
      pollfd p{from_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[512];
      const ssize_t n = ::read(from_, chunk, sizeof(chunk));
      if (n <= 0) return "";
      buffered_.append(chunk, static_cast<size_t>(n));
    }
    const size_t end = buffered_.find('\n');
    std::string answer = buffered_.substr(0, end);
    buffered_.erase(0, end + 1);
    return answer;
  }
  // The end of its input: it leaves as it is; its exit status (-1 when it
  // did not end within a minute).
  int Quit() {
    if (to_ >= 0) {
      ::close(to_);
      to_ = -1;
    }
    if (from_ >= 0) {
      ::close(from_);
      from_ = -1;
    }
    for (int i = 0; i < 1200 && pid_ > 0; ++i) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
      }
      std::this_thread::sleep_for(50ms);
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
  std::string buffered_;
};

class SeTaWatchTest : public RunWatchScriptTest {
 protected:
  void StartWatch() {
    ASSERT_NO_FATAL_FAILURE(RunWatchScriptTest::StartWatch(
        VEK_RUN_WATCH, VEK_BUILD_DIR,
        {"--client-ta", std::string(kRivalUuid) + "=" + VEK_SE_RIVAL}));
    // The factory's load provisions the keys; the next load, with the root of
    // trust, serves the clients.
    ASSERT_TRUE(WaitUntil(
        [&] {
          const std::string log = WatchLog();
          const size_t loaded = log.find("StrongBox root of trust state 3");
          return loaded != std::string::npos &&
                 log.find("serving client TAs", loaded) != std::string::npos;
        },
        300s, 200ms))
        << Tail(WatchLog());
  }
};

TEST_F(SeTaWatchTest, ARivalClientCannotReachAnotherClientsChannelAnswerOrApplets) {
  ASSERT_NO_FATAL_FAILURE(StartWatch());
  Session client(VEK_SE_CLIENT_TA, {"session"}, root_.string());
  ASSERT_EQ(client.Ask("open"), "open status=0");
  const std::string opened = client.Ask("xfer 0070000001");
  ASSERT_EQ(opened.rfind("xfer result=0 receive=0 answer=0", 0), 0u) << opened;
  ASSERT_EQ(opened.size(), std::string("xfer result=0 receive=0 answer=019000").size()) << opened;
  // The class byte of its channel (1 to 3).
  const std::string n = opened.substr(opened.size() - 6, 2);
  ASSERT_TRUE(n == "01" || n == "02" || n == "03") << opened;
  EXPECT_EQ(client.Ask("xfer " + n + "A4040007A000000001010100"),
            "xfer result=0 receive=0 answer=9000");
  EXPECT_EQ(client.Ask("xfer " + n + "B0000003C0FFEE"),
            "xfer result=0 receive=0 answer=C0FFEE9000");

  Session rival(VEK_SE_RIVAL, {}, root_.string());
  ASSERT_EQ(rival.Ask("open"), "open status=0");
  // An applet of its own on the basic channel, which nobody held.
  EXPECT_EQ(rival.Ask("xfer 00A4040007A000000001010100"), "xfer result=0 receive=0 answer=9000");
  for (const std::string& attack : std::vector<std::string>{
           "send " + n + "B0000003C0FFEE",            // the client's channel by class byte
           "send " + n + "A4040007A000000001010100",  // a SELECT on it
           "send 007080" + n + "00",                  // closing it from the basic channel
           "send " + n + "70800000",                  // closing it on itself
           "send 00A40400000007A0000000020202",       // the reserved applet, extended Lc
           "send 00A4040009A0000000020202",           // Lc past the data
           "sblock C5",                               // the end of everyone's session
       }) {
    EXPECT_EQ(rival.Ask(attack), attack.substr(0, attack.find(' ')) + " result=17") << attack;
  }
  // The client's answer is the client's: the rival reads nothing and sends
  // nothing while it is pending.
  EXPECT_EQ(client.Ask("send " + n + "B0000003C0FFEE"), "send result=0");
  EXPECT_EQ(rival.Ask("recv"), "recv result=14 answer=");
  EXPECT_EQ(rival.Ask("send 00B0000001AB"), "send result=14");
  EXPECT_EQ(client.Ask("recv"), "recv result=0 answer=C0FFEE9000");
  EXPECT_EQ(rival.Ask("recv"), "recv result=14 answer=");
  // Its own refused SELECT left it no applet; once it selects one again, it
  // is served.
  EXPECT_EQ(rival.Ask("xfer 00B0000001AB"), "xfer result=17 receive=-1 answer=");
  EXPECT_EQ(rival.Ask("xfer 00A4040007A000000001010100"), "xfer result=0 receive=0 answer=9000");
  EXPECT_EQ(rival.Ask("xfer 00B0000001AB"), "xfer result=0 receive=0 answer=AB9000");

  // The rival takes every free channel and the OS-update lock, then goes
  // away holding them.
  for (int i = 0; i < 2; ++i) {
    const std::string more = rival.Ask("xfer 0070000001");
    EXPECT_EQ(more.rfind("xfer result=0 receive=0 answer=0", 0), 0u) << more;
    EXPECT_EQ(more.substr(more.size() - 4), "9000") << more;
  }
  EXPECT_EQ(rival.Ask("xfer 0070000001"), "xfer result=0 receive=0 answer=6A81");
  EXPECT_EQ(rival.Ask("lock 1"), "lock status=0");
  EXPECT_EQ(client.Ask("send " + n + "B0000001AB"), "send result=14");
  EXPECT_EQ(client.Ask("lock 0"), "lock status=14");
  EXPECT_EQ(rival.Quit(), 0);
  // The TEE lets go of what the rival held once it has seen it go.
  std::string answer;
  for (int i = 0; i < 300; ++i) {
    answer = client.Ask("xfer " + n + "B0000002BEEF");
    if (answer != "xfer result=14 receive=-1 answer=") break;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(answer, "xfer result=0 receive=0 answer=BEEF9000");
  // Its two channels were closed on the element: both open again.
  for (int i = 0; i < 2; ++i) {
    const std::string more = client.Ask("xfer 0070000001");
    EXPECT_EQ(more.substr(more.size() - 4), "9000") << more;
  }

  // The basic channel is free again for the next client to select on; the
  // client's own channel still carries its applet.
  Session next(VEK_SE_RIVAL, {}, root_.string());
  ASSERT_EQ(next.Ask("open"), "open status=0");
  EXPECT_EQ(next.Ask("xfer 00A4040007A000000001010100"), "xfer result=0 receive=0 answer=9000");
  EXPECT_EQ(next.Ask("release"), "release status=0");
  EXPECT_EQ(next.Quit(), 0);
  EXPECT_EQ(client.Ask("xfer " + n + "B0000003C0FFEE"),
            "xfer result=0 receive=0 answer=C0FFEE9000");
  EXPECT_EQ(client.Ask("release"), "release status=0");
  EXPECT_EQ(client.Quit(), 0);

  // se_client_ta's one-shot exchange on the basic channel.
  auto [status, output] =
      RunProgram(VEK_SE_CLIENT_TA, "apdu A0000000010101 80B0000003C0FFEE </dev/null");
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("apdu result=0 receive=0 answer=C0FFEE9000"), std::string::npos) << output;
  EXPECT_EQ(WatchLog().find("C0FFEE"), std::string::npos);
}

}  // namespace
}  // namespace vek::e2e
