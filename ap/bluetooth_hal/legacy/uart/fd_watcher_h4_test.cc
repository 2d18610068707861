// The fd watcher on pipes and the H4 framing on socket pairs, the way the
// shim uses them: the watcher's thread reads the descriptor through
// `H4Protocol::OnDataReady`.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "android/log_capture.h"
#include "bluetooth_hal/legacy/uart/async_fd_watcher.h"
#include "bluetooth_hal/legacy/uart/h4_protocol.h"
#include "bluetooth_hal/testing/virtual_time.h"

namespace {
// The next writev on this descriptor writes at most this many bytes.
std::atomic<int> cut_fd{-1};
// A test stores `cut_after` first and `cut_fd` last: once the descriptor matches, the limit is
// taken as it stands.
std::atomic<size_t> cut_after{0};
}  // namespace

// Interposes the C library's writev so a test can cut one write short, as a
// busy UART does.
extern "C" ssize_t writev(int fd, const struct iovec* iov, int count) {
  using Real = ssize_t (*)(int, const struct iovec*, int);
  // RTLD_NEXT finds the next `writev` in the search order after this one; calling `writev` by name
  // here would recurse.
  static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "writev"));
  if (fd == cut_fd.load() && count > 0) {
    // Disarmed before the write, so the caller's retry with the remaining bytes passes through
    // whole.
    cut_fd = -1;
    const size_t limit = cut_after.load();
    std::vector<iovec> pieces;
    // Copies the leading pieces up to the limit and leaves the caller's array alone. With a limit
    // of 3 and pieces of 1 and 10 bytes, the copies have 1 and 2 bytes.
    size_t left = limit;
    for (int i = 0; i < count && left > 0; ++i) {
      const size_t take = std::min(left, iov[i].iov_len);
      pieces.push_back({iov[i].iov_base, take});
      left -= take;
    }
    return real(fd, pieces.data(), static_cast<int>(pieces.size()));
  }
  return real(fd, iov, count);
}

namespace android::hardware::bluetooth {
namespace {

using bluetooth_hal::testing::Eventually;
using Octets = std::vector<uint8_t>;

// Owns both ends, so a copy would close them twice. Tests declare it after the watcher and it is
// therefore destroyed first, which is why they stop the watcher before they return.
struct Pipe {
  Pipe() { EXPECT_EQ(pipe(fds), 0); }
  ~Pipe() {
    close(fds[0]);
    close(fds[1]);
  }
  void Put(char byte) const { ASSERT_EQ(write(fds[1], &byte, 1), 1); }
  int fds[2];
};

TEST(AsyncFdWatcherTest, SecondReaderReplacesTheFirstOnOneThread) {
  async::AsyncFdWatcher watcher;
  Pipe pipe;
  std::atomic<int> first{0};
  std::atomic<int> second{0};
  // The byte has to be taken out: a descriptor with unread data stays readable, and the reader
  // would be called again and push its counter past 1.
  auto consume = [](int fd) {
    char byte;
    (void)!read(fd, &byte, 1);
  };
  ASSERT_EQ(watcher.WatchFdForNonBlockingReads(pipe.fds[0],
                                               [&](int fd) {
                                                 // Reading before counting means that 'a' has left
                                                 // the pipe once `first` is 1, so the second reader
                                                 // cannot receive it.
                                                 consume(fd);
                                                 ++first;
                                               }),
            0);
  pipe.Put('a');
  ASSERT_TRUE(Eventually([&] { return first == 1; }));
  ASSERT_EQ(watcher.WatchFdForNonBlockingReads(pipe.fds[0],
                                               [&](int fd) {
                                                 consume(fd);
                                                 ++second;
                                               }),
            0);
  pipe.Put('b');
  ASSERT_TRUE(Eventually([&] { return second == 1; }));
  // Still 1 after 'b' arrived: the replaced reader was not called again.
  EXPECT_EQ(first, 1);
  EXPECT_EQ(watcher.StopWatchingFileDescriptors(), 0);
  EXPECT_EQ(watcher.StopWatchingFileDescriptors(), 0) << "a second stop is harmless";
}

TEST(AsyncFdWatcherTest, RegistrationAfterStopStartsANewThread) {
  async::AsyncFdWatcher watcher;
  Pipe pipe;
  std::mutex mutex;
  // Whether each call ran on a thread that had not called a reader before
  // (thread ids are reused after a join, thread-local storage is not).
  std::vector<bool> threads;
  auto reader = [&](int fd) {
    // One flag per thread, so a thread's first call records true and its later calls false. Two
    // bytes read on one thread would give {true, false}; the test wants {true, true}.
    static thread_local bool seen = false;
    char byte;
    (void)!read(fd, &byte, 1);
    std::lock_guard lock(mutex);
    threads.push_back(!seen);
    seen = true;
  };
  auto count = [&] {
    std::lock_guard lock(mutex);
    return threads.size();
  };
  ASSERT_EQ(watcher.WatchFdForNonBlockingReads(pipe.fds[0], reader), 0);
  pipe.Put('a');
  ASSERT_TRUE(Eventually([&] { return count() == 1; }));
  watcher.StopWatchingFileDescriptors();
  pipe.Put('b');  // nobody watches now: stays in the pipe
  // The byte 'b' is already waiting, so the new registration has to notice it without a further
  // write.
  ASSERT_EQ(watcher.WatchFdForNonBlockingReads(pipe.fds[0], reader), 0);
  ASSERT_TRUE(Eventually([&] { return count() == 2; }));
  // Stays locked across the final stop. Both bytes are consumed by then, so no reader call is
  // waiting for this mutex.
  std::lock_guard lock(mutex);
  EXPECT_TRUE(threads[0]);
  EXPECT_TRUE(threads[1]) << "the reader after the stop runs on a new thread";
  watcher.StopWatchingFileDescriptors();
}

// select() cannot watch a descriptor at or above FD_SETSIZE (FD_SET would
// write past its set): such a descriptor, and a negative one, are refused.
TEST(AsyncFdWatcherTest, DescriptorsSelectCannotWatchAreRefused) {
  struct rlimit limit;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  // An unprivileged process cannot raise its soft limit above the hard one, and the test needs
  // room for one descriptor past the set.
  if (limit.rlim_max <= FD_SETSIZE) GTEST_SKIP() << "no descriptor above FD_SETSIZE here";
  // The limit is one more than the highest number allowed. With FD_SETSIZE at 1024 it becomes
  // 1025, which makes descriptor 1024 possible. The hard limit is kept so that the old soft limit
  // can be restored.
  const struct rlimit raised = {FD_SETSIZE + 1, limit.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &raised), 0);
  Pipe pipe;
  ASSERT_EQ(dup2(pipe.fds[0], FD_SETSIZE), FD_SETSIZE);
  async::AsyncFdWatcher watcher;
  EXPECT_EQ(watcher.WatchFdForNonBlockingReads(FD_SETSIZE, [](int) {}), -1);
  EXPECT_EQ(watcher.WatchFdForNonBlockingReads(-1, [](int) {}), -1);
  close(FD_SETSIZE);
  // The limit belongs to the whole process and would carry over into later tests.
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
}

// The controller's end of a UART, the HAL's end read by the watcher.
class H4Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
    // Built before the watch starts, because the watcher's thread uses `h4_` at once. The numbers
    // follow the constructor's order of event, ACL, SCO and ISO, and equal the type bytes on the
    // wire.
    h4_ = std::make_unique<hci::H4Protocol>(
        fds_[0], Collect(4), Collect(2), Collect(3), Collect(5),
        hci::H4Protocol::Hooks{[] { return true; },
                               [this](uint8_t code, const std::string& text) {
                                 std::lock_guard lock(mutex_);
                                 exceptions_.push_back(std::to_string(code) + " " + text);
                               }});
    ASSERT_EQ(
        watcher_.WatchFdForNonBlockingReads(fds_[0], [this](int fd) { h4_->OnDataReady(fd); }), 0);
  }
  void TearDown() override {
    // Stopped before the descriptors are closed, so that the thread does not go on watching closed
    // or reused numbers.
    watcher_.StopWatchingFileDescriptors();
    close(fds_[0]);
    close(fds_[1]);
  }
  hci::H4PacketCallback Collect(int type) {
    return [this, type](const Octets& packet) {
      std::lock_guard lock(mutex_);
      // Keeps a copy: `packet` refers to the packetizer's own buffer, which the next packet
      // overwrites.
      received_.push_back({type, packet});
    };
  }
  // Writes `bytes` as one read's worth and waits until the reader took it.
  void Controller(const Octets& bytes) {
    ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // Without this wait a stream socket could merge two calls into one read. An empty socket means
    // the bytes were read, not that they were parsed, so tests still wait for the packets
    // themselves.
    ASSERT_TRUE(Eventually([&] {
      int pending = 0;
      return ioctl_pending(fds_[0], pending) && pending == 0;
    }));
  }
  static bool ioctl_pending(int fd, int& pending) {
    Octets probe(1);
    // Peeking leaves the byte for the watcher. `pending` becomes 1 or 0, not a byte count, and an
    // empty socket or an error gives 0.
    const ssize_t n = recv(fd, probe.data(), 1, MSG_PEEK | MSG_DONTWAIT);
    pending = n > 0 ? 1 : 0;
    return true;
  }
  std::vector<std::pair<int, Octets>> Received() {
    std::lock_guard lock(mutex_);
    return received_;
  }
  std::vector<std::string> Exceptions() {
    std::lock_guard lock(mutex_);
    return exceptions_;
  }

  int fds_[2] = {-1, -1};
  std::unique_ptr<hci::H4Protocol> h4_;
  async::AsyncFdWatcher watcher_;
  // Declared after `watcher_`, so this mutex and the two lists are destroyed before it; the stop
  // in `TearDown` has to come first.
  std::mutex mutex_;
  std::vector<std::pair<int, Octets>> received_;
  std::vector<std::string> exceptions_;
};

TEST_F(H4Test, TwoEventsInOneReadArriveInOrder) {
  // Two events of 7 bytes: the type 04, a code, the length 4 and four payload bytes. Delivered
  // packets lack the type byte and have 6.
  Controller({0x04, 0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00, 0x04, 0x0F, 0x04, 0x00, 0x01, 0x01, 0x04});
  ASSERT_TRUE(Eventually([&] { return Received().size() == 2; }));
  const auto got = Received();
  EXPECT_EQ(got[0], (std::pair<int, Octets>{4, {0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00}}));
  EXPECT_EQ(got[1], (std::pair<int, Octets>{4, {0x0F, 0x04, 0x00, 0x01, 0x01, 0x04}}));
}

TEST_F(H4Test, EventSplitOverThreeReadsArrivesOnce) {
  Controller({0x04});
  // Completes the preamble 0E 04 and brings one payload byte of four, so nothing may be delivered
  // yet.
  Controller({0x0E, 0x04, 0x01});
  EXPECT_TRUE(Received().empty());
  Controller({0x03, 0x0C, 0x00});
  ASSERT_TRUE(Eventually([&] { return Received().size() == 1; }));
  EXPECT_EQ(Received()[0], (std::pair<int, Octets>{4, {0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00}}));
}

TEST_F(H4Test, PacketTypesAndLengths) {
  // ISO: 14-bit length from 0x10 0x41 is 0x110 (the top two bits ignored).
  Octets iso = {0x05, 0x01, 0x00, 0x10, 0x41};
  // One type byte, four of preamble and 272 of payload. The delivered size checked below is one
  // less, without the type.
  iso.resize(5 + 0x110, 0xAB);
  Controller(iso);
  // ACL with a 16-bit length, SCO with an 8-bit one, an event with none.
  Octets acl = {0x02, 0x40, 0x20, 0x00, 0x01};
  acl.resize(5 + 0x100, 0x11);
  Controller(acl);
  // The SCO packet's length byte 02 covers 55 66. The event 13 00 ends the read with no payload
  // byte to follow, so its delivery depends on the zero-length call after the parsing loop.
  Controller({0x03, 0x01, 0x00, 0x02, 0x55, 0x66, 0x04, 0x13, 0x00});
  ASSERT_TRUE(Eventually([&] { return Received().size() == 4; }));
  const auto got = Received();
  EXPECT_EQ(got[0].first, 5);
  EXPECT_EQ(got[0].second.size(), 4u + 0x110);
  EXPECT_EQ(got[1].first, 2);
  EXPECT_EQ(got[1].second.size(), 4u + 0x100);
  EXPECT_EQ(got[2], (std::pair<int, Octets>{3, {0x01, 0x00, 0x02, 0x55, 0x66}}));
  EXPECT_EQ(got[3], (std::pair<int, Octets>{4, {0x13, 0x00}})) << "an empty payload ends a read";
}

TEST_F(H4Test, CommandTypeFromTheControllerIsATransportException) {
  Controller({0x01, 0x03, 0x0C, 0x00});
  ASSERT_TRUE(Eventually([&] { return Exceptions().size() == 1; }));
  // The input has four bytes; the last three 00 are the zero filling of the seven-byte dump.
  EXPECT_EQ(Exceptions()[0],
            "131 Host Received Unimplemented Packet Type: 1, bytes_read: 4, packet: 01, 03, 0c, "
            "00, 00, 00, 00");
  EXPECT_TRUE(Received().empty());
}

TEST_F(H4Test, WriteCutShortIsCompleted) {
  vek::android_log::ScopedCapture capture;
  const Octets command = {0x03, 0x0C, 0x07, 1, 2, 3, 4, 5, 6, 7};
  cut_after = 3;
  cut_fd = fds_[0];
  // The count includes the type byte: 1 + 10 = 11. The cut falls inside the second piece, after
  // the type and two command bytes.
  EXPECT_EQ(h4_->Send(1, command.data(), command.size()), 11u);
  EXPECT_TRUE(capture.Contains("Send: 3/11 bytes written - retrying remaining 8 bytes"));
  Octets wire(11);
  // MSG_WAITALL joins the 3 and 8 bytes of the two writes; a type byte sent twice or a lost byte
  // would show in the comparison.
  ASSERT_EQ(recv(fds_[1], wire.data(), wire.size(), MSG_WAITALL), 11);
  Octets expected = {0x01};
  expected.insert(expected.end(), command.begin(), command.end());
  EXPECT_EQ(wire, expected);
}

TEST(H4EndOfFileTest, ClosedUartBacksOffFiveSeconds) {
  vek::android_log::ScopedCapture capture;
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  close(fds[1]);
  hci::H4Protocol h4(fds[0], nullptr, nullptr, nullptr, nullptr);
  std::atomic_bool done{false};
  // Needs its own thread, as the call blocks until this test moves the virtual clock.
  std::thread reader([&] {
    h4.OnDataReady(fds[0]);
    done = true;
  });
  ASSERT_TRUE(
      Eventually([&] { return capture.Contains("Unexpected EOF reading the packet type!"); }));
  // Lets the reader reach its pause (real time; virtual time stands still).
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // One millisecond short of the 5000 ms pause, so the reader must still be waiting; the next step
  // releases it.
  bluetooth_hal::testing::AdvanceMs(4999);
  EXPECT_FALSE(done);
  bluetooth_hal::testing::AdvanceMs(1);
  reader.join();
  EXPECT_TRUE(done);
  close(fds[0]);
}

}  // namespace
}  // namespace android::hardware::bluetooth
