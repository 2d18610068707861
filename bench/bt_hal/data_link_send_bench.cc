// 1021-byte ACL packets through the data-link helper's SendHci (the head,
// the type byte and the data joined into one message, written and waited
// for, with the common generation's debug records) on the "Bluetooth" link to an MCU that takes
// every packet, against raw writes of messages of the same size on the same kind of link. The ratio
// of the two rates is printed.
#include <android/log.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "bluetooth_hal/legacy/offload/data_link_diagnostics.h"
#include "bluetooth_hal/legacy/offload/data_link_helper.h"
#include "mcu_supervisord/data_link/vek_data_link.h"
#include "scripted_mcu.h"
#include "vek_bench/drives.h"

// Measures what the data-link helper adds on top of the link it writes to. Both benchmarks build a
// fake node, let a thread take the MCU side while the link opens on the benchmark thread, and then
// send packets one at a time. The raw benchmark leaves its rate in a global that the SendHci
// benchmark divides by, so it has to run first, as the registration order provides.
VEK_BENCH_DRIVES(
    "1021-byte ACL packets through the data-link helper's SendHci on the \"Bluetooth\" link to an "
    "MCU that takes every packet",
    "raw writes of messages of the same size on the same kind of link");

namespace {

using android::hardware::bluetooth::hci::DataLinkHelper;
using vek::shared::data_link::VekDataLink;
using vek::shared::data_link::testing::AutoMcu;
using vek::shared::data_link::testing::FakeNodes;
using vek::shared::data_link::testing::RecordingClient;

constexpr char kNode[] = "/dev/pellak_bt";
constexpr uint32_t kAclBytes = 1021;
// 16 + 1 + 1021 = 1038 bytes, so the raw writes carry the same size as a joined SendHci message.
constexpr size_t kMessageBytes = 16 + 1 + kAclBytes;
constexpr int kPacketsPerIteration = 200;
// Stays 0 when the raw benchmark is filtered out or stops early; the ratio is then not printed.
double g_raw_packets_per_second = 0;

std::unique_ptr<AutoMcu> Serve(FakeNodes& nodes) {
  // The handler returns nullopt for every message, so it scripts no reply.
  return std::make_unique<AutoMcu>(nodes.TakePeer(kNode), 0x0b7, 24, 2800,
                                   [](const auto&) { return std::nullopt; });
}

void BM_RawDataLinkWrites(benchmark::State& state) {
  __android_log_set_minimum_priority(ANDROID_LOG_SILENT);
  FakeNodes nodes;
  nodes.AddNode(kNode);
  auto link = vek::shared::data_link::CreateVekDataLink(VekDataLink::kBluetooth, nodes);
  RecordingClient client;
  std::unique_ptr<AutoMcu> mcu;
  // Open below runs at the same time as this thread. The join after it ensures that mcu is set
  // before it is used.
  std::thread serve([&] { mcu = Serve(nodes); });
  link->Open(client);
  serve.join();
  client.WaitForStatusCount(1);
  size_t writes = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (int i = 0; i < kPacketsPerIteration; ++i) {
      // Write consumes the buffer by move, so each packet needs a new one.
      std::optional<pw::multibuf::MultiBuf> buffer = link->GetWriteBuffer(kMessageBytes);
      if (!buffer.has_value() || !link->Write(std::move(*buffer)).ok()) {
        state.SkipWithError("write refused");
        return;
      }
      // The count runs on across iterations, from 1 to 5 * 200 = 1000. Waiting for it after each
      // write keeps a single write outstanding, as SendHci does by waiting for its own.
      client.WaitForWriteCount(++writes);
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  g_raw_packets_per_second = static_cast<double>(writes) / seconds;
  state.SetItemsProcessed(static_cast<int64_t>(writes));
  link->Close();
}
BENCHMARK(BM_RawDataLinkWrites)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_SendHciAcl(benchmark::State& state) {
  __android_log_set_minimum_priority(ANDROID_LOG_SILENT);
  FakeNodes nodes;
  nodes.AddNode(kNode);
  // The common generation's debug records and wake source, as in the watch.
  android::hardware::bluetooth::hci::CommonDataLinkDiagnostics diagnostics;
  // nodes and diagnostics are declared earlier and so are destroyed after the helper that was
  // built with them.
  DataLinkHelper helper(vek::shared::data_link::CreateVekDataLink(VekDataLink::kBluetooth, nodes),
                        diagnostics);
  std::unique_ptr<AutoMcu> mcu;
  std::thread serve([&] { mcu = Serve(nodes); });
  const bool opened = helper.PrepareTransport(true);
  serve.join();
  if (!opened) {
    state.SkipWithError("no link");
    return;
  }
  std::vector<uint8_t> acl(kAclBytes);
  for (size_t i = 0; i < acl.size(); ++i) acl[i] = static_cast<uint8_t>(i * 31);
  size_t sent = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (int i = 0; i < kPacketsPerIteration; ++i) {
      // Success is the payload length, 1021, not the 1038 bytes of the joined message.
      if (helper.SendHci(0x02, acl.data(), kAclBytes, false) != kAclBytes) {
        state.SkipWithError("SendHci failed");
        return;
      }
      ++sent;
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double rate = static_cast<double>(sent) / seconds;
  state.SetItemsProcessed(static_cast<int64_t>(sent));
  // A ratio below 1 is the helper's cost: 15000 packets/s against 20000 raw gives 0.75.
  if (g_raw_packets_per_second > 0) {
    std::printf("SendHci: %.0f packets/s, raw writes: %.0f packets/s, ratio %.2f\n", rate,
                g_raw_packets_per_second, rate / g_raw_packets_per_second);
  }
  helper.Deinitialize();
}
BENCHMARK(BM_SendHciAcl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
