/*
 * Checks how paths resolve under explicit, environment and temporary roots, and that the open
 * calls reach the files and sockets there. The root and the environment are shared by the whole
 * process, so the tests set roots through scope objects or undo their changes. The last test runs
 * its body in a child process, as that body has to exit.
 */
#include "pathroot/pathroot.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "gtest/gtest.h"

namespace {

TEST(PathRoot, AbsolutePathsMoveUnderTheRootRelativeOnesStay) {
  // The trailing slash is deliberate: the result must not contain a double slash.
  vek::pathroot::ScopedRoot root("/tmp/simroot/");
  EXPECT_EQ(vek::pathroot::Resolve("/dev/pellak_bt"), "/tmp/simroot/dev/pellak_bt");
  EXPECT_EQ(vek::pathroot::Resolve("relative/file"), "relative/file");
  EXPECT_EQ(vek::pathroot::Resolve(""), "");
}

TEST(PathRoot, EnvironmentRootAppliesWhenNoneIsSet) {
  // An explicit root would win over the environment, so it is cleared first.
  vek::pathroot::SetRoot("");
  setenv("VEK_SIM_ROOT", "/srv/watch", 1);
  EXPECT_EQ(vek::pathroot::Resolve("/data/vendor/log/mcu/x"), "/srv/watch/data/vendor/log/mcu/x");
  {
    vek::pathroot::ScopedRoot root("/other");
    EXPECT_EQ(vek::pathroot::Resolve("/sys/a"), "/other/sys/a");
  }
  // Undone here, or the variable would be the root for later tests in this process.
  unsetenv("VEK_SIM_ROOT");
  EXPECT_EQ(vek::pathroot::Resolve("/sys/a"), "/sys/a");
}

TEST(PathRoot, OpensFilesUnderTheRoot) {
  auto dir = std::filesystem::temp_directory_path() / "pathroot_test";
  // Clears what an interrupted earlier run may have left, as the folder name is fixed.
  std::filesystem::remove_all(dir);
  vek::pathroot::ScopedRoot root(dir.string());
  // O_CREAT makes the file but not its folders, so they have to exist first.
  ASSERT_TRUE(vek::pathroot::MakeParentDirs("/data/vendor/test/file"));
  int fd = vek::pathroot::Open("/data/vendor/test/file", O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "x", 1), 1);
  close(fd);
  EXPECT_TRUE(std::filesystem::exists(dir / "data/vendor/test/file"));
  std::FILE* f = vek::pathroot::FOpen("/data/vendor/test/file", "r");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::fgetc(f), 'x');
  std::fclose(f);
  std::filesystem::remove_all(dir);
}

// A device node that is a driver stand-in's socket: connected while served,
// absent (ENOENT) while nobody listens; a file node opens as a file.
TEST(PathRoot, OpenNodeConnectsSocketNodesAndOpensFiles) {
  vek::pathroot::TempRoot root("pathroot_node_");
  ASSERT_TRUE(vek::pathroot::MakeParentDirs("/dev/channel"));
  const std::string host = vek::pathroot::Resolve("/dev/channel");
  const int server = socket(AF_UNIX, SOCK_SEQPACKET, 0);
  ASSERT_GE(server, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, host.c_str(), sizeof(address.sun_path) - 1);
  ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  // With a listen queue the client's connect completes before accept is called, so one thread can
  // play both ends.
  ASSERT_EQ(listen(server, 1), 0);

  const int client = vek::pathroot::OpenNode("/dev/channel", O_RDWR | O_NONBLOCK);
  ASSERT_GE(client, 0) << std::strerror(errno);
  const int accepted = accept(server, nullptr, nullptr);
  ASSERT_GE(accepted, 0);
  ASSERT_EQ(write(client, "abc", 3), 3);
  ASSERT_EQ(write(client, "de", 2), 2);
  char packet[8] = {};
  // The buffer has room for both writes; a stream socket could return all 5 bytes at once.
  EXPECT_EQ(read(accepted, packet, sizeof(packet)), 3);  // packets keep their bounds
  EXPECT_EQ(read(accepted, packet, sizeof(packet)), 2);
  EXPECT_NE(fcntl(client, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_NE(fcntl(client, F_GETFD) & FD_CLOEXEC, 0);
  close(accepted);
  close(client);
  close(server);

  // Reset so that the ENOENT checked below must come from this call.
  errno = 0;
  // Closing the server leaves its socket file behind. stat still finds a socket, connect is
  // refused, and OpenNode reports that as ENOENT.
  EXPECT_LT(vek::pathroot::OpenNode("/dev/channel", O_RDWR), 0);  // the socket, unserved
  EXPECT_EQ(errno, ENOENT);
  // The socket file has to go before a regular file can be made at the same path.
  unlink(host.c_str());

  std::FILE* f = vek::pathroot::FOpen("/dev/channel", "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  const int file = vek::pathroot::OpenNode("/dev/channel", O_RDONLY);
  ASSERT_GE(file, 0);
  EXPECT_NE(fcntl(file, F_GETFD) & FD_CLOEXEC, 0);
  close(file);
}

TEST(PathRoot, TempRootIsTheRootForItsScopeAndIsRemovedAfter) {
  // An outer root shows that TempRoot puts back the root it found, rather than just clearing its
  // own.
  vek::pathroot::ScopedRoot outer("/outer");
  std::string folder;
  {
    vek::pathroot::TempRoot root("pathroot_test_");
    folder = root.path();
    EXPECT_EQ(vek::pathroot::Root(), folder);
    EXPECT_NE(folder.find("pathroot_test_"), std::string::npos);
    ASSERT_TRUE(vek::pathroot::MakeParentDirs("/data/vendor/x/file"));
    std::FILE* f = vek::pathroot::FOpen("/data/vendor/x/file", "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_EQ(vek::pathroot::Root(), "/outer");
}

// A thread of the process (a Binder pool thread answering a death notice) may
// still resolve a path while the process exits and its statics go away.
TEST(PathRootDeathTest, PathsStillResolveWhileTheProcessExits) {
  // In this style the child starts the test program afresh and runs only this test, rather than
  // continuing from a fork of the parent.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The root is too long for the string's inline buffer, so it lives on the heap, where a read
  // after destruction is likelier to show. Exit code 0 means no thread crashed or aborted the
  // child.
  EXPECT_EXIT(
      {
        vek::pathroot::SetRoot("/a/root/long/enough/to/live/on/the/heap");
        static std::atomic<int> started{0};
        for (int i = 0; i < 4; ++i) {
          // Detached, so nothing joins the threads and they go on resolving while std::exit
          // destroys the statics. The wait for `started` below makes sure all four are running by
          // then.
          std::thread([] {
            ++started;
            for (;;) {
              if (vek::pathroot::Resolve("/data/x").empty()) std::abort();
            }
          }).detach();
        }
        while (started < 4) {
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
