// The live space on a parsed face, frames driven on the engine clock in
// 10 ms steps. Timelines of states and attribute values are compared as
// text.
#include "tivro/widgets/sysui/live_space.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "event/event_context.h"
#include "event/event_timers.h"
#include "pruliapi/api_test_util.h"
#include "text/text_pieces_testing.h"
#include "tivro/widgets/device_layer_test.h"
#include "tivro/widgets/sysui/live_space_item.h"
#include "tivro/widgets/sysui/live_space_test_face.h"
#include "tivro/widgets/zandrelface/vendor_app.h"
#include "widget/test_widget.h"
#include "widget/widget_protocol.h"

namespace {

using namespace sysui;
using sysui_testing::LiveSpaceFace;

// Loads one parsed face per test and drives it by hand: Data and Command change the live space,
// Tick moves the clock and delivers the timer event, and Run repeats Tick into a text timeline.
class LiveSpaceTest : public device_layer_testing::DeviceLayerTest {
 protected:
  void SetUp() override {
    DeviceLayerTest::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function, so the failure has to be
    // checked here before the face is parsed.
    if (HasFatalFailure()) return;
    Face(LiveSpaceFace().c_str());
    // Tick, Command, Data and Block all use this handle, so it is set before any of them can run.
    // The four items are loaded before the live space that holds them.
    ls = Id("ls");
    for (const char* item : {"item-1", "item-2", "aod-item-1", "aod-item-2"})
      Load(gSysUiLiveSpaceItem, item);
    Load(gSysUiLiveSpace, "ls");
  }
  std::string State() { return Attr("ls", "SysUI_LiveSpace.state"); }
  uint8_t* Block() {
    return static_cast<uint8_t*>(pruliGetWidgetContext(view, ls, &gSysUiLiveSpace));
  }
  // Setting the attribute runs the command at once, so tests read the new state without a Tick.
  // The set returns 0 even for a refused command; refusals show in the notifications and in the
  // command attribute.
  void Command(const char* command) {
    ASSERT_EQ(pruliSetElementAttributeValue(view, ls, "SysUI_LiveSpace.command", command), 0)
        << Lines();
  }
  // The pairs are handed over as one flat run of pointers, with the size in bytes: two pairs are
  // 32 bytes where a pointer takes 8. Data refused as busy still returns 0.
  void Data(std::vector<std::pair<const char*, const char*>> pairs) {
    ASSERT_EQ(pruliSetWidgetData(view, ls, kSetDataKeyValue, pairs.data(),
                                 static_cast<int32_t>(pairs.size() * sizeof(pairs[0]))),
              0);
  }
  // One frame 10 ms on.
  void Tick() {
    host.Advance(10);
    gSysUiLiveSpace.callback(view, ls, ls, host.monotonic_ms, PRULI_EVENT_TIMER, 0, 0, 0);
  }
  // Runs frames until a stable state; one line per frame with the state and
  // the values asked for (the first found of the ids, in order).
  std::string Run(const std::vector<std::pair<const char*, const char*>>& columns,
                  int max_frames = 120) {
    // Times count from this call, not from the host clock, so a phase of 350 ms ends on the line
    // starting with 350. The line is added before the state is checked, so the stable state is the
    // last line. With the default of 120 frames a run gives up after 1200 ms and returns what it
    // has, and the caller's search for the final line then fails.
    std::string out;
    int t = 0;
    while (max_frames-- > 0) {
      Tick();
      t += 10;
      char line[256];
      std::snprintf(line, sizeof(line), "%3d %s", t, State().c_str());
      out += line;
      for (const auto& column : columns) out += " " + Attr(column.first, column.second);
      out += "\n";
      const std::string state = State();
      if (state == "collapsed" || state == "expanded" || state == "idle") break;
    }
    return out;
  }
  // Ends in "expanded" with item-1 filled, the starting point of most timelines below. It can be
  // called again once the live space is back at idle.
  void Intro() {
    Data({{"text", "12:30"}, {"icon.href", "timer.png"}, {"target", "active"}});
    Command("intro-expand");
    Run({});
    ASSERT_EQ(State(), "expanded") << Lines();
  }
  // Counts over the whole log since it was last cleared, so tests clear it first or expect the
  // accumulated number. The quotes around the name keep longer names from matching.
  int Notified(const std::string& name) {
    int count = 0;
    for (const auto& entry : host.log().Entries())
      if (entry.text.find("Notify '" + name + "'") != std::string::npos) count++;
    return count;
  }
  uint32_t ls = 0;
};

TEST_F(LiveSpaceTest, InitialisationReadsTheGeometryAndEndsIdle) {
  EXPECT_EQ(State(), "idle") << Lines();
  const uint8_t* d = Block();
  // The context block is plain bytes read at fixed offsets; memcpy takes the values out without
  // casting to a pointer type that may break alignment or aliasing rules.
  int32_t viewport = 0, container = 0, top = 0;
  std::memcpy(&viewport, d + kLsViewportWidth, 4);
  std::memcpy(&container, d + kLsContainerWidth, 4);
  std::memcpy(&top, d + kLsArcTopRadius, 4);
  EXPECT_EQ(viewport, 400) << Lines();
  EXPECT_EQ(container, 400);
  // Half of the 400 px width less the face's arc-width of 40 gives 160.
  EXPECT_EQ(top, 200 - 40);
  EXPECT_EQ(Attr("item-1", "SysUI_LiveSpaceItem.active"), "true");
  EXPECT_EQ(Attr("item-2", "display"), "none");
  EXPECT_EQ(Attr("aod-item-1", "display"), "none");
  EXPECT_TRUE(Logged("Initialized: textarc_circumference")) << Lines();
}

TEST_F(LiveSpaceTest, IntroScalesTheIconUpThenExpands) {
  Data({{"text", "12:30"}, {"icon.href", "timer.png"}, {"target", "active"}});
  EXPECT_EQ(Attr("text", "text-buffer"), "12:30") << Lines();
  Command("intro-expand");
  EXPECT_EQ(State(), "scaling-up") << Lines();
  const std::string timeline = Run({{"inner-icon-section", "scale-x"}});
  // Scaling up for 350 ms, then expanding for 350 ms.
  EXPECT_NE(timeline.find("350 expanding"), std::string::npos) << timeline;
  EXPECT_NE(timeline.find("700 expanded"), std::string::npos) << timeline;
  EXPECT_EQ(Attr("text", "text-buffer"), "12:30");
  EXPECT_EQ(Notified("widgetAnimationEnd"), 2) << "idle after the load, then expanded";
}

// Every fifth frame of a timeline.
std::string Every50(const std::string& timeline) {
  // Relies on each line starting with its time: atoi skips the padding and stops at the state, so
  // " 50 collapsing" gives 50 and is kept, while " 60 collapsing" is dropped.
  std::string out;
  for (size_t at = 0, end; (end = timeline.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = timeline.substr(at, end - at);
    if (std::atoi(line.c_str()) % 50 == 0) out += line + "\n";
  }
  return out;
}

TEST_F(LiveSpaceTest, CollapseHoldsTheArcThenFadesItWhileTheTextFadesLinearly) {
  Intro();
  Command("collapse");
  // Arc opacity, text opacity, arc sweep: the arc holds its opacity for
  // 150 ms and fades over 350 ms, the text fades linearly over 500 ms.
  const std::string timeline =
      Run({{"background-arc", "opacity"}, {"text", "opacity"}, {"background-arc", "sweep-angle"}});
  // Text opacity is 1 - t/500, so 0.7 at 150 ms. The arc's fade is eased: 50 ms into its 350 a
  // linear fade would show 0.86 at 200 ms, not 0.67. The sweep is negative and shrinks towards 0.
  // The comparison is exact text, so the padding of the time and the rounding of the values count
  // too.
  EXPECT_EQ(Every50(timeline),
            " 50 collapsing 1 0.9 -24.373\n"
            "100 collapsing 1 0.8 -14.443\n"
            "150 collapsing 1 0.7 -9.011\n"
            "200 collapsing 0.67 0.6 -5.711\n"
            "250 collapsing 0.33 0.5 -3.528\n"
            "300 collapsing 0.17 0.4 -2.049\n"
            "350 collapsing 0.08 0.3 -1.06\n"
            "400 collapsing 0.03 0.2 -0.437\n"
            "450 collapsing 0 0.1 -0.102\n"
            "500 collapsed 0 0 0\n")
      << timeline;
}

TEST_F(LiveSpaceTest, ExpandStartsTheSweepAtZero) {
  Intro();
  Command("collapse");
  Run({});
  // The arc still shows a sweep from before; expanding starts from 0.
  ASSERT_EQ(pruliSetElementAttributeValue(view, Id("background-arc"), "sweep-angle", "-40"), 0);
  Command("expand");
  // The start value is read before any frame runs, straight after the command stored it. NAN
  // equals nothing, so the check cannot pass on the initial value.
  float start = NAN;
  std::memcpy(&start, Block() + kLsStartSweep, 4);
  EXPECT_EQ(start, 0.0f);
  EXPECT_EQ(State(), "expanding");
  const std::string timeline = Run({});
  EXPECT_NE(timeline.find("500 expanded"), std::string::npos) << timeline;
}

TEST_F(LiveSpaceTest, HidingTakes450MsFromCollapsedAnd550FromExpanded) {
  struct Case {
    bool collapse_first;
    const char* last;
  } cases[] = {{true, "450 idle"}, {false, "550 idle"}};
  // Both cases run on the same live space, so the second round also shows that an intro works
  // again after hiding. Run stops at the first "idle", so the time on that line is the full
  // duration.
  for (const Case& c : cases) {
    Intro();
    if (c.collapse_first) {
      Command("collapse");
      Run({});
    }
    Command("collapse-hide");
    EXPECT_EQ(State(), "hiding");
    const std::string timeline = Run({});
    EXPECT_NE(timeline.find(c.last), std::string::npos) << timeline;
    EXPECT_EQ(Attr("item-1", "display"), "none");
  }
}

TEST_F(LiveSpaceTest, CommandsThatDoNotFitAreRefused) {
  Intro();
  Command("collapse");
  Run({});
  ASSERT_EQ(State(), "collapsed");
  host.log().Clear();
  // A command that does not fit the state is consumed: the attribute goes back to "none". The busy
  // case further down differs, as the refused command stays in the attribute.
  Command("collapse");
  EXPECT_EQ(Notified("widgetValidationError"), 1) << Lines();
  EXPECT_EQ(Attr("ls", "SysUI_LiveSpace.command"), "none");
  // Any command during an animation: busy, and the command stays.
  Command("expand");
  ASSERT_EQ(State(), "expanding");
  Command("resize");
  EXPECT_EQ(Notified("widgetIsBusy"), 1) << Lines();
  EXPECT_EQ(Attr("ls", "SysUI_LiveSpace.command"), "resize");
  // Data during an animation is refused too.
  Data({{"text", "x"}});
  // The count includes the refused "resize" from above, since the log is not cleared in between.
  EXPECT_EQ(Notified("widgetIsBusy"), 2);
}

TEST_F(LiveSpaceTest, UpdateAndExitTimelines) {
  Intro();
  // The new words go into the update text first; "text" holds them once the update has ended.
  Data({{"update-text", "Almost done"}, {"target", "active"}});
  Command("update");
  EXPECT_EQ(State(), "updating") << Lines();
  std::string timeline = Run({});
  EXPECT_NE(timeline.find("350 expanded"), std::string::npos) << timeline;
  EXPECT_EQ(Attr("text", "text-buffer"), "Almost done");
  Command("exit-collapse");
  timeline = Run({}, 200);
  EXPECT_NE(timeline.find("350 scaling-down"), std::string::npos) << timeline;
  EXPECT_NE(timeline.find("700 idle"), std::string::npos) << timeline;
  EXPECT_EQ(Attr("item-1", "display"), "none");
}

TEST_F(LiveSpaceTest, AmbientTurnsIntroExpandIntoFadeIn) {
  // The event comes before the command: the same "intro-expand" that otherwise starts in
  // "scaling-up" now starts in "fading-in".
  gSysUiLiveSpace.callback(view, ls, ls, 0, 224, 0, 0, 0);
  Data({{"text", "Run"}, {"icon.href", "run.png"}, {"target", "active"}});
  Command("intro-expand");
  EXPECT_EQ(State(), "fading-in") << Lines();
  EXPECT_TRUE(Logged("converted to 'intro-fade-in'")) << Lines();
}

TEST_F(LiveSpaceTest, SetDataChecksItsShapeAndTargetsTheOtherSlotByDefault) {
  const char* pairs[3] = {"text", "a", "x"};
  // 12 bytes is no whole number of key/value pairs; one pair takes 16 where a pointer has 8 bytes.
  // The call still returns 0 and the error appears only in the log.
  EXPECT_EQ(pruliSetWidgetData(view, ls, kSetDataKeyValue, pairs, 12), 0);
  EXPECT_TRUE(Logged("SetData error")) << Lines();
  Data({{"text", "Next"}});
  const uint32_t other = Id("item-2");
  char buffer[32] = "";
  // The slots repeat the same inner ids, so the lookup starts at item-2. Attr("text") searches the
  // whole face and finds item-1's text first.
  pruliGetElementAttributeValue(view, pruliGetElementById(view, other, "text", "*"), "text-buffer",
                                buffer, sizeof(buffer));
  EXPECT_STREQ(buffer, "Next");
  EXPECT_EQ(Attr("text", "text-buffer"), "") << "item-1's text is untouched";
  // An item without icon is refused by the intro.
  host.log().Clear();
  Data({{"text", "No icon"}, {"target", "active"}});
  Command("intro-expand");
  EXPECT_EQ(Notified("widgetValidationError"), 1) << Lines();
  EXPECT_EQ(State(), "idle");
}

TEST_F(LiveSpaceTest, AClockTextOfNewWidthResizesAndAWordUpdates) {
  Intro();
  host.log().Clear();
  // This writes the item's own attribute instead of using Data, and the item starts the matching
  // command itself. A clock text replaces "text" at once and resizes.
  ASSERT_EQ(
      pruliSetElementAttributeValue(view, Id("item-1"), "SysUI_LiveSpaceItem.text", "1:30:45"), 0);
  EXPECT_EQ(Attr("text", "text-buffer"), "1:30:45") << Lines();
  EXPECT_EQ(State(), "resizing") << "the command ran";
  // The resize has to finish first, because a command during an animation is refused as busy.
  Run({});
  ASSERT_EQ(pruliSetElementAttributeValue(view, Id("item-1"), "SysUI_LiveSpaceItem.text", "Paused"),
            0);
  EXPECT_EQ(Attr("internal-update-text", "text-buffer"), "Paused") << Lines();
  EXPECT_EQ(Attr("internal-update-text", "tnum"), "true");
  EXPECT_EQ(State(), "updating");
  Run({});
  EXPECT_EQ(Attr("text", "text-buffer"), "Paused");
}

TEST_F(LiveSpaceTest, ItemDataClearsExpressionsAndAodSlotsTakeNoAriaExpression) {
  const uint32_t aod = Id("aod-item-1");
  ASSERT_EQ(set_item_data(view, aod, nullptr, nullptr, nullptr, nullptr, nullptr, "aria()", nullptr,
                          nullptr),
            0);
  const uint32_t aria = pruliGetElementById(view, aod, "aria-expression", "*");
  char buffer[32] = "";
  pruliGetElementAttributeValue(view, aria, "expression", buffer, sizeof(buffer));
  EXPECT_STREQ(buffer, "undefined");
  const uint32_t item = Id("item-1");
  ASSERT_EQ(set_item_data(view, item, nullptr, nullptr, nullptr, "now()", nullptr, nullptr, nullptr,
                          nullptr),
            0);
  EXPECT_TRUE(HasTextExpression(view, item));
  // Text and expression are given together here, and the text wins. The two width outputs may be
  // null.
  ASSERT_EQ(set_item_data(view, item, "Text", nullptr, nullptr, "now()", nullptr, nullptr, nullptr,
                          nullptr),
            0);
  EXPECT_FALSE(HasTextExpression(view, item)) << "a text clears the expression";
}

}  // namespace
