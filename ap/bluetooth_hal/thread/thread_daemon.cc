/*
 * Runs a server thread that moves frames between a local socket client and the HAL packet
 * callback. Start sets the flags, makes a pipe and starts DaemonRoutine, which opens the server
 * and stays in MonitorSocket's select loop until Stop clears running_ and writes to the pipe. A
 * deleted socket file also ends the loop but sets restart_, so the routine opens everything again
 * on the same thread. Downlink frames go from Recv through the processor's callback to
 * SendDownlink; uplink packets are unwrapped and sent by SendUplink under mutex_, which also
 * guards the closing of the client.
 */
#include "bluetooth_hal/thread/thread_daemon.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

#include "bluetooth_hal/debug/debug_central.h"
#include "bluetooth_hal/debug/debug_client.h"
#include "bluetooth_hal/util/android_base_wrapper.h"
#include "bluetooth_hal/util/log.h"
#include "bluetooth_hal/util/system_call_wrapper.h"

namespace bluetooth_hal::thread {
namespace {

using debug::AnchorType;
using debug::LogHelper;
using Severity = util::LogSeverity;

constexpr char kTag[] = "bluetooth_hal.thread_dispatcher.daemon";
constexpr int kDefaultSocketMode = 5;
// The value of IN_DELETE, the one event OpenSocketFileMonitor asks for.
constexpr uint32_t kDeletionMask = 0x200;
constexpr int kSelectLimit = FD_SETSIZE;
const std::vector<uint8_t> kHardwareReset = {0x80, 0x01, 0x04};

void Log(Severity severity, const std::string& text) { util::Log(severity, kTag, text); }

util::SystemCallWrapper& Sys() { return util::SystemCallWrapper::GetWrapper(); }

// A decimal integer filling the whole text, or nullopt.
std::optional<long> ParseInteger(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  // strtol sets errno on overflow but never clears it, so an old error would otherwise reject a
  // good number.
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  // end must have moved and must stand at the end of the text: "5x" stops at the x and gives
  // nullopt.
  if (errno != 0 || end == text.c_str() || *end != '\0') return std::nullopt;
  return value;
}

SocketMode ReadSocketMode() {
  const std::optional<long> value =
      ParseInteger(util::AndroidBaseWrapper::GetWrapper().GetProperty(kSocketModeProperty, ""));
  // Unset, "abc" and "7" all give 5. A value such as 3 passes this range check, but SetSocketMode
  // ignores it and the processor keeps its default of sequenced packets.
  const long mode = (value && *value >= 1 && *value <= 5) ? *value : kDefaultSocketMode;
  return static_cast<SocketMode>(mode);
}

// The uid in the socket credentials of a connected Unix-domain peer.
int64_t PeerUid(int fd) {
  ucred credentials{};
  socklen_t length = sizeof(credentials);
  // The kernel records these credentials when the connection is made, so the client cannot choose
  // them in its data. On failure the result is -1, which ResetAllowed refuses.
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
      length != sizeof(credentials)) {
    return -1;
  }
  return static_cast<int64_t>(credentials.uid);
}

}  // namespace

ThreadDaemon::ThreadDaemon(std::optional<HalPacketCallback> callback)
    : hal_packet_cb_(std::move(callback)) {
  if (hal_packet_cb_ == std::nullopt || !*hal_packet_cb_) {
    util::LogFatal(kTag, "Check failed: hal_packet_cb_ != std::nullopt : hal_packet_cb == nullptr");
  }
  ConfigureSocketProcessor();
}

ThreadDaemon::~ThreadDaemon() {
  // Stop joins the server thread first, because that thread uses the processor which Cleanup
  // destroys. Cleanup is needed as the processor's callback holds this object's pointer.
  Stop();
  SocketProcessor::Cleanup();
}

void ThreadDaemon::ConfigureSocketProcessor() {
  SocketProcessor::Initialize(
      kThreadSocketPath,
      PacketCallback([this](const hci::HalPacket& frame) { SendDownlink(frame); }));
  processor_ = &SocketProcessor::GetProcessor();
  const SocketMode mode = ReadSocketMode();
  Log(Severity::kInfo,
      "ConfigureSocketProcessor: socket mode: " + std::to_string(static_cast<int>(mode)));
  processor_->SetSocketMode(mode);
}

bool ThreadDaemon::Start() {
  Log(Severity::kInfo, "Start");
  // The exchange lets just one of several concurrent calls go on to create the pipe and the
  // thread.
  if (running_.exchange(true)) {
    Log(Severity::kWarning, "Start: Daemon is already started. Close it first before restarting.");
    return false;
  }
  // Must be set before the thread starts, since DaemonRoutine returns at once when it finds
  // restart_ false.
  restart_.store(true);
  if (!StartDaemon()) {
    Log(Severity::kError, "Start: Failed to start the daemon.");
    running_.store(false);
    restart_.store(false);
    return false;
  }
  return true;
}

bool ThreadDaemon::StartDaemon() {
  Log(Severity::kInfo, "StartDaemon");
  int fds[2] = {kInvalidFileDescriptor, kInvalidFileDescriptor};
  if (Sys().CreatePipe(fds, O_NONBLOCK) != 0) {
    Log(Severity::kError, "StartDaemon: Failed to create pipe.");
    return false;
  }
  // Both ends are stored before the thread starts; PrepareFdsForMonitor is fatal without the
  // listening end.
  notification_listen_fd_ = fds[0];
  notification_write_fd_ = fds[1];
  server_thread_ = std::thread([this] { DaemonRoutine(); });
  if (!server_thread_.joinable()) {
    Log(Severity::kError, "StartDaemon: Server thread is not joinable.");
    return false;
  }
  return true;
}

bool ThreadDaemon::Stop() {
  Log(Severity::kInfo, "Stop");
  // running_ is cleared before the pipe is written, so that the woken loop finds it false and
  // ends. In the other order the thread could use up the byte, still see true and go back to
  // waiting in select.
  const bool was_running = running_.exchange(false);
  if (was_running) {
    StopDaemon();
    restart_.store(false);
  } else {
    Log(Severity::kWarning, "Stop: Daemon is already stopped. No need to close.");
  }
  return was_running;
}

void ThreadDaemon::StopDaemon() {
  Log(Severity::kInfo, "StopDaemon");
  NotifyDaemonToStop();
  // A thread cannot join itself, so a call from the server thread skips the join.
  if (server_thread_.joinable() && server_thread_.get_id() != std::this_thread::get_id()) {
    server_thread_.join();
  }
  // The pipe is closed after the join because the server thread selects on its listening end until
  // it finishes.
  for (int* fd : {&notification_listen_fd_, &notification_write_fd_}) {
    if (*fd != kInvalidFileDescriptor) Sys().Close(*fd);
    *fd = kInvalidFileDescriptor;
  }
}

bool ThreadDaemon::NotifyDaemonToStop() {
  Log(Severity::kInfo, "NotifyDaemonToStop");
  const uint8_t byte = 0;
  ssize_t result;
  do {
    result = Sys().Write(notification_write_fd_, &byte, 1);
  } while (result < 0 && errno == EINTR);
  if (result != 1) {
    Log(Severity::kError, "NotifyDaemonToStop: Failed to write to notification pipe.");
    return false;
  }
  return true;
}

void ThreadDaemon::DaemonRoutine() {
  if (!restart_.load()) return;
  // One pass is one life of the server socket. restart_ is cleared at the start, so another pass
  // follows only if MonitorSocket sets it again after a deletion.
  do {
    restart_.store(false);
    Log(Severity::kInfo, "DaemonRoutine: Daemon is open.");
    if (processor_->OpenServer()) {
      // The watch opens after OpenServer, so the unlink in BindSocket is not reported as a
      // deletion. Without a watch the daemon still serves clients but does not notice a deleted
      // file.
      if (processor_->OpenSocketFileMonitor() == -1) {
        Log(Severity::kWarning, "DaemonRoutine: Unable to monitor socket file.");
      }
      MonitorSocket();
    }
    Log(Severity::kInfo, "DaemonRoutine: Daemon is closed.");
    {
      // SendUplink holds the same mutex while it sends, so the client descriptor cannot be closed,
      // and its number reused, in the middle of a send.
      std::lock_guard lock(mutex_);
      client_connected_.store(false);
      client_uid_.store(-1);
      processor_->CloseClient();
    }
    processor_->CloseServer();
    processor_->CloseSocketFileMonitor();
  } while (restart_.load());
}

// Fills the set and returns the highest descriptor in it; with 5, 7 and 9 it returns 9, and select
// gets 10. It runs before every select because select overwrites the set with its result.
int ThreadDaemon::PrepareFdsForMonitor(fd_set* set) {
  if (notification_listen_fd_ == kInvalidFileDescriptor) {
    util::LogFatal(kTag, "Check failed: notification_listen_fd_ != kInvalidFileDescriptor");
  }
  Sys().FdZero(set);
  int highest = -1;
  const auto add = [&](int fd) {
    // Skips descriptors that are not open, such as a monitor of -1, and those at or above
    // FD_SETSIZE, for which an fd_set has no bit.
    if (fd < 0 || fd >= kSelectLimit) return;
    Sys().FdSet(fd, set);
    if (fd > highest) highest = fd;
  };
  if (processor_->GetServerSocket() >= 0 && running_.load()) add(processor_->GetServerSocket());
  if (processor_->GetClientSocket() >= 0 && client_connected_.load()) {
    add(processor_->GetClientSocket());
  }
  add(processor_->GetSocketFileMonitor());
  add(notification_listen_fd_);
  return highest;
}

void ThreadDaemon::MonitorSocket() {
  Log(Severity::kDebug,
      "MonitorSocket: Server socket: " + std::to_string(processor_->GetServerSocket()));
  if (!running_.load()) return;
  bool deleted = false;
  do {
    fd_set set;
    const int highest = PrepareFdsForMonitor(&set);
    Log(Severity::kDebug, "MonitorSocket: Daemon is idle...");
    // After an error or an interrupted wait the set holds nothing usable. In a do-while loop,
    // continue goes to the condition, so running_ is still tested before the next wait.
    if (Sys().Select(highest + 1, &set, nullptr, nullptr, nullptr) <= 0) continue;

    if (Sys().FdIsSet(notification_listen_fd_, &set)) {
      LogHelper(AnchorType::kThreadDaemonTerminated, Severity::kVerbose, kTag)
          << "MonitorSocket: Daemon is terminated by notification...";
      Log(Severity::kDebug, "MonitorSocket: Daemon is terminated by notification...");
      uint8_t byte = 0;
      ssize_t result;
      do {
        // Takes the byte out of the pipe, which would otherwise keep select returning at once if
        // the loop went on.
        result = Sys().Read(notification_listen_fd_, &byte, 1);
      } while (result < 0 && errno == EINTR);
      continue;
    }

    const int monitor = processor_->GetSocketFileMonitor();
    if (monitor >= 0 && Sys().FdIsSet(monitor, &set)) {
      alignas(inotify_event) uint8_t events[kInotifyReadSize];
      const ssize_t n = Sys().Read(monitor, events, sizeof(events));
      if (n >= static_cast<ssize_t>(sizeof(inotify_event))) {
        const auto* first = reinterpret_cast<const inotify_event*>(events);
        // The event may concern another file in the directory, so the loop ends only when the
        // socket file itself is gone.
        if ((first->mask & kDeletionMask) != 0 && !processor_->IsSocketFileExisted()) {
          deleted = true;
          break;
        }
      }
    }
    const int client = processor_->GetClientSocket();
    if (client >= 0 && client_connected_.load() && Sys().FdIsSet(client, &set)) {
      // Recv runs without mutex_, and a complete frame reaches SendDownlink inside this call.
      // False covers a closed peer, a socket error and a malformed stream; each ends the
      // connection.
      if (!processor_->Recv()) {
        LogHelper(AnchorType::kThreadClientError, Severity::kError, kTag)
            << "MonitorSocket: Daemon receives from client failed...";
        std::lock_guard lock(mutex_);
        client_connected_.store(false);
        client_uid_.store(-1);
        processor_->CloseClient();
      }
    }
    // The server comes after the client, so a host that closed its connection and connected again
    // is accepted in the same round: the old client is cleared above before AcceptClient looks for
    // a free place.
    const int server = processor_->GetServerSocket();
    if (server >= 0 && Sys().FdIsSet(server, &set)) {
      LogHelper(AnchorType::kThreadClientConnect, Severity::kDebug, kTag)
          << "MonitorSocket: Daemon receives client connect request...";
      AcceptClient();
    }
  } while (running_.load());

  if (deleted) {
    LogHelper(AnchorType::kThreadSocketFileDeleted, Severity::kDebug, kTag)
        << "MonitorSocket: Socket file is deleted, need to restart...";
    processor_->CloseSocketFileMonitor();
    // The order to restart is given only here; a stop by notification leaves restart_ false, and
    // DaemonRoutine ends.
    restart_.store(true);
  }
}

bool ThreadDaemon::AcceptClient() {
  debug::DurationTracker tracker(AnchorType::kThreadAcceptClient, "Accept Thread client");
  Log(Severity::kDebug, "AcceptClient: Start processing connect request from client.");
  const int fd = processor_->AcceptClient();
  if (fd == -1) {
    Log(Severity::kWarning, "AcceptClient: Unable to accept client.");
    return false;
  }
  bool expected = false;
  // One client at a time: the place is free only if there is no descriptor and the flag was still
  // false. A second client is accepted and closed at once, so it sees a closed connection instead
  // of waiting in the queue.
  if (processor_->GetClientSocket() < 0 &&
      client_connected_.compare_exchange_strong(expected, true)) {
    std::lock_guard lock(mutex_);
    // The uid is known before the first frame is read, because Recv runs later on this same
    // thread; a reset request is thus judged by its own sender's uid.
    client_uid_.store(PeerUid(fd));
    processor_->SetClientSocket(fd);
    Log(Severity::kInfo, "AcceptClient: Successfully accepted new client.");
    return true;
  }
  Sys().Close(fd);
  Log(Severity::kWarning, "AcceptClient: Already connected to another client.");
  return false;
}

void ThreadDaemon::SendUplink(const hci::HalPacket& packet) {
  // Held from the checks to the end of the send, so the client found connected is not closed by
  // the server thread in between.
  std::lock_guard lock(mutex_);
  if (!running_.load()) {
    Log(Severity::kWarning, "SendUplink: Daemon is not running.");
    return;
  }
  if (!client_connected_.load()) {
    Log(Severity::kWarning, "SendUplink: Thread HAL is not connected.");
    return;
  }
  if (packet.empty()) {
    Log(Severity::kWarning, "SendUplink: Data is empty.");
    return;
  }
  // A packet that holds no frame sends nothing: an empty sequenced packet
  // reads as the end of the connection, an empty stream frame is invalid.
  const std::vector<uint8_t> frame = ExtractFromHalPacket(packet);
  if (frame.empty()) return;
  (void)processor_->Send(frame);
}

std::vector<uint8_t> ThreadDaemon::ExtractFromHalPacket(const hci::HalPacket& packet) {
  // The length field ends at index 4, so at least five bytes are needed before it can be read.
  if (packet.size() <= 4) {
    Log(Severity::kWarning, "ExtractFromHalPacket: Invalid vendor data format.");
    return {};
  }
  if (packet[0] != kThreadPacketType) return {};
  const size_t length = static_cast<size_t>(packet[3] | (packet[4] << 8));
  // The length must match exactly, with no bytes missing or left over: 70 00 00 03 00 AA BB CC has
  // 3 + 5 = 8 bytes and yields AA BB CC. A packet of length 0 yields an empty result, the same as
  // a refusal.
  if (length + kThreadHeaderSize != packet.size()) {
    Log(Severity::kWarning, "ExtractFromHalPacket: Data size does not match with the actual data.");
    return {};
  }
  return std::vector<uint8_t>(packet.begin() + kThreadHeaderSize, packet.end());
}

hci::HalPacket ThreadDaemon::ConstructToHalPacket(const std::vector<uint8_t>& frame) {
  // The length goes low byte first, so 300 payload bytes give 2C 01. Frames from the processor fit
  // in 16 bits: at most 65535 in stream mode and 8192 in sequenced-packet mode.
  std::vector<uint8_t> bytes{kThreadPacketType, 0x00, 0x00,
                             static_cast<uint8_t>(frame.size() & 0xFF),
                             static_cast<uint8_t>((frame.size() >> 8) & 0xFF)};
  bytes.insert(bytes.end(), frame.begin(), frame.end());
  return hci::HalPacket(std::move(bytes));
}

bool ThreadDaemon::ResetAllowed() const {
  const int64_t uid = client_uid_.load();
  // Root passes without a look at the property.
  if (uid == 0) return true;
  const std::optional<long> host =
      ParseInteger(util::AndroidBaseWrapper::GetWrapper().GetProperty(kThreadHostUidProperty, ""));
  // An unset or malformed property gives nullopt and leaves only root. With the property at
  // "1234", a peer with uid 1234 passes and one with 1235 does not; an unknown uid of -1 fails the
  // first test.
  return uid > 0 && host && *host >= 0 && *host == uid;
}

void ThreadDaemon::SendDownlink(const std::vector<uint8_t>& frame) {
  // The whole frame must equal the three bytes; a longer one that begins with them is forwarded as
  // ordinary data.
  if (frame == kHardwareReset) {
    if (!ResetAllowed()) {
      Log(Severity::kError, "SendDownlink: Hardware reset from Thread HAL refused: peer uid " +
                                std::to_string(client_uid_.load()) +
                                " is neither root nor the Thread host.");
      return;
    }
    LogHelper(AnchorType::kThreadHardwareReset, Severity::kWarning, kTag)
        << "SendDownlink: Hardware reset from Thread HAL.";
    // SIGKILL runs no destructors, so the processor is destroyed first and its socket file
    // unlinked.
    SocketProcessor::Cleanup();
    Sys().Kill(getpid(), SIGKILL);
    return;
  }
  (*hal_packet_cb_)(ConstructToHalPacket(frame));
}

}  // namespace bluetooth_hal::thread
