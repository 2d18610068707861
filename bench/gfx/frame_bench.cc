// Frames of a 480x480 watch face through the engine context (glueRender: the
// draw hook, the engine's render pass, the GPU context's flush and the swap)
// on an EGL pbuffer of Mesa's software GL ES, with one hand moving a step
// each frame:
// - full redraw: the draw hook paints the whole face every frame;
// - partial redraw: the draw hook clips to the area the hand left and
//   entered and paints the face there only;
// - unchanged: nothing moved, the partial redraw has nothing to paint.
// Each prints its time per frame, the heap allocations per frame (counted by
// this program's allocation functions; those made while the face is painted,
// that is in the raster canvas and cairo under it, apart from the rest: the
// render pass, the flush's texture upload and draw, the swap) and its ratio
// to a memcpy of one
// 480x480 RGBA frame measured in the same run; the full and partial redraws
// must leave the same pixels. A second reference is the GL work of one flush
// done alone: some rows of a 480x480 texture replaced, the texture drawn as a
// quad over the pbuffer, glFlush; its allocations per frame, call by call,
// are those Mesa makes whatever the caller does (a transfer object for the
// texture update; for the draw its post-transform vertices, the scene's
// fence and the scene's 64 KiB data blocks, two at this size). Software GL
// runs on the calling thread alone (LP_NUM_THREADS=0, set here unless the
// environment sets it).

#include <benchmark/benchmark.h>

#include "vek_bench/time_reporter.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <GLES2/gl2.h>

#include "egl_context.h"
#include "gl/gfx.h"
#include "gl/gfx_engine.h"
#include "glue/glue.h"
#include "glue/glue_render.h"
#include "include/core/SkCanvas.h"
#include "include/core/SkPaint.h"
#include "include/core/SkPath.h"
#include "testing/fake_host.h"
#include "vek_bench/drives.h"

VEK_BENCH_DRIVES(
    "480x480 watch-face frames through the engine context's glueRender (draw hook, render pass, "
    "flush, swap) on Mesa's software GL ES, full, partial and unchanged",
    "a memcpy of one 480x480 RGBA frame");

// Every heap allocation of the process is counted (not under the
// sanitizers, which bring their own allocator).
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define FRAME_BENCH_COUNTS_ALLOCATIONS 1
namespace {
std::atomic<uint64_t> g_allocations{0};
}  // namespace
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);

void* malloc(size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}
void* calloc(size_t n, size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(n, size);
}
void* realloc(void* p, size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(p, size);
}
void* memalign(size_t alignment, size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }
int posix_memalign(void** out, size_t alignment, size_t size) {
  void* p = memalign(alignment, size);
  if (p == nullptr) return 12;  // ENOMEM
  *out = p;
  return 0;
}
void free(void* p) { __libc_free(p); }
}
// C++ allocations (this tree's code: the engine, the Skia stand-in) are
// counted apart from the C libraries' (cairo, pixman, Mesa).
namespace {
std::atomic<uint64_t> g_cxx_allocations{0};
}  // namespace
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
  g_cxx_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }
#pragma GCC diagnostic pop
#endif

namespace {

constexpr int kSize = 480;
constexpr float kCentre = kSize / 2.0f;
// Texture rows the GL reference replaces each frame.
constexpr int kReferenceRows = 60;

uint64_t Allocations() {
#ifdef FRAME_BENCH_COUNTS_ALLOCATIONS
  return g_allocations.load(std::memory_order_relaxed);
#else
  return 0;
#endif
}

uint64_t CxxAllocations() {
#ifdef FRAME_BENCH_COUNTS_ALLOCATIONS
  return g_cxx_allocations.load(std::memory_order_relaxed);
#else
  return 0;
#endif
}

// The face: background, dial with 60 ticks, hour and minute hands fixed,
// the second hand at `step` (6 degrees a step).
struct Face {
  int step = 0;
  bool partial = false;
  bool whole = true;  // the next frame paints everything (first frame)
  SkRect lastHand{};  // device bounds of the hand as last painted
};

Face g_face;

// Allocations made inside PaintNative, over all frames.
uint64_t g_painting_allocations = 0;

SkPoint HandTip(float degrees, float length) {
  const float radians = degrees * static_cast<float>(M_PI) / 180.0f;
  return {kCentre + length * std::sin(radians), kCentre - length * std::cos(radians)};
}

SkRect HandBounds(int step) {
  SkPoint tail = HandTip(step * 6.0f + 180.0f, 40);
  SkPoint tip = HandTip(step * 6.0f, 210);
  SkRect r = SkRect::MakeLTRB(std::min(tail.fX, tip.fX), std::min(tail.fY, tip.fY),
                              std::max(tail.fX, tip.fX), std::max(tail.fY, tip.fY));
  // Stroke, round caps and anti-aliasing, on whole pixels.
  r.outset(6, 6);
  return SkRect::MakeLTRB(std::floor(r.fLeft), std::floor(r.fTop), std::ceil(r.fRight),
                          std::ceil(r.fBottom));
}

void PaintFace(SkCanvas* c, int step) {
  c->clear(SkColor4f{0.05f, 0.05f, 0.08f, 1});
  SkPaint dial;
  dial.setAntiAlias(true);
  dial.setColor(SkColorSetARGB(0xFF, 0x20, 0x24, 0x30));
  c->drawCircle(kCentre, kCentre, 232, dial);
  SkPaint ring;
  ring.setAntiAlias(true);
  ring.setStyle(SkPaint::kStroke_Style);
  ring.setStrokeWidth(4);
  ring.setColor(SkColorSetARGB(0xFF, 0xB0, 0xB0, 0xB8));
  c->drawCircle(kCentre, kCentre, 232, ring);
  SkPaint tick;
  tick.setAntiAlias(true);
  tick.setStyle(SkPaint::kStroke_Style);
  tick.setColor(SK_ColorWHITE);
  for (int i = 0; i < 60; ++i) {
    const bool hour = i % 5 == 0;
    tick.setStrokeWidth(hour ? 6 : 2);
    SkPoint a = HandTip(i * 6.0f, hour ? 196 : 208);
    SkPoint b = HandTip(i * 6.0f, 222);
    c->drawLine(a.fX, a.fY, b.fX, b.fY, tick);
  }
  SkPaint hand;
  hand.setAntiAlias(true);
  hand.setStyle(SkPaint::kStroke_Style);
  hand.setStrokeCap(SkPaint::kRound_Cap);
  hand.setColor(SkColorSetARGB(0xFF, 0xE8, 0xE8, 0xE8));
  hand.setStrokeWidth(12);
  SkPoint h = HandTip(300, 120);
  c->drawLine(kCentre, kCentre, h.fX, h.fY, hand);
  hand.setStrokeWidth(8);
  SkPoint m = HandTip(48, 180);
  c->drawLine(kCentre, kCentre, m.fX, m.fY, hand);
  SkPaint second;
  second.setAntiAlias(true);
  second.setStyle(SkPaint::kStroke_Style);
  second.setStrokeCap(SkPaint::kRound_Cap);
  second.setStrokeWidth(3);
  second.setColor(SkColorSetARGB(0xFF, 0xFF, 0x40, 0x30));
  SkPoint tail = HandTip(step * 6.0f + 180.0f, 40);
  SkPoint tip = HandTip(step * 6.0f, 210);
  c->drawLine(tail.fX, tail.fY, tip.fX, tip.fY, second);
  SkPaint hub;
  hub.setAntiAlias(true);
  hub.setColor(second.getColor());
  c->drawCircle(kCentre, kCentre, 8, hub);
}

void PaintFrame(SkCanvas* c);

int PaintNative(gfxengine*, int, void* canvas, void*) {
  const uint64_t before = Allocations();
  PaintFrame(static_cast<SkCanvas*>(canvas));
  g_painting_allocations += Allocations() - before;
  return 0;
}

void PaintFrame(SkCanvas* c) {
  Face& f = g_face;
  const SkRect hand = HandBounds(f.step);
  if (!f.partial || f.whole) {
    PaintFace(c, f.step);
  } else {
    SkRect damage = f.lastHand;
    if (hand != f.lastHand) damage.join(hand);
    if (hand == f.lastHand) damage.setEmpty();  // nothing moved
    if (!damage.isEmpty()) {
      c->save();
      c->clipRect(damage);
      PaintFace(c, f.step);
      c->restore();
    }
  }
  f.lastHand = hand;
  f.whole = false;
}

int DrawHook(gluecontext* ctx, int64_t) {
  auto* gfx = static_cast<gfxengine*>(glueGetGfx(ctx));
  return gfx->drawNative(PaintNative, NativeObjectSkiaCanvas, nullptr);
}

// The engine context on a 480x480 pbuffer.
class Scene {
 public:
  Scene() : egl_(kSize, kSize) {
    ctx_ = glueCreate(&host_);
    glueInitMultithreadingMutex(ctx_);
    glueSetWindowSize(ctx_, kSize, kSize);
    glueSetDrawFunc(ctx_, DrawHook);
    if (egl_.ok()) {
      gfx_ = glueCreateEngine(ctx_, kSize, kSize);
      if (gfx_ != nullptr) glueSetGfx(ctx_, gfx_);
    }
  }
  ~Scene() {
    if (gfx_ != nullptr) {
      glueSetGfx(ctx_, nullptr);
      gfxDelete(gfx_);
    }
    glueDelete(ctx_);
  }
  bool ok() const { return gfx_ != nullptr; }
  int Render() { return glueRender(ctx_, 0); }
  std::vector<uint8_t> Pixels() const { return egl_.FramebufferFromTop(); }

 private:
  pruli::testing::FakeHost host_;
  skia_testing::EglContext egl_;
  gluecontext* ctx_ = nullptr;
  void* gfx_ = nullptr;
};

// One frame of a benchmark's timed loop (a function of its own, so that an
// instruction count can be taken of these frames alone:
// valgrind --tool=callgrind --collect-atstart=no --toggle-collect=MeasuredFrame).
[[gnu::noinline]] int MeasuredFrame(Scene& scene) { return scene.Render(); }

std::map<std::string, double> g_allocs_per_frame;
std::map<std::string, double> g_cxx_allocs_per_frame;
std::map<std::string, double> g_painting_allocs_per_frame;
// The framebuffer after each variant's last frame and that frame's step.
std::map<std::string, std::pair<int, std::vector<uint8_t>>> g_last_frames;

enum class Motion { kMoving, kUnchanged };

void RunFrames(benchmark::State& state, const char* name, bool partial, Motion motion) {
  Scene scene;
  if (!scene.ok()) {
    state.SkipWithError("no EGL pbuffer context on Mesa's surfaceless platform");
    return;
  }
  g_face = Face{};
  g_face.partial = partial;
  // Warm-up: the first frames make the surface, its texture and the caches.
  for (int i = 0; i < 3; ++i) {
    if (motion == Motion::kMoving) ++g_face.step;
    scene.Render();
  }
  const uint64_t allocations = Allocations();
  const uint64_t cxx_allocations = CxxAllocations();
  const uint64_t painting_allocations = g_painting_allocations;
  int64_t frames = 0;
  for (auto _ : state) {
    if (motion == Motion::kMoving) g_face.step = (g_face.step + 1) % 60;
    if (MeasuredFrame(scene) != 0) {
      state.SkipWithError("render failed");
      break;
    }
    ++frames;
  }
  const double per_frame =
      frames > 0 ? static_cast<double>(Allocations() - allocations) / frames : 0;
  const double cxx_per_frame =
      frames > 0 ? static_cast<double>(CxxAllocations() - cxx_allocations) / frames : 0;
  state.counters["allocs_per_frame"] = per_frame;
  const double painting_per_frame =
      frames > 0 ? static_cast<double>(g_painting_allocations - painting_allocations) / frames : 0;
  state.counters["cxx_allocs_per_frame"] = cxx_per_frame;
  state.counters["painting_allocs_per_frame"] = painting_per_frame;
  g_allocs_per_frame[name] = per_frame;
  g_cxx_allocs_per_frame[name] = cxx_per_frame;
  g_painting_allocs_per_frame[name] = painting_per_frame;
  // One more frame at a known step, for the comparison of the variants.
  if (motion == Motion::kMoving) {
    g_face.step = 17;
    scene.Render();
    g_last_frames[name] = {g_face.step, scene.Pixels()};
  }
}

void BM_FrameFullRedrawHandMoving(benchmark::State& state) {
  RunFrames(state, "full redraw, hand moving", false, Motion::kMoving);
}
BENCHMARK(BM_FrameFullRedrawHandMoving)->Unit(benchmark::kMillisecond);

void BM_FramePartialRedrawHandMoving(benchmark::State& state) {
  RunFrames(state, "partial redraw, hand moving", true, Motion::kMoving);
}
BENCHMARK(BM_FramePartialRedrawHandMoving)->Unit(benchmark::kMillisecond);

void BM_FramePartialRedrawUnchanged(benchmark::State& state) {
  RunFrames(state, "partial redraw, nothing changed", true, Motion::kUnchanged);
}
BENCHMARK(BM_FramePartialRedrawUnchanged)->Unit(benchmark::kMillisecond);

void BM_FrameFullRedrawUnchanged(benchmark::State& state) {
  RunFrames(state, "full redraw, nothing changed", false, Motion::kUnchanged);
}
BENCHMARK(BM_FrameFullRedrawUnchanged)->Unit(benchmark::kMillisecond);

// The reference: one 480x480 RGBA frame copied.
void BM_ReferenceFrameMemcpy(benchmark::State& state) {
  std::vector<uint8_t> from(kSize * kSize * 4, 0x5A), to(kSize * kSize * 4);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ReferenceFrameMemcpy)->Unit(benchmark::kMillisecond);

// Allocations per frame in each GL call of the textured-quad reference.
struct GlCallAllocations {
  double tex_sub_image = 0;
  double draw = 0;
  double flush = 0;
};
GlCallAllocations g_gl_call_allocations;

GLuint CompileShader(GLenum type, const char* source) {
  GLuint shader = glCreateShader(type);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  return shader;
}

// The flush's GL work on its own, with the GPU context's shaders and formats:
// a band of rows replaced each frame, the whole texture drawn.
void BM_ReferenceTexturedQuad(benchmark::State& state) {
  skia_testing::EglContext egl(kSize, kSize);
  if (!egl.ok()) {
    state.SkipWithError("no EGL pbuffer context on Mesa's surfaceless platform");
    return;
  }
  GLuint program = glCreateProgram();
  GLuint vs =
      CompileShader(GL_VERTEX_SHADER,
                    "attribute vec2 a_position;\n"
                    "varying vec2 v_coord;\n"
                    "void main() {\n"
                    "  v_coord = vec2((a_position.x + 1.0) * 0.5, (1.0 + a_position.y) * 0.5);\n"
                    "  gl_Position = vec4(a_position, 0.0, 1.0);\n"
                    "}\n");
  GLuint fs = CompileShader(GL_FRAGMENT_SHADER,
                            "precision mediump float;\n"
                            "uniform sampler2D u_texture;\n"
                            "varying vec2 v_coord;\n"
                            "void main() { gl_FragColor = texture2D(u_texture, v_coord); }\n");
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glBindAttribLocation(program, 0, "a_position");
  glLinkProgram(program);
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint linked = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (!linked) {
    glDeleteProgram(program);
    state.SkipWithError("reference shaders did not link");
    return;
  }
  const auto* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  const GLenum format =
      extensions != nullptr && std::strstr(extensions, "GL_EXT_texture_format_BGRA8888") != nullptr
          ? 0x80E1  // GL_BGRA_EXT
          : GL_RGBA;
  std::vector<uint8_t> pixels(static_cast<size_t>(kSize) * kSize * 4, 0x80);
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), kSize, kSize, 0, format,
               GL_UNSIGNED_BYTE, pixels.data());
  glUseProgram(program);
  glUniform1i(glGetUniformLocation(program, "u_texture"), 0);
  static const GLfloat kQuad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, kQuad);
  glEnableVertexAttribArray(0);
  glViewport(0, 0, kSize, kSize);
  int frame = 0;
  uint64_t tex_sub_image = 0, draw_calls = 0, flush = 0;
  auto draw = [&] {
    const int top = (frame++ * 7) % (kSize - kReferenceRows);
    uint8_t* band = pixels.data() + static_cast<size_t>(top) * kSize * 4;
    std::memset(band, frame & 0xFF, static_cast<size_t>(kReferenceRows) * kSize * 4);
    uint64_t before = Allocations();
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, top, kSize, kReferenceRows, format, GL_UNSIGNED_BYTE,
                    band);
    tex_sub_image += Allocations() - before;
    before = Allocations();
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    draw_calls += Allocations() - before;
    before = Allocations();
    glFlush();
    flush += Allocations() - before;
  };
  for (int i = 0; i < 3; ++i) draw();
  tex_sub_image = draw_calls = flush = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    draw();
    ++frames;
  }
  glFinish();
  if (frames > 0) {
    g_gl_call_allocations = {static_cast<double>(tex_sub_image) / frames,
                             static_cast<double>(draw_calls) / frames,
                             static_cast<double>(flush) / frames};
  }
  state.counters["allocs_per_frame"] = g_gl_call_allocations.tex_sub_image +
                                       g_gl_call_allocations.draw + g_gl_call_allocations.flush;
  glDisableVertexAttribArray(0);
  glDeleteTextures(1, &texture);
  glDeleteProgram(program);
}
BENCHMARK(BM_ReferenceTexturedQuad)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("LP_NUM_THREADS", "0", 0);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  vek::bench::TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const auto& ns = reporter.ns();
  const auto ref = ns.find("BM_ReferenceFrameMemcpy");
  std::printf("\n%dx%d frames, LP_NUM_THREADS=%s, allocations %s\n", kSize, kSize,
              std::getenv("LP_NUM_THREADS"),
#ifdef FRAME_BENCH_COUNTS_ALLOCATIONS
              "counted"
#else
              "not counted (sanitizer build)"
#endif
  );
  const struct {
    const char* benchmark;
    const char* name;
  } rows[] = {{"BM_FrameFullRedrawHandMoving", "full redraw, hand moving"},
              {"BM_FramePartialRedrawHandMoving", "partial redraw, hand moving"},
              {"BM_FramePartialRedrawUnchanged", "partial redraw, nothing changed"},
              {"BM_FrameFullRedrawUnchanged", "full redraw, nothing changed"}};
  for (const auto& row : rows) {
    const auto it = ns.find(row.benchmark);
    if (it == ns.end()) continue;
    std::printf(
        "frame (%s; partial redraw %s): %.3f ms, %.1f allocations per frame (%.1f by C++ new; %.1f "
        "while painting, "
        "%.1f in the render pass, flush and swap)",
        row.name, std::strstr(row.name, "partial") != nullptr ? "on" : "off", it->second / 1e6,
        g_allocs_per_frame[row.name], g_cxx_allocs_per_frame[row.name],
        g_painting_allocs_per_frame[row.name],
        g_allocs_per_frame[row.name] - g_painting_allocs_per_frame[row.name]);
    if (ref != ns.end() && ref->second > 0) {
      std::printf(", %.2f x a frame memcpy (%.3f ms)", it->second / ref->second, ref->second / 1e6);
    }
    std::printf("\n");
  }
  const auto quad = ns.find("BM_ReferenceTexturedQuad");
  if (quad != ns.end()) {
    const GlCallAllocations& gl = g_gl_call_allocations;
    std::printf(
        "reference: the flush's GL work alone (%d of %d texture rows replaced, the quad drawn, "
        "glFlush): %.3f ms, "
        "%.1f allocations per frame (%.1f in glTexSubImage2D, %.1f in glDrawArrays, %.1f in "
        "glFlush)\n",
        kReferenceRows, kSize, quad->second / 1e6, gl.tex_sub_image + gl.draw + gl.flush,
        gl.tex_sub_image, gl.draw, gl.flush);
  }
  // FRAME_BENCH_DUMP=<prefix> writes each variant's last frame (RGBA rows
  // from the top) to <prefix>-full.rgba and <prefix>-partial.rgba, for
  // comparisons between builds.
  if (const char* prefix = std::getenv("FRAME_BENCH_DUMP")) {
    for (const auto& [name, frame] : g_last_frames) {
      const std::string path =
          std::string(prefix) +
          (std::strstr(name.c_str(), "partial") != nullptr ? "-partial.rgba" : "-full.rgba");
      if (FILE* out = std::fopen(path.c_str(), "wb")) {
        std::fwrite(frame.second.data(), 1, frame.second.size(), out);
        std::fclose(out);
      }
    }
  }
  const auto full = g_last_frames.find("full redraw, hand moving");
  const auto partial = g_last_frames.find("partial redraw, hand moving");
  if (full != g_last_frames.end() && partial != g_last_frames.end()) {
    const auto& a = full->second.second;
    const auto& b = partial->second.second;
    size_t differing = 0;
    int largest = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
      const int d = std::abs(int{a[i]} - int{b[i]});
      if (d != 0) ++differing;
      largest = std::max(largest, d);
    }
    // The raster device gives cairo a clip on whole pixels as whole rows
    // (cut at a clip's left and right edges, cairo moves anti-aliased edge
    // pixels there by a few levels), so the frames must be identical.
    if (a == b) {
      std::printf("partial redraw frames are identical to the full redraw's\n");
    } else {
      std::printf(
          "partial redraw frames differ from the full redraw's in %zu of %zu bytes, by at most "
          "%d\n",
          differing, a.size(), largest);
    }
  }
  return 0;
}
