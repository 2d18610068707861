// Moves log entries from the multisink to the data link, one packet at a time, on the dispatcher
// thread. Logging threads, the power monitor and the link's callbacks post messages, and Dispatch
// turns these into flushes or connection handling, so the plain link and write flags need no lock.
// When a packet leaves entries behind, its write result starts the next flush; when the sink is
// drained, the timer is armed for another period. Setup attaches the sources and opens the link,
// and Teardown detaches them and waits for the close to be dispatched.
#define PW_LOG_MODULE_NAME "LOGSTR"

#include "vek/mf_services/log_stream/log_stream.h"

#include <cstdint>

#include "pw_assert/check.h"

namespace vek::mf_services::log_stream {

using hardware::ap::ApPowerMonitor;
using LogBufferState = log::LogDrainOverDataLink::LogBufferState;

// In LogStreamWithDataLink this runs before the link and timer it is given references to are
// constructed. The body must therefore not call them; Setup makes the first calls. Everything
// passed by reference has to outlive the stream.
LogStream::LogStream(const Config& config)
    : Service(kServiceId, "LogStream"),
      ap_power_handler_(
          [this](ApPowerMonitor::ApPowerState state) { HandleApPowerInterrupt(state); }),
      link_(config.link),
      link_client_(*this),
      multisink_(config.multisink),
      drain_(config.link, config.entry_buffer),
      flush_on_min_unread_bytes_(config.flush_on_min_unread_bytes),
      ap_power_monitor_(config.ap_power_monitor),
      timer_(config.timer),
      flush_period_(config.flush_period),
      tracker_(config.tracker) {}

// ------------------------------------------------------------- any thread

void LogStream::RequestFlush() {
  // The exchange lets one caller through until Dispatch clears the flag, so many logging threads
  // above the threshold queue a single message.
  if (flush_posted_.exchange(true)) return;
  const pw::Status status =
      Post(kServiceId, msgframework::Message(kFlushControlMessageType,
                                             static_cast<uintptr_t>(FlushControl::kFlush)));
  // A failed post has to be fatal here: the flag is already set, and with no message to clear it
  // each later request would return early.
  PW_CHECK(status.ok(), "%s",
           "Post( kServiceId, msgframework::Message(kFlushControlMessageType, "
           "static_cast<uintptr_t>(FlushControl::kFlush)))");
}

// Cancels go through the queue so that the timer is stopped on the dispatcher thread. Unlike flush
// requests they are not merged.
void LogStream::RequestCancelPeriodicFlush() {
  const pw::Status status =
      Post(kServiceId,
           msgframework::Message(kFlushControlMessageType,
                                 static_cast<uintptr_t>(FlushControl::kCancelPeriodicFlush)));
  PW_CHECK(status.ok(), "%s",
           "Post(kServiceId, msgframework::Message( kFlushControlMessageType, "
           "static_cast<uintptr_t>(FlushControl::kCancelPeriodicFlush)))");
}

// Runs for new entries on the logging thread and does no draining itself. With a threshold of
// 1843, 1842 unread bytes only update the stored count, while 1843 also request a flush. Flush
// reads the stored count while the application processor sleeps.
void LogStream::OnNewEntryAvailable() {
  const uint32_t unread = static_cast<uint32_t>(drain_.drain().UnsafeGetUnreadEntriesSize());
  unread_bytes_ = unread;
  if (unread >= flush_on_min_unread_bytes_) RequestFlush();
}

void LogStream::HandleApPowerInterrupt(ApPowerMonitor::ApPowerState state) {
  const bool asleep = state == ApPowerMonitor::ApPowerState::kAsleep;
  // The exchange returns the previous state, so a repeated report does nothing. The state starts
  // as awake, so a first report of awake posts nothing either. The new state is stored before the
  // post, and a flush already queued will see it.
  if (ap_asleep_.exchange(asleep) == asleep) return;
  if (asleep) {
    RequestCancelPeriodicFlush();
  } else {
    // Waking sends what was held back, and the flush also starts the periodic timer again.
    RequestFlush();
  }
}

void LogStream::DataLinkClient::Post(DataLinkEvent event) {
  const pw::Status status = stream_.Post(
      kServiceId, msgframework::Message(kDataLinkEventMessageType, static_cast<uint32_t>(event)));
  PW_CHECK(status.ok(), "LogStream could not post data link event %d", static_cast<int>(event));
}

void LogStream::DataLinkClient::HandleConnectionStatus(bool connected) {
  if (!status_.Record(connected)) return;  // the queued event will find it
  // Dispatch treats both values alike and reads the latch, so the event may be out of date by the
  // time it is handled.
  Post(connected ? DataLinkEvent::kConnectionOpened : DataLinkEvent::kConnectionClosed);
}

// The result is posted because the write flags belong to the dispatcher thread and this callback
// may run on another.
void LogStream::DataLinkClient::HandleWriteResult(pw::Status status) {
  Post(status.ok() ? DataLinkEvent::kWriteSucceeded : DataLinkEvent::kWriteFailed);
}

// ------------------------------------------------------------ "ap_log"

void LogStream::Setup() {
  // Unread entries can never reach a threshold as large as the sink, so logs would stay back for
  // as long as the application processor sleeps.
  PW_CHECK(flush_on_min_unread_bytes_ < multisink_.TotalSizeBytes());
  ap_power_monitor_.AddHandler(ap_power_handler_);
  // The drain is attached before the listener because OnNewEntryAvailable asks the drain for its
  // unread size.
  multisink_.AttachDrain(drain_.drain());
  multisink_.AttachListener(*this);
  // Set before Open, so that a teardown from here on knows there is a link to close.
  open_requested_ = true;
  link_.Open(link_client_);
}

// Must run on a thread other than the dispatcher's: it blocks until HandleLinkClosed has run
// there. The sources are detached first so that they stop requesting flushes.
void LogStream::Teardown() {
  timer_.Cancel();
  ap_power_monitor_.RemoveHandler(ap_power_handler_);
  multisink_.DetachListener(*this);
  multisink_.DetachDrain(drain_.drain());
  // If neither flag is set, no close would be reported and the wait would not end. The closing
  // flag is set before Close because the link may report the close from inside that call, and it
  // makes HandleLinkClosed release this wait and not reopen.
  if (open_requested_.load() || link_open_) {
    closing_ = true;
    link_.Close();
    teardown_done_.acquire();
  }
}

void LogStream::Dispatch(const msgframework::Message* message) {
  switch (message->Type()) {
    case kFlushControlMessageType:
      switch (static_cast<FlushControl>(message->Value())) {
        case FlushControl::kFlush:
          // Cleared before the flush, so that a request made while entries are being packed posts
          // a new message and is not lost.
          flush_posted_ = false;
          Flush();
          return;
        case FlushControl::kCancelPeriodicFlush:
          timer_.Cancel();
          return;
      }
      // Reached only by a value outside the enum, since both cases above return.
      PW_CRASH("LogStream received unexpected Flush Control %d",
               static_cast<int>(message->Value()));
    case kDataLinkEventMessageType:
      switch (static_cast<DataLinkEvent>(message->Value())) {
        case DataLinkEvent::kConnectionOpened:
        case DataLinkEvent::kConnectionClosed:
          HandleConnectionStatus();
          return;
        case DataLinkEvent::kWriteSucceeded:
          write_in_flight_ = false;
          // Continues a drain that needed several packets; the next one is packed only after the
          // previous write has finished.
          if (more_logs_pending_) Flush();
          return;
        case DataLinkEvent::kWriteFailed:
          // Flushes return early from here on, until HandleConnectionStatus finds a newly opened
          // session.
          link_open_ = false;
          write_in_flight_ = false;
          return;
      }
      PW_CRASH("LogStream received unexpected Data Link Event %d",
               static_cast<int>(message->Value()));
    default:
      break;
  }
  PW_CRASH("LogStream received unexpected message type %d", static_cast<int>(message->Type()));
}

void LogStream::ScheduleNextFlush() { timer_.InvokeAfter(flush_period_); }

void LogStream::Flush() {
  // A flush that was asked for early replaces the pending period, and a later step starts a full
  // new one.
  if (timer_.IsActive()) timer_.Cancel();
  if (!link_open_ || write_in_flight_) return;
  // While the application processor sleeps, a flush below the threshold ends here with the timer
  // left off. With a threshold of 1800, 1799 unread bytes stay back, and 1800 are sent and counted
  // as a wake-up.
  if (ap_asleep_.load()) {
    const uint32_t unread = unread_bytes_.load();
    if (unread < flush_on_min_unread_bytes_) return;
    tracker_.TrackApWakeUp(unread);
  }
  if (drain_.drain().UnsafeGetUnreadEntriesSize() == 0) {
    tracker_.TrackFlushRequestedAllLogsRead();
    ScheduleNextFlush();
    return;
  }
  flush_tracking_ = false;
  // Assumed in flight from here. The outcomes that wrote nothing clear the flag again, and those
  // that sent leave it set until the write result is dispatched.
  write_in_flight_ = true;
  more_logs_pending_ = false;
  size_t entries = 0;
  size_t bytes = 0;
  const LogBufferState state = drain_.PackAndOptionallyHandleAvailableLogs(entries, bytes);
  switch (state) {
    case LogBufferState::kNothingPending:
      unread_bytes_ = 0;
      write_in_flight_ = false;
      ScheduleNextFlush();
      flush_tracking_ = true;
      if (entries > 0) tracker_.TrackNewLogEntries(entries, bytes);
      tracker_.StopFlushTracking();
      return;
    case LogBufferState::kSent:
      ScheduleNextFlush();
      unread_bytes_ = 0;
      tracker_.TrackNewLogEntries(entries, bytes);
      tracker_.StopFlushTracking();
      flush_tracking_ = true;
      return;
    case LogBufferState::kPendingNotSent:
      write_in_flight_ = false;
      // The retry goes through the queue and not a loop, so other messages, such as a closed
      // connection, get their turn first.
      RequestFlush();
      if (entries > 0) tracker_.TrackNewLogEntries(entries, bytes);
      return;
    case LogBufferState::kSentAndPending:
      // The timer is not armed here because the write result will call Flush again.
      more_logs_pending_ = true;
      tracker_.TrackNewLogEntries(entries, bytes);
      return;
    case LogBufferState::kNoBuffer:
      link_open_ = false;
      write_in_flight_ = false;
      return;
  }
  PW_CRASH("LogStream received unexpected LogDrainState %d", static_cast<int>(state));
}

// Whatever happened since the last look: the closes are counted and handled
// once (the link reopens), then the session open now, if one opened.
void LogStream::HandleConnectionStatus() {
  const shared::data_link::ConnectionStatusLatch::Status status =
      link_client_.TakeConnectionStatus();
  if (status.disconnects > 0) {
    tracker_.TrackDataLinkDisconnect(status.disconnects);
    // Read before HandleLinkClosed, because that call may release Teardown and the object may be
    // gone afterwards.
    const bool tearing_down = closing_.load();
    HandleLinkClosed();
    if (tearing_down) return;  // Teardown may have returned already
  }
  if (status.connected && status.opened) {
    link_open_ = true;
    // A write from an earlier session must not hold up the first flush of this one.
    write_in_flight_ = false;
    Flush();
  }
}

void LogStream::HandleLinkClosed() {
  timer_.Cancel();
  open_requested_ = false;
  link_open_ = false;
  write_in_flight_ = false;
  if (closing_.load()) {
    // This has to be the last access to the object when closing, as the waiting thread may destroy
    // it next.
    teardown_done_.release();
    return;
  }
  open_requested_ = true;
  link_.Open(link_client_);
}

}  // namespace vek::mf_services::log_stream
