// bt_vendor_ext_client: an application-processor client of the legacy
// generation's vendor-control services over Binder. One operation a run;
// it prints the call's outcome: "ok" (inject adds " result true|false"),
// or "error <service-specific code>" / "exception <code>".
//
//   bt_vendor_ext_client avoid HEX          channel map (10 bytes of hex)
//   bt_vendor_ext_client sar-cap CAP        one cap for all technologies
//   bt_vendor_ext_client sar-area CODE      area code
//   bt_vendor_ext_client inject OPCODE HEX  HCI command (opcode in hex)
//   bt_vendor_ext_client ewp-on VALUE       EWP logging on (value in hex)
//   bt_vendor_ext_client ewp-off
//   bt_vendor_ext_client finder-mode 0|1
//   bt_vendor_ext_client finder-keys COUNT  COUNT key bytes
//
// Exits 0 when the call succeeded, 1 when it was refused, 2 on a usage
// error.
#include <android/binder_manager.h>
#include <android/binder_process.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "aidl/vendor/norvale/bluetooth_ext/IBTChannelAvoidance.h"
#include "aidl/vendor/norvale/bluetooth_ext/IBluetoothEwp.h"
#include "aidl/vendor/norvale/bluetooth_ext/IBluetoothExt.h"
#include "aidl/vendor/norvale/bluetooth_ext/IBluetoothFinder.h"
#include "aidl/vendor/norvale/bluetooth_ext/IBluetoothSar.h"

namespace {

namespace ext = aidl::vendor::norvale::bluetooth_ext;

bool ParseHex(const std::string& text, std::vector<uint8_t>* bytes) {
  if (text.size() % 2 != 0) return false;
  for (size_t i = 0; i < text.size(); i += 2) {
    char* end = nullptr;
    const std::string pair = text.substr(i, 2);
    const long value = std::strtol(pair.c_str(), &end, 16);
    if (*end != '\0') return false;
    bytes->push_back(static_cast<uint8_t>(value));
  }
  return true;
}

bool ParseLong(const char* text, int base, long min, long max, long* value) {
  char* end = nullptr;
  *value = std::strtol(text, &end, base);
  return end != text && *end == '\0' && *value >= min && *value <= max;
}

template <typename I>
std::shared_ptr<I> Service() {
  const std::string name = std::string(I::descriptor) + "/default";
  return I::fromBinder(ndk::SpAIBinder(AServiceManager_waitForService(name.c_str())));
}

int Report(const ndk::ScopedAStatus& status, const std::string& extra = "") {
  if (status.isOk()) {
    std::printf("ok%s\n", extra.c_str());
    return 0;
  }
  if (status.getExceptionCode() == EX_SERVICE_SPECIFIC) {
    std::printf("error %d\n", static_cast<int>(status.getServiceSpecificError()));
  } else {
    std::printf("exception %d\n", static_cast<int>(status.getExceptionCode()));
  }
  return 1;
}

int Usage(const char* program) {
  std::fprintf(stderr,
               "usage: %s avoid HEX | sar-cap CAP | sar-area CODE | inject OPCODE HEX |"
               " ewp-on VALUE | ewp-off | finder-mode 0|1 | finder-keys COUNT\n",
               program);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage(argv[0]);
  const std::string op = argv[1];
  std::vector<uint8_t> bytes;
  long value = 0;
  ABinderProcess_startThreadPool();
  if (op == "avoid" && argc == 3 && ParseHex(argv[2], &bytes)) {
    return Report(Service<ext::IBTChannelAvoidance>()->setBluetoothChannelStatus(bytes));
  }
  if (op == "sar-cap" && argc == 3 && ParseLong(argv[2], 10, -128, 127, &value)) {
    return Report(
        Service<ext::IBluetoothSar>()->setBluetoothTxPowerCap(static_cast<int8_t>(value)));
  }
  if (op == "sar-area" && argc == 3 && ParseLong(argv[2], 10, INT32_MIN, INT32_MAX, &value)) {
    return Report(Service<ext::IBluetoothSar>()->setBluetoothAreaCode(static_cast<int32_t>(value)));
  }
  if (op == "inject" && argc == 4 && ParseLong(argv[2], 16, 0, 0xFFFF, &value) &&
      ParseHex(argv[3], &bytes)) {
    bool result = false;
    const ndk::ScopedAStatus status = Service<ext::IBluetoothExt>()->setBluetoothCmdPacket(
        static_cast<int32_t>(value), bytes, &result);
    return Report(status, result ? " result true" : " result false");
  }
  if (op == "ewp-on" && argc == 3 && ParseLong(argv[2], 16, 0, 0xFFFF, &value)) {
    return Report(Service<ext::IBluetoothEwp>()->enableEwp(static_cast<int32_t>(value)));
  }
  if (op == "ewp-off" && argc == 2) return Report(Service<ext::IBluetoothEwp>()->disableEwp());
  if (op == "finder-mode" && argc == 3 && ParseLong(argv[2], 10, 0, 1, &value)) {
    return Report(Service<ext::IBluetoothFinder>()->setPoweredOffMode(value == 1));
  }
  if (op == "finder-keys" && argc == 3 && ParseLong(argv[2], 10, 0, 65536, &value)) {
    std::vector<uint8_t> keys(static_cast<size_t>(value));
    for (size_t i = 0; i < keys.size(); ++i) keys[i] = static_cast<uint8_t>(i);
    return Report(Service<ext::IBluetoothFinder>()->sendPrecomputedKeys(keys));
  }
  return Usage(argv[0]);
}
