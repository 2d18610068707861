// Packs log records into packets, holds them in a bounded queue with an overflow behind it, and
// sends them in order over an application processor channel. Callers, timers and power handlers
// post messages to the service itself, and Dispatch does the queueing and sending, so the packet
// queues are worked on there. A flush comes from the period timer, an explicit request, the
// processor waking up or a full queue. One sender pushes packets straight into the transport until
// it refuses; the other writes one packet at a time over a data link and moves on when the write
// result comes back as an event.
#define PW_LOG_MODULE_NAME "APSEND"

#include "vek/mf_services/ap/buffered_ap_sender.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "pw_assert/check.h"
#include "pw_log/log.h"

namespace vek::mf_services::ap {

using msgframework::Message;

// --- Shared packing and queueing -----------------------------------------------------

BufferedApSenderBase::BufferedApSenderBase(ServiceId id, const char* name, PacketQueue& queue,
                                           chrono::SteadyClock::duration period,
                                           MessageType enqueue_type, MessageType flush_type)
    : Service(id, name),
      queue_(queue),
      period_(period),
      enqueue_type_(enqueue_type),
      flush_type_(flush_type) {}

bool BufferedApSenderBase::DispatchEnqueueOrFlush(const Message& message) {
  if (message.Type() == enqueue_type_) {
    // The packet that finds the timer unarmed starts it, and later ones do not push the deadline
    // back. With a period of 10, packets at times 0, 4 and 8 share the flush at 10, unless another
    // flush comes first.
    if (!timer_armed_.exchange(true)) StartTimer(period_);
    EnqueuePacket(message.PayloadAs<PacketPtr>());
    return true;
  }
  if (message.Type() == flush_type_) {
    Flush();
    return true;
  }
  return false;
}

void BufferedApSenderBase::DisarmTimer() {
  // The exchange lets a timer that has already fired, and cleared the flag, go without a cancel.
  if (timer_armed_.exchange(false)) CancelTimer();
}

// Treats the records as one byte stream, so a record may be split between packets. With a limit of
// 100, records of 60 and 70 bytes become packets of 100 and 30.
void BufferedApSenderBase::DoEnqueue(std::initializer_list<Record> records) {
  auto packet = std::make_unique<Packet>();
  for (const Record& record : records) {
    const auto* bytes = static_cast<const uint8_t*>(record.data);
    size_t left = record.size;
    while (left > 0) {
      const size_t take = std::min(left, kMaxPacketSizeBytes - packet->size());
      packet->insert(packet->end(), bytes, bytes + take);
      bytes += take;
      left -= take;
      // Posting at once when full keeps the open packet below the limit, so take is at least 1 and
      // the loop ends.
      if (packet->size() == kMaxPacketSizeBytes) {
        PostPacket(packet.release());
        packet = std::make_unique<Packet>();
      }
    }
  }
  // Skips the empty packet left when the records fill the last one exactly, or when they hold no
  // bytes.
  if (!packet->empty()) PostPacket(packet.release());
}

// Takes ownership of the raw pointer, which passes to the message payload. A failed post crashes.
void BufferedApSenderBase::PostPacket(Packet* packet) {
  const pw::Status status = Post(
      Id(), Message(enqueue_type_, Message::Payload(new Message::TypedPayload<PacketPtr>(packet))));
  PW_CHECK_OK(status);
}

void BufferedApSenderBase::PostFlush() {
  const pw::Status status = Post(Id(), Message(flush_type_));
  PW_CHECK_OK(status);
}

void BufferedApSenderBase::Overflow(const PacketPtr& packet) {
  if (overflow_.full()) {
    ++dropped_packets_;
    // One warning per run of drops: five in a row log a single warning, and the message at the end
    // of the run reports 5.
    if (dropped_run_++ == 0) {
      PW_LOG_WARN("%s: queues full, dropping packets (%u dropped so far)", Name(),
                  static_cast<unsigned>(dropped_packets_));
    }
    return;
  }
  overflow_.push_back(packet);
}

void BufferedApSenderBase::EnqueuePacket(const PacketPtr& packet) {
  // The end of a run is noticed here, at the first packet to arrive after the overflow has room
  // again.
  if (dropped_run_ != 0 && !overflow_.full()) {
    PW_LOG_INFO("%s: takes packets again after dropping %u", Name(),
                static_cast<unsigned>(dropped_run_));
    dropped_run_ = 0;
  }
  if (!overflow_.empty()) {
    Overflow(packet);  // behind what already waits
    return;
  }
  if (queue_.empty()) {
    queue_.push(*packet);
    return;
  }
  Packet& last = queue_.back();
  // Joining saves queue slots: a 60-byte packet behind one of 100 makes a single packet of 160 if
  // the limit allows. It copies into the queued packet, so that packet must still be open to
  // change.
  if (LastPacketOpen() && last.size() + packet->size() <= kMaxPacketSizeBytes) {
    last.insert(last.end(), packet->begin(), packet->end());
    return;
  }
  if (queue_.full()) {
    Flush();
    // Flushing does not guarantee room. The transport may refuse, and over a data link the front
    // packet leaves only when its write event is dispatched later.
    if (queue_.full()) {
      Overflow(packet);
      return;
    }
  }
  queue_.push(*packet);
}

// Moves the oldest overflow packets first, which keeps the sending order.
void BufferedApSenderBase::Refill() {
  while (!overflow_.empty() && !queue_.full()) {
    queue_.push(*overflow_.front());
    overflow_.pop_front();
  }
}

// --- BufferedApSender ------------------------------------------------------------------

BufferedApSender::BufferedApSender(ServiceId id, const char* name, PacketQueue& queue,
                                   chrono::SteadyClock::duration period, int channel,
                                   MessageType enqueue_type, MessageType flush_type,
                                   PellakTransport& transport,
                                   hardware::ap::ApPowerMonitor* monitor)
    : BufferedApSenderBase(id, name, queue, period, enqueue_type, flush_type),
      timer_([this](chrono::SteadyClock::time_point) {
        // Cleared before the flush is requested, so the next packet can arm the timer again.
        timer_armed_.store(false);
        DoRequestFlush();
      }),
      channel_(channel),
      transport_(transport),
      handler_(
          [this](hardware::ap::ApPowerMonitor::ApPowerState state) { HandleApPowerState(state); }),
      monitor_(monitor) {}

void BufferedApSender::Setup() {
  if (monitor_ != nullptr) monitor_->AddHandler(handler_);
}

void BufferedApSender::Teardown() {
  timer_.Cancel();
  if (monitor_ != nullptr) monitor_->RemoveHandler(handler_);
}

void BufferedApSender::HandleApPowerState(hardware::ap::ApPowerMonitor::ApPowerState state) {
  // Only waking up flushes. A failed post is ignored here, whereas PostFlush() would crash on it.
  if (state == hardware::ap::ApPowerMonitor::ApPowerState::kAwake) {
    (void)Post(Id(), Message(flush_type_));
  }
}

void BufferedApSender::Dispatch(const Message* message) {
  if (DispatchEnqueueOrFlush(*message)) return;
  PW_CRASH("BufferedApSender received unexpected message: %d", message->Type());
}

void BufferedApSender::Flush() {
  DisarmTimer();
  while (true) {
    // Refilling on every pass means an empty queue also proves the overflow empty, so one call can
    // send everything that waits.
    Refill();
    if (queue_.empty()) return;
    const Packet& packet = queue_.front();
    const pw::Status status = transport_.SendMessage(static_cast<uint8_t>(channel_), packet.data(),
                                                     static_cast<uint32_t>(packet.size()));
    if (!status.ok()) {
      // The channel's send queue is full: the packet stays at the front and
      // goes with the next flush, at the latest when the timer runs out.
      PW_LOG_WARN("%s: channel %d refused a packet (%s); %u packets wait", Name(), channel_,
                  status.str(), static_cast<unsigned>(queue_.size() + overflow_.size()));
      // DisarmTimer() above cleared the flag, so the retry needs the timer started again.
      if (!timer_armed_.exchange(true)) StartTimer(period_);
      return;
    }
    // Popped only after the transport accepted it; until then the packet reference must stay
    // valid.
    queue_.pop();
  }
}

// --- Data-link client adapter --------------------------------------------------------------

void DataLinkClientMfServiceAdapterWriteOnly::Post(DataLinkEvent event) {
  // Link callbacks only post, leaving the sender's link and write state to be changed in Dispatch.
  const pw::Status status = sender_.PostPrivate(Message(event_type_, static_cast<uint32_t>(event)));
  PW_CHECK_OK(status);
}

void DataLinkClientMfServiceAdapterWriteOnly::HandleConnectionStatus(bool connected) {
  if (!status_.Record(connected)) return;  // the queued event will find it
  // Which of the two events is posted makes no difference to the handler, which reads the latch
  // for what really happened.
  Post(connected ? DataLinkEvent::kConnectionOpened : DataLinkEvent::kConnectionClosed);
}

void DataLinkClientMfServiceAdapterWriteOnly::HandleWriteResult(pw::Status status) {
  Post(status.ok() ? DataLinkEvent::kWriteSucceeded : DataLinkEvent::kWriteFailed);
}

// --- BufferedApSenderOverDataLink ----------------------------------------------------------

BufferedApSenderOverDataLink::BufferedApSenderOverDataLink(
    ServiceId id, const char* name, shared::data_link::DataLink& link, PacketQueue& queue,
    chrono::VirtualSteadyTimer& timer, chrono::SteadyClock::duration period,
    MessageType enqueue_type, MessageType flush_type, MessageType event_type,
    hardware::ap::ApPowerMonitor* monitor, pw::metric::Group& metric_group)
    : BufferedApSenderBase(id, name, queue, period, enqueue_type, flush_type),
      timer_(timer),
      metric_group_(metric_group),
      flushes_due_to_ap_wake_("flushes_due_to_ap_wake", 0u),
      flushes_due_to_timer_expiration_("flushes_due_to_timer_expiration", 0u),
      flushes_total_("flushes_total", 0u),
      event_type_(event_type),
      handler_(
          [this](hardware::ap::ApPowerMonitor::ApPowerState state) { HandleApPowerState(state); }),
      monitor_(monitor),
      link_(link),
      client_(this, event_type) {}

void BufferedApSenderOverDataLink::DoRequestFlush() {
  // Counts requests, so a timer expiry raises both its own counter and this one, while a flush
  // forced by a full queue raises neither.
  flushes_total_.Increment();
  PostFlush();
}

void BufferedApSenderOverDataLink::HandleFlushTimerExpiration() {
  flushes_due_to_timer_expiration_.Increment();
  timer_armed_.store(false);
  DoRequestFlush();
}

void BufferedApSenderOverDataLink::HandleApPowerState(
    hardware::ap::ApPowerMonitor::ApPowerState state) {
  if (state == hardware::ap::ApPowerMonitor::ApPowerState::kAwake) {
    flushes_due_to_ap_wake_.Increment();
    DoRequestFlush();
  }
}

void BufferedApSenderOverDataLink::Setup() {
  if (monitor_ != nullptr) monitor_->AddHandler(handler_);
  // Set before opening, because Teardown() uses it to decide whether there is a close to wait for.
  open_requested_.store(true);
  link_.Open(client_);
  metric_group_.Add(flushes_due_to_ap_wake_);
  metric_group_.Add(flushes_due_to_timer_expiration_);
  metric_group_.Add(flushes_total_);
}

void BufferedApSenderOverDataLink::Teardown() {
  timer_.Cancel();
  if (monitor_ != nullptr) monitor_->RemoveHandler(handler_);
  if (open_requested_.load()) {
    // Must be set before Close(), or the close event would reopen the link instead of releasing
    // the semaphore.
    closing_.store(true);
    link_.Close();
    // Blocks until the close event is dispatched, so another thread must keep dispatching; calling
    // this from the dispatching thread would hang.
    torn_down_.acquire();
  }
}

void BufferedApSenderOverDataLink::Dispatch(const Message* message) {
  if (DispatchEnqueueOrFlush(*message)) return;
  if (message->Type() == event_type_) {
    HandleEvent(message->Value());
    return;
  }
  PW_CRASH("BufferedApSenderOverDataLink received unexpected message: %d", message->Type());
}

void BufferedApSenderOverDataLink::Flush() {
  DisarmTimer();
  SendNextPacket();
}

void BufferedApSenderOverDataLink::SendNextPacket() {
  // One write at a time. If one is in flight, its success event carries on with the rest of the
  // queue.
  if (queue_.empty() || write_in_flight_) return;
  // Remembered before the link is checked, so a flush asked for while the link is down is carried
  // out once a session opens.
  flush_pending_ = true;
  if (!link_open_) return;
  const Packet& packet = queue_.front();
  std::optional<pw::multibuf::MultiBuf> transmit_buffer = link_.GetWriteBuffer(packet.size());
  if (!transmit_buffer.has_value()) {
    PW_LOG_WARN("Could not get write buffer. %s link is closed.", Name());
    return;
  }
  std::optional<pw::ByteSpan> bytes = transmit_buffer->ContiguousSpan();
  PW_CHECK(bytes.has_value() && bytes->size() == packet.size(),
           "transmit_buffer.value().CopyFrom(pw::span(packet.data(), packet.size()))");
  std::memcpy(bytes->data(), packet.data(), packet.size());
  write_in_flight_ = true;
  if (!link_.Write(std::move(*transmit_buffer)).ok()) {
    // Without this reset the check at the top would block every later send.
    write_in_flight_ = false;
    return;
  }
  // The packet leaves the queue once its write has succeeded.
  flush_pending_ = false;
}

void BufferedApSenderOverDataLink::HandleEvent(uint32_t event) {
  switch (static_cast<DataLinkEvent>(event)) {
    case DataLinkEvent::kConnectionOpened:
    case DataLinkEvent::kConnectionClosed:
      HandleConnectionStatus();
      return;
    case DataLinkEvent::kWriteSucceeded:
      // Cleared before SendNextPacket(), which would otherwise return at once. One flush thus
      // drains the queue as a chain: three packets take three writes, each started by the previous
      // success.
      write_in_flight_ = false;
      if (!queue_.empty()) queue_.pop();
      Refill();
      if (!queue_.empty()) SendNextPacket();
      return;
    case DataLinkEvent::kWriteFailed:
      // The packet stays at the front and goes with the next flush.
      write_in_flight_ = false;
      return;
  }
  PW_CRASH("Unknown DataLinkEvent: %u", static_cast<unsigned>(event));
}

// Whatever happened since the last look: the closes are counted and handled
// once (the link reopens), then the session open now, if one opened.
void BufferedApSenderOverDataLink::HandleConnectionStatus() {
  const shared::data_link::ConnectionStatusLatch::Status status = client_.TakeConnectionStatus();
  if (status.disconnects > 0) {
    disconnects_ += status.disconnects;
    open_requested_.store(false);
    link_open_ = false;
    if (closing_.load()) {
      // Lets the waiting Teardown() go on, and returns without reopening.
      torn_down_.release();
      return;
    }
    open_requested_.store(true);
    link_.Open(client_);
  }
  if (!status.connected || !status.opened) return;
  link_open_ = true;
  const std::optional<uint32_t> max_transmit_packet_size =
      link_.connection_max_transmit_packet_size_bytes();
  if (max_transmit_packet_size.has_value()) {
    // Packets are written whole, never split, so a session that cannot carry the largest one is
    // fatal.
    PW_CHECK(max_transmit_packet_size.value() >= kMaxPacketSizeBytes);
    if (flush_pending_) SendNextPacket();
  }
}

}  // namespace vek::mf_services::ap
