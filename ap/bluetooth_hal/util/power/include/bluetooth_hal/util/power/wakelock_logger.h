#pragma once

// How long the HAL holds the system wakelock and which HCI traffic
// dominated each holding period: a histogram per half hour over the last
// day, printed into the HAL's dumps.

#include <array>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bluetooth_hal/debug/debug_client.h"
#include "bluetooth_hal/hci/hal_packet.h"
#include "bluetooth_hal/util/power/wake_source.h"
#include "pw_chrono/system_clock.h"

namespace bluetooth_hal::util::power {

using TimePoint = pw::chrono::SystemClock::time_point;

constexpr size_t kWakelockBuckets = 13;

struct WakelockTimeSlot {
  // Rows: 0 ACL TX, 1 ACL RX, 2 command, 3 event.
  std::array<std::array<uint32_t, kWakelockBuckets>, 4> counts{};
};

template <typename Slot>
struct TimeSlot {
  Slot data;
  TimePoint start;
  std::optional<TimePoint> end;

  // "%m-%d %H:%M:%S.mmm to %m-%d %H:%M:%S.mmm" (or "to Current").
  std::string TimePeriodToString() const;
};

template <typename Slot>
class TimeQueue {
 public:
  static constexpr std::chrono::milliseconds kSlotLength{1800000};
  static constexpr size_t kMaxSlots = 48;

  // Makes the newest slot cover now; true when it added a slot.
  bool SynchronizeTimeSlot(TimePoint now);
  std::deque<TimeSlot<Slot>>& Slots() { return slots_; }
  const std::deque<TimeSlot<Slot>>& Slots() const { return slots_; }

 private:
  std::deque<TimeSlot<Slot>> slots_;
  TimePoint newest_start_{};
};

// The histogram bucket of a holding period of this length.
size_t WakelockBucket(std::chrono::microseconds length);

class WakelockLogger : public debug::DebugClient {
 public:
  void StartSession();
  void RecordActivity(WakeSource source, hci::HciPacketType type);
  void EndSession();
  std::vector<debug::Coredump> Dump() override;

 private:
  std::mutex mutex_;
  bool active_ = false;
  TimePoint start_{};
  uint32_t acl_tx_ = 0;
  uint32_t acl_rx_ = 0;
  uint32_t commands_ = 0;
  uint32_t events_ = 0;
  TimeQueue<WakelockTimeSlot> queue_;
};

}  // namespace bluetooth_hal::util::power
