// A "LottiePlayer" element in markup: the built-in widget is bound, the
// element gets its 68-byte data block, and its attributes land at the
// offsets the player reads, and the view's "load" through the event loop
// reaches it.
#include <gtest/gtest.h>
#include <math.h>

#include <string>

#include "event/event_context.h"
#include "event/event_loop.h"
#include "event/event_timers.h"
#include "lottie/binary_format.h"
#include "lottie/lottie_widget.h"
#include "svgml/svgml_test_util.h"
#include "widget/test_widget.h"
#include "widget/widget.h"
#include "widget/widget_builtin.h"

namespace lottie {
namespace {

using namespace widget_off;

class LottieMarkupTest : public svgml_testing::ParserFixture {
 protected:
  void SetUp() override {
    ParserFixture::SetUp();
    widget_testing::UseRegistry(ctx);
    ASSERT_EQ(BindLottieWidget(), 0);
  }
  void TearDown() override {
    EXPECT_EQ(unbind_builtin_widget_definition(&pruliLottiePlayer), 0);
    ParserFixture::TearDown();
  }
  uint32_t Find(const char* path) { return find_svgml_elem(view, 0, 0, 8, 0, path); }
};

TEST_F(LottieMarkupTest, AttributesLandInTheDataBlock) {
  Parse(
      "<svg id='f'><LottiePlayer id='p' type='LottiePlayer' LottiePlayer.source='anim/spin.json' "
      "LottiePlayer.repeat-count='2' LottiePlayer.playback-sync='clock-seconds' "
      "LottiePlayer.progress='12.5'/></svg>");
  uint32_t offset = Find("p");
  ASSERT_NE(offset, SVGML_NO_OFFSET);
  uint32_t element = get_xml_elem_handle(view, offset);
  auto* data =
      static_cast<const uint8_t*>(pruliGetWidgetContext(view, element, &pruliLottiePlayer));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(Load<int32_t>(data + kRepeatCount), 2);
  EXPECT_EQ(data[kPlaybackSync], 1);
  EXPECT_FLOAT_EQ(Load<float>(data + kProgress), 12.5f);
  EXPECT_NE(Load<uint16_t>(data + kSource), 0);
  EXPECT_EQ(Attr(offset, "LottiePlayer.source"), "anim/spin.json");
  EXPECT_EQ(Attr(offset, "LottiePlayer.playback-sync"), "clock-seconds");
}

}  // namespace
}  // namespace lottie

namespace lottie {
namespace {

// The view's "load" as the event loop sends it, both passes, reaches the
// player: the load pass reads its (missing) animation and the begin
// trigger "load" starts it at the event's time, with its element timer.
TEST_F(LottieMarkupTest, TheViewsLoadThroughTheEventLoopStartsThePlayer) {
  event_context* events = create_event_context(ctx, nullptr);
  ASSERT_NE(events, nullptr);
  ASSERT_EQ(glueSetEventContext(ctx, events), 0);
  Parse(
      "<svg id='f'><LottiePlayer id='p' type='LottiePlayer' system-events='all' "
      "LottiePlayer.anim-begin='load' LottiePlayer.anim-end='click'/></svg>");
  uint32_t element = get_xml_elem_handle(view, Find("p"));
  auto* data =
      static_cast<const uint8_t*>(pruliGetWidgetContext(view, element, &pruliLottiePlayer));
  ASSERT_NE(data, nullptr);
  EXPECT_NE(Load<uint64_t>(data + kBegin), 0u);
  view->state_flags |= SVGML_STATE_LOADED;
  size_t timers = host.timer_requests.size();
  EXPECT_EQ(send_system_event(view, view->first_offset, 1000, kMarkupLoad, PRULI_UNDEFINED,
                              PRULI_UNDEFINED, PRULI_UNDEFINED, 0),
            0);
  EXPECT_EQ(data[kState], 1);
  EXPECT_EQ(Load<int64_t>(data + kStartTime), 1000);
  EXPECT_GT(host.timer_requests.size(), timers);
  glueSetEventContext(ctx, nullptr);
  delete_event_context(ctx, events);
}

}  // namespace
}  // namespace lottie
