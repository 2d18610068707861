// Arbitrary bytes from the server's end of the socket data link, on virtual
// time: the link reads 16-bit little-endian lengths and their packets into
// a 16-byte read buffer until the bytes end or the framing is wrong, and
// always ends closed. The run's socket lies under a temporary path root,
// removed at exit.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "android/log_capture.h"
#include "hostsim/clock.h"
#include "mcu_supervisord/data_link/ap_socket_data_link.h"
#include "pathroot/pathroot.h"
#include "pw_chrono_stl/time_source.h"

namespace {

using namespace vek::shared::data_link;
constexpr char kName[] = "fuzz_rpc";

class Client : public DataLink::Client {
 public:
  void HandleConnectionStatus(bool connected) override {
    std::lock_guard lock(mutex_);
    (connected ? opened_ : closed_) = true;
  }
  void HandleReadResult(pw::Result<pw::ByteSpan>) override {
    std::lock_guard lock(mutex_);
    ++reads_;
  }
  void HandleWriteResult(pw::Status) override {}
  bool opened() {
    std::lock_guard lock(mutex_);
    return opened_;
  }
  bool closed() {
    std::lock_guard lock(mutex_);
    return closed_;
  }
  int reads() {
    std::lock_guard lock(mutex_);
    return reads_;
  }

 private:
  std::mutex mutex_;
  bool opened_ = false;
  bool closed_ = false;
  int reads_ = 0;
};

// Moves virtual time a second on whenever a thread of the link waits (the
// connection's 500 ms rejection wait then passes in one turn), until
// `condition` holds (or a generous bound of real time passed).
bool Until(const std::function<bool()>& condition, const std::function<void()>& serve) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    serve();
    if (condition()) break;
    if (pw::chrono::stl::VirtualWaiterCount() > 0) {
      serve();
      hostsim::VirtualClock::Get().AdvanceBy(hostsim::kTicksPerSecond);
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static vek::android_log::ScopedCapture* quiet = new vek::android_log::ScopedCapture();
  quiet->Clear();
  pw::chrono::stl::ScopedVirtualClock clock;
  // One root and one listening socket for the run; the root goes at exit.
  static vek::pathroot::TempRoot* root = new vek::pathroot::TempRoot("socket_link_fuzz");
  static const int listen_fd = [] {
    const std::string name = std::string(kReservedSocketDir) + kName;
    vek::pathroot::MakeParentDirs(name);
    const std::string path = vek::pathroot::Resolve(name);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(fd, 4) != 0) {
      std::abort();
    }
    std::atexit([] { delete root; });
    return fd;
  }();
  int server = -1;
  auto serve = [&] {
    if (server >= 0) return;
    server = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
  };

  std::byte buffer[300];
  std::byte read_buffer[16];
  ApSocketTransport transport(kName);
  {
    ApSocketDataLink link(transport, pw::ByteSpan(buffer), 256, 256);
    Client client;
    link.Open(client);
    if (Until([&] { return client.opened() && server >= 0; }, serve)) {
      // The whole input, then the end of the server's bytes.
      size_t sent = 0;
      while (sent < size) {
        const ssize_t n = ::write(server, data + sent, size - sent);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      ::shutdown(server, SHUT_WR);
      while (!client.closed()) {
        const int before = client.reads();
        if (!link.Read(pw::ByteSpan(read_buffer)).ok()) break;
        if (!Until([&] { return client.closed() || client.reads() > before; }, serve)) break;
      }
    }
    link.Close();
    Until([&] { return client.closed(); }, serve);
  }
  if (server >= 0) ::close(server);
  return 0;
}
