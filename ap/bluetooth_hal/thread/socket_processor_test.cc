// The Thread host's socket: a real Unix-domain server under a scratch path
// root, with the test as the Thread host's client.
#include "bluetooth_hal/thread/socket_processor.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "android/log_capture.h"
#include "pathroot/pathroot.h"

namespace bluetooth_hal::thread {
namespace {

constexpr char kPath[] = "/data/vendor/bluetooth/thread_dispatcher_socket";
constexpr char kTag[] = "bluetooth_hal.thread_dispatcher.socket";

using Bytes = std::vector<uint8_t>;

bool Contains(const std::vector<std::string>& lines, const std::string& part) {
  for (const std::string& line : lines) {
    if (line.find(part) != std::string::npos) return true;
  }
  return false;
}

// Gives each test a fresh path root and processor. Frames delivered by the callback collect in
// frames_, and client_ is the test's own end of the connection, -1 while there is none.
class SocketProcessorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char scratch[] = "/tmp/tdsXXXXXX";
    ASSERT_NE(mkdtemp(scratch), nullptr);
    root_ = scratch;
    scoped_root_.emplace(root_);
    ASSERT_TRUE(vek::pathroot::MakeParentDirs(kPath));
  }
  void TearDown() override {
    if (client_ >= 0) close(client_);
    // The sockets close while the scratch root is still in force, because CloseServer also unlinks
    // the socket path. The directory goes last.
    processor_.CloseClient();
    processor_.CloseServer();
    processor_.CloseSocketFileMonitor();
    scoped_root_.reset();
    std::filesystem::remove_all(root_);
  }
  // Server open, the test connected and accepted.
  void Connect(SocketMode mode) {
    // The mode has to come before OpenServer, which fixes the socket type; SetSocketMode does
    // nothing once the server is open.
    processor_.SetSocketMode(mode);
    ASSERT_TRUE(processor_.OpenServer());
    client_ = socket(AF_UNIX, static_cast<int>(mode), 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string resolved = vek::pathroot::Resolve(kPath);
    std::strcpy(address.sun_path, resolved.c_str());
    // The connection completes against the listen queue before anything accepts it, so one thread
    // can play both sides. The client's socket type must equal the server's.
    ASSERT_EQ(connect(client_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    const int accepted = processor_.AcceptClient();
    ASSERT_GE(accepted, 0);
    processor_.SetClientSocket(accepted);
  }
  void ClientSends(const Bytes& bytes) {
    ASSERT_EQ(send(client_, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  }
  Bytes ClientReceives() {
    // Larger than the biggest message a test exchanges, so one recv returns it uncut.
    Bytes buffer(16384);
    const ssize_t n = recv(client_, buffer.data(), buffer.size(), 0);
    buffer.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return buffer;
  }

  std::string root_;
  std::optional<vek::pathroot::ScopedRoot> scoped_root_;
  std::vector<Bytes> frames_;
  SocketProcessorImpl processor_{kPath, [this](const hci::HalPacket& p) { frames_.push_back(p); }};
  int client_ = -1;
};

TEST_F(SocketProcessorTest, StreamFramesBothWays) {
  Connect(SocketMode::kStream);
  EXPECT_TRUE(processor_.Send({0xAA, 0xBB, 0xCC}));
  EXPECT_EQ(ClientReceives(), (Bytes{0x40, 0x03, 0x00, 0xAA, 0xBB, 0xCC}));

  ClientSends({0x40, 0x03, 0x00, 0xDE, 0xAD, 0xBE});
  // One Recv each for the header byte, the length and the payload; the frame reaches frames_ in
  // the last.
  for (int piece = 0; piece < 3; ++piece) EXPECT_TRUE(processor_.Recv());
  ASSERT_EQ(frames_.size(), 1u);
  EXPECT_EQ(frames_[0], (Bytes{0xDE, 0xAD, 0xBE}));
}

TEST_F(SocketProcessorTest, MalformedStreamsAreRefused) {
  struct Case {
    const char* name;
    Bytes sent;
    int reads;  // Recv calls that succeed before the failing one
    const char* line;
  };
  const Case cases[] = {
      {"header not 0x40", {0x41, 0x03, 0x00}, 0, "RecvStream: Invalid header type."},
      {"zero length", {0x40, 0x00, 0x00}, 1, "RecvStream: Invalid payload size."},
      {"length 5, 3 bytes, closed",
       {0x40, 0x05, 0x00, 0x01, 0x02, 0x03},
       2,
       "Client connection is closed or send buffer is full, direction: 1"},
  };
  // All cases share one processor, so each also shows that the failure before it reset the stream
  // state: the third case fails in its first read if the parser still expects a length after the
  // second.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Connect(SocketMode::kStream);
    vek::android_log::ScopedCapture capture;
    ClientSends(c.sent);
    // Ends the stream, so the case with 3 of 5 payload bytes sees a closed peer instead of waiting
    // for the missing two.
    shutdown(client_, SHUT_WR);
    for (int i = 0; i < c.reads; ++i) EXPECT_TRUE(processor_.Recv());
    EXPECT_FALSE(processor_.Recv());
    EXPECT_TRUE(Contains(capture.Texts(kTag), c.line));
    EXPECT_TRUE(frames_.empty());
    close(client_);
    client_ = -1;
    processor_.CloseClient();
    processor_.CloseServer();
  }
}

TEST_F(SocketProcessorTest, SequencedPacketsAreWholeOrDropped) {
  Connect(SocketMode::kSequencedPacket);
  EXPECT_TRUE(processor_.Send({0xAA, 0xBB, 0xCC}));
  EXPECT_EQ(ClientReceives(), (Bytes{0xAA, 0xBB, 0xCC}));

  vek::android_log::ScopedCapture capture;
  // All three messages are queued before the first read. The oversized one goes first, to show
  // that dropping it neither ends the connection nor damages the messages behind it.
  ClientSends(Bytes(9000, 0x11));
  // Exactly the maximum size, which must still be delivered whole.
  ClientSends(Bytes(8192, 0x22));
  ClientSends({0xDE, 0xAD});
  EXPECT_TRUE(processor_.Recv());
  EXPECT_TRUE(frames_.empty());
  EXPECT_TRUE(Contains(capture.Texts(kTag), "Dropped a frame of 9000 bytes, more than 8192."));
  EXPECT_TRUE(processor_.Recv());
  EXPECT_TRUE(processor_.Recv());
  ASSERT_EQ(frames_.size(), 2u);
  EXPECT_EQ(frames_[0], Bytes(8192, 0x22));
  EXPECT_EQ(frames_[1], (Bytes{0xDE, 0xAD}));

  close(client_);
  client_ = -1;
  // A closed peer reads as zero bytes, which Recv reports as false.
  EXPECT_FALSE(processor_.Recv());
}

TEST_F(SocketProcessorTest, ModeChangesOnlyWhileTheServerIsClosed) {
  // 2 is neither of the two modes, so the default stays.
  processor_.SetSocketMode(static_cast<SocketMode>(2));
  EXPECT_EQ(processor_.GetSocketMode(), SocketMode::kSequencedPacket);
  ASSERT_TRUE(processor_.OpenServer());
  processor_.SetSocketMode(SocketMode::kStream);
  EXPECT_EQ(processor_.GetSocketMode(), SocketMode::kSequencedPacket);
  processor_.CloseServer();
  processor_.SetSocketMode(SocketMode::kStream);
  EXPECT_EQ(processor_.GetSocketMode(), SocketMode::kStream);
}

TEST_F(SocketProcessorTest, SocketFileIsGroupSystem0664AndWatchedForDeletion) {
  ASSERT_TRUE(processor_.OpenServer());
  EXPECT_TRUE(processor_.IsSocketFileExisted());
  struct stat status {};
  ASSERT_EQ(stat(vek::pathroot::Resolve(kPath).c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0664u);
  // Only root can be sure of giving the file to that group. For other users OpenServer just warns
  // when the change fails, so the group is not checked.
  if (const group* system = getgrnam("system"); system != nullptr && getuid() == 0) {
    EXPECT_EQ(status.st_gid, system->gr_gid);
  }

  const int monitor = processor_.OpenSocketFileMonitor();
  ASSERT_GE(monitor, 0);
  EXPECT_EQ(processor_.OpenSocketFileMonitor(), monitor);
  // The test removes the file itself, as an outside process would, with the server still open.
  ASSERT_EQ(unlink(vek::pathroot::Resolve(kPath).c_str()), 0);
  pollfd readable{monitor, POLLIN, 0};
  // The limit of five seconds turns a missing event into a failure instead of a hang.
  ASSERT_EQ(poll(&readable, 1, 5000), 1);
  // The buffer is read through an inotify_event pointer, so it needs that type's alignment; the
  // file name follows the structure in the same buffer.
  alignas(inotify_event) char events[512];
  ASSERT_GT(read(monitor, events, sizeof(events)), 0);
  const auto* event = reinterpret_cast<const inotify_event*>(events);
  EXPECT_TRUE(event->mask & IN_DELETE);
  EXPECT_STREQ(event->name, "thread_dispatcher_socket");
  EXPECT_FALSE(processor_.IsSocketFileExisted());
}

TEST_F(SocketProcessorTest, SecondInitializeKeepsTheFirstProcessor) {
  vek::android_log::ScopedCapture capture;
  SocketProcessor::Initialize(kPath, [](const hci::HalPacket&) {});
  SocketProcessor::Initialize("/data/vendor/bluetooth/other", [](const hci::HalPacket&) {});
  // The second call named another path, so finding kPath here proves that the first processor
  // stayed.
  EXPECT_EQ(static_cast<SocketProcessorImpl&>(SocketProcessor::GetProcessor()).GetPath(), kPath);
  EXPECT_TRUE(Contains(capture.Texts(kTag), "InitializeAlready initialize the socket processor."));
  // The instance belongs to the process and would otherwise remain for later tests.
  SocketProcessor::Cleanup();
}

}  // namespace
}  // namespace bluetooth_hal::thread
