#include "bluetooth_hal/legacy/offload/data_link_diagnostics.h"

#include <cstdio>
#include <string>

#include "bluetooth_hal/bqr/bqr_error.h"
#include "bluetooth_hal/debug/debug_central.h"
#include "bluetooth_hal/debug/debug_client.h"
#include "bluetooth_hal/util/power/wake_source.h"
#include "bluetooth_hal/util/power/wakelock.h"

namespace android::hardware::bluetooth::hci {
namespace {

using bluetooth_hal::util::LogSeverity;

constexpr char kTag[] = "veder.data_link_helper";
constexpr char kSendHciOperation[] = "DataLinkHelper::SendHci";

class StandInLegacyDebugCentral : public LegacyDebugSink {
 public:
  void UpdateRecord(uint8_t, std::string_view) override {}
  void DebugAnchor(uint8_t, std::string_view, bool) override {}
  void ReportBqrError(uint8_t code, std::string_view text) override {
    char line[128];
    std::snprintf(line, sizeof(line), "ReportBqrError: 0x%02X %.*s", code,
                  static_cast<int>(text.size()), text.data());
    bluetooth_hal::util::Log(LogSeverity::kError, kTag, line);
  }
};

}  // namespace

void CommonDataLinkDiagnostics::Record(DataLinkHelper::Line, LogSeverity severity,
                                       const char* operation, std::string_view text) {
  bluetooth_hal::debug::LogHelper(bluetooth_hal::debug::AnchorType::kNoAnchor, severity, kTag)
      << operation << ": " << text;
}

void CommonDataLinkDiagnostics::ReportError(uint8_t code, std::string_view text) {
  bluetooth_hal::debug::DebugCentral::Get().ReportBqrError(
      static_cast<bluetooth_hal::bqr::BqrErrorCode>(code), text);
}

void CommonDataLinkDiagnostics::SendHciAnchor(bool entering) {
  if (entering) {
    bluetooth_hal::debug::DurationTracker::Enter(bluetooth_hal::debug::AnchorType::kNoAnchor,
                                                 kSendHciOperation);
  } else {
    bluetooth_hal::debug::DurationTracker::Leave(bluetooth_hal::debug::AnchorType::kNoAnchor,
                                                 kSendHciOperation);
  }
}

void CommonDataLinkDiagnostics::AcquireTransportWakeSource() {
  bluetooth_hal::util::power::Wakelock::GetWakelock().Acquire(
      bluetooth_hal::util::power::WakeSource::kTransport);
}

void CommonDataLinkDiagnostics::ReleaseTransportWakeSource() {
  bluetooth_hal::util::power::Wakelock::GetWakelock().Release(
      bluetooth_hal::util::power::WakeSource::kTransport);
}

void LegacyDataLinkDiagnostics::Record(DataLinkHelper::Line line, LogSeverity severity,
                                       const char* operation, std::string_view text) {
  const bool write_warning = line == DataLinkHelper::Line::kWriteWarning;
  sink_.UpdateRecord(
      write_warning ? LegacyDebugSink::kWriteRecord : LegacyDebugSink::kCommandRecord, text);
  if (line == DataLinkHelper::Line::kCommandFailure &&
      std::string_view(operation) ==
          DataLinkCmdToString(static_cast<uint32_t>(DataLinkCmd::kSnoopLogEnable))) {
    severity = LogSeverity::kInfo;
  }
  bluetooth_hal::util::Log(severity, kTag, std::string(operation) + ": " + std::string(text));
}

void LegacyDataLinkDiagnostics::ReportError(uint8_t code, std::string_view text) {
  sink_.ReportBqrError(code, text);
}

void LegacyDataLinkDiagnostics::SendHciAnchor(bool entering) {
  sink_.DebugAnchor(LegacyDebugSink::kSendHciAnchor, kSendHciOperation, entering);
}

LegacyDebugSink& LegacyDebugCentralStandIn() {
  static StandInLegacyDebugCentral* central = new StandInLegacyDebugCentral();
  return *central;
}

}  // namespace android::hardware::bluetooth::hci
