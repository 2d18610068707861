#pragma once

// The firmware's RPC server: a framework service that owns the pw_rpc
// server, serves it over the configured data-link RPC connections and runs
// every RPC on its dispatcher's thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "pw_containers/vector.h"
#include "pw_rpc/channel.h"
#include "pw_rpc/server.h"
#include "pw_rpc/service.h"
#include "pw_span/span.h"
#include "vek/data_link/mcu_data_link_rpc_connection.h"
#include "vek/msgframework/service.h"

namespace vek::mf_services {

class PwRpcServer final : public msgframework::Service {
 public:
  static constexpr ServiceId kServiceId = kPwRpcServerService;
  struct MessageType {
    // Value: the connection's place in the list; cookie: its event.
    static constexpr mf_services::MessageType kRpcEventFromDataLink =
        MessageTypeOf(kPwRpcServerService, 0x01);
  };

  // The RPC links of a board: their configurations, the server's channel
  // slots and room for the connections built over them.
  template <size_t N>
  struct DataLinkRpcConfig {
    const shared::data_link::DataLinkRpcConfig* connections;
    std::array<pw::rpc::Channel, N> channels{};
    pw::Vector<shared::data_link::McuDataLinkRpcConnection, N> connection_storage;
  };

  template <size_t N>
  PwRpcServer(ServiceId id, const char* name,
              pw::span<const std::reference_wrapper<pw::rpc::Service>> services,
              DataLinkRpcConfig<N>& config, msgframework::VirtualRouter& router)
      : Service(id, name),
        server_(config.channels),
        services_(services),
        connections_(config.connection_storage) {
    SetRouter(&router);
    for (size_t i = 0; i < N; ++i) {
      config.connection_storage.emplace_back(shared::data_link::McuDataLinkRpcConnection::Config{
          config.connections[i], &server_, id, MessageType::kRpcEventFromDataLink, &router,
          static_cast<uint32_t>(i)});
    }
  }

  // Opens every connection, then registers every service.
  void Setup() override;
  // Unregisters every service, then closes every connection.
  void Teardown() override;
  void Dispatch(const msgframework::Message* message) override;

  pw::rpc::Server& server() { return server_; }

 private:
  pw::rpc::Server server_;
  pw::span<const std::reference_wrapper<pw::rpc::Service>> services_;
  pw::Vector<shared::data_link::McuDataLinkRpcConnection>& connections_;
};

}  // namespace vek::mf_services
