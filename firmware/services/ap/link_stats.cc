// Turns events from the link's layers into metrics: counters for events, and count, minimum,
// maximum and average for durations and sizes. A duration comes from a pair of events: the first
// stores a tick count in an optional, the second adds the difference in microseconds and empties
// the optional, so a second event without a first adds nothing. Clock readings are taken only
// while timing is enabled, whereas events are counted regardless. Separately, a tracker follows
// how many messages each channel has queued and uses the AP power state to count which channel's
// message woke the AP.
#define PW_LOG_MODULE_NAME "KRM"

#include "vek/mf_services/ap/link_stats.h"

#include <algorithm>

#include "hardware/ambiq/apollo5/high_resolution_clock.h"
#include "pw_assert/check.h"
#include "pw_log/log.h"
#include "vek/log/log.h"

namespace vek::mf_services::ap {
namespace {

// High-resolution ticks per microsecond.
constexpr uint64_t kTicksPerMicrosecond = 6;

// Rounds down, so 11 ticks give 1 us. Durations beyond 32 bits of microseconds (about 71 minutes)
// are held at UINT32_MAX; a plain cast would wrap them to a small, believable value. The start
// must not be later than now, as the difference is unsigned.
uint32_t MicrosecondsSince(uint64_t start, uint64_t now) {
  const uint64_t us = (now - start) / kTicksPerMicrosecond;
  return static_cast<uint32_t>(std::min<uint64_t>(us, UINT32_MAX));
}

}  // namespace

uint64_t HighResolutionTicks() {
  return hardware::ambiq::apollo5::HighResolutionClockInternal::Instance().GetTicks();
}

// --- MinMaxAvgMetrics ---------------------------------------------------------------

MinMaxAvgMetrics::MinMaxAvgMetrics(pw::metric::Group& group, const char* count_name,
                                   const char* min_name, const char* max_name, const char* avg_name)
    : count_(count_name, 0u, group),
      min_(min_name, 0u, group),
      max_(max_name, 0u, group),
      avg_(avg_name, 0.0f, group) {}

// Feeding 4, 10 and 1 gives count 3, minimum 1, maximum 10 and average 5.
void MinMaxAvgMetrics::AddValue(uint32_t value) {
  count_.Increment();
  const uint32_t count = count_.value();
  // The first value has to set both limits: the metrics start at 0, and a minimum taken against
  // that 0 would never rise above it.
  if (count == 1) {
    min_.Set(value);
    max_.Set(value);
  } else {
    min_.Set(std::min(min_.value(), value));
    max_.Set(std::max(max_.value(), value));
  }
  sum_ += value;
  // The average is computed anew from the exact integer sum, so rounding errors do not build up.
  // The division is done in double because a float holds only 24 significant bits.
  avg_.Set(static_cast<float>(static_cast<double>(sum_) / count));
}

// --- KorrimaLlcStats ----------------------------------------------------------------

KorrimaLlcStats::KorrimaLlcStats(pw::metric::Group& group)
    : group_(group), counters_{{"init_tx", 0u, group},          {"init_rx", 0u, group},
                               {"invalid_frame_rx", 0u, group}, {"invalid_ver_rx", 0u, group},
                               {"nack_rx", 0u, group},          {"empty_tx", 0u, group},
                               {"status_tx", 0u, group},        {"data_tx", 0u, group},
                               {"empty_rx", 0u, group},         {"status_rx", 0u, group},
                               {"data_rx", 0u, group}} {}

// The event value is the index into counters_, so the names in the constructor must stay in the
// order of the enum. Values past the last event are ignored instead of indexing beyond the array.
void KorrimaLlcStats::UpdateStats(krm_llc_ClientEvent event) {
  if (event > krm_llc_Event_DataReceived) return;
  counters_[event].Increment();
}

// An unknown event reads as 0, the same as one that never happened.
uint32_t KorrimaLlcStats::count(krm_llc_ClientEvent event) const {
  return event > krm_llc_Event_DataReceived ? 0 : counters_[event].value();
}

// --- KorrimaMacStats ----------------------------------------------------------------

KorrimaMacStats::KorrimaMacStats(pw::metric::Group& group, HighResolutionTickSource clock)
    : group_(group),
      clock_(clock),
      transfer_success_("transfer_success", 0u, group),
      transfer_error_("transfer_error", 0u, group),
      invalid_state_("invalid_state", 0u, group),
      timer_expire_("timer_expire", 0u, group),
      signal_coalesced_("signal_coalesced", 0u, group),
      signal_to_transfer_(group, "signal_to_transf_cnt", "signal_to_transf_min_us",
                          "signal_to_transf_max_us", "signal_to_transf_avg_us"),
      handshake_done_(group, "handshake_done_cnt", "handshake_done_min_us", "handshake_done_max_us",
                      "handshake_done_avg_us"),
      prepare_buffers_(group, "prepare_buffers_cnt", "prepare_buffers_min_us",
                       "prepare_buffers_max_us", "prepare_buffers_avg_us"),
      process_buffers_(group, "process_buffers_cnt", "process_buffers_min_us",
                       "process_buffers_max_us", "process_buffers_avg_us") {}

// A second start before the finish replaces the first, so the duration runs from the latest one.
void KorrimaMacStats::Start(std::optional<uint64_t>& start) {
  if (enabled_.load()) start = clock_();
}

// The start is cleared even while timing is disabled. Otherwise a later finish, after timing is
// enabled again, would measure across the gap.
void KorrimaMacStats::Finish(std::optional<uint64_t>& start, MinMaxAvgMetrics& metrics) {
  if (enabled_.load() && start.has_value()) {
    metrics.AddValue(MicrosecondsSince(*start, clock_()));
  }
  start.reset();
}

// Four phases are timed, each with its own start: signal raised to transaction completed, signal
// lowered to transaction ended, and the begin and end of preparing and of processing buffers. A
// signal raised at tick 600 and completed at tick 1800 adds (1800 - 600) / 6 = 200 us.
void KorrimaMacStats::UpdateStats(krm_mac_Responder_CallbackOpcode opcode) {
  switch (opcode) {
    case krm_mac_Opcode_TransactionCompleted:
      transfer_success_.Increment();
      Finish(signal_start_, signal_to_transfer_);
      break;
    case krm_mac_Opcode_TransferError:
      // The signal's start is kept on an error, so if the transaction completes later without a
      // new signal, the duration includes the failed attempt.
      transfer_error_.Increment();
      break;
    case krm_mac_Opcode_InvalidState:
      invalid_state_.Increment();
      break;
    case krm_mac_Opcode_TimerExpired:
      timer_expire_.Increment();
      break;
    case krm_mac_Opcode_InitiatorReactivated:
      signal_coalesced_.Increment();
      break;
    case krm_mac_Opcode_ResponderSignalRaised:
      Start(signal_start_);
      break;
    case krm_mac_Opcode_ResponderSignalLowered:
      Start(handshake_start_);
      break;
    case krm_mac_Opcode_TransactionEnded:
      Finish(handshake_start_, handshake_done_);
      break;
    case krm_mac_Opcode_PrepareBuffersBegin:
      Start(prepare_start_);
      break;
    case krm_mac_Opcode_PrepareBuffersEnd:
      Finish(prepare_start_, prepare_buffers_);
      break;
    case krm_mac_Opcode_ProcessRxBegin:
      Start(process_start_);
      break;
    case krm_mac_Opcode_ProcessRxEnd:
      Finish(process_start_, process_buffers_);
      break;
    default:
      break;
  }
}

// --- KorrimaChannelStats ------------------------------------------------------------

KorrimaChannelStats::KorrimaChannelStats(pw::metric::Group& group, uint8_t channel,
                                         HighResolutionTickSource clock)
    : group_(group),
      channel_(channel),
      clock_(clock),
      write_("write", 0u, group),
      read_("read", 0u, group),
      rx_full_("rx_full", 0u, group),
      prep_tx_(group, "prep_tx", "prep_tx_min", "prep_tx_max", "prep_tx_avg"),
      proc_rx_(group, "proc_rx", "proc_rx_min", "proc_rx_max", "proc_rx_avg"),
      write_duration_(group, "write_done_cnt", "write_min_us", "write_max_us", "write_avg_us"),
      rx_queue_(group, "rx_queue_cnt", "rx_queue_min", "rx_queue_max", "rx_queue_avg") {}

// Plain function that the C channel can call through its stats hook; the context must point to the
// KorrimaChannelStats object of that channel.
void KorrimaChannelStats::UpdateStats(void* context, krm_StreamingChannel_Event event,
                                      uint32_t value) {
  PW_CHECK(context != nullptr, "stats != nullptr");
  static_cast<KorrimaChannelStats*>(context)->Update(event, value);
}

// The meaning of value depends on the event: a size or a queue level for the events that add it to
// a metric, and unused for the others.
void KorrimaChannelStats::Update(krm_StreamingChannel_Event event, uint32_t value) {
  switch (event) {
    case krm_StreamingChannel_Event_ReadCalled:
      read_.Increment();
      break;
    case krm_StreamingChannel_Event_WriteCalled:
      write_.Increment();
      if (enabled()) write_start_ = clock_();
      break;
    case krm_StreamingChannel_Event_WriteHandedOver:
      // A hand-over whose write call was made while timing was disabled has no start and adds no
      // duration.
      if (enabled() && write_start_.has_value()) {
        write_duration_.AddValue(MicrosecondsSince(*write_start_, clock_()));
        write_start_.reset();
      }
      break;
    case krm_StreamingChannel_Event_TxBytes:
      // Sizes and queue levels need no clock, so they are recorded even while timing is disabled.
      prep_tx_.AddValue(value);
      break;
    case krm_StreamingChannel_Event_RxDatagram:
      proc_rx_.AddValue(value);
      break;
    case krm_StreamingChannel_Event_RxQueueFull:
      rx_full_.Increment();
      break;
    case krm_StreamingChannel_Event_RxQueueLevel:
      rx_queue_.AddValue(value);
      break;
    default:
      break;
  }
}

// --- PellakChannelStats -------------------------------------------------------------

pw::metric::Group& GetPellakMetricGroup() {
  // Created on the first call, so it can be used during static initialization in any order.
  static pw::metric::Group group("pellak", true);
  return group;
}

PellakChannelStats::PellakChannelStats(pw::metric::Group& parent, const char* channel_name)
    : group_(channel_name, parent),
      ap_tx_msg_("ap_tx_msg", 0u, group_),
      ap_tx_err_("ap_tx_err", 0u, group_),
      ap_wakeup_("ap_wakeup", 0u, group_),
      tx_q_max_("tx_q_max", 0u, group_),
      name_(channel_name) {}

PellakChannelStatsTracker::PellakChannelStatsTracker(pw::span<PellakChannelStats> stats,
                                                     hardware::ap::ApPowerMonitor* monitor)
    : stats_(stats),
      monitor_(monitor),
      handler_(
          [this](hardware::ap::ApPowerMonitor::ApPowerState state) { HandleApPowerState(state); }) {
  // The handler captures this, so the destructor has to remove it before the object goes away.
  // Without a monitor no power state is ever reported here.
  if (monitor_ != nullptr) monitor_->AddHandler(handler_);
}

PellakChannelStatsTracker::~PellakChannelStatsTracker() {
  if (monitor_ != nullptr) monitor_->RemoveHandler(handler_);
}

void PellakChannelStatsTracker::HandleApPowerState(
    hardware::ap::ApPowerMonitor::ApPowerState state) {
  // Each report overwrites kWokenByMcu, so after the next report of kAsleep another message can
  // count as a wake-up.
  state_.store(static_cast<uint8_t>(state));
}

// Called for a message that was accepted into the send queue. fetch_add returns the depth before
// the message, hence the + 1 for the depth that includes it.
void PellakChannelStatsTracker::UpdateSendStats(uint8_t channel) {
  if (channel >= stats_.size()) return;
  PellakChannelStats& stats = stats_[channel];
  stats.ap_tx_msg_.Increment();
  const uint32_t depth = stats.queue_depth_.fetch_add(1) + 1;
  if (depth > stats.tx_q_max_.value()) stats.tx_q_max_.Set(depth);

  uint8_t asleep = static_cast<uint8_t>(ApPowerState::kAsleep);
  // Only the message that moves the state from asleep to woken counts: of three messages sent
  // while the AP sleeps, the first is logged and counted, and the other two find kWokenByMcu. The
  // local variable is needed because a failed exchange writes the current state into it.
  if (state_.compare_exchange_strong(asleep, static_cast<uint8_t>(ApPowerState::kWokenByMcu))) {
    vek::log::LogApWakeUpTriggerEventFromChannel(stats.name(), channel);
    stats.ap_wakeup_.Increment();
  }
}

// A refused message never entered the queue, so the depth stays as it is.
void PellakChannelStatsTracker::UpdateSendRefusedStats(uint8_t channel) {
  if (channel >= stats_.size()) return;
  stats_[channel].ap_tx_err_.Increment();
}

void PellakChannelStatsTracker::UpdateSendCompleteStats(uint8_t channel, size_t count) {
  if (channel >= stats_.size()) return;
  PellakChannelStats& stats = stats_[channel];
  uint32_t depth = stats.queue_depth_.load();
  // A failed exchange loads the current depth, and the underflow test must be repeated on that
  // value. With depth 3 and count 2 the result is 1; with depth 1 and count 2 the error is logged
  // and the depth set to 0, where a subtraction would wrap to about four billion.
  while (true) {
    if (depth < count) {
      PW_LOG_ERROR("Queue depth underflow for '%s'. Had %u, tried to decrement by %zu.",
                   stats.name(), static_cast<unsigned>(depth), count);
      stats.queue_depth_.store(0);
      return;
    }
    if (stats.queue_depth_.compare_exchange_weak(depth, depth - static_cast<uint32_t>(count))) {
      return;
    }
  }
}

}  // namespace vek::mf_services::ap
