// The host protocol on a nanoapp message of the largest size (4000 bytes):
// encoding it into a container, verifying the container and decoding it
// (verification plus dispatch to the handlers, which here only take note),
// each against a memcpy of the 4000 payload bytes measured in the same run.
// After the run each ratio (time per message over time per memcpy) is
// printed.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "chre/platform/shared/host_protocol_chre.h"
#include "vek_bench/drives.h"

// Each benchmark prepares its input, takes a start time, runs its step in the state loop and hands
// the start to Record, which files the seconds per iteration under a name. When the run has ended,
// main looks those names up and divides by the "memcpy" entry, so the names passed to Record and
// those listed in main must agree. Decoding ends in the handler functions defined near the bottom,
// which keep the cost of the dispatch target close to nothing.
VEK_BENCH_DRIVES(
    "a 4000-byte nanoapp message through the host protocol: encoded into its container, verified, "
    "decoded and dispatched",
    "a memcpy of the 4000 payload bytes");

namespace {

// Sizes the message payload, the reported byte count and the reference copy alike, so the ratios
// compare equal amounts of payload. The text printed by main spells out 4000 separately.
constexpr size_t kPayloadSize = 4000;
// The library may call a benchmark function several times with growing iteration counts; a later
// call overwrites the entry, so the last one counts.
std::map<std::string, double> gSecondsPerOp;
size_t gDecoded = 0;

// Must be called after the state loop, because the elapsed time ends here and the iteration count
// is complete by then. 1000 iterations in 2 ms are stored as 0.000002 s.
void Record(benchmark::State& state, const char* name,
            std::chrono::steady_clock::time_point start) {
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // With no iterations there is no time per operation to store, and the division would be by zero.
  if (state.iterations() > 0)
    gSecondsPerOp[name] = seconds / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPayloadSize));
}

// Copies the finished bytes out because they belong to the builder, which is destroyed on return.
// The arguments match those in BM_Encode, so verifying and decoding work on the same message whose
// encoding is timed.
std::vector<uint8_t> Encoded() {
  const std::vector<uint8_t> payload(kPayloadSize, 0x5A);
  chre::ChreFlatBufferBuilder builder(kPayloadSize + 88);
  chre::HostProtocolCommon::encodeNanoappMessage(builder, 0x1234, 7, 0x10, payload.data(),
                                                 payload.size(), 0, 0, false, false, 0);
  return std::vector<uint8_t>(builder.GetBufferPointer(),
                              builder.GetBufferPointer() + builder.GetSize());
}

void BM_Encode(benchmark::State& state) {
  const std::vector<uint8_t> payload(kPayloadSize, 0x5A);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    // A new builder for each message makes its construction and destruction part of the encoding
    // time; the payload was filled before the clock started.
    chre::ChreFlatBufferBuilder builder(kPayloadSize + 88);
    chre::HostProtocolCommon::encodeNanoappMessage(builder, 0x1234, 7, 0x10, payload.data(),
                                                   payload.size(), 0, 0, false, false, 0);
    benchmark::DoNotOptimize(builder.GetBufferPointer());
  }
  Record(state, "encode", start);
}
BENCHMARK(BM_Encode);

void BM_Verify(benchmark::State& state) {
  const std::vector<uint8_t> message = Encoded();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    bool ok = chre::HostProtocolCommon::verifyMessage(message.data(), message.size());
    benchmark::DoNotOptimize(ok);
    if (!ok) state.SkipWithError("verification failed");
  }
  Record(state, "verify", start);
}
BENCHMARK(BM_Verify);

void BM_Decode(benchmark::State& state) {
  const std::vector<uint8_t> message = Encoded();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    bool ok = chre::HostProtocolChre::decodeMessageFromHost(message.data(), message.size());
    benchmark::DoNotOptimize(ok);
    if (!ok) state.SkipWithError("decoding failed");
  }
  Record(state, "decode", start);
}
BENCHMARK(BM_Decode);

void BM_MemcpyPayload(benchmark::State& state) {
  std::vector<uint8_t> from(kPayloadSize, 0x5A), to(kPayloadSize);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), kPayloadSize);
    benchmark::DoNotOptimize(to.data());
    // Makes the compiler assume the copied bytes are read; otherwise it could drop copies that the
    // next iteration overwrites.
    benchmark::ClobberMemory();
  }
  Record(state, "memcpy", start);
}
BENCHMARK(BM_MemcpyPayload);

}  // namespace

// The decoder's handlers: a nanoapp message is counted, nothing else comes.
namespace chre {
void HostMessageHandlers::handleNanoappMessage(uint64_t, uint32_t, uint16_t, const void*,
                                               size_t messageDataLen, bool, uint32_t) {
  // Adds bytes, not messages: a payload of 4000 bytes raises the sum by 4000.
  gDecoded += messageDataLen;
}
void HostMessageHandlers::handleHubInfoRequest(uint16_t) {}
void HostMessageHandlers::handleNanoappListRequest(uint16_t) {}
void HostMessageHandlers::handleLoadNanoappRequest(uint16_t, uint32_t, uint64_t, uint32_t, uint32_t,
                                                   uint32_t, const void*, size_t, const char*,
                                                   uint32_t, size_t, bool) {}
void HostMessageHandlers::handleUnloadNanoappRequest(uint16_t, uint32_t, uint64_t, bool) {}
void HostMessageHandlers::handleDebugDumpRequest(uint16_t) {}
void HostMessageHandlers::handleSettingChangeMessage(fbs::Setting, fbs::SettingState) {}
void HostMessageHandlers::handleSelfTestRequest(uint16_t) {}
void HostMessageHandlers::handleHostEndpointConnected(const chreHostEndpointInfo&) {}
void HostMessageHandlers::handleHostEndpointDisconnected(uint16_t) {}
void HostMessageHandlers::handleDebugConfiguration(const fbs::DebugConfiguration*) {}
void HostMessageHandlers::handleMessageDeliveryStatus(uint32_t, uint8_t) {}
void HostMessageHandlers::handleBtSocketOpen(uint64_t, const BtSocketLeCocDescription&, const char*,
                                             uint32_t) {}
void HostMessageHandlers::handleBtSocketOpen(uint64_t, const BtSocketRfcommDescription&,
                                             const char*) {}
void HostMessageHandlers::handleBtSocketOpenRefused(uint64_t, const char*) {}
void HostMessageHandlers::handleBtSocketCapabilitiesRequest() {}
}  // namespace chre

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // A command-line filter can leave benchmarks out. count is asked first because operator[] would
  // insert a zero for a missing name.
  if (gSecondsPerOp.count("memcpy") && gSecondsPerOp["memcpy"] > 0) {
    for (const char* op : {"encode", "verify", "decode"}) {
      if (gSecondsPerOp.count(op)) {
        std::printf("%s of a 4000-byte nanoapp message / memcpy of its payload: %.2f\n", op,
                    gSecondsPerOp[op] / gSecondsPerOp["memcpy"]);
      }
    }
  }
  return 0;
}
