#pragma once

// Statistics of the link to the application processor, kept as metrics:
// counters per LLC event and per MAC event, per-channel traffic and timing
// figures of the streaming channels, and per-channel send counters of the
// channel adapter with the attribution of AP wake-ups.
//
// Timings are measured on the high-resolution clock (6 ticks per
// microsecond) and only while timing statistics are enabled; counters are
// always kept.

#include <atomic>
#include <cstdint>
#include <optional>

#include "krm/llc/llc.h"
#include "krm/mac/responder.h"
#include "krm/streaming/streaming_channel.h"
#include "pw_metric/metric.h"
#include "pw_span/span.h"
#include "vek/hardware/ap/ap_power_monitor.h"

namespace vek::mf_services::ap {

// The clock the timings are taken on: high-resolution ticks (6 MHz).
using HighResolutionTickSource = uint64_t (*)();
uint64_t HighResolutionTicks();

// A count, a minimum, a maximum and an average of added values.
class MinMaxAvgMetrics {
 public:
  MinMaxAvgMetrics(pw::metric::Group& group, const char* count_name, const char* min_name,
                   const char* max_name, const char* avg_name);

  void AddValue(uint32_t value);

  uint32_t count() const { return count_.value(); }
  uint32_t min() const { return min_.value(); }
  uint32_t max() const { return max_.value(); }
  float average() const { return avg_.value(); }

 private:
  pw::metric::TypedMetric<uint32_t> count_;
  pw::metric::TypedMetric<uint32_t> min_;
  pw::metric::TypedMetric<uint32_t> max_;
  pw::metric::TypedMetric<float> avg_;
  uint64_t sum_ = 0;
};

// One counter per LLC client event 0-10, in the group "llc".
class KorrimaLlcStats {
 public:
  explicit KorrimaLlcStats(pw::metric::Group& group);

  void UpdateStats(krm_llc_ClientEvent event);
  // The timing switch; the LLC's counters take no timings of their own.
  void SetEnabled(bool enabled) { enabled_.store(enabled); }
  bool enabled() const { return enabled_.load(); }

  pw::metric::Group& group() { return group_; }
  // The counter of `event` (0-10), for reports and tests.
  uint32_t count(krm_llc_ClientEvent event) const;

 private:
  pw::metric::Group& group_;
  std::atomic<bool> enabled_{false};
  // In event order: init_tx, init_rx, invalid_frame_rx, invalid_ver_rx,
  // nack_rx, empty_tx, status_tx, data_tx, empty_rx, status_rx, data_rx.
  pw::metric::TypedMetric<uint32_t> counters_[11];
};

// The MAC responder's events and the timings of its transactions, in the
// group "mac". Updated on the MAC thread only.
class KorrimaMacStats {
 public:
  explicit KorrimaMacStats(pw::metric::Group& group,
                           HighResolutionTickSource clock = &HighResolutionTicks);

  void UpdateStats(krm_mac_Responder_CallbackOpcode opcode);
  void SetEnabled(bool enabled) { enabled_.store(enabled); }

  pw::metric::Group& group() { return group_; }
  uint32_t transfer_success() const { return transfer_success_.value(); }
  uint32_t transfer_error() const { return transfer_error_.value(); }
  uint32_t invalid_state() const { return invalid_state_.value(); }
  uint32_t timer_expire() const { return timer_expire_.value(); }
  uint32_t signal_coalesced() const { return signal_coalesced_.value(); }
  const MinMaxAvgMetrics& signal_to_transfer() const { return signal_to_transfer_; }
  const MinMaxAvgMetrics& handshake_done() const { return handshake_done_; }
  const MinMaxAvgMetrics& prepare_buffers() const { return prepare_buffers_; }
  const MinMaxAvgMetrics& process_buffers() const { return process_buffers_; }

 private:
  void Start(std::optional<uint64_t>& start);
  void Finish(std::optional<uint64_t>& start, MinMaxAvgMetrics& metrics);

  pw::metric::Group& group_;
  HighResolutionTickSource clock_;
  std::atomic<bool> enabled_{false};
  pw::metric::TypedMetric<uint32_t> transfer_success_;
  pw::metric::TypedMetric<uint32_t> transfer_error_;
  pw::metric::TypedMetric<uint32_t> invalid_state_;
  pw::metric::TypedMetric<uint32_t> timer_expire_;
  pw::metric::TypedMetric<uint32_t> signal_coalesced_;
  MinMaxAvgMetrics signal_to_transfer_;
  MinMaxAvgMetrics handshake_done_;
  MinMaxAvgMetrics prepare_buffers_;
  MinMaxAvgMetrics process_buffers_;
  std::optional<uint64_t> signal_start_;
  std::optional<uint64_t> handshake_start_;
  std::optional<uint64_t> prepare_start_;
  std::optional<uint64_t> process_start_;
};

// One streaming channel's traffic figures, in a group of its own ("sc<n>").
// Updated on the link's callback thread and under the channel's lock.
class KorrimaChannelStats {
 public:
  KorrimaChannelStats(pw::metric::Group& group, uint8_t channel,
                      HighResolutionTickSource clock = &HighResolutionTicks);

  // The streaming channel's statistics hook; `context` is the stats object.
  static void UpdateStats(void* context, krm_StreamingChannel_Event event, uint32_t value);

  uint8_t channel() const { return channel_; }
  void SetEnabled(bool enabled) {
    __atomic_store_n(&enabled_, static_cast<uint8_t>(enabled), __ATOMIC_RELAXED);
  }
  bool enabled() const { return __atomic_load_n(&enabled_, __ATOMIC_RELAXED) != 0; }

  pw::metric::Group& group() { return group_; }
  uint32_t writes() const { return write_.value(); }
  uint32_t reads() const { return read_.value(); }
  uint32_t rx_full() const { return rx_full_.value(); }
  const MinMaxAvgMetrics& prep_tx() const { return prep_tx_; }
  const MinMaxAvgMetrics& proc_rx() const { return proc_rx_; }
  const MinMaxAvgMetrics& write_duration() const { return write_duration_; }
  const MinMaxAvgMetrics& rx_queue() const { return rx_queue_; }

 private:
  void Update(krm_StreamingChannel_Event event, uint32_t value);

  pw::metric::Group& group_;
  uint8_t channel_;
  uint8_t enabled_ = 0;
  HighResolutionTickSource clock_;
  pw::metric::TypedMetric<uint32_t> write_;
  pw::metric::TypedMetric<uint32_t> read_;
  pw::metric::TypedMetric<uint32_t> rx_full_;
  MinMaxAvgMetrics prep_tx_;
  MinMaxAvgMetrics proc_rx_;
  MinMaxAvgMetrics write_duration_;
  MinMaxAvgMetrics rx_queue_;
  std::optional<uint64_t> write_start_;
};

// The group "pellak" in the global groups, created on first use.
pw::metric::Group& GetPellakMetricGroup();

// One channel's send counters, in a group named after the channel.
class PellakChannelStats {
 public:
  PellakChannelStats(pw::metric::Group& parent, const char* channel_name);

  const char* name() const { return name_; }
  pw::metric::Group& group() { return group_; }
  uint32_t ap_tx_msg() const { return ap_tx_msg_.value(); }
  uint32_t ap_tx_err() const { return ap_tx_err_.value(); }
  uint32_t ap_wakeup() const { return ap_wakeup_.value(); }
  uint32_t tx_q_max() const { return tx_q_max_.value(); }
  uint32_t queue_depth() const { return queue_depth_.load(); }

 private:
  friend class PellakChannelStatsTracker;

  pw::metric::Group group_;
  pw::metric::TypedMetric<uint32_t> ap_tx_msg_;
  pw::metric::TypedMetric<uint32_t> ap_tx_err_;
  pw::metric::TypedMetric<uint32_t> ap_wakeup_;
  pw::metric::TypedMetric<uint32_t> tx_q_max_;
  std::atomic<uint32_t> queue_depth_{0};
  const char* name_;
};

// Keeps the send counters of all channels and attributes an AP wake-up to
// the first channel that sends while the application processor sleeps.
class PellakChannelStatsTracker {
 public:
  enum class ApPowerState : uint8_t {
    kAwake = 0,
    kAsleep = 1,
    kWokenByMcu = 2,
  };

  // `monitor` may be null: no wake-up is then attributed.
  PellakChannelStatsTracker(pw::span<PellakChannelStats> stats,
                            hardware::ap::ApPowerMonitor* monitor);
  ~PellakChannelStatsTracker();
  PellakChannelStatsTracker(const PellakChannelStatsTracker&) = delete;
  PellakChannelStatsTracker& operator=(const PellakChannelStatsTracker&) = delete;

  // A message was queued on `channel`.
  void UpdateSendStats(uint8_t channel);
  // A message for `channel` was refused (counted in "ap_tx_err").
  void UpdateSendRefusedStats(uint8_t channel);
  // `count` messages of `channel` were handed over to the link.
  void UpdateSendCompleteStats(uint8_t channel, size_t count);

  // What the AP power handler stores (interrupt context).
  void HandleApPowerState(hardware::ap::ApPowerMonitor::ApPowerState state);
  ApPowerState ap_power_state() const { return static_cast<ApPowerState>(state_.load()); }

 private:
  pw::span<PellakChannelStats> stats_;
  hardware::ap::ApPowerMonitor* monitor_;
  hardware::ap::ApPowerMonitor::Handler handler_;
  std::atomic<uint8_t> state_{static_cast<uint8_t>(ApPowerState::kAwake)};
};

}  // namespace vek::mf_services::ap
