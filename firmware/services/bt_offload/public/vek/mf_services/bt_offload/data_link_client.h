#pragma once

// The MCU's end of the Bluetooth offload link ("btoffload"): the
// application processor's offload commands, one per datagram, become calls
// on the context hub's Bluetooth offload, and every controller packet goes
// back to the application processor behind a 12-byte header.
//
// Datagrams from the application processor (32-bit little-endian words):
// command, packet id, first and second argument, and for SendHci the H4
// packet from offset 16. To the application processor: H4 type + 3, the
// running outgoing id (first packet 1), the payload length, then the packet
// without its type byte.
//
// The link's callbacks only store and queue; commands run on the offload's
// work queue in arrival order (the queue is shared with the rest of the
// offload and is never cleared here). Exactly one read is outstanding while
// connected, also when an item of an earlier session runs after a
// reconnection; every message, accepted or not, is consumed and the read
// posted again, also when the work queue refuses it.
//
// A command the offload could neither send nor keep is answered to the
// application processor at once, as the controller answers a command it
// refuses: a Command Status with "invalid HCI command parameters" (0x12)
// for a command that is not whole (its length byte disagrees with its size)
// or longer than the offload takes, "command disallowed" (0x0C) for any
// other; the HAL's outstanding command ends there instead of waiting for an
// answer that would not come. Refused data packets are dropped.
//
// The link lends one write buffer at a time, so a sender that stopped
// waiting leaves its packet with the link, and the next sender first waits
// (within the same bound) for that packet's result. Controller packets are written one at a time: a
// sender waits for the write's result at most `write_timeout`, and a disconnect ends the wait at
// once.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "pw_bytes/span.h"
#include "pw_chrono/system_clock.h"
#include "pw_metric/metric.h"
#include "pw_result/result.h"
#include "pw_status/status.h"
#include "pw_sync/mutex.h"
#include "pw_sync/timed_thread_notification.h"
#include "vek/mf_services/bt_offload/offload_port.h"
#include "vek/shared/bt_offload/data_link_cmd.h"
#include "vek/shared/data_link/data_link.h"

namespace vek::mf_services::bt_offload {

using shared::bt_offload::DataLinkCmd;
using shared::bt_offload::DataLinkCmdMinSize;
using shared::bt_offload::kDataLinkCmdCount;

const char* DataLinkCmdToString(uint32_t command);

class DataLinkClient : public shared::data_link::DataLink::Client, public PacketSink {
 public:
  static constexpr size_t kMaxPacketBytes = shared::bt_offload::kMaxMessageBytes;
  static constexpr size_t kHeaderBytes = shared::bt_offload::kPacketHeadBytes;
  static constexpr size_t kSendHciHeaderBytes = shared::bt_offload::kSendHciHeadBytes;
  static constexpr pw::chrono::SystemClock::duration kDefaultWriteTimeout = std::chrono::seconds(5);

  // `read_buffer` holds one message (kMaxPacketBytes).
  DataLinkClient(shared::data_link::DataLink& link, OffloadPort& port, pw::ByteSpan read_buffer,
                 pw::chrono::SystemClock::duration write_timeout = kDefaultWriteTimeout);
  DataLinkClient(const DataLinkClient&) = delete;
  DataLinkClient& operator=(const DataLinkClient&) = delete;

  // Opens the session with this client.
  pw::Status Setup();

  // DataLink::Client, on the data link's thread.
  void HandleConnectionStatus(bool connected) override;
  void HandleReadResult(pw::Result<pw::ByteSpan> result) override;
  void HandleWriteResult(pw::Status status) override;

  // PacketSink: on the thread that delivers controller packets (never the
  // data link's thread). Types 2 to 5 only.
  pw::Status SendPacketToAP(uint8_t type, pw::ConstByteSpan packet) override;

  // Work-queue steps (public for the work items and tests).
  void HandleConnected();
  void HandleDisconnected();
  pw::Status HandleReadResultMessage();

  bool connected() const { return connected_.load(); }
  uint8_t generation() const { return generation_.load(); }
  uint32_t incoming_packet_id() const { return incoming_packet_id_.value(); }
  uint32_t outgoing_packet_id() const { return outgoing_packet_id_.value(); }
  // Messages dropped because the work queue refused them.
  uint32_t messages_dropped() const { return messages_dropped_.load(); }
  pw::metric::Group& metrics() { return metrics_; }
  bool write_in_flight() const { return link_writing_.load(); }
  // Set before the first packet is sent.
  void set_write_timeout(pw::chrono::SystemClock::duration timeout) { write_timeout_ = timeout; }

 private:
  // Dispatches one accepted message; the result of the steps before re-arming.
  pw::Status ProcessMessage(pw::ConstByteSpan message);
  // Posts the next read; `first` after a connection.
  void PostRead(bool first);
  // Answers a command (its H4 type first) that the offload refused.
  void AnswerRefusedCommand(const uint8_t* h4_packet, uint32_t length);

  shared::data_link::DataLink& link_;
  OffloadPort& port_;
  pw::ByteSpan read_buffer_;
  pw::chrono::SystemClock::duration write_timeout_;

  pw::metric::Group metrics_{"bt_offload"};
  pw::metric::Group packet_id_metrics_{"packet_id", metrics_};
  pw::metric::TypedMetric<uint32_t> outgoing_packet_id_{"outgoing", 0u, packet_id_metrics_};
  pw::metric::TypedMetric<uint32_t> incoming_packet_id_{"incoming", 0u, packet_id_metrics_};

  pw::Result<pw::ByteSpan> last_read_ = pw::Status::Unavailable();

  pw::sync::Mutex send_mutex_;
  pw::sync::TimedThreadNotification write_done_;
  std::atomic<bool> link_writing_{false};  // Write accepted, result not yet reported
  pw::Status write_status_;

  std::atomic<bool> read_outstanding_{false};
  std::atomic<bool> connected_{false};
  std::atomic<uint8_t> generation_{0};
  std::atomic<uint32_t> messages_dropped_{0};
};

}  // namespace vek::mf_services::bt_offload
