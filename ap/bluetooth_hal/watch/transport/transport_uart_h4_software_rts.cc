#include "bluetooth_hal/watch/transport/transport_uart_h4_software_rts.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "bluetooth_hal/util/log.h"
#include "bluetooth_hal/util/power/wake_source.h"
#include "bluetooth_hal/util/power/wakelock.h"
#include "bluetooth_hal/util/system_call_wrapper.h"

namespace bluetooth_hal::zandrel::watch::transport {
namespace {

using bluetooth_hal::util::Log;
using bluetooth_hal::util::LogSeverity;

constexpr char kTag[] = "bluetooth_hal.transport.uart_h4_software_rts";

// The write end of the handler's signal pipe, for the signal handler.
std::atomic<int> signal_pipe_write_fd{-1};

void LogLine(LogSeverity severity, const std::string& text) { Log(severity, kTag, text); }

}  // namespace

RtsHandler& RtsHandler::GetHandler() {
  static RtsHandler handler;
  return handler;
}

RtsHandler::RtsHandler() {
  if (pipe2(signal_pipe_, O_CLOEXEC) == 0) {
    // A full pipe drops the value rather than block the signalled thread.
    fcntl(signal_pipe_[1], F_SETFL, fcntl(signal_pipe_[1], F_GETFL) | O_NONBLOCK);
    signal_pipe_write_fd.store(signal_pipe_[1]);
    signal_reader_ = std::thread([this] { RunSignalReader(); });
  } else {
    LogLine(LogSeverity::kError,
            std::string("RtsHandler: cannot make the host wake pipe: ") + std::strerror(errno));
  }
  worker_ = std::make_unique<bluetooth_hal::util::Worker<RtsTask>>(
      [this](RtsTask task) { TaskHandler(task); }, kQueueCapacity, kTag);
}

RtsHandler::~RtsHandler() {
  unvote_timer_.Cancel();
  tx_timer_.Cancel();
  // The reader ends at the pipe's end of file; a signal arriving meanwhile
  // finds no pipe and is dropped.
  const int write_fd = signal_pipe_write_fd.exchange(-1);
  if (write_fd >= 0) close(write_fd);
  if (signal_reader_.joinable()) signal_reader_.join();
  if (signal_pipe_[0] >= 0) close(signal_pipe_[0]);
  worker_.reset();
  if (rts_fd_ >= 0) bluetooth_hal::util::SystemCallWrapper::GetWrapper().Close(rts_fd_);
  rts_fd_ = -1;
}

void RtsHandler::Post(RtsTask task) {
  if (!worker_) {
    LogLine(LogSeverity::kError, "Post: RTS worker not ready!");
    return;
  }
  if (task == RtsTask::kTxRtsOn) {
    PostTxRtsOnSequentially();
    return;
  }
  worker_->Post(task);
}

void RtsHandler::PostTxRtsOnSequentially() {
  if (!worker_) {
    LogLine(LogSeverity::kError, "PostTxRtsOnSequentially: RTS worker not ready!");
    return;
  }
  std::future<void> done;
  {
    std::lock_guard lock(promise_mutex_);
    tx_promise_ = std::make_shared<std::promise<void>>();
    done = tx_promise_->get_future();
  }
  // A stopped worker never runs the task: nothing to wait for then.
  if (!worker_->Post(RtsTask::kTxRtsOn)) return;
  done.wait();
}

void RtsHandler::TaskHandler(RtsTask task) {
  bluetooth_hal::util::SystemCallWrapper& system =
      bluetooth_hal::util::SystemCallWrapper::GetWrapper();
  switch (task) {
    case RtsTask::kInitialize:
      if (rts_fd_ >= 0) system.Close(rts_fd_);
      rts_fd_ = system.Open(kRtsControlNode, O_WRONLY | O_CLOEXEC);
      VoteUartRts(true);
      (void)SetupHostWakeSignalHandler();
      break;
    case RtsTask::kCleanup:
      VoteUartRts(false);
      if (rts_fd_ >= 0) system.Close(rts_fd_);
      rts_fd_ = -1;
      break;
    case RtsTask::kUnvoteRts:
      VoteUartRts(false);
      break;
    case RtsTask::kHostWakeAsserted:
      if (unvote_timer_.IsScheduled()) {
        unvote_timer_.Cancel();
      } else if (rx_active_ == 0 && tx_active_ == 0) {
        VoteUartRts(true);
      }
      rx_active_ = 1;
      break;
    case RtsTask::kHostWakeDeasserted:
      rx_active_ = 0;
      TryUnvoteRts();
      break;
    case RtsTask::kTxRtsOn: {
      HandleTxRtsOn();
      std::lock_guard lock(promise_mutex_);
      if (tx_promise_) {
        tx_promise_->set_value();
        tx_promise_.reset();
      }
      break;
    }
    case RtsTask::kTxDone:
      tx_active_ = 0;
      TryUnvoteRts();
      break;
  }
}

void RtsHandler::VoteUartRts(bool on) {
  rts_on_ = on;
  LogLine(LogSeverity::kInfo, std::string("VoteUartRts: vote ") + (on ? "On" : "Off"));
  (void)bluetooth_hal::util::SystemCallWrapper::GetWrapper().Write(rts_fd_, on ? kVoteOn : kVoteOff,
                                                                   4);
  bluetooth_hal::util::power::Wakelock& wakelock =
      bluetooth_hal::util::power::Wakelock::GetWakelock();
  if (on) {
    wakelock.Acquire(bluetooth_hal::util::power::WakeSource::kTransport);
  } else {
    wakelock.Release(bluetooth_hal::util::power::WakeSource::kTransport);
  }
}

void RtsHandler::TryUnvoteRts() {
  if (rx_active_ != 0 || tx_active_ != 0) return;
  // Already off: an unvote pending now would make the next host wake (or
  // transmit) in its window cancel it instead of voting RTS on again.
  if (!rts_on_) return;
  if (unvote_timer_.IsScheduled()) unvote_timer_.Cancel();
  unvote_timer_.Schedule([this] { Post(RtsTask::kUnvoteRts); }, kUnvoteDelayMs);
}

void RtsHandler::HandleTxRtsOn() {
  if (unvote_timer_.IsScheduled()) {
    unvote_timer_.Cancel();
  } else if (rx_active_ == 0 && tx_active_ == 0) {
    VoteUartRts(true);
  }
  tx_active_ = 1;
  if (tx_timer_.IsScheduled()) tx_timer_.Cancel();
  tx_timer_.Schedule([this] { Post(RtsTask::kTxDone); }, kTxWindowMs);
}

bool RtsHandler::SetupHostWakeSignalHandler() {
  bluetooth_hal::util::SystemCallWrapper& system =
      bluetooth_hal::util::SystemCallWrapper::GetWrapper();
  const int fd = system.Open(kBtPidNode, O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    LogLine(LogSeverity::kError, "SetupHostWakeSignalHandler: btpid open failure");
    return false;
  }
  const std::string tid = std::to_string(static_cast<long>(syscall(SYS_gettid)));
  LogLine(LogSeverity::kInfo, "SetupHostWakeSignalHandler: writing pid = " + tid + " to btpid");
  ssize_t written = -1;
  do {
    written = system.Write(fd, tid.data(), tid.size());
  } while (written < 0 && errno == EINTR);
  if (written <= 0) {
    system.Close(fd);
    LogLine(LogSeverity::kError, "SetupHostWakeSignalHandler: failed to write pid to btpid!");
    return false;
  }
  system.Close(fd);
  struct sigaction action = {};
  action.sa_sigaction = &RtsHandler::HostWakeSignalHandler;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&action.sa_mask);
  if (sigaction(kHostWakeSignal, &action, nullptr) != 0) {
    LogLine(LogSeverity::kError, "SetupHostWakeSignalHandler: failed to reigster signal handler!");
    return false;
  }
  return true;
}

void RtsHandler::HostWakeSignalHandler(int, siginfo_t* info, void*) {
  // Signal context: one write to the pipe, nothing that may take a lock.
  const int saved_errno = errno;
  const int fd = signal_pipe_write_fd.load();
  if (fd >= 0 && info != nullptr) {
    const int value = info->si_value.sival_int;
    (void)!write(fd, &value, sizeof(value));
  }
  errno = saved_errno;
}

void RtsHandler::RunSignalReader() {
  while (true) {
    int value = 0;
    const ssize_t n = read(signal_pipe_[0], &value, sizeof(value));
    if (n < 0 && errno == EINTR) continue;
    if (n != static_cast<ssize_t>(sizeof(value))) return;
    HandleHostWakeValue(value);
  }
}

void RtsHandler::HandleHostWakeValue(int value) {
  switch (value) {
    case 1:
      Post(RtsTask::kHostWakeAsserted);
      break;
    case 0:
      Post(RtsTask::kHostWakeDeasserted);
      break;
    default:
      LogLine(LogSeverity::kError,
              "HostWakeSignalHandler: Unknown host wake signal: " + std::to_string(value));
  }
}

bool TransportUartH4SoftwareRts::Initialize(
    bluetooth_hal::transport::TransportInstanceCallback* callback) {
  if (IsTransportWakelockEnabled()) EnableTransportWakelock(false);
  if (!TransportUartH4::Initialize(callback)) return false;
  RtsHandler::GetHandler().Post(RtsTask::kInitialize);
  return true;
}

void TransportUartH4SoftwareRts::Cleanup() {
  RtsHandler::GetHandler().Post(RtsTask::kCleanup);
  TransportUartH4::Cleanup();
}

bool TransportUartH4SoftwareRts::Send(const hci::HalPacket& packet) {
  if (IsLowPowerModeSetupCompleted()) RtsHandler::GetHandler().Post(RtsTask::kTxRtsOn);
  return TransportUartH4::Send(packet);
}

}  // namespace bluetooth_hal::zandrel::watch::transport
