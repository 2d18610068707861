// ecg_ap_client: an application-processor program that reads the front
// end's ECG samples. It opens the sensor framework's first link channel
// ("/dev/pellak"), finds "ECG Sensor" by name, asks for a sample every 4 ms
// for a number of seconds of the MCU's time, and checks every sample itself:
// five values (raw, filtered, attribute bits, AC lead amplitude, checksum),
// the checksum being the CRC-8 (polynomial 0x31, initial value 0xFF, most
// significant bit first) of the four values before it, each as the
// big-endian bytes of its float.
//
// Usage: ecg_ap_client SECONDS
// Output: one line "ecg: samples=N batches=B crc_ok=C crc_bad=D
// period_us=P gaps=G" and exit status 0 when every sample held together
// (five values, a matching checksum, timestamps one 4 ms period apart
// after the first half second, sample indices counting up), 1 otherwise.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
constexpr int64_t kPeriodNs = 4 * kMs;

// CRC-8, polynomial 0x31, initial value 0xFF, MSB first, no final XOR.
uint8_t Crc8(const uint8_t* data, size_t size) {
  uint8_t crc = 0xFF;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x80) != 0 ? static_cast<uint8_t>((crc << 1) ^ 0x31)
                              : static_cast<uint8_t>(crc << 1);
    }
  }
  return crc;
}

// The checksum a sample must carry: over its values before the last one.
uint8_t ExpectedChecksum(const std::vector<float>& values) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < values.size(); ++i) {
    uint32_t word = 0;
    std::memcpy(&word, &values[i], sizeof(word));
    for (int shift = 24; shift >= 0; shift -= 8)
      bytes.push_back(static_cast<uint8_t>(word >> shift));
  }
  return Crc8(bytes.data(), bytes.size());
}

using Decoded = vek::e2e::DecodedSample;
using Collected = vek::e2e::SampleCollector;

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 0;
  if (seconds <= 0) {
    std::printf("usage: ecg_ap_client SECONDS\n");
    return 2;
  }
  std::string error;
  std::unique_ptr<ChannelClient> client =
      ChannelClient::Open(vek::vud_tool::ChannelNode(1), &error);
  if (client == nullptr) {
    std::printf("cannot open the channel: %s\n", error.c_str());
    return 1;
  }
  const int32_t ecg = vek::e2e::FindSensor(*client, "ECG Sensor", "TI");
  if (ecg < 0) {
    std::printf("no ECG Sensor\n");
    return 1;
  }
  Collected collected;
  client->SetSampleHandler([&](const vek::vud_tool::SampleBatch& batch) { collected.Add(batch); });
  uint32_t id = 0;
  const vud::VudErr err =
      client->StartSampling(ecg, {.period_ns = kPeriodNs, .max_latency_ns = 40 * kMs}, &id);
  if (err != vud::kErrNone) {
    std::printf("start sampling failed: %d\n", static_cast<int>(err));
    return 1;
  }
  // The first half second is the start (the first batches settle).
  const bool spanned =
      collected.WaitForSpan(static_cast<uint64_t>(seconds) * 1000 * kMs + 500 * kMs);
  (void)client->StopSampling(ecg, id);
  const std::vector<Decoded> all = collected.samples();
  if (!spanned || all.size() < 2) {
    std::printf("ecg: too few samples (%zu)\n", all.size());
    return 1;
  }
  bool ok = true;
  size_t crc_ok = 0, crc_bad = 0, gaps = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    const Decoded& s = all[i];
    if (s.values.size() != 5) {
      ok = false;
      continue;
    }
    if (static_cast<float>(ExpectedChecksum(s.values)) == s.values[4]) {
      ++crc_ok;
    } else {
      ++crc_bad;
      ok = false;
    }
    if (i == 0 || all[i - 1].values.size() != 5) continue;
    if (s.timestamp_ns <= all[i - 1].timestamp_ns) ok = false;
    // Sample indices (the attribute's low 16 bits) count up by one.
    const uint32_t index = static_cast<uint32_t>(s.values[2]) & 0xFFFF;
    const uint32_t previous = static_cast<uint32_t>(all[i - 1].values[2]) & 0xFFFF;
    if (index != ((previous + 1) & 0xFFFF)) ok = false;
    // After the start, one period apart (within 1 %: the link maps the
    // MCU's clock onto the application processor's).
    const int64_t delta = static_cast<int64_t>(s.timestamp_ns - all[i - 1].timestamp_ns);
    if (s.timestamp_ns - all.front().timestamp_ns > 500 * kMs &&
        std::llabs(delta - kPeriodNs) > kPeriodNs / 100) {
      ++gaps;
      ok = false;
    }
  }
  const uint64_t span = all.back().timestamp_ns - all.front().timestamp_ns;
  const double period_us = static_cast<double>(span) / static_cast<double>(all.size() - 1) / 1000.0;
  std::printf("ecg: samples=%zu batches=%zu crc_ok=%zu crc_bad=%zu period_us=%.0f gaps=%zu\n",
              all.size(), collected.batches(), crc_ok, crc_bad, period_us, gaps);
  return ok ? 0 : 1;
}
