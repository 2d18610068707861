// Fuzz target: ACL data from the controller into the proxy while a socket
// is offloaded on connection 0x41 (channel 0x40, peer channel 0x80), so that
// fragments are recombined, K-frames reassembled into SDUs and signaling
// packets read. Input: one ACL packet (handle and flags, length, data) per
// record of [length][bytes].

#include <cstddef>
#include <cstdint>
#include <vector>

#include "chre/bt/bt_socket.h"
#include "chre/bt/testing/offload_bench.h"
#include "freertos_test_port.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    vek::freertos::test::ResetPort();
    chre::bt_test::StartSteadyClock();
    return true;
  }();
  (void)started;
  chre::bt_test::OffloadBench bench;
  bench.PowerOn();
  bench.SendFromHost({0x01, 0x02, 0x20, 0x00});  // LE_Read_Buffer_Size
  bench.Pump();
  chre::BtSocketManager sockets(bench.proxy);
  if (!sockets
           .StartSocketOffload(1, 1, 0x41, chre::ConnectionOrientedChannelConfig{0x40, 512, 64, 10},
                               chre::ConnectionOrientedChannelConfig{0x80, 512, 64, 2})
           .ok()) {
    __builtin_trap();  // the set-up itself is not under test
  }
  bench.Pump();

  std::vector<uint8_t> packet;
  size_t at = 0;
  while (at + 1 <= size) {
    const size_t length = data[at];
    at += 1;
    if (length > size - at) break;
    packet.assign(data + at, data + at + length);
    bench.arbiter.onHciPacketReceivedFromController(chre::H4PacketType::kAcl, packet.data(),
                                                    static_cast<uint32_t>(packet.size()));
    bench.Pump();
    at += length;
  }
  sockets.SocketClose(1);
  bench.Pump();
  bench.PowerOff();
  return 0;
}
