// Seeds of the data-link fuzz targets, each datagram a length byte and its
// bytes, built with the datagram encoders:
//   data_link_fuzz_seeds <corpus-dir> datagram|mcu|ap
// datagram: data_link_datagram_fuzz (firmware/shared/data_link/corpus);
// mcu: mcu_data_link_fuzz, datagrams from the application processor into a
// session its harness opened (firmware/platform/data_link/test/corpus);
// ap: ap_data_link_fuzz, datagrams from the MCU, where a lone INIT_ACK type
// byte stands for the acknowledgement of the link's own INIT
// (ap/mcu_supervisord/data_link/test/corpus).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_testing/seed_writer.h"
#include "vek/shared/data_link/datagram.h"
#include "vek/shared/data_link/links.h"
#include "vek/shared/data_link/testing/datagrams.h"

using vek::shared::data_link::kRpcPacketBytes;

namespace {

using namespace vek::shared::data_link;
using testing::Bytes;

Bytes Packet(size_t size, uint8_t fill) {
  Bytes packet(size);
  for (size_t i = 0; i < size; ++i) packet[i] = std::byte(static_cast<uint8_t>(fill + i));
  return packet;
}

class DatagramSeed {
 public:
  template <typename Datagram>
  DatagramSeed& Add(const Datagram& datagram) {
    seed_.push_back(static_cast<uint8_t>(std::size(datagram)));
    vek::fuzz::Append(seed_, datagram);
    return *this;
  }
  DatagramSeed& Init(uint16_t session, uint8_t window, uint16_t max_size) {
    return Add(EncodeInit({session, window, max_size}));
  }
  DatagramSeed& InitAck(uint16_t session) { return Add(EncodeInitAck(session)); }
  // The AP harness's stand-in for the acknowledgement of its own INIT.
  DatagramSeed& OwnInitAck() {
    return Add(Bytes{std::byte(static_cast<uint8_t>(DatagramType::kInitAck))});
  }
  DatagramSeed& Sync(uint8_t tokens) { return Add(EncodeSync(tokens)); }
  DatagramSeed& Data(const Bytes& packet) {
    for (const Bytes& d : testing::DataDatagrams(packet)) Add(d);
    return *this;
  }
  const vek::fuzz::Seed& seed() const { return seed_; }

 private:
  vek::fuzz::Seed seed_;
};

void DatagramSeeds(vek::fuzz::SeedWriter& writer) {
  writer.Add("control",
             DatagramSeed().Init(0x1234, 6, kRpcPacketBytes).InitAck(0x1234).Sync(3).seed());
  writer.Add("one_datagram_packet", DatagramSeed().Data(Packet(12, 1)).seed());
  writer.Add("packets", DatagramSeed()
                            .Data(Packet(252, 2))
                            .Data(Packet(253, 3))
                            .Data(Packet(kRpcPacketBytes, 4))
                            .seed());
  writer.Add("largest_packet", DatagramSeed().Data(Packet(5076, 5)).seed());
}

// The MCU harness's session: its peer is 0x0777 with a window of 5
// datagrams; the link takes packets of up to the RPC size.
void McuSeeds(vek::fuzz::SeedWriter& writer) {
  writer.Add("packet", DatagramSeed().Data(Packet(3, 1)).seed());
  writer.Add("two_datagram_packet", DatagramSeed().Data(Packet(300, 1)).seed());
  writer.Add("packets_and_syncs", DatagramSeed()
                                      .Data(Packet(kRpcPacketBytes, 7))
                                      .Sync(2)
                                      .Data(Packet(1, 9))
                                      .Data(Packet(253, 9))
                                      .Sync(5)
                                      .seed());
  writer.Add("repeated_init",
             DatagramSeed().Init(0x0777, 5, kRpcPacketBytes).Data(Packet(20, 3)).seed());
  writer.Add("peer_restart", DatagramSeed()
                                 .Data(Packet(20, 3))
                                 .Init(0x0778, 4, 300)
                                 .InitAck(0x1234)
                                 .Data(Packet(40, 4))
                                 .seed());
  writer.Add("stale_init_ack", DatagramSeed().InitAck(0x4321).Data(Packet(5, 6)).seed());
}

// The AP harness opens a link of the RPC size each way with a window of 6.
void ApSeeds(vek::fuzz::SeedWriter& writer) {
  writer.Add("handshake", DatagramSeed().Init(0x4242, 6, kRpcPacketBytes).OwnInitAck().seed());
  writer.Add("handshake_and_packet", DatagramSeed()
                                         .Init(0x4242, 6, kRpcPacketBytes)
                                         .OwnInitAck()
                                         .Sync(3)
                                         .Data(Packet(300, 0))
                                         .seed());
  writer.Add("ack_first", DatagramSeed()
                              .OwnInitAck()
                              .Init(0x0101, 2, 100)
                              .Data(Packet(1, 1))
                              .Data(Packet(kRpcPacketBytes, 2))
                              .Sync(1)
                              .seed());
  writer.Add("write_only_peer",
             DatagramSeed().Init(0x0202, 4, 0).OwnInitAck().Data(Packet(100, 3)).seed());
  writer.Add("peer_restart", DatagramSeed()
                                 .Init(0x0303, 6, kRpcPacketBytes)
                                 .OwnInitAck()
                                 .Data(Packet(10, 4))
                                 .Init(0x0304, 6, kRpcPacketBytes)
                                 .OwnInitAck()
                                 .Data(Packet(10, 5))
                                 .seed());
}

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  const std::string kind = argc == 3 ? argv[2] : "";
  if (kind != "datagram" && kind != "mcu" && kind != "ap") {
    std::fprintf(stderr, "usage: %s <corpus-dir> datagram|mcu|ap\n", argv[0]);
    return 2;
  }
  if (!writer.Open(2, argv)) return 2;
  if (kind == "datagram") DatagramSeeds(writer);
  if (kind == "mcu") McuSeeds(writer);
  if (kind == "ap") ApSeeds(writer);
  return writer.Finish();
}
