#pragma once

// Buffered senders: producers hand over byte records on any thread; the
// sender's service packs them into packets of at most 252 bytes on its own
// thread and sends the packets to the application processor in bursts -
// when its period expires, when its packet queue is full, when the
// application processor wakes up, or when a flush is requested.
//
// BufferedApSender sends each packet as one message on a channel of the
// link; BufferedApSenderOverDataLink as one packet of a data link, which it
// reopens whenever it closes.
//
// Packets that arrive while the packet queue is full and cannot be flushed
// wait in an overflow queue of kOverflowPackets; beyond that they are
// dropped, counted and logged. A channel that refuses a packet (its send
// queue is full) keeps it at the front of the queue for the next flush.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "pw_containers/inline_deque.h"
#include "pw_containers/inline_queue.h"
#include "pw_containers/vector.h"
#include "pw_metric/metric.h"
#include "pw_sync/thread_notification.h"
#include "vek/atomic_shared_ptr.h"
#include "vek/chrono/steady_clock.h"
#include "vek/chrono/steady_timer.h"
#include "vek/chrono/virtual_steady_timer.h"
#include "vek/hardware/ap/ap_power_monitor.h"
#include "vek/korrima/pellak_transport.h"
#include "vek/msgframework/service.h"
#include "vek/shared/data_link/connection_status_latch.h"
#include "vek/shared/data_link/data_link.h"

namespace vek::mf_services::ap {

class BufferedApSenderInterface {
 public:
  static constexpr size_t kMaxPacketSizeBytes = 252;
  using Packet = pw::Vector<uint8_t, kMaxPacketSizeBytes>;
  using PacketPtr = vek::atomic_shared_ptr<Packet>;
  // The packet queue the composition owns (any capacity).
  using PacketQueue = pw::InlineQueue<Packet>;

  struct Record {
    const void* data;
    size_t size;
  };

  virtual ~BufferedApSenderInterface() = default;

  // Both may be called from any thread (not from interrupt handlers).
  void Enqueue(const void* data, size_t size) { DoEnqueue({Record{data, size}}); }
  void RequestFlush() { DoRequestFlush(); }

  virtual void DoRequestFlush() = 0;
  // The records are concatenated and cut into packets of 252 bytes.
  virtual void DoEnqueue(std::initializer_list<Record> records) = 0;
};

// What both senders share: the packing on the producer's side, and the
// packet queue with its overflow on the service's side.
class BufferedApSenderBase : public msgframework::Service, public BufferedApSenderInterface {
 public:
  void DoEnqueue(std::initializer_list<Record> records) override;

  // Packets waiting behind a full packet queue.
  static constexpr size_t kOverflowPackets = 16;

  size_t queued_packets() const { return queue_.size(); }
  size_t overflow_packets() const { return overflow_.size(); }
  // Packets dropped because the overflow queue was full.
  uint32_t dropped_packets() const { return dropped_packets_; }
  bool timer_armed() const { return timer_armed_.load(); }

 protected:
  BufferedApSenderBase(ServiceId id, const char* name, PacketQueue& queue,
                       chrono::SteadyClock::duration period, MessageType enqueue_type,
                       MessageType flush_type);

  // Handles the enqueue and flush messages; false for any other type.
  bool DispatchEnqueueOrFlush(const msgframework::Message& message);
  // Cancels the flush timer if it is armed.
  void DisarmTimer();
  virtual void StartTimer(chrono::SteadyClock::duration period) = 0;
  virtual void CancelTimer() = 0;

  // Posts a flush to the service itself (fatal when it cannot be posted).
  void PostFlush();
  // Adds a received packet behind the queued ones: merged into the last
  // packet when both fit in one, flushed first when the queue is full, put
  // on the overflow while the queue stays full.
  void EnqueuePacket(const PacketPtr& packet);
  // Moves overflow packets into the queue while there is room.
  void Refill();
  // Puts a packet behind the overflow queue, or drops it when that is full.
  void Overflow(const PacketPtr& packet);
  virtual void Flush() = 0;
  // False while the last queued packet may not take more bytes.
  virtual bool LastPacketOpen() const { return true; }

  PacketQueue& queue_;
  pw::InlineDeque<PacketPtr, kOverflowPackets> overflow_;
  uint32_t dropped_packets_ = 0;
  uint32_t dropped_run_ = 0;  // dropped since the last packet taken
  const chrono::SteadyClock::duration period_;
  std::atomic<bool> timer_armed_{false};
  const MessageType enqueue_type_;
  const MessageType flush_type_;

 private:
  void PostPacket(Packet* packet);
};

class BufferedApSender final : public BufferedApSenderBase {
 public:
  BufferedApSender(ServiceId id, const char* name, PacketQueue& queue,
                   chrono::SteadyClock::duration period, int channel, MessageType enqueue_type,
                   MessageType flush_type, PellakTransport& transport,
                   hardware::ap::ApPowerMonitor* monitor);

  void DoRequestFlush() override { PostFlush(); }

  void Setup() override;
  void Dispatch(const msgframework::Message* message) override;
  void Teardown() override;

 private:
  void Flush() override;
  void StartTimer(chrono::SteadyClock::duration period) override { timer_.InvokeAfter(period); }
  void CancelTimer() override { timer_.Cancel(); }
  void HandleApPowerState(hardware::ap::ApPowerMonitor::ApPowerState state);

  chrono::SteadyTimer timer_;
  const int channel_;
  PellakTransport& transport_;
  hardware::ap::ApPowerMonitor::Handler handler_;
  hardware::ap::ApPowerMonitor* monitor_;
};

// Carries data-link callbacks to the service as messages of one type; the
// message's value is the event. Connection changes are latched: at most one
// connection event is queued, and the service takes the latest status (with
// the sessions closed meanwhile) when it handles it.
class DataLinkClientMfServiceAdapterWriteOnly final : public shared::data_link::DataLink::Client {
 public:
  enum class DataLinkEvent : uint32_t {
    kConnectionOpened = 0,
    kConnectionClosed = 1,
    kWriteSucceeded = 2,
    kWriteFailed = 3,
  };

  DataLinkClientMfServiceAdapterWriteOnly(msgframework::Service* service, MessageType event_type)
      : sender_(service), event_type_(event_type) {}

  void HandleConnectionStatus(bool connected) override;
  void HandleReadResult(pw::Result<pw::ByteSpan>) override {}
  void HandleWriteResult(pw::Status status) override;

  // The service's thread, on a connection event.
  shared::data_link::ConnectionStatusLatch::Status TakeConnectionStatus() { return status_.Take(); }

 private:
  void Post(DataLinkEvent event);

  msgframework::Sender sender_;
  const MessageType event_type_;
  shared::data_link::ConnectionStatusLatch status_;
};

class BufferedApSenderOverDataLink final : public BufferedApSenderBase {
 public:
  using DataLinkEvent = DataLinkClientMfServiceAdapterWriteOnly::DataLinkEvent;

  // `timer` is shared with the composition, whose expiry callback calls
  // HandleFlushTimerExpiration.
  BufferedApSenderOverDataLink(ServiceId id, const char* name, shared::data_link::DataLink& link,
                               PacketQueue& queue, chrono::VirtualSteadyTimer& timer,
                               chrono::SteadyClock::duration period, MessageType enqueue_type,
                               MessageType flush_type, MessageType event_type,
                               hardware::ap::ApPowerMonitor* monitor,
                               pw::metric::Group& metric_group);

  void DoRequestFlush() override;
  void HandleFlushTimerExpiration();

  void Setup() override;
  void Dispatch(const msgframework::Message* message) override;
  void Teardown() override;

  bool link_open() const { return link_open_; }
  uint32_t flushes_due_to_ap_wake() const { return flushes_due_to_ap_wake_.value(); }
  uint32_t flushes_due_to_timer_expiration() const {
    return flushes_due_to_timer_expiration_.value();
  }
  uint32_t flushes_total() const { return flushes_total_.value(); }
  // Sessions of the link that have closed.
  uint32_t disconnects() const { return disconnects_; }

 private:
  void Flush() override;
  void StartTimer(chrono::SteadyClock::duration period) override { timer_.InvokeAfter(period); }
  void CancelTimer() override { timer_.Cancel(); }
  // The packet being written stays at the front until its write succeeds.
  bool LastPacketOpen() const override { return !(write_in_flight_ && queue_.size() == 1); }
  void SendNextPacket();
  void HandleEvent(uint32_t event);
  void HandleConnectionStatus();
  void HandleApPowerState(hardware::ap::ApPowerMonitor::ApPowerState state);

  bool flush_pending_ = false;
  chrono::VirtualSteadyTimer& timer_;
  pw::metric::Group& metric_group_;
  pw::metric::TypedMetric<uint32_t> flushes_due_to_ap_wake_;
  pw::metric::TypedMetric<uint32_t> flushes_due_to_timer_expiration_;
  pw::metric::TypedMetric<uint32_t> flushes_total_;
  const MessageType event_type_;
  hardware::ap::ApPowerMonitor::Handler handler_;
  hardware::ap::ApPowerMonitor* monitor_;
  shared::data_link::DataLink& link_;
  DataLinkClientMfServiceAdapterWriteOnly client_;
  bool link_open_ = false;
  bool write_in_flight_ = false;
  uint32_t disconnects_ = 0;
  pw::sync::ThreadNotification torn_down_;
  std::atomic<bool> closing_{false};
  std::atomic<bool> open_requested_{false};
};

}  // namespace vek::mf_services::ap
