// Frames of 500 shapes (rectangles, rounded rectangles, circles, arcs and
// lines in turn) on a 400x400 pbuffer of Mesa's software GL ES:
// - through the canvas: each shape resolved from its attributes by the
//   canvas and drawn through the graphics layer;
// - direct: the same elements opened and drawn on the engine by hand.
// Prints the time per frame of each and their ratio (the layers' overhead).
// Software GL runs on the calling thread alone (LP_NUM_THREADS=0, set here
// unless the environment sets it).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "canvas/canvas.h"
#include "egl_context.h"
#include "gl/gfx.h"
#include "gl/gfx_engine.h"
#include "glue/glue.h"
#include "glue/glue_render.h"
#include "graphics/graphics.h"
#include "testing/fake_host.h"
#include "vek_bench/drives.h"
#include "vek_bench/time_reporter.h"

// Renders the same 500 shapes by two routes and compares the frame times. A Scene owns the GL
// context, the engine and the two layers, and its Render reaches DrawHook, which clears the frame
// and follows g_path to one of the two drawing functions. Both functions take positions from At
// and choose the shape by i % 5, so a change to a shape in one has to be made in the other or the
// ratio compares different work. main prints that ratio from the collected times.
VEK_BENCH_DRIVES(
    "frames of 500 shapes through the canvas (each resolved from its attributes) and the graphics "
    "layer on Mesa's software GL ES",
    "the same elements opened and drawn on the engine by hand");

namespace {

constexpr int kSize = 400;
constexpr int kShapes = 500;

enum class Path { kCanvas, kDirect };
// A global because the draw hook receives only the context and a number; Run sets it before the
// first frame.
Path g_path = Path::kCanvas;

// Spreads shapes without random numbers, so each frame and both routes get the same places: shape
// 1 lies at x = 37, y = 259. With a range of 360 the largest value is 359, and a shape 30 wide
// still ends at 389, inside the 400 pixel surface.
float At(int i, int range) { return static_cast<float>((i * 37) % range); }

int DrawThroughCanvas(gluecontext* ctx) {
  void* canvas = glueGetCanvas(ctx);
  if (begin_canvas_drawing(canvas) != 0) return 22;
  CanvasPaint paint = canvas_inherited_paint();
  // The direct route spells this colour as the bytes 0xC0, 0x60, 0x30, lowest byte first; change
  // both together.
  paint.fill_color = 0x3060C0u;
  paint.stroke_color = 0xFFFFFFu;
  paint.stroke_opacity = CANVAS_FIXED_ONE;
  paint.stroke_width = CanvasLength{2, 0, 0};
  // Marks a corner radius as not given, which differs from a radius of 0.
  const CanvasLength none{0, 0, kCanvasLengthAbsent};
  auto len = [](float v) { return CanvasLength{v, 0, 0}; };
  int result = 0;
  // Stops at the first shape that fails, keeping its result. A full frame has 100 shapes of each
  // kind.
  for (int i = 0; i < kShapes && result == 0; ++i) {
    float x = At(i, 360), y = At(i * 7, 360);
    const int16_t any = CANVAS_UNDEFINED_SHORT;
    switch (i % 5) {
      case 0:
        result = draw_canvas_rect(canvas, any, any, len(x), len(y), len(30), len(20), none, none,
                                  &paint);
        break;
      case 1:
        // Only the first radius is given; the direct route passes 6 for both axes.
        result = draw_canvas_rect(canvas, any, any, len(x), len(y), len(30), len(20), len(6), none,
                                  &paint);
        break;
      case 2:
        // Centre and radius here, a bounding box in the direct route: for x = 37 the centre is 52
        // and the radius 12, so the box runs from 40 to 64, which is x + 3 to x + 27.
        result = draw_canvas_circle(canvas, any, any, len(x + 15), len(y + 15), len(12), &paint);
        break;
      case 3:
        result = draw_canvas_arc(canvas, any, any, len(x), len(y), len(30), len(30), len(6),
                                 kCanvasInside, len(0), 200, &paint);
        break;
      default:
        result =
            draw_canvas_line(canvas, any, any, len(x), len(y), len(x + 30), len(y + 20), &paint, 0);
        break;
    }
  }
  // Ends the drawing even after a failed shape, so a successful begin is matched by an end. An
  // error from ending is reported only if no shape failed earlier.
  if (end_canvas_drawing(canvas) != 0 && result == 0) result = 22;
  return result;
}

int DrawDirect(gluecontext* ctx) {
  auto* gfx = static_cast<gfxengine*>(glueGetGfx(ctx));
  GfxBrush fill{};
  fill.type = kGfxBrushSolid;
  fill.solid = GfxBrushSolid{0xC0, 0x60, 0x30, 0xFF};
  GfxStroke stroke{};
  stroke.kind = 1;
  stroke.cap = 1;
  stroke.width = 2;
  stroke.brush.type = kGfxBrushSolid;
  stroke.brush.solid = GfxBrushSolid{0xFF, 0xFF, 0xFF, 0xFF};
  const Graphics::Properties full{1, 1};
  int result = 0;
  for (int i = 0; i < kShapes && result == 0; ++i) {
    float x = At(i, 360), y = At(i * 7, 360);
    bool skip = false;
    bool line = i % 5 == 4;
    // Brush and stroke are given anew for each element, and a line gets no fill brush.
    result =
        gfx->beginElement(full, line ? nullptr : &fill, &stroke, nullptr, 1, nullptr, 1, &skip);
    if (result != 0) break;
    switch (i % 5) {
      case 0:
        result = gfx->drawRect(GfxRect{x, y, x + 30, y + 20});
        break;
      case 1:
        result = gfx->drawRoundRect(GfxRect{x, y, x + 30, y + 20}, 6, 6);
        break;
      case 2:
        result = gfx->drawOval(GfxRect{x + 3, y + 3, x + 27, y + 27});
        break;
      case 3:
        // The start angle 0 of the canvas call is written as 270 here; the sweep of 200 and the
        // thickness of 6 are the same.
        result = gfx->drawArc(Graphics::Arc{GfxRect{x, y, x + 30, y + 30}, 270, 200, 6, 0});
        break;
      default:
        result = gfx->drawLine(Graphics::Line{x, y, x + 30, y + 20});
        break;
    }
    // Closes the element even when its draw call failed, and keeps the earlier error over its own.
    // A failed beginElement has already left the loop, so it gets no end.
    if (gfx->endElement() != 0 && result == 0) result = 22;
  }
  return result;
}

int DrawHook(gluecontext* ctx, int64_t) {
  auto* gfx = static_cast<gfxengine*>(glueGetGfx(ctx));
  // Clearing happens ahead of the choice of route, so both frame times include it.
  gfx->clear(Graphics::Color{0, 0, 0, 1});
  return g_path == Path::kCanvas ? DrawThroughCanvas(ctx) : DrawDirect(ctx);
}

// The host and the EGL context are members, so they outlive the destructor's body and GL is still
// there when the engine is deleted.
class Scene {
 public:
  Scene() : egl_(kSize, kSize) {
    ctx_ = glueCreate(&host_);
    glueInitMultithreadingMutex(ctx_);
    glueSetWindowSize(ctx_, kSize, kSize);
    glueSetDrawFunc(ctx_, DrawHook);
    // Without a GL context or an engine the constructor stops early and leaves the layers null,
    // which ok() reports and the destructor allows for.
    if (!egl_.ok()) return;
    gfx_ = glueCreateEngine(ctx_, kSize, kSize);
    if (gfx_ == nullptr) return;
    glueSetGfx(ctx_, gfx_);
    graphics_ = create_graphics(ctx_, kSize, kSize, 0, 0, 0);
    canvas_ = create_canvas(ctx_, kSize, kSize, 0, 0, 0);
    glueSetGraphics(ctx_, graphics_);
    glueSetCanvas(ctx_, canvas_);
  }
  ~Scene() {
    // Tears down from the top: canvas, graphics layer, engine, then context. Each pointer
    // registered with the context is cleared before the context itself is deleted.
    if (canvas_ != nullptr) delete_canvas(canvas_);
    glueSetCanvas(ctx_, nullptr);
    if (graphics_ != nullptr) delete_graphics(graphics_);
    glueSetGraphics(ctx_, nullptr);
    if (gfx_ != nullptr) {
      glueSetGfx(ctx_, nullptr);
      gfxDelete(gfx_);
    }
    glueDelete(ctx_);
  }
  bool ok() const { return canvas_ != nullptr && graphics_ != nullptr; }
  int Render() { return glueRender(ctx_, 0); }

 private:
  pruli::testing::FakeHost host_;
  skia_testing::EglContext egl_;
  gluecontext* ctx_ = nullptr;
  void* gfx_ = nullptr;
  void* graphics_ = nullptr;
  void* canvas_ = nullptr;
};

void Run(benchmark::State& state, Path path) {
  // Built outside the loop, so setting up the context and layers is not part of the frame time.
  Scene scene;
  if (!scene.ok()) {
    state.SkipWithError("no EGL pbuffer context");
    return;
  }
  g_path = path;
  for (auto _ : state) {
    if (scene.Render() != 0) {
      state.SkipWithError("frame failed");
      return;
    }
  }
}

void BM_ShapesThroughCanvas(benchmark::State& state) { Run(state, Path::kCanvas); }
BENCHMARK(BM_ShapesThroughCanvas)->Unit(benchmark::kMillisecond);

void BM_ShapesDirect(benchmark::State& state) { Run(state, Path::kDirect); }
BENCHMARK(BM_ShapesDirect)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The last argument 0 keeps a value already in the environment. It must be set before a Scene
  // creates the GL context.
  setenv("LP_NUM_THREADS", "0", 0);
  std::map<std::string, double> ns;
  if (!vek::bench::RunTimed(&argc, argv, &ns)) return 1;
  auto canvas = ns.find("BM_ShapesThroughCanvas"), direct = ns.find("BM_ShapesDirect");
  // A run filtered to one benchmark lacks the other's time, so no comparison is printed. Times are
  // in nanoseconds: 3,000,000 against 2,000,000 prints 3.000 ms, 2.000 ms and a ratio of 1.500.
  if (canvas != ns.end() && direct != ns.end() && direct->second > 0) {
    std::printf(
        "\n%d shapes a frame: canvas and graphics layer %.3f ms, direct %.3f ms, ratio %.3f\n",
        kShapes, canvas->second / 1e6, direct->second / 1e6, canvas->second / direct->second);
  }
  return 0;
}
