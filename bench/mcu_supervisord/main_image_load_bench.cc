// Loading a 1 MiB main-image section over the "Bootloader" link into the
// simulated VBL (hash exchange, 960-byte chunks, hash exchange), against
// the same link's raw rate: 1 MiB written as 960-byte packets to the same
// scripted MCU end, measured in the same process. LoadSection's
// "ratio_to_raw" counter is its bytes per second over RawLink's. A warm
// load (the memory already holds the section) costs one hash exchange.
#include <android/log.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>

#include "mcu_boot/vbl_services.h"
#include "mcu_supervisord/boot/main_image_loader.h"
#include "mcu_supervisord/data_link/vek_data_link.h"
#include "scripted_mcu.h"
#include "vek_bench/drives.h"

// Each benchmark opens a link over fake nodes while a helper thread takes the peer end and puts a
// scripted MCU on it, then moves 1 MiB per iteration. RawLink's responder returns nothing, and the
// rate it reaches goes into a global; LoadSection has the simulated VBL handle the packets and
// divides its own rate by that global. RawLink therefore has to run first, which the order of
// registration provides.
VEK_BENCH_DRIVES(
    "a 1 MiB main-image section loaded over the \"Bootloader\" link into the simulated VBL (hash "
    "exchanges, 960-byte chunks)",
    "the same link's raw rate: 1 MiB of 960-byte packets to the same scripted MCU end");

namespace {

using mcu_supervisord::vek_bootloader_update_protocol::VekBootloaderUpdateProtocol;
using vek::shared::data_link::VekDataLink;
using vek::shared::data_link::testing::AutoMcu;
using vek::shared::data_link::testing::Bytes;
using vek::shared::data_link::testing::FakeNodes;
using vek::shared::data_link::testing::RecordingClient;

constexpr char kNode[] = "/dev/pellak_vek_bootloader";
constexpr uint32_t kImageBytes = 1 << 20;
constexpr uint32_t kAddress = 0x08000000;
// Stays 0 when RawLink is filtered out or stops on an error, and LoadSection then leaves its ratio
// out.
double raw_bytes_per_second = 0;

Bytes Image() {
  Bytes image(kImageBytes);
  for (size_t i = 0; i < image.size(); ++i)
    image[i] = static_cast<std::byte>(i * 2654435761u >> 24);
  return image;
}

// The link's next opening served by `respond`.
std::unique_ptr<AutoMcu> Serve(FakeNodes& nodes, AutoMcu::Responder respond) {
  const int peer = nodes.TakePeer(kNode);
  return std::make_unique<AutoMcu>(peer, 0x0b1, 5, 1024, std::move(respond));
}

void RawLink(benchmark::State& state) {
  __android_log_set_minimum_priority(ANDROID_LOG_SILENT);
  FakeNodes nodes;
  nodes.AddNode(kNode);
  std::unique_ptr<vek::shared::data_link::DataLink> link =
      vek::shared::data_link::CreateVekDataLink(VekDataLink::kBootloader, nodes);
  RecordingClient client;
  std::unique_ptr<AutoMcu> mcu;
  std::thread serve([&] { mcu = Serve(nodes, [](const Bytes&) { return std::nullopt; }); });
  link->Open(client);
  serve.join();
  client.WaitForStatusCount(1);
  size_t writes = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    // 1092 packets cover 1,048,320 bytes and the remaining 256 take one more full packet, so an
    // iteration writes 1093 packets.
    for (uint32_t sent = 0; sent < kImageBytes; sent += 960) {
      std::optional<pw::multibuf::MultiBuf> buffer = link->GetWriteBuffer(960);
      if (!buffer.has_value() || !link->Write(std::move(*buffer)).ok()) {
        state.SkipWithError("write refused");
        return;
      }
      // The awaited count is cumulative across iterations, so writes is declared outside the loop.
      // Waiting here paces the loop to one write at a time.
      client.WaitForWriteCount(++writes);
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  raw_bytes_per_second = static_cast<double>(state.iterations()) * kImageBytes / seconds;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kImageBytes);
  link->Close();
}
BENCHMARK(RawLink)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void LoadSection(benchmark::State& state) {
  __android_log_set_minimum_priority(ANDROID_LOG_SILENT);
  const bool warm = state.range(0) != 0;
  const Bytes image = Image();
  FakeNodes nodes;
  nodes.AddNode(kNode);
  mcu_boot::SimulatedMemory memory;
  mcu_boot::VblServices vbl(memory);
  VekBootloaderUpdateProtocol protocol(nodes);
  std::unique_ptr<AutoMcu> mcu;
  std::thread serve([&] { mcu = Serve(nodes, [&](const Bytes& p) { return vbl.Handle(p); }); });
  const bool connected = protocol.EstablishConnection();
  // The join has to precede the check below: mcu is assigned on that thread, and returning while
  // the thread is still joinable would terminate the process.
  serve.join();
  if (!connected) {
    state.SkipWithError("no connection");
    return;
  }
  if (warm) memory.Write(kAddress, image.data(), image.size());
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    // A cold load needs cleared memory every time, or the second iteration would find the section
    // already in place. The pause keeps the clearing out of the time the benchmark library
    // reports.
    if (!warm) {
      state.PauseTiming();
      memory.Clear();
      state.ResumeTiming();
    }
    if (!protocol.LoadSection(".text", kAddress, image.data(), kImageBytes).ok()) {
      state.SkipWithError("load failed");
      return;
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kImageBytes);
  if (!warm && raw_bytes_per_second > 0) {
    // With a raw rate of 10 MiB/s, three loads taking 0.6 s run at 5 MiB/s and give 0.5.
    state.counters["ratio_to_raw"] =
        static_cast<double>(state.iterations()) * kImageBytes / seconds / raw_bytes_per_second;
  }
  state.counters["calls_per_load"] =
      static_cast<double>(vbl.calls().size()) / static_cast<double>(state.iterations());
}
BENCHMARK(LoadSection)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"warm"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
