/*
 * Keeps one system wakelock held while at least one wake source has a vote, and for a set delay
 * after the last vote goes. Acquire records the packet, starts the source's watchdog count and
 * takes the system lock on the first vote; Release withdraws the vote, arms the release timer when
 * none are left and stops the count. The watchdog counts voting sources down on a shared tick
 * timer, warns in the second half of their time and ends in a fatal log, except for the transport
 * source, which starts over. Each class guards its state with its own mutex_, the wakelock's being
 * taken before the watchdog's.
 */
#include "bluetooth_hal/util/power/wakelock.h"

#include <vector>

#include "bluetooth_hal/debug/debug_central.h"
#include "bluetooth_hal/util/log.h"
#include "bluetooth_hal/util/power/power_interface.h"

namespace bluetooth_hal::util::power {
namespace {

using debug::AnchorType;
using debug::LogHelper;

constexpr char kWakelockTag[] = "bluetooth_hal.wakelock";
constexpr char kWatchdogTag[] = "bluetooth_hal.wakelock_watchdog";

}  // namespace

Wakelock& Wakelock::GetWakelock() {
  // Lives to process exit: its timers and debug client outlast every user.
  static WakelockImpl* wakelock = new WakelockImpl();
  return *wakelock;
}

// The timer's callback captures this, so a pending release must not outlive the object.
WakelockImpl::~WakelockImpl() {
  std::lock_guard lock(mutex_);
  if (release_timer_.IsScheduled()) release_timer_.Cancel();
}

// Builds text such as "[TX, RX]", or "[]" with no votes. It takes no lock itself: Acquire and
// Release call it with mutex_ held.
std::string WakelockImpl::VoteList() const {
  std::string text = "[";
  bool first = true;
  for (WakeSource source : votes_) {
    if (!first) text += ", ";
    first = false;
    text += WakeSourceToString(source);
  }
  return text + "]";
}

void WakelockImpl::Acquire(WakeSource source, hci::HciPacketType type) {
  std::lock_guard lock(mutex_);
  // Recorded before the duplicate check, so a packet counts even when its source already has a
  // vote.
  logger_.RecordActivity(source, type);
  // Votes do not stack: a repeated Acquire leaves the watchdog's count running as it was, and one
  // Release ends the vote however often it was acquired.
  if (votes_.count(source) != 0) return;
  WakelockWatchdog::GetWatchdog().Start(source);
  if (votes_.empty()) {
    // The lock may still be held from the last release. With a 100 ms delay, a vote 40 ms after
    // the last one went cancels the timer, and the same lock and session run on.
    if (release_timer_.IsScheduled()) release_timer_.Cancel();
    if (!system_wakelock_held_) {
      LogHelper(AnchorType::kNoAnchor, LogSeverity::kDebug, kWakelockTag)
          << "Acuqire system wakelock";
      PowerInterface::GetInterface().AcquireWakelock();
      // RecordActivity has normally opened the session already, and StartSession then keeps that
      // start time.
      logger_.StartSession();
      system_wakelock_held_ = true;
    }
  }
  votes_.insert(source);
  LogHelper(AnchorType::kNoAnchor, LogSeverity::kVerbose, kWakelockTag)
      << "Wakelock VOTE for: " << WakeSourceToString(source)
      << ", current wakelocks: " << VoteList();
}

void WakelockImpl::Release(WakeSource source) {
  std::lock_guard lock(mutex_);
  // Releasing a source that has no vote changes nothing, so it cannot restart the release delay.
  if (votes_.erase(source) == 0) return;
  LogHelper(AnchorType::kNoAnchor, LogSeverity::kVerbose, kWakelockTag)
      << "Wakelock UNVOTE for: " << WakeSourceToString(source)
      << ", current wakelocks: " << VoteList();
  if (votes_.empty()) {
    if (release_timer_.IsScheduled()) release_timer_.Cancel();
    if (release_delay_ms_ >= 1) {
      release_timer_.Schedule([this] { ReleaseSystemWakelock(); },
                              static_cast<uint32_t>(release_delay_ms_));
    } else {
      // A delay under 1 ms releases at once rather than never.
      ReleaseSystemWakelock();
    }
  }
  WakelockWatchdog::GetWatchdog().Stop(source);
}

void WakelockImpl::ReleaseSystemWakelock() {
  std::lock_guard lock(mutex_);
  // A vote may have come in after the timer fired but before this ran.
  if (!system_wakelock_held_ || !votes_.empty()) return;
  LogHelper(AnchorType::kNoAnchor, LogSeverity::kDebug, kWakelockTag) << "Release system wakelock";
  PowerInterface::GetInterface().ReleaseWakelock();
  logger_.EndSession();
  system_wakelock_held_ = false;
}

// Tells of votes only: during the release delay this is false while IsSystemWakelockHeld is still
// true.
bool WakelockImpl::IsAcquired() {
  std::lock_guard lock(mutex_);
  return !votes_.empty();
}

bool WakelockImpl::IsWakeSourceAcquired(WakeSource source) {
  std::lock_guard lock(mutex_);
  return votes_.count(source) != 0;
}

bool WakelockImpl::IsSystemWakelockHeld() {
  std::lock_guard lock(mutex_);
  return system_wakelock_held_;
}

// Takes effect at the next release that empties the votes; a timer already running keeps its old
// delay.
void WakelockImpl::SetWakelockTimeout(int timeout_ms) {
  std::lock_guard lock(mutex_);
  if (timeout_ms == release_delay_ms_) return;
  LogHelper(AnchorType::kNoAnchor, LogSeverity::kDebug, kWakelockTag)
      << "Wakelock timeout set to " << timeout_ms;
  release_delay_ms_ = timeout_ms;
}

// Never deleted, so the pointer captured by its tick callback stays valid until the process exits.
WakelockWatchdog& WakelockWatchdog::GetWatchdog() {
  static WakelockWatchdogImpl* watchdog = new WakelockWatchdogImpl();
  return *watchdog;
}

WakelockWatchdogImpl::~WakelockWatchdogImpl() {
  std::lock_guard lock(mutex_);
  if (tick_timer_.IsScheduled()) tick_timer_.Cancel();
}

void WakelockWatchdogImpl::Start(WakeSource source) {
  std::lock_guard lock(mutex_);
  // One timer serves all sources. A source that starts while it runs joins between two ticks, so
  // its first step may come after less than kTickMs.
  if (!tick_timer_.IsScheduled()) tick_timer_.Schedule([this] { Tick(); }, kTickMs);
  // Starting a source again resets it to its full time. A source outside the table gets 0 and so
  // bites at the next tick.
  remaining_ms_[source] = GetWatchdogTimeoutMs(source);
}

void WakelockWatchdogImpl::Stop(WakeSource source) {
  std::lock_guard lock(mutex_);
  remaining_ms_.erase(source);
  if (remaining_ms_.empty() && tick_timer_.IsScheduled()) tick_timer_.Cancel();
}

// Freezes the counts rather than the timer: ticks go on without subtracting, and after Resume the
// counts carry on from the time left.
void WakelockWatchdogImpl::Pause() {
  std::lock_guard lock(mutex_);
  LogHelper(AnchorType::kNoAnchor, LogSeverity::kWarning, kWatchdogTag)
      << "Pause: Watchdog is paused!";
  paused_ = true;
}

void WakelockWatchdogImpl::Resume() {
  std::lock_guard lock(mutex_);
  LogHelper(AnchorType::kNoAnchor, LogSeverity::kInfo, kWatchdogTag)
      << "Resume: Watchdog is resumed";
  paused_ = false;
}

void WakelockWatchdogImpl::Tick() {
  std::lock_guard lock(mutex_);
  if (remaining_ms_.empty()) return;  // stopped while this tick was due
  if (!paused_) {
    // Bite can change remaining_ms_, so expired sources are collected here and handled once the
    // loop over the map is done.
    std::vector<WakeSource> bites;
    for (auto& [source, remaining] : remaining_ms_) {
      const int before = remaining;
      remaining -= static_cast<int>(kTickMs);
      // With a 1000 ms tick, for example, TX goes from 5000 to 4000 and 3000, then barks at 2000
      // and 1000; the next tick finds 1000 left, no more than one tick, and bites.
      if (before <= static_cast<int>(kTickMs)) {
        bites.push_back(source);
      } else if (source != WakeSource::kTransport &&
                 remaining <= GetWatchdogTimeoutMs(source) / 2) {
        Bark(source, remaining);
      }
    }
    for (WakeSource source : bites) Bite(source);
  }
  // Each tick arms the next one, even while paused; the early return above lets the chain end.
  tick_timer_.Schedule([this] { Tick(); }, kTickMs);
}

void WakelockWatchdogImpl::Bark(WakeSource source, int remaining_ms) {
  LogHelper(AnchorType::kWakelockWatchdog, LogSeverity::kWarning, kWatchdogTag)
      << "Bark: Watchdog BARK! WakeSource = " << WakeSourceToString(source)
      << ", remain time = " << remaining_ms << "ms.";
}

void WakelockWatchdogImpl::Bite(WakeSource source) {
  Log(LogSeverity::kError, kWatchdogTag, "Bite: wakelock watchdog BITE!");
  // Dumped before the switch, since the handlers below log fatally.
  debug::DebugCentral::Get().DumpPartialHalLogToLogcat();
  switch (source) {
    case WakeSource::kTransport:
      LogHelper(AnchorType::kWakelockWatchdog, LogSeverity::kVerbose, kWatchdogTag)
          << "Long transport wakelock detected.";
      // A long transport vote is tolerated: it gets its full 20000 ms again and is reported once
      // per period.
      Start(source);
      return;
    case WakeSource::kTx:
      // No case from here on has a break: each counts on LogFatal in its handler not returning.
      WatchdogBiteHandler::TxTimeout();
    case WakeSource::kRx:
      WatchdogBiteHandler::RxTimeout();
    case WakeSource::kHciBusy:
      WatchdogBiteHandler::HciTimeout();
    case WakeSource::kRouterTask:
      WatchdogBiteHandler::RouterTaskTimeout();
    case WakeSource::kInitialize:
      WatchdogBiteHandler::InitializeTimeout();
    case WakeSource::kClose:
      WatchdogBiteHandler::CloseTimeout();
  }
  // A source outside the table has no time-out of its own: forget it.
  remaining_ms_.erase(source);
}

void WatchdogBiteHandler::TxTimeout() {
  LogFatal(kWatchdogTag, "TxTimeout: wakelock watchdog BITE due to TX timeout!");
}
void WatchdogBiteHandler::RxTimeout() {
  LogFatal(kWatchdogTag, "RxTimeout: wakelock watchdog BITE due to unable to complete RX!");
}
void WatchdogBiteHandler::HciTimeout() {
  LogFatal(kWatchdogTag, "HciTimeout: wakelock watchdog BITE due to HCI timeout!");
}
void WatchdogBiteHandler::RouterTaskTimeout() {
  LogFatal(kWatchdogTag, "RouterTaskTimeout: wakelock watchdog BITE due to Router Task timeout!");
}
void WatchdogBiteHandler::InitializeTimeout() {
  LogFatal(kWatchdogTag, "InitializeTimeout: wakelock watchdog BITE due to initialize timeout!");
}
void WatchdogBiteHandler::CloseTimeout() {
  LogFatal(kWatchdogTag, "CloseTimeout: wakelock watchdog BITE due to close timeout!");
}

}  // namespace bluetooth_hal::util::power
