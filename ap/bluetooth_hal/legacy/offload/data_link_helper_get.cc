// The process's data-link helper and the debug facilities it reports to:
// the common HAL's in the common generation; the platform log in the
// legacy one, whose debug central is not part of this build.
#include <cstdio>
#include <string>

#include "bluetooth_hal/bqr/bqr_error.h"
#include "bluetooth_hal/debug/debug_central.h"
#include "bluetooth_hal/legacy/offload/data_link_helper.h"
#include "bluetooth_hal/util/power/wake_source.h"
#include "bluetooth_hal/util/power/wakelock.h"
#include "bluetooth_hal/watch/bluetooth_hal_launcher.h"
#include "vek/shared/data_link/vek_data_link.h"

namespace android::hardware::bluetooth::hci {
namespace {

using bluetooth_hal::util::LogSeverity;

constexpr char kTag[] = "veder.data_link_helper";

class CommonDiagnostics : public DataLinkHelper::Diagnostics {
 public:
  void Record(LogSeverity severity, const char* operation, std::string_view text) override {
    bluetooth_hal::debug::LogHelper(bluetooth_hal::debug::AnchorType::kNoAnchor, severity, kTag)
        << operation << ": " << text;
  }
  void ReportError(uint8_t code, std::string_view text) override {
    bluetooth_hal::debug::DebugCentral::Get().ReportBqrError(
        static_cast<bluetooth_hal::bqr::BqrErrorCode>(code), text);
  }
  void AcquireTransportWakeSource() override {
    bluetooth_hal::util::power::Wakelock::GetWakelock().Acquire(
        bluetooth_hal::util::power::WakeSource::kTransport);
  }
  void ReleaseTransportWakeSource() override {
    bluetooth_hal::util::power::Wakelock::GetWakelock().Release(
        bluetooth_hal::util::power::WakeSource::kTransport);
  }
};

class LegacyDiagnostics : public DataLinkHelper::Diagnostics {
 public:
  void Record(LogSeverity severity, const char* operation, std::string_view text) override {
    bluetooth_hal::util::Log(severity, kTag, std::string(operation) + ": " + std::string(text));
  }
  void ReportError(uint8_t code, std::string_view text) override {
    char line[128];
    std::snprintf(line, sizeof(line), "ReportBqrError: 0x%02X %.*s", code,
                  static_cast<int>(text.size()), text.data());
    bluetooth_hal::util::Log(LogSeverity::kError, kTag, line);
  }
  void AcquireTransportWakeSource() override {}
  void ReleaseTransportWakeSource() override {}
};

DataLinkHelper::Diagnostics& ActiveDiagnostics() {
  if (bluetooth_hal::zandrel::watch::BluetoothHalLauncher::GetLauncher().IsEnabled()) {
    static CommonDiagnostics* common = new CommonDiagnostics();
    return *common;
  }
  static LegacyDiagnostics* legacy = new LegacyDiagnostics();
  return *legacy;
}

}  // namespace

DataLinkHelper& DataLinkHelper::Get() {
  static DataLinkHelper* helper = new DataLinkHelper(
      vek::shared::data_link::CreateVekDataLink(vek::shared::data_link::VekDataLink::kBluetooth),
      ActiveDiagnostics());
  return *helper;
}

}  // namespace android::hardware::bluetooth::hci
