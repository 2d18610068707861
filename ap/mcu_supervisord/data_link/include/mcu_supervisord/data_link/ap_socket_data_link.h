#pragma once

// A data link over a local stream socket of "/dev/socket/" (under the path
// root) instead of an MCU channel node: each packet travels as a 16-bit
// little-endian length and that many bytes. There is no handshake of its
// own; a server that closes a connection within 500 ms of accepting it has
// refused it, and the link tries again 10 ms later, then 100 ms more each
// time up to 1 s, until it is accepted or closed.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "mcu_supervisord/data_link/file_transport.h"
#include "pw_bytes/span.h"
#include "pw_multibuf/multibuf.h"
#include "vek/shared/data_link/data_link.h"

namespace vek::shared::data_link {

inline constexpr char kReservedSocketDir[] = "/dev/socket/";

class ApSocketTransport : public FileTransport {
 public:
  class Client : public Transport::Client {
   public:
    virtual bool HandleReceivedPacket(pw::ByteSpan packet) = 0;
  };

  explicit ApSocketTransport(const std::string& name);

  using FileTransport::Open;
  void Open(Client& client);
  // The buffer the next packet is read into; a read pass starts at once
  // when bytes are waiting.
  void PrepareRead(pw::ByteSpan buffer);
  // Forgets the pending read (its buffer is the caller's again).
  void CancelRead();
  bool ReadReceivedData() override;
  bool OptionallyReadSocketUntilExhausted();
  bool OpenTransportFileAndSetupEpoll() override;

 private:
  enum class Step { kMore, kWouldBlock, kComplete, kError };
  Step ReadPacketHeader(int fd);
  Step ReadPacketData(int fd);
  // True when the server hung up within 500 ms of the connection.
  bool WaitForConnectionRejectedEvent();

  const std::string name_;
  Client* socket_client_ = nullptr;  // set by Open, read on the thread
  std::atomic<bool> readable_{false};
  std::mutex read_mutex_;
  std::optional<uint16_t> expected_size_;
  std::optional<size_t> bytes_read_;
  std::optional<pw::ByteSpan> client_buffer_;
};

class ApSocketDataLink : public DataLink, public ApSocketTransport::Client {
 public:
  static constexpr size_t kMaxPacketSize = 65535;

  ApSocketDataLink(ApSocketTransport& transport, pw::ByteSpan buffer,
                   uint32_t max_transmit_packet_size, uint32_t max_receive_packet_size);
  ~ApSocketDataLink() override;

  std::optional<uint32_t> connection_max_transmit_packet_size_bytes() const override {
    return max_transmit_;
  }
  size_t max_receive_packet_size_bytes() const override { return max_receive_; }
  void Open(DataLink::Client& client) override;
  void Close() override;
  std::optional<pw::multibuf::MultiBuf> GetWriteBuffer(size_t size) override;
  pw::Status Write(pw::multibuf::MultiBuf&& buffer) override;
  pw::Status Read(pw::ByteSpan buffer) override;

  bool HandleReceivedPacket(pw::ByteSpan packet) override;
  bool HandleRequestReadEnqueuedData() override;
  bool HandleRequestWriteEnqueuedData() override;
  bool HandleOpen() override;
  void HandleClose() override;

 private:
  enum class LinkState : uint8_t { kOpen = 0, kOpening = 1, kClosed = 2 };
  enum class WriteState : uint8_t { kIdle, kPending };

  const char* name() const { return transport_.logging_name(); }

  ApSocketTransport& transport_;
  const uint32_t max_transmit_;
  const uint32_t max_receive_;
  std::mutex state_mutex_;
  LinkState link_state_ = LinkState::kClosed;
  DataLink::Client* client_ = nullptr;
  bool read_pending_ = false;
  std::mutex write_mutex_;
  WriteState write_state_ = WriteState::kIdle;
  pw::multibuf::SingleChunkRegionTracker region_;
  pw::multibuf::MultiBuf write_chunks_;
};

}  // namespace vek::shared::data_link
