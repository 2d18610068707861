#pragma once

// One RPC channel over one data link: each RPC packet is one data-link
// packet; the channel opens when the link connects and closes when it
// disconnects; at most one packet is written and one read at a time.

#include <atomic>
#include <cstdint>

#include "pw_bytes/span.h"
#include "pw_result/result.h"
#include "pw_rpc/channel.h"
#include "pw_rpc/client.h"
#include "pw_status/status.h"
#include "vek/shared/data_link/data_link.h"

namespace vek::shared::data_link {

class DataLinkRpcConnection {
 public:
  // Told of every change of the connection.
  class StatusListener {
   public:
    virtual ~StatusListener() = default;
    virtual void HandleConnectionStatus(bool connected) = 0;
  };

  class Endpoint {
   public:
    class RpcChannelOutput : public pw::rpc::ChannelOutput {
     public:
      RpcChannelOutput(const char* name, Endpoint& endpoint)
          : ChannelOutput(name), rpc_endpoint_(endpoint) {}
      size_t MaximumTransmissionUnit() override;
      pw::Status Send(pw::span<const std::byte> packet) override;

     private:
      Endpoint& rpc_endpoint_;
    };

    explicit Endpoint(const char* name) : output_(name, *this) {}
    virtual ~Endpoint() = default;

    virtual void OpenChannel() = 0;
    virtual void CloseChannel() = 0;
    virtual void ProcessIncomingRpcPacketAndRequestRead(pw::ConstByteSpan packet) = 0;
    virtual void HandleDataLinkConnectionStatus(bool connected);
    // Sees every outgoing packet before it is copied into the link.
    virtual void PreProcessOutgoingRpcPacket(pw::ByteSpan) {}

    const char* name() const { return output_.name(); }
    RpcChannelOutput& output() { return output_; }

   protected:
    friend class DataLinkRpcConnection;
    DataLinkRpcConnection* connection_ = nullptr;
    RpcChannelOutput output_;
  };

  // The endpoint of an RPC client: the channel id on the client.
  class ClientEndpoint final : public Endpoint {
   public:
    ClientEndpoint(const char* name, uint8_t channel_id, pw::rpc::Client& client)
        : Endpoint(name), channel_id_(channel_id), client_(client) {}
    void OpenChannel() override;
    void CloseChannel() override;
    void ProcessIncomingRpcPacketAndRequestRead(pw::ConstByteSpan packet) override;

    uint8_t channel_id() const { return channel_id_; }
    pw::rpc::Client& client() { return client_; }

   private:
    const uint8_t channel_id_;
    pw::rpc::Client& client_;
  };

  class DataLinkClient final : public DataLink::Client {
   public:
    void HandleConnectionStatus(bool connected) override;
    void HandleReadResult(pw::Result<pw::ByteSpan> result) override;
    void HandleWriteResult(pw::Status status) override;
    // Posts the read buffer, unless a read or a write is pending.
    void Read();

   private:
    friend class DataLinkRpcConnection;
    DataLinkClient(DataLinkRpcConnection& connection, Endpoint& endpoint, pw::ByteSpan buffer)
        : connection_(&connection), endpoint_(endpoint), read_buffer_(buffer) {}
    DataLinkRpcConnection* connection_;
    Endpoint& endpoint_;
    pw::ByteSpan read_buffer_;
    std::atomic<bool> read_requested_{false};
  };

  // `read_buffer` must hold the link's largest packet.
  DataLinkRpcConnection(DataLink& link, Endpoint& endpoint, pw::ByteSpan read_buffer);
  DataLinkRpcConnection(const DataLinkRpcConnection&) = delete;
  DataLinkRpcConnection& operator=(const DataLinkRpcConnection&) = delete;

  void set_status_listener(StatusListener* listener) { status_listener_ = listener; }
  DataLink& data_link() { return link_; }
  DataLinkClient& data_link_client() { return data_link_client_; }
  bool is_connected() const { return connected.load(); }

  // Shared with the endpoint and the link's client.
  std::atomic<bool> connected{false};
  std::atomic<uint8_t> connection_counter{0};
  std::atomic<bool> write_pending_{false};

 private:
  std::atomic<StatusListener*> status_listener_{nullptr};
  DataLink& link_;
  Endpoint& endpoint_;
  DataLinkClient data_link_client_;
};

}  // namespace vek::shared::data_link
