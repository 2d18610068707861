// The controller bring-up's patch-RAM download of a 64 KiB ".hcd" file to the
// controller simulator through the legacy flow control and shim: the fast
// download (records sent without waiting for their answers) against the
// download that waits for each record ("FastDownloadDisable=1"), in the same
// run. Both include the download's fixed pauses (50 ms after the mini-driver,
// 500 ms after the launch). The ratio of the two times is printed.
#include <android/log.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>

#include "bluetooth_hal/legacy/common/config.h"
#include "bluetooth_hal/legacy/common/watchdog.h"
#include "bluetooth_hal/legacy/hci/bt_bcm_protocol.h"
#include "bluetooth_hal/legacy/hci/shim.h"
#include "bluetooth_hal/legacy/hci/testing/backends.h"
#include "pathroot/pathroot.h"
#include "vek_bench/drives.h"

VEK_BENCH_DRIVES(
    "the controller bring-up's fast patch-RAM download of a 64 KiB .hcd file to the controller "
    "simulator through the legacy flow control and shim",
    "the same download waiting for each record's answer (FastDownloadDisable=1)");

namespace {

using android::hardware::bluetooth::BtBcmProtocol;
namespace hci = android::hardware::bluetooth::hci;

constexpr size_t kFileBytes = 64 * 1024;
double g_slow_seconds = 0;

// Write-RAM records of 4 address and 240 data bytes, up to 64 KiB.
void WritePatchFile() {
  const std::string path =
      std::string(BtBcmProtocol::kFirmwareDirectory) + BtBcmProtocol::kDefaultFirmware;
  vek::pathroot::MakeParentDirs(path);
  std::ofstream out(vek::pathroot::Resolve(path), std::ios::binary | std::ios::trunc);
  size_t written = 0;
  for (uint32_t address = 0x00200000; written + 247 <= kFileBytes; address += 240) {
    const char header[] = {0x4C,
                           static_cast<char>(0xFC),
                           static_cast<char>(244),
                           static_cast<char>(address),
                           static_cast<char>(address >> 8),
                           static_cast<char>(address >> 16),
                           static_cast<char>(address >> 24)};
    out.write(header, sizeof(header));
    const std::string data(240, '\x5A');
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    written += 247;
  }
}

double Download(bool fast) {
  android::hardware::bluetooth::conf::Config::GetInstance().StoreConfigValue("FastDownloadDisable",
                                                                             fast ? "0" : "1");
  hci::testing::SimLink link;
  link.controller().SetChipId(0x43B5);
  hci::testing::UseLink(link);
  hci::HciFlowControl* flow = hci::shim::InitializeHciHandle(nullptr, nullptr, nullptr, nullptr);
  BtBcmProtocol& protocol = BtBcmProtocol::GetInstance();
  protocol.Initialize(flow);  // identifies the chip; the download is timed below
  const auto start = std::chrono::steady_clock::now();
  const bool ok = protocol.firmware_download();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  protocol.Shutdown();
  hci::shim::Deinitialize();
  android::hardware::bluetooth::Watchdog::Get().Clear();
  hci::shim::SetBackendFactory(nullptr);
  return ok ? seconds : -1;
}

void BM_SlowDownload(benchmark::State& state) {
  __android_log_set_minimum_priority(ANDROID_LOG_SILENT);
  vek::pathroot::TempRoot root("hcd_download_bench");
  WritePatchFile();
  double total = 0;
  for (auto _ : state) {
    const double seconds = Download(false);
    if (seconds < 0) state.SkipWithError("download failed");
    state.SetIterationTime(seconds);
    total += seconds;
  }
  g_slow_seconds = total / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SlowDownload)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_FastDownload(benchmark::State& state) {
  __android_log_set_minimum_priority(ANDROID_LOG_SILENT);
  vek::pathroot::TempRoot root("hcd_download_bench");
  WritePatchFile();
  double total = 0;
  for (auto _ : state) {
    const double seconds = Download(true);
    if (seconds < 0) state.SkipWithError("download failed");
    state.SetIterationTime(seconds);
    total += seconds;
  }
  const double fast = total / static_cast<double>(state.iterations());
  if (g_slow_seconds > 0) {
    // Without the fixed pauses: the records' own transfer.
    const double pauses = 0.55;
    std::printf(
        "64 KiB download: fast %.1f ms, waiting for each record %.1f ms, ratio %.2f; "
        "without the 550 ms of pauses %.1f ms against %.1f ms, ratio %.2f\n",
        fast * 1000, g_slow_seconds * 1000, g_slow_seconds / fast, (fast - pauses) * 1000,
        (g_slow_seconds - pauses) * 1000, (g_slow_seconds - pauses) / (fast - pauses));
  }
}
BENCHMARK(BM_FastDownload)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
