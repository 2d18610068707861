// bt_sar_client: an application-processor client of the watch's SAR
// service ("vendor.norvale.bluetooth_ext.IBluetoothSar/default") over
// Binder. It sets the transmit-power caps per technology (BR, EDR, LE, in
// the signed units the service takes) and prints the call's outcome:
// "ok", or "error <service-specific code>" / "exception <code>".
//
//   bt_sar_client BR EDR LE
//
// Exits 0 when the call succeeded, 1 when it was refused, 2 on a usage
// error.
#include <android/binder_manager.h>
#include <android/binder_process.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "aidl/vendor/norvale/bluetooth_ext/IBluetoothSar.h"

namespace {

using aidl::vendor::norvale::bluetooth_ext::IBluetoothSar;

bool ParseCap(const char* text, int8_t* cap) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < -128 || value > 127) return false;
  *cap = static_cast<int8_t>(value);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int8_t caps[3];
  if (argc != 4 || !ParseCap(argv[1], &caps[0]) || !ParseCap(argv[2], &caps[1]) ||
      !ParseCap(argv[3], &caps[2])) {
    std::fprintf(stderr, "usage: %s BR EDR LE\n", argv[0]);
    return 2;
  }
  ABinderProcess_startThreadPool();
  const std::string name = std::string(IBluetoothSar::descriptor) + "/default";
  std::shared_ptr<IBluetoothSar> sar =
      IBluetoothSar::fromBinder(ndk::SpAIBinder(AServiceManager_waitForService(name.c_str())));
  if (!sar) {
    std::fprintf(stderr, "no %s\n", name.c_str());
    return 1;
  }
  const ndk::ScopedAStatus status = sar->setBluetoothTechBasedTxPowerCap(caps[0], caps[1], caps[2]);
  if (status.isOk()) {
    std::printf("ok\n");
    return 0;
  }
  if (status.getExceptionCode() == EX_SERVICE_SPECIFIC) {
    std::printf("error %d\n", static_cast<int>(status.getServiceSpecificError()));
  } else {
    std::printf("exception %d\n", static_cast<int>(status.getExceptionCode()));
  }
  return 1;
}
