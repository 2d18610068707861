// ccc_client: a digital-key client of bt_hal_service's CCC service
// ("vendor.norvale.bluetooth_ext.IBluetoothCcc/default"). For each peer
// given, all on one callback, it registers twice for the connect and PHY
// update indications (without and with address type 1) and starts the peer's presence reports
// (address type 0, RSSI threshold -60, triggered by motion), prints what the service answers and
// calls back, one line each, and keeps it all until its standard input ends; it then stops the
// reports and unregisters.
//
//   ccc_client ADDRESS...     e.g. 11:22:33:44:55:66
//
// Lines: "<call> ok" or "<call> refused <code>", "onRegistered true|false",
// "onEventGenerated ...", "onPresenceReportGenerated <type> <report>",
// "onConfidenceReportGenerated <handle> <level>". Exits 0 when every call
// was accepted, 1 otherwise, 2 on a usage error.
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "aidl/vendor/norvale/bluetooth_ext/BnBluetoothCccCallback.h"
#include "aidl/vendor/norvale/bluetooth_ext/IBluetoothCcc.h"

namespace {

namespace ext = aidl::vendor::norvale::bluetooth_ext;

void Print(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

class PrintingCallback : public ext::BnBluetoothCccCallback {
 public:
  ndk::ScopedAStatus onEventGenerated(const ext::Timestamp& timestamp, const std::vector<uint8_t>&,
                                      ext::Direction direction, ext::LmpEventId id,
                                      int32_t counter) override {
    Print("onEventGenerated " + std::to_string(static_cast<int>(direction)) + " " +
          std::to_string(static_cast<int>(id)) + " " + std::to_string(counter) + " " +
          std::to_string(timestamp.systemTime) + " " + std::to_string(timestamp.bluetoothTime));
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus onRegistered(bool status) override {
    Print(std::string("onRegistered ") + (status ? "true" : "false"));
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus onPresenceReportGenerated(const std::vector<uint8_t>&, int8_t type,
                                               ext::PresenceReport report) override {
    Print("onPresenceReportGenerated " + std::to_string(type) + " " +
          std::to_string(static_cast<int>(report)));
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus onConfidenceReportGenerated(int32_t handle,
                                                 ext::ConfidenceLevel level) override {
    Print("onConfidenceReportGenerated " + std::to_string(handle) + " " +
          std::to_string(static_cast<int>(level)));
    return ndk::ScopedAStatus::ok();
  }
};

bool Report(const char* call, const ndk::ScopedAStatus& status) {
  Print(std::string(call) +
        (status.isOk() ? " ok" : " refused " + std::to_string(status.getExceptionCode())));
  return status.isOk();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::vector<uint8_t>> addresses;
  for (int arg = 1; arg < argc; ++arg) {
    unsigned int bytes[6];
    char end = 0;
    if (std::strlen(argv[arg]) != 17 ||
        std::sscanf(argv[arg], "%2x:%2x:%2x:%2x:%2x:%2x%c", &bytes[0], &bytes[1], &bytes[2],
                    &bytes[3], &bytes[4], &bytes[5], &end) != 6) {
      addresses.clear();
      break;
    }
    addresses.emplace_back(std::begin(bytes), std::end(bytes));
  }
  if (addresses.empty()) {
    std::fputs("usage: ccc_client ADDRESS... (as 11:22:33:44:55:66)\n", stderr);
    return 2;
  }
  ABinderProcess_startThreadPool();
  const std::string name = std::string(ext::IBluetoothCcc::descriptor) + "/default";
  const std::shared_ptr<ext::IBluetoothCcc> service =
      ext::IBluetoothCcc::fromBinder(ndk::SpAIBinder(AServiceManager_waitForService(name.c_str())));
  if (!service) {
    std::fprintf(stderr, "no %s\n", name.c_str());
    return 1;
  }
  auto callback = ndk::SharedRefBase::make<PrintingCallback>();
  const std::vector<ext::LmpEventId> ids = {ext::LmpEventId::CONNECT_IND,
                                            ext::LmpEventId::LL_PHY_UPDATE_IND};
  bool ok = true;
  for (const std::vector<uint8_t>& address : addresses) {
    ok =
        Report("registerForLmpEvents", service->registerForLmpEvents(callback, address, ids)) && ok;
    ok = Report("registerForLmpEventsWithType",
                service->registerForLmpEventsWithType(callback, address, 1, ids)) &&
         ok;
    ok = Report("startPresenceReport",
                service->startPresenceReport(callback, address, 0, -60, true)) &&
         ok;
  }
  char buffer[64];
  while (::read(STDIN_FILENO, buffer, sizeof(buffer)) > 0) {
  }
  for (const std::vector<uint8_t>& address : addresses) {
    ok = Report("stopPresenceReport", service->stopPresenceReport(address, 0)) && ok;
    ok = Report("unregisterLmpEvents", service->unregisterLmpEvents(address)) && ok;
  }
  return ok ? 0 : 1;
}
