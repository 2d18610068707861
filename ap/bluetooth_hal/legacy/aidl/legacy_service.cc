#include "bluetooth_hal/legacy/aidl/legacy_service.h"

#include <android/binder_manager.h>

#include <string>

#include "android/log.h"
#include "bluetooth_hal/legacy/common/legacy_peers.h"
#include "bluetooth_hal/legacy/hci/bt_bcm_protocol.h"
#include "bluetooth_hal/legacy/hci/shim.h"
#include "bluetooth_hal/legacy/uart/bt_activities_logger.h"

namespace android::hardware::bluetooth::aidl::btlinux {
namespace {

class ShimPeers : public V1_1::btlinux::debug::LegacyPeers {
 public:
  bool IsSerialUartPort() override { return hci::shim::IsSerialUartPort(); }
  bool GetTransportLayerDebugDump(int fd, const std::string& uart_log_path,
                                  const std::string& lpm_log_path) override {
    return hci::shim::GetTransportLayerDebugDump(fd, uart_log_path, lpm_log_path);
  }
  void DumpHciShim(int fd) override { hci::shim::dump(fd); }
  std::string ControllerLocalName() override { return BtBcmProtocol::GetInstance().local_name(); }
  void DumpBtActivitiesStatistics(int fd) override {
    V1_1::btlinux::activity::BtActivitiesLogger::GetInstance().DumpBtActivitiesStatistics(fd);
  }
};

}  // namespace

void InstallLegacyPeers() {
  static ShimPeers peers;
  V1_1::btlinux::debug::SetLegacyPeers(&peers);
}

std::shared_ptr<BluetoothHci> RegisterLegacyServices() {
  InstallLegacyPeers();
  std::shared_ptr<BluetoothHci> hci = ndk::SharedRefBase::make<BluetoothHci>();
  const std::string name = std::string(BluetoothHci::descriptor) + "/default";
  if (AServiceManager_addService(hci->asBinder().get(), name.c_str()) != EX_NONE) {
    __android_log_print(ANDROID_LOG_ERROR, "bt_hal_service", "Could not register %s", name.c_str());
    return nullptr;
  }
  return hci;
}

}  // namespace android::hardware::bluetooth::aidl::btlinux
