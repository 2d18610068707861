#include "bluetooth_hal/legacy/offload/data_link_diagnostics.h"

#include <cstdio>
#include <string>

#include "bluetooth_hal/bqr/bqr_error.h"
#include "bluetooth_hal/debug/debug_central.h"
#include "bluetooth_hal/debug/debug_client.h"
#include "bluetooth_hal/legacy/common/debug_central.h"
#include "bluetooth_hal/util/power/wake_source.h"
#include "bluetooth_hal/util/power/wakelock.h"

namespace android::hardware::bluetooth::hci {
namespace {

using bluetooth_hal::util::LogSeverity;
using LegacyCentral = V1_1::btlinux::debug::DebugCentral;

constexpr char kTag[] = "veder.data_link_helper";
constexpr char kSendHciOperation[] = "DataLinkHelper::SendHci";

class DebugCentralSink : public LegacyDebugSink {
 public:
  void UpdateRecord(uint8_t anchor_type, std::string_view text) override {
    LegacyCentral::Get().UpdateRecord(static_cast<::AnchorType>(anchor_type), std::string(text));
  }
  void DebugAnchor(uint8_t anchor_type, std::string_view operation, bool entering) override {
    const auto kind = static_cast<::AnchorType>(anchor_type);
    if (entering) {
      V1_1::btlinux::debug::RecordAnchorEntry(kind, std::string(operation));
    } else {
      V1_1::btlinux::debug::RecordAnchorExit(kind, std::string(operation));
    }
  }
  void ReportBqrError(uint8_t code, std::string_view text) override {
    LegacyCentral::Get().ReportBqrError(static_cast<V1_1::btlinux::debug::BqrErrorCode>(code),
                                        std::string(text));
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

LegacyDebugSink& LegacyDebugCentralSink() {
  static DebugCentralSink* sink = new DebugCentralSink();
  return *sink;
}

}  // namespace android::hardware::bluetooth::hci
