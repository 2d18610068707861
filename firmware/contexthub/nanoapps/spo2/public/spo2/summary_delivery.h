#pragma once

// The session summary's way to the host: judged (an invalid summary is sent
// with 0 high-confidence minutes), published as record type 8 (flushed at
// once when it has high-confidence minutes) and published once more ten
// minutes later as a second chance. Event thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace chre::spo2 {

inline constexpr size_t kSummaryRecordSize = 26;
inline constexpr uint8_t kMinuteRecordType = 7;
inline constexpr uint8_t kSummaryRecordType = 8;
inline constexpr uint64_t kSummaryResendNs = 600'000'000'000;

using SummaryRecord = std::array<uint8_t, kSummaryRecordSize>;

// Summary fields (little-endian u16) by offset.
inline constexpr size_t kSummaryAverage = 8;
inline constexpr size_t kSummaryMinutesAsleep = 22;
inline constexpr size_t kSummaryHighConfMinutes = 24;

uint16_t SummaryField(const SummaryRecord& r, size_t offset);

class RecordOutlet {
 public:
  virtual ~RecordOutlet() = default;
  virtual void PublishRecord(uint8_t record_type, std::span<const uint8_t> bytes) = 0;
  virtual void FlushRecords() = 0;
  // A one-shot timer; its id, or 0xFFFFFFFF when none could be set.
  virtual uint32_t SetTimer(uint64_t duration_ns, const void* cookie) = 0;
};

class SummaryDelivery {
 public:
  explicit SummaryDelivery(RecordOutlet& outlet) : outlet_(outlet) {}
  // A summary from the engine.
  void OnSummary(SummaryRecord record);
  // A timer fired; false when it is not the resend's.
  bool TimerExpired(const void* cookie);
  bool resend_pending() const { return resend_pending_; }

 private:
  void Send(const SummaryRecord& record, bool force);

  RecordOutlet& outlet_;
  SummaryRecord resend_{};
  bool resend_pending_ = false;
};

}  // namespace chre::spo2
