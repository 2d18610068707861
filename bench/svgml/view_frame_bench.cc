// Frames of a 480x480 face of 200 shapes (rectangles, circles, arcs and
// lines in sections and groups) drawn from its markup through the view walk,
// the canvas and the graphics layer onto the Skia engine over Mesa's
// software GL ES, against cairo painting the same shapes into an image
// surface; and a partial frame (the tracking pass after one element
// changed). Prints the time per frame, the ratio to cairo and the engine's
// heap allocations per frame. Software GL runs on the calling thread alone
// (LP_NUM_THREADS=0, set here unless the environment sets it).
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "canvas/canvas.h"
#include "egl_context.h"
#include "gl/gfx.h"
#include "glue/glue.h"
#include "glue/glue_render.h"
#include "graphics/graphics.h"
#include "svgml/svgml.h"
#include "svgml/svgml_attr.h"
#include "svgml/svgml_attr_value.h"
#include "svgml/svgml_draw.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_parser.h"
#include "testing/fake_host.h"
#include "vek_bench/drives.h"
#include "vek_bench/time_reporter.h"

// Times whole frames of a generated face, a tracking pass after one recolour, and cairo painting
// the same geometry. FaceMarkup and the cairo loop each place shape i with At and pick its kind by
// i % 4, so a change to one has to be made in the other or the ratio compares different pictures.
// Scene builds the context, engine, canvas and parsed view; its frames reach the view through
// DrawHook, which reads the global g_view, so only one Scene may be alive at a time. main prints
// the ratio from the times the reporter kept.
VEK_BENCH_DRIVES(
    "a 480x480 face of 200 shapes drawn from its markup through the view walk, the canvas and the graphics layer onto "
    "the Skia engine over Mesa's software GL ES",
    "cairo painting the same shapes into an image surface");

namespace {

constexpr int kSize = 480;
// Has to stay a multiple of 20: FaceMarkup writes kShapes / 20 whole sections, while the cairo
// loop counts single shapes. With 210, the markup would still hold 200 shapes and cairo would
// paint 210.
constexpr int kShapes = 200;

// Scatters shapes without a random source, so each run draws the same face. 37 shares no factor
// with 200, so the 200 shapes get 200 different x values; shape 6 lands at x = 222 % 200 = 22 and
// y = 42 * 37 % 200 = 154.
float At(int i, int range) { return static_cast<float>((i * 37) % range); }

// The face: ten sections of twenty shapes, every other one in a group.
std::string FaceMarkup() {
  std::string m = "<svg viewport-fill='black'>";
  char piece[256];
  for (int s = 0; s < kShapes / 20; ++s) {
    // The ten sections share the four quarters of the face, so several lie on top of each other:
    // section 7 goes to (240, 240), as do 5 and 9. Coordinates stay below 200 and shapes are at
    // most 30 wide and high, which keeps them inside the 240 x 240 section. One group holds all
    // twenty shapes of a section.
    std::snprintf(piece, sizeof(piece), "<section x='%d' y='%d' width='240' height='240'><g>", (s % 2) * 240,
                  (s / 5) * 240);
    m += piece;
    for (int k = 0; k < 20; ++k) {
      int i = s * 20 + k;
      float x = At(i, 200), y = At(i * 7, 200);
      switch (i % 4) {
        case 0:
          // Of the four kinds only rectangles get an id. Partial looks up "r0", so shape 0 has to
          // remain a rectangle.
          std::snprintf(piece, sizeof(piece),
                        "<rect id='r%d' x='%g' y='%g' width='30' height='20' fill='#3060c0' stroke='white'/>", i, x, y);
          break;
        case 1:
          std::snprintf(piece, sizeof(piece), "<circle cx='%g' cy='%g' r='12' fill='#c06030'/>", x + 15, y + 15);
          break;
        case 2:
          std::snprintf(piece, sizeof(piece),
                        "<arc x='%g' y='%g' width='30' height='30' arc-width='6' sweep-angle='200' fill='#30c060'/>", x,
                        y);
          break;
        default:
          std::snprintf(piece, sizeof(piece), "<line x1='%g' y1='%g' x2='%g' y2='%g' stroke='white' stroke-width='2'/>",
                        x, y, x + 30, y + 20);
          break;
      }
      m += piece;
    }
    m += "</g></section>";
  }
  return m + "</svg>";
}

svgml* g_view = nullptr;

// The hook is handed just the context, hence the global view. Once drawing has begun, the canvas
// is ended even when draw_svgml fails, and the view's error takes precedence over one from ending
// the canvas.
int DrawHook(gluecontext* ctx, int64_t) {
  void* canvas = glueGetCanvas(ctx);
  if (begin_canvas_drawing(canvas) != 0) return 22;
  int result = draw_svgml(g_view);
  if (end_canvas_drawing(canvas) != 0 && result == 0) result = 22;
  return result;
}

class Scene {
 public:
  // The context's lock is taken right after its mutex is made and is held until the destructor. A
  // failed step returns early with ready_ still false and the later pointers null, which the
  // destructor checks for; callers must test ok() before rendering.
  Scene() : egl_(kSize, kSize) {
    ctx_ = glueCreate(&host_);
    glueInitMultithreadingMutex(ctx_);
    glueLockMultithreadingMutex(ctx_);
    glueSetWindowSize(ctx_, kSize, kSize);
    glueEnable(ctx_, kGlueFeaturePartialUpdate, 1);  // partial updates
    glueSetDrawFunc(ctx_, DrawHook);
    handles_ = create_handle_context(ctx_);
    glueSetHandleContext(ctx_, handles_);
    if (!egl_.ok()) return;
    gfx_ = glueCreateEngine(ctx_, kSize, kSize);
    if (gfx_ == nullptr) return;
    glueSetGfx(ctx_, gfx_);
    graphics_ = create_graphics(ctx_, kSize, kSize, 0, 0, 0);
    canvas_ = create_canvas(ctx_, kSize, kSize, 0, 0, 0);
    glueSetGraphics(ctx_, graphics_);
    glueSetCanvas(ctx_, canvas_);
    view_ = create_svgml(ctx_, "faces/bench.svgml", kSize, kSize, 0, nullptr, nullptr, nullptr, nullptr);
    std::string markup = FaceMarkup();
    if (view_ == nullptr || create_parser(view_) != 0 || parse_svgml(view_, -1, markup.c_str()) != 0 ||
        parse_svgml_finish(view_) != 0) {
      return;
    }
    delete_parser(view_);
    view_->state_flags |= SVGML_STATE_VISIBLE;
    g_view = view_;
    ready_ = true;
  }
  ~Scene() {
    // Cleared first so that DrawHook cannot reach a deleted view. The view then goes before the
    // handle context, canvas, graphics and engine that it was set up with.
    g_view = nullptr;
    if (view_ != nullptr) delete_svgml(view_);
    delete_temporary_handles(ctx_);
    if (handles_ != nullptr) delete_handle_context(handles_);
    if (canvas_ != nullptr) delete_canvas(canvas_);
    glueSetCanvas(ctx_, nullptr);
    if (graphics_ != nullptr) delete_graphics(graphics_);
    glueSetGraphics(ctx_, nullptr);
    if (gfx_ != nullptr) {
      glueSetGfx(ctx_, nullptr);
      gfxDelete(gfx_);
    }
    glueUnlockMultithreadingMutex(ctx_);
    glueDelete(ctx_);
  }
  bool ok() const { return ready_; }
  int Render() { return glueRender(ctx_, 0); }
  // Changes one rectangle's fill and asks for the area to repaint.
  int Partial(int step) {
    uint32_t element = get_xml_elem_handle(view_, find_svgml_elem(view_, 0, 0, 0, 0, "r0"));
    uint32_t fill = create_xml_elem_attribute_handle_from_string(view_, element, "fill", 4);
    // Alternating colours make successive steps a real change of value: step 0 sets red, step 1
    // blue, step 2 red again.
    const char* colour = step % 2 == 0 ? "red" : "blue";
    int result = parse_and_set_xml_elem_attribute(view_, element, fill, colour, static_cast<int>(std::strlen(colour)));
    // Released before the result is looked at, so a failed parse gives the element handle back
    // too.
    delete_xml_elem_handle(view_, element);
    int x = 0, y = 0, w = 0, h = 0;
    return result != 0 ? result : get_svgml_partial_area(view_, &x, &y, &w, &h);
  }
  size_t EngineAllocations() const { return host_.alloc_tags.size(); }

 private:
  // Declared before the EGL context and destroyed after it. Both outlive the destructor's body, so
  // the engine is deleted while the GL context and the host passed to glueCreate still exist.
  pruli::testing::FakeHost host_;
  skia_testing::EglContext egl_;
  gluecontext* ctx_ = nullptr;
  svgml_handle_context* handles_ = nullptr;
  void* gfx_ = nullptr;
  void* graphics_ = nullptr;
  void* canvas_ = nullptr;
  svgml* view_ = nullptr;
  bool ready_ = false;
};

void BM_ViewFrame(benchmark::State& state) {
  Scene scene;
  if (!scene.ok()) {
    state.SkipWithError("no EGL pbuffer context");
    return;
  }
  scene.Render();  // the first frame lays out and makes the engine's caches
  // Read after the first frame, so the counter leaves out what setup and warm-up allocated. A
  // growth of 400 over 200 iterations is reported as 2 per frame.
  size_t before = scene.EngineAllocations();
  for (auto _ : state) {
    if (scene.Render() != 0) {
      state.SkipWithError("frame failed");
      return;
    }
  }
  state.counters["engine_allocs_per_frame"] =
      static_cast<double>(scene.EngineAllocations() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ViewFrame)->Unit(benchmark::kMillisecond);

void BM_PartialArea(benchmark::State& state) {
  Scene scene;
  if (!scene.ok()) {
    state.SkipWithError("no EGL pbuffer context");
    return;
  }
  scene.Render();
  // Leaves r0 blue, so the first timed call, step 0, changes it to red and is not a repeat of the
  // colour already set.
  scene.Partial(1);
  int step = 0;
  size_t before = scene.EngineAllocations();
  for (auto _ : state) {
    if (scene.Partial(step++) != 0) {
      state.SkipWithError("tracking failed");
      return;
    }
  }
  state.counters["engine_allocs_per_frame"] =
      static_cast<double>(scene.EngineAllocations() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PartialArea)->Unit(benchmark::kMillisecond);

// The same shapes painted by cairo, each section's offset applied by hand.
void BM_CairoSameShapes(benchmark::State& state) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
  cairo_t* cr = cairo_create(surface);
  const double kPi = 3.14159265358979;
  for (auto _ : state) {
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    for (int i = 0; i < kShapes; ++i) {
      // Shapes are painted in the markup's order, so overlaps fall the same way. Shape 27 is in
      // section 1 with offset (240, 0) and becomes a line from (439, 193) to (469, 213).
      int s = i / 20;
      double ox = (s % 2) * 240, oy = (s / 5) * 240;
      double x = ox + At(i, 200), y = oy + At(i * 7, 200);
      switch (i % 4) {
        case 0:
          cairo_rectangle(cr, x, y, 30, 20);
          cairo_set_source_rgb(cr, 0x30 / 255.0, 0x60 / 255.0, 0xC0 / 255.0);
          // Keeps the path for the outline; a plain cairo_fill would clear it and the stroke would
          // draw nothing. The line width is set in each stroked case because the context keeps the
          // last one used.
          cairo_fill_preserve(cr);
          cairo_set_source_rgb(cr, 1, 1, 1);
          cairo_set_line_width(cr, 1);
          cairo_stroke(cr);
          break;
        case 1:
          cairo_new_sub_path(cr);
          cairo_arc(cr, x + 15, y + 15, 12, 0, 2 * kPi);
          cairo_set_source_rgb(cr, 0xC0 / 255.0, 0x60 / 255.0, 0x30 / 255.0);
          cairo_fill(cr);
          break;
        case 2:
          cairo_new_sub_path(cr);
          // Radius 12 is the half box of 15 less half the arc width of 6, so the stroke covers
          // radii 9 to 15 and just fills the 30 x 30 box. Cairo measures angles clockwise from the
          // right, so -90 degrees starts at the top and the 200 degree sweep ends at 110.
          cairo_arc(cr, x + 15, y + 15, 12, -kPi / 2, -kPi / 2 + 200 * kPi / 180);
          cairo_set_line_width(cr, 6);
          cairo_set_source_rgb(cr, 0x30 / 255.0, 0xC0 / 255.0, 0x60 / 255.0);
          cairo_stroke(cr);
          break;
        default:
          cairo_move_to(cr, x, y);
          cairo_line_to(cr, x + 30, y + 20);
          cairo_set_line_width(cr, 2);
          cairo_set_source_rgb(cr, 1, 1, 1);
          cairo_stroke(cr);
          break;
      }
    }
    cairo_surface_flush(surface);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_CairoSameShapes)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Has to come before the first Scene, as Mesa reads the variable when its software driver
  // starts. The last argument, 0, keeps a value already in the environment.
  setenv("LP_NUM_THREADS", "0", 0);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  vek::bench::TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const auto& ns = reporter.ns();
  auto view = ns.find("BM_ViewFrame"), cairo = ns.find("BM_CairoSameShapes");
  // A benchmark filter can leave either one out, and then no ratio is printed. The times are in
  // nanoseconds: 3,000,000 against 1,500,000 prints 3.000 ms, 1.500 ms and ratio 2.000.
  if (view != ns.end() && cairo != ns.end() && cairo->second > 0) {
    std::printf("\n%d shapes at %dx%d: view walk %.3f ms, cairo %.3f ms, ratio %.3f\n", kShapes, kSize, kSize,
                view->second / 1e6, cairo->second / 1e6, view->second / cairo->second);
  }
  return 0;
}
