/*
 * Lets tunnel code run without a device: calls from the tunnel end up in counters and buffers,
 * while Connect and Deliver call back into the client that Open stored. Open has to come first,
 * since both use that pointer, and a Read has to be posted before Deliver copies into its buffer.
 * FakeLoan offers a link through the LinkLoan interface but doesn't own it, so the link must
 * outlive the loan.
 */
#pragma once

// A data link under a test's control: it records what its user asks and
// lets the test report the link's events.

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "mcu_supervisord/sockets/data_link_socket_tunnel.h"
#include "pw_multibuf/multibuf.h"
#include "vek/shared/data_link/data_link.h"
#include "vek/shared/data_link/links.h"

namespace mcu_supervisord::testing {

class FakeDataLink final : public vek::shared::data_link::DataLink {
 public:
  std::optional<uint32_t> connection_max_transmit_packet_size_bytes() const override {
    return open ? std::optional<uint32_t>(vek::shared::data_link::kRpcPacketBytes) : std::nullopt;
  }
  size_t max_receive_packet_size_bytes() const override {
    return vek::shared::data_link::kRpcPacketBytes;
  }
  void Open(Client& c) override { client = &c; }
  // Only counts the request; the client hears that the session ended when the test calls
  // Connect(false).
  void Close() override { ++closes; }
  std::optional<pw::multibuf::MultiBuf> GetWriteBuffer(size_t size) override {
    if (!open) return std::nullopt;
    auto chunk = region.GetChunk(size);
    if (!chunk.has_value()) return std::nullopt;
    return pw::multibuf::MultiBuf::FromChunk(std::move(*chunk));
  }
  // Keeps a copy of the packet and returns write_status at once. Completion is a separate step:
  // the test calls HandleWriteResult on the client when it wants the write to finish.
  pw::Status Write(pw::multibuf::MultiBuf&& buffer) override {
    auto span = *buffer.ContiguousSpan();
    written.emplace_back(span.begin(), span.end());
    // The region lends one chunk at a time, so the next GetWriteBuffer would fail if this one
    // weren't given back.
    buffer.Release();
    return write_status;
  }
  pw::Status Read(pw::ByteSpan buffer) override {
    ++reads;
    read_buffer = buffer;
    return open ? pw::OkStatus() : pw::Status::Unavailable();
  }
  // The peer answered (or the session ended).
  void Connect(bool up) {
    open = up;
    client->HandleConnectionStatus(up);
  }
  // A packet from the MCU into the posted buffer.
  void Deliver(const std::string& bytes) {
    std::copy(reinterpret_cast<const std::byte*>(bytes.data()),
              reinterpret_cast<const std::byte*>(bytes.data()) + bytes.size(), read_buffer.begin());
    client->HandleReadResult(read_buffer.first(bytes.size()));
  }

  Client* client = nullptr;
  bool open = false;
  int closes = 0;
  int reads = 0;
  pw::ByteSpan read_buffer;
  pw::Status write_status;
  std::vector<std::vector<std::byte>> written;
  // Declared before region, which is built over it.
  std::array<std::byte, 800> storage{};
  pw::multibuf::SingleChunkRegionTracker region{storage};
};

class FakeLoan final : public LinkLoan {
 public:
  explicit FakeLoan(FakeDataLink& link, std::string name = "RPC0")
      : link_(link), name_(std::move(name)) {}
  vek::shared::data_link::DataLink& link() override { return link_; }
  std::string name() const override { return name_; }

 private:
  FakeDataLink& link_;
  std::string name_;
};

}  // namespace mcu_supervisord::testing
