#include "bluetooth_hal/legacy/common/wakelock.h"

#include <android-base/properties.h>
#include <android/log.h>
#include <hardware_legacy/power.h>

#include <algorithm>
#include <cstdio>

#include "bluetooth_hal/legacy/common/debug_central.h"

namespace android::hardware::bluetooth {
namespace {

using V1_1::btlinux::debug::DebugCentral;

constexpr char kTag[] = "veder.wakelock";
constexpr AnchorType kDuplicateRecord = static_cast<AnchorType>(68);
constexpr AnchorType kAcquiredRecord = static_cast<AnchorType>(69);
constexpr AnchorType kReleasedRecord = static_cast<AnchorType>(70);
constexpr AnchorType kVoteRecord = static_cast<AnchorType>(71);
constexpr AnchorType kUnvoteRecord = static_cast<AnchorType>(72);

template <typename... Args>
std::string Format(const char* format, Args... args) {
  char buffer[128];
  std::snprintf(buffer, sizeof(buffer), format, args...);
  return buffer;
}

void Record(AnchorType kind, const std::string& text) {
  DebugCentral::Get().UpdateRecord(kind, text);
}

void RecordAndLog(AnchorType kind, const char* operation, const std::string& text) {
  Record(kind, text);
  __android_log_print(ANDROID_LOG_INFO, kTag, "%s: %s", operation, text.c_str());
}

}  // namespace

Wakelock& Wakelock::Get() {
  static Wakelock* wakelock = new Wakelock();
  return *wakelock;
}

Wakelock::~Wakelock() { release_timer_.reset(); }

const char* Wakelock::TagName(WakelockTag tag) {
  switch (tag) {
    case WakelockTag::kTx:
      return "TX";
    case WakelockTag::kRx:
      return "RX";
    case WakelockTag::kHciQueued:
      return "HciQueued";
    case WakelockTag::kUserialVoted:
      return "UserialVoted";
  }
  return "Unknown";
}

std::string Wakelock::ToString() {
  std::lock_guard lock(mutex_);
  std::string text = "[";
  for (auto it = votes_.begin(); it != votes_.end(); ++it) {
    if (it != votes_.begin()) text += ", ";
    text += TagName(*it);
  }
  return text + "]";
}

bool Wakelock::IsTagAcquiredImpl(WakelockTag tag) {
  std::lock_guard lock(mutex_);
  return std::find(votes_.begin(), votes_.end(), tag) != votes_.end();
}

bool Wakelock::IsWakelockHeld() {
  std::lock_guard lock(mutex_);
  return wakelock_held_;
}

int Wakelock::AcquireImpl(WakelockTag tag) {
  std::lock_guard lock(mutex_);
  if (IsTagAcquiredImpl(tag)) {
    RecordAndLog(kDuplicateRecord, "AcquireImpl",
                 Format("dup wakelock acquire, tag=%s, %s", TagName(tag), ToString().c_str()));
    return kNothingToDo;
  }
  Record(kVoteRecord, Format("Vote: tag=%s, %s", TagName(tag), ToString().c_str()));
  if (votes_.empty()) {
    if (release_timer_) release_timer_->Disarm();
    if (!wakelock_held_) {
      wakelock_held_ = true;
      RecordAndLog(kAcquiredRecord, "AcquireImpl", "wakelock acquired");
      acquire_wake_lock(PARTIAL_WAKE_LOCK, kWakeLockName);
    }
  }
  votes_.push_back(tag);
  return kDone;
}

int Wakelock::ReleaseImpl(WakelockTag tag) {
  std::lock_guard lock(mutex_);
  if (!IsTagAcquiredImpl(tag)) {
    RecordAndLog(kDuplicateRecord, "ReleaseImpl",
                 Format("dup wakelock release, tag=%s, %s", TagName(tag), ToString().c_str()));
    return kNothingToDo;
  }
  Record(kUnvoteRecord, Format("Unvote: tag=%s, %s", TagName(tag), ToString().c_str()));
  votes_.remove(tag);
  if (votes_.empty()) StartWakelockTimer();
  return kDone;
}

void Wakelock::StartWakelockTimer() {
  std::lock_guard lock(mutex_);
  if (!release_timer_) {
    release_timer_ = std::make_unique<AlarmTimer>([this] { WakelockTimerTimeout(); });
  }
  int parsed = 0;
  const std::string text = android::base::GetProperty(kTimeoutProperty, "");
  int64_t timeout = std::sscanf(text.c_str(), "%d", &parsed) == 1 ? parsed : kDefaultTimeoutMs;
  // A delay of 0 or below would leave the timer unarmed and the lock held
  // for good.
  if (timeout <= 0) timeout = kDefaultTimeoutMs;
  if (timeout != timeout_ms_) {
    __android_log_print(ANDROID_LOG_INFO, kTag, "Updating wakelock timeout from %ldms to %ldms.",
                        static_cast<long>(timeout_ms_), static_cast<long>(timeout));
    timeout_ms_ = timeout;
  }
  release_timer_->ArmOnce(std::chrono::milliseconds(timeout_ms_));
}

void Wakelock::WakelockTimerTimeout() { ReleaseWakelock(); }

void Wakelock::ReleaseWakelock() {
  std::lock_guard lock(mutex_);
  // A vote taken while the expiry waited for the mutex keeps the lock.
  if (!votes_.empty() || !wakelock_held_) return;
  RecordAndLog(kReleasedRecord, "ReleaseWakelock", "wakelock released");
  release_wake_lock(kWakeLockName);
  wakelock_held_ = false;
}

}  // namespace android::hardware::bluetooth
