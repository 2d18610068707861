#include "bluetooth_hal/legacy/aidl/legacy_service.h"

#include <android/binder_manager.h>

#include <string>

#include "android/log.h"
#include "bluetooth_hal/legacy/ccc/bluetooth_ccc.h"
#include "bluetooth_hal/legacy/common/legacy_peers.h"
#include "bluetooth_hal/legacy/hci/bt_bcm_protocol.h"
#include "bluetooth_hal/legacy/hci/shim.h"
#include "bluetooth_hal/legacy/ranging/bluetooth_channel_sounding.h"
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
  namespace ccc = ::vendor::norvale::bluetooth_ext::ccc::aidl::implementation;
  namespace cs = ::android::hardware::bluetooth::ranging::aidl::implementation;
  std::shared_ptr<ccc::BluetoothCcc> ccc_service = ccc::BluetoothCcc::Get();
  std::shared_ptr<cs::BluetoothChannelSounding> cs_service = cs::BluetoothChannelSounding::Get();
  std::shared_ptr<BluetoothHci> hci = ndk::SharedRefBase::make<BluetoothHci>();
  // A refused extension costs only itself.
  auto add = [](AIBinder* binder, const char* descriptor, const char* name) {
    const std::string instance = std::string(descriptor) + "/default";
    if (AServiceManager_addService(binder, instance.c_str()) != EX_NONE) {
      __android_log_print(ANDROID_LOG_ERROR, "bt_hal_service",
                          "Could not register %s as a service!", name);
    }
  };
  add(ccc_service->asBinder().get(), ccc::BluetoothCcc::descriptor, "BluetoothCcc");
  add(cs_service->asBinder().get(), cs::BluetoothChannelSounding::descriptor,
      "BluetoothChannelSounding");
  const std::string name = std::string(BluetoothHci::descriptor) + "/default";
  if (AServiceManager_addService(hci->asBinder().get(), name.c_str()) != EX_NONE) {
    __android_log_print(ANDROID_LOG_ERROR, "bt_hal_service", "Could not register %s", name.c_str());
    return nullptr;
  }
  return hci;
}

}  // namespace android::hardware::bluetooth::aidl::btlinux
