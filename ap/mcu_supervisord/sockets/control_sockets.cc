#include "mcu_supervisord/control_sockets.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "mcu_supervisord/process_utils.h"
#include "vek/shared/data_link/file_transport.h"

namespace mcu_supervisord {
namespace {

bool SetNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

}  // namespace

bool McuEventName(const Json::Value& json, std::string* name) {
  if (!json.isObject() || !json.isMember("name")) {
    SUP_LOG(WARN, "Ignoring MCU event without a 'name' field");
    return false;
  }
  *name = json["name"].isString() ? json["name"].asString() : "(null)";
  return true;
}

RpcClient::~RpcClient() {
  Disconnect();
  if (console_fd_ >= 0) close(console_fd_);
}

bool RpcClient::Init(int fd) {
  fd_ = fd;
  SetNonBlocking(fd);
  if (!loop_.addHandler(fd, [this](uint32_t events) { handleEvent(events); }, EPOLLIN | EPOLLHUP)) {
    close(fd);
    fd_ = -1;
    return false;
  }
  // Through the data link's descriptor interface: the console of the
  // simulated watch is a channel node of its link driver.
  auto& files = vek::shared::data_link::internal::FileDescriptorInterface::Default();
  do {
    console_fd_ = files.open(kMcuConsoleNode, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  } while (console_fd_ < 0 && errno == EINTR);
  if (console_fd_ < 0) {
    loop_.removeHandler(fd);
    close(fd);
    fd_ = -1;
    return false;
  }
  for (const char* type : {"ack", "rpc", "log", "stream"}) uart_.addHandler(type, this);
  return true;
}

void RpcClient::Disconnect() {
  const int fd = fd_.exchange(-1);
  if (fd < 0) return;
  SUP_LOG(INFO, "RPC client %d disconnected", fd);
  loop_.removeHandler(fd);
  close(fd);
  uart_.removeHandler(this);
}

void RpcClient::handleEvent(uint32_t events) {
  if ((events & EPOLLIN) != 0 && fd_ >= 0) {
    char buffer[kConsoleReadBytes];
    const ssize_t count = read(fd_, buffer, sizeof(buffer));
    size_t written = 0;
    while (count > 0 && written < static_cast<size_t>(count)) {
      const ssize_t n = write(console_fd_, buffer + written, static_cast<size_t>(count) - written);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        SUP_LOG(ERROR, "Failed to write %zd bytes to MCU: %s", count, strerror(errno));
        break;
      }
      written += static_cast<size_t>(n);
    }
  }
  if ((events & EPOLLHUP) != 0) Disconnect();
}

void RpcClient::handle(const std::string& line, const Json::Value&) {
  const int fd = fd_;
  if (fd < 0) return;
  const ssize_t ignored = send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  (void)ignored;
}

EventClient::~EventClient() { Disconnect(); }

bool EventClient::Init(int fd) {
  fd_ = fd;
  if (!loop_.addHandler(fd, [this](uint32_t events) { handleEvent(events); }, EPOLLHUP)) {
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
    if (n <= 0) return;
    written += static_cast<size_t>(n);
  }
}

namespace {

class RpcClientFactory final : public SocketServer<RpcClient>::ClientFactory {
 public:
  RpcClientFactory(IoLoop& loop, McuUart& uart)
      : ClientFactory(kRpcClientSlots), loop_(loop), uart_(uart) {}
  void DoConstructClient(std::optional<RpcClient>& slot) override { slot.emplace(loop_, uart_); }

 private:
  IoLoop& loop_;
  McuUart& uart_;
};

class EventClientFactory final : public SocketServer<EventClient>::ClientFactory {
 public:
  explicit EventClientFactory(IoLoop& loop) : ClientFactory(kEventClientSlots), loop_(loop) {}
  void DoConstructClient(std::optional<EventClient>& slot) override { slot.emplace(loop_); }

 private:
  IoLoop& loop_;
};

}  // namespace

RpcServer::RpcServer(IoLoop& loop, McuUart& uart)
    : server_("RPC", "mcu_xrb_rpc", loop, std::make_unique<RpcClientFactory>(loop, uart), true) {}

EventServer::EventServer(IoLoop& loop)
    : server_("Event", "mcu_event", loop, std::make_unique<EventClientFactory>(loop), true) {}

void EventServer::Distribute(const std::string& name) {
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
