// ppg_ap_client: an application-processor program that reads the front
// end's PPG samples. It opens the sensor framework's first link channel
// ("/dev/pellak"), finds "PPG Sensor" by name, asks for samples every 40 ms
// in batches of 200 ms for a number of seconds of the MCU's time, and
// decodes every sample with its own reading of the PPG layout: at most 90
// values, one per FIFO position, the ambient readings before the LED ones
// in each phase, so that a channel is its LED value less its ambient.
//
// Usage: ppg_ap_client SECONDS
// Output: one line "ppg: samples=N batches=B values=V span_ms=S
// period_ms=P led=L ambient=A" (V: the first sample's count) and exit
// status 0 when the samples held together (at most 90 values, the same
// count throughout a batch, timestamps rising by the period), 1 otherwise.
// The count may change between batches: the front end switching to another
// operation (the EDA sensor joining PPG) changes its phases.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sensor_stream.h"
#include "vud/vud_msg.h"
#include "vud_tool/channel_client.h"

namespace {

using namespace std::chrono_literals;
using vek::vud_tool::ChannelClient;

constexpr int64_t kMs = 1000000;
constexpr size_t kMaxValues = 90;

using Decoded = vek::e2e::DecodedSample;
using Collected = vek::e2e::SampleCollector;

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 0;
  if (seconds <= 0) {
    std::printf("usage: ppg_ap_client SECONDS\n");
    return 2;
  }
  std::string error;
  std::unique_ptr<ChannelClient> client =
      ChannelClient::Open(vek::vud_tool::ChannelNode(1), &error);
  if (client == nullptr) {
    std::printf("cannot open the channel: %s\n", error.c_str());
    return 1;
  }
  const int32_t ppg = vek::e2e::FindSensor(*client, "PPG Sensor", "TI");
  if (ppg < 0) {
    std::printf("no PPG Sensor\n");
    return 1;
  }
  Collected collected;
  client->SetSampleHandler([&](const vek::vud_tool::SampleBatch& batch) { collected.Add(batch); });
  uint32_t id = 0;
  const vud::VudErr err =
      client->StartSampling(ppg, {.period_ns = 40 * kMs, .max_latency_ns = 200 * kMs}, &id);
  if (err != vud::kErrNone) {
    std::printf("start sampling failed: %d\n", static_cast<int>(err));
    return 1;
  }
  const bool spanned = collected.WaitForSpan(static_cast<uint64_t>(seconds) * 1000 * kMs);
  (void)client->StopSampling(ppg, id);
  const std::vector<Decoded> samples = collected.samples();
  if (!spanned || samples.size() < 2) {
    std::printf("ppg: too few samples (%zu)\n", samples.size());
    return 1;
  }
  bool ok = true;
  const size_t count = samples.front().values.size();
  double led = 0, ambient = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    const Decoded& s = samples[i];
    if (s.values.empty() || s.values.size() > kMaxValues) ok = false;
    if (i > 0 && s.batch == samples[i - 1].batch &&
        s.values.size() != samples[i - 1].values.size()) {
      ok = false;
    }
    if (i > 0 && s.timestamp_ns <= samples[i - 1].timestamp_ns) ok = false;
    // The layout: ambient readings of a phase's amplifiers, then its LED
    // readings; the first amplifier's pair makes the first channel.
    if (s.values.size() >= 4) {
      ambient += s.values[0];
      led += s.values[2];
    }
  }
  const uint64_t span = samples.back().timestamp_ns - samples.front().timestamp_ns;
  const double period_ms = static_cast<double>(span) / (samples.size() - 1) / kMs;
  if (period_ms < 35 || period_ms > 45) ok = false;
  std::printf(
      "ppg: samples=%zu batches=%zu values=%zu span_ms=%llu period_ms=%.1f led=%.0f "
      "ambient=%.0f\n",
      samples.size(), collected.batches(), count, static_cast<unsigned long long>(span / kMs),
      period_ms, led / samples.size(), ambient / samples.size());
  return ok ? 0 : 1;
}
