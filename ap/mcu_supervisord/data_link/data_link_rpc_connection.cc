/*
 * Connects an RPC channel to a data link that carries one packet at a time in alternating
 * directions. Send claims write_pending_, copies the packet into a link buffer and starts the
 * write; the write result clears the flag and requests the read for the answer. A received packet
 * goes to the endpoint, which processes it and then asks for the next one. Link status changes
 * open and close the RPC channel, and connection_counter lets Send notice that the session changed
 * under it.
 */
#include "mcu_supervisord/data_link/data_link_rpc_connection.h"

#include <cstring>

#include "android/log.h"
#include "mcu_supervisord/data_link/ap_check.h"

namespace vek::shared::data_link {

#define RPC_LOG(priority, ...) __android_log_print(ANDROID_LOG_##priority, kLogTag, __VA_ARGS__)

DataLinkRpcConnection::DataLinkRpcConnection(DataLink& link, Endpoint& endpoint,
                                             pw::ByteSpan read_buffer)
    : link_(link), endpoint_(endpoint), data_link_client_(*this, endpoint, read_buffer) {
  // The buffer is reused for each read, so it must hold the largest packet the link can deliver.
  DL_CHECK(kLogTag, read_buffer.size() >= link.max_receive_packet_size_bytes(),
           "RPC read buffer of %zu bytes is smaller than the link's packets (channel %s)",
           read_buffer.size(), endpoint.name());
  // Until this is set the endpoint has no link: its MTU is 0 and Send must not be called.
  endpoint_.connection_ = this;
}

// ------------------------------------------------------------------ link client

void DataLinkRpcConnection::DataLinkClient::HandleConnectionStatus(bool connected) {
  endpoint_.HandleDataLinkConnectionStatus(connected);
}

// Requests one packet if the link is up, no write is under way and no read is outstanding. Callers
// may call it freely, as surplus requests fall through.
void DataLinkRpcConnection::DataLinkClient::Read() {
  if (!connection_->connected.load()) {
    RPC_LOG(INFO, "Cannot read channel %s: link is closed", endpoint_.name());
    return;
  }
  // Nothing is lost by returning here, since HandleWriteResult calls Read again when the write
  // ends.
  if (connection_->write_pending_.load()) return;
  // The exchange lets just one caller through; ApSocketDataLink checks that a second read is not
  // started while one is pending.
  if (read_requested_.exchange(true)) return;
  const pw::Status status = connection_->link_.Read(read_buffer_);
  DL_CHECK(kLogTag, status.ok() || status.IsUnavailable(),
           "Failed link read request channel %s Status: %s", endpoint_.name(), status.str());
  // An UNAVAILABLE link is closing: its disconnect follows.
  if (!status.ok()) read_requested_ = false;
}

void DataLinkRpcConnection::DataLinkClient::HandleReadResult(pw::Result<pw::ByteSpan> result) {
  // Cleared first, because the Read calls that follow from here would otherwise return without
  // doing anything.
  read_requested_ = false;
  // Aborted means the link closed, so a new read has to wait for the next connection.
  if (result.status().IsAborted()) return;
  if (!result.ok()) {
    RPC_LOG(ERROR, "Failed reading link channel %s Status: %s", endpoint_.name(),
            result.status().str());
    Read();
    return;
  }
  if (connection_->write_pending_.load()) {
    // Not the answer to a completed request (one is being written): the
    // client must not see it, and the next read follows the write.
    RPC_LOG(ERROR,
            "Link channel %s received an RPC packet before finishing processing the previous "
            "one; dropped %zu bytes",
            endpoint_.name(), result->size());
    return;
  }
  endpoint_.ProcessIncomingRpcPacketAndRequestRead(*result);
}

void DataLinkRpcConnection::DataLinkClient::HandleWriteResult(pw::Status status) {
  // Must come before Read, which returns early while a write is pending.
  connection_->write_pending_ = false;
  if (!status.ok()) {
    RPC_LOG(ERROR, "Failed sending RPC packet link channel %s Status: %s", endpoint_.name(),
            status.str());
    // After other failures the link may still be up, so reading goes on; after an abort it is
    // closed.
    if (status.IsAborted()) return;
  }
  Read();
}

// --------------------------------------------------------------------- endpoint

void DataLinkRpcConnection::Endpoint::HandleDataLinkConnectionStatus(bool connected) {
  DataLinkRpcConnection& connection = *connection_;
  if (connected) {
    DL_CHECK(kLogTag, !connection.connected.load(),
             "Invalid open connection event on open connection for channel %s", name());
    // The channel is opened before connected is set, so a Send that sees the link as up has a
    // registered channel behind it.
    OpenChannel();
    connection.connected = true;
    // Marks a new session, so that a Send begun in the previous one does not pass its packet to
    // this one.
    connection.connection_counter.fetch_add(1);
    connection.data_link_client_.Read();
  } else if (connection.connected.exchange(false)) {
    // Frees the write slot for the next session. The exchange above makes this branch run once per
    // established connection.
    connection.write_pending_ = false;
    CloseChannel();
  } else {
    // The link never came up, so there is no channel to close, but the listener is still told.
    RPC_LOG(ERROR, "Failed to connect link for channel %s", name());
  }
  if (StatusListener* listener = connection.status_listener_.load(); listener != nullptr) {
    listener->HandleConnectionStatus(connected);
  }
}

// Returns 0 when there is no connection or the link reports no size, so no packet fits.
size_t DataLinkRpcConnection::Endpoint::RpcChannelOutput::MaximumTransmissionUnit() {
  DataLinkRpcConnection* connection = rpc_endpoint_.connection_;
  if (connection == nullptr) return 0;
  return connection->link_.connection_max_transmit_packet_size_bytes().value_or(0);
}

pw::Status DataLinkRpcConnection::Endpoint::RpcChannelOutput::Send(
    pw::span<const std::byte> packet) {
  DL_CHECK(kLogTag, rpc_endpoint_.connection_ != nullptr, "");
  DataLinkRpcConnection& connection = *rpc_endpoint_.connection_;
  // Read before connected is tested, so a reconnect at any later point shows up as a different
  // value. Only equality matters, so wrapping from 255 to 0 still counts as a change.
  const uint8_t counter = connection.connection_counter.load();
  if (!connection.connected.load()) {
    RPC_LOG(ERROR, "Dropping RPC packet (%zuB) channel %s: link is closed", packet.size(), name());
    return pw::Status::DataLoss();
  }
  bool expected = false;
  constexpr bool kDesired = true;
  // Claims the single write slot; the caller must not send again until the write has finished.
  // From here on, each failure path has to clear the flag, or later reads would be skipped and the
  // next Send would trip this check.
  DL_CHECK(kLogTag,
           rpc_endpoint_.connection_->write_pending_.compare_exchange_strong(expected, kDesired),
           "RPC channel %s already writing", name());
  // A session renegotiated since the client read the MTU may take less.
  if (packet.empty() ||
      packet.size() > connection.link_.connection_max_transmit_packet_size_bytes().value_or(0)) {
    // Asked again to tell an unsuitable packet from a link that has gone away, as the two return
    // different statuses.
    const bool link_up = connection.link_.connection_max_transmit_packet_size_bytes().has_value();
    RPC_LOG(ERROR, "Dropping RPC packet (%zuB) channel %s: %s", packet.size(), name(),
            link_up ? "larger than the link's packets" : "link disconnected");
    connection.write_pending_ = false;
    return link_up ? pw::Status::ResourceExhausted() : pw::Status::Unavailable();
  }
  std::optional<pw::multibuf::MultiBuf> buffer = connection.link_.GetWriteBuffer(packet.size());
  if (!buffer.has_value()) {
    RPC_LOG(ERROR, "Dropping RPC packet (%zuB) channel %s: link disconnected", packet.size(),
            name());
    connection.write_pending_ = false;
    return pw::Status::Unavailable();
  }
  // Relies on the link handing out one contiguous chunk, as ApSocketDataLink::GetWriteBuffer does.
  pw::ByteSpan bytes = *buffer->ContiguousSpan();
  std::memcpy(bytes.data(), packet.data(), packet.size());
  // The hook gets the link's copy, not the caller's read-only packet.
  rpc_endpoint_.PreProcessOutgoingRpcPacket(bytes);
  // Testing connected alone would miss a drop followed by a reconnect: the flag is true again, but
  // the counter has moved, say from 7 to 8.
  if (!connection.connected.load() || connection.connection_counter.load() != counter) {
    RPC_LOG(ERROR, "Dropping RPC packet (%zuB) channel %s detected disconnect", packet.size(),
            name());
    // The buffer goes back before the slot is freed, so the next Send can obtain it.
    buffer->Release();
    connection.write_pending_ = false;
    return pw::Status::Unavailable();
  }
  const pw::Status status = connection.link_.Write(std::move(*buffer));
  if (!status.ok()) {
    RPC_LOG(ERROR, "Failed writing link channel %s Status: %s", name(), status.str());
    connection.write_pending_ = false;
    return status;
  }
  // write_pending_ stays set on success; HandleWriteResult or a disconnect clears it.
  return pw::OkStatus();
}

// -------------------------------------------------------------- client endpoint

void DataLinkRpcConnection::ClientEndpoint::OpenChannel() {
  const pw::Status status = client_.OpenChannel(channel_id_, output_);
  DL_CHECK(kLogTag, status.ok(), "Failed opening RPC channel %s Status: %s", name(), status.str());
}

void DataLinkRpcConnection::ClientEndpoint::CloseChannel() {
  const pw::Status status = client_.CloseChannel(channel_id_);
  DL_CHECK(kLogTag, status.ok(), "Failed closing RPC channel %s Status: %s", name(), status.str());
}

void DataLinkRpcConnection::ClientEndpoint::ProcessIncomingRpcPacketAndRequestRead(
    pw::ConstByteSpan packet) {
  const pw::Status status = client_.ProcessPacket(packet);
  // A packet the RPC client rejects is logged and skipped; the connection carries on.
  if (!status.ok()) {
    RPC_LOG(ERROR, "Failed processing RPC packet channel %s Status: %s", name(), status.str());
  }
  // Requested only after processing, because the packet lies in the read buffer that the next read
  // overwrites. If processing started a Send, this call does nothing and the read follows that
  // write.
  connection_->data_link_client().Read();
}

}  // namespace vek::shared::data_link
