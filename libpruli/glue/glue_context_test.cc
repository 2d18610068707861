/*
 * Drives the context interface from creation to deletion against a fake host that records
 * allocations, exceptions and log lines. The fixture creates a context on that host, and its
 * teardown requires that deletion succeeds and that no allocation is left. A fixture test
 * therefore has to clear the sub-context slots it filled before it ends. Hooks are lambdas without
 * captures, passed as function pointers, so their inputs and results travel through globals.
 */
#include <gtest/gtest.h>

#include "android/glue_host.h"
#include "glue/glue.h"
#include "glue/glue_context.h"
#include "libc/pruli_string.h"
#include "svgml/svgml.h"
#include "testing/fake_host.h"

namespace {

class ContextTest : public ::testing::Test {
 protected:
  void SetUp() override { ctx = glueCreate(&host); }
  void TearDown() override {
    // Creation may have failed, and teardown still runs then.
    if (ctx != nullptr) {
      EXPECT_EQ(glueDelete(ctx), 0);
    }
    // Checked after the deletion, so it also covers what a test made later, such as the
    // multithreading mutex.
    EXPECT_EQ(host.Outstanding(), 0u);
  }
  // Handed to the context as its system context, so it must outlive it; as a member it is
  // destroyed after TearDown.
  pruli::testing::FakeHost host;
  gluecontext* ctx = nullptr;
};

TEST_F(ContextTest, CreateFillsTheDefaults) {
  // The allocation of the context already saw a tagged context.
  ASSERT_FALSE(host.alloc_tags.empty());
  EXPECT_EQ(host.alloc_tags[0], GLUE_CONTEXT_TAG);
  EXPECT_EQ(host.AllocationsOfKind(6), 2);  // context and timer table
  int w, h;
  glueGetWindowSize(ctx, &w, &h);
  EXPECT_EQ(w, 400);
  EXPECT_EQ(h, 400);
  glueGetInitialSize(ctx, &w, &h);
  EXPECT_EQ(w, 400);
  EXPECT_EQ(glueGetValue(ctx, GLUE_WINDOW_DEPTH), 2048);
  EXPECT_EQ(glueGetValue(ctx, GLUE_ELEMENT_HANDLE_CAPACITY), 1500);
  EXPECT_EQ(glueGetId(ctx), 1);
  EXPECT_EQ(glueGetPermission(ctx), -1);
  EXPECT_EQ(glueGetDrawPlanes(ctx), -1);
  EXPECT_EQ(glueIsOffloadable(ctx), 1);
  EXPECT_EQ(glueGetSystemContext(ctx), &host);
  EXPECT_EQ(glueGetGraphicsEngine(ctx), 0);
  EXPECT_EQ(glueGetNextTimerDeadline(ctx), 0);
}

// The statement runs in a child process, so the exit with 12 ends that child and not the test run.
TEST(ContextCreate, AllocationFailureExitsWithCode12) {
  EXPECT_EXIT(
      {
        pruli::testing::FakeHost host;
        host.fail_alloc_kind = 6;
        glueCreate(nullptr);
      },
      ::testing::ExitedWithCode(12), "");
}

TEST(ContextCreate, BadContextIsReportedWithFailureValues) {
  pruli::testing::FakeHost host;
  // The first word sits where the tag would be and does not match it.
  uint32_t foreign[64] = {0x12345678};
  auto* bad = reinterpret_cast<gluecontext*>(foreign);
  // The failure value depends on the accessor: 22 where it returns a code, otherwise -1, 1, 8, 0
  // or null.
  EXPECT_EQ(glueGetZLevel(nullptr), 22);
  EXPECT_EQ(glueGetDrawPlanes(bad), -1);
  EXPECT_EQ(glueIsHeadless(bad), 1);
  EXPECT_EQ(glueGetGraphicsEngine(bad), 8);
  EXPECT_EQ(glueGetTouchEventHandled(bad), 22);
  EXPECT_EQ(glueGetMultithreadingMutexCount(bad), 22);
  EXPECT_EQ(glueGetUniqueMessageId(bad), 0);
  EXPECT_EQ(glueGetGfx(bad), nullptr);
  EXPECT_EQ(glueSetId(bad, 3), 22);
  EXPECT_EQ(glueMouseEvent(bad, 0, 0, 0, 1, 1), 0);
  // The refused calls, glueSetId among them, left the foreign block's first word as it was.
  EXPECT_EQ(foreign[0], 0x12345678u);
  // Ten calls were refused above, yet the host holds one exception.
  ASSERT_EQ(host.exceptions.size(), 1u);
  EXPECT_NE(host.exceptions[0].find("Error 22 Invalid context"), std::string::npos);
}

TEST_F(ContextTest, SetOnceSlotsRefuseASecondOwner) {
  int a, b;
  EXPECT_EQ(glueSetGfx(ctx, &a), 0);
  EXPECT_EQ(glueSetGfx(ctx, &b), 22);
  EXPECT_EQ(glueGetGfx(ctx), &a);
  // Null empties the slot, so a change of owner has to pass through null.
  EXPECT_EQ(glueSetGfx(ctx, nullptr), 0);
  EXPECT_EQ(glueSetGfx(ctx, &b), 0);
  EXPECT_EQ(glueSetGfx(ctx, nullptr), 0);
  // The system callback and context conflict with 17.
  EXPECT_EQ(glueSetSystemContext(ctx, &a), 17);
  EXPECT_EQ(glueGetSystemContext(ctx), &host);
  // Overwriting slots take any value.
  EXPECT_EQ(glueSetCacheContext(ctx, &a), 0);
  EXPECT_EQ(glueSetCacheContext(ctx, &b), 0);
  EXPECT_EQ(glueGetCacheContext(ctx), &b);
  glueSetCacheContext(ctx, nullptr);
  // Unlike the slots above, this one refuses null.
  EXPECT_EQ(glueSetLoadRemoteFileCallback(ctx, nullptr), 22);
  auto hook = [](gluecontext*, int64_t) { return 0; };
  EXPECT_EQ(glueSetDrawFunc(ctx, hook), 0);
  EXPECT_EQ(glueSetDrawFunc(ctx, [](gluecontext*, int64_t) { return 1; }), 22);
  // 0 shows that the first hook is still in place; the refused one would give 1.
  EXPECT_EQ(glueDraw(ctx, 0), 0);
}

TEST_F(ContextTest, MessageIdsRunFromOneAndSkipZero) {
  EXPECT_EQ(glueGetUniqueMessageId(ctx), 1);
  EXPECT_EQ(glueGetUniqueMessageId(ctx), 2);
  EXPECT_EQ(glueGetUniqueMessageId(ctx), 3);
  // Moves the counter close to its end: the next id is 0xFFFF, then the 16-bit value wraps to 0,
  // which is skipped in favour of 1.
  ctx->message_id = 0xFFFE;
  EXPECT_EQ(glueGetUniqueMessageId(ctx), 0xFFFF);
  EXPECT_EQ(glueGetUniqueMessageId(ctx), 1);
}

struct Point {
  // Starts at -1, so a hook that never ran cannot pass for a hit at 0, 0.
  int x = -1, y = -1;
} g_point;

TEST_F(ContextTest, PointerEventsAreMappedFromTheViewport) {
  ASSERT_EQ(glueSetMouseFunc(ctx,
                             [](gluecontext*, int64_t, int, int, int x, int y) {
                               g_point = {x, y};
                               return 5;
                             }),
            0);
  ASSERT_EQ(glueSetViewport(ctx, 100, 50, 200, 100), 0);
  EXPECT_EQ(glueMouseEvent(ctx, 0, 1, 1, 100, 50), 5);
  EXPECT_EQ(g_point.x, 0);
  EXPECT_EQ(g_point.y, 0);
  // Offset first, then scale to the 400 by 400 window: (150 - 100) * 400 / 200 = 100 and (75 - 50)
  // * 400 / 100 = 100.
  glueMouseEvent(ctx, 0, 1, 1, 150, 75);
  EXPECT_EQ(g_point.x, 100);
  EXPECT_EQ(g_point.y, 100);
  // An empty width switches off the whole mapping, offset included, so y arrives raw as well.
  glueSetViewport(ctx, 100, 50, 0, 100);
  glueMouseEvent(ctx, 0, 1, 1, 150, 75);
  EXPECT_EQ(g_point.x, 150);
  EXPECT_EQ(g_point.y, 75);
  EXPECT_EQ(glueSetViewport(ctx, 0, 0, -1, 10), 22);
  // Unset hooks answer 0, except the draw hook.
  EXPECT_EQ(glueMotionEvent(ctx, 0, 1, 1), 0);
  EXPECT_EQ(glueDraw(ctx, 0), 22);
}

int g_display_result;

TEST_F(ContextTest, DisplayEventHoldsTheMutexAndReportsRealFailures) {
  // Has to come first: without a mutex a lock answers 22, and the hook expects a depth of 1.
  ASSERT_EQ(glueInitMultithreadingMutex(ctx), 0);
  glueSetDisplayFunc(ctx, [](gluecontext* c, int64_t) {
    EXPECT_EQ(glueGetMultithreadingMutexCount(c), 1);
    // The 7 stored before the event is gone by now, so the event clears the error before it calls
    // the hook.
    EXPECT_EQ(glueGetDrawError(c), 0);
    return g_display_result;
  });
  glueSetDrawError(ctx, 7);
  glueSetDrawError(ctx, 8);
  EXPECT_EQ(glueGetDrawError(ctx), 7);
  // 16 goes back to the caller without an exception, while 5 below is returned and reported too.
  g_display_result = 16;
  EXPECT_EQ(glueDisplayEvent(ctx, 0), 16);
  EXPECT_TRUE(host.exceptions.empty());
  g_display_result = 5;
  EXPECT_EQ(glueDisplayEvent(ctx, 0), 5);
  EXPECT_EQ(host.exceptions.size(), 1u);
  // The lock is released after failing hooks as well.
  EXPECT_EQ(glueGetMultithreadingMutexCount(ctx), 0);
}

TEST_F(ContextTest, MultithreadingMutexCountsItsDepth) {
  EXPECT_EQ(glueLockMultithreadingMutex(ctx), 22);  // not created yet
  ASSERT_EQ(glueInitMultithreadingMutex(ctx), 0);
  EXPECT_EQ(glueUnlockMultithreadingMutex(ctx), 22);
  EXPECT_EQ(glueLockMultithreadingMutex(ctx), 0);
  // The same thread may lock again without blocking; each lock needs its own unlock.
  EXPECT_EQ(glueLockMultithreadingMutex(ctx), 0);
  EXPECT_EQ(glueGetMultithreadingMutexCount(ctx), 2);
  EXPECT_EQ(glueUnlockMultithreadingMutex(ctx), 0);
  EXPECT_EQ(glueUnlockMultithreadingMutex(ctx), 0);
  EXPECT_EQ(glueUnlockMultithreadingMutex(ctx), 22);
  EXPECT_EQ(host.AllocationsOfKind(0), 1);
}

TEST_F(ContextTest, Switches) {
  EXPECT_EQ(glueSetLopowerMode(ctx, 1), 0);
  EXPECT_EQ(glueSetLopowerMode(ctx, 2), 22);
  EXPECT_EQ(glueGetLopowerMode(ctx), 1);
  EXPECT_EQ(glueSetListenMode(ctx, -1), 22);
  // 0x5 sets bits 0 and 2; resetting 0x1 leaves 0x4, and the mask 0x6 lets that bit through.
  glueSetLopowerFlags(ctx, 0x5);
  glueResetLopowerFlags(ctx, 0x1);
  EXPECT_EQ(glueGetLopowerStateFlags(ctx), 0x4u);
  EXPECT_EQ(glueGetLopowerState(ctx, 0x6), 0x4u);
  glueSetHeadless(ctx, 1);
  EXPECT_EQ(glueIsHeadless(ctx), 1);
  EXPECT_EQ(ctx->dirty, 1);
  EXPECT_EQ(ctx->redraw_request_count, 1);
  // Setting the value it already has asks for no further redraw, so the count stays at 1.
  glueSetHeadless(ctx, 1);
  EXPECT_EQ(ctx->redraw_request_count, 1);
  glueSetCloseRequest(ctx, 3);
  EXPECT_EQ(glueGetExitFlag(ctx), 1);
  EXPECT_EQ(glueGetExitStatus(ctx), 3);
  EXPECT_EQ(glueSetTraceFlags(ctx, 2, 1), 22);
  EXPECT_EQ(glueGetTraceFlags(ctx, 2), 0u);
  ctx->test_offload_count = 1;
  glueDecrementTestOffloadCount(ctx);
  // The second call finds 0 and stays there instead of going to -1.
  glueDecrementTestOffloadCount(ctx);
  EXPECT_EQ(glueGetTestOffloadCount(ctx), 0);
  EXPECT_EQ(glueGetStoragePath(ctx, nullptr, 0), 95);
}

int g_reload_old = -1, g_reload_new = -1, g_reload_result = 0;

TEST_F(ContextTest, GraphicsEngineChangeReloadsGraphics) {
  glueSetReloadGraphicsCallback(ctx, [](gluecontext*, int old_id, int new_id) {
    g_reload_old = old_id;
    g_reload_new = new_id;
    return g_reload_result;
  });
  EXPECT_EQ(glueSetGraphicsEngine(ctx, 8), 0);
  EXPECT_EQ(g_reload_old, 0);
  EXPECT_EQ(g_reload_new, 8);
  // Back to -1, so that an unwanted callback would show.
  g_reload_new = -1;
  EXPECT_EQ(glueSetGraphicsEngine(ctx, 8), 0);
  EXPECT_EQ(g_reload_new, -1);  // no change, no reload
  g_reload_result = 19;
  EXPECT_EQ(glueSetGraphicsEngine(ctx, 2), 19);
  // The callback's 19 is passed on, but the new engine stays selected; there is no return to 8.
  EXPECT_EQ(glueGetGraphicsEngine(ctx), 2);
}

TEST_F(ContextTest, DeleteRefusesWhileASubContextRemains) {
  int trove_stand_in;
  glueSetTrove(ctx, &trove_stand_in);
  EXPECT_EQ(glueDelete(ctx), 22);
  EXPECT_EQ(glueGetTrove(ctx), &trove_stand_in);  // the context is still there
  // Without this the deletion in TearDown would be refused too.
  glueSetTrove(ctx, nullptr);
}

TEST_F(ContextTest, TopmostViewNamesTheWindow) {
  svgml_record record{};
  // Mixes both separators: the name starts after the last of either kind, which gives face.svgml.
  pruli_strlcpy(record.path, "dir\\sub/face.svgml", sizeof(record.path));
  svgml view{};
  view.ctx = ctx;
  view.record = &record;
  // Installed before the view is set, because setting the view is what asks for the title and logs
  // it.
  glueSetWindowTextFunc(ctx, window_text_callback);
  glueSetTopmostSVGML(ctx, &view);
  EXPECT_TRUE(host.Logged("PRULI: face.svgml"));
  const char* title = nullptr;
  // Also drops the pointer to the local view before it goes out of scope.
  glueSetTopmostSVGML(ctx, nullptr);
  window_text_callback(ctx, &title);
  EXPECT_STREQ(title, "No view");
}

}  // namespace
