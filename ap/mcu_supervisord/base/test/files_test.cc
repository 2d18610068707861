// Rotated log files, the never-creating file helpers, DeleteOlderFiles and
// the process utilities, under a test path root.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "android-base/properties.h"
#include "mcu_supervisord/base/file_utils.h"
#include "mcu_supervisord/base/process_utils.h"
#include "mcu_supervisord/base/rotated_log_writer.h"
#include "mcu_supervisord/io_loop/io_loop.h"
#include "supervisor_test_root.h"

namespace mcu_supervisord {
namespace {

using testing::TestRoot;

constexpr char kLog[] = "/data/vendor/log/mcu/debug_log.tag5";

// Only a view, so the text must outlive it. A temporary string passed inside a Write call does,
// since it lives until the full expression ends.
pw::span<const std::byte> Bytes(const std::string& text) {
  return pw::span<const std::byte>(reinterpret_cast<const std::byte*>(text.data()), text.size());
}

std::string Gen(int n) { return std::string(kLog) + "." + std::to_string(n); }

// Seeds the plain file and all six generations, so that both the shift by one and the loss of the
// oldest can be seen.
TEST(RotatedLogWriterTest, RotatesAtCreationAndPastTheLimit) {
  TestRoot root;
  root.Write(kLog, "g0");
  for (int n = 1; n <= 6; ++n) root.Write(Gen(n), "g" + std::to_string(n));

  RotatedLogWriter writer(kLog, 6, 1048576);
  EXPECT_EQ(root.Read(kLog), "");
  EXPECT_EQ(root.Mode(kLog), 0640u);
  EXPECT_EQ(root.Read(Gen(1)), "g0");
  EXPECT_EQ(root.Read(Gen(6)), "g5");  // the old .6 is overwritten

  // One byte below the limit, so nothing moves. The next byte makes the count equal to it, which
  // is enough to rotate, and the plain file is left empty right after that write.
  writer.Write(Bytes(std::string(1048575, 'x')));
  EXPECT_EQ(root.Read(kLog).size(), 1048575u);
  EXPECT_EQ(root.Read(Gen(1)), "g0");
  writer.Write(Bytes("y"));
  EXPECT_EQ(root.Read(kLog), "");
  EXPECT_EQ(root.Read(Gen(1)).size(), 1048576u);
  EXPECT_EQ(root.Read(Gen(2)), "g0");
  EXPECT_EQ(root.Read(Gen(6)), "g4");
  // With 6 rotations the highest rename target is 5 + 1 = 6.
  EXPECT_FALSE(root.Exists(Gen(7)));
}

TEST(RotatedLogWriterTest, FileDeletedFromOutsideIsBackAtTheNextWrite) {
  TestRoot root;
  // The writer creates its file but no folders, so the folder has to exist first.
  root.MakeDir("/data/vendor/log/mcu");
  IoLoop loop;
  const std::string path = "/data/vendor/log/mcu/debug_log.tag10";
  RotatedLogWriter writer(&loop, path, 6, 1048576);
  writer.Write(Bytes("first"));
  ASSERT_EQ(root.Read(path), "first");
  // The writer still holds the deleted file open. Without the watch, the second text would go into
  // that unlinked file and the path would stay missing.
  ASSERT_EQ(unlink(root.Host(path).c_str()), 0);
  loop.PollOnce();  // the watch's notification
  writer.Write(Bytes("second"));
  EXPECT_EQ(root.Read(path), "second");
}

// Fails the first write with a chosen errno and then passes on at most two bytes per call, which
// exercises both the error path and the loop over short writes.
class FailingOnceWriter : public RotatedLogWriter {
 public:
  // The limit is the largest uint32_t, so size causes no rotation here. The base constructor
  // rotates but writes nothing, so error_ can be set after it.
  FailingOnceWriter(int error) : RotatedLogWriter(kLog, 2, 0xFFFFFFFF), error_(error) {}

 protected:
  ssize_t WriteToFd(int fd, pw::span<const std::byte> data) override {
    if (error_ != 0) {
      errno = error_;
      error_ = 0;
      return -1;
    }
    return RotatedLogWriter::WriteToFd(fd, data.first(std::min<size_t>(data.size(), 2)));
  }

 private:
  int error_;
};

TEST(RotatedLogWriterTest, FailedWriteRotatesAndOnlyBadDescriptorRetries) {
  TestRoot root;
  root.MakeDir("/data/vendor/log/mcu");
  {
    // The failure comes before any byte is written, so the retry sends the whole text to the new
    // file, as "he", "ll" and "o".
    FailingOnceWriter writer(EBADF);
    writer.Write(Bytes("hello"));  // written two bytes at a time after the new file
    EXPECT_EQ(root.Read(kLog), "hello");
  }
  {
    // ENOSPC loses the first text but still leaves a fresh file open, which takes the second. The
    // "hello" file was already moved away by this writer's construction.
    FailingOnceWriter writer(ENOSPC);
    writer.Write(Bytes("lost"));
    writer.Write(Bytes("kept"));
    EXPECT_EQ(root.Read(kLog), "kept");
  }
}

TEST(RotatedLogWriterTest, UnopenableFileDropsWrites) {
  TestRoot root;  // no log folder
  // The open fails and the descriptor stays at -1, so Write returns before touching anything.
  RotatedLogWriter writer(kLog, 6, 1048576);
  writer.Write(Bytes("dropped"));
  EXPECT_FALSE(root.Exists(kLog));
}

TEST(FileUtilsTest, ExistingFilesOnly) {
  TestRoot root;
  const std::string node = "/sys/devices/virtual/pellak/pellak_comms/nreset";
  // Cleared so that the ENOENT expected below can only come from this call.
  errno = 0;
  EXPECT_FALSE(WriteStringToExistingFile("1", node, false));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(root.Exists(node));
  root.Write(node, "0");
  // Old and new values are both one byte long, so the overwrite leaves no remainder although the
  // helper does not truncate.
  EXPECT_TRUE(WriteStringToExistingFile("1", node, false));
  std::string value;
  EXPECT_TRUE(ReadStringFromExistingFile(&value, node, false));
  EXPECT_EQ(value, "1");
  // A symbolic link is followed only when asked.
  const std::string link = "/sys/devices/virtual/pellak/pellak_comms/link";
  // The target is a host path, because the kernel resolves the link without knowing of the path
  // root.
  ASSERT_EQ(symlink(root.Host(node).c_str(), root.Host(link).c_str()), 0);
  EXPECT_FALSE(ReadStringFromExistingFile(&value, link, false));
  // O_NOFOLLOW makes open fail with ELOOP when the last path component is a link.
  EXPECT_EQ(errno, ELOOP);
  EXPECT_TRUE(ReadStringFromExistingFile(&value, link, true));
}

TEST(FileUtilsTest, DeleteOlderFilesKeepsTheLastInSortedOrder) {
  TestRoot root;
  std::vector<std::string> names;
  for (int i = 0; i < 12; ++i) {
    char name[64];
    // Two digits keep the name order equal to the number order; unpadded, crash.10 would sort
    // before crash.2.
    std::snprintf(name, sizeof(name), "/data/vendor/log/mcu/crash.%02d", i);
    root.Write(name, "x");
    names.push_back(name);
  }
  root.MakeDir("/data/vendor/log/mcu/crash.dir");  // a directory is never counted
  // The pattern has 13 matches, 12 without the directory, so 12 - 10 = 2 files go. Counting the
  // directory would delete a third.
  DeleteOlderFiles().Run("/data/vendor/log/mcu/crash.*", 10);
  EXPECT_FALSE(root.Exists(names[0]));
  EXPECT_FALSE(root.Exists(names[1]));
  for (int i = 2; i < 12; ++i) EXPECT_TRUE(root.Exists(names[i])) << names[i];
  EXPECT_TRUE(root.Exists("/data/vendor/log/mcu/crash.dir"));
  // Even keep 0, which deletes every regular match, has to cope with an empty result.
  DeleteOlderFiles().Run("/data/vendor/log/mcu/none.*", 0);  // no match: nothing
}

TEST(ProcessUtilsTest, ConsoleCommandStateAndWakeLock) {
  TestRoot root;
  EXPECT_FALSE(SendSablenRpc("PrintStatVars"));  // the node is never created
  EXPECT_FALSE(root.Exists(kMcuConsoleNode));
  root.Write(kMcuConsoleNode, "");
  EXPECT_TRUE(SendSablenRpc("PrintStatVars"));
  EXPECT_EQ(root.Read(kMcuConsoleNode), "PrintStatVars\n");

  ReportVekState(kVekStateBooting);
  EXPECT_EQ(android::base::GetProperty(kVekStateProperty, ""), "booting");
  // 7 has no named constant and shows that any value but 0 is reported as running.
  ReportVekState(7);
  EXPECT_EQ(android::base::GetProperty(kVekStateProperty, ""), "running");

  AcquireWakeLock();
  EXPECT_EQ(root.Read("/sys/power/wake_lock"), "mcu_supervisord\n");
  ReleaseWakeLock();
  EXPECT_EQ(root.Read("/sys/power/wake_lock"), "");
}

TEST(ProcessUtilsTest, McuAvailableByTypeOrDeviceTreeFolder) {
  TestRoot root;
  EXPECT_FALSE(isMcuAvailable());
  // The explicit length is needed because the data starts with a zero byte, where a plain literal
  // would end.
  root.Write("/proc/device-tree/mcu/mcu_type", std::string("\0\0\0\2", 4));
  EXPECT_TRUE(isMcuAvailable());  // type 2, but the folder exists
  // This root has no mcu folder, so the folder check fails, and the value in this other node must
  // not count as the MCU type.
  TestRoot other;
  other.Write("/proc/device-tree/vek,device_type", std::string("\0\0\0\1", 4));
  EXPECT_FALSE(isMcuAvailable());
}

TEST(ProcessUtilsDeathTest, StopMcuDaemonStopsItsServiceAndExitsWithOne) {
  TestRoot root;
  // EXPECT_EXIT runs the call in a child process, so the test itself survives, and matches the
  // text against the child's stderr.
  EXPECT_EXIT(stopMcuDaemon("the MCU is not available."), ::testing::ExitedWithCode(1),
              "Stopping MCU Management Daemon: the MCU is not available.");
  // Set by the child and read by the parent, so this works only with properties kept outside the
  // process's own memory.
  EXPECT_EQ(android::base::GetProperty("ctl.stop", ""), "mcu_supervisord");
}

}  // namespace
}  // namespace mcu_supervisord
