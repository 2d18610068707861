/*
 * Adapts the legacy singletons to the interface the diagnostics use, then publishes the legacy
 * binder services. RegisterLegacyServices installs the adapter, obtains the extension singletons
 * and builds a new HCI service before it registers the first name, so a client that finds one
 * service can rely on the objects of the others existing. Extensions and HCI service go through
 * the same add_service function, but only a refusal of the HCI service changes the returned value.
 */
#include "bluetooth_hal/legacy/aidl/legacy_service.h"

#include <android/binder_manager.h>

#include <string>

#include "android/log.h"
#include "bluetooth_hal/legacy/ccc/bluetooth_ccc.h"
#include "bluetooth_hal/legacy/common/legacy_peers.h"
#include "bluetooth_hal/legacy/ext/vendor_services.h"
#include "bluetooth_hal/legacy/hci/bt_bcm_protocol.h"
#include "bluetooth_hal/legacy/hci/controller_event_monitor.h"
#include "bluetooth_hal/legacy/hci/shim.h"
#include "bluetooth_hal/legacy/ranging/bluetooth_channel_sounding.h"
#include "bluetooth_hal/legacy/uart/bt_activities_logger.h"

namespace android::hardware::bluetooth::aidl::btlinux {
namespace {

// Keeps no state: each override looks up its shim function or singleton at the time of the call,
// so the adapter can be installed before those singletons are first used.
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
  void StartEventMonitor(hci::HciFlowControl* flow) override {
    hci::ControllerEventMonitor::Get().Start(flow);
  }
  void StopEventMonitor() override { hci::ControllerEventMonitor::Get().Stop(); }
};

}  // namespace

void InstallLegacyPeers() {
  // SetLegacyPeers gets a plain pointer, so the object must outlive its users; being static, it
  // lasts as long as the process, and a repeated call installs the same object again.
  static ShimPeers peers;
  V1_1::btlinux::debug::SetLegacyPeers(&peers);
}

std::shared_ptr<BluetoothHci> RegisterLegacyServices(AddService add_service) {
  InstallLegacyPeers();
  namespace ccc = ::vendor::norvale::bluetooth_ext::ccc::aidl::implementation;
  namespace cs = ::android::hardware::bluetooth::ranging::aidl::implementation;
  namespace inject = ::vendor::norvale::bluetooth_ext::ext::aidl::implementation;
  namespace ewp = ::vendor::norvale::bluetooth_ext::ewp::aidl::implementation;
  namespace finder = ::vendor::norvale::bluetooth_ext::finder::aidl::implementation;
  namespace sar = ::vendor::norvale::bluetooth_ext::sar::aidl::implementation;
  namespace avoidance =
      ::vendor::norvale::bluetooth_ext::bt_channel_avoidance::aidl::implementation;
  std::shared_ptr<ccc::BluetoothCcc> ccc_service = ccc::BluetoothCcc::Get();
  std::shared_ptr<cs::BluetoothChannelSounding> cs_service = cs::BluetoothChannelSounding::Get();
  std::shared_ptr<inject::BluetoothHciInject> inject_service = inject::BluetoothHciInject::Get();
  std::shared_ptr<ewp::BluetoothEwp> ewp_service = ewp::BluetoothEwp::Get();
  std::shared_ptr<finder::BluetoothFinder> finder_service = finder::BluetoothFinder::Get();
  std::shared_ptr<sar::BluetoothSar> sar_service = sar::BluetoothSar::Get();
  std::shared_ptr<avoidance::BTChannelAvoidance> avoidance_service =
      avoidance::BTChannelAvoidance::Get();
  // Binder objects are reference counted through SharedRefBase, which requires make instead of a
  // plain new or make_shared.
  std::shared_ptr<BluetoothHci> hci = ndk::SharedRefBase::make<BluetoothHci>();
  // A refused extension costs only itself.
  auto add = [add_service](AIBinder* binder, const char* descriptor, const char* name) {
    // The descriptor "vendor.norvale.bluetooth_ext.IBluetoothCcc", for example, is registered as
    // "vendor.norvale.bluetooth_ext.IBluetoothCcc/default". Clients look the service up by this
    // exact string.
    const std::string instance = std::string(descriptor) + "/default";
    if (add_service(binder, instance.c_str()) != EX_NONE) {
      __android_log_print(ANDROID_LOG_ERROR, "bt_hal_service",
                          "Could not register %s as a service!", name);
    }
  };
  // The temporary that asBinder returns lives until the end of the statement, so the raw pointer
  // stays valid throughout the registration.
  add(ccc_service->asBinder().get(), ccc::BluetoothCcc::descriptor, "BluetoothCcc");
  add(inject_service->asBinder().get(), inject::BluetoothHciInject::descriptor,
      "BluetoothHciInject");
  add(cs_service->asBinder().get(), cs::BluetoothChannelSounding::descriptor,
      "BluetoothChannelSounding");
  add(ewp_service->asBinder().get(), ewp::BluetoothEwp::descriptor, "BluetoothEwp");
  add(finder_service->asBinder().get(), finder::BluetoothFinder::descriptor, "BluetoothFinder");
  add(sar_service->asBinder().get(), sar::BluetoothSar::descriptor, "BluetoothSar");
  add(avoidance_service->asBinder().get(), avoidance::BTChannelAvoidance::descriptor,
      "BTChannelAvoidance");
  const std::string name = std::string(BluetoothHci::descriptor) + "/default";
  // A refusal here is reported by the null result alone, without a log line. Extensions registered
  // before it stay registered.
  if (add_service(hci->asBinder().get(), name.c_str()) != EX_NONE) return nullptr;
  return hci;
}

}  // namespace android::hardware::bluetooth::aidl::btlinux
