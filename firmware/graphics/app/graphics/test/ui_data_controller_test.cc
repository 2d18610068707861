// The UI data controller over an engine context of its own whose trove
// writes the test records, fed from UI data the test sets.

#include "vek/graphics/tivro/ui_data_controller.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "glue/glue.h"
#include "gtest/gtest.h"
#include "tivro/app/app_framework.h"
#include "vek/graphics/tivro/glue-v3/context.h"

namespace vek::graphics {
namespace {

using mf_services::uidata::DataBindings;
using zandrel_display_offload::tivro::app::AppContext;
using zandrel_display_offload::tivro::app::AppFramework;

// The test clock counts nanoseconds, while the test steps are written in milliseconds.
constexpr int64_t kMs = 1'000'000;

std::optional<int64_t> g_now;
std::optional<int64_t> Clock() { return g_now; }
DataBindings* g_bindings = nullptr;
// The bindings and the controller take plain functions that carry no state, so the clock and the
// current bindings are globals. g_bindings must be set before the controller first asks for a
// snapshot.
DataBindingSnapshot Snapshot() { return g_bindings->GetSnapshot(); }

class BareContext final : public systemcontext {
 public:
  void swapFramebuffer() override {}
  void swapFramebufferPartial(int, int, int, int) override {}
  void signalMainThread(void*) override {}
  void postRedisplay() override {}
  lumet::SkSurface* getFramebuffer() override { return nullptr; }
  int sendMessage(const uint8_t*, int, const uint8_t*, int) override { return -1; }
  pw::Status setTrovePermissions() override { return pw::OkStatus(); }
  void* allocMemory(int, int size) override { return size > 0 ? std::malloc(size) : nullptr; }
  void* reallocMemory(int, void* ptr, int size) override { return std::realloc(ptr, size); }
  void freeMemory(void* ptr) override { std::free(ptr); }
  size_t getMemoryPoolSize(int) override { return 0; }
  size_t getMemoryPoolUsed(int) override { return 0; }
  void sendTelemetry(const TelemetryMessage&) override {}
};

// What reached the trove: the last value and the number of writes per name.
struct Write {
  int type;
  double value;
  int count = 0;
};
std::map<std::string, Write> g_trove;
std::string g_refused;  // a name the trove refuses once

// A refusal clears itself before returning and records nothing, so the next attempt succeeds and
// the count covers accepted writes only.
int RecordTrove(gluecontext*, const char* name, const void* value, int type, int, uint64_t) {
  if (g_refused == name) {
    g_refused.clear();
    return 22;
  }
  Write& write = g_trove[name];
  write.type = type;
  ++write.count;
  // The value arrives untyped and its type code says how many bytes to read: 6 is a float, 5 has
  // 64 bits, and the rest are read as 32-bit signed. Copying the bytes avoids assuming any
  // alignment.
  if (type == 6) {
    float f;
    std::memcpy(&f, value, sizeof f);
    write.value = f;
  } else if (type == 5) {
    uint64_t u;
    std::memcpy(&u, value, sizeof u);
    // A double is exact for whole numbers up to 2 to the power 53, far above the epoch
    // milliseconds used here.
    write.value = static_cast<double>(u);
  } else {
    int32_t i;
    std::memcpy(&i, value, sizeof i);
    write.value = i;
  }
  return 0;
}

class UiDataControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_now = 1'000'000 * kMs;
    g_trove.clear();
    g_refused.clear();
    g_bindings = &bindings_;
    glue_ = glueCreateContext(&context_);
    ASSERT_NE(glue_, nullptr);
    // Installed before a test writes anything, so every count starts with the controller's first
    // write.
    glueSetTroveCallback(glue_, RecordTrove);
    bindings_.SetUnixTime(1'700'000'000'000);
  }
  void TearDown() override {
    glueDelete(glue_);
    g_bindings = nullptr;
  }
  // The time of day becomes milliseconds since midnight: 10:30:15.500 is 37815 * 1000 + 500 =
  // 37815500.
  void SetTime(int h, int m, int s, int ms) {
    bindings_.SetDurationSinceLastMidnight(((h * 60 + m) * 60 + s) * 1000 + ms);
  }
  // Only the clock moves here; the trove sees nothing until the next update.
  void Advance(int64_t ms) { *g_now += ms * kMs; }
  double Value(const std::string& name) { return g_trove.at(name).value; }
  // The lookup is guarded because indexing the map directly would create an entry for a name that
  // was never written.
  int Writes(const std::string& name) { return g_trove.count(name) ? g_trove[name].count : 0; }

  BareContext context_;
  gluecontext* glue_ = nullptr;
  DataBindings bindings_{&Clock};
  UiDataController controller_{&Snapshot};
};

TEST_F(UiDataControllerTest, HandAnglesFromTheTime) {
  SetTime(10, 30, 15, 500);
  controller_.InitTrove(glue_);
  // The second hand includes the milliseconds: 15.5 * 6 = 93.
  EXPECT_DOUBLE_EQ(Value("time.sec.deg"), 93.0);
  // The minute hand moves with whole seconds: 30 * 6 + 15 * 0.1 = 181.5, with the half second left
  // out.
  EXPECT_DOUBLE_EQ(Value("time.min.deg"), 181.5);
  // The hour hands move with whole minutes: 10.5 * 30 = 315 on twelve hours and 10.5 * 15 = 157.5
  // on twenty-four.
  EXPECT_DOUBLE_EQ(Value("time.hour12.deg"), 315.0);
  EXPECT_DOUBLE_EQ(Value("time.hour24.deg"), 157.5);
  EXPECT_EQ(Value("time.hour24"), 10);
  // The epoch milliseconds go as 64 bits, other whole numbers as 32.
  EXPECT_EQ(g_trove.at("time.epoch.ms").type, 5);
  EXPECT_EQ(g_trove.at("time.sec").type, 4);
  EXPECT_EQ(g_trove.at("tilt.factor").type, 6);
  // Midnight and noon both read 12, not 0, and the count starts again at 1 after noon.
  const std::pair<int, int> hours[] = {{0, 12}, {1, 1}, {12, 12}, {13, 1}, {23, 11}};
  for (const auto& [h, expected] : hours) {
    SetTime(h, 0, 0, 0);
    controller_.InitTrove(glue_);
    EXPECT_EQ(Value("time.hour12"), expected) << h;
  }
}

TEST_F(UiDataControllerTest, TimeKeysFollowTheMinimumTimePeriodUnlessTilted) {
  AppFramework::GetInstance().SetRenderSessionId(1);
  AppContext app;
  app.render_triggers().min_time_period_ms = 60000;
  // The period counts while the app is active. The framework is shared between tests, so the app
  // is made inactive again at the end, or its period would slow down later tests.
  app.SetActive(true);
  SetTime(10, 0, 0, 0);
  controller_.InitTrove(glue_);
  controller_.UpdateTrove(glue_);
  // Steps of 7 s change the seconds at every step; the trove sees a change
  // once a minute (at 63, 126 and 189 s).
  int written = Writes("time.sec");
  int64_t last_write_ms = 0;
  int writes = 0;
  // Thirty steps cover 210 s. Eight steps make 56 s, too early, so a write falls on each ninth
  // step; a fourth would need 252 s.
  for (int step = 1; step <= 30; ++step) {
    Advance(7000);
    controller_.UpdateTrove(glue_);
    if (Writes("time.sec") != written) {
      written = Writes("time.sec");
      const int64_t at_ms = step * 7000;
      EXPECT_GE(at_ms - last_write_ms, 60000) << step;
      last_write_ms = at_ms;
      ++writes;
    }
  }
  EXPECT_EQ(writes, 3);
  const int first = Writes("time.sec");
  // A tilt forces every changed value at once.
  bindings_.OnTiltToBright(0);
  Advance(1000);
  // At 211 s the last write, at 189 s, is just 22 s old, so without the tilt this change would be
  // held back.
  controller_.UpdateTrove(glue_);
  EXPECT_EQ(Writes("time.sec"), first + 1);
  app.SetActive(false);
}

TEST_F(UiDataControllerTest, DataValuesAreWrittenWhenTheyChangeAndRetriedWhenRefused) {
  bindings_.OnSensorSample(mf_services::uidata::HeartRateSample{{1, 3, 72}});
  controller_.InitTrove(glue_);
  controller_.UpdateTrove(glue_);
  const int written = Writes("hsvq.hr.bpm");
  Advance(10);
  controller_.UpdateTrove(glue_);
  EXPECT_EQ(Writes("hsvq.hr.bpm"), written);  // unchanged: not rewritten
  bindings_.OnSensorSample(mf_services::uidata::HeartRateSample{{2, 3, 80}});
  g_refused = "hsvq.hr.bpm";
  Advance(10);
  controller_.UpdateTrove(glue_);
  EXPECT_EQ(Writes("hsvq.hr.bpm"), written);
  // The cache takes a value only once the trove has accepted it. It still holds 72, so the next
  // update sees a difference from 80 and tries again; caching the refused value would lose it.
  EXPECT_EQ(controller_.cached(3)->value.u, 72u);
  Advance(10);
  controller_.UpdateTrove(glue_);
  EXPECT_EQ(Writes("hsvq.hr.bpm"), written + 1);
  EXPECT_EQ(Value("hsvq.hr.bpm"), 80);
}

TEST_F(UiDataControllerTest, AClockSetBackMakesBothGroupsDue) {
  AppFramework::GetInstance().SetRenderSessionId(2);
  AppContext app;
  app.render_triggers().min_time_period_ms = 60000;
  app.render_triggers().min_data_period_ms = 60000;
  app.SetActive(true);
  SetTime(8, 0, 0, 0);
  bindings_.OnSensorSample(mf_services::uidata::HeartRateSample{{1, 3, 60}});
  controller_.UpdateTrove(glue_);
  Advance(2000);
  bindings_.OnSensorSample(mf_services::uidata::HeartRateSample{{2, 3, 61}});
  controller_.UpdateTrove(glue_);
  // The new sample is only 2 s younger than the last write and the data period is 60 s, so 60
  // stays in place.
  EXPECT_EQ(Value("hsvq.hr.bpm"), 60);
  // Periods are measured from the last write. With the clock now before that point, waiting for
  // the period to pass could take very long, so both groups are treated as due.
  bindings_.SetUnixTime(1'600'000'000'000);  // the wall clock goes back
  controller_.UpdateTrove(glue_);
  EXPECT_EQ(Value("hsvq.hr.bpm"), 61);
  EXPECT_EQ(Value("time.sec"), 2);
  app.SetActive(false);
}

TEST(UiDataControllerChecks, TimeMetricsCompareWholeSecondsOfMilliseconds) {
  TroveValue before;
  before.type = pruliTroveValueTypeUint64;
  before.value.u = 1200;
  TroveValue now = before;
  now.value.u = 1900;
  // Metric 29 compares whole seconds: 1200 and 1900 ms both lie in second 1, so nothing is written
  // unless the update is forced. Metric 2 compares the exact values and does see a change.
  EXPECT_FALSE(UiDataController::ShouldUpdateTimeMetric(29, now, before, false));
  EXPECT_TRUE(UiDataController::ShouldUpdateTimeMetric(29, now, before, true));
  EXPECT_TRUE(UiDataController::ShouldUpdateTimeMetric(2, now, before, false));
  // With no earlier value there is nothing to compare, so the first write is due even without
  // force.
  EXPECT_TRUE(UiDataController::ShouldUpdateTimeMetric(17, now, std::nullopt, false));
  TroveValue wrong;
  wrong.type = pruliTroveValueTypeFloat;
  // A time metric must be a 64-bit count; another type stops the process instead of being compared
  // as raw bits.
  EXPECT_DEATH(UiDataController::ShouldUpdateTimeMetric(2, wrong, before, false),
               "pruliTroveValueTypeUint64");
  TroveValue other;
  other.type = 3;
  // The type is checked before the values, so even comparing a value with itself stops when its
  // type has no comparison.
  EXPECT_DEATH(UiDataController::TroveValueEqual(other, other),
               "Trove value type not uint64 or float");
}

}  // namespace
}  // namespace vek::graphics
