// Datagrams from the application processor on the Bluetooth offload link:
// each input is a series of messages, a 2-byte little-endian length and its
// bytes, delivered to a connected client and processed in order; the
// controller's packets go out between them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "test/scripted_link.h"
#include "testing/fake_offload_port.h"
#include "vek/mf_services/bt_offload/data_link_client.h"

using vek::mf_services::bt_offload::DataLinkClient;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vek::mf_services::render::v3::ScriptedLink link;
  vek::mf_services::bt_offload::testing::FakeOffloadPort port;
  std::array<std::byte, DataLinkClient::kMaxPacketBytes> read_buffer{};
  DataLinkClient client(link, port, read_buffer, std::chrono::milliseconds(0));
  client.Setup().IgnoreError();
  client.HandleConnectionStatus(true);
  port.RunAll();
  size_t offset = 0;
  while (offset + 2 <= size) {
    size_t length =
        static_cast<size_t>(data[offset]) | (static_cast<size_t>(data[offset + 1]) << 8);
    offset += 2;
    if (length > size - offset) length = size - offset;
    if (length > link.read_buffer.size()) length = link.read_buffer.size();
    if (length > 0) std::memcpy(link.read_buffer.data(), data + offset, length);
    client.HandleReadResult(pw::ByteSpan(link.read_buffer.data(), length));
    port.RunAll();
    offset += length;
    if (port.sink != nullptr && length > 0) {
      (void)port.sink->SendPacketToAP(
          static_cast<uint8_t>(data[offset - 1] % 7),
          pw::ConstByteSpan(reinterpret_cast<const std::byte*>(data), offset));
    }
  }
  return 0;
}
