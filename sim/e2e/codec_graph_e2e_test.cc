// vtgraph_demo as a program of its own: 30 frames through source, invert and
// sink with their checksums; a frame's DMA-BUF descriptor handed to this test
// process over a Unix socket and read here; the back-pressure of a sink
// holding its works; the lifecycle trace of log mask "1f".

#include <android-base/properties.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "e2e_processes.h"

namespace vek::e2e {
namespace {

constexpr char kSocket[] = "/dev/socket/vtgraph_demo";
constexpr uint64_t kSharedFrame = 7;

class CodecGraphE2eTest : public SimulatedWatchTest {
 protected:
  // Connects to the demo's socket once it listens; -1 after 20 s.
  static int ConnectDemo();
};

int CodecGraphE2eTest::ConnectDemo() {
  const std::string path = pathroot::Resolve(kSocket);
  int fd = -1;
  WaitUntil(
      [&] {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) return true;
        ::close(fd);
        fd = -1;
        return false;
      },
      std::chrono::seconds(20), std::chrono::milliseconds(10));
  return fd;
}

TEST_F(CodecGraphE2eTest, FramesArriveIntactAndAPeerReadsASharedFrame) {
  ASSERT_TRUE(android::base::SetProperty("vendor.ovtest.log.msg", "1f"));
  std::pair<int, std::string> result;
  std::thread demo([&] {
    result = RunProgram(VTGRAPH_DEMO,
                        std::string("--share ") + kSocket + " " + std::to_string(kSharedFrame));
  });

  const int peer = ConnectDemo();
  ASSERT_GE(peer, 0);
  struct {
    uint64_t frame;
    uint32_t size;
  } header{};
  iovec iov{&header, sizeof(header)};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &iov;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof(control);
  const ssize_t got = ::recvmsg(peer, &message, MSG_CMSG_CLOEXEC);
  demo.join();
  ::close(peer);
  ASSERT_EQ(got, static_cast<ssize_t>(sizeof(header))) << result.second;
  cmsghdr* cmsg = CMSG_FIRSTHDR(&message);
  ASSERT_NE(cmsg, nullptr);
  ASSERT_EQ(cmsg->cmsg_type, SCM_RIGHTS);
  int frameFd = -1;
  std::memcpy(&frameFd, CMSG_DATA(cmsg), sizeof(frameFd));
  EXPECT_EQ(header.frame, kSharedFrame);
  ASSERT_GT(header.size, 0u);

  // The inverted frame as the sink saw it: byte i is ~(7 i + 13 n).
  void* mapped = ::mmap(nullptr, header.size, PROT_READ, MAP_SHARED, frameFd, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  const auto* bytes = static_cast<const uint8_t*>(mapped);
  size_t wrong = 0;
  for (size_t i = 0; i < header.size; i++) {
    if (bytes[i] != static_cast<uint8_t>(~(i * 7 + kSharedFrame * 13))) wrong++;
  }
  EXPECT_EQ(wrong, 0u);
  ::munmap(mapped, header.size);
  ::close(frameFd);

  EXPECT_EQ(result.first, 0) << result.second;
  EXPECT_NE(result.second.find("allocator dmabuf"), std::string::npos);
  EXPECT_NE(result.second.find("checked 30 mismatches 0 shared 1"), std::string::npos)
      << result.second;
  // Mask "1f": the lifecycle trace and the debug messages.
  EXPECT_NE(result.second.find("[demo.source] Started.."), std::string::npos);
  EXPECT_NE(result.second.find("[demo.sink] Test Complete"), std::string::npos);
  EXPECT_NE(result.second.find("Preferred allocator = dmabuf"), std::string::npos);
}

TEST_F(CodecGraphE2eTest, HoldingSinkStallsItsSourceAtCapacityFour) {
  const auto [status, output] = RunProgram(VTGRAPH_DEMO, "--stall");
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("source stalled after 4 works, 4 held by the sink"), std::string::npos)
      << output;
  // The property unset: mask 7, no lifecycle trace.
  EXPECT_EQ(output.find("Started.."), std::string::npos);
}

}  // namespace
}  // namespace vek::e2e
