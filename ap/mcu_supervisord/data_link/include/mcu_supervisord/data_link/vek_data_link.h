#pragma once

// The named data links of the application processor and the factory that
// builds them. Of the 33 ids only nine are built here (the others belong to
// other processors); asking for one of those ends the process.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "mcu_supervisord/data_link/ap_pellak_data_link.h"
#include "mcu_supervisord/data_link/file_transport.h"
#include "vek/shared/data_link/data_link.h"

namespace vek::shared::data_link {

enum class VekDataLink : uint8_t {
  kBluetooth = 0,
  kBootloader = 1,
  kDebugLogService = 2,
  kDisplayControl = 3,
  kLogs = 4,
  kTxmLogs = 5,
  kTzmLogs = 6,
  kRenderer = 7,
  kRpc0 = 8,
  kRpc1 = 9,
  kTxmRpc0 = 10,
  kTxmRpc1 = 11,
  kTzmRpc0 = 12,
  kTzmRpc1 = 13,
  kLegacyVud = 14,
  kVudTools0 = 15,
  kVudTools1 = 16,
  kVudTools2 = 17,
  kVudTools3 = 18,
  kVudTools4 = 19,
  kVudTools5 = 20,
  kVudTools6 = 21,
  kVudTools7 = 22,
  kVudTools8 = 23,
  kVudTools9 = 24,
  kVudSensorHal = 25,
  kVudChre = 26,
  kVudPowerStats = 27,
  kVudVekd = 28,
  kTxmDebugLogService = 29,
  kTzmDebugLogService = 30,
  kTxmStatsService = 31,
  kTzmStatsService = 32,
};
inline constexpr size_t kVekDataLinkCount = 33;

const char* VekDataLinkAsString(VekDataLink id);

// One row of the link table.
struct VekDataLinkParameters {
  VekDataLink id;
  const char* device_node;
  size_t local_max_transmit_packet_size_bytes;  // 0: does not transmit
  size_t max_receive_packet_size_bytes;
  uint8_t max_receive_datagrams;
  uint8_t send_sync_on_every_datagram_count_freed;
};
// The parameters of a link built on the application processor, or null.
const VekDataLinkParameters* FindVekDataLinkParameters(VekDataLink id);

// Builds the link of the table for `id`, closed; its transport opens the
// device node (through `fd_interface`, the system's by default) only when
// the link is opened.
std::unique_ptr<DataLink> CreateVekDataLink(
    VekDataLink id,
    internal::FileDescriptorInterface& fd_interface = internal::FileDescriptorInterface::Default());

// A link object of the table: the DataLink calls go to the link it holds.
class OwningApPellakDataLink : public DataLink {
 public:
  std::optional<uint32_t> connection_max_transmit_packet_size_bytes() const override {
    return link_->connection_max_transmit_packet_size_bytes();
  }
  size_t max_receive_packet_size_bytes() const override {
    return link_->max_receive_packet_size_bytes();
  }
  void Open(Client& client) override { link_->Open(client); }
  void Close() override { link_->Close(); }
  std::optional<pw::multibuf::MultiBuf> GetWriteBuffer(size_t size) override {
    return link_->GetWriteBuffer(size);
  }
  pw::Status Write(pw::multibuf::MultiBuf&& buffer) override {
    return link_->Write(std::move(buffer));
  }
  pw::Status Read(pw::ByteSpan buffer) override { return link_->Read(buffer); }
  bool WaitUntilDelivered(std::chrono::milliseconds limit) override {
    return link_->WaitUntilDelivered(limit);
  }

  ApPellakDataLink& link() { return *link_; }

 protected:
  // `link` is a member of the derived object; it is only stored here.
  explicit OwningApPellakDataLink(ApPellakDataLink& link) : link_(&link) {}

 private:
  ApPellakDataLink* link_;
};

// A transmitting link together with its transport and its transmit storage
// of N + 3 bytes. Destroying it destroys the link, then the transport, then
// the storage.
template <size_t N>
class ApPellakDataLinkWithStorage final : public OwningApPellakDataLink {
 public:
  ApPellakDataLinkWithStorage(const VekDataLinkParameters& parameters,
                              internal::FileDescriptorInterface& fd_interface)
      : OwningApPellakDataLink(link_),
        transport_(parameters.device_node, VekDataLinkAsString(parameters.id), fd_interface),
        link_(ApPellakDataLink::Config{
            transport_, storage_, N, parameters.max_receive_packet_size_bytes,
            parameters.max_receive_datagrams, parameters.send_sync_on_every_datagram_count_freed}) {
  }

 private:
  std::array<std::byte, N + sizeof(DataPacketHeader)> storage_{};
  ApPellakTransport transport_;
  ApPellakDataLink link_;
};

// A receive-only link together with its transport.
class ApPellakDataLinkReadOnly final : public OwningApPellakDataLink {
 public:
  ApPellakDataLinkReadOnly(const VekDataLinkParameters& parameters,
                           internal::FileDescriptorInterface& fd_interface);

 private:
  ApPellakTransport transport_;
  ApPellakDataLink link_;
};

}  // namespace vek::shared::data_link
