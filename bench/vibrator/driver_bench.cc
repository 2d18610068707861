// Vibrator service on the CS40L26 driver over the chip simulator served in
// this process: `perform` (CLICK, MEDIUM) until the chip takes its play
// event, against an empty `getCapabilities` through the same interface, and
// their ratio.

#include <aidl/android/hardware/vibrator/IVibrator.h>
#include <android/binder_manager.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "cs40l26_test_chip.h"
#include "cs40l26_vibrator/cs40l26.h"
#include "pathroot/pathroot.h"
#include "vek_bench/drives.h"
#include "vek_bench/time_reporter.h"
#include "zandrel_vibrator/ivibrator_server.h"

// Times two calls through one service interface, so what every call costs shows up on both sides
// of the ratio. The main function builds the stack from the bottom up: a temporary root with the
// chip's files, the simulated chip, the driver, then the service. It publishes the chip and the
// interface in two globals, which the benchmark loops use unchecked, so both must be set before
// the benchmarks run.
VEK_BENCH_DRIVES(
    "the vibrator service's perform (CLICK, MEDIUM) on the CS40L26 driver over the chip simulator, "
    "until the chip takes its play event",
    "an empty getCapabilities through the same interface");

namespace {

namespace hal = ::aidl::android::hardware::vibrator;
using Chip = cs40l26_vibrator::CS40L26;

cs40l26_test::ChipServer* g_chip = nullptr;
std::shared_ptr<hal::IVibrator> g_vibrator;

void BM_PerformToPlayEvent(benchmark::State& state) {
  for (auto _ : state) {
    // Read before the call, because the chip may count the play before perform returns; a later
    // read could miss it and wait forever.
    const uint64_t before = g_chip->plays.load();
    int32_t duration = 0;
    if (!g_vibrator->perform(hal::Effect::CLICK, hal::EffectStrength::MEDIUM, nullptr, &duration)
             .isOk()) {
      state.SkipWithError("perform failed");
      break;
    }
    while (g_chip->plays.load() == before) std::this_thread::yield();
  }
}
// Wall time also covers waiting on other threads, and it adds the "/real_time" suffix that the
// lookups in main rely on.
BENCHMARK(BM_PerformToPlayEvent)->UseRealTime();

void BM_GetCapabilities(benchmark::State& state) {
  for (auto _ : state) {
    int32_t capabilities = 0;
    benchmark::DoNotOptimize(g_vibrator->getCapabilities(&capabilities));
  }
}
BENCHMARK(BM_GetCapabilities)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  vek::pathroot::TempRoot root("vibrator_driver_bench");
  // The sed range cuts the marked section out of the script named by $0, and eval runs it with r
  // set to the root.
  const std::string lay_out =
      "set -e; r='" + root.path() +
      "'; mkdir -p \"$r/dev/__properties__\" \"$r/vendor/firmware\"; eval \"$(sed -n "
      "'/--- the haptics chip.s files ---/,/--- end of the haptics chip.s files ---/p' \"$0\")\"";
  // The command passes through the shell of system() first, so each inner quote is closed, escaped
  // and reopened: r='/x' becomes r='\''/x'\''.
  std::string quoted = "'";
  for (char c : lay_out) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  if (std::system(("bash -c " + quoted + " " VEK_AP_ROOT_SCRIPT).c_str()) != 0) return 1;
  cs40l26_test::ChipServer chip;
  if (!chip.Start()) return 1;
  g_chip = &chip;
  auto driver = Chip::create(cs40l26_vibrator::kEventDeviceName);
  if (!driver.ok()) {
    std::fprintf(stderr, "driver: %s\n", driver.error().ToString().c_str());
    return 1;
  }
  auto vibrator = std::make_shared<zandrel_vibrator::ZandrelVibrator<Chip>>(
      std::move(driver.value().second), std::move(driver.value().first));
  auto server = ndk::SharedRefBase::make<zandrel_vibrator::IVibratorServer<Chip>>(vibrator);
  g_vibrator = hal::IVibrator::fromBinder(server->asBinder());

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  vek::bench::TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const auto& ns = reporter.ns();
  // A benchmark filter may leave either result out, and at() would throw then.
  if (ns.count("BM_PerformToPlayEvent/real_time") != 0 &&
      ns.count("BM_GetCapabilities/real_time") != 0) {
    const double a = ns.at("BM_PerformToPlayEvent/real_time");
    const double b = ns.at("BM_GetCapabilities/real_time");
    std::printf(
        "perform to the play event / getCapabilities: %.0f ns against %.0f ns, ratio %.2f\n", a, b,
        a / b);
  }
  // The global would otherwise hold its reference past the locals of main, the chip among them.
  g_vibrator.reset();
  return 0;
}
