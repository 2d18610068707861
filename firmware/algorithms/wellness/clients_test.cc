/*
 * Drives the wellness library through its C entry points on a fake clock and checks what its
 * clients, samplers and settings queue do with the data. The ClientsTest fixture builds a started
 * context for each test, which then registers an algorithm, feeds a setting and batches of
 * samples, and reads back requests, counters or recorded callbacks. Recording callbacks write to
 * globals, so a test that uses them empties them first. For photocurrent data the order matters: a
 * consumer registers, a setting arrives, then samples with rising times. The later tests provoke
 * fatal checks in child processes and match the text printed by the assert handler defined here.
 */
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "wellness/algo.h"
#include "wellness/clients.h"
#include "wellness/hrv_features.h"
#include "wellness/sampling.h"
#include "wellness_internal.h"

// The death tests match this exact layout, for example "assert <no data>:[0-9]+ num_samps > 0", so
// a change to the format string breaks them. The abort is what ends the child process; returning
// would let the library run on past a failed condition.
extern "C" void __xrb_assert_func(const char* file, int line, const char* expression) {
  std::fprintf(stderr, "assert %s:%d %s\n", file, line, expression);
  std::abort();
}

namespace {

// Shared by the tests through Now, which serves as both time hooks. Time moves only when a test
// moves it, so expected timestamps are exact.
uint64_t g_ms = 1000;
uint64_t Now() { return g_ms; }

class ClientsTest : public ::testing::Test {
 protected:
  // The context is opaque in size, so it lives in a vector of 64-bit words, which gives 8-byte
  // alignment. Dividing by 8 can drop up to 7 bytes, and the two added words more than cover that.
  // The order is init, then time hooks, then start.
  void SetUp() override {
    g_ms = 1000;
    storage_.assign(algo_get_context_byte_size() / 8 + 2, 0);
    ctx_ = reinterpret_cast<sAlgorithmContext*>(storage_.data());
    ASSERT_EQ(algo_init_unsafe(ctx_), 0);
    ASSERT_EQ(algo_set_time_hooks_unsafe(ctx_, Now, Now), 0);
    ASSERT_EQ(algo_start_unsafe(ctx_), 0);
  }
  // The clock moves before the tick, so the library sees a time that agrees with the period of
  // 1000 ms it is given. That period is one of the two that the tick accepts, the other being 100.
  void Tick() {
    g_ms += 1000;
    ASSERT_EQ(algo_process_tick_unsafe(ctx_, 1000), 0);
  }
  // Folds the per-channel answers into one mask with bit n for channel n, so a request for
  // channels 0 and 1 reads as 0x3. Channels 0 to 7 are asked, which would also expose a request
  // beyond the five that the tests expect.
  uint32_t PublishedChannels(uint32_t sensor) {
    uint32_t mask = 0;
    for (uint32_t ch = 0; ch < 8; ++ch) {
      if (algo_is_input_channel_requested(ctx_, sensor, ch)) mask |= 1u << ch;
    }
    return mask;
  }
  // Two settings made here differ in nothing but their time, so any channel change seen by a test
  // comes from an edit the test made itself.
  static algo_measurement_setting_t Setting(uint64_t t) {
    algo_measurement_setting_t s{};
    s.time_ms = t;
    for (int i = 0; i < ALGO_PPG_CHANNELS; ++i) {
      s.channel[i] = {100u + i, 2, 1};
      s.enabled[i] = 1;
    }
    return s;
  }
  // Builds n evenly spaced samples and marks the last one in its word. Ppg(2000, 5, 40) gives
  // 2000, 2040, 2080, 2120 and 2160, with the flag on 2160.
  static std::vector<algo_ppg_sample_t> Ppg(uint64_t first_ms, uint32_t n, uint32_t period_ms) {
    std::vector<algo_ppg_sample_t> v(n);
    for (uint32_t i = 0; i < n; ++i) {
      v[i] = {ALGO_SAMPLE_WORD(first_ms + i * period_ms, i == n - 1), {1, 2, 3, 4, 5}, 0};
    }
    return v;
  }

  // Owns the memory that ctx_ points into, so it must not be resized after SetUp.
  std::vector<uint64_t> storage_;
  sAlgorithmContext* ctx_ = nullptr;
};

TEST_F(ClientsTest, HeartRatePreprocessorAsksChannelsOfItsAlgorithms) {
  // An algorithm this client does not serve is refused, and the refusal leaves nothing behind: the
  // mask after the next registration is that of algorithm 11 alone.
  EXPECT_EQ(generic_client_register_algorithm(ctx_, CLIENT_HR_PREPROCESSOR, 15), ALGO_ENOTSUP);
  ASSERT_EQ(generic_client_register_algorithm(ctx_, CLIENT_HR_PREPROCESSOR, 11), 0);
  Tick();
  EXPECT_EQ(PublishedChannels(PHOTOCURRENT), 0x3u);
  ASSERT_EQ(generic_client_register_algorithm(ctx_, CLIENT_HR_PREPROCESSOR, 22), 0);
  Tick();
  // The published mask is the union over the registered algorithms: 22 widens it from 0x3 to 0x1F,
  // and its leaving must narrow it back to 0x3 while 11 is still there.
  EXPECT_EQ(PublishedChannels(PHOTOCURRENT), 0x1Fu);
  ASSERT_EQ(generic_client_deregister_algorithm(ctx_, CLIENT_HR_PREPROCESSOR, 22), 0);
  Tick();
  EXPECT_EQ(PublishedChannels(PHOTOCURRENT), 0x3u);
  uint8_t hz = 0;
  ASSERT_EQ(algo_get_input_frequency_request_hz(ctx_, PHOTOCURRENT, &hz), 0);
  EXPECT_EQ(hz, HZ_25);
  ASSERT_EQ(algo_get_input_frequency_request_hz(ctx_, ACCELEROMETER, &hz), 0);
  EXPECT_EQ(hz, HZ_100);
  // The last algorithm leaving switches both streams off.
  ASSERT_EQ(generic_client_deregister_algorithm(ctx_, CLIENT_HR_PREPROCESSOR, 11), 0);
  Tick();
  EXPECT_EQ(PublishedChannels(PHOTOCURRENT), 0u);
  ASSERT_EQ(algo_get_input_frequency_request_hz(ctx_, PHOTOCURRENT, &hz), 0);
  EXPECT_EQ(hz, HZ_0);
}

TEST_F(ClientsTest, ChangedChannelFlagsGoWithTheNextPpgBatchOnly) {
  ASSERT_EQ(generic_client_register_algorithm(ctx_, CLIENT_HR_PREPROCESSOR, 11), 0);
  auto batch = Ppg(2000, 5, 40);
  // No setting yet: the batch is dropped before the samplers.
  ASSERT_EQ(algo_process_photocurrent_data_unsafe(ctx_, batch.data(), 5, HZ_25), 0);
  // Points at live state inside the context, so the same pointer shows the new counters and flags
  // after each later call.
  const hr_preprocessor_state_t* h = algo_get_hr_preprocessor(ctx_);
  EXPECT_EQ(h->ppg_batches, 0u);

  algo_measurement_setting_t s = Setting(1500);
  ASSERT_EQ(algo_process_optical_settings_unsafe(ctx_, &s), 0);
  // The same times can be sent again because the dropped batch never became part of the sampler's
  // time history.
  ASSERT_EQ(algo_process_photocurrent_data_unsafe(ctx_, batch.data(), 5, HZ_25), 0);
  EXPECT_EQ(h->ppg_batches, 1u);
  EXPECT_EQ(std::vector<uint8_t>(h->last_changed, h->last_changed + 5),
            (std::vector<uint8_t>{1, 1, 1, 1, 1}));  // every channel came on

  // 2300 lies after the last sample delivered (2160) and before the next one (2400), so the
  // setting is in order and covers the whole next batch. Only channel 3 differs from the setting
  // before it.
  s.time_ms = 2300;
  s.channel[3].drive += 1;
  ASSERT_EQ(algo_process_optical_settings_unsafe(ctx_, &s), 0);
  batch = Ppg(2400, 5, 40);
  ASSERT_EQ(algo_process_photocurrent_data_unsafe(ctx_, batch.data(), 5, HZ_25), 0);
  EXPECT_EQ(std::vector<uint8_t>(h->last_changed, h->last_changed + 5),
            (std::vector<uint8_t>{0, 0, 0, 1, 0}));
  // No setting came in between, so the flags must fall back to zero; a flag that stayed set would
  // report the same change twice.
  batch = Ppg(2600, 5, 40);
  ASSERT_EQ(algo_process_photocurrent_data_unsafe(ctx_, batch.data(), 5, HZ_25), 0);
  EXPECT_EQ(std::vector<uint8_t>(h->last_changed, h->last_changed + 5),
            (std::vector<uint8_t>(5, 0)));
}

// Calls the comparison directly, without the samplers. Switching on or off counts as a change even
// with an equal drive, a channel off in both settings does not, and a channel on in both counts
// only if its drive differs.
TEST_F(ClientsTest, ChannelChangeRules) {
  struct Case {
    uint8_t was_on, now_on;
    uint32_t drive_delta;
    uint8_t changed;
  } cases[] = {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 5, 1}, {1, 0, 0, 1}, {1, 1, 0, 0}, {1, 1, 1, 1}};
  for (const Case& c : cases) {
    algo_measurement_setting_t a = Setting(0), b = Setting(1);
    a.enabled[0] = c.was_on;
    b.enabled[0] = c.now_on;
    b.channel[0].drive += c.drive_delta;
    // Left uninitialised, so the function has to write an entry for the unchanged cases as well.
    // Channel 0 is the one varied and checked.
    uint8_t changed[ALGO_PPG_CHANNELS];
    hr_preprocessor_changed_channels(&a, &b, changed);
    EXPECT_EQ(changed[0], c.changed) << int(c.was_on) << int(c.now_on) << c.drive_delta;
  }
}

TEST_F(ClientsTest, LaterPpgClientReceivesThePublishedSetting) {
  EXPECT_EQ(generic_client_register_algorithm(ctx_, CLIENT_PPG_GENERIC, 19), 0);
  Tick();
  // 27 is binary 11011, that is channels 0, 1, 3 and 4.
  EXPECT_EQ(PublishedChannels(PHOTOCURRENT), 27u);
  algo_measurement_setting_t s = Setting(1500);
  ASSERT_EQ(algo_process_optical_settings_unsafe(ctx_, &s), 0);
  auto batch = Ppg(2000, 4, 40);
  ASSERT_EQ(algo_process_photocurrent_data_unsafe(ctx_, batch.data(), 4, HZ_25), 0);
  EXPECT_EQ(algo_get_client(ctx_, CLIENT_PPG_GENERIC)->samples_seen, 4u);
  // The heart-rate client joins afterwards and is handed the setting in force.
  ASSERT_EQ(generic_client_register_algorithm(ctx_, CLIENT_HR_PREPROCESSOR, 12), 0);
  // No setting was sent since the registration, so the flag can only come from the setting stored
  // earlier.
  EXPECT_EQ(algo_get_hr_preprocessor(ctx_)->have_received_setting, 1);
  // 100 Hz photocurrent reaches the generic PPG client decimated to 25 Hz.
  batch = Ppg(3000, 8, 10);
  ASSERT_EQ(algo_process_photocurrent_data_unsafe(ctx_, batch.data(), 8, HZ_100), 0);
  // Eight samples 10 ms apart shrink by 100/25 = 4 to two, which added to the four already counted
  // make six.
  EXPECT_EQ(algo_get_client(ctx_, CLIENT_PPG_GENERIC)->samples_seen, 6u);
}

// Records what a photocurrent sampler hands on: sample times, 'S' + time for
// a setting, 'R' for a reset.
std::vector<std::string> g_seen;
// The time sits above the lowest bit of the word, so the shift drops the last-sample flag before
// the time is recorded.
int SeenSamples(sAlgorithmContext*, algo_client_t*, const void* p, uint32_t n, uint8_t) {
  auto* s = static_cast<const algo_ppg_sample_t*>(p);
  for (uint32_t i = 0; i < n; ++i) g_seen.push_back(std::to_string(s[i].word >> 1));
  return 0;
}
void SeenEvent(sAlgorithmContext*, algo_client_t*, uint32_t) { g_seen.push_back("R"); }
int SeenSetting(sAlgorithmContext*, algo_client_t*, const void* p, uint8_t) {
  g_seen.push_back("S" +
                   std::to_string(static_cast<const algo_measurement_setting_t*>(p)->time_ms));
  return 0;
}

// The sink is registered straight on sampler 3, so the record shows the exact order in which
// settings and samples leave the sampler, with no client logic in between.
TEST_F(ClientsTest, PhotocurrentBatchIsCutWhereANewSettingApplies) {
  g_seen.clear();
  algo_client_t sink = {SeenSamples, SeenEvent, nullptr, SeenSetting};
  // Nothing consumes the stream yet: the setting is refused.
  algo_measurement_setting_t s = Setting(1000);
  EXPECT_EQ(algo_process_optical_settings_unsafe(ctx_, &s), ALGO_EBUSY);
  ASSERT_EQ(sampler_register_client(ctx_, 3, &sink), 0);
  ASSERT_EQ(algo_process_optical_settings_unsafe(ctx_, &s), 0);
  // Both settings are queued before any sample arrives, yet S1130 must come out after 1120 and
  // before 1160. A setting is therefore handed on when the samples reach its time, not when it is
  // received.
  s = Setting(1130);  // between samples 3 (1120) and 4 (1160)
  ASSERT_EQ(algo_process_optical_settings_unsafe(ctx_, &s), 0);
  auto batch = Ppg(1040, 6, 40);
  ASSERT_EQ(algo_process_photocurrent_data_unsafe(ctx_, batch.data(), 6, HZ_25), 0);
  EXPECT_EQ(g_seen, (std::vector<std::string>{"S1000", "1040", "1080", "1120", "S1130", "1160",
                                              "1200", "1240"}));
  // A setting older than the last sample breaks the history (-22) and is
  // then the only one; a sample at its own time is not valid under it.
  g_seen.clear();
  // The last sample handed on was 1240, so 1200 is too late to apply to the past. The record was
  // cleared before this call, so a reset caused by either of the next two calls is captured.
  s = Setting(1200);
  EXPECT_EQ(algo_process_optical_settings_unsafe(ctx_, &s), ALGO_EINVAL);
  batch = Ppg(1200, 2, 40);
  ASSERT_EQ(algo_process_photocurrent_data_unsafe(ctx_, batch.data(), 2, HZ_25), 0);
  EXPECT_EQ(g_seen, (std::vector<std::string>{"R", "S1200", "1240"}));
}

// Fills the ring with rising times and then adds one more. The extra setting returns an error but
// is not lost: the old history is discarded and the new setting becomes the sole entry.
TEST(SettingsQueueTest, RingOfFiftyLosesFaithWhenFull) {
  static settings_queue_t q;
  settings_queue_start(&q);
  // The lock is held to the end of the test because both the setting and the timestamp calls
  // require it.
  settings_queue_lock(&q);
  algo_measurement_setting_t s{};
  for (int i = 0; i < ALGO_SETTINGS_RING; ++i) {
    s.time_ms = 100 + i;
    ASSERT_EQ(settings_queue_process_setting(&q, &s), 0) << i;
  }
  s.time_ms = 1000;
  EXPECT_EQ(settings_queue_process_setting(&q, &s), ALGO_EINVAL);
  int changed = 0;
  // 1001 is later than the surviving setting at 1000, so that setting takes effect and is reported
  // as a change.
  EXPECT_EQ(settings_queue_process_sample_timestamp(&q, 1001, &changed), 0);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(q.ring[q.read].time_ms, 1000u);
  // Timestamps must rise strictly: repeating 1001 is an ordinary error return, not a fatal check.
  EXPECT_EQ(settings_queue_process_sample_timestamp(&q, 1001, &changed), ALGO_EINVAL);
}

// The lock and use checks of the settings history are fatal.
TEST(SettingsQueueTest, LockAndUseChecksAreFatal) {
  static settings_queue_t q;
  settings_queue_start(&q);
  algo_measurement_setting_t s{};
  s.time_ms = 100;
  int changed = 0;
  // EXPECT_DEATH runs its statement in a child process, so q is unchanged here afterwards. That is
  // why one queue can serve the whole sequence: it is still started and unlocked when the real
  // lock is taken below. In this case the queue was started, so it is the lock half of the
  // condition that fails.
  EXPECT_DEATH(settings_queue_process_setting(&q, &s),
               "self->state.was_started && self->state.is_locked");
  EXPECT_DEATH(settings_queue_unlock(&q), "assert <no data>:[0-9]+ self->state.is_locked");
  settings_queue_lock(&q);
  // The lock does not nest; taking it twice is fatal.
  EXPECT_DEATH(settings_queue_lock(&q), "!self->state.is_locked");
  // The queue is locked by now, so the lack of a setting is the one condition left to fail. After
  // a setting at 100, the same call with time 200 succeeds.
  EXPECT_DEATH(settings_queue_process_sample_timestamp(&q, 200, &changed),
               "self->state.have_received_settings");
  ASSERT_EQ(settings_queue_process_setting(&q, &s), 0);
  EXPECT_EQ(settings_queue_process_sample_timestamp(&q, 200, &changed), 0);
  settings_queue_unlock(&q);
  EXPECT_DEATH(settings_queue_process_sample_timestamp(&q, 300, &changed),
               "self->state.was_started && self->state.is_locked");
}

// Points at a vector owned by the running test, and null means that lines are thrown away.
std::vector<std::string>* g_lines = nullptr;
// Formats at once because the argument list is valid only during the call. vsnprintf bounds the
// write, so a line longer than 159 characters is cut.
void RecordLine(int, const char*, const char* format, va_list args) {
  char line[160];
  std::vsnprintf(line, sizeof line, format, args);
  if (g_lines) g_lines->push_back(line);
}

// A photocurrent sample out of order resets the samplers: the heart-rate
// pre-processor says so and restarts its synchroniser; log_context then
// dumps the synchronisation buffers.
TEST_F(ClientsTest, SamplerResetIsLoggedAndTheContextDumped) {
  std::vector<std::string> lines;
  g_lines = &lines;
  ASSERT_EQ(algo_set_console_logging_hook_unsafe(ctx_, RecordLine), 0);
  ASSERT_EQ(algo_enable_console_logging_unsafe(ctx_, 11, 1), 0);
  ASSERT_EQ(generic_client_register_algorithm(ctx_, CLIENT_HR_PREPROCESSOR, 11), 0);
  algo_measurement_setting_t s = Setting(1500);
  ASSERT_EQ(algo_process_optical_settings_unsafe(ctx_, &s), 0);
  auto batch = Ppg(2000, 5, 40);
  ASSERT_EQ(algo_process_photocurrent_data_unsafe(ctx_, batch.data(), 5, HZ_25), 0);
  // Normal traffic logs nothing, so the single line expected later belongs to the reset alone.
  EXPECT_TRUE(lines.empty());
  // The previous batch ended at 2160, so its first sample at 1900 steps back in time.
  batch = Ppg(1900, 5, 40);  // earlier than the last sample
  ASSERT_EQ(algo_process_photocurrent_data_unsafe(ctx_, batch.data(), 5, HZ_25), 0);
  ASSERT_EQ(lines, (std::vector<std::string>{"Sampler reset. Resetting synchronizer."}));
  lines.clear();
  log_context(ctx_);
  // Three buffers give six lines each, at indexes 0 to 5, 6 to 11 and 12 to 17, and seven more
  // lines follow. Index 18 is thus the first after the buffers and 24 the last of all.
  ASSERT_EQ(lines.size(), 3u * 6 + 7);
  EXPECT_EQ(lines[0], "Sync Buffer ID: 0\n");
  EXPECT_EQ(lines[1], "\thrmLastTime: 0\n");
  EXPECT_EQ(lines[6], "Sync Buffer ID: 1\n");
  EXPECT_EQ(lines[18], "hrmDataWrPtr points to Sync buffer #: 0\n");
  // The batch's later samples brought the setting back.
  EXPECT_EQ(lines[24], "data_logging: 1\n");
  // The vector is local to this test, so the pointer must not outlive it.
  g_lines = nullptr;
}

TEST_F(ClientsTest, ImuClientJoinsStreamsAndDropsSkewedHeads) {
  ASSERT_EQ(generic_client_register_algorithm(ctx_, CLIENT_IMU_PREPROCESSOR, 16), 0);
  // The payload is the same for each sample, so the time is what decides which samples are joined.
  auto one = [](uint64_t t) {
    algo_accel_sample_t s{ALGO_SAMPLE_WORD(t, 1), 1, 2, 3, 4};
    return s;
  };
  algo_accel_sample_t a[2] = {one(0 + 1000), one(40 + 1000)};
  algo_accel_sample_t g[2] = {one(20 + 1000), one(60 + 1000)};
  algo_accel_sample_t q[2] = {one(45 + 1000), one(85 + 1000)};
  // Times are 1000 and 1040 for the accelerometer, 1020 and 1060 for the gyroscope, 1045 and 1085
  // for the quaternion. A joined sample needs one from each stream, so nothing can be complete
  // before the third call. Joining 1040, 1020 and 1045 uses up the accelerometer samples, which
  // leaves no second set.
  ASSERT_EQ(algo_process_imu_accel_data_unsafe(ctx_, a, 2, HZ_25), 0);
  ASSERT_EQ(algo_process_imu_gyro_data_unsafe(ctx_, g, 2, HZ_25), 0);
  ASSERT_EQ(algo_process_imu_quaternion_data_unsafe(ctx_, q, 2, HZ_25), 0);
  // 0 ms is dropped (45 ms is more than 39 ms later); 40, 20 and 45 make one sample.
  EXPECT_EQ(ctx_->imu.dropped, 1u);
  EXPECT_EQ(ctx_->imu_samples, 1u);
}

TEST_F(ClientsTest, AltimeterClientPollsEachSecondWhileNeeded) {
  ASSERT_EQ(generic_client_register_algorithm(ctx_, CLIENT_ALTIM_1HZ_POLLED, 1), 0);
  Tick();
  uint8_t hz = 0;
  ASSERT_EQ(algo_get_input_frequency_request_hz(ctx_, ALTIMETER, &hz), 0);
  EXPECT_EQ(hz, HZ_ONCE);
  // Stamped with the current fake time, 2000 after the single tick, so it answers the request just
  // published.
  algo_accel_sample_t p{ALGO_SAMPLE_WORD(g_ms, 1), 7, 8, 9, 0};
  ASSERT_EQ(algo_process_altim_data_unsafe(ctx_, &p, 1, HZ_ONCE), 0);
  EXPECT_EQ(ctx_->altim_has_held, 1);
  EXPECT_EQ(ctx_->altim_held.x, 7);
  ASSERT_EQ(generic_client_deregister_algorithm(ctx_, CLIENT_ALTIM_1HZ_POLLED, 1), 0);
  // The held sample goes when the last algorithm leaves, so a later registration cannot start from
  // an old reading.
  EXPECT_EQ(ctx_->altim_has_held, 0);
}

TEST_F(ClientsTest, Accel100HzClientFeedsTheMimicClock) {
  ASSERT_EQ(generic_client_register_algorithm(ctx_, CLIENT_ACCEL_100HZ, 35), 0);
  Tick();
  std::vector<algo_accel_sample_t> v(4);
  // The tick moved the clock to 2000, so the samples are at 2000, 2010, 2020 and 2030 ms.
  for (uint32_t i = 0; i < 4; ++i) v[i] = {ALGO_SAMPLE_WORD(g_ms + i * 10, i == 3), 0, 0, 1000, 0};
  ASSERT_EQ(algo_process_accel_data_unsafe(ctx_, v.data(), 4, HZ_100), 0);
  EXPECT_EQ(algo_get_client(ctx_, CLIENT_ACCEL_100HZ)->samples_seen, 4u);
  // The clock keeps the time of the newest sample in nanoseconds: 2030 ms becomes 2030000000.
  EXPECT_EQ(ctx_->mimic.last_sample_ns, (g_ms + 30) * 1000000ull);
}

// Indexed by notification number. The callback receives no number, so each notification under test
// needs a counting function of its own.
int g_notified[64];
void Count8(sAlgorithmContext*) { ++g_notified[8]; }
void Count3(sAlgorithmContext*) { ++g_notified[3]; }
void Count18(sAlgorithmContext*) { ++g_notified[18]; }
std::vector<std::pair<uint32_t, uint8_t>> g_events;
// Keeps the first payload byte, or 0 for an event without payload, in which case the pointer is
// not read.
void OnEvent(void*, uint32_t id, const void* p, size_t n) {
  g_events.emplace_back(id, n ? *static_cast<const uint8_t*>(p) : 0);
}

TEST_F(ClientsTest, SustainedOffWristOnlyWhileOffWristAndReappliedOnRemoval) {
  // The counters are global and shared with the sleep test, so counts left by an earlier test have
  // to be cleared.
  std::fill(std::begin(g_notified), std::end(g_notified), 0);
  register_notification(ctx_, 8, Count8);
  register_notification(ctx_, 3, Count3);
  // The suggestion is remembered although nothing is notified. Removal alone then takes the count
  // for notification 8 from 0 to 1, with no second suggestion needed.
  set_sustained_offwrist_suggestion(ctx_, 1);  // on wrist: pending only
  EXPECT_EQ(g_notified[8], 0);
  ASSERT_EQ(algo_set_offwrist_unsafe(ctx_, 1), 0);  // the pending suggestion applies
  EXPECT_EQ(g_notified[8], 1);
  EXPECT_TRUE(algo_is_sustained_offwrist(ctx_));
  set_sustained_offwrist_suggestion(ctx_, 1);  // no second notification
  EXPECT_EQ(g_notified[8], 1);
  // Withdrawing the suggestion ends the state and sends notification 3. The explicit on-wrist call
  // that follows finds the state already changed, so the count stays at 1.
  set_sustained_offwrist_suggestion(ctx_, 0);  // back on wrist
  EXPECT_EQ(g_notified[3], 1);
  EXPECT_FALSE(algo_is_sustained_offwrist(ctx_));
  EXPECT_EQ(algo_set_offwrist_unsafe(ctx_, 0), 0);  // already on: nothing more
  EXPECT_EQ(g_notified[3], 1);
  // An override holds the state against suggestions.
  ASSERT_EQ(algo_override_offwrist_unsafe(ctx_, 1), 0);
  set_sustained_offwrist_suggestion(ctx_, 1);
  EXPECT_FALSE(algo_is_sustained_offwrist(ctx_));
}

TEST_F(ClientsTest, SleepStateOverrideHoldsAgainstTheSleepModule) {
  std::fill(std::begin(g_notified), std::end(g_notified), 0);
  g_events.clear();
  register_notification(ctx_, 18, Count18);
  ASSERT_EQ(algo_set_event_callback_unsafe(ctx_, 40, OnEvent), 0);
  set_sleep_state(ctx_, 1);
  set_sleep_state(ctx_, 1);  // unchanged: nothing
  // Setting the override changes the state from 1 to 0, and this counts as a change like any
  // other: it sends the second event.
  ASSERT_EQ(algo_override_sleep_state_unsafe(ctx_, 0, 1), 0);
  set_sleep_state(ctx_, 1);  // ignored while overridden
  EXPECT_EQ(algo_get_sleep_state_unsafe(ctx_), 0);
  // Releasing the override keeps the current state and sends no event; the state moves again with
  // the next call from the sleep module.
  ASSERT_EQ(algo_override_sleep_state_unsafe(ctx_, 0, 0), 0);
  set_sleep_state(ctx_, 2);
  EXPECT_EQ(algo_get_sleep_state_unsafe(ctx_), 2);
  // Three real changes, to 1, 0 and 2, give three events and three notifications. The repeated 1
  // and the ignored 1 leave no trace.
  EXPECT_EQ(g_events, (std::vector<std::pair<uint32_t, uint8_t>>{{40, 1}, {40, 0}, {40, 2}}));
  EXPECT_EQ(g_notified[18], 3);
}

TEST_F(ClientsTest, StressSettingsRoundTripAndRefuseNull) {
  algo_msa_norm_t in[ALGO_MSA_NORM_ENTRIES], out[ALGO_MSA_NORM_ENTRIES] = {};
  // Every entry differs, so a shifted or short copy shows up: entry 3 has mean 1.5 * 3 = 4.5, and
  // entry 4 would read 6.0 if more than four were copied.
  for (int i = 0; i < ALGO_MSA_NORM_ENTRIES; ++i) in[i] = {1.5f * i, 0.25f * i, float(i)};
  EXPECT_EQ(algo_set_msa_user_normalization_params_unsafe(ctx_, nullptr), ALGO_EINVAL);
  EXPECT_EQ(algo_get_msa_user_normalization_params_unsafe(ctx_, nullptr, 16), ALGO_EINVAL);
  ASSERT_EQ(algo_set_msa_user_normalization_params_unsafe(ctx_, in), 0);
  ASSERT_EQ(algo_get_msa_user_normalization_params_unsafe(ctx_, out, 4), 0);
  EXPECT_EQ(out[3].mean, 4.5f);
  EXPECT_EQ(out[4].mean, 0.0f);  // only four copied
  ASSERT_EQ(algo_process_set_msa_minute_override_unsafe(ctx_, 1), 0);
  EXPECT_EQ(algo_get_msa_minute_override(ctx_), 1);
  // Zeroed memory that never went through init must be refused with an access error, even though
  // the parameters themselves are valid.
  std::vector<uint64_t> raw(algo_get_context_byte_size() / 8 + 2, 0);
  auto* fresh = reinterpret_cast<sAlgorithmContext*>(raw.data());
  EXPECT_EQ(algo_set_msa_user_normalization_params_unsafe(fresh, in), ALGO_EACCES);
}

TEST(ClientsDeathTest, PpgBatchBeforeSettingIsAProgrammingError) {
  // The wiring guarantees a setting first; a direct batch without one asserts.
  std::vector<uint64_t> storage(algo_get_context_byte_size() / 8 + 2, 0);
  auto* ctx = reinterpret_cast<sAlgorithmContext*>(storage.data());
  algo_init_unsafe(ctx);
  algo_set_time_hooks_unsafe(ctx, Now, Now);
  algo_start_unsafe(ctx);
  generic_client_register_algorithm(ctx, CLIENT_HR_PREPROCESSOR, 11);
  // Calling the client's own handler skips the photocurrent entry point, which quietly drops a
  // batch that arrives before any setting.
  algo_client_t* c = &algo_get_client(ctx, CLIENT_HR_PREPROCESSOR)->base;
  algo_ppg_sample_t s{};
  EXPECT_DEATH(c->process_samples(ctx, c, &s, 1, PHOTOCURRENT), "have_received_setting");
}

}  // namespace

namespace {

// The library's fatal checks, each with the condition text its report
// carries, on a started context.
struct FatalCheck {
  // Becomes part of the test name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture anything and must build
  // their data inside.
  void (*call)(sAlgorithmContext* ctx);
  // The condition as the report prints it, with macros already expanded, such as ((void*)0) or
  // (3U). Rewording a condition in the library means changing it here too.
  const char* text;
};

// GoogleTest finds this overload by the argument type and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const FatalCheck& c, std::ostream* os) { *os << c.name; }

// `text` as a regular expression matching itself.
std::string Literal(const char* text) {
  // The conditions are full of brackets, dots and stars that a pattern would interpret. "len >=
  // (3U)" becomes "len >= \(3U\)", while "num_samps > 0" passes through unchanged.
  std::string out;
  for (const char* p = text; *p != '\0'; ++p) {
    if (std::strchr("\\^$.|?*+()[]{}", *p) != nullptr) out += '\\';
    out += *p;
  }
  return out;
}

class LibraryFatalCheckDeathTest : public ::testing::TestWithParam<FatalCheck> {};

TEST_P(LibraryFatalCheckDeathTest, ReportsItsConditionText) {
  std::vector<uint64_t> storage(algo_get_context_byte_size() / 8 + 2, 0);
  auto* ctx = reinterpret_cast<sAlgorithmContext*>(storage.data());
  // Earlier tests move the shared clock, so it is put back before the context is started.
  g_ms = 1000;
  ASSERT_EQ(algo_init_unsafe(ctx), 0);
  ASSERT_EQ(algo_set_time_hooks_unsafe(ctx, Now, Now), 0);
  ASSERT_EQ(algo_start_unsafe(ctx), 0);
  // Setup is checked outside the death statement, so a failure there cannot pass for the expected
  // abort. The line number is matched loosely, since it shifts with edits to the library.
  EXPECT_DEATH(GetParam().call(ctx), "assert <no data>:[0-9]+ " + Literal(GetParam().text));
}

// Supplies a client that does exist, so the sampler number is the only thing wrong in the cases
// that use it.
algo_client_t* Client20Hz(sAlgorithmContext* ctx) { return &ctx->clients[CLIENT_ACCEL_20HZ].base; }

// Samplers 6, 7, 8, 12 and 14 and clients 3, 6 and 8 do not exist here.
const FatalCheck kFatalChecks[] = {
    {"tick_period", [](sAlgorithmContext* ctx) { algo_process_tick_unsafe(ctx, 500); },
     "(tick_period_ms == (1000/10)) || (tick_period_ms == (1000))"},
    {"processing_callback",
     [](sAlgorithmContext* ctx) {
       // The slot is emptied first because enabling is fatal only when no processing callback is
       // there.
       ctx->slots[ALGO_ID_PEDOMETER] = nullptr;
       algo_enable_processing_unsafe(ctx, ALGO_ID_PEDOMETER, 1);
     },
     "ctx->processing_cb[id] != ((void*)0)"},
    {"accel_no_samples",
     [](sAlgorithmContext* ctx) {
       // The pointer is valid and only the count of zero is wrong, so the count check has to be
       // the one that fires.
       algo_accel_sample_t s{};
       algo_process_accel_data_unsafe(ctx, &s, 0, HZ_100);
     },
     "num_samps > 0"},
    {"thermistor_id",
     [](sAlgorithmContext* ctx) {
       uint8_t s[16] = {};
       algo_process_temperature_unsafe(ctx, s, 1, HZ_ONCE, 3);
     },
     "sensor == THERM_INTERNAL || sensor == THERM_WRIST"},
    {"persistent_state_size",
     [](sAlgorithmContext* ctx) {
       // The statistics memory is supplied first so that the call reaches the size check. The
       // buffer has the size of a different state from the one asked for, and sizes must match
       // exactly.
       static uint8_t stats[ALGO_PERSISTENT_STATS_BYTES];
       algo_set_persistent_stats_ptr_unsafe(ctx, stats);
       uint8_t b[ALGO_PERSISTENT_STATE1_BYTES];
       get_persistent_state(ctx, 0, b, sizeof b);
     },
     "size_requirement == num_bytes"},
    {"register_client_no_sampler",
     [](sAlgorithmContext* ctx) { sampler_register_client(ctx, 6, Client20Hz(ctx)); },
     "smp != ((void*)0)"},
    {"deregister_client_no_sampler",
     [](sAlgorithmContext* ctx) { sampler_deregister_client(ctx, 7, Client20Hz(ctx)); },
     "smp != ((void*)0)"},
    {"select_channels_no_sampler",
     [](sAlgorithmContext* ctx) { sampler_select_channels(ctx, 8, Client20Hz(ctx), 1); },
     "smp != ((void*)0)"},
    {"poll_no_sampler", [](sAlgorithmContext* ctx) { sampler_poll(ctx, 12, Client20Hz(ctx)); },
     "smp != ((void*)0)"},
    {"time_violation_no_sampler",
     [](sAlgorithmContext* ctx) { prv_handle_time_violation(ctx, 14); }, "smp != ((void*)0)"},
    {"register_algorithm_no_client",
     [](sAlgorithmContext* ctx) { generic_client_register_algorithm(ctx, 3, ALGO_ID_PEDOMETER); },
     "ret_ready"},
    // The HRV features over five minutes.
    {"hrv_threshold_above_one",
     [](sAlgorithmContext*) {
       // Both bounds are inclusive, so 1.01 here and -0.01 in the next case lie just outside the
       // accepted range of 0 to 1.
       static txalg_hrv_features_state s;
       txalg_hrv_features_init(&s, 1.01f);
     },
     "(percent_good_threshold >= 0.0f) && (percent_good_threshold <= 1.0f)"},
    {"hrv_threshold_below_zero",
     [](sAlgorithmContext*) {
       static txalg_hrv_features_state s;
       txalg_hrv_features_init(&s, -0.01f);
     },
     "(percent_good_threshold >= 0.0f) && (percent_good_threshold <= 1.0f)"},
    {"hrv_filter_of_two",
     [](sAlgorithmContext*) {
       // One interval short of the minimum of three that the filter needs.
       const uint16_t rr[2] = {800, 810};
       txalg_hrv_filter_result out;
       txalg_hrv_features_get_filter_mask(rr, 2, &out);
     },
     "len >= (3U)"},
    {"hrv_minute_over_240",
     [](sAlgorithmContext*) {
       // The limit is 60 * 4 = 240 intervals in a minute. The first call fills the minute exactly
       // and is allowed; the single interval after it makes 241 and is fatal.
       static txalg_hrv_features_state s;
       static txalg_hrv_rr_item items[240];
       txalg_hrv_features_init(&s, 0.5f);
       txalg_hrv_features_start_minute(&s);
       txalg_hrv_features_add_rrs(&s, items, 240);
       txalg_hrv_features_add_rrs(&s, items, 1);
     },
     "state->items_in_minute[ state->minute_items_cur_idx ] <= ((size_t)(1*60) * (4))"},
};

INSTANTIATE_TEST_SUITE_P(Checks, LibraryFatalCheckDeathTest, ::testing::ValuesIn(kFatalChecks),
                         [](const ::testing::TestParamInfo<FatalCheck>& info) {
                           // Without this function the cases would be numbered, and a failure
                           // would not say which check it concerns.
                           return std::string(info.param.name);
                         });

}  // namespace
