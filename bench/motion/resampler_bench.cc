// Resampler throughput: ten seconds of a three-axis 240 Hz stream resampled
// to 50 Hz by the IMU resampler (blocks of 16), against libsamplerate's
// fastest sinc converter on the same interleaved stream. Prints the ratio of
// the two times for the same stream (below 1: ours is faster).

#include <samplerate.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "morvel/sensors/common/imu_resampler_config.h"
#include "morvel/sensors/common/rational_resampler_wrapper.h"
#include "vek_bench/drives.h"
#include "vek_bench/time_reporter.h"

// Both benchmarks push the same precomputed signal through a converter in 16-sample blocks,
// resetting the converter before each pass. The IMU resampler takes one array per axis plus
// timestamps and delivers its output to a callback, while libsamplerate takes interleaved frames
// and fills a buffer. The main function runs both, looks their times up by name and prints the
// ratio.
VEK_BENCH_DRIVES(
    "a three-axis 240 Hz stream resampled to 50 Hz by the IMU resampler in blocks of 16",
    "libsamplerate's fastest sinc converter on the same stream");

namespace {

constexpr int kInputRate = 240;
constexpr int kOutputRate = 50;
constexpr int kSeconds = 10;
// 240 * 10 = 2400 samples, exactly 150 blocks of 16. The loops below pass 16 without checking for
// a shorter last block, so a total that isn't a multiple of 16 would make them read past the end
// of the arrays.
constexpr int kInputs = kInputRate * kSeconds;

struct Stream {
  std::vector<float> x, y, z, interleaved;
  std::vector<int64_t> t;
  Stream() {
    for (int i = 0; i < kInputs; ++i) {
      const double s = i / static_cast<double>(kInputRate);
      x.push_back(static_cast<float>(std::sin(2 * M_PI * 2.0 * s)));
      y.push_back(static_cast<float>(std::cos(2 * M_PI * 3.0 * s)));
      z.push_back(static_cast<float>(9.81 + 0.1 * std::sin(2 * M_PI * 7.0 * s)));
      // Each timestamp is computed from the index instead of adding a rounded period, so rounding
      // errors don't build up: sample 1 is at 1004166667 ns and sample 240 at exactly 2000000000
      // ns.
      t.push_back(1000000000 + static_cast<int64_t>(std::llround(i * 1e9 / kInputRate)));
      interleaved.insert(interleaved.end(), {x.back(), y.back(), z.back()});
    }
  }
};

const Stream& TheStream() {
  static const Stream stream;
  return stream;
}

void BM_ImuRationalResampler(benchmark::State& state) {
  const Stream& s = TheStream();
  int taps = 0;
  float cutoff = 0, gap = 0;
  morvel::sensors::GetImuResamplerConfig(morvel::sensors::ImuResamplerType::kImu50and60Hz,
                                         kInputRate, kOutputRate, &taps, &cutoff, &gap);
  morvel::sensors::ImuRationalResampler resampler;
  float sink = 0;
  resampler.RegisterCallback(morvel::sensors::ImuRationalResampler::Callback(
                                 [](void* context, const float* values, int64_t) {
                                   *static_cast<float*>(context) += values[0];
                                 },
                                 &sink),
                             "bench");
  resampler.Reconfigure(kInputRate, kOutputRate, taps, cutoff, gap);
  for (auto _ : state) {
    // Every pass replays the stream from its first timestamp, so time jumps back ten seconds here
    // and the previous pass's state has to go first.
    resampler.Reset();
    for (int i = 0; i < kInputs; i += 16) {
      const float* axes[3] = {&s.x[i], &s.y[i], &s.z[i]};
      resampler.ProcessBlock(axes, &s.t[i], 16);
    }
    benchmark::DoNotOptimize(sink);
  }
}
BENCHMARK(BM_ImuRationalResampler)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_LibsamplerateSincFastest(benchmark::State& state) {
  const Stream& s = TheStream();
  // Room for 2400 * 50 / 240 + 64 = 564 frames of three floats, more than a whole pass produces.
  // Multiplying first matters, as 50 / 240 in integers is 0. Each block writes from the start of
  // the buffer again.
  std::vector<float> out(3 * (kInputs * kOutputRate / kInputRate + 64));
  int error = 0;
  SRC_STATE* src = src_new(SRC_SINC_FASTEST, 3, &error);
  for (auto _ : state) {
    src_reset(src);
    for (int i = 0; i < kInputs; i += 16) {
      SRC_DATA data = {};
      data.data_in = &s.interleaved[3 * i];
      data.input_frames = 16;
      data.data_out = out.data();
      data.output_frames = static_cast<long>(out.size() / 3);
      data.src_ratio = static_cast<double>(kOutputRate) / kInputRate;
      // Zero tells libsamplerate that more input may follow, so it doesn't flush the samples it
      // still holds at the end of a pass.
      data.end_of_input = 0;
      src_process(src, &data);
    }
    benchmark::DoNotOptimize(out.data());
  }
  src_delete(src);
}
BENCHMARK(BM_LibsamplerateSincFastest)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, double> ns;
  if (!vek::bench::RunTimed(&argc, argv, &ns)) return 1;
  // The "/real_time" suffix comes from UseRealTime() in the registrations. Without it the lookup
  // finds nothing, and the program prints no ratio yet still returns 0.
  const auto ours = ns.find("BM_ImuRationalResampler/real_time");
  const auto reference = ns.find("BM_LibsamplerateSincFastest/real_time");
  if (ours != ns.end() && reference != ns.end() && reference->second > 0) {
    std::printf("IMU resampler 240 -> 50 Hz, three axes / libsamplerate sinc (fastest): %.3f\n",
                ours->second / reference->second);
  }
  return 0;
}
