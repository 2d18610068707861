// Carries RPC packets between an RPC server and a data link, with one packet per direction under
// way at a time. The link's callbacks come from the link's own threads, so they keep their
// findings in atomics and post events; ProcessRpcEvent then opens or closes the RPC channel and
// hands packets to the server. A packet's path is Read, HandleReadResult, the posted event,
// ProcessPacket, Send, HandleWriteResult and back to Read. connected_ follows the link for Open
// and Close, while connected tells whether the RPC channel is open.
#define PW_LOG_MODULE_NAME "RPCDL"

#include "vek/data_link/mcu_data_link_rpc_connection.h"

#include <cstring>

#include "pw_assert/check.h"
#include "pw_chrono/system_clock.h"
#include "pw_log/log.h"
#include "vek/stats/stat_variable.h"

namespace vek::shared::data_link {
namespace {

// These two count over all connections, while refused_packets_ and refused_connects_ belong to one
// connection and decide when its next log line is due.
vek::stats::StatVariable<uint32_t> g_refused_packets("rpc::refused", "%u");
vek::stats::StatVariable<uint32_t> g_refused_connects("rpc::conn_fail", "%u");

auto Now() { return pw::chrono::SystemClock::now().time_since_epoch(); }

}  // namespace

using msgframework::Message;

// Returns 0 while a log line is not due, otherwise the number of refusals since the last report,
// this one included. Callers log only on a nonzero result.
uint32_t McuDataLinkRpcConnection::RefusePacket() {
  g_refused_packets.Add();
  return refused_packets_.Refuse(Now());
}

uint32_t McuDataLinkRpcConnection::RefuseConnect() {
  g_refused_connects.Add();
  return refused_connects_.Refuse(Now());
}

McuDataLinkRpcConnection::McuDataLinkRpcConnection(const Config& config)
    : config_(config), link_(*config.link.data_link), output_(*this), data_link_client_(*this) {
  PW_CHECK_NOTNULL(config_.server);
  PW_CHECK_NOTNULL(config_.router);
  PW_CHECK(config_.link.read_buffer.size() >= link_.max_receive_packet_size_bytes(),
           "RPC read buffer smaller than the link's packets");
}

// ------------------------------------------------------------ open and close

void McuDataLinkRpcConnection::Open() {
  PW_CHECK(!connected_.load() && !open_requested_.load(), "RPC link %s already open", name());
  // Both flags are set before the link opens, because its status callback runs on another thread
  // and may arrive before Open returns.
  close_requested_ = false;
  open_requested_ = true;
  link_.Open(data_link_client_);
}

// Blocks until the link has reported its disconnect, so it must not run on the thread that
// delivers that report: closed_ would never be released.
void McuDataLinkRpcConnection::Close() {
  if (!connected_.load() && !open_requested_.load()) return;
  // Set before the link closes, so that HandleOwnerConnectionStatus takes the disconnect for the
  // requested end and does not reopen the link.
  close_requested_ = true;
  link_.Close();
  closed_.acquire();
}

void McuDataLinkRpcConnection::HandleOwnerConnectionStatus(bool connected) {
  if (close_requested_.load() && !connected) {
    open_requested_ = false;
    connected_ = false;
    closed_.release();
    return;
  }
  // The first status after an open is its outcome. A failed open is tried again at once, with
  // open_requested_ raised again so that the next status is read the same way.
  if (open_requested_.exchange(false)) {
    connected_ = connected;
    if (!connected) {
      open_requested_ = true;
      link_.Open(data_link_client_);
    }
    return;
  }
  if (!connected) {
    // The peer restarted or the link failed: serve the next session.
    connected_ = false;
    open_requested_ = true;
    link_.Open(data_link_client_);
  }
}

// ------------------------------------------------------------- link callbacks

void McuDataLinkRpcConnection::Post(Event event) {
  const Message message(config_.message_type, config_.index, static_cast<uint8_t>(event));
  // A lost event would leave the packet unprocessed and no read issued, or the channel out of step
  // with the link, so a failed post crashes.
  const pw::Status status = config_.router->PostExternalAny(config_.service_id, message);
  PW_CHECK_OK(status, "Posting RPC event %d of channel %s", static_cast<int>(event), name());
}

namespace {

constexpr uint32_t kLinkUp = 1;
constexpr uint16_t SessionsOf(uint32_t status) { return (status >> 1) & 0x7FFF; }
constexpr uint16_t DisconnectsOf(uint32_t status) { return static_cast<uint16_t>(status >> 16); }
// Bit 0 holds up or down, bits 1 to 15 the sessions and bits 16 to 31 the disconnects. Up with 3
// sessions and 2 disconnects gives 1 | 6 | 0x20000 = 0x20007. Both counts wrap, so they are
// compared for change and not for size.
constexpr uint32_t LinkStatus(bool up, uint32_t sessions, uint32_t disconnects) {
  return (up ? kLinkUp : 0) | ((sessions & 0x7FFF) << 1) | ((disconnects & 0xFFFF) << 16);
}

}  // namespace

void McuDataLinkRpcConnection::DataLinkClient::HandleConnectionStatus(bool connected) {
  // Recorded first, because the second call may reopen the link. The new session's connect could
  // otherwise be recorded before this disconnect, and the status would end as down.
  connection_.RecordConnectionStatus(connected);
  connection_.HandleOwnerConnectionStatus(connected);
}

// A connect comes from the link's receive thread and a disconnect from its
// worker's: the status changes in one atomic step.
void McuDataLinkRpcConnection::RecordConnectionStatus(bool is_connected) {
  uint32_t status = link_status_.load();
  uint32_t next;
  do {
    const uint32_t sessions = SessionsOf(status) + (is_connected ? 1 : 0);
    const uint32_t disconnects = DisconnectsOf(status) + (is_connected ? 0 : 1);
    next = LinkStatus(is_connected, sessions, disconnects);
  } while (!link_status_.compare_exchange_weak(status, next));
  // At most one status event waits in the queue however often the link flaps. The event's kind
  // does not matter, since the handler reads link_status_ itself.
  if (!status_event_queued_.exchange(true)) {
    Post(is_connected ? Event::kHandleConnectionOpen : Event::kHandleConnectionClosed);
  }
}

void McuDataLinkRpcConnection::DataLinkClient::Read() {
  if (!connection_.connected.load()) {
    PW_LOG_INFO("Cannot read channel %s: link is closed", connection_.name());
    return;
  }
  // The read buffer stays idle while a response is going out; HandleWriteResult issues the read
  // afterwards.
  if (connection_.write_pending_.load()) return;
  // Claimed before the link is asked, as the result may arrive on another thread before Read
  // returns. It also keeps two callers from both reading, which McuPellakDataLink answers with a
  // crash.
  if (read_pending_.exchange(true)) return;
  const pw::Status status = connection_.link_.Read(connection_.config_.link.read_buffer);
  PW_CHECK(status.ok() || status.IsUnavailable(), "Failed link read request channel %s Status: %s",
           connection_.name(), status.str());
  // An unavailable link is closing; its disconnect follows.
  if (!status.ok()) read_pending_ = false;
}

void McuDataLinkRpcConnection::DataLinkClient::HandleReadResult(pw::Result<pw::ByteSpan> result) {
  read_pending_ = false;
  // The link is closing: no read is issued here, and the next one comes when the server thread
  // opens the channel for a new session.
  if (result.status().IsAborted()) return;
  if (!result.ok()) {
    PW_LOG_ERROR("Failed reading link channel %s Status: %s", connection_.name(),
                 result.status().str());
    Read();
    return;
  }
  if (connection_.write_pending_.load()) {
    // The peer sent before our response was out: one packet per direction
    // is the rule, so this one is dropped and the read follows the write.
    if (const uint32_t n = connection_.RefusePacket(); n != 0) {
      PW_LOG_ERROR(
          "Dropped RPC packet (%zuB) channel %s received while writing (%u refused "
          "since the last report)",
          result->size(), connection_.name(), static_cast<unsigned>(n));
    }
    return;
  }
  // The span points into the shared read buffer. No read is issued here, so the packet stays
  // intact until the server thread has dealt with it.
  connection_.pending_packet_ = *result;
  // Lets the server thread tell a packet of this session from one whose session ended while the
  // event was queued.
  connection_.pending_packet_session_ = SessionsOf(connection_.link_status_.load());
  connection_.Post(Event::kProcessRpcPacketAndRead);
}

void McuDataLinkRpcConnection::DataLinkClient::HandleWriteResult(pw::Status status) {
  // Cleared before Read, which returns at once while a write is pending.
  connection_.write_pending_ = false;
  if (!status.ok()) {
    PW_LOG_ERROR("Failed sending RPC packet link channel %s Status: %s", connection_.name(),
                 status.str());
    if (status.IsAborted()) return;
  }
  Read();
}

// ---------------------------------------------------------- server thread

void McuDataLinkRpcConnection::ProcessRpcEvent(Event event) {
  switch (event) {
    case Event::kProcessRpcPacketAndRead:
      ProcessPendingRpcPacketAndRead();
      return;
    case Event::kHandleConnectionOpen:
    case Event::kHandleConnectionClosed:
      ReconcileConnectionStatus();
      return;
  }
  PW_CRASH("Unknown RPC connection event %d", static_cast<int>(event));
}

void McuDataLinkRpcConnection::ReconcileConnectionStatus() {
  // Cleared first: a change from here on posts again, and the status read
  // below already holds every change made before.
  status_event_queued_ = false;
  const uint32_t status = link_status_.load();
  const bool up = (status & kLinkUp) != 0;
  const bool new_session = SessionsOf(status) != SessionsOf(handled_link_status_);
  const bool disconnected = DisconnectsOf(status) != DisconnectsOf(handled_link_status_);
  handled_link_status_ = status;
  // Several changes may have merged into one event. If sessions went from 3 to 4 and disconnects
  // from 2 to 3 with the link up, the channel is closed for session 3 and then opened for session
  // 4. A session that came and went before this ran opens nothing.
  if (connected.load()) {
    if (up && !new_session) return;
    HandleDataLinkConnectionStatus(false);
  } else if (disconnected && !new_session) {
    HandleDataLinkConnectionStatus(false);  // an open that failed
  }
  if (up && new_session) HandleDataLinkConnectionStatus(true);
}

void McuDataLinkRpcConnection::HandleDataLinkConnectionStatus(bool is_connected) {
  if (is_connected) {
    PW_CHECK(!connected.load(), "Invalid open connection event on open connection for channel %s",
             name());
    const pw::Status status = config_.server->OpenChannel(config_.link.local_channel_id, output_);
    PW_CHECK(status.ok(), "Failed opening RPC channel %s Status: %s", name(), status.str());
    // Set before Read, which refuses to work on a closed channel. The generation changes with each
    // opened session, so a Send begun in an earlier one can notice.
    connected = true;
    generation.fetch_add(1);
    data_link_client_.Read();
  } else if (connected.exchange(false)) {
    write_pending_ = false;
    const pw::Status status = config_.server->CloseChannel(config_.link.local_channel_id);
    PW_CHECK(status.ok(), "Failed closing RPC channel %s Status: %s", name(), status.str());
  } else {
    if (const uint32_t n = RefuseConnect(); n != 0) {
      PW_LOG_ERROR("Failed to connect link for channel %s (%u since the last report)", name(),
                   static_cast<unsigned>(n));
    }
  }
}

void McuDataLinkRpcConnection::ProcessPendingRpcPacketAndRead() {
  // The exchange leaves an empty span behind, so an event without a fresh packet ends at the next
  // test.
  const pw::ByteSpan packet = std::exchange(pending_packet_, pw::ByteSpan());
  if (!connected.load() || packet.empty()) return;
  if (pending_packet_session_ != SessionsOf(handled_link_status_)) {
    // A request of a session that has ended: its answer has nobody to go to.
    if (const uint32_t n = RefusePacket(); n != 0) {
      PW_LOG_WARN(
          "Dropped RPC packet (%zuB) channel %s of an ended session (%u refused since "
          "the last report)",
          packet.size(), name(), static_cast<unsigned>(n));
    }
    // No read is needed here, since opening the newer session's channel has issued its own.
    return;
  }
  const std::optional<uint8_t>& ap_id = config_.link.ap_channel_id;
  pw::Status status;
  // The peer may know the channel by another id. The id is rewritten in place in the read buffer,
  // and Send does the reverse on its copy.
  if (ap_id.has_value() && *ap_id != config_.link.local_channel_id) {
    status = pw::rpc::ChangeEncodedChannelId(packet, config_.link.local_channel_id);
  }
  if (!status.ok()) {
    if (const uint32_t n = RefusePacket(); n != 0) {
      PW_LOG_ERROR(
          "Dropped undecodable RPC packet (%zuB) channel %s Status: %s (%u refused "
          "since the last report)",
          packet.size(), name(), status.str(), static_cast<unsigned>(n));
    }
  } else if (status = config_.server->ProcessPacket(packet); !status.ok()) {
    // The server has logged why, within its own limit.
    RefusePacket();
  }
  // If the server has answered within ProcessPacket and the write is still pending, this does
  // nothing and HandleWriteResult reads instead.
  data_link_client_.Read();
}

size_t McuDataLinkRpcConnection::RpcChannelOutput::MaximumTransmissionUnit() {
  // Without a negotiated size the answer is 0, so no packet fits.
  return connection_.link_.connection_max_transmit_packet_size_bytes().value_or(0);
}

pw::Status McuDataLinkRpcConnection::RpcChannelOutput::Send(pw::span<const std::byte> packet) {
  McuDataLinkRpcConnection& connection = connection_;
  // Taken before connected is tested, so a close and reopen from here on shows as a changed
  // generation further down.
  const uint8_t generation = connection.generation.load();
  if (!connection.connected.load()) {
    PW_LOG_ERROR("Dropping RPC packet (%zuB) channel %s: link is closed", packet.size(), name());
    return pw::Status::DataLoss();
  }
  bool expected = false;
  PW_CHECK(connection.write_pending_.compare_exchange_strong(expected, true),
           "RPC channel %s already writing", name());
  // A session renegotiated since the server read the MTU may take less.
  const size_t mtu = connection.link_.connection_max_transmit_packet_size_bytes().value_or(0);
  std::optional<pw::multibuf::MultiBuf> buffer;
  // Empty and oversized packets are turned away here because McuPellakDataLink::GetWriteBuffer
  // crashes on such sizes when the link is open.
  if (!packet.empty() && packet.size() <= mtu) {
    buffer = connection.link_.GetWriteBuffer(packet.size());
  }
  if (!buffer.has_value()) {
    PW_LOG_ERROR("Dropping RPC packet (%zuB) channel %s: link disconnected", packet.size(), name());
    connection.write_pending_ = false;
    return pw::Status::Unavailable();
  }
  pw::ByteSpan bytes = *buffer->ContiguousSpan();
  std::memcpy(bytes.data(), packet.data(), packet.size());
  const std::optional<uint8_t>& ap_id = connection.config_.link.ap_channel_id;
  if (ap_id.has_value() && *ap_id != connection.config_.link.local_channel_id) {
    // The packet came from our own encoder: its id always takes one byte.
    PW_CHECK_OK(pw::rpc::ChangeEncodedChannelId(bytes, *ap_id));
  }
  // The session may have ended, or been replaced, while the packet was copied. An answer to the
  // old session must not reach the new one.
  if (!connection.connected.load() || connection.generation.load() != generation) {
    PW_LOG_ERROR("Dropping RPC packet (%zuB) channel %s detected disconnect", packet.size(),
                 name());
    buffer->Release();
    connection.write_pending_ = false;
    return pw::Status::Unavailable();
  }
  // On success write_pending_ stays set until HandleWriteResult; each failing path has to clear
  // it, or the next Send would crash.
  const pw::Status status = connection.link_.Write(std::move(*buffer));
  if (!status.ok()) {
    PW_LOG_ERROR("Failed writing link channel %s Status: %s", name(), status.str());
    connection.write_pending_ = false;
    return status;
  }
  return pw::OkStatus();
}

}  // namespace vek::shared::data_link
