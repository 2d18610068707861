/*
 * Runs InputFFHandle against an in-process device on a socket node under a temporary path root, so
 * searching, uploading, writing and erasing need no input hardware. SocketDevice answers on its
 * own thread and records the requests, which the tests read back afterwards. Tests that wait
 * install a virtual clock, run the search on a second thread and move time only once that thread
 * sleeps. The remaining tests check the effect record and the ioctl request numbers without a
 * device.
 */
#include "sys_utils/inputff.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "cs40l26_sim/ff_socket_wire.h"
#include "hostsim/clock.h"
#include "pathroot/pathroot.h"
#include "pw_chrono_stl/time_source.h"

namespace sys_utils {
namespace {

namespace wire = cs40l26_sim::ff_socket;

// A device on the socket node "/dev/input/eventN": answers its name, gives
// uploads ids from 0, takes erases and writes, and keeps each request.
class SocketDevice {
 public:
  // Binds and listens before the thread starts, so a search may connect as soon as the constructor
  // returns.
  SocketDevice(unsigned index, std::string name, int erase_result = 0)
      : name_(std::move(name)), erase_result_(erase_result) {
    const std::string node = "/dev/input/event" + std::to_string(index);
    vek::pathroot::MakeParentDirs(node);
    path_ = vek::pathroot::Resolve(node);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path_.c_str());
    listener_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    EXPECT_EQ(::listen(listener_, 4), 0);
    thread_ = std::thread([this] { Serve(); });
  }
  // The shutdown makes the blocked accept() fail, which ends Serve(); the descriptor is closed
  // only after the join, while no thread uses it. Handles must be released first: with a client
  // still connected, Serve() sits in recv() and the join waits. The tests declare the device
  // before the handle for that order.
  ~SocketDevice() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
    ::unlink(path_.c_str());
  }

  int name_queries() const { return name_queries_; }
  // Returns a copy, as the server thread may append while the caller reads.
  std::vector<std::vector<uint8_t>> requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  // Serves one client at a time; another connection waits in the backlog until the current client
  // closes.
  void Serve() {
    while (true) {
      const int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      std::vector<uint8_t> request(wire::kMaxDatagram);
      while (true) {
        const ssize_t n = ::recv(client, request.data(), request.size(), 0);
        // The client closed its end, as the search does with each node that does not match; the
        // next accept() takes the next round.
        if (n <= 0) break;
        std::vector<uint8_t> got(request.begin(), request.begin() + n);
        {
          std::lock_guard<std::mutex> lock(mutex_);
          // Stored before the reply goes out, so once a call on the handle has returned, its
          // request is in the list.
          requests_.push_back(got);
        }
        wire::Writer reply;
        switch (static_cast<wire::Op>(got[0])) {
          case wire::Op::kGetName:
            ++name_queries_;
            reply.U32(0);
            // The extra byte sends the terminating zero along with the name.
            reply.Bytes(name_.c_str(), name_.size() + 1);
            break;
          case wire::Op::kUpload:
            reply.U32(0);
            reply.U16(next_id_++);
            break;
          case wire::Op::kErase:
            // Negated as the wire expects: EINVAL (22) goes out as 0xFFFFFFEA and the client turns
            // it back into 22.
            reply.U32(static_cast<uint32_t>(-erase_result_));
            break;
          case wire::Op::kWrite:
            reply.U32(0);
            break;
        }
        ::send(client, reply.bytes.data(), reply.bytes.size(), MSG_NOSIGNAL);
      }
      ::close(client);
    }
  }

  std::string name_;
  int erase_result_;
  std::string path_;
  int listener_ = -1;
  std::atomic<int> name_queries_{0};
  // Used by the server thread alone, so it needs no lock.
  uint16_t next_id_ = 0;
  std::mutex mutex_;
  std::vector<std::vector<uint8_t>> requests_;
  std::thread thread_;
};

constexpr auto kTimeout = std::chrono::seconds(10);

class InputFFTest : public ::testing::Test {
 protected:
  // Moves virtual time by `period` once the search sleeps.
  static void AdvanceWhenWaiting(std::chrono::milliseconds period) {
    // Moving time before the search sleeps would not wake it, as its 500 ms would then start from
    // the later time. A failed ASSERT here leaves this helper, not the calling test.
    ASSERT_TRUE(pw::chrono::stl::WaitForVirtualWaiters(1));
    hostsim::VirtualClock::Get().AdvanceBy(
        hostsim::MicrosToTicks(static_cast<uint64_t>(std::chrono::microseconds(period).count())));
  }

  // A fixture member outlives the locals of the test body, so devices remove their nodes before
  // the root goes.
  vek::pathroot::TempRoot root_{"inputff"};
};

TEST_F(InputFFTest, WaitsForTheNamedDeviceToAppear) {
  // Installed before the search starts, so that its start time already comes from the virtual
  // clock.
  pw::chrono::stl::ScopedVirtualClock virtual_clock;
  SocketDevice other0(0, "gpio-keys");
  SocketDevice other1(1, "touchscreen");
  auto search = std::async(std::launch::async,
                           [] { return InputFFHandle::create("cs40l26_input", kTimeout); });
  // The first round found no match and sleeps; event2 appears meanwhile.
  ASSERT_TRUE(pw::chrono::stl::WaitForVirtualWaiters(1));
  SocketDevice chip(2, "cs40l26_input");
  AdvanceWhenWaiting(std::chrono::milliseconds(500));
  auto handle = search.get();
  ASSERT_TRUE(handle.ok()) << handle.error().ToString();
  EXPECT_EQ(handle.value().path(), "/dev/input/event2");
  // The node did not exist in the first round, so only the second one, at 500 ms, asked it.
  EXPECT_EQ(chip.name_queries(), 1);
  EXPECT_GE(other0.name_queries(), 2);  // asked again each round
}

TEST_F(InputFFTest, FindsANodeBeyondAMissingIndex) {
  // event3 is gone: the search lists event4 all the same.
  SocketDevice other(0, "gpio-keys");
  SocketDevice chip(4, "cs40l26_input");
  // With a time-out of 0 the search never sleeps, so this test needs no virtual clock.
  auto handle = InputFFHandle::create("cs40l26_input", std::chrono::milliseconds(0));
  ASSERT_TRUE(handle.ok()) << handle.error().ToString();
  EXPECT_EQ(handle.value().path(), "/dev/input/event4");
}

TEST_F(InputFFTest, GivesUpAfterTheTimeOut) {
  pw::chrono::stl::ScopedVirtualClock virtual_clock;
  SocketDevice other(0, "gpio-keys");
  const auto start = pw::chrono::SystemClock::now();
  auto search = std::async(std::launch::async,
                           [] { return InputFFHandle::create("cs40l26_input", kTimeout); });
  // Polls without blocking: the test thread must stay free to move the clock.
  const auto done = [&search] {
    return search.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
  };
  // Each round asks event0 its name once, then fails or sleeps 500 ms.
  for (int round = 1;; ++round) {
    while (other.name_queries() < round) std::this_thread::yield();
    while (!done() && pw::chrono::stl::VirtualWaiterCount() == 0) std::this_thread::yield();
    if (done()) break;
    // Half a second is one retry period: 20 steps bring the clock to exactly 10 s, where round 21
    // gives up.
    hostsim::VirtualClock::Get().AdvanceBy(hostsim::kTicksPerSecond / 2);
  }
  auto handle = search.get();
  ASSERT_FALSE(handle.ok());
  EXPECT_EQ(handle.error().ToString(), "Device 'cs40l26_input' not found after 10s");
  // Exact equality holds because only this test moves the clock.
  EXPECT_EQ(pw::chrono::SystemClock::now() - start, kTimeout);
  EXPECT_EQ(other.name_queries(), 21);  // at 0 s, every 500 ms, and at 10 s
}

TEST_F(InputFFTest, ATimeOutOfZeroTriesEachNodeOnce) {
  SocketDevice other0(0, "gpio-keys");
  SocketDevice other1(1, "touchscreen");
  auto handle = InputFFHandle::create("cs40l26_input", std::chrono::milliseconds(0));
  ASSERT_FALSE(handle.ok());
  EXPECT_EQ(handle.error().ToString(), "Device 'cs40l26_input' not found after 0s");
  EXPECT_EQ(other0.name_queries(), 1);
  EXPECT_EQ(other1.name_queries(), 1);
}

TEST(CustomFFEffectTest, FillsACustomPeriodicRecord) {
  CustomFFEffect effect = CustomFFEffect::create({0x1111, -2, 3}, 50);
  const ff_effect& record = effect.effect();
  EXPECT_EQ(record.type, FF_PERIODIC);
  EXPECT_EQ(record.id, -1);
  EXPECT_EQ(record.replay.length, 50);
  EXPECT_EQ(record.replay.delay, 0);
  EXPECT_EQ(record.u.periodic.waveform, FF_CUSTOM);
  EXPECT_EQ(record.u.periodic.custom_len, 3u);
  // The record must point at the effect's own words, not at a copy.
  EXPECT_EQ(record.u.periodic.custom_data, effect.custom_data().data());
  EXPECT_EQ(record.u.periodic.magnitude, 0);
  EXPECT_EQ(record.u.periodic.envelope.fade_level, 0);
  // The pointer follows the words when the effect moves.
  CustomFFEffect moved = std::move(effect);
  EXPECT_EQ(moved.effect().u.periodic.custom_data, moved.custom_data().data());
}

// The bytes as Python's struct reads the host's input_event.
std::string PythonReadsEvent(const std::vector<uint8_t>& bytes, const std::string& file) {
  // The temporary stream closes at the end of the statement, so the bytes are in the file before
  // Python opens it.
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  // "@llHHi" reads native longs for seconds and microseconds, then type, code and value. unpack()
  // rejects input of another length, so the record size is checked as well.
  const std::string command =
      "python3 -c 'import struct,sys; print(struct.unpack(\"@llHHi\", sys.stdin.buffer.read()))' "
      "< " +
      file;
  std::FILE* out = ::popen(command.c_str(), "r");
  if (out == nullptr) return "";
  char line[256] = {};
  const char* got = std::fgets(line, sizeof(line), out);
  ::pclose(out);
  // Python prints nothing to this pipe when it is absent or fails; the empty string then fails the
  // caller's comparison.
  return got ? std::string(line) : "";
}

TEST_F(InputFFTest, UploadsWritesAndErasesOnTheDevice) {
  // Erases are made to fail while the other requests succeed, so one run covers both the results
  // and the error text.
  SocketDevice chip(0, "cs40l26_input", /*erase_result=*/EINVAL);
  auto handle = InputFFHandle::create("cs40l26_input", std::chrono::milliseconds(0));
  ASSERT_TRUE(handle.ok());
  auto id = handle.value().upload(CustomFFEffect::create({1, 2, 3}, 50));
  ASSERT_TRUE(id.ok());
  EXPECT_EQ(id.value(), 0);
  ASSERT_TRUE(handle.value().write(FFEvent::SetGain(100)).ok());
  ASSERT_TRUE(handle.value().write(FFEvent::Play(id.value())).ok());
  auto erased = handle.value().erase(id.value());
  ASSERT_FALSE(erased.ok());
  EXPECT_EQ(erased.error().ToString(), "EVIOCRMFF ioctl failed.: Invalid argument (errno 22)");

  std::vector<std::vector<uint8_t>> requests = chip.requests();
  ASSERT_EQ(requests.size(), 5u);  // name, upload, gain, play, erase
  // Skips the leading operation byte; the rest is the encoded upload.
  wire::Reader upload(requests[1].data() + 1, requests[1].size() - 1);
  auto decoded = wire::DecodeUpload(upload);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->words, (std::vector<int16_t>{1, 2, 3}));
  EXPECT_EQ(decoded->effect.replay.length, 50);
  // The request still carries the unset id; the assigned one comes back only in the reply.
  EXPECT_EQ(decoded->effect.id, -1);

  const std::vector<uint8_t> gain(requests[2].begin() + 1, requests[2].end());
  // 21 is EV_FF (0x15), 96 is FF_GAIN (0x60) and 100 the gain; the time is zero. In the play event
  // below, code 0 is the effect's id and 1 starts it.
  EXPECT_EQ(PythonReadsEvent(gain, root_.path() + "/gain.bin"), "(0, 0, 21, 96, 100)\n");
  const std::vector<uint8_t> play(requests[3].begin() + 1, requests[3].end());
  EXPECT_EQ(PythonReadsEvent(play, root_.path() + "/play.bin"), "(0, 0, 21, 0, 1)\n");
  EXPECT_EQ(FFEvent::Stop(3).ToInputEvent().value, 0);
  EXPECT_EQ(FFEvent::Play(3).ToString(), "Play(3)");
}

TEST_F(InputFFTest, ANodeThatCannotBeOpenedFailsTheSearch) {
  vek::pathroot::MakeParentDirs("/dev/input/event0");
  // A regular file is not a socket, so it takes the open() path, where mode 0 refuses it.
  std::ofstream(vek::pathroot::Resolve("/dev/input/event0")) << "";
  ::chmod(vek::pathroot::Resolve("/dev/input/event0").c_str(), 0);
  auto handle = InputFFHandle::create("cs40l26_input", std::chrono::milliseconds(0));
  ASSERT_FALSE(handle.ok());
  // Root ignores the mode bits: the file then opens and the name ioctl fails on it, so the search
  // still fails but with another message.
  if (::geteuid() != 0) {
    EXPECT_EQ(handle.error().message(), "Failed to open /dev/input/event0");
  }
}

// The device's 32-bit ABI, for which the request numbers are usually
// quoted: its ff_effect is 44 bytes (pointers of 4) and its input_event 16.
struct Periodic32 {
  uint16_t waveform, period;
  int16_t magnitude, offset;
  uint16_t phase;
  uint16_t envelope[4];
  uint32_t custom_len;
  uint32_t custom_data;
};
struct FFEffect32 {
  uint16_t type;
  int16_t id;
  uint16_t direction;
  uint16_t trigger[2];
  uint16_t replay[2];
  // The 14 bytes before it are padded to 16. Periodic32 takes 28: 18 bytes of small fields, 2 of
  // padding and two 4-byte words. That makes 44, or 0x2c.
  alignas(4) Periodic32 periodic;
};
struct InputEvent32 {
  uint32_t seconds, microseconds;
  uint16_t type, code;
  int32_t value;
};

TEST(InputFFAbiTest, RequestNumbersFollowTheRecordSizes) {
  static_assert(sizeof(FFEffect32) == 0x2c);
  static_assert(sizeof(InputEvent32) == 16);
  // Reads from the top as write direction (0x40), size 0x2c, type 'E' (0x45) and number 0x80. The
  // size is part of the number, so a host with 8-byte pointers has a different EVIOCSFF, compared
  // below through its own sizeof.
  EXPECT_EQ(_IOC(_IOC_WRITE, 'E', 0x80, sizeof(FFEffect32)), 0x402c4580u);
  EXPECT_EQ(EVIOCGNAME(256), 0x81004506u);
  EXPECT_EQ(EVIOCRMFF, 0x40044581u);
  // The host's own records and request.
  EXPECT_EQ(EVIOCSFF, _IOC(_IOC_WRITE, 'E', 0x80, sizeof(ff_effect)));
  EXPECT_EQ(EV_FF, 0x15);
  EXPECT_EQ(FF_GAIN, 0x60);
  EXPECT_EQ(FF_PERIODIC, 0x51);
  EXPECT_EQ(FF_CUSTOM, 0x5d);
}

}  // namespace
}  // namespace sys_utils
