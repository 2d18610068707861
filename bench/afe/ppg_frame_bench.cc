// One PPG frame through the PPG pipeline: its FIFO words (all-day
// operation 100: five phases, ambient and LED steps) assembled into a frame
// sample, handed to the PPG controller (the closed loop's controller step
// runs on the batch's last frame, every fifth), and published through the
// sample cache to the sensor framework with ambient cancellation, as the
// front end does for every frame of a FIFO batch. The pipeline is the
// board's, on the chip model's bus, started by a real client; the chip is
// not read during the measurement (the words are handed in directly). The
// reference is the frame's own period (40 ms); the ratio printed after the
// run is the share of the frame period the work takes.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>

#include "pw_log/host_sink.h"
#include "testing/ppg_sim_fixture.h"
#include "vek_bench/drives.h"

VEK_BENCH_DRIVES(
    "one PPG frame through the board's PPG pipeline (frame assembly, the PPG controller, the "
    "sample cache and its publishing to the sensor framework), its 22 FIFO words handed in "
    "directly: a shortcut past the chip's FIFO read, which the device's path takes",
    "the frame's own period, 40 ms");

namespace {

using vek::sensors::afe::ti::FifoSample;

constexpr double kFramePeriodS = 0.040;

class Pipeline : public vek::device::palvine::afe::testing::PpgSimFixture {
 public:
  Pipeline() {
    SetUpPipeline("+/afe/0/ops\nforce_operation_id=100\n");
    Subscribe(ppg_, 40, 200, 0x10001);
    Run(400);
    words_ = ppg_.ppg_config().fifo_samples_per_frame;
  }
  ~Pipeline() override { TearDownPipeline(); }
  void TestBody() override {}

  bool ready() const { return device_->timing_engine_running() && words_ > 0; }
  // One frame's words, then the end-of-batch flush every fifth frame.
  void Frame(uint64_t frame) {
    const uint64_t t = 10000000000ull + frame * 40000000ull;
    const bool last = frame % 5 == 4;
    for (uint32_t i = 0; i < words_; ++i) {
      FifoSample word;
      word.timestamp_ns = t;
      word.value = (i % 2 == 0 ? 50000 : 400000) + static_cast<int32_t>(frame % 7);
      word.flags.start_of_frame = i == 0 ? 1 : 0;
      word.flags.last_in_batch = last && i + 1 == words_ ? 1 : 0;
      ppg_.OnFifoSample(word);
    }
    device_->GetCacheRegistry().Flush();
  }

 private:
  uint32_t words_ = 0;
};

double gFrameSeconds = 0;

void BM_PpgFrameAssembleControlPublish(benchmark::State& state) {
  static pw::log_host::ScopedCapture quiet;
  static Pipeline* pipeline = new Pipeline();
  if (!pipeline->ready()) {
    state.SkipWithError("the pipeline did not start");
    return;
  }
  uint64_t frame = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) pipeline->Frame(frame++);
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (state.iterations() > 0) gFrameSeconds = elapsed / static_cast<double>(state.iterations());
  state.counters["frame_period_s"] = kFramePeriodS;
}
BENCHMARK(BM_PpgFrameAssembleControlPublish);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (gFrameSeconds > 0) {
    std::printf(
        "PPG frame (assembly + closed loop + publication): %.3g s of a %.3g s frame "
        "period, ratio %.6f\n",
        gFrameSeconds, kFramePeriodS, gFrameSeconds / kFramePeriodS);
  }
  return 0;
}
