// lmp_event_client: a platform stand-in for the LMP-event service of
// bt_hal_service. It registers, through
// "android.hardware.bluetooth.lmp_event.IBluetoothLmpEvent/default", for the
// connect and PHY update indications of one peer, prints what the service
// answers and calls back, one line each, and keeps the registration until
// its standard input ends; it then unregisters and prints the result.
//
//   lmp_event_client ADDRESS [ADDRESS_TYPE]   e.g. 11:22:33:44:55:66 1
//   lmp_event_client --help
//
// Lines: "registerForLmpEvents ok" or "registerForLmpEvents refused <code>",
// "onRegistered true|false", "onEventGenerated <address type> <address>
// <direction> <event id> <counter> <system time> <bluetooth time>",
// "unregisterLmpEvents ok|refused <code>". Exits 0 when the registration was
// accepted, 1 when it was refused or the service is missing, 2 on a usage
// error.
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "aidl/android/hardware/bluetooth/lmp_event/BnBluetoothLmpEventCallback.h"
#include "aidl/android/hardware/bluetooth/lmp_event/IBluetoothLmpEvent.h"

namespace {

namespace lmp = aidl::android::hardware::bluetooth::lmp_event;

constexpr char kUsage[] =
    "usage: lmp_event_client ADDRESS [ADDRESS_TYPE]\n"
    "  registers for the connect and PHY update indications of the peer\n"
    "  (ADDRESS as 11:22:33:44:55:66, ADDRESS_TYPE 0 to 255, default 1) and\n"
    "  prints each callback until standard input ends\n";

std::string AddressText(const std::vector<uint8_t>& address) {
  std::string text;
  char byte[4];
  for (const uint8_t value : address) {
    std::snprintf(byte, sizeof(byte), "%s%02X", text.empty() ? "" : ":", value);
    text += byte;
  }
  return text;
}

bool ParseAddress(const char* text, std::vector<uint8_t>* address) {
  unsigned int bytes[6];
  char end = 0;
  if (std::strlen(text) != 17 ||
      std::sscanf(text, "%2x:%2x:%2x:%2x:%2x:%2x%c", &bytes[0], &bytes[1], &bytes[2], &bytes[3],
                  &bytes[4], &bytes[5], &end) != 6) {
    return false;
  }
  address->assign(std::begin(bytes), std::end(bytes));
  return true;
}

void Print(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

class PrintingCallback : public lmp::BnBluetoothLmpEventCallback {
 public:
  ndk::ScopedAStatus onEventGenerated(const lmp::Timestamp& timestamp,
                                      lmp::AddressType address_type,
                                      const std::vector<uint8_t>& address, lmp::Direction direction,
                                      lmp::LmpEventId id, int32_t counter) override {
    Print("onEventGenerated " + std::to_string(static_cast<int>(address_type)) + " " +
          AddressText(address) + " " + std::to_string(static_cast<int>(direction)) + " " +
          std::to_string(static_cast<int>(id)) + " " + std::to_string(counter) + " " +
          std::to_string(timestamp.systemTime) + " " + std::to_string(timestamp.bluetoothTime));
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus onRegistered(bool status) override {
    Print(std::string("onRegistered ") + (status ? "true" : "false"));
    return ndk::ScopedAStatus::ok();
  }
};

std::string Outcome(const ndk::ScopedAStatus& status) {
  return status.isOk() ? "ok" : "refused " + std::to_string(status.getExceptionCode());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  std::vector<uint8_t> address;
  long type = 1;
  char* end = nullptr;
  if (argc < 2 || argc > 3 || !ParseAddress(argv[1], &address) ||
      (argc == 3 && ((type = std::strtol(argv[2], &end, 10)) < 0 || type > 255 || *end != '\0' ||
                     end == argv[2]))) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  ABinderProcess_startThreadPool();
  const std::string name = std::string(lmp::IBluetoothLmpEvent::descriptor) + "/default";
  const std::shared_ptr<lmp::IBluetoothLmpEvent> service = lmp::IBluetoothLmpEvent::fromBinder(
      ndk::SpAIBinder(AServiceManager_waitForService(name.c_str())));
  if (!service) {
    std::fprintf(stderr, "no %s\n", name.c_str());
    return 1;
  }
  const auto address_type = static_cast<lmp::AddressType>(type);
  auto callback = ndk::SharedRefBase::make<PrintingCallback>();
  const ndk::ScopedAStatus status = service->registerForLmpEvents(
      callback, address_type, address,
      {lmp::LmpEventId::CONNECT_IND, lmp::LmpEventId::LL_PHY_UPDATE_IND});
  Print("registerForLmpEvents " + Outcome(status));
  if (!status.isOk()) return 1;
  char buffer[64];
  while (::read(STDIN_FILENO, buffer, sizeof(buffer)) > 0) {
  }
  Print("unregisterLmpEvents " + Outcome(service->unregisterLmpEvents(address_type, address)));
  return 0;
}
