#pragma once

// A test's own root with the UART the HAL opens: a raw pseudo-terminal
// linked at the configured port (the test keeps the controller's end), and
// the rfkill and low-power nodes the UART transports use.

#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "pathroot/pathroot.h"

namespace bluetooth_hal::testing {

class UartTestRoot {
 public:
  // `pattern` names the temporary folder ("/tmp/name_XXXXXX").
  UartTestRoot(std::string pattern, const std::string& port) {
    root_ = mkdtemp(pattern.data());
    scoped_root_ = std::make_unique<vek::pathroot::ScopedRoot>(root_);
    char name[128] = {};
    opened_ = openpty(&controller_, &device_, name, nullptr, nullptr) == 0;
    termios raw{};
    tcgetattr(controller_, &raw);
    cfmakeraw(&raw);
    tcsetattr(controller_, TCSANOW, &raw);
    vek::pathroot::MakeParentDirs(port);
    std::filesystem::create_symlink(name, vek::pathroot::Resolve(port));
    Node("/sys/class/rfkill/rfkill1/type", "bluetooth\n");
    Node("/sys/class/rfkill/rfkill1/state");
    Node("/proc/bluetooth/sleep/lpm");
    Node("/proc/bluetooth/sleep/btwrite");
    Node("/proc/bluetooth/sleep/wakelock_ctrl");
  }
  ~UartTestRoot() {
    close(controller_);
    close(device_);
    scoped_root_.reset();
    std::error_code error;
    std::filesystem::remove_all(root_, error);
  }
  UartTestRoot(const UartTestRoot&) = delete;
  UartTestRoot& operator=(const UartTestRoot&) = delete;

  bool opened() const { return opened_; }
  // The root's folder on the host.
  const std::string& path() const { return root_; }
  // The controller's end, and the end the HAL opens through the link.
  int controller() const { return controller_; }
  int device() const { return device_; }

  static void Node(const std::string& path, const std::string& text = "") {
    vek::pathroot::MakeParentDirs(path);
    std::ofstream(vek::pathroot::Resolve(path)) << text;
  }
  static std::string Content(const std::string& path) {
    std::ifstream file(vek::pathroot::Resolve(path), std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }
  // What the controller's end has received, up to `expected` bytes, each
  // read waiting at most 2 s of real time.
  std::vector<uint8_t> ReadController(size_t expected) const {
    std::vector<uint8_t> bytes;
    while (bytes.size() < expected) {
      pollfd fd{controller_, POLLIN, 0};
      if (poll(&fd, 1, 2000) <= 0) break;
      uint8_t buffer[256];
      const ssize_t n = read(controller_, buffer, sizeof(buffer));
      if (n <= 0) break;
      bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return bytes;
  }

 private:
  std::string root_;
  std::unique_ptr<vek::pathroot::ScopedRoot> scoped_root_;
  int controller_ = -1;
  int device_ = -1;
  bool opened_ = false;
};

}  // namespace bluetooth_hal::testing
