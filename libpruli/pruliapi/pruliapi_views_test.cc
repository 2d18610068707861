// Views, the viewport and view data through the public API.
#include <cmath>
#include <string>
#include <vector>

#include "glue/glue.h"
#include "pruliapi/api_test_util.h"
#include "svgml/svgml.h"
#include "svgml/view_data.h"

namespace {

using pruliapi_testing::ApiTest;

class ViewsTest : public ApiTest {
 protected:
  // Two more views above the fixture's, bottom first: view, second, third.
  void AddViews() {
    second = construct_svgml(nullptr, ctx, "faces/second.svgml", 400, 400, 0, nullptr, nullptr,
                             nullptr, nullptr);
    third = construct_svgml(nullptr, ctx, "faces/third.svgml", 400, 400, 0, nullptr, nullptr,
                            nullptr, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(third, nullptr);
    ASSERT_EQ(view->next, second);
    ASSERT_EQ(second->next, third);
  }
  svgml* second = nullptr;
  svgml* third = nullptr;
};

TEST_F(ViewsTest, LoadingWithoutAnHrefIsRefused) {
  Face("<svg id='top'/>");
  for (const char* href : {"", static_cast<const char*>(nullptr)}) {
    host.log().Clear();
    EXPECT_EQ(pruliLoadView(view, nullptr, nullptr, nullptr, href), 22);
    EXPECT_TRUE(Logged("View href must not be null or empty string")) << Lines();
    svgml* loaded = view;
    EXPECT_EQ(pruliLoadView3(view, nullptr, nullptr, nullptr, href, &loaded), 22);
    EXPECT_EQ(loaded, nullptr);
    EXPECT_EQ(pruliLoadView2(view, nullptr, nullptr, href, 0), 22);
    EXPECT_EQ(pruliOpenView(view, href), nullptr);
  }
  EXPECT_EQ(view->next, nullptr) << "no view was added";
}

// A loaded view follows the calling one, with its layout size, read by the
// pending work; the list walks both ways.
TEST_F(ViewsTest, LoadedViewsJoinTheListAboveTheCaller) {
  Face("<svg id='top'/>");
  svgml* loaded = nullptr;
  ASSERT_EQ(pruliLoadView3(view, nullptr, nullptr, nullptr, "other.svgml", &loaded), 0) << Lines();
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(pruliGetNextView(view), loaded);
  EXPECT_EQ(pruliGetPreviousView(loaded), view);
  EXPECT_EQ(pruliGetNextView(loaded), nullptr) << "the topmost view has no next";
  EXPECT_EQ(loaded->record->view_width, view->record->view_width);
  EXPECT_STREQ(pruliGetViewHref(loaded), "faces/other.svgml");
  EXPECT_STREQ(pruliGetViewId(view), "top");
}

TEST_F(ViewsTest, MoveViewTopRelinksTheList) {
  Face("<svg id='top'/>");
  AddViews();
  // The topmost view stays where it is.
  EXPECT_EQ(pruliMoveViewTop(third), 0);
  EXPECT_EQ(third->next, nullptr);
  EXPECT_EQ(third->prev, second);
  // The first view moves to the top: the context's first view is the second.
  EXPECT_EQ(pruliMoveViewTop(view), 0);
  EXPECT_EQ(glueGetSVGML(ctx), second);
  EXPECT_EQ(second->prev, nullptr);
  EXPECT_EQ(third->next, view);
  EXPECT_EQ(view->prev, third);
  EXPECT_EQ(view->next, nullptr);
}

TEST_F(ViewsTest, ViewportScaleAndRotation) {
  Face("<svg id='top'/>");
  struct Case {
    const char* what;
    float scale;
    bool set;  // stored and the viewport-changed flag set
  };
  const Case scales[] = {
      {"within 1e-5 of 1 unsets", 1.000001f, false},
      {"NaN unsets", NAN, false},
      {"a scale is kept", 1.5f, true},
  };
  for (const Case& c : scales) {
    SCOPED_TRACE(c.what);
    view->state_flags &= ~(1u << 15);
    EXPECT_EQ(pruliSetViewportScale(view, c.scale), 0);
    float scale = -1;
    EXPECT_EQ(pruliGetViewportScale(view, &scale), 0);
    if (c.set) {
      EXPECT_EQ(scale, c.scale);
    } else {
      EXPECT_TRUE(std::isnan(scale));
    }
    EXPECT_EQ((view->state_flags & (1u << 15)) != 0, c.set);
  }
  // Below 0.001 nothing changes.
  view->state_flags &= ~(1u << 15);
  EXPECT_EQ(pruliSetViewportScale(view, 0.0005f), 0);
  float scale = 0;
  EXPECT_EQ(pruliGetViewportScale(view, &scale), 0);
  EXPECT_EQ(scale, 1.5f);
  EXPECT_EQ(view->state_flags & (1u << 15), 0u);

  EXPECT_EQ(pruliSetViewportRotate(view, 30.0f), 0);
  float angle = 0;
  EXPECT_EQ(pruliGetViewportRotate(view, &angle), 0);
  EXPECT_EQ(angle, 30.0f);
  // 0 unsets the rotation and leaves the flag as it was.
  view->state_flags &= ~(1u << 15);
  EXPECT_EQ(pruliSetViewportRotate(view, 0.0f), 0);
  EXPECT_EQ(pruliGetViewportRotate(view, &angle), 0);
  EXPECT_TRUE(std::isnan(angle));
  EXPECT_EQ(view->state_flags & (1u << 15), 0u);
  // An invalid view: 22 and the output cleared.
  angle = 5;
  EXPECT_EQ(pruliGetViewportRotate(nullptr, &angle), 22);
  EXPECT_EQ(angle, 0.0f);
}

// The layout size keeps a value of 0 or less, the display size unsets it;
// the top elements of the view and the views above take the layout size.
TEST_F(ViewsTest, ViewportSizeReachesTheTopElements) {
  Face("<svg id='top' width='400' height='400'/>");
  EXPECT_EQ(pruliSetViewportSize(view, 300, 200, 360, 240), 0);
  int32_t width = 0, height = 0;
  EXPECT_EQ(pruliGetViewportSize(view, &width, &height), 0);
  EXPECT_EQ(width, 300);
  EXPECT_EQ(height, 200);
  EXPECT_EQ(view->record->undefined_values[0], 360);
  EXPECT_EQ(Attr(view->first_offset, "width"), "300.00") << Lines();
  EXPECT_EQ(pruliSetViewportSize(view, 0, 250, 0, 240), 0);
  EXPECT_EQ(pruliGetViewportSize(view, &width, &height), 0);
  EXPECT_EQ(width, 300) << "0 keeps the layout width";
  EXPECT_EQ(height, 250);
  EXPECT_EQ(view->record->undefined_values[0], PRULI_UNDEFINED) << "0 unsets the display width";
  EXPECT_EQ(view->record->undefined_values[1], 240);
  EXPECT_EQ(Attr(view->first_offset, "height"), "250.00");
}

TEST_F(ViewsTest, ViewDataBlocks) {
  Face("<svg id='top'/>");
  const uint32_t block = pruliAllocViewData(view, 10);
  ASSERT_NE(block, 0u);
  auto* bytes = static_cast<uint8_t*>(pruliGetViewDataPointer(view, block));
  ASSERT_NE(bytes, nullptr);
  bytes[0] = 7;
  EXPECT_EQ(pruliAllocViewData(view, 0), 0u);
  EXPECT_TRUE(Logged("Size must be above 0"));
  const uint32_t larger = pruliReallocViewData(view, block, 100);
  ASSERT_NE(larger, 0u);
  auto* moved = static_cast<uint8_t*>(pruliGetViewDataPointer(view, larger));
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved[0], 7);
  pruliFreeViewData(view, larger);
  EXPECT_EQ(pruliGetViewDataPointer(view, larger), nullptr);
}

// Resetting and unloading signal the main thread with 4; a reset is only a
// request the pending work carries out.
TEST_F(ViewsTest, ResetAndUnloadSignalTheMainThread) {
  Face("<svg id='top'/>");
  AddViews();
  host.signals.clear();
  EXPECT_EQ(pruliResetView(second), 0);
  EXPECT_NE(second->view_flags & SVGML_VIEW_RESET_REQUESTED, 0u);
  EXPECT_EQ(host.signals, std::vector<int>{4});
  EXPECT_EQ(pruliUnloadView(third), 0) << Lines();
  EXPECT_EQ(host.signals, (std::vector<int>{4, 4}));
  EXPECT_EQ(pruliResetView(nullptr), 22);
  EXPECT_TRUE(Logged("Invalid view pointer"));
}

TEST_F(ViewsTest, ViewStateWord) {
  Face("<svg id='top'/>");
  view->state_flags |= SVGML_STATE_VISIBLE | SVGML_STATE_LOADED;
  view->view_flags |= SVGML_VIEW_DEFERRED_READ | SVGML_VIEW_HANDLERS_RUN;
  const uint32_t state = pruliGetViewState(view);
  EXPECT_EQ(state & (1u << 3), 1u << 3);
  EXPECT_EQ(state & (1u << 5), 1u << 5);
  view->view_flags &= ~(SVGML_VIEW_DEFERRED_READ | SVGML_VIEW_HANDLERS_RUN);
  EXPECT_EQ(pruliGetViewState(view) & ((1u << 3) | (1u << 5)), 0u);
  EXPECT_EQ(pruliGetViewState(nullptr), 0u);
}

}  // namespace
