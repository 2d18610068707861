/*
 * Carries frames between one connected Unix-domain client and a callback, and keeps the server
 * socket's file in place and watched. OpenServer creates, binds and listens in that order, and a
 * failure in a later step closes the server again. AcceptClient only returns a descriptor, which
 * becomes the client through SetClientSocket. Recv reads one message or one piece of a stream
 * frame per call, so the caller waits for readable data and calls again. The mode set before
 * OpenServer decides both the socket type and the framing in Send and Recv.
 */
#include "bluetooth_hal/thread/socket_processor.h"

#include <grp.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "bluetooth_hal/util/log.h"
#include "bluetooth_hal/util/system_call_wrapper.h"
#include "pathroot/pathroot.h"

namespace bluetooth_hal::thread {
namespace {

constexpr char kTag[] = "bluetooth_hal.thread_dispatcher.socket";
constexpr socklen_t kAddressLength = sizeof(sockaddr_un);
constexpr int kBacklog = 3;
constexpr char kSocketGroup[] = "system";

using Severity = util::LogSeverity;

void Log(Severity severity, const std::string& text) { util::Log(severity, kTag, text); }

util::SystemCallWrapper& Sys() { return util::SystemCallWrapper::GetWrapper(); }

// The holder is allocated once and never freed, so no static destructor runs at exit; the
// processor, whose destructor unlinks the socket file, goes away only through Cleanup.
std::unique_ptr<SocketProcessorImpl>& Instance() {
  static auto* const instance = new std::unique_ptr<SocketProcessorImpl>();
  return *instance;
}

}  // namespace

void SocketProcessor::Initialize(std::string_view path, std::optional<PacketCallback> callback) {
  // A second call keeps the first processor with its path and callback; the new arguments are
  // dropped.
  if (Instance()) {
    Log(Severity::kWarning, "InitializeAlready initialize the socket processor.");
    return;
  }
  // An optional that holds an empty std::function is refused too, since calling it on the first
  // frame would throw.
  if (callback == std::nullopt || !*callback) {
    util::LogFatal(kTag, "Check failed: hal_packet_cb != std::nullopt: hal_packet_cb == nullptr");
  }
  Instance() = std::make_unique<SocketProcessorImpl>(path, std::move(*callback));
}

void SocketProcessor::Cleanup() {
  Log(Severity::kDebug, "Cleanup");
  Instance().reset();
}

SocketProcessor& SocketProcessor::GetProcessor() {
  if (!Instance()) util::LogFatal(kTag, "GetProcessor: processor == nullptr.");
  return *Instance();
}

SocketProcessorImpl::SocketProcessorImpl(std::string_view path, PacketCallback callback)
    : path_(path), callback_(std::move(callback)) {}

SocketProcessorImpl::~SocketProcessorImpl() { Sys().Unlink(path_.c_str()); }

bool SocketProcessorImpl::OpenServer() {
  return CreateSocket() && BindSocket() && ListenForClients();
}

bool SocketProcessorImpl::CreateSocket() {
  // The enum values double as the socket type: 1 is SOCK_STREAM and 5 is SOCK_SEQPACKET on Linux.
  server_fd_ = Sys().Socket(AF_UNIX, static_cast<int>(mode_), 0);
  if (server_fd_ < 0) {
    server_fd_ = -1;
    Log(Severity::kError, "CreateSocket: Unable to create the socket.");
    return false;
  }
  return true;
}

bool SocketProcessorImpl::BindSocket() {
  // A file left at the path by an earlier run would make bind fail with EADDRINUSE.
  Sys().Unlink(path_.c_str());
  const std::string resolved = vek::pathroot::Resolve(path_);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The test is >= because the terminating zero must fit as well: with the 108 bytes of sun_path
  // on Linux, a path of 107 characters passes and one of 108 is refused.
  if (resolved.size() >= sizeof(address.sun_path)) {
    Log(Severity::kError, "BindSocket: Unable to bind the socket.");
    CloseServer();
    return false;
  }
  std::memcpy(address.sun_path, resolved.c_str(), resolved.size() + 1);
  if (Sys().Bind(server_fd_, reinterpret_cast<const sockaddr*>(&address), kAddressLength) < 0) {
    Log(Severity::kError, "BindSocket: Unable to bind the socket.");
    CloseServer();
    return false;
  }
  // The uid of -1 leaves the owner as it is. A missing group or a failed chown or chmod costs only
  // a warning, and the server still opens.
  if (const group* system = getgrnam(kSocketGroup); system != nullptr) {
    if (chown(resolved.c_str(), static_cast<uid_t>(-1), system->gr_gid) != 0) {
      Log(Severity::kWarning,
          std::string("BindSocket: Unable to change the group: ") + std::strerror(errno));
    }
  }
  // Connecting to a Unix-domain socket needs write permission on its file, so 0664 admits the
  // owner and the group but not others.
  if (chmod(resolved.c_str(), 0664) != 0) {
    Log(Severity::kWarning,
        std::string("BindSocket: Unable to change the mode: ") + std::strerror(errno));
  }
  return true;
}

bool SocketProcessorImpl::ListenForClients() {
  if (Sys().Listen(server_fd_, kBacklog) < 0) {
    Log(Severity::kError, "ListenForClients: Unable to listen for clients.");
    CloseServer();
    return false;
  }
  return true;
}

// Unlinks the path even when no server is open. Setting the descriptor to -1 also lets
// SetSocketMode take effect again.
void SocketProcessorImpl::CloseServer() {
  if (server_fd_ >= 0) Sys().Close(server_fd_);
  Sys().Unlink(path_.c_str());
  server_fd_ = -1;
}

void SocketProcessorImpl::CloseClient() {
  if (client_fd_ >= 0) Sys().Close(client_fd_);
  client_fd_ = -1;
}

int SocketProcessorImpl::AcceptClient() {
  if (server_fd_ < 0) return -1;
  sockaddr_un address{};
  socklen_t length = kAddressLength;
  return Sys().Accept(server_fd_, reinterpret_cast<sockaddr*>(&address), &length);
}

void SocketProcessorImpl::SetSocketMode(SocketMode mode) {
  // An open server already has its socket type, so a change now would make the framing disagree
  // with the socket. Values other than 1 and 5 are ignored, and the old mode stays.
  if ((mode != SocketMode::kStream && mode != SocketMode::kSequencedPacket) || server_fd_ >= 0) {
    return;
  }
  mode_ = mode;
}

// A stream socket may take only part of the data: if 5000 of 8192 bytes go out, the next round
// sends 3192 from offset 5000. False can therefore mean that a part was already sent.
bool SocketProcessorImpl::SendAll(const uint8_t* data, size_t length) {
  size_t sent = 0;
  while (sent < length) {
    ssize_t result;
    do {
      // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE,
      // which by default ends the process.
      result = Sys().Send(client_fd_, data + sent, length - sent, MSG_NOSIGNAL);
    } while (result < 0 && errno == EINTR);
    if (result <= 0) {
      PrintSocketErr(result < 0 ? -1 : 0, SocketDirection::kSend);
      return false;
    }
    sent += static_cast<size_t>(result);
  }
  return true;
}

bool SocketProcessorImpl::Send(const std::vector<uint8_t>& frame) {
  Log(Severity::kDebug, "Send: Sending packet to client.");
  if (mode_ == SocketMode::kSequencedPacket) {
    ssize_t result;
    do {
      // One send is one message here, so the frame must go out in a single call; SendAll's pieces
      // would arrive as separate frames.
      result = Sys().Send(client_fd_, frame.data(), frame.size(), MSG_NOSIGNAL);
    } while (result < 0 && errno == EINTR);
    if (result > 0) return true;
    PrintSocketErr(result < 0 ? -1 : 0, SocketDirection::kSend);
    return false;
  }
  if (mode_ != SocketMode::kStream) return false;
  // The length goes low byte first: a frame of 300 bytes (0x012C) gets the header 40 2C 01.
  const uint8_t header[3] = {kStreamHeader, static_cast<uint8_t>(frame.size() & 0xFF),
                             static_cast<uint8_t>((frame.size() >> 8) & 0xFF)};
  return SendAll(header, sizeof(header)) && SendAll(frame.data(), frame.size());
}

bool SocketProcessorImpl::Recv() {
  Log(Severity::kDebug, "Recv: Receiving packet from client.");
  if (mode_ == SocketMode::kStream) return RecvStream();
  if (mode_ == SocketMode::kSequencedPacket) return RecvPacket();
  return false;
}

bool SocketProcessorImpl::RecvPacket() {
  receive_buffer_.assign(kMaxPacketSize, 0);
  ssize_t result;
  do {
    // MSG_TRUNC: the message's whole length, so that a longer one is seen.
    result = Sys().Recv(client_fd_, receive_buffer_.data(), receive_buffer_.size(), MSG_TRUNC);
  } while (result < 0 && errno == EINTR);
  if (result <= 0) {
    PrintSocketErr(result < 0 ? -1 : 0, SocketDirection::kReceive);
    return false;
  }
  // A message of 9000 bytes gives a result of 9000 although only 8192 were stored. It returns true
  // because the message is used up and the connection is still good; false would make the daemon
  // close the client.
  if (static_cast<size_t>(result) > kMaxPacketSize) {
    Log(Severity::kError, "RecvPacket: Dropped a frame of " + std::to_string(result) +
                              " bytes, more than " + std::to_string(kMaxPacketSize) + ".");
    return true;
  }
  receive_buffer_.resize(static_cast<size_t>(result));
  callback_(hci::HalPacket(receive_buffer_));
  return true;
}

void SocketProcessorImpl::ResetStream() {
  read_state_ = ReadState::kHeader;
  expected_length_ = 0;
}

// Each call reads one piece and moves to the next state, so a frame takes three successful calls:
// 40, then 03 00, then DE AD BE. The callback runs only in the third.
bool SocketProcessorImpl::RecvStream() {
  switch (read_state_) {
    case ReadState::kHeader:
      if (!RecvStreamWithFixLength(1)) return false;
      if (fixed_buffer_[0] != kStreamHeader) {
        Log(Severity::kError, "RecvStream: Invalid header type.");
        ResetStream();
        return false;
      }
      read_state_ = ReadState::kLength;
      return true;
    case ReadState::kLength: {
      if (!RecvStreamWithFixLength(2)) return false;
      // Low byte first: 2C 01 gives 0x012C, or 300. Sixteen bits limit a stream payload to 65535
      // bytes.
      const uint16_t length = static_cast<uint16_t>(fixed_buffer_[0] | (fixed_buffer_[1] << 8));
      if (length == 0) {
        Log(Severity::kError, "RecvStream: Invalid payload size.");
        ResetStream();
        return false;
      }
      expected_length_ = length;
      read_state_ = ReadState::kPayload;
      return true;
    }
    case ReadState::kPayload:
      if (!RecvStreamWithFixLength(expected_length_)) return false;
      callback_(hci::HalPacket(fixed_buffer_));
      ResetStream();
      return true;
  }
  Log(Severity::kError, "RecvStream: Invalid read state.");
  return false;
}

// Blocks on a blocking socket until exactly length bytes are in fixed_buffer_, since a stream may
// deliver them in several parts. The previous piece is overwritten.
bool SocketProcessorImpl::RecvStreamWithFixLength(size_t length) {
  if (length == 0) return false;
  fixed_buffer_.assign(length, 0);
  size_t received = 0;
  while (received < length) {
    const ssize_t result =
        Sys().Recv(client_fd_, fixed_buffer_.data() + received, length - received, 0);
    if (result < 0 && errno == EINTR) continue;
    if (result <= 0) {
      // A frame cut by an error starts over with the next connection.
      ResetStream();
      PrintSocketErr(result < 0 ? -1 : 0, SocketDirection::kReceive);
      return false;
    }
    received += static_cast<size_t>(result);
  }
  return true;
}

// Both directions share the same texts, so the number at the end tells them apart: 0 is send, 1 is
// receive.
void SocketProcessorImpl::PrintSocketErr(ssize_t result, SocketDirection direction) {
  const std::string dir = std::to_string(static_cast<int>(direction));
  if (result == -1) {
    Log(Severity::kWarning,
        "PrintSocketErr: Unable to receive Thread frames from the Thread HAL, client socket: " +
            std::to_string(client_fd_) + ", direction: " + dir);
  } else if (result == 0) {
    Log(Severity::kWarning,
        "PrintSocketErr: Client connection is closed or send buffer is full, direction: " + dir);
  }
}

bool SocketProcessorImpl::IsSocketFileExisted() {
  struct stat status {};
  // Something other than a socket at the path counts as missing.
  return Sys().Stat(path_.c_str(), &status) == 0 && Sys().IsSocketFile(status.st_mode);
}

int SocketProcessorImpl::OpenSocketFileMonitor() {
  // Repeated calls share one descriptor and add no second watch.
  if (monitor_fd_ >= 0) return monitor_fd_;
  monitor_fd_ = Sys().InotifyInit();
  if (monitor_fd_ < 0) {
    monitor_fd_ = -1;
    Log(Severity::kWarning, "OpenSocketFileMonitor: Error creating inotify processor.");
    return -1;
  }
  // The watch is on the directory because IN_DELETE reports entries removed from a watched
  // directory. Deleting any other file there gives an event too, so the reader has to check which
  // one is gone.
  if (Sys().InotifyAddWatch(monitor_fd_, kSocketFileDirectory, IN_DELETE) < 0) {
    Log(Severity::kWarning, "OpenSocketFileMonitor: Error adding watch to socket file.");
    Sys().Close(monitor_fd_);
    monitor_fd_ = -1;
    return -1;
  }
  return monitor_fd_;
}

void SocketProcessorImpl::CloseSocketFileMonitor() {
  if (monitor_fd_ >= 0) Sys().Close(monitor_fd_);
  monitor_fd_ = -1;
}

}  // namespace bluetooth_hal::thread
