#pragma once

// RPC over an MCU data link: each RPC packet is one data-link packet. The
// link's callbacks (on the link threads) only flip atomics and post events
// to the RPC server's service; every packet is processed, and every RPC
// channel opened and closed, on that service's thread. The link reopens by
// itself whenever it closes, so the application processor may restart its
// end at any time.
//
// A connection has at most two events queued at the server: the packet
// read (one read is posted at a time) and one connection-status event. The
// peer decides how fast sessions come and go, so status changes are not
// queued one by one: the link threads record the latest status and post an
// event only when none is queued, and the server brings the RPC channel in
// line with whatever status it then finds (a session that came and went
// meanwhile leaves nothing to do).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "pw_bytes/span.h"
#include "pw_result/result.h"
#include "pw_rpc/channel.h"
#include "pw_rpc/server.h"
#include "pw_status/status.h"
#include "pw_sync/thread_notification.h"
#include "vek/msgframework/ids.h"
#include "vek/msgframework/service.h"
#include "vek/shared/data_link/data_link.h"
#include "vek/shared/refusal_log.h"

namespace vek::shared::data_link {

// One RPC link of the board.
struct DataLinkRpcConfig {
  const char* name;
  // The RPC channel id the MCU serves this link as (the link's channel).
  uint8_t local_channel_id;
  // The RPC channel id the application processor uses on it, when that
  // differs; packets are rewritten both ways.
  std::optional<uint8_t> ap_channel_id;
  pw::ByteSpan read_buffer;
  DataLink* data_link;
};

class McuDataLinkRpcConnection {
 public:
  enum class Event : uint8_t {
    kProcessRpcPacketAndRead = 0,
    kHandleConnectionOpen = 1,
    kHandleConnectionClosed = 2,
  };

  struct Config {
    DataLinkRpcConfig link;
    pw::rpc::Server* server;
    mf_services::ServiceId service_id;
    mf_services::MessageType message_type;
    msgframework::VirtualRouter* router;
    // Posted as the event message's value, so the server finds this
    // connection again (its place in the server's list).
    uint32_t index;
  };

  explicit McuDataLinkRpcConnection(const Config& config);
  McuDataLinkRpcConnection(const McuDataLinkRpcConnection&) = delete;
  McuDataLinkRpcConnection& operator=(const McuDataLinkRpcConnection&) = delete;

  // Opens the link; it stays open, reopening after every close, until Close.
  void Open();
  // Closes the link and waits until the disconnect has been handled.
  void Close();

  // The RPC server service's thread: one posted event.
  void ProcessRpcEvent(Event event);

  const char* name() const { return config_.link.name; }
  bool is_connected() const { return connected.load(); }

  // The RPC channel's output: each packet becomes one data-link packet.
  class RpcChannelOutput final : public pw::rpc::ChannelOutput {
   public:
    explicit RpcChannelOutput(McuDataLinkRpcConnection& connection)
        : ChannelOutput(connection.name()), connection_(connection) {}
    size_t MaximumTransmissionUnit() override;
    pw::Status Send(pw::span<const std::byte> packet) override;

   private:
    McuDataLinkRpcConnection& connection_;
  };
  RpcChannelOutput& output() { return output_; }

  // Shared by the server thread and the link threads.
  std::atomic<bool> connected{false};
  std::atomic<uint8_t> generation{0};
  std::atomic<bool> write_pending_{false};

 private:
  class DataLinkClient final : public DataLink::Client {
   public:
    explicit DataLinkClient(McuDataLinkRpcConnection& connection) : connection_(connection) {}
    void HandleConnectionStatus(bool connected) override;
    void HandleReadResult(pw::Result<pw::ByteSpan> result) override;
    void HandleWriteResult(pw::Status status) override;
    // Posts the read buffer unless the link is down, a response is being
    // written (the read follows the write) or a read is posted already.
    void Read();

   private:
    McuDataLinkRpcConnection& connection_;
    std::atomic<bool> read_pending_{false};
  };

  void Post(Event event);
  // Link threads: records a status change, posting an event unless one is
  // queued.
  void RecordConnectionStatus(bool connected);
  // Server thread.
  void ReconcileConnectionStatus();
  void HandleDataLinkConnectionStatus(bool connected);
  void ProcessPendingRpcPacketAndRead();
  // Link threads: what the owner does on a status change.
  void HandleOwnerConnectionStatus(bool connected);
  // Counts a refused packet or connect (statistics variables "rpc::refused"
  // and "rpc::conn_fail" of every connection) and tells whether its line is
  // due: the first, then one a minute with the count since the last.
  uint32_t RefusePacket();
  uint32_t RefuseConnect();

  const Config config_;
  DataLink& link_;
  RpcChannelOutput output_;
  DataLinkClient data_link_client_;
  pw::ByteSpan pending_packet_;
  uint16_t pending_packet_session_ = 0;  // the link's session it came in

  // The link's status as the link threads last reported it: bit 0 up, bits
  // 1-15 sessions connected, bits 16-31 disconnects (each counting modulo
  // its width). Changed on the link threads only.
  std::atomic<uint32_t> link_status_{0};
  std::atomic<bool> status_event_queued_{false};
  // Server thread: the link status the RPC channel was last brought in line
  // with.
  uint32_t handled_link_status_ = 0;

  vek::shared::RefusalLog refused_packets_;
  vek::shared::RefusalLog refused_connects_;

  std::atomic<bool> connected_{false};
  std::atomic<bool> open_requested_{false};
  std::atomic<bool> close_requested_{false};
  pw::sync::ThreadNotification closed_;
};

}  // namespace vek::shared::data_link
