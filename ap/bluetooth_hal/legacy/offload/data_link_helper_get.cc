// The process's data-link helper, reporting to the active HAL generation's
// debug facilities.
#include "bluetooth_hal/legacy/offload/data_link_diagnostics.h"
#include "bluetooth_hal/legacy/offload/data_link_helper.h"
#include "bluetooth_hal/watch/bluetooth_hal_launcher.h"
#include "mcu_supervisord/data_link/vek_data_link.h"

namespace android::hardware::bluetooth::hci {
namespace {

DataLinkHelper::Diagnostics& ActiveDiagnostics() {
  // Evaluated only while Get builds its helper, so the first Get fixes the choice for the whole
  // process; a launcher enabled later changes nothing.
  if (bluetooth_hal::zandrel::watch::BluetoothHalLauncher::GetLauncher().IsEnabled()) {
    static CommonDataLinkDiagnostics* common = new CommonDataLinkDiagnostics();
    return *common;
  }
  static LegacyDataLinkDiagnostics* legacy =
      new LegacyDataLinkDiagnostics(LegacyDebugCentralSink());
  return *legacy;
}

}  // namespace

DataLinkHelper& DataLinkHelper::Get() {
  // Built once, even when threads race on the first call. Neither the helper nor its diagnostics
  // is ever deleted, so references to them stay valid through static destruction at exit.
  static DataLinkHelper* helper = new DataLinkHelper(
      vek::shared::data_link::CreateVekDataLink(vek::shared::data_link::VekDataLink::kBluetooth),
      ActiveDiagnostics());
  return *helper;
}

}  // namespace android::hardware::bluetooth::hci
