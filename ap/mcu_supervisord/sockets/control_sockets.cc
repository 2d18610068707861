/*
 * Links local socket clients with the MCU. What an RPC client writes is queued and forwarded to a
 * console descriptor that the RPC clients share; UART lines for it are queued by the UART's loop,
 * and an eventfd wakes the client's loop to send them back. Event clients are only sent the names
 * of MCU events, and a separate handler turns two of those names into state reports. The answer
 * queue has a mutex because two loops use it. A client that leaves keeps its hold on the console
 * until its queued input is written or dropped.
 */
#include "mcu_supervisord/sockets/control_sockets.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

#include "mcu_supervisord/base/process_utils.h"
#include "mcu_supervisord/data_link/file_transport.h"

namespace mcu_supervisord {
namespace {

bool SetNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Puts a duplicate of `fd` on `loop`, so that `ready` runs once `fd` has room
// (nothing when one is there already); false, logged, when it cannot.
bool WatchForRoom(IoLoop& loop, int fd, int& room_fd, std::function<void()> ready,
                  const char* what) {
  // The descriptor may already be on the loop for reading, and epoll takes a descriptor number
  // only once. The duplicate has a number of its own, and so its own EPOLLOUT handler; clients
  // waiting on the shared console each get one.
  if (room_fd >= 0) return true;
  room_fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (room_fd >= 0 && loop.addHandler(
                          room_fd, [ready](uint32_t) { ready(); }, EPOLLOUT)) {
    return true;
  }
  SUP_LOG(ERROR, "Failed to wait for room on %s: %s", what, strerror(errno));
  if (room_fd >= 0) close(room_fd);
  room_fd = -1;
  return false;
}

// Does nothing when no wait is on, so callers need not check. The handler goes before the close,
// because the next open may reuse the number.
void StopWatchingForRoom(IoLoop& loop, int& room_fd) {
  if (room_fd < 0) return;
  loop.removeHandler(room_fd);
  close(room_fd);
  room_fd = -1;
}

}  // namespace

// Only a missing name, or JSON that is no object, is refused. A name that is present but not a
// string passes as the text "(null)".
bool McuEventName(const Json::Value& json, std::string* name) {
  if (!json.isObject() || !json.isMember("name")) {
    SUP_LOG(WARN, "Ignoring MCU event without a 'name' field");
    return false;
  }
  *name = json["name"].isString() ? json["name"].asString() : "(null)";
  return true;
}

SharedConsole::SharedConsole(IoLoop& loop, std::chrono::milliseconds release_delay)
    : loop_(loop), release_delay_(release_delay) {
  // Created unarmed: it first runs when Release sets it after the last holder has gone.
  timer_fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (timer_fd_ < 0 || !loop_.addHandler(
                           timer_fd_, [this](uint32_t) { CloseIfUnused(); }, EPOLLIN)) {
    SUP_LOG(ERROR, "No timer for the MCU console: %s", strerror(errno));
  }
}

SharedConsole::~SharedConsole() {
  if (timer_fd_ >= 0) {
    loop_.removeHandler(timer_fd_);
    close(timer_fd_);
  }
  if (fd_ >= 0) close(fd_);
}

// Gives the open descriptor to a further holder, also while its delayed close is pending; the
// timer then still fires, but finds a holder. A failed open returns -1 and counts no holder, so
// only a successful Take is matched by a Release.
int SharedConsole::Take() {
  std::lock_guard lock(mutex_);
  if (fd_ < 0) {
    // Through the data link's descriptor interface: the console of the
    // simulated watch is a channel node of its link driver.
    auto& files = vek::shared::data_link::internal::FileDescriptorInterface::Default();
    do {
      fd_ = files.open(kMcuConsoleNode, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) return -1;
  }
  ++holders_;
  return fd_;
}

void SharedConsole::Release() {
  std::lock_guard lock(mutex_);
  if (--holders_ > 0) return;
  // Reached only by the last holder: with two clients the count goes 2, 1, 0 and the timer is set
  // at 0. Setting it again replaces an earlier expiry, so the delay runs from the latest release.
  const auto delay = std::chrono::duration_cast<std::chrono::nanoseconds>(release_delay_);
  itimerspec when{};
  // A zero value would disarm the timer: the shortest wait is 1 ns.
  when.it_value.tv_sec = static_cast<time_t>(delay.count() / 1000000000);
  // 1500 ms gives 1 s and 500000000 ns. A delay of whole seconds has remainder 0 and gets 1 ns
  // more, so 2000 ms becomes 2 s and 1 ns.
  when.it_value.tv_nsec = static_cast<long>(std::max<int64_t>(delay.count() % 1000000000, 1));
  if (timer_fd_ < 0 || timerfd_settime(timer_fd_, 0, &when, nullptr) != 0) {
    close(fd_);  // without a timer, at once
    fd_ = -1;
  }
}

void SharedConsole::CloseIfUnused() {
  uint64_t expirations = 0;
  // The read clears the expiry, or the timer would stay readable and wake the loop again and
  // again. It cannot block, as the descriptor is non-blocking.
  const ssize_t ignored = read(timer_fd_, &expirations, sizeof(expirations));
  (void)ignored;
  std::lock_guard lock(mutex_);
  // A client may have taken the console between the expiry and the lock, so the count decides
  // here, not the timer.
  if (holders_ > 0 || fd_ < 0) return;
  close(fd_);
  fd_ = -1;
}

// Disconnect may leave input waiting for room on the console. That wait ends here, as its handler
// points to this object, and the hold on the console is given back.
RpcClient::~RpcClient() {
  Disconnect();
  StopWaitingForRoom();
  if (console_ >= 0) console_node_.Release();
}

// Takes over `fd`, which is closed here on failure.
bool RpcClient::Init(int fd) {
  fd_ = fd;
  SetNonBlocking(fd);
  reading_ = loop_.addHandler(
      fd, [this](uint32_t events) { handleEvent(events); }, EPOLLIN | EPOLLHUP);
  if (reading_) console_ = console_node_.Take();
  if (console_ >= 0) {
    answer_bell_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (answer_bell_ >= 0 && !loop_.addHandler(
                                 answer_bell_, [this](uint32_t) { WriteAnswers(); }, EPOLLIN)) {
      close(answer_bell_);
      answer_bell_ = -1;
    }
  }
  // The bell is made only when the steps before it worked, so this one test covers each failure
  // and undoes just what had succeeded.
  if (answer_bell_ < 0) {
    if (console_ >= 0) console_node_.Release();
    console_ = -1;
    if (reading_) loop_.removeHandler(fd);
    reading_ = false;
    close(fd);
    fd_ = -1;
    return false;
  }
  // Last, because the UART's loop may call handle from here on, and that needs the bell.
  for (const char* type : {"ack", "rpc", "log", "stream"}) uart_.addHandler(type, this);
  return true;
}

void RpcClient::Disconnect() {
  // The exchange lets only the first call go on. With fd_ already -1, the Forward at the end
  // cannot watch the socket again and gives up the console once pending_ is empty.
  const int fd = fd_.exchange(-1);
  if (fd < 0) return;
  SUP_LOG(INFO, "RPC client %d disconnected", fd);
  // Once removed, the UART's loop no longer answers it (nor rings).
  uart_.removeHandler(this);
  StopWaitingToAnswer();
  loop_.removeHandler(answer_bell_);
  close(answer_bell_);
  answer_bell_ = -1;
  loop_.removeHandler(fd);
  close(fd);
  EndInput();
}

void RpcClient::EndInput() {
  input_ended_ = true;
  // What follows the last line end never reaches the shell; whatever line
  // the shell holds from this client (an unfinished one, a quote left open)
  // is discarded there. After a complete line the discard finds nothing.
  const size_t last_end = pending_.find_last_of("\r\n");
  // With "a\nbc" pending, last_end is 1 and "a\n" stays; with "bc" alone nothing stays. The
  // discard character then follows in both cases.
  pending_.resize(last_end == std::string::npos ? 0 : last_end + 1);
  pending_.push_back(kShellDiscardLine);
  Forward();
}

// Changes the watched events by removing and adding the handler. Without EPOLLIN, unread input
// does not keep waking the loop while the console is full; a hang-up is still noticed.
void RpcClient::Watch(bool reading) {
  const int fd = fd_;
  if (fd < 0 || reading == reading_) return;
  loop_.removeHandler(fd);
  reading_ = reading;
  if (!loop_.addHandler(
          fd, [this](uint32_t events) { handleEvent(events); },
          reading ? EPOLLIN | EPOLLHUP : EPOLLHUP)) {
    SUP_LOG(ERROR, "Failed to watch RPC client %d: %s", fd, strerror(errno));
    Disconnect();
  }
}

void RpcClient::handleEvent(uint32_t events) {
  const bool hung_up = (events & EPOLLHUP) != 0;
  // Input is read while the console has taken everything before it; after a
  // hang-up, all that the client wrote before it.
  while (fd_ >= 0 && !input_ended_ && (pending_.empty() || hung_up)) {
    char buffer[kConsoleReadBytes];
    const ssize_t count = read(fd_, buffer, sizeof(buffer));
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) break;
    if (count == 0) {
      // input_ended_, set by EndInput, keeps Forward from watching for input again; a socket at
      // its end stays readable and would wake the loop without pause.
      if (!hung_up) {
        // The client shut its side for writing; its answers still go to it.
        Watch(false);
        EndInput();
      }
      break;
    }
    pending_.append(buffer, static_cast<size_t>(count));
    Forward();
    // One read for each event is enough, since the loop reports input that is left. After a
    // hang-up there is no later event, so reading goes on to the end.
    if (!hung_up) break;
  }
  if (hung_up) Disconnect();
}

// Writes pending_ to the console in pieces of at most kConsoleMessageBytes. It runs after a read,
// at the end of input and again when the console has room, and each time goes on from the first
// byte not yet taken.
void RpcClient::Forward() {
  while (!pending_.empty() && console_ >= 0) {
    const size_t size = std::min(pending_.size(), kConsoleMessageBytes);
    const ssize_t n = write(console_, pending_.data(), size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Waits for room, the client unread meanwhile.
      Watch(false);
      // If the wait cannot be set up, control falls into the error branch below and the input is
      // dropped; otherwise nothing would ever resume it.
      if (WatchForRoom(
              loop_, console_, room_fd_, [this] { Forward(); }, "the MCU console")) {
        return;
      }
    }
    if (n <= 0) {
      SUP_LOG(ERROR, "Failed to write %zd bytes to MCU: %s", static_cast<ssize_t>(pending_.size()),
              strerror(errno));
      pending_.clear();
      break;
    }
    pending_.erase(0, static_cast<size_t>(n));
  }
  StopWaitingForRoom();
  // The client has gone and its last bytes are out or dropped, so only now does it let go of the
  // console.
  if (fd_ < 0 && console_ >= 0) {
    console_node_.Release();
    console_ = -1;
  } else if (fd_ >= 0 && !input_ended_) {
    Watch(true);
  }
}

void RpcClient::StopWaitingForRoom() { StopWatchingForRoom(loop_, room_fd_); }

// Runs on the UART's loop, so it only queues the line and rings. A line that would take the queue
// past kAnswerQueueBytes is dropped whole, with one warning for each run of dropped lines.
void RpcClient::handle(const std::string& line, const Json::Value&) {
  {
    std::lock_guard lock(answers_mutex_);
    if (answers_.size() + line.size() > kAnswerQueueBytes) {
      if (!answers_dropped_) {
        SUP_LOG(WARN, "RPC client %d does not read; dropping its answers", fd_.load());
      }
      answers_dropped_ = true;
      return;
    }
    answers_dropped_ = false;
    answers_ += line;
  }
  const uint64_t one = 1;
  // Rings add up in the eventfd's counter, so several lines queued before the loop wakes are sent
  // by one WriteAnswers.
  const ssize_t ignored = write(answer_bell_, &one, sizeof(one));
  (void)ignored;
}

void RpcClient::WriteAnswers() {
  uint64_t rings = 0;
  // Also called when the socket has room, with no ring to read; the non-blocking read then simply
  // fails.
  const ssize_t ignored = read(answer_bell_, &rings, sizeof(rings));
  (void)ignored;
  const int fd = fd_;
  std::lock_guard lock(answers_mutex_);
  size_t sent = 0;
  while (fd >= 0 && sent < answers_.size()) {
    const ssize_t n =
        send(fd, answers_.data() + sent, answers_.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  answers_.erase(0, sent);
  // If 60 of 100 queued bytes went out, 40 remain and errno is that of the failed send: a full
  // socket waits for room, another error drops them. With nothing left, errno is not looked at.
  if (fd < 0 || answers_.empty() || (errno != EAGAIN && errno != EWOULDBLOCK)) {
    if (fd < 0 || !answers_.empty()) answers_.clear();  // the client has gone
    StopWaitingToAnswer();
    return;
  }
  if (!WatchForRoom(
          loop_, fd, answer_room_fd_, [this] { WriteAnswers(); }, "an RPC client")) {
    answers_.clear();
  }
}

void RpcClient::StopWaitingToAnswer() { StopWatchingForRoom(loop_, answer_room_fd_); }

EventClient::~EventClient() { Disconnect(); }

// Watches for the hang-up only; what an event client writes is not read. On failure `fd` is closed
// here.
bool EventClient::Init(int fd) {
  fd_ = fd;
  if (!loop_.addHandler(
          fd, [this](uint32_t events) { handleEvent(events); }, EPOLLHUP)) {
    close(fd);
    fd_ = -1;
    return false;
  }
  return true;
}

void EventClient::Disconnect() {
  if (fd_ < 0) return;
  SUP_LOG(INFO, "Event client %d disconnected", fd_);
  loop_.removeHandler(fd_);
  close(fd_);
  fd_ = -1;
}

void EventClient::handleEvent(uint32_t events) {
  if ((events & EPOLLHUP) != 0) Disconnect();
}

void EventClient::Send(const std::string& name) {
  if (fd_ < 0) return;
  size_t written = 0;
  while (written < name.size()) {
    const ssize_t n =
        send(fd_, name.data() + written, name.size() - written, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    // Nothing is queued for event clients. When the socket is full, the rest of the name is lost
    // to this client, and the others are not held up.
    if (n <= 0) return;
    written += static_cast<size_t>(n);
  }
}

namespace {

class RpcClientFactory final : public SocketServer<RpcClient>::ClientFactory {
 public:
  RpcClientFactory(IoLoop& loop, McuUart& uart, std::chrono::milliseconds console_release_delay)
      : ClientFactory(kRpcClientSlots),
        loop_(loop),
        uart_(uart),
        console_(loop, console_release_delay) {}
  // The clients go before the console they share.
  ~RpcClientFactory() override {
    // The slots belong to the base class, which is destroyed after console_. Left to it, the
    // clients would call Release on a console that no longer exists.
    for (auto& slot : slots()) slot.reset();
  }
  void DoConstructClient(std::optional<RpcClient>& slot) override {
    slot.emplace(loop_, uart_, console_);
  }

 private:
  IoLoop& loop_;
  McuUart& uart_;
  SharedConsole console_;
};

class EventClientFactory final : public SocketServer<EventClient>::ClientFactory {
 public:
  explicit EventClientFactory(IoLoop& loop) : ClientFactory(kEventClientSlots), loop_(loop) {}
  void DoConstructClient(std::optional<EventClient>& slot) override { slot.emplace(loop_); }

 private:
  IoLoop& loop_;
};

}  // namespace

RpcServer::RpcServer(IoLoop& loop, McuUart& uart, std::chrono::milliseconds console_release_delay)
    : server_("RPC", "mcu_xrb_rpc", loop,
              std::make_unique<RpcClientFactory>(loop, uart, console_release_delay), true) {}

EventServer::EventServer(IoLoop& loop)
    : server_("Event", "mcu_event", loop, std::make_unique<EventClientFactory>(loop), true) {}

void EventServer::Distribute(const std::string& name) {
  // The mutex is held for the whole walk, Send included, which is bearable because Send does not
  // block.
  std::lock_guard lock(server_.factory().mutex());
  for (auto& slot : server_.factory().slots()) {
    if (slot.has_value()) slot->Send(name);
  }
}

void EventDistributer::handle(const std::string&, const Json::Value& json) {
  std::string name;
  if (!McuEventName(json, &name)) return;
  SUP_LOG(INFO, "Received MCU event '%s'", name.c_str());
  server_.Distribute(name);
}

void SideLoadHandler::handle(const std::string&, const Json::Value& json) {
  std::string name;
  if (!McuEventName(json, &name)) return;
  if (name == "BOOT") {
    // The first BOOT is only remembered. For BOOT, PostSchedulerInit, BOOT the reports are: none,
    // running, booting.
    if (boot_seen_) {
      ReportVekState(kVekStateBooting);
    } else {
      boot_seen_ = true;
    }
  } else if (name == "PostSchedulerInit") {
    ReportVekState(kVekStateRunning);
  }
}

}  // namespace mcu_supervisord
