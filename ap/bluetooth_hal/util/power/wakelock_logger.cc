/*
 * Counts wakelock sessions by length and by the packet type that dominated them, in a bounded
 * queue of time slots, and prints the queue as a table for the debug dump. StartSession or the
 * first RecordActivity opens a session, RecordActivity counts its packets, and EndSession adds one
 * to a single cell of the current slot. A session still open does not show in Dump. Times are kept
 * on the HAL's clock and turned into wall-clock text only when printed.
 */
#include "bluetooth_hal/util/power/wakelock_logger.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "bluetooth_hal/util/log.h"

namespace bluetooth_hal::util::power {
namespace {

using hci::HciPacketType;
using Clock = pw::chrono::SystemClock;

constexpr char kTag[] = "bluetooth_hal.wakelock_logger";
// Upper limits of the buckets except the last, which takes whatever is longer. They must stay
// ascending and in step with kHeadings.
constexpr std::array<int64_t, kWakelockBuckets - 1> kBucketLimitsMs{
    250, 500, 1000, 2000, 4000, 8000, 16000, 30000, 60000, 300000, 600000, 1200000};
constexpr char kHeadings[] = "\t250ms\t500ms\t1s\t2s\t4s\t8s\t16s\t30s\t1m\t5m\t10m\t20m\t20m+";
// Row indexes into a slot's counts; Dump prints the rows in an order of its own.
constexpr size_t kAclTx = 0;
constexpr size_t kAclRx = 1;
constexpr size_t kCommand = 2;
constexpr size_t kEvent = 3;

// The wall-clock time of the HAL clock's `now`.
struct WallAnchor {
  std::chrono::system_clock::time_point wall = std::chrono::system_clock::now();
  TimePoint now = Clock::now();
};

// The wall-clock text of a time point of the HAL's clock.
std::string WallText(TimePoint point, const WallAnchor& anchor) {
  // A point 5 s before the anchor's now comes out 5 s before its wall time. As the anchor is taken
  // at printing, a change to the wall clock also shifts the text of older slots.
  const auto wall = anchor.wall - std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                      anchor.now - point);
  const std::time_t seconds = std::chrono::system_clock::to_time_t(wall);
  const int millis = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(wall.time_since_epoch()).count() %
      1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  char date[32];
  std::strftime(date, sizeof(date), "%m-%d %H:%M:%S", &local);
  char text[48];
  // The remainder is negative for times before 1970; 0 is printed then.
  std::snprintf(text, sizeof(text), "%s.%03d", date, millis < 0 ? 0 : millis);
  return text;
}

std::string RuleLine(const char* left) {
  std::string line = left;
  for (int i = 0; i < 113; ++i) line += "═";
  return line + "\n";
}

std::string Label(const char* label) {
  char text[16];
  std::snprintf(text, sizeof(text), "%-11s", label);
  return text;
}

}  // namespace

// A limit covers its whole millisecond: 250,999 microseconds still fall in bucket 0, while 251,000
// go to bucket 1.
size_t WakelockBucket(std::chrono::microseconds length) {
  for (size_t i = 0; i < kBucketLimitsMs.size(); ++i) {
    if (length.count() < (kBucketLimitsMs[i] + 1) * 1000) return i;
  }
  return kWakelockBuckets - 1;
}

template <typename Slot>
std::string TimeSlot<Slot>::TimePeriodToString() const {
  // One anchor for both ends keeps the distance between them exact.
  const WallAnchor anchor;
  return WallText(start, anchor) + " to " + (end ? WallText(*end, anchor) : std::string("Current"));
}

template <typename Slot>
bool TimeQueue<Slot>::SynchronizeTimeSlot(TimePoint now) {
  // The newest slot still covers now, so nothing is opened; true is returned only when a slot is
  // added.
  if (!slots_.empty() && now - newest_start_ < kSlotLength) return false;
  if (!slots_.empty()) {
    // A slot ends at its full length, not at now, so quiet time leaves a gap between slots. The
    // oldest is dropped before the push, which keeps the queue within kMaxSlots.
    slots_.back().end = slots_.back().start + kSlotLength;
    if (slots_.size() >= kMaxSlots) slots_.pop_front();
  }
  slots_.push_back(TimeSlot<Slot>{Slot{}, now, std::nullopt});
  newest_start_ = now;
  return true;
}

// The template members are defined in this .cc, so a further slot type needs its own instantiation
// here.
template struct TimeSlot<WakelockTimeSlot>;
template class TimeQueue<WakelockTimeSlot>;

void WakelockLogger::StartSession() {
  std::lock_guard lock(mutex_);
  if (active_) return;
  active_ = true;
  start_ = Clock::now();
}

void WakelockLogger::RecordActivity(WakeSource source, HciPacketType type) {
  std::lock_guard lock(mutex_);
  // The wakelock records activity before it calls StartSession, so the first packet is what opens
  // the session.
  if (!active_) {
    active_ = true;
    start_ = Clock::now();
  }
  switch (type) {
    case HciPacketType::kAclData:
      // ACL data counts only for the TX and RX sources; from another source it adds to no counter.
      if (source == WakeSource::kTx) ++acl_tx_;
      if (source == WakeSource::kRx) ++acl_rx_;
      break;
    case HciPacketType::kEvent:
      ++events_;
      break;
    case HciPacketType::kCommand:
      ++commands_;
      break;
    default:
      break;
  }
}

void WakelockLogger::EndSession() {
  std::lock_guard lock(mutex_);
  if (!active_) {
    Log(LogSeverity::kWarning, kTag, "EndSession called without an active session.");
    return;
  }
  const TimePoint now = Clock::now();
  const size_t bucket =
      WakelockBucket(std::chrono::duration_cast<std::chrono::microseconds>(now - start_));
  // Ties go to the first of ACL TX, command, ACL RX, event.
  size_t dominant = kAclTx;
  uint32_t highest = acl_tx_;
  for (const auto& [row, count] :
       {std::pair{kCommand, commands_}, std::pair{kAclRx, acl_rx_}, std::pair{kEvent, events_}}) {
    if (count > highest) {
      highest = count;
      dominant = row;
    }
  }
  if (highest > 0) {
    // The slot is chosen by the session's end and must exist before back() is used. A 700 ms
    // session with 2 commands and 5 events adds one to the event row's third bucket, the one up to
    // 1 s. A session with no counted packets leaves no entry.
    queue_.SynchronizeTimeSlot(now);
    ++queue_.Slots().back().data.counts[dominant][bucket];
  }
  acl_tx_ = acl_rx_ = commands_ = events_ = 0;
  active_ = false;
}

std::vector<debug::Coredump> WakelockLogger::Dump() {
  std::lock_guard lock(mutex_);
  std::string text;
  bool first = true;
  for (const auto& slot : queue_.Slots()) {
    text += RuleLine(first ? "╔" : "╠");
    first = false;
    text += "║ Timeslot: " + slot.TimePeriodToString() + "\n";
    text += RuleLine("╠");
    text += "║ " + Label(" ") + kHeadings + "\n";
    for (const auto& [label, row] : {std::pair{"ACL RX", kAclRx}, std::pair{"ACL TX", kAclTx},
                                     std::pair{"Command", kCommand}, std::pair{"Event", kEvent}}) {
      text += "║ " + Label(label);
      for (uint32_t count : slot.data.counts[row]) text += "\t" + std::to_string(count);
      text += "\n";
    }
  }
  // With no slots there is no frame to close, and the dump entry has empty text.
  if (!first) text += RuleLine("╚");
  return {debug::Coredump{"Wakelock Logger", text, debug::CoredumpPosition::kEnd}};
}

}  // namespace bluetooth_hal::util::power
