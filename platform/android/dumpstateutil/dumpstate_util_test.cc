/*
 * Runs the dump helpers against a temporary path root and a pipe, then compares the text that
 * arrived. The cases cover quoting and path moving, the time limit, files without a final newline,
 * a reader that has gone away and the build type.
 */
#include "dumpstateutil/dumpstate_util.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>

#include "android-base/properties.h"
#include "gtest/gtest.h"
#include "hostsim/clock.h"
#include "pathroot/pathroot.h"
#include "pw_chrono_stl/time_source.h"

namespace android::os::dumpstate {
namespace {

class DumpstateUtilTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The script gets the temporary root as its argument; the tests then name their programs by
    // /vendor/bin paths. The quotes keep a path with blanks in one piece.
    ASSERT_EQ(std::system(("'" VEK_VENDOR_BIN_SCRIPT "' '" + root_.path() + "'").c_str()), 0);
    // Close-on-exec leaves a command with just its copies at descriptors 1 and 2. Nothing reads
    // the pipe while a command runs, so a test's whole output must fit in the pipe's buffer.
    ASSERT_EQ(pipe2(out_, O_CLOEXEC), 0);
  }
  void TearDown() override {
    if (out_[0] >= 0) close(out_[0]);
    if (out_[1] >= 0) close(out_[1]);
  }
  // Closes the write end and returns all that was written.
  std::string Output() {
    // While a write end is open, read waits instead of reporting the end, so this comes before the
    // loop. No more output can be written to the pipe after this call.
    close(out_[1]);
    out_[1] = -1;
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(out_[0], buffer, sizeof(buffer))) > 0) text.append(buffer, n);
    return text;
  }
  void Write(const std::string& path, const std::string& contents) {
    vek::pathroot::MakeParentDirs(path);
    std::ofstream(vek::pathroot::Resolve(path), std::ios::binary) << contents;
  }

  vek::pathroot::TempRoot root_{"dumpstate_util_test"};
  // -1 marks an end that is not open, which TearDown then skips.
  int out_[2] = {-1, -1};
};

TEST_F(DumpstateUtilTest, CommandWritesHeaderOutputAndFailures) {
  Write("/data/vendor/a b", "spaced\n");
  // No shell: the argument with a blank is one file name.
  EXPECT_EQ(RunCommandToFd(out_[1], "CAT", {"/vendor/bin/cat", "/data/vendor/a b"},
                           CommandOptions::WithTimeout(2).Build()),
            0);
  EXPECT_NE(RunCommandToFd(out_[1], "MISSING", {"/vendor/bin/cat", "/data/vendor/none"}), 0);
  EXPECT_EQ(RunCommandToFd(out_[1], "NO PROGRAM", {"/vendor/bin/absent"}), -1);
  const std::string text = Output();
  EXPECT_NE(text.find("------ CAT ------\nspaced\n------ MISSING ------\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("failed: exit status 1"), std::string::npos) << text;
  EXPECT_NE(text.find("------ NO PROGRAM ------\n*** command '/vendor/bin/absent' could not start"),
            std::string::npos)
      << text;
}

TEST_F(DumpstateUtilTest, ScriptWordsNamingDevicePathsStayUnderTheRoot) {
  // The blank and the star in the name would break the script if moving the paths disturbed its
  // quoting.
  Write("/sys/class/extcon/a b*/state", "on\n");
  Write("/data/vendor/x", "data\n");
  RunCommandToFd(out_[1], "S",
                 {"/vendor/bin/sh", "-c",
                  "cd /sys/class/extcon; for d in *; do echo \"$d:$(cat \"$d/state\")\"; done; "
                  "cat /data/vendor/x;[[ -n x ]] && echo ok; mkdir -p /dev/made"});
  const std::string text = Output();
  // The "data" line shows that a path directly followed by ';' is still found.
  EXPECT_NE(text.find("a b*:on\ndata\nok\n"), std::string::npos) << text;
  EXPECT_EQ(access(vek::pathroot::Resolve("/dev/made").c_str(), F_OK), 0);
  // The directory must appear under the root and not in the host's own /dev.
  EXPECT_NE(access("/dev/made", F_OK), 0);
}

TEST(RootedCommandTest, OnlyWordsThatNameDevicePathsMove) {
  vek::pathroot::ScopedRoot root("/r");
  using vek::dumpstateutil::RootedCommand;
  // "rel/data/" and "a/dev/" contain a device prefix but do not start with it, so they stay.
  EXPECT_EQ(
      RootedCommand({"/vendor/bin/cp", "-r", "/data/x", "rel/data/", "a/dev/"}),
      (std::vector<std::string>{"/r/vendor/bin/cp", "-r", "/r/data/x", "rel/data/", "a/dev/"}));
  // Paths here follow a blank, '=', a quote and '>'. The one inside "x/sys/y" stays, as does
  // "/dev/null", but "/dev/nullx" moves.
  EXPECT_EQ(
      RootedCommand({"/vendor/bin/sh", "-c",
                     "cd /d/s; for f in `ls /proc/x*`;do a=/mnt/b;"
                     " echo x/sys/y \"/dev/z\" 2>/dev/null >/dev/nullx; done"})[2],
      "cd /r/d/s; for f in `ls /r/proc/x*`;do a=/r/mnt/b; echo x/sys/y \"/r/dev/z\" 2>/dev/null "
      ">/r/dev/nullx; done");
  // A root a shell would read as code never reaches a script.
  vek::pathroot::ScopedRoot odd("/tmp/a;rm -rf ~");
  EXPECT_TRUE(RootedCommand({"/vendor/bin/sh", "-c", "cat /data/x"}).empty());
  // Without a shell the same root is just part of a file name, so it is accepted.
  EXPECT_EQ(RootedCommand({"/vendor/bin/cat", "/data/x"})[1], "/tmp/a;rm -rf ~/data/x");
}

TEST_F(DumpstateUtilTest, TimeOutKillsTheCommandOnTheVirtualClock) {
  pw::chrono::stl::ScopedVirtualClock virtual_clock;
  auto run = std::async(std::launch::async, [&] {
    return RunCommandToFd(out_[1], "SLOW", {"/vendor/bin/sh", "-c", "echo started; sleep 600"},
                          CommandOptions::WithTimeout(3).Build());
  });
  // The command must already be waiting on its deadline; advancing the clock earlier would push
  // the deadline back and the later steps would fall short of it.
  ASSERT_TRUE(pw::chrono::stl::WaitForVirtualWaiters(1, std::chrono::seconds(60)));
  hostsim::VirtualClock::Get().AdvanceBy(32768 * 2);
  // Two of the three seconds have passed on the virtual clock, so the call must still be waiting;
  // the 200 ms here are real time.
  EXPECT_EQ(run.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  hostsim::VirtualClock::Get().AdvanceBy(32768 * 1);
  ASSERT_EQ(run.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(run.get(), -1);
  // This also shows that the whole group was killed: a surviving sleep would hold the write end
  // open and keep Output waiting.
  const std::string text = Output();
  EXPECT_NE(text.find("timed out after 3 s, killed"), std::string::npos) << text;
}

TEST_F(DumpstateUtilTest, FileDumpAndMissingFile) {
  // No final newline, yet the expected text has one before the next header.
  Write("/proc/interrupts", "CPU0\n 1: 5");
  EXPECT_EQ(DumpFileToFd(out_[1], "INTERRUPTS", "/proc/interrupts"), 0);
  // An empty path is reported as a missing file, with nothing between "*** " and the colon.
  EXPECT_EQ(DumpFileToFd(out_[1], "Touch Stats", ""), -1);
  EXPECT_EQ(DumpFileToFd(out_[1], "Gone", "/sys/none"), -1);
  EXPECT_EQ(
      Output(),
      "------ INTERRUPTS ------\nCPU0\n 1: 5\n------ Touch Stats ------\n*** : No such file or "
      "directory\n------ Gone ------\n*** /sys/none: No such file or directory\n");
}

TEST_F(DumpstateUtilTest, GoneReaderIsAFailedWriteNotASignal) {
  // With the read end closed, the first write fails with EPIPE, hence the count of 0.
  close(out_[0]);
  out_[0] = -1;
  const char data[10] = {};
  EXPECT_EQ(vek::dumpstateutil::WriteFully(out_[1], data, sizeof(data)), 0);
  EXPECT_EQ(errno, EPIPE);
  // Fails at the header already, before the file is looked for.
  EXPECT_EQ(DumpFileToFd(out_[1], "X", "/none"), -1);
  sigset_t pending;
  sigpending(&pending);
  // A SIGPIPE left pending would mean that WriteFully did not take back the one it caused.
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

TEST_F(DumpstateUtilTest, UserBuildIsAskedEachTime) {
  EXPECT_FALSE(PropertiesHelper::IsUserBuild());
  // Changed between two calls in one process, so an answer kept from the first would fail the
  // second.
  android::base::SetProperty("ro.build.type", "user");
  EXPECT_TRUE(PropertiesHelper::IsUserBuild());
}

}  // namespace
}  // namespace android::os::dumpstate
