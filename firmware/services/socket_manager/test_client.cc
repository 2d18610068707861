// Runs one socket test case at a time, picked by the endpoint the socket was offloaded to. The
// socket and timer callbacks only post a message to the client's own service; Dispatch later takes
// it out and calls the current case, so the cases run from Dispatch alone. An offload event sets
// the current case and a close event clears it; events that find none are logged and dropped. The
// cases answer with write and close requests whose outcome comes back as later events, and a
// refused write waits for the write-available event.
#define PW_LOG_MODULE_NAME "SocketTest"

#include "vek/mf_services/socket_manager/test_client.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <utility>

#include "pw_log/log.h"
#include "record_message.h"

namespace vek::mf_services::socket_manager {
namespace {

using msgframework::Message;
using pw::multibuf::MultiBuf;

// The span points into `payload` and is valid only as long as that is. A payload that isn't
// contiguous yields an empty span, which callers can't tell from one without data.
pw::ConstByteSpan BytesOf(MultiBuf& payload) {
  std::optional<pw::ByteSpan> span = payload.ContiguousSpan();
  return span.has_value() ? pw::ConstByteSpan(*span) : pw::ConstByteSpan();
}

// Gives the payload away. The status covers only the posting of the request; how the write went
// arrives later in onWriteResponse.
void Write(SocketManagerInterface& socket_manager, uint64_t socket_id, MultiBuf&& payload) {
  const pw::Status status = socket_manager.SocketWriteRequest({socket_id, std::move(payload)});
  if (!status.ok()) PW_LOG_ERROR("Socket write not posted: %s", status.str());
}

// Only asks for the close. The case stays current until the SocketClosed event is dispatched, so
// more events can reach it in between.
void Close(SocketManagerInterface& socket_manager, uint64_t socket_id) {
  const pw::Status status = socket_manager.SocketClose({socket_id});
  if (!status.ok()) PW_LOG_ERROR("Socket close not posted: %s", status.str());
}

// 16 bytes a line.
void HexDump(pw::ConstByteSpan bytes) {
  for (size_t offset = 0; offset < bytes.size(); offset += 16) {
    // Each byte takes three characters, "XX ", plus one terminator for the line: 49 in all. The
    // last byte is written at 45 and has exactly the 4 characters it needs.
    char line[16 * 3 + 1] = {};
    const size_t count = std::min<size_t>(16, bytes.size() - offset);
    for (size_t i = 0; i < count; ++i) {
      std::snprintf(line + 3 * i, sizeof(line) - 3 * i, "%02X ",
                    static_cast<unsigned>(bytes[offset + i]));
    }
    PW_LOG_INFO("%04zX: %s", offset, line);
  }
}

}  // namespace

// Sends a packet whose bytes all equal `number`, which is how RxBlastTest recognises it. False
// means that no buffer was available; a write that could not be posted is logged and still returns
// true.
bool SendTestPacket(pw::multibuf::MultiBufAllocator& allocator,
                    SocketManagerInterface& socket_manager, uint64_t socket_id, uint8_t number) {
  std::optional<MultiBuf> packet = allocator.AllocateContiguous(kTestPacketBytes);
  if (!packet.has_value()) {
    PW_LOG_ERROR("Unable to allocate multibuf: size: %zu", kTestPacketBytes);
    return false;
  }
  std::optional<pw::ByteSpan> bytes = packet->ContiguousSpan();
  if (bytes.has_value()) std::fill(bytes->begin(), bytes->end(), static_cast<std::byte>(number));
  Write(socket_manager, socket_id, std::move(*packet));
  return true;
}

// --- EchoTest ---

void EchoTest::onOpen(const Client::SocketOffloadedParameters& params) {
  PW_LOG_INFO("Starting Echo Test");
  socket_id_ = params.socket_id;
  // The case object is reused for each socket, so a payload kept from an earlier one must not go
  // out on this one.
  unsent_.reset();
}

void EchoTest::onReadReceived(Client::SocketReadReceivedParameters&& params) {
  const pw::ConstByteSpan received = BytesOf(params.payload);
  if (received.empty()) return;
  // The echo goes out in a buffer from the client's own allocator, so the received buffer needn't
  // be held until the write is done.
  std::optional<MultiBuf> copy = allocator_.AllocateContiguous(received.size());
  if (!copy.has_value()) {
    PW_LOG_ERROR("Unable to allocate %d bytes", static_cast<int>(received.size()));
    return;
  }
  std::optional<pw::ByteSpan> bytes = copy->ContiguousSpan();
  if (bytes.has_value()) std::memcpy(bytes->data(), received.data(), received.size());
  Write(socket_manager_, socket_id_, std::move(*copy));
}

// A refused write hands its payload back, and it is kept here for onWriteAvailable to send again.
void EchoTest::onWriteResponse(Client::SocketWriteResponseParameters&& params) {
  if (!params.status.ok() && params.payload.has_value()) unsent_ = std::move(params.payload);
}

void EchoTest::onWriteAvailable(const Client::SocketWriteAvailableParameters&) {
  if (!unsent_.has_value()) return;
  MultiBuf payload = std::move(*unsent_);
  // Moving out of an optional leaves it engaged. Without the reset, the next write-available event
  // would send a moved-from buffer.
  unsent_.reset();
  Write(socket_manager_, socket_id_, std::move(payload));
}

void EchoTest::onClose(const Client::SocketClosedParameters&) {
  PW_LOG_INFO("Ending Echo Test");
  unsent_.reset();
}

// --- TxBlastTest ---

void TxBlastTest::onOpen(const Client::SocketOffloadedParameters& params) {
  socket_id_ = params.socket_id;
  counter_ = 0;
  resend_ = false;
  Send();
}

// Leaves counter_ alone, so a call after a refusal repeats the same packet number and the receiver
// sees no gap.
void TxBlastTest::Send() {
  PW_LOG_INFO("Sending Tx Blast: %d", counter_);
  SendTestPacket(allocator_, socket_manager_, socket_id_, counter_);
}

void TxBlastTest::onWriteResponse(Client::SocketWriteResponseParameters&& params) {
  if (!params.status.ok()) {
    // The returned payload isn't needed: Send builds the packet again from counter_.
    resend_ = true;
    return;
  }
  // Packets 0 to kLastPacket are sent, both included. Each goes out only after the OK for the one
  // before.
  if (counter_ >= kLastPacket) return;
  ++counter_;
  Send();
}

void TxBlastTest::onWriteAvailable(const Client::SocketWriteAvailableParameters&) {
  // Without a refused write there is nothing to repeat; sending here anyway would duplicate a
  // packet number.
  if (!resend_) return;
  resend_ = false;
  Send();
}

// --- RxBlastTest ---

void RxBlastTest::onOpen(const Client::SocketOffloadedParameters& params) {
  PW_LOG_INFO("Starting Rx Blast Test");
  expected_ = 0;
  socket_id_ = params.socket_id;
}

// Checks size and every byte against the expected number, and asks for a close at the first
// mismatch.
void RxBlastTest::onReadReceived(Client::SocketReadReceivedParameters&& params) {
  const pw::ConstByteSpan received = BytesOf(params.payload);
  HexDump(received);
  if (received.size() != kTestPacketBytes) {
    PW_LOG_ERROR("Expected to receive %zu bytes, got: %zu", kTestPacketBytes, received.size());
    Close(socket_manager_, socket_id_);
    return;
  }
  // The sender numbers its packets with one byte.
  const auto expected_byte = static_cast<std::byte>(expected_ & 0xFF);
  for (std::byte value : received) {
    if (value != expected_byte) {
      PW_LOG_ERROR("Unexpected payload. Expected: %d, Got: %d", static_cast<int>(expected_),
                   static_cast<int>(value));
      Close(socket_manager_, socket_id_);
      return;
    }
  }
  // Only a packet that passed advances the count. The count starts at 0 and is compared by its low
  // byte, so after 0xFF the next packet must carry 0x00.
  ++expected_;
}

void RxBlastTest::onClose(const Client::SocketClosedParameters&) {
  PW_LOG_INFO("Ending Rx Blast Test");
}

// --- DisconnectTest ---

void DisconnectTest::onOpen(const Client::SocketOffloadedParameters&) { closing_ = false; }

// Closes on the first data received. closing_ keeps data that arrives before the close event from
// causing a second request.
void DisconnectTest::onReadReceived(Client::SocketReadReceivedParameters&& params) {
  if (closing_) return;
  closing_ = true;
  Close(socket_manager_, params.socket_id);
}

// --- PowerTest ---

void PowerTest::onOpen(const Client::SocketOffloadedParameters& params) {
  packet_id_ = 0;
  socket_id_ = params.socket_id;
  resend_ = false;
  // Nothing is sent on opening; the first packet goes out when this delay expires.
  timer_.InvokeAfter(kFirstDelay);
}

void PowerTest::Send() {
  PW_LOG_INFO("Sending packet id: %d", packet_id_);
  SendTestPacket(allocator_, socket_manager_, socket_id_, packet_id_);
}

void PowerTest::onTimerExpired() { Send(); }

void PowerTest::onWriteAvailable(const Client::SocketWriteAvailableParameters&) {
  if (!resend_) return;
  resend_ = false;
  Send();
}

void PowerTest::onWriteResponse(Client::SocketWriteResponseParameters&& params) {
  if (!params.status.ok()) {
    // The timer isn't armed on this path, so the cycle rests until onWriteAvailable sends the same
    // packet id again.
    resend_ = true;
    return;
  }
  if (packet_id_ == kLastPacket) Close(socket_manager_, socket_id_);
  ++packet_id_;
  timer_.InvokeAfter(kPeriod);
}

void PowerTest::onClose(const Client::SocketClosedParameters&) {
  PW_LOG_INFO("Ending Power Test");
  // The timer is also armed after the last packet's OK, so it can still be running when the socket
  // closes.
  timer_.Cancel();
}

// --- TestClient ---

TestClient::TestClient(pw::multibuf::MultiBufAllocator& allocator,
                       SocketManagerInterface& socket_manager, chrono::VirtualSteadyTimer* timer)
    : msgframework::Service(kServiceId, "SocketManagerTestClient"),
      own_timer_([this](chrono::SteadyClock::time_point) { OnTimerExpired(); }),
      timer_(timer != nullptr ? *timer : own_timer_),
      echo_(allocator, socket_manager),
      tx_blast_(allocator, socket_manager),
      rx_blast_(socket_manager),
      disconnect_(socket_manager),
      power_(allocator, socket_manager, timer_) {}

// The caller's parameters are copied into the message because they are only borrowed for this
// call, while Dispatch reads them later.
void TestClient::SocketOffloaded(const SocketOffloadedParameters& params) {
  PostPrivate(RecordMessage(kSocketOffloaded, SocketOffloadedParameters(params))).IgnoreError();
}

// Moves the payload into the message, which owns it until the event is dispatched.
void TestClient::SocketReadReceived(SocketReadReceivedParameters&& params) {
  PostPrivate(RecordMessage(kDataReceived, std::move(params))).IgnoreError();
}

void TestClient::SocketWriteResponse(SocketWriteResponseParameters&& params) {
  PostPrivate(RecordMessage(kWriteResponse, std::move(params))).IgnoreError();
}

void TestClient::SocketWriteAvailable(const SocketWriteAvailableParameters& params) {
  PostPrivate(RecordMessage(kWriteAvailable, SocketWriteAvailableParameters(params))).IgnoreError();
}

void TestClient::SocketClosed(const SocketClosedParameters& params) {
  PostPrivate(RecordMessage(kSocketClosed, SocketClosedParameters(params))).IgnoreError();
}

void TestClient::OnTimerExpired() { PostPrivate(Message(kTimerExpired)).IgnoreError(); }

// Returns a member that lives as long as the client, or null for an unknown endpoint. The same
// object serves every socket of its endpoint, so onOpen has to reset its state.
TestCaseInterface* TestClient::CaseFor(int64_t endpoint_id) {
  switch (endpoint_id) {
    case kEchoTestEndpointId:
      return &echo_;
    case kTxBlastTestEndpointId:
      return &tx_blast_;
    case kDisconnectTestEndpointId:
      return &disconnect_;
    case kRxBlastTestEndpointId:
      return &rx_blast_;
    case kPowerTestEndpointId:
      return &power_;
    default:
      return nullptr;
  }
}

void TestClient::Dispatch(const Message* message) {
  // The branches below read their record unchecked, so this has to come first. A timer message
  // carries no record.
  if (LacksRecord(*message, kSocketOffloaded, kWriteAvailable)) {
    PW_LOG_ERROR("msg_type %d without its record", static_cast<int>(message->Type()));
    return;
  }
  switch (message->Type()) {
    case kSocketOffloaded: {
      const auto& params = message->PayloadAs<SocketOffloadedParameters>();
      PW_LOG_INFO("Socket Offloaded: id: %llu, MTU rx/tx: %hu / %hu, endpoint_id: %llu",
                  static_cast<unsigned long long>(params.socket_id), params.rx_mtu, params.tx_mtu,
                  static_cast<unsigned long long>(params.endpoint_id));
      // Set before the null check, so an unknown endpoint also drops the case that was current.
      current_ = CaseFor(params.endpoint_id);
      if (current_ == nullptr) {
        PW_LOG_ERROR("No test case for endpoint_id: %llu",
                     static_cast<unsigned long long>(params.endpoint_id));
        return;
      }
      current_->onOpen(params);
      return;
    }
    case kDataReceived: {
      auto& params = message->PayloadAs<SocketReadReceivedParameters>();
      PW_LOG_INFO("Socket Read Received: id: %llu, size: %zu",
                  static_cast<unsigned long long>(params.socket_id), params.payload.size());
      if (current_ != nullptr) current_->onReadReceived(std::move(params));
      return;
    }
    case kSocketClosed: {
      const auto& params = message->PayloadAs<SocketClosedParameters>();
      PW_LOG_INFO("Socket Closed: id: %llu, reason: %u",
                  static_cast<unsigned long long>(params.socket_id),
                  static_cast<unsigned>(params.reason));
      if (current_ != nullptr) current_->onClose(params);
      // Cleared after onClose has run. A timer message already queued then finds no case and does
      // nothing.
      current_ = nullptr;
      return;
    }
    case kWriteResponse: {
      auto& params = message->PayloadAs<SocketWriteResponseParameters>();
      PW_LOG_INFO("Socket Write Response: id: %llu, status: %s",
                  static_cast<unsigned long long>(params.socket_id), params.status.str());
      if (current_ != nullptr) current_->onWriteResponse(std::move(params));
      return;
    }
    case kWriteAvailable: {
      const auto& params = message->PayloadAs<SocketWriteAvailableParameters>();
      PW_LOG_INFO("Socket Write Available: id: %llu",
                  static_cast<unsigned long long>(params.socket_id));
      if (current_ != nullptr) current_->onWriteAvailable(params);
      return;
    }
    case kTimerExpired:
      PW_LOG_INFO("Timer Expired");
      if (current_ != nullptr) current_->onTimerExpired();
      return;
    default:
      PW_LOG_ERROR("msg_type not defined: %d", static_cast<int>(message->Type()));
      return;
  }
}

}  // namespace vek::mf_services::socket_manager
