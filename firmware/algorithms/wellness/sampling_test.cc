/*
 * Feeds synthetic sensor batches through the sampling library's C interface and checks what
 * reaches registered clients. The fixture gives each test a zeroed, started context; a test then
 * registers sinks, pushes streams whose x value is the sample index, and compares what the
 * callbacks stored. Samples and client events land in the sink that the client's user pointer
 * names, while context events and log lines land in file-level vectors that outlive a test and
 * must be cleared before they are compared. Time comes from a counter that moves only when a test
 * advances it. The channel and IMU join tests need no context and call their functions directly.
 */
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "wellness/algo.h"
#include "wellness/sampling.h"

// Receives failed assertions from the C code. It must print to stderr before aborting, because the
// death test matches this text.
extern "C" void __xrb_assert_func(const char* file, int line, const char* expression) {
  std::fprintf(stderr, "assert %s:%d %s\n", file, line, expression);
  std::abort();
}

namespace {

// Fixture setup does not rewind this clock, so a test that advances it leaves the later time to
// tests that follow in the same process.
uint64_t g_ms = 1000;
uint64_t Now() { return g_ms; }

// The client's user pointer refers back to the sink that contains it, so a sink must not move once
// it is registered.
struct Sink {
  algo_client_t client;
  std::vector<algo_accel_sample_t> samples;
  std::vector<uint32_t> events;
};

int OnSamples(sAlgorithmContext*, algo_client_t* c, const void* s, uint32_t n, uint8_t) {
  auto* sink = static_cast<Sink*>(c->user);
  auto* p = static_cast<const algo_accel_sample_t*>(s);
  sink->samples.insert(sink->samples.end(), p, p + n);
  return 0;
}
void OnClientEvent(sAlgorithmContext*, algo_client_t* c, uint32_t e) {
  static_cast<Sink*>(c->user)->events.push_back(e);
}

std::vector<uint32_t> g_events;
void OnEvent(void*, uint32_t id, const void*, size_t) { g_events.push_back(id); }

class SamplingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_events.clear();
    // Eight-byte words give the context suitable alignment. The division rounds down, so two extra
    // words cover the remainder with room to spare: 20 bytes become 2 + 2 = 4 words, or 32 bytes.
    storage_.assign(algo_get_context_byte_size() / 8 + 2, 0);
    ctx_ = reinterpret_cast<sAlgorithmContext*>(storage_.data());
    ASSERT_EQ(algo_init_unsafe(ctx_), 0);
    ASSERT_EQ(algo_set_time_hooks_unsafe(ctx_, Now, Now), 0);
    for (uint32_t id = 0; id < ALGO_NUM_EVENTS; ++id)
      algo_set_event_callback_unsafe(ctx_, id, OnEvent);
    ASSERT_EQ(algo_start_unsafe(ctx_), 0);
    // Drops whatever startup raised, so that tests see only events they cause.
    g_events.clear();
  }
  Sink* NewSink() {
    sinks_.emplace_back(new Sink);
    Sink* s = sinks_.back().get();
    s->client = {OnSamples, OnClientEvent, s};
    return s;
  }
  // Builds samples first to first + n - 1, with the end-of-batch flag on the last one. Stream(7,
  // 6, 10) gives x 7 to 12 at 1070 to 1120 ms, so consecutive calls join without a gap when first
  // continues the count.
  std::vector<algo_accel_sample_t> Stream(uint32_t first, uint32_t n, uint32_t period_ms) {
    std::vector<algo_accel_sample_t> v(n);
    for (uint32_t i = 0; i < n; ++i) {
      v[i] = {ALGO_SAMPLE_WORD(1000 + (first + i) * period_ms, i == n - 1),
              static_cast<int16_t>(first + i), 0, 0, 0};
    }
    return v;
  }

  std::vector<uint64_t> storage_;
  sAlgorithmContext* ctx_ = nullptr;
  // Held by pointer so that growing the vector leaves registered sinks at their addresses.
  std::vector<std::unique_ptr<Sink>> sinks_;
};

TEST_F(SamplingTest, PolledAndPeriodicSamplersDoNotMixAndSlotsAreBounded) {
  // The altimeter service is polled: a periodic sampler is refused.
  EXPECT_EQ(service_register_sampler(ctx_, ALTIMETER, 5), 0);
  EXPECT_EQ(service_register_sampler(ctx_, ALTIMETER, 2), ALGO_ENOTSUP);
  // Four sampler slots per service.
  for (uint32_t n : {0u, 1u, 2u, 9u})
    EXPECT_EQ(service_register_sampler(ctx_, ACCELEROMETER, n), 0);
  // 0, 1, 2 and 9 have filled the slots, so a fifth sampler is refused.
  EXPECT_EQ(service_register_sampler(ctx_, ACCELEROMETER, 10), ALGO_ENOMEM);
  // Three client slots per sampler.
  Sink* a = NewSink();
  Sink* b = NewSink();
  Sink* c = NewSink();
  Sink* d = NewSink();
  EXPECT_EQ(sampler_register_client(ctx_, 15, &a->client), 0);
  EXPECT_EQ(sampler_register_client(ctx_, 15, &b->client), 0);
  EXPECT_EQ(sampler_register_client(ctx_, 15, &c->client), 0);
  EXPECT_EQ(sampler_register_client(ctx_, 15, &d->client), ALGO_ENOMEM);
  // Polling a periodic sampler is not supported; a registered polled one
  // asks its service once.
  EXPECT_EQ(sampler_poll(ctx_, 15, &a->client), ALGO_ENOTSUP);
  // A polled sampler also refuses a client that has not registered with it.
  EXPECT_EQ(sampler_poll(ctx_, 13, &a->client), ALGO_EACCES);
  EXPECT_EQ(sampler_register_client(ctx_, 13, &a->client), 0);
  g_events.clear();
  // The second poll succeeds too but adds no event, so 51 appears once for both.
  EXPECT_EQ(sampler_poll(ctx_, 13, &a->client), 0);
  EXPECT_EQ(sampler_poll(ctx_, 13, &a->client), 0);
  EXPECT_EQ(g_events, std::vector<uint32_t>{51});
}

TEST_F(SamplingTest, ServiceAsksTheLowestRateEverySamplerAccepts) {
  Sink* a = NewSink();
  Sink* b = NewSink();
  // The trailing lists are the rates each sampler accepts. They share 100 and 200, so 100 wins;
  // with only the first sampler left, 20 becomes the lowest.
  ASSERT_EQ(sampler_register_client(ctx_, 0, &a->client), 0);  // 20, 100, 200
  ASSERT_EQ(sampler_register_client(ctx_, 1, &b->client), 0);  // 100, 200, 400
  ASSERT_EQ(algo_process_tick_unsafe(ctx_, 1000), 0);
  uint8_t hz = 0;
  ASSERT_EQ(algo_get_input_frequency_request_hz(ctx_, ACCELEROMETER, &hz), 0);
  EXPECT_EQ(hz, HZ_100);
  g_events.clear();
  ASSERT_EQ(sampler_deregister_client(ctx_, 1, &b->client), 0);
  ASSERT_EQ(algo_get_input_frequency_request_hz(ctx_, ACCELEROMETER, &hz), 0);
  EXPECT_EQ(hz, HZ_100);  // published at the next tick
  g_ms += 1000;
  ASSERT_EQ(algo_process_tick_unsafe(ctx_, 1000), 0);
  ASSERT_EQ(algo_get_input_frequency_request_hz(ctx_, ACCELEROMETER, &hz), 0);
  EXPECT_EQ(hz, HZ_20);
  EXPECT_EQ(g_events, std::vector<uint32_t>{42});
}

TEST_F(SamplingTest, DecimatorKeepsItsPhaseAcrossBatches) {
  // A 100 Hz stream into the 25 Hz IMU-accelerometer decimator.
  Sink* a = NewSink();
  ASSERT_EQ(sampler_register_client(ctx_, 9, &a->client), 0);
  for (uint32_t first : {0u, 7u, 13u}) {
    // Lengths 7, 6 and 6 cover indices 0 to 18 and are not multiples of four, so batch edges fall
    // inside a decimation cycle.
    auto s = Stream(first, first == 0 ? 7 : 6, 10);
    ASSERT_EQ(
        algo_process_imu_accel_data_unsafe(ctx_, s.data(), static_cast<uint32_t>(s.size()), HZ_100),
        0);
  }
  std::vector<int> got;
  for (auto& s : a->samples) got.push_back(s.x);
  // Every fourth index survives across the joins. A phase restarted per batch would give 0, 4, 7,
  // 11, 13, 17 instead.
  EXPECT_EQ(got, (std::vector<int>{0, 4, 8, 12, 16}));
  EXPECT_EQ(a->events, std::vector<uint32_t>{SAMPLER_EVENT_RESET});
}

TEST_F(SamplingTest, AccelerometerSmoothingHalvesTowardsThePreviousValue) {
  Sink* a = NewSink();
  ASSERT_EQ(sampler_register_client(ctx_, 2, &a->client), 0);
  auto s = Stream(0, 3, 10);
  s[0].x = 100;
  s[1].x = 0;
  s[2].x = 0;
  ASSERT_EQ(algo_process_accel_data_unsafe(ctx_, s.data(), 3, HZ_100), 0);
  ASSERT_EQ(a->samples.size(), 3u);
  // The first sample passes unchanged and seeds the filter; then (100 + 0) / 2 = 50 and (50 + 0) /
  // 2 = 25.
  EXPECT_EQ(a->samples[0].x, 100);
  EXPECT_EQ(a->samples[1].x, 50);
  EXPECT_EQ(a->samples[2].x, 25);
}

TEST_F(SamplingTest, TimedSamplerEmitsOneSampleEvery50Ms) {
  Sink* a = NewSink();
  ASSERT_EQ(sampler_register_client(ctx_, 0, &a->client), 0);
  for (uint32_t b = 0; b < 8; ++b) {
    auto s = Stream(b * 25, 25, 10);
    ASSERT_EQ(algo_process_accel_data_unsafe(ctx_, s.data(), 25, HZ_100), 0);
  }
  // 200 samples at 100 Hz: 2 s of timestamps, 40 outputs (the first batch
  // resynchronises on its first sample).
  EXPECT_NEAR(static_cast<double>(a->samples.size()), 40.0, 1.0);
  // Output times fall on the 50 ms grid within one input period.
  for (size_t i = 1; i < a->samples.size(); ++i) {
    // The shift removes the flag in the low bit and leaves milliseconds. Inputs are 10 ms apart,
    // so an output may miss its 50 ms mark by that much either way.
    uint64_t gap = (a->samples[i].word >> 1) - (a->samples[i - 1].word >> 1);
    EXPECT_GE(gap, 40u) << i;
    EXPECT_LE(gap, 60u) << i;
  }
}

std::vector<std::string> g_logs;
void LogHook(int, const char* tag, const char* format, va_list args) {
  char line[160];
  std::vsnprintf(line, sizeof line, format, args);
  g_logs.push_back(std::string(tag) + " " + line);
}

TEST_F(SamplingTest, MeasuredPeriodEveryFiveSecondsWarnsOutsideTenPercent) {
  g_logs.clear();
  // Enabling fails until a hook is installed, so the order of these calls matters.
  EXPECT_EQ(algo_enable_console_logging_unsafe(ctx_, 20, 1), ALGO_ENOTSUP);
  ASSERT_EQ(algo_set_console_logging_hook_unsafe(ctx_, LogHook), 0);
  ASSERT_EQ(algo_enable_console_logging_unsafe(ctx_, 20, 1), 0);
  EXPECT_EQ(algo_enable_console_logging_unsafe(ctx_, 45, 1), ALGO_EINVAL);
  Sink* a = NewSink();
  ASSERT_EQ(sampler_register_client(ctx_, 2, &a->client), 0);
  // Samples 12 ms apart but labelled 100 Hz: 20 % slow.
  for (uint32_t b = 0; b < 30; ++b) {
    auto s = Stream(b * 25, 25, 10);
    for (uint32_t i = 0; i < 25; ++i) {
      // 750 samples at 12 ms span about 9 s, which completes one five-second measurement but not
      // two, hence a single log line.
      s[i].word = ALGO_SAMPLE_WORD(1000 + (b * 25 + i) * 12, i == 24);
    }
    ASSERT_EQ(algo_process_accel_data_unsafe(ctx_, s.data(), 25, HZ_100), 0);
  }
  ASSERT_EQ(g_logs.size(), 1u);
  EXPECT_EQ(g_logs[0], "[Accel] measured sample period 12000 us, nominal 10000 us");
}

TEST(WellnessClientsTest, HeartRateChannelRequirement) {
  EXPECT_EQ(hr_preprocessor_channel_requirement(1ull << 11), 3u);
  // 31 contains the two low bits of 3, so adding bit 22 widens the requirement rather than
  // replacing it.
  EXPECT_EQ(hr_preprocessor_channel_requirement((1ull << 11) | (1ull << 22)), 31u);
  EXPECT_EQ(hr_preprocessor_channel_requirement(1ull << 12), 3u);
  EXPECT_EQ(hr_preprocessor_channel_requirement(0), 0u);
}

using SamplingDeathTest = SamplingTest;

TEST_F(SamplingDeathTest, EmptyBatchAsserts) {
  algo_accel_sample_t s{};
  // The statement runs in a child process, so the abort does not end the test run. The pointer is
  // valid, which leaves the zero count as the only trigger.
  EXPECT_DEATH(algo_process_accel_data_unsafe(ctx_, &s, 0, HZ_100),
               "assert <no data>:[0-9]+ num_samps > 0");
}

}  // namespace

#include "wellness/imu_preprocessor.h"

namespace {

void CollectImu(void* user, const imu_sample_t* s) {
  static_cast<std::vector<uint64_t>*>(user)->push_back(s->time_ms);
}

TEST(WellnessImuTest, SkewedHeadIsDroppedBeforeJoining) {
  imu_preprocessor_t p;
  std::vector<uint64_t> joined;
  imu_preprocessor_init(&p, CollectImu, &joined);
  auto at = [](uint64_t ms) { return algo_accel_sample_t{ALGO_SAMPLE_WORD(ms, 0), 1, 2, 3, 4}; };
  algo_accel_sample_t a[2] = {at(0), at(40)}, g[2] = {at(20), at(60)}, q[1] = {at(45)};
  imu_preprocessor_push(&p, 0, a, 2);
  imu_preprocessor_push(&p, 1, g, 2);
  // Two streams alone produce nothing; a join needs a sample from all three.
  EXPECT_TRUE(joined.empty());
  imu_preprocessor_push(&p, 2, q, 1);
  // 0 ms is dropped (45 - 0 > 39); then 20, 40 and 45 join at 20 ms.
  EXPECT_EQ(joined, std::vector<uint64_t>{20});
  EXPECT_EQ(p.dropped, 1u);
}

}  // namespace
