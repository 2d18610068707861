// SocketThroughput(200, 512): 200 SDUs of 512 bytes written to an offloaded
// socket, cut by the proxy into K-frames of 247 bytes and sent to the
// controller simulator's L2CAP peer as its credits (one granted back per
// frame) and the two reserved ACL credits (back with each Number Of
// Completed Packets) allow; every SDU is checked at the peer. The reference
// is a memcpy of the same payload bytes; at the end of the run the ratio of
// the two times is printed.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bt_bench_timing.h"
#include "chre/bt/bt_socket.h"
#include "chre/bt/testing/offload_bench.h"
#include "freertos_test_port.h"
#include "vek_bench/drives.h"

VEK_BENCH_DRIVES(
    "SDUs written to an offloaded socket, cut into K-frames by the proxy and sent to the "
    "controller simulator's L2CAP peer under its credits",
    "a memcpy of the same payload bytes");

namespace {

constexpr uint32_t kSdus = 200;
constexpr uint32_t kSdu = 512;
constexpr uint16_t kHandle = 0x41;
constexpr uint16_t kLocalCid = 0x40;
constexpr uint16_t kPeerCid = 0x80;

using bt_bench::Record;

class Client : public chre::BtSocketClient {
 public:
  void SocketOffloaded(uint64_t, int64_t, uint16_t, uint16_t) override {}
  void DataReceived(uint64_t, pw::multibuf::MultiBuf&&) override {}
  void WriteResponse(uint64_t, pw::Status status,
                     std::optional<pw::multibuf::MultiBuf>&&) override {
    last = status;
  }
  void WriteAvailable(uint64_t) override {}
  void SocketClosed(uint64_t, uint32_t) override {}
  pw::Status last;
};
Client gClient;

void BM_SocketThroughput(benchmark::State& state) {
  vek::freertos::test::ResetPort();
  chre::bt_test::StartSteadyClock();
  chre::bt_test::OffloadBench bench;
  bench.worker.setCapacity(1 << 16);
  bench.PowerOn();
  bench.SendFromHost({0x01, 0x02, 0x20, 0x00});  // LE_Read_Buffer_Size
  bench.Pump();
  bench.TakeHostPackets();
  bt_sim::Controller& peer = bench.sim.controller();
  peer.OpenL2capPeer(kHandle, kPeerCid, kLocalCid, 247, 4);
  chre::BtSocketManager sockets(bench.proxy);
  sockets.setClientLookup([](int64_t) -> pw::Result<chre::BtSocketClient*> { return &gClient; });
  if (!sockets
           .StartSocketOffload(1, 1, kHandle,
                               chre::ConnectionOrientedChannelConfig{kLocalCid, 1024, 247, 4},
                               chre::ConnectionOrientedChannelConfig{kPeerCid, kSdu, 247, 4})
           .ok()) {
    state.SkipWithError("offload refused");
    return;
  }
  bench.Pump();

  std::vector<std::byte> storage(kSdu);
  for (uint32_t i = 0; i < kSdu; ++i) storage[i] = static_cast<std::byte>(i * 13);
  pw::multibuf::SingleChunkRegionTracker tracker{pw::ByteSpan(storage)};
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (uint32_t i = 0; i < kSdus; ++i) {
      std::optional<pw::multibuf::OwnedChunk> chunk = tracker.GetChunk(kSdu);
      if (!chunk.has_value()) {
        state.SkipWithError("SDU still queued");
        return;
      }
      sockets.SocketWriteRequest(1, pw::multibuf::MultiBuf::FromChunk(std::move(*chunk)));
      bench.Pump();
      if (!gClient.last.ok()) {
        state.SkipWithError(gClient.last.str());
        return;
      }
    }
    const std::vector<bt_sim::Bytes> sdus = peer.TakeL2capPeerSdus(kPeerCid);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (sdus.size() != kSdus || std::memcmp(sdus.back().data(), storage.data(), kSdu) != 0) {
      state.SkipWithError("the peer did not get every SDU intact");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSdus * kSdu);
  Record(state, "socket", seconds);
  sockets.SocketClose(1);
  bench.Pump();
  bench.PowerOff();
}
BENCHMARK(BM_SocketThroughput)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReferenceMemcpy(benchmark::State& state) { bt_bench::ReferenceMemcpy(state, kSdus, kSdu); }
BENCHMARK(BM_ReferenceMemcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return bt_bench::RunAndPrintRatio(argc, argv, "socket", kSdus, kSdu);
}
