// The player widget's playback, clock lock, clipping and definition, with
// the engine's hooks replaced by the test's.
#include <gtest/gtest.h>

#include <math.h>

#include <vector>

#include "lottie/binary_format.h"
#include "lottie/lottie_widget.h"
#include "svgml/svgml_events.h"
#include "svgml/svgml_types.h"
#include "widget/widget_builtin.h"

namespace lottie {
namespace {

using namespace widget_off;

// Checks playback by sending events with chosen times straight to HandleEvent and reading the data
// block afterwards. The fixture fills that block by hand and points the hooks at a Fake, which
// supplies the animation, clock and box and counts the calls made. No real timer runs, so a test
// moves time only through the event times it passes. Most cases send load first, because ticks
// need the interval and end frame it stores.
struct Fake {
  std::vector<uint8_t> animation;
  int schedules = 0, clears = 0, redraws = 0, draws = 0, closes = 0;
  int64_t epoch = 0;
  float x = 10, y = 10, w = 100, h = 100;
};
// The hooks are plain function pointers, so their lambdas cannot capture the fixture and reach its
// Fake through this global.
Fake* g_fake = nullptr;

class LottieWidgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_fake = &fake_;
    // The hooks are shared by the whole process, so they are copied before being replaced and put
    // back in TearDown.
    saved_ = widget_hooks();
    WidgetHooks& h = widget_hooks();
    // The comma expression counts the call and then returns 0 for success.
    h.schedule = [](svgml*, uint32_t) { return ++g_fake->schedules, 0; };
    h.clear = [](svgml*, uint32_t) { return ++g_fake->clears, 0; };
    h.request_redraw = [](svgml*) { ++g_fake->redraws; };
    h.epoch_ms = [](svgml*) { return g_fake->epoch; };
    h.open_animation = [](svgml*, uint16_t source, const uint8_t** buffer, size_t* size,
                          void** file) {
      // Only source 7 has a file; another number behaves like a missing one.
      if (source != 7) return false;
      *buffer = g_fake->animation.data();
      *size = g_fake->animation.size();
      *file = g_fake;
      return true;
    };
    h.close_animation = [](svgml*, void*) { ++g_fake->closes; };
    h.element_box = [](svgml*, uint32_t, float* x, float* y, float* w, float* hh) {
      *x = g_fake->x;
      *y = g_fake->y;
      *w = g_fake->w;
      *hh = g_fake->h;
      return 0;
    };
    h.canvas_opacity = [](svgml*) { return 1.0f; };
    // Counts the request without calling the draw function, so no canvas is needed and a buffer
    // holding just a header is enough.
    h.draw_native = [](svgml*, int (*)(lumet::SkCanvas*, void*), void*) {
      return ++g_fake->draws, 0;
    };
    // Event numbers map to themselves, so a trigger bit is simply the event's number.
    h.markup_event = [](int32_t event) { return static_cast<uint32_t>(event); };
    // An animation at 30 frames a second, 60 frames long.
    fake_.animation.assign(kHeaderSize, 0);
    Header header{};
    header.tag = kFormatTag;
    header.version = kFormatVersion;
    header.frame_rate = 30;
    header.out_point = 60;
    header.Write(fake_.animation.data());
    memset(data_, 0, sizeof data_);
    Store<uint16_t>(data_ + kSource, 7);
    Store<float>(data_ + kBeginDelay, NAN);
    // Repeats without end. The zero left by memset would stop the player after its first pass.
    Store<int32_t>(data_ + kRepeatCount, INT32_MIN);
    eventset begin = 0;
    EVENTSET_SET(&begin, kBeginEvent);
    Store<uint64_t>(data_ + kBegin, begin);
    // Only has to be non-null to pass the context checks; the replaced hooks never read it.
    view_.ctx = reinterpret_cast<gluecontext*>(&fake_);
  }
  void TearDown() override {
    widget_hooks() = saved_;
    g_fake = nullptr;
  }
  int Event(int64_t time, int32_t event, int32_t arg = 0) {
    return LottieWidget::HandleEvent(data_, &view_, 1, time, event, arg);
  }
  float progress() const { return Load<float>(data_ + kProgress); }
  bool playing() const { return data_[kState] == 1; }

  // Not one of the WidgetEvent values, so HandleEvent goes straight to the triggers.
  static constexpr int32_t kBeginEvent = 3;
  Fake fake_;
  WidgetHooks saved_;
  svgml view_{};
  uint8_t data_[kSize];
};

TEST_F(LottieWidgetTest, LoadReadsTheHeaderAndTicksAdvanceFrames) {
  ASSERT_EQ(Event(0, kEventLoad, 1), 0);
  EXPECT_NEAR(Load<float>(data_ + kInterval), 33.333f, 0.001f);
  EXPECT_EQ(Load<int32_t>(data_ + kEndFrame), 60);
  EXPECT_EQ(fake_.closes, 1);
  // The begin set holds only bit 3, so load by itself does not start the player.
  EXPECT_FALSE(playing());
  ASSERT_EQ(Event(1000, kBeginEvent), 0);
  EXPECT_TRUE(playing());
  EXPECT_EQ(fake_.schedules, 1);
  Event(1100, kEventTimer);
  // 100 ms at 33.333 ms a frame is 3 frames.
  EXPECT_NEAR(progress(), 3.0f, 1e-4f);
  EXPECT_EQ(fake_.redraws, 1);
  EXPECT_NE(view_.state_flags & 0x8000u, 0u);
  Event(1200, kEventNull);
  EXPECT_FALSE(playing());
  EXPECT_EQ(fake_.clears, 1);
}

// With a count of 2, the second tick reaches 60 and wraps to 0, and the fourth reaches 60 again
// and stops: one wrap, two plays.
TEST_F(LottieWidgetTest, RepeatCounts) {
  const std::pair<int32_t, int> cases[] = {{2, 2}, {0, 1}, {1, 1}};
  for (const auto& [repeat, plays] : cases) {
    Store<int32_t>(data_ + kRepeatCount, repeat);
    Store<float>(data_ + kProgress, 0);
    data_[kState] = 0;
    Event(0, kEventLoad, 1);
    Event(0, kBeginEvent);
    int wraps = 0;
    int64_t t = 0;
    // The limit of 10 wraps ends the loop should the player fail to stop.
    while (playing() && wraps < 10) {
      t += 1000;  // 30 frames a tick
      Event(t, kEventTimer);
      // An exact comparison works because a wrap stores 0 itself, not a computed value.
      if (progress() == 0) ++wraps;
    }
    EXPECT_FALSE(playing()) << repeat;
    EXPECT_EQ(wraps + 1, plays) << repeat;
    EXPECT_GE(progress(), 60.0f) << repeat;  // left where it reached the end
  }
}

TEST_F(LottieWidgetTest, BeginDelayHoldsTheProgress) {
  Event(0, kEventLoad, 1);
  Store<float>(data_ + kBeginDelay, 500.0f);
  Event(1000, kBeginEvent);
  EXPECT_EQ(Load<int64_t>(data_ + kStartTime), 1500);
  // Earlier than 1500, so the tick returns before changing the progress or the previous draw time.
  Event(1400, kEventTimer);
  EXPECT_EQ(progress(), 0);
  Event(1500, kEventTimer);
  EXPECT_NEAR(progress(), 15.0f, 1e-3f);  // 500 ms since the start event
}

TEST_F(LottieWidgetTest, ClockSecondsLockTheProgress) {
  // With the fixture's 60 frames, progress 907.5 would lie past the end and wrap to 0.
  Store<int32_t>(fake_.animation.data() + 28, 1800);  // one minute
  Event(0, kEventLoad, 1);
  data_[kPlaybackSync] = 1;
  fake_.epoch = 1767268830250;  // 2026-01-01 12:00:30.250 UTC
  Event(100000, kBeginEvent);
  // Sent at the start time, so no elapsed frames are added to the clock's value. The event time
  // also exceeds 30250, so the clock decides.
  Event(100000, kEventTimer);
  EXPECT_NEAR(progress(), 907.5f, 0.01f);
}

// Only bit 0 is set, and a single load event both reads the header and starts the player.
TEST_F(LottieWidgetTest, LoadWithANullBeginStarts) {
  eventset begin = 0;
  EVENTSET_SET(&begin, 0);
  Store<uint64_t>(data_ + kBegin, begin);
  Event(0, kEventLoad, 1);
  EXPECT_TRUE(playing());
}

TEST_F(LottieWidgetTest, DrawsOnlyVisibleBoxes) {
  const struct {
    float x, w;
    int draws;
  } cases[] = {{10, 100, 1}, {-50, 40, 0}, {-50, 60, 1}, {399, 20, 0}, {398, 20, 1}};
  // The right edges decide the negative cases: -50 + 40 is left of 0, while -50 + 60 leaves 10
  // visible. At x 399 the width left is 0, at 398 it is 1.
  for (const auto& c : cases) {
    fake_.draws = 0;
    fake_.x = c.x;
    fake_.w = c.w;
    // No load comes first: drawing opens the file itself and needs only the source and progress.
    EXPECT_EQ(Event(0, kEventPaint, 1), 0);
    EXPECT_EQ(fake_.draws, c.draws) << c.x << " " << c.w;
  }
  Store<uint16_t>(data_ + kSource, 0);  // no source: nothing, no error
  fake_.draws = 0;
  fake_.x = 10;
  EXPECT_EQ(Event(0, kEventPaint, 1), 0);
  EXPECT_EQ(Event(0, kEventLoad, 1), 0);
  EXPECT_EQ(fake_.draws, 0);
}

TEST(LottieWidget, DurationsAndDefinition) {
  const std::pair<float, uint32_t> durations[] = {
      {NAN, 0x80000000u}, {-1.0f, 0}, {5e9f, 0xFFFFFFFFu}, {500.7f, 500}, {0, 0}};
  // A null view will do, as the conversion does not use it. The -1 case is reported and still
  // returns 0.
  for (const auto& [ms, count] : durations) EXPECT_EQ(get_svgml_duration(nullptr, ms), count) << ms;
  EXPECT_STREQ(pruliLottiePlayer.name, "LottiePlayer");
  EXPECT_EQ(pruliLottiePlayer.data_size, 68);
  EXPECT_EQ(pruliLottiePlayer.attribute_count, 6u);
  EXPECT_EQ(pruliLottiePlayer.field_count, 6);
  EXPECT_EQ(pruliLottiePlayer.version_major, 1);
  EXPECT_STREQ(LottieWidget::kWidgetFields[0].name, "_field_end_frame_");
  EXPECT_STREQ(LottieWidget::kWidgetFields[5].name, "_field_loop_count_");
  EXPECT_EQ(check_widget_specific_attribute_names(&pruliLottiePlayer), 0);
  EXPECT_EQ(find_builtin_widget_name("LottiePlayer"), 11);
  ASSERT_EQ(BindLottieWidget(), 0);
  int count = 0;
  // The definition has to appear at the same index, 11, that the name lookup gave.
  EXPECT_EQ(get_builtin_widget_definitions(&count)[11], &pruliLottiePlayer);
  EXPECT_EQ(unbind_builtin_widget_definition(&pruliLottiePlayer), 0);
}

}  // namespace
}  // namespace lottie
