// The host back end's printed lines: whole and in order when several
// processes append to one output file, as the simulated watch's do.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "gtest/gtest.h"
#include "pw_log/host_sink.h"

namespace {

class PrintLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (std::filesystem::temp_directory_path() /
             ("pw_log_host_test_" + std::to_string(::getpid()) + ".log"))
                .string();
    std::filesystem::remove(path_);
  }
  void TearDown() override { std::filesystem::remove(path_); }

  // Runs `body` in a child whose standard output appends to the file, once
  // the gate opens (see Open).
  pid_t Child(void (*body)()) {
    if (gate_[0] < 0 && ::pipe(gate_) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0) ::_exit(2);
      ::close(gate_[1]);
      char byte;
      while (::read(gate_[0], &byte, 1) > 0) {
      }
      body();
      std::fflush(stdout);
      ::_exit(0);
    }
    return pid;
  }
  // Lets the children started so far run, all at once.
  void Open() {
    ::close(gate_[0]);
    ::close(gate_[1]);
  }
  static bool Exited(pid_t pid) {
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  std::string Text() const {
    std::ifstream in(path_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string path_;
  int gate_[2] = {-1, -1};
};

TEST_F(PrintLineTest, ALineFollowsWhatStdioStillHeldWithOrWithoutAModule) {
  const pid_t child = Child([] {
    std::printf("held ");
    pw::log_host::PrintLine("INF", "SIM", "Task created: adsp (priority 8)");
    pw::log_host::PrintLine("WRN", "", "no module");
    pw::log_host::PrintLine("ERR", "GNSS", "");
  });
  Open();
  ASSERT_TRUE(Exited(child));
  EXPECT_EQ(Text(), "held INF [SIM] Task created: adsp (priority 8)\nWRN no module\nERR [GNSS] \n");
}

// Thousands of long lines from two processes at once, one of them with
// lines of its own still in stdio's buffer when it starts: each line comes
// out whole, as printed.
TEST_F(PrintLineTest, TwoProcessesPrintingAtOnceCutIntoNoLine) {
  constexpr int kLines = 3000;
  const pid_t a = Child([] {
    for (int i = 0; i < 20; ++i) std::printf("INF [STDIO] %s\n", std::string(100, 's').c_str());
    const std::string message(300, 'a');
    for (int i = 0; i < kLines; ++i) pw::log_host::PrintLine("INF", "MOD", message);
  });
  const pid_t b = Child([] {
    const std::string message(300, 'b');
    for (int i = 0; i < kLines; ++i) pw::log_host::PrintLine("INF", "MOD", message);
  });
  Open();
  ASSERT_TRUE(Exited(a));
  ASSERT_TRUE(Exited(b));
  std::istringstream lines(Text());
  int counts[3] = {0, 0, 0};
  std::string line;
  while (std::getline(lines, line)) {
    if (line == "INF [STDIO] " + std::string(100, 's')) {
      ++counts[0];
    } else if (line == "INF [MOD] " + std::string(300, 'a')) {
      ++counts[1];
    } else if (line == "INF [MOD] " + std::string(300, 'b')) {
      ++counts[2];
    } else {
      ADD_FAILURE() << "a cut line: " << line.substr(0, 80);
      break;
    }
  }
  EXPECT_EQ(counts[0], 20);
  EXPECT_EQ(counts[1], kLines);
  EXPECT_EQ(counts[2], kLines);
}

}  // namespace
