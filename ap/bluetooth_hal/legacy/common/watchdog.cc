/*
 * Counts down a deadline for each watched wakelock tag and barks when one runs out without a stop.
 * StartWatchdog sets a tag's count and takes its wakelock vote; StopWatchdog and Clear withdraw
 * both. One one-shot timer serves all tags: its callback calls Pet, which lowers the counts and
 * arms the timer again while any are left. The counts and the timer are guarded by mutex_, which
 * Pet takes again while the callback owns it, so it has to be a recursive one.
 */
#include "bluetooth_hal/legacy/common/watchdog.h"

#include <android/log.h>

#include <cstdio>
#include <string>

#include "bluetooth_hal/legacy/common/debug_central.h"

namespace android::hardware::bluetooth {
namespace {

using V1_1::btlinux::debug::CoredumpReason;
using V1_1::btlinux::debug::DebugCentral;

constexpr char kTag[] = "veder.watchdog";
constexpr AnchorType kPetRecord = static_cast<AnchorType>(73);
constexpr AnchorType kBarkRecord = static_cast<AnchorType>(74);

struct Deadline {
  Wakelock::WakelockTag tag;
  double milliseconds;
};
constexpr Deadline kDeadlines[] = {
    {Wakelock::WakelockTag::kTx, 5000},
    {Wakelock::WakelockTag::kRx, 5000},
    {Wakelock::WakelockTag::kHciQueued, 15000},
    {Wakelock::WakelockTag::kUserialVoted, 500},
};

// Pets before the deadline passes, rounded up; 0 for a tag without one.
int PetsFor(Wakelock::WakelockTag tag) {
  const double period = static_cast<double>(Watchdog::kPetPeriod.count());
  for (const Deadline& deadline : kDeadlines) {
    if (deadline.tag == tag) {
      const int whole = static_cast<int>(deadline.milliseconds / period);
      // With a 500 ms period 5000 ms gives exactly 10 pets; 1200 ms would give 2 whole ones, and
      // as 1000 < 1200 the result would be 3.
      return whole * period < deadline.milliseconds ? whole + 1 : whole;
    }
  }
  return 0;
}

}  // namespace

Watchdog& Watchdog::Get() {
  // Never deleted, so the timer cannot call into a destroyed object at process exit.
  static Watchdog* watchdog = new Watchdog(Wakelock::Get());
  return *watchdog;
}

// The timer goes first, because its callback uses the mutex and the counts.
Watchdog::~Watchdog() { pet_timer_.reset(); }

int Watchdog::Countdown(WakelockTag tag) {
  std::lock_guard lock(mutex_);
  auto it = countdowns_.find(tag);
  return it == countdowns_.end() ? 0 : it->second;
}

void Watchdog::StartWatchdog(WakelockTag tag) {
  std::lock_guard lock(mutex_);
  const int pets = PetsFor(tag);
  // A tag without a deadline gets neither a count nor a vote.
  if (pets == 0) return;
  countdowns_[tag] = pets;
  if (!wakelock_.IsTagAcquiredImpl(tag)) wakelock_.AcquireImpl(tag);
  // With other watches running the timer is already armed and is left alone, so the first pet for
  // a new tag can come sooner than a full period.
  if (countdowns_.size() == 1) StartWatchdogTimer();
}

void Watchdog::StopWatchdog(WakelockTag tag) {
  std::lock_guard lock(mutex_);
  auto it = countdowns_.find(tag);
  if (it == countdowns_.end()) return;
  countdowns_.erase(it);
  if (wakelock_.IsTagAcquiredImpl(tag)) wakelock_.ReleaseImpl(tag);
  if (countdowns_.empty()) DisarmTimer();
}

void Watchdog::Clear() {
  std::lock_guard lock(mutex_);
  __android_log_print(ANDROID_LOG_INFO, kTag, "Clearing watchdog");
  // The votes are released before the map that names them is emptied.
  for (const auto& [tag, countdown] : countdowns_) wakelock_.ReleaseImpl(tag);
  countdowns_.clear();
  DisarmTimer();
}

void Watchdog::StartWatchdogTimer() {
  // Created on first use and kept for later starts.
  if (!pet_timer_) {
    pet_timer_ = std::make_unique<AlarmTimer>([this] { WatchdogTimerCallback(); });
    if (!pet_timer_->created()) {
      __android_log_print(ANDROID_LOG_ERROR, kTag, "Failed to create watchdog timer");
    }
  }
  if (!pet_timer_->ArmOnce(kPetPeriod)) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "Failed to start watchdog timer");
  }
}

void Watchdog::DisarmTimer() {
  // There is no timer before the first start, so Clear can come at any time.
  if (pet_timer_ && !pet_timer_->Disarm()) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "Failed to stop watchdog timer");
  }
}

void Watchdog::WatchdogTimerCallback() {
  // A start, stop or clear holds the mutex while it arms or disarms this
  // timer, and a disarm waits for a running callback: never wait for the
  // mutex here. The holder arms or disarms the timer itself; the timer runs
  // on meanwhile, and the pet comes a period later.
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) {
    // The timer fires once per arming; without this the skipped pet would be the last.
    if (!pet_timer_->ArmOnce(kPetPeriod)) {
      __android_log_print(ANDROID_LOG_ERROR, kTag, "Failed to start watchdog timer");
    }
    return;
  }
  Pet();
}

void Watchdog::Pet() {
  std::lock_guard lock(mutex_);
  const std::string text = "petting watchdog for unfinshed tasks";
  DebugCentral::Get().UpdateRecord(kPetRecord, text);
  __android_log_print(ANDROID_LOG_INFO, kTag, "%s: %s", "Pet", text.c_str());
  for (auto it = countdowns_.begin(); it != countdowns_.end(); ++it) {
    __android_log_print(ANDROID_LOG_DEBUG, kTag, "watchdog[%d] : %d", static_cast<int>(it->first),
                        it->second);
    const int before = it->second--;
    // A count of 1 before the pet means the deadline is reached: 30 pets for 15000 ms bark on the
    // 30th.
    if (before <= 1) {
      const WakelockTag tag = it->first;
      Bark(tag);
      countdowns_.erase(tag);
      // The erase has made `it` invalid, so the loop must end here. Tags after this one keep their
      // count until the next pet.
      break;
    }
  }
  if (!countdowns_.empty()) {
    StartWatchdogTimer();
  } else {
    DisarmTimer();
  }
}

void Watchdog::Bark(WakelockTag tag) {
  char text[128];
  std::snprintf(text, sizeof(text), "Watchdog bark! tag=%d", static_cast<int>(tag));
  DebugCentral::Get().UpdateRecord(kBarkRecord, text);
  __android_log_print(ANDROID_LOG_ERROR, kTag, "%s: %s", "Bark", text);
  switch (tag) {
    case WakelockTag::kTx:
    case WakelockTag::kRx:
    case WakelockTag::kHciQueued:
      // The reason is the tag's number plus one: kHciQueued is 2 and gives reason 3. kUserialVoted
      // falls to the default and is only recorded and logged.
      DebugCentral::Get().GenerateCoredump(
          static_cast<CoredumpReason>(static_cast<uint8_t>(tag) + 1));
      break;
    default:
      break;
  }
}

}  // namespace android::hardware::bluetooth
