/*
 * Moves datagrams, worker requests and service messages through in-memory queues, so that a test
 * decides when each side advances. What a link sends waits per channel in the transport until the
 * peer's Pump or the test takes it, while a datagram for the link reaches its listener at once,
 * inside the sender's call. The peer counts tokens for both directions: held_by_mcu_ limits what
 * the MCU may send, tokens_ what the peer may send. Work a link defers to its worker needs RunAll
 * before its effects show up in a Pump.
 */
#include "link_doubles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace vek::shared::data_link::testing {

mf_services::ap::MessageService Service(uint8_t number) {
  return static_cast<mf_services::ap::MessageService>(number);
}

pw::Status FakeTransport::SendMessage(uint8_t channel, const uint8_t* bytes, uint32_t size) {
  if (refuse_sends_) return pw::Status::Unavailable();
  EXPECT_GE(size, 1u);
  EXPECT_LE(size, kMaxDatagramSize);
  const auto* begin = reinterpret_cast<const std::byte*>(bytes);
  sent_[channel].emplace_back(begin, begin + size);
  return pw::OkStatus();
}

pw::Status FakeTransport::AddMessageListener(mf_services::ap::MessageService service,
                                             MessageListener* listener) {
  // emplace leaves an existing entry alone, so a second listener for a service gets AlreadyExists
  // and the first keeps receiving.
  auto [it, added] = listeners_.emplace(static_cast<uint8_t>(service), listener);
  return added ? pw::OkStatus() : pw::Status::AlreadyExists();
}

void FakeTransport::RemoveMessageListener(mf_services::ap::MessageService service,
                                          MessageListener* listener) {
  auto it = listeners_.find(static_cast<uint8_t>(service));
  // A listener that is not the registered one, such as one turned down by AddMessageListener,
  // leaves the current holder in place.
  if (it != listeners_.end() && it->second == listener) listeners_.erase(it);
}

bool FakeTransport::Deliver(mf_services::ap::MessageService service, uint8_t channel,
                            const Bytes& datagram, pw::Status* result) {
  auto it = listeners_.find(static_cast<uint8_t>(service));
  if (it == listeners_.end()) return false;
  // The listener runs inside this call, so whatever it sends meanwhile is already queued when
  // Deliver returns.
  const pw::Status status =
      it->second->DoOnMessage(channel, reinterpret_cast<const uint8_t*>(datagram.data()),
                              static_cast<uint32_t>(datagram.size()));
  if (result != nullptr) *result = status;
  return true;
}

std::optional<Bytes> FakeTransport::Take(uint8_t channel) {
  std::deque<Bytes>& queue = sent_[channel];
  if (queue.empty()) return std::nullopt;
  Bytes datagram = std::move(queue.front());
  queue.pop_front();
  return datagram;
}

size_t ManualWorker::RunAll() {
  size_t ran = 0;
  while (!queue_.empty()) {
    // Copied and popped before it runs, because a request may schedule more on this queue; those
    // run in the same call.
    const auto [kind, id] = queue_.front();
    queue_.pop_front();
    switch (kind) {
      case 0:
        Read(id);
        break;
      case 1:
        Write(id);
        break;
      default:
        Close(id);
        break;
    }
    ++ran;
  }
  return ran;
}

void ScriptedPeer::SendRaw(const Bytes& datagram, pw::Status* result) {
  transport_.Deliver(service_, channel_, datagram, result);
}

void ScriptedPeer::SendInit(std::optional<uint16_t> new_session_id) {
  // A new id drops the acknowledgement, the MCU's session and any half-built packet; without one,
  // connected() is unaffected by the repeat.
  if (new_session_id.has_value()) {
    session_id_ = *new_session_id;
    acked_ = false;
    mcu_session_.reset();
    assembler_.Reset();
  }
  held_by_mcu_ = window_;
  const auto init = EncodeInit({session_id_, window_, max_receive_size_});
  SendRaw(ToBytes(init));
}

void ScriptedPeer::SendInitAck(uint16_t session_id) { SendRaw(ToBytes(EncodeInitAck(session_id))); }

void ScriptedPeer::SendSync(uint8_t tokens) {
  held_by_mcu_ = static_cast<uint8_t>(held_by_mcu_ + tokens);
  SendRaw(ToBytes(EncodeSync(tokens)));
}

void ScriptedPeer::Pump(bool regrant) {
  while (std::optional<Bytes> datagram = transport_.Take(channel_)) {
    const uint8_t type = static_cast<uint8_t>((*datagram)[0]);
    switch (static_cast<DatagramType>(type)) {
      case DatagramType::kInit: {
        std::optional<InitPacket> init = DecodeInit(*datagram);
        ASSERT_TRUE(init.has_value());
        // connected() comes first because it ensures that mcu_session_ holds a value.
        if (connected() && init->session_id == *mcu_session_) {
          // The MCU's INIT again in an open session: answered, nothing changes.
          SendInitAck(init->session_id);
          break;
        }
        mcu_session_ = init->session_id;
        mcu_window_ = init->max_receive_datagrams;
        // Set, not added: tokens left from an earlier session do not carry over.
        tokens_ = init->max_receive_datagrams;
        SendInitAck(init->session_id);
        // Still waiting for our own INIT to be acknowledged: send it again.
        if (!acked_) SendInit();
        break;
      }
      case DatagramType::kInitAck:
        // An ACK that fails to decode gives an empty optional, which equals no session id.
        if (DecodeInitAckSessionId(*datagram) == session_id_) acked_ = true;
        break;
      case DatagramType::kSync:
        tokens_ = static_cast<uint8_t>(tokens_ + *DecodeSyncTokens(*datagram));
        ++syncs_received_;
        break;
      case DatagramType::kDataFirst:
      case DatagramType::kDataContinuation: {
        // A failed ASSERT returns from Pump alone: later datagrams stay queued and the calling
        // test carries on.
        ASSERT_GT(held_by_mcu_, 0) << "the MCU sent without a token";
        --held_by_mcu_;
        datagram_sizes_.push_back(datagram->size());
        const PacketAssembler::Outcome outcome = assembler_.Consume(*datagram, buffer_);
        ASSERT_TRUE(outcome == PacketAssembler::Outcome::kNeedMore ||
                    outcome == PacketAssembler::Outcome::kComplete);
        if (outcome == PacketAssembler::Outcome::kComplete) {
          packets_.emplace_back(buffer_.begin(), buffer_.begin() + assembler_.packet_size());
          // Tops the MCU back up to the window: with a window of 4 and 1 token left, it grants 3.
          // A packet of more datagrams than the window needs the test's own SendSync to complete.
          if (regrant && held_by_mcu_ < window_) {
            SendSync(static_cast<uint8_t>(window_ - held_by_mcu_));
          }
        }
        break;
      }
      default:
        FAIL() << "unknown datagram type " << static_cast<int>(type);
    }
  }
}

// Only Pump raises tokens_, so one call sends at most what it holds on entry. To go on with the
// same packet, pump and pass the returned index back in.
size_t ScriptedPeer::SendPacket(const Bytes& packet, size_t first_datagram) {
  const size_t total = DatagramsForPacketSize(packet.size());
  size_t index = first_datagram;
  while (index < total && tokens_ > 0) {
    Bytes datagram;
    size_t begin;
    size_t length;
    if (index == 0) {
      // The size goes low byte first: 600 becomes 0x58, 0x02.
      datagram = ToBytes(
          {0xF3, static_cast<int>(packet.size() & 0xFF), static_cast<int>(packet.size() >> 8)});
      begin = 0;
      length = std::min(packet.size(), kMaxFirstPayload);
    } else {
      datagram = ToBytes({0xF4});
      begin = kMaxFirstPayload + (index - 1) * kMaxContinuationPayload;
      length = std::min(packet.size() - begin, kMaxContinuationPayload);
    }
    datagram.insert(datagram.end(), packet.begin() + begin, packet.begin() + begin + length);
    --tokens_;
    SendRaw(datagram);
    ++index;
  }
  return index;
}

pw::Status QueueRouter::DoPost(mf_services::ServiceId destination, mf_services::ServiceId source,
                               msgframework::Message* message) {
  // The ids are stamped on a copy, leaving the caller's message as it was.
  msgframework::Message copy = *message;
  copy.DestinationId(destination);
  copy.SourceId(source);
  std::lock_guard lock(mutex_);
  queue_.push_back(copy);
  return pw::OkStatus();
}

void QueueRouter::Add(msgframework::Service& service) {
  service.SetRouter(this);
  services_[service.Id()] = &service;
}

void QueueRouter::Pump() {
  for (;;) {
    msgframework::Message message;
    {
      // The lock ends with this block, before Dispatch: a handler that posts takes mutex_ again in
      // DoPost and would deadlock if it were still held.
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return;
      message = queue_.front();
      queue_.pop_front();
    }
    msgframework::Service* service = services_[message.DestinationId()];
    ASSERT_NE(service, nullptr);
    service->Dispatch(&message);
  }
}

void QueueRouter::PumpOnly(mf_services::ServiceId destination) {
  for (;;) {
    msgframework::Message message;
    {
      std::lock_guard lock(mutex_);
      // Searched from the front each round, since the erase invalidated the iterator and the
      // handler may have posted more.
      auto it = std::find_if(queue_.begin(), queue_.end(), [&](const auto& queued) {
        return queued.DestinationId() == destination;
      });
      if (it == queue_.end()) return;
      message = *it;
      queue_.erase(it);
    }
    msgframework::Service* service = services_[destination];
    ASSERT_NE(service, nullptr);
    service->Dispatch(&message);
  }
}

void QueueRouter::PumpWhile(const std::function<void()>& work) {
  std::atomic<bool> done{false};
  std::thread worker([&] {
    work();
    done = true;
  });
  while (!done.load()) {
    Pump();
    std::this_thread::yield();
  }
  worker.join();
  // Messages posted after the loop's last Pump but before done was seen are still queued; with the
  // worker joined, this pass dispatches them.
  Pump();
}

}  // namespace vek::shared::data_link::testing
