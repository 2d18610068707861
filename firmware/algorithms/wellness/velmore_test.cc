/*
 * Checks the swim statistics at three levels: the angles taken from a quaternion, the velmore
 * object alone, and the whole library with algorithm 16 enabled. Synthetic pool swims supply yaw,
 * pitch and pressure at 25 Hz. The object tests pass them in through Swim and collect laps with a
 * callback. The first library test pushes them through the client streams, moving the shared clock
 * g_ms along with each sample, and reads the laps from g_laps. The last test sends no samples and
 * only follows the mode manager's signals.
 */
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gtest/gtest.h"
#include "testing/activity_traces.h"
#include "wellness/velmore.h"
#include "wellness_internal.h"

namespace {

using wellness_traces::kPi;
using wellness_traces::Orientation;
using wellness_traces::Pool;

// A full turn is 65536 units, so the 0.01 rad tolerance is about 104 units. The cases include a
// half turn of yaw and negative pitch and roll.
TEST(SwimOrientationTest, AnglesOfTheForearm) {
  struct Case {
    double yaw, pitch, roll;
  } cases[] = {{0, 0, 0}, {kPi / 2, 0, 0}, {0, kPi / 4, 0}, {kPi, -kPi / 3, 0.5}, {0.3, 0.2, -1.0}};
  for (const Case& c : cases) {
    int32_t q[4];
    Orientation(c.yaw, c.pitch, c.roll, q);
    int16_t pitch;
    uint16_t heading, roll;
    swim_orientation_angles(q, &pitch, &heading, &roll);
    EXPECT_NEAR(pitch * 2 * kPi / 65536, c.pitch, 0.01) << c.yaw;
    // Heading and roll are unsigned, so they are compared modulo a full turn: a roll of -1.0 rad
    // reads as about 55106 units, or 5.283 rad, and the remainder of 6.283 by a turn is near 0.
    EXPECT_NEAR(std::remainder(heading * 2 * kPi / 65536 - c.yaw, 2 * kPi), 0, 0.01) << c.yaw;
    EXPECT_NEAR(std::remainder(roll * 2 * kPi / 65536 - c.roll, 2 * kPi), 0, 0.01) << c.roll;
  }
}

struct Laps {
  std::vector<velmore_lap_stats_t> laps;
  // Static, so it fits the plain function pointer; `user` carries the object. The lap is copied
  // because the next one overwrites the storage behind the pointer.
  static void On(void* user, const velmore_lap_stats_t* lap) {
    static_cast<Laps*>(user)->laps.push_back(*lap);
  }
};

// Feeds the swim from its beginning up to until_s, one sample every 40 ms. Times start at 1000 ms,
// so the tests also cover a session whose origin is not zero.
void Swim(velmore_t* v, const Pool& pool, double until_s) {
  const uint32_t n = static_cast<uint32_t>(until_s * 25);
  for (uint32_t i = 0; i < n; ++i) {
    const double t = i / 25.0;
    double yaw, pitch, pa;
    pool.At(t, &yaw, &pitch, &pa);
    imu_sample_t s{};
    s.time_ms = 1000 + i * 40u;
    Orientation(yaw, pitch, 0, s.quaternion);
    s.accel[1] = static_cast<int16_t>(2000 * std::sin(2 * kPi * t / pool.stroke_s));
    s.gyro[1] = static_cast<int16_t>(3000 * std::cos(2 * kPi * t / pool.stroke_s));
    txalg_velmore_handle_imu_sample(v, static_cast<uint32_t>(s.time_ms), &s);
    // The IMU sample goes in first: at i = 0 it starts the session, and without it this pressure
    // reading would be dropped.
    if (i % 5 == 0)  // the barometer at 5 Hz
      txalg_velmore_handle_altim_sample(v, static_cast<uint32_t>(s.time_ms),
                                        static_cast<int32_t>(std::lround(pa)));
  }
}

// Swims 10 s past the end of the pool trace and then pauses at that same moment, which closes a
// lap that is still open.
TEST(VelmoreTest, TenPoolLapsGiveTenLaps) {
  velmore_t v;
  Laps got;
  txalg_velmore_initialize(&v, 25, 0, Laps::On, &got, nullptr, nullptr);
  const Pool pool{10};
  Swim(&v, pool, pool.Total() + 10);
  txalg_velmore_pause(&v, static_cast<uint32_t>(1000 + (pool.Total() + 10) * 1000));
  EXPECT_NEAR(static_cast<double>(got.laps.size()), 10, 1);
  ASSERT_FALSE(got.laps.empty());
  // Lap numbers start at 1 and have no gaps, so the last one equals the count.
  EXPECT_EQ(got.laps.back().lap_number, got.laps.size());
  EXPECT_EQ(got.laps[0].lap_distance, 25);
  // Exact, because 2500 cm a lap leaves nothing to cut off.
  EXPECT_EQ(got.laps.back().total_distance, 25u * got.laps.size());
  for (const velmore_lap_stats_t& lap : got.laps) {
    EXPECT_GE(lap.strokes, 9);
    EXPECT_LE(lap.strokes, 13);
    EXPECT_GE(lap.duration_s, 20);
    EXPECT_LE(lap.duration_s, 31);
    EXPECT_GT(lap.decimet_minutes, 0);
  }
}

// The pause at 21000 ms is (21000 - 1000) / 40 = 500 samples after the origin, just as many as
// Swim has fed.
TEST(VelmoreTest, PauseClosesTheLapAtThePauseTime) {
  velmore_t v;
  Laps got;
  txalg_velmore_initialize(&v, 25, 0, Laps::On, &got, nullptr, nullptr);
  const Pool pool{1};
  Swim(&v, pool, 20);  // 20 s into a lap of strokes
  EXPECT_TRUE(got.laps.empty());
  txalg_velmore_pause(&v, 1000 + 20000);
  ASSERT_EQ(got.laps.size(), 1u);
  // It ends at the pause (20 s) and starts with the first strokes.
  EXPECT_GE(got.laps[0].duration_s, 15);
  EXPECT_LE(got.laps[0].duration_s, 19);
  // Paused samples are ignored.
  Swim(&v, pool, 20);
  // The second swim returns early on every sample, so the count stays at one.
  EXPECT_EQ(got.laps.size(), 1u);
}

// The second initialisation reuses the same object and must not keep the yard setting. Null
// callbacks are accepted here.
TEST(VelmoreTest, YardPoolsAndTheDefaultLength) {
  velmore_t v;
  txalg_velmore_initialize(&v, 25, 1, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(v.pool_cm, 2285);
  txalg_velmore_initialize(&v, 0, 0, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(v.pool_cm, VELMORE_DEFAULT_POOL_CM);
}

// The library end: algorithm 16 runs in swim mode on the IMU pre-processor
// and altimeter clients; each lap is the swim-lap update and a type-1
// record.
std::vector<std::vector<uint8_t>> g_laps;
// Keeps a copy of each type 1 record and ignores the other types the library sends.
void OnSite(void*, uint32_t type, const void* rec, size_t size) {
  const uint8_t* b = static_cast<const uint8_t*>(rec);
  if (type == 1) g_laps.emplace_back(b, b + size);
}
// The tests' clock. Now serves as both time hooks, so both always agree.
uint64_t g_ms = 1000;
uint64_t Now() { return g_ms; }

// Builds one stream sample with its time packed into `word`. `spare` carries the fourth quaternion
// component, as there are only three axes.
algo_accel_sample_t Stream(uint64_t ms, int16_t x, int16_t y, int16_t z, uint16_t spare) {
  algo_accel_sample_t s{};
  s.word = ALGO_SAMPLE_WORD(ms, 1);
  s.x = x;
  s.y = y;
  s.z = z;
  s.spare = spare;
  return s;
}

TEST(VelmoreLibraryTest, SwimModeRunsTheStrokeStatistics) {
  // 64-bit words give the context its alignment. The division rounds down, so the extra words
  // cover the rest: 1001 bytes give 125 + 2 words, or 1016 bytes.
  std::vector<uint64_t> storage(algo_get_context_byte_size() / 8 + 2, 0);
  auto* ctx = reinterpret_cast<sAlgorithmContext*>(storage.data());
  ASSERT_EQ(algo_init_unsafe(ctx), 0);
  ASSERT_EQ(algo_set_time_hooks_unsafe(ctx, Now, Now), 0);
  ASSERT_EQ(algo_set_site_data_callback_unsafe(ctx, OnSite), 0);
  ASSERT_EQ(algo_start_unsafe(ctx), 0);
  ASSERT_EQ(algo_enable_processing_unsafe(ctx, 16, 1), 0);
  wellness_client_t* imu = &ctx->clients[CLIENT_IMU_PREPROCESSOR];
  wellness_client_t* alt = &ctx->clients[CLIENT_ALTIM_1HZ_POLLED];
  // Enabling the algorithm is not enough: its bit shows up in the clients only once swim mode is
  // on.
  EXPECT_FALSE(imu->registered & (1ull << 16));  // all-day mode
  mode_manager_process_request(ctx, 9);          // swim
  ASSERT_TRUE(imu->registered & (1ull << 16));
  ASSERT_TRUE(alt->registered & (1ull << 16));
  g_laps.clear();
  const Pool pool{3};
  const uint32_t n = static_cast<uint32_t>((pool.Total() + 10) * 25);
  for (uint32_t i = 0; i < n; ++i) {
    const double t = i / 25.0;
    double yaw, pitch, pa;
    pool.At(t, &yaw, &pitch, &pa);
    int32_t q[4];
    Orientation(yaw, pitch, 0, q);
    // The clock moves before the samples go in, so the library's time matches their stamps.
    g_ms = 1000 + i * 40u;
    // Keeps the upper 16 bits of a 32-bit component so that it fits a stream axis.
    auto q14 = [](int32_t v) { return static_cast<int16_t>(v >> 16); };
    // Acceleration is constant and rotation rate zero, so the strokes counted here come from the
    // quaternion alone.
    const algo_accel_sample_t a = Stream(g_ms, 0, 0, 4096, 0);
    const algo_accel_sample_t g = Stream(g_ms, 0, 0, 0, 0);
    const algo_accel_sample_t o =
        Stream(g_ms, q14(q[0]), q14(q[1]), q14(q[2]), static_cast<uint16_t>(q14(q[3])));
    ASSERT_EQ(imu->base.process_samples(ctx, &imu->base, &a, 1, IMU_ACCELEROMETER), 0);
    ASSERT_EQ(imu->base.process_samples(ctx, &imu->base, &g, 1, IMU_GYROMETER), 0);
    ASSERT_EQ(imu->base.process_samples(ctx, &imu->base, &o, 1, IMU_QUATERNION), 0);
    if (i % 5 == 0) {
      algo_accel_sample_t p = Stream(g_ms, 0, 0, 0, 0);
      const int32_t pressure = static_cast<int32_t>(std::lround(pa));
      // The pressure is one 32-bit value at byte 8 of the sample, since about 100000 Pa would not
      // fit a 16-bit axis.
      std::memcpy(reinterpret_cast<uint8_t*>(&p) + 8, &pressure, sizeof pressure);
      ASSERT_EQ(alt->base.process_samples(ctx, &alt->base, &p, 1, ALTIMETER), 0);
    }
  }
  // Three laps are swum but two are enough, because swim mode is still running and nothing has
  // closed an open lap.
  ASSERT_GE(g_laps.size(), 2u);
  EXPECT_EQ(g_laps[0].size(), 9u);
  EXPECT_EQ(g_laps[0][8], 1);  // from the stroke statistics
  EXPECT_GE(g_laps[0][6], 9);  // strokes
  algo_swim_lap_stats_t update;
  ASSERT_EQ(algo_get_swim_lap_stats_unsafe(ctx, &update), 0);
  uint16_t lap_number;
  std::memcpy(&lap_number, reinterpret_cast<const uint8_t*>(update.values) + 8, 2);
  // The swim-lap update and the type 1 records must agree on the number of laps.
  EXPECT_EQ(lap_number, g_laps.size());
  // Leaving swim mode removes the registration even though the algorithm is still enabled.
  mode_manager_process_request(ctx, 0);
  EXPECT_FALSE(imu->registered & (1ull << 16));
  ASSERT_EQ(algo_enable_processing_unsafe(ctx, 16, 0), 0);
}

// The mode manager's swim pause and resume reach the stroke statistics only
// while they run; a swim session without them pauses all the same.
TEST(VelmoreLibraryTest, SwimPauseAndResumeReachTheStrokeStatistics) {
  std::vector<uint64_t> storage(algo_get_context_byte_size() / 8 + 2, 0);
  auto* ctx = reinterpret_cast<sAlgorithmContext*>(storage.data());
  ASSERT_EQ(algo_init_unsafe(ctx), 0);
  ASSERT_EQ(algo_set_time_hooks_unsafe(ctx, Now, Now), 0);
  ASSERT_EQ(algo_start_unsafe(ctx), 0);
  // First pass with algorithm 16 off: signals 32, 43, 47 and 53 start, pause, resume and end the
  // swim by themselves.
  mode_manager_process_signal(ctx, 32);  // start a swim
  ASSERT_EQ(algo_get_mode_manager(ctx)->state, MM_SWIM_ACTIVE);
  mode_manager_process_signal(ctx, 43);
  EXPECT_EQ(algo_get_mode_manager(ctx)->state, MM_SWIM_PAUSED);
  mode_manager_process_signal(ctx, 47);
  mode_manager_process_signal(ctx, 53);
  ASSERT_EQ(algo_get_mode_manager(ctx)->state, MM_ALL_DAY);

  // Second pass with the algorithm on: the same signals must now also set and clear the object's
  // paused flag.
  ASSERT_EQ(algo_enable_processing_unsafe(ctx, 16, 1), 0);
  mode_manager_process_signal(ctx, 32);
  ASSERT_TRUE(ctx->velmore_running);
  EXPECT_EQ(ctx->velmore.paused, 0);
  mode_manager_process_signal(ctx, 43);
  EXPECT_EQ(algo_get_mode_manager(ctx)->state, MM_SWIM_PAUSED);
  EXPECT_EQ(ctx->velmore.paused, 1);
  mode_manager_process_signal(ctx, 47);
  EXPECT_EQ(algo_get_mode_manager(ctx)->state, MM_SWIM_ACTIVE);
  EXPECT_EQ(ctx->velmore.paused, 0);
  mode_manager_process_signal(ctx, 53);
  // Ending the swim stops the statistics, although algorithm 16 has not been disabled.
  EXPECT_FALSE(ctx->velmore_running);
}

}  // namespace
