// bt_hci_tool: a stack stand-in for bt_hal_service. It initialises the HAL
// through "android.hardware.bluetooth.IBluetoothHci/default", prints the
// initialisation status, sends each command given in hexadecimal (the
// bytes after the H4 type byte, e.g. 030C00 for HCI Reset), prints every
// packet the HAL delivers as "<kind> <hex bytes>", waits for one event per
// command (at most 5 s each; events before initializationComplete do not
// count) and closes. An argument "acl:HEX", "sco:HEX" or "iso:HEX" is a
// data packet sent in its place in the order (no event is awaited for it).
//
// With --hold it keeps the HAL open after the commands until its standard
// input ends.
//
//   bt_hci_tool [--no-close] [--hold] [COMMAND_HEX | acl:HEX | sco:HEX | iso:HEX ...]
//   bt_hci_tool --dump      prints the HAL's dump (Binder dump) and ends
//   bt_hci_tool --help      prints the usage without reaching the HAL
//
// Exits 0 on success, 1 when the HAL fails (its status by name and number,
// "HARDWARE_INITIALIZATION_ERROR (3)"), 2 on a usage error.
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "aidl/android/hardware/bluetooth/IBluetoothHci.h"

namespace {

using aidl::android::hardware::bluetooth::BnBluetoothHciCallbacks;
using aidl::android::hardware::bluetooth::IBluetoothHci;
using aidl::android::hardware::bluetooth::Status;
using Bytes = std::vector<uint8_t>;

class PrintingCallbacks : public BnBluetoothHciCallbacks {
 public:
  ndk::ScopedAStatus aclDataReceived(const Bytes& data) override { return Print("acl", data); }
  ndk::ScopedAStatus hciEventReceived(const Bytes& event) override {
    Print("event", event);
    std::lock_guard lock(mutex_);
    // Events of the bring-up (before initializationComplete) answer no
    // command of this tool.
    if (status_ >= 0) ++events_;
    changed_.notify_all();
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus initializationComplete(Status status) override {
    std::printf("initializationComplete %d\n", static_cast<int>(status));
    std::fflush(stdout);
    std::lock_guard lock(mutex_);
    status_ = static_cast<int>(status);
    changed_.notify_all();
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus isoDataReceived(const Bytes& data) override { return Print("iso", data); }
  ndk::ScopedAStatus scoDataReceived(const Bytes& data) override { return Print("sco", data); }

  // The status, or -1 after 10 s without one.
  int WaitForStatus() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10), [this] { return status_ >= 0; });
    return status_;
  }
  bool WaitForEvents(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return events_ >= count; });
  }

 private:
  ndk::ScopedAStatus Print(const char* kind, const Bytes& bytes) {
    std::string text = kind;
    char byte[4];
    for (uint8_t b : bytes) {
      std::snprintf(byte, sizeof(byte), " %02X", b);
      text += byte;
    }
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
    return ndk::ScopedAStatus::ok();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  int status_ = -1;
  int events_ = 0;
};

constexpr char kUsage[] =
    "usage: bt_hci_tool [--no-close] [--hold] [COMMAND_HEX | acl:HEX | sco:HEX | iso:HEX ...]\n"
    "  Initialises the Bluetooth HAL (IBluetoothHci), sends each HCI command given in\n"
    "  hexadecimal (the bytes after the H4 type byte, e.g. 030C00 for HCI Reset),\n"
    "  prints every packet the HAL delivers and waits for one event per command.\n"
    "  acl:, sco:, iso: before the hexadecimal send a data packet of that kind.\n"
    "  --no-close  leaves the HAL open when done\n"
    "  --hold      keeps the HAL open until standard input ends\n"
    "  --dump      prints the HAL's dump instead\n";

// The HAL's status by name and number; -1: none came.
std::string StatusText(int status) {
  static const char* const kNames[] = {"SUCCESS", "ALREADY_INITIALIZED", "UNABLE_TO_OPEN_INTERFACE",
                                       "HARDWARE_INITIALIZATION_ERROR", "UNKNOWN"};
  if (status < 0) return "no status within 10 s";
  const char* name = static_cast<size_t>(status) < std::size(kNames) ? kNames[status] : "?";
  return std::string(name) + " (" + std::to_string(status) + ")";
}

bool ParseHex(const char* text, Bytes* bytes) {
  const size_t length = std::strlen(text);
  if (length == 0 || length % 2 != 0) return false;
  for (size_t i = 0; i < length; i += 2) {
    unsigned value = 0;
    if (std::sscanf(text + i, "%2x", &value) != 1) return false;
    bytes->push_back(static_cast<uint8_t>(value));
  }
  return true;
}

// Ends the process once the Binder thread pool runs: the threads may still
// deliver a callback or finish a transaction, so nothing is destroyed under
// them (no locals, no static objects); the output is flushed first.
[[noreturn]] void Exit(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(code);
}

}  // namespace

int main(int argc, char** argv) {
  bool close = true;
  bool hold = false;
  bool dump = false;
  // Kind ('c' command, 'a' ACL, 's' SCO, 'i' ISO) and bytes, in order.
  std::vector<std::pair<char, Bytes>> packets;
  for (int i = 1; i < argc; ++i) {
    Bytes command;
    char kind = 'c';
    const char* hex = argv[i];
    for (const auto& [prefix, letter] :
         {std::pair{"acl:", 'a'}, std::pair{"sco:", 's'}, std::pair{"iso:", 'i'}}) {
      if (std::strncmp(argv[i], prefix, 4) == 0) {
        kind = letter;
        hex = argv[i] + 4;
      }
    }
    if (std::strcmp(argv[i], "--no-close") == 0) {
      close = false;
    } else if (std::strcmp(argv[i], "--hold") == 0) {
      hold = true;
    } else if (std::strcmp(argv[i], "--dump") == 0) {
      dump = true;
    } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (ParseHex(hex, &command)) {
      packets.emplace_back(kind, command);
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  ABinderProcess_startThreadPool();
  const std::string name = std::string(IBluetoothHci::descriptor) + "/default";
  ndk::SpAIBinder binder(AServiceManager_waitForService(name.c_str()));
  std::shared_ptr<IBluetoothHci> hci = IBluetoothHci::fromBinder(binder);
  if (!hci) {
    std::fprintf(stderr, "no %s\n", name.c_str());
    Exit(1);
  }
  if (dump) {
    std::fflush(stdout);
    const binder_status_t status = AIBinder_dump(binder.get(), STDOUT_FILENO, nullptr, 0);
    if (status != STATUS_OK) {
      std::fprintf(stderr, "dump failed: %d\n", static_cast<int>(status));
      Exit(1);
    }
    Exit(0);
  }
  auto callbacks = ndk::SharedRefBase::make<PrintingCallbacks>();
  if (ndk::ScopedAStatus status = hci->initialize(callbacks); !status.isOk()) {
    std::fprintf(stderr, "initialize failed: %s\n", status.getDescription().c_str());
    Exit(1);
  }
  if (const int status = callbacks->WaitForStatus(); status != 0) {
    std::fprintf(stderr, "initialisation failed: %s\n", StatusText(status).c_str());
    Exit(1);
  }
  int sent = 0;
  for (const auto& [kind, bytes] : packets) {
    if (kind != 'c') {
      const ndk::ScopedAStatus status = kind == 'a'   ? hci->sendAclData(bytes)
                                        : kind == 's' ? hci->sendScoData(bytes)
                                                      : hci->sendIsoData(bytes);
      if (!status.isOk()) {
        std::fprintf(stderr, "sending data failed: %s\n", status.getDescription().c_str());
        Exit(1);
      }
      continue;
    }
    const Bytes& command = bytes;
    if (ndk::ScopedAStatus status = hci->sendHciCommand(command); !status.isOk()) {
      std::fprintf(stderr, "sendHciCommand failed: %s\n", status.getDescription().c_str());
      Exit(1);
    }
    if (!callbacks->WaitForEvents(++sent)) {
      std::fprintf(stderr, "no event for command %d\n", sent);
      Exit(1);
    }
  }
  if (hold) {
    std::printf("holding\n");
    std::fflush(stdout);
    while (std::fgetc(stdin) != EOF) {
    }
  }
  if (close) {
    if (ndk::ScopedAStatus status = hci->close(); !status.isOk()) {
      std::fprintf(stderr, "close failed: %s\n", status.getDescription().c_str());
      Exit(1);
    }
  }
  Exit(0);
}
