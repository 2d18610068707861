#pragma once

// Where the data-link helper's records, error reports, SendHci anchor and
// wake source go, per HAL generation.
//
// Common generation: the common HAL's debug central (records as scoped log
// records under anchor 0, a duration tracker over SendHci, its quality-report
// errors) and the "Transport" wake source.
//
// Legacy generation: the legacy debug central. Command and failure lines
// are recorded under anchor type 104, BlockingWrite warnings under 105,
// SendHci under debug anchor 18; each line is also printed as
// "<operation>: <text>" (a failed SnoopLogEnable at info level); errors go
// to its ReportBqrError. No wake source is taken.

#include <cstdint>
#include <string_view>

#include "bluetooth_hal/legacy/offload/data_link_helper.h"

namespace android::hardware::bluetooth::hci {

// The legacy debug central as the helper reports to it.
class LegacyDebugSink {
 public:
  static constexpr uint8_t kCommandRecord = 104;
  static constexpr uint8_t kWriteRecord = 105;
  static constexpr uint8_t kSendHciAnchor = 18;

  virtual ~LegacyDebugSink() = default;
  virtual void UpdateRecord(uint8_t anchor_type, std::string_view text) = 0;
  // A scoped debug anchor: entered, then left.
  virtual void DebugAnchor(uint8_t anchor_type, std::string_view operation, bool entering) = 0;
  virtual void ReportBqrError(uint8_t code, std::string_view text) = 0;
};

class CommonDataLinkDiagnostics : public DataLinkHelper::Diagnostics {
 public:
  void Record(DataLinkHelper::Line line, bluetooth_hal::util::LogSeverity severity,
              const char* operation, std::string_view text) override;
  void ReportError(uint8_t code, std::string_view text) override;
  void SendHciAnchor(bool entering) override;
  void AcquireTransportWakeSource() override;
  void ReleaseTransportWakeSource() override;
};

class LegacyDataLinkDiagnostics : public DataLinkHelper::Diagnostics {
 public:
  explicit LegacyDataLinkDiagnostics(LegacyDebugSink& sink) : sink_(sink) {}
  void Record(DataLinkHelper::Line line, bluetooth_hal::util::LogSeverity severity,
              const char* operation, std::string_view text) override;
  void ReportError(uint8_t code, std::string_view text) override;
  void SendHciAnchor(bool entering) override;
  void AcquireTransportWakeSource() override {}
  void ReleaseTransportWakeSource() override {}

 private:
  LegacyDebugSink& sink_;
};

// The legacy debug central (`DebugCentral::Get`) as the helper's sink.
LegacyDebugSink& LegacyDebugCentralSink();

}  // namespace android::hardware::bluetooth::hci
