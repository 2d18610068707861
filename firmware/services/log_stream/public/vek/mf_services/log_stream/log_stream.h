#pragma once

// Streams the firmware's log to the application processor: drains the log
// multisink into packets of the "logs" data link. While the application
// processor is awake it flushes every period; while it sleeps it holds the
// logs back until the unread entries reach a threshold. All draining runs
// on the service's dispatcher thread ("ap_log"); logging threads and the
// power monitor only post.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "pw_bytes/span.h"
#include "pw_multisink/multisink.h"
#include "pw_sync/thread_notification.h"
#include "vek/chrono/steady_clock.h"
#include "vek/chrono/virtual_steady_timer.h"
#include "vek/data_link/mcu_pellak_data_link.h"
#include "vek/hardware/ap/ap_power_monitor.h"
#include "vek/log/log_drain.h"
#include "vek/log/log_tracker.h"
#include "vek/msgframework/service.h"
#include "vek/shared/data_link/connection_status_latch.h"
#include "vek/shared/data_link/data_link.h"

namespace vek::mf_services::log_stream {

class LogStream : public msgframework::Service, public pw::multisink::MultiSink::Listener {
 public:
  static constexpr ServiceId kServiceId = kLogStreamService;
  static constexpr mf_services::MessageType kDataLinkEventMessageType =
      MessageTypeOf(kLogStreamService, 0x01);
  static constexpr mf_services::MessageType kFlushControlMessageType =
      MessageTypeOf(kLogStreamService, 0x02);

  enum class DataLinkEvent : uint32_t {
    kConnectionOpened = 0,
    kConnectionClosed = 1,
    kWriteSucceeded = 2,
    kWriteFailed = 3,
  };
  enum class FlushControl : uint32_t { kFlush = 0, kCancelPeriodicFlush = 1 };

  struct Config {
    shared::data_link::DataLink& link;
    pw::multisink::MultiSink& multisink;
    pw::ByteSpan entry_buffer;
    // Unread bytes that make a flush happen even while the application
    // processor sleeps.
    uint32_t flush_on_min_unread_bytes;
    hardware::ap::ApPowerMonitor& ap_power_monitor;
    chrono::VirtualSteadyTimer& timer;
    chrono::SteadyClock::duration flush_period;
    log::LogStreamTracker& tracker;
  };

  explicit LogStream(const Config& config);

  // Any thread.
  void RequestFlush();
  void RequestCancelPeriodicFlush();

  void Setup() override;
  void Dispatch(const msgframework::Message* message) override;
  void Teardown() override;

  bool link_open() const { return link_open_; }

 protected:
  // pw::multisink::MultiSink::Listener (logging threads).
  void OnNewEntryAvailable() override;

 private:
  // Turns the link's callbacks into messages to the stream. Connection
  // changes are latched: at most one connection event is queued, and the
  // stream takes the latest status (with the sessions closed meanwhile)
  // when it handles it.
  class DataLinkClient final : public shared::data_link::DataLink::Client {
   public:
    explicit DataLinkClient(LogStream& stream) : stream_(stream) {}
    void HandleConnectionStatus(bool connected) override;
    void HandleReadResult(pw::Result<pw::ByteSpan>) override {}
    void HandleWriteResult(pw::Status status) override;

    // The stream's thread.
    shared::data_link::ConnectionStatusLatch::Status TakeConnectionStatus() {
      return status_.Take();
    }

   private:
    void Post(DataLinkEvent event);
    LogStream& stream_;
    shared::data_link::ConnectionStatusLatch status_;
  };

  void HandleApPowerInterrupt(hardware::ap::ApPowerMonitor::ApPowerState state);
  void Flush();
  void ScheduleNextFlush();
  void HandleConnectionStatus();
  void HandleLinkClosed();

  hardware::ap::ApPowerMonitor::Handler ap_power_handler_;
  pw::sync::ThreadNotification teardown_done_;
  std::atomic<bool> closing_{false};
  std::atomic<bool> open_requested_{false};
  // A flush message is on its way; more requests add nothing to it.
  std::atomic<bool> flush_posted_{false};
  bool link_open_ = false;
  bool write_in_flight_ = false;
  bool more_logs_pending_ = false;

  shared::data_link::DataLink& link_;
  DataLinkClient link_client_;
  pw::multisink::MultiSink& multisink_;
  log::LogDrainOverDataLink drain_;
  const uint32_t flush_on_min_unread_bytes_;
  std::atomic<uint32_t> unread_bytes_{0};
  hardware::ap::ApPowerMonitor& ap_power_monitor_;
  std::atomic<bool> ap_asleep_{false};
  chrono::VirtualSteadyTimer& timer_;
  const chrono::SteadyClock::duration flush_period_;
  bool flush_tracking_ = false;
  log::LogStreamTracker& tracker_;
};

// The log stream with its own write-only data link (registered with the
// data-link worker) and its own flush timer.
template <size_t kEntryBufferSize, size_t kMaxTransmitPacketSize>
class LogStreamWithDataLink : public LogStream {
 public:
  struct LinkConfig {
    shared::data_link::McuPellakDataLinkWorker& worker;
    mf_services::ap::PellakTransport& transport;
    mf_services::ap::MessageService service;
    uint8_t channel;
    shared::data_link::McuPellakDataLink::SessionIdGenerator session_id_generator;
  };

  LogStreamWithDataLink(const LinkConfig& link, pw::multisink::MultiSink& multisink,
                        uint32_t flush_on_min_unread_bytes,
                        hardware::ap::ApPowerMonitor& ap_power_monitor,
                        chrono::SteadyClock::duration flush_period, log::LogStreamTracker& tracker)
      : LogStream(Config{link_, multisink, entry_buffer_, flush_on_min_unread_bytes,
                         ap_power_monitor, timer_, flush_period, tracker}),
        link_(link.worker, link.transport, link.service, link.channel, link.session_id_generator),
        timer_([this](chrono::SteadyClock::time_point) { RequestFlush(); }) {}

 private:
  shared::data_link::McuPellakDataLinkWithStorage<kMaxTransmitPacketSize, 0, 0> link_;
  chrono::SteadyTimerAdapter timer_;
  std::array<std::byte, kEntryBufferSize> entry_buffer_{};
};

}  // namespace vek::mf_services::log_stream
