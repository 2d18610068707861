// Feeds arbitrary bytes, cut into datagrams, through the datagram decoders
// and the packet assembler. Seeds: data_link_fuzz_seeds (datagram).
#include <array>
#include <cstddef>
#include <cstdint>

#include "vek/shared/data_link/datagram.h"
#include "vek/shared/data_link/pellak_data_link.h"

using namespace vek::shared::data_link;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::array<std::byte, 5076> buffer;
  PacketAssembler assembler(buffer.size());
  size_t pos = 0;
  while (pos < size) {
    // Each datagram is prefixed by its length byte.
    const size_t length = data[pos++];
    const size_t n = length < size - pos ? length : size - pos;
    pw::ConstByteSpan datagram(reinterpret_cast<const std::byte*>(data + pos), n);
    pos += n;
    (void)DecodeInit(datagram);
    (void)DecodeInitAckSessionId(datagram);
    (void)DecodeSyncTokens(datagram);
    if (PacketAssembler::Outcome outcome = assembler.Consume(datagram, buffer);
        outcome == PacketAssembler::Outcome::kComplete && assembler.packet_size() > buffer.size()) {
      __builtin_trap();
    }
  }
  return 0;
}
