// Arbitrary datagrams from the MCU's side into an application-processor
// link: whatever arrives, the link either keeps its session or closes it,
// and it can always be opened again. Seeds: data_link_fuzz_seeds (ap).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "android/log.h"
#include "mcu_supervisord/data_link/ap_pellak_data_link.h"
#include "vek/shared/data_link/links.h"

using vek::shared::data_link::kRpcPacketBytes;

using namespace vek::shared::data_link;

namespace {

class NullTransport final : public PellakTransport {
 public:
  void Open(Transport::Client&) override {}
  void Close() override {}
  void RequestReadEnqueuedData() override { read_requested = true; }
  void RequestWriteEnqueuedData() override { write_requested = true; }
  ssize_t Write(pw::span<const std::byte> data) override {
    if (auto init = DecodeInit(data)) own_session_id = init->session_id;
    return static_cast<ssize_t>(data.size());
  }
  uint16_t own_session_id = 0;
  bool ReadReceivedData() override { return true; }
  const char* logging_name() const override { return "Fuzz"; }
  bool read_requested = false;
  bool write_requested = false;
};

class Client final : public DataLink::Client {
 public:
  void HandleConnectionStatus(bool) override {}
  void HandleReadResult(pw::Result<pw::ByteSpan>) override { read_pending = false; }
  void HandleWriteResult(pw::Status) override { write_pending = false; }
  bool read_pending = false;
  bool write_pending = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = (__android_log_set_minimum_priority(ANDROID_LOG_SILENT), true);
  (void)quiet;
  NullTransport transport;
  std::array<std::byte, 753> storage{};
  std::array<std::byte, kRpcPacketBytes> buffer{};
  ApPellakDataLink link(
      ApPellakDataLink::Config{transport, storage, kRpcPacketBytes, kRpcPacketBytes, 6, 6});
  Client client;
  link.Open(client);
  (void)link.HandleOpen();
  size_t pos = 0;
  while (pos < size) {
    const size_t length = data[pos++];
    const size_t n = length < size - pos ? length : size - pos;
    Datagram datagram(reinterpret_cast<const std::byte*>(data + pos), n);
    pos += n;
    // A lone INIT_ACK byte stands for the acknowledgement of the link's own
    // (random) session, so that inputs can reach an open session.
    if (n == 1 && datagram[0] == std::byte{0xF2}) {
      const auto ack = EncodeInitAck(transport.own_session_id);
      datagram.assign(ack.data(), ack.size());
    }
    if (!client.read_pending && link.Read(buffer).ok()) client.read_pending = true;
    bool keep = link.HandleReceivedDatagram(std::move(datagram));
    if (keep && transport.read_requested) {
      transport.read_requested = false;
      keep = link.HandleRequestReadEnqueuedData();
    }
    if (keep && transport.write_requested) {
      transport.write_requested = false;
      keep = link.HandleRequestWriteEnqueuedData();
    }
    // A peer that announced no receive size takes no writes.
    const uint32_t max_write = link.connection_max_transmit_packet_size_bytes().value_or(0);
    if (keep && !client.write_pending && max_write > 0 &&
        link.link_state() == PellakDataLink::LinkState::kOpen) {
      if (auto out = link.GetWriteBuffer(1 + n % max_write)) {
        client.write_pending = link.Write(std::move(*out)).ok();
      }
    }
    if (!keep) {
      link.HandleClose();
      client.read_pending = false;
      client.write_pending = false;
      link.Open(client);
      (void)link.HandleOpen();
    }
  }
  link.HandleClose();
  return 0;
}
