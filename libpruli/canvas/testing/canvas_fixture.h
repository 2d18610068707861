/*
 * Start builds the objects in order, registering each with the context before making the next, and
 * Stop undoes the steps in reverse. Stop then expects no open elements, a zero result from
 * glueDelete and nothing outstanding at the host. A test can call Stop and then Start(false) to
 * run without the engine. The static helpers build the lengths that canvas calls take.
 */
#pragma once

// An engine context with a recording engine, a graphics object and a canvas
// of 400 x 400, all torn down again (and checked for leaks) after the test.

#include <gtest/gtest.h>

#include "canvas/canvas.h"
#include "canvas/testing/recording_engine.h"
#include "glue/glue.h"
#include "graphics/graphics.h"
#include "testing/fake_host.h"

namespace canvas_testing {

class CanvasTest : public ::testing::Test {
 protected:
  static constexpr int kSize = 400;

  void SetUp() override { Start(true); }
  void TearDown() override { Stop(); }

  void Start(bool with_engine) {
    ctx = glueCreate(&host);
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(glueInitMultithreadingMutex(ctx), 0);
    if (with_engine) {
      ASSERT_EQ(glueSetGfx(ctx, &engine), 0);
    }
    graphics = create_graphics(ctx, kSize, kSize, 0, 0, 0);
    ASSERT_NE(graphics, nullptr);
    ASSERT_EQ(glueSetGraphics(ctx, graphics), 0);
    canvas = create_canvas(ctx, kSize, kSize, 0, 0, 0);
    ASSERT_NE(canvas, nullptr);
    ASSERT_EQ(glueSetCanvas(ctx, canvas), 0);
    // Drops the lines written during set-up, so a test sees just the calls it caused.
    engine.calls.clear();
  }
  void Stop() {
    // ctx is null after a finished Stop, so TearDown does nothing when a test has already stopped
    // by hand.
    if (ctx == nullptr) return;
    delete_canvas(canvas);
    glueSetCanvas(ctx, nullptr);
    delete_graphics(graphics);
    glueSetGraphics(ctx, nullptr);
    glueSetGfx(ctx, nullptr);
    EXPECT_EQ(engine.elements_open, 0);
    EXPECT_EQ(glueDelete(ctx), 0);
    EXPECT_EQ(host.Outstanding(), 0u);
    ctx = nullptr;
  }

  static CanvasLength Len(float value, float percent = 0, uint32_t flags = 0) {
    return CanvasLength{value, percent, flags};
  }
  static CanvasLength Absent() { return CanvasLength{0, 0, kCanvasLengthAbsent}; }
  static CanvasLength Relative(float value) {
    return CanvasLength{value, 0, kCanvasLengthRelative};
  }

  pruli::testing::FakeHost host;
  RecordingEngine engine;
  gluecontext* ctx = nullptr;
  void* graphics = nullptr;
  void* canvas = nullptr;
};

}  // namespace canvas_testing
