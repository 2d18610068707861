#pragma once

// Lends the daemon's RPC links to one borrower at a time, and turns a
// borrowed link into a ready RPC client for the length of one exchange.

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mcu_supervisord/data_link/data_link_rpc_connection.h"
#include "mcu_supervisord/data_link/simple_blocking_rpc_connection_client.h"
#include "mcu_supervisord/data_link/vek_data_link.h"
#include "pw_chrono/system_clock.h"
#include "pw_chrono_stl/time_source.h"
#include "pw_rpc/client.h"
#include "vek/mf_services/ap/message_service_channels.h"

namespace mcu_supervisord {

// The RPC channel the daemon calls the firmware's services on, over either
// RPC link: the "rpc0" link's channel.
inline constexpr uint8_t kFirmwareRpcChannel =
    vek::mf_services::ap::ChannelOf(vek::mf_services::ap::MessageService::kRpc0);

class DataLinkPool {
 public:
  class BorrowedDataLink {
   public:
    ~BorrowedDataLink();
    BorrowedDataLink(const BorrowedDataLink&) = delete;
    BorrowedDataLink& operator=(const BorrowedDataLink&) = delete;

    vek::shared::data_link::VekDataLink id() const { return id_; }
    vek::shared::data_link::DataLink& data_link() { return *data_link_; }

   private:
    friend class DataLinkPool;
    BorrowedDataLink(DataLinkPool& pool, vek::shared::data_link::VekDataLink id,
                     std::unique_ptr<vek::shared::data_link::DataLink> data_link)
        : pool_(pool), id_(id), data_link_(std::move(data_link)) {}
    DataLinkPool& pool_;
    vek::shared::data_link::VekDataLink id_;
    std::unique_ptr<vek::shared::data_link::DataLink> data_link_;
  };

  // The links are created per loan on the system's channel nodes, or
  // through `fd_interface` (tests).
  explicit DataLinkPool(std::vector<vek::shared::data_link::VekDataLink> links,
                        vek::shared::data_link::internal::FileDescriptorInterface& fd_interface =
                            vek::shared::data_link::internal::FileDescriptorInterface::Default());

  // A loan, or null when no link is free (after one wait of at most
  // `timeout`, when one is given).
  std::unique_ptr<BorrowedDataLink> TryGetBorrowedDataLink(
      std::optional<std::chrono::nanoseconds> timeout);

 private:
  void Return(vek::shared::data_link::VekDataLink id);

  vek::shared::data_link::internal::FileDescriptorInterface& fd_interface_;
  std::mutex mutex_;
  pw::chrono::stl::ConditionVariable returned_;
  std::deque<vek::shared::data_link::VekDataLink> free_;
};

class ScopedConnection {
 public:
  // An open RPC connection over a link of `pool`, or null (logged) when no
  // link could be borrowed and opened within `timeout`.
  static std::unique_ptr<ScopedConnection> Create(DataLinkPool& pool, std::string_view name,
                                                  std::chrono::duration<double> timeout,
                                                  uint8_t channel, uint32_t buffer_size);
  ~ScopedConnection();
  ScopedConnection(const ScopedConnection&) = delete;
  ScopedConnection& operator=(const ScopedConnection&) = delete;

  // Calls go through this client on channel().
  pw::rpc::Client& client() { return client_; }
  uint8_t channel() const { return channel_; }
  pw::chrono::SystemClock::time_point deadline() const { return deadline_; }
  vek::shared::data_link::VekDataLink link_id() const { return borrowed_->id(); }

 private:
  ScopedConnection(std::unique_ptr<DataLinkPool::BorrowedDataLink> borrowed, std::string name,
                   uint8_t channel, uint32_t buffer_size,
                   pw::chrono::SystemClock::time_point deadline);

  std::unique_ptr<DataLinkPool::BorrowedDataLink> borrowed_;
  const std::string name_;
  const pw::chrono::SystemClock::time_point deadline_;
  std::vector<std::byte> packet_buffer_;
  std::vector<std::byte> read_buffer_;
  const uint8_t channel_;
  pw::rpc::Client client_;
  vek::shared::data_link::DataLinkRpcConnection::ClientEndpoint endpoint_;
  vek::shared::data_link::DataLinkRpcConnection connection_;
  vek::shared::data_link::SimpleBlockingRpcConnectionClient blocking_client_;
};

}  // namespace mcu_supervisord
