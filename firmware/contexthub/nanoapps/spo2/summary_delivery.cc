// Publishes a summary record at once and a second time when a timer expires. OnSummary reads the
// fields, has JudgeSummary rate them and clears the high confidence minutes of a record that falls
// short. It then sends the record and keeps one copy for the resend. TimerExpired sends that copy
// and frees the slot, so one resend at most is waiting.
#define PW_LOG_MODULE_NAME "SpO2"

#include "spo2/summary_delivery.h"

#include "pw_log/log.h"
#include "spo2/state_machine.h"

namespace chre::spo2 {

// Reads two bytes, low byte first: 0x89 then 0x03 gives 0x0389, or 905. The offset must leave room
// for the second byte.
uint16_t SummaryField(const SummaryRecord& r, size_t offset) {
  return static_cast<uint16_t>(r[offset] | (r[offset + 1] << 8));
}

// The record is taken by value, so the edit below changes what is published and resent but not the
// caller's copy.
void SummaryDelivery::OnSummary(SummaryRecord record) {
  const uint16_t average = SummaryField(record, kSummaryAverage);
  const uint16_t asleep = SummaryField(record, kSummaryMinutesAsleep);
  const uint16_t high_conf = SummaryField(record, kSummaryHighConfMinutes);
  PW_LOG_INFO("SpO2 Summary Record - Average: %u, Mins Asleep: %u, High Conf. Mins: %u",
              static_cast<unsigned>(average), static_cast<unsigned>(asleep),
              static_cast<unsigned>(high_conf));
  const SummaryQuality quality = JudgeSummary(average, asleep, high_conf);
  if (!quality.valid()) {
    PW_LOG_INFO("Invalid summary record");
    PW_LOG_INFO("have_enough_high_conf_minutes                  = %d",
                quality.enough_high_conf_minutes);
    PW_LOG_INFO("have_enough_minutes_asleep                     = %d",
                quality.enough_minutes_asleep);
    PW_LOG_INFO("have_enough_high_conf_minutes_with_high_scores = %d",
                quality.enough_high_conf_minutes_with_high_scores);
    // Both bytes of the field must go, or a part of the old count would remain. The rest of the
    // record is still published.
    record[kSummaryHighConfMinutes] = 0;
    record[kSummaryHighConfMinutes + 1] = 0;
  }
  // Read again after the possible clearing, so an invalid record is published without a flush.
  Send(record, /*force=*/SummaryField(record, kSummaryHighConfMinutes) != 0);
  // The waiting copy is kept and the newer record is not queued. It has already been sent once
  // above.
  if (resend_pending_) {
    PW_LOG_INFO("Summary record already scheduled for resend");
    return;
  }
  // The copy is stored only once a timer exists. Otherwise resend_pending_ would stay set with
  // nothing to clear it, and later summaries would never be queued.
  if (outlet_.SetTimer(kSummaryResendNs, this) == 0xFFFFFFFF) {
    PW_LOG_ERROR("Failed to set resend timer");
    return;
  }
  resend_ = record;
  resend_pending_ = true;
  PW_LOG_INFO("Queued new summary record for resend.");
}

bool SummaryDelivery::TimerExpired(const void* cookie) {
  if (cookie != this) return false;
  if (!resend_pending_) {
    PW_LOG_WARN("Resend timer expired, but no record available to send");
    // The cookie matched, so the timer is reported as handled even with nothing to send.
    return true;
  }
  PW_LOG_INFO("Executing summary record resend.");
  // Frees the slot, so the next summary can set a timer of its own.
  resend_pending_ = false;
  Send(resend_, /*force=*/false);
  return true;
}

void SummaryDelivery::Send(const SummaryRecord& record, bool force) {
  outlet_.PublishRecord(kSummaryRecordType, record);
  if (force) {
    PW_LOG_INFO("Force flushed SpO2 summary record");
    outlet_.FlushRecords();
  }
}

}  // namespace chre::spo2
