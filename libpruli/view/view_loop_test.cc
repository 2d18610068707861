// Views in the running event loop of a started engine: a view loaded from a
// handler is read by the pending work and hears "load"; an unloaded view
// finishes and leaves the stack; a trove write reaches a bound element
// through the trove's signal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "egl_context.h"
#include "event/event_context.h"
#include "event/event_loop.h"
#include "gl/gfx.h"
#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "glue/glue_render.h"
#include "pathroot/pathroot.h"
#include "svgml/svgml.h"
#include "svgml/svgml_attr.h"
#include "svgml/svgml_attr_value.h"
#include "svgml/svgml_buffer.h"
#include "svgml/svgml_events.h"
#include "svgml/svgml_handles.h"
#include "testing/engine_entry.h"
#include "testing/fake_host.h"
#include "trove/trove.h"
#include "view/view_lifecycle.h"
#include "view/view_state.h"

namespace {

namespace fs = std::filesystem;

// Engine event numbers the view callback sees (feature flag 2 is on after
// start-up).
constexpr int kEngineLoad = 8;

std::vector<std::pair<std::string, int>> g_seen;

int ViewCallback(svgml* view, uint32_t, void*, int64_t, int event, int32_t, intptr_t, intptr_t) {
  g_seen.emplace_back(view->record->path, event);
  return 0;
}

class ViewLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_seen.clear();
    root = fs::temp_directory_path() / ("pruli_view_loop_" + std::to_string(getpid()));
    fs::create_directories(root / "faces");
    scoped = std::make_unique<vek::pathroot::ScopedRoot>(root.string());
    ctx = glueCreate(&host);
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(glue_main_init(ctx, 0, nullptr), 0);
  }
  void TearDown() override {
    EXPECT_EQ(glueCloseEvent(ctx, host.monotonic_ms), 0);
    EXPECT_EQ(glueDelete(ctx), 0);
    EXPECT_EQ(host.Outstanding(), 0u);
    scoped.reset();
    fs::remove_all(root);
  }
  void Write(const std::string& name, const std::string& content) {
    std::ofstream(root.string() + "/faces/" + name, std::ios::binary) << content;
  }
  // Runs the function inside a host entry (its pending work runs after it).
  int InEntry(std::function<int()> work) {
    return pruli::testing::InEntry(ctx, host.monotonic_ms, std::move(work));
  }
  // The base view, read and loaded inside an entry.
  svgml* Base(const char* markup) {
    Write("base.svgml", markup);
    svgml* view = nullptr;
    InEntry([&] {
      view = construct_svgml(nullptr, ctx, "/faces/base.svgml", 400, 400, SVGML_LOAD_PERSISTENT,
                             nullptr, ViewCallback, nullptr, post_event_handler);
      return view != nullptr ? read_svgml_view(view, kReadInitial) : 22;
    });
    return view;
  }
  int Views() {
    int n = 0;
    for (auto* v = static_cast<svgml*>(glueGetSVGML(ctx)); v != nullptr; v = v->next) ++n;
    return n;
  }

  fs::path root;
  std::unique_ptr<vek::pathroot::ScopedRoot> scoped;
  pruli::testing::FakeHost host;
  gluecontext* ctx = nullptr;
};

TEST_F(ViewLoopTest, AViewLoadedByAHandlerIsReadHearsLoadAndFinishesAfterUnload) {
  svgml* base = Base("<svg id='base'/>");
  ASSERT_NE(base, nullptr);
  Write("next.svgml", "<svg id='next'/>");
  svgml* next = nullptr;
  ASSERT_EQ(InEntry([&] {
              return load_svgml_view3(base, nullptr, nullptr, nullptr, "next.svgml", 0, &next);
            }),
            0);
  ASSERT_NE(next, nullptr);
  // The pending work read it; it heard "load" and is on top.
  EXPECT_NE(next->state_flags & SVGML_STATE_LOADED, 0u);
  EXPECT_EQ(next->view_flags & SVGML_VIEW_READ_PENDING, 0u);
  EXPECT_NE(std::find(g_seen.begin(), g_seen.end(),
                      std::make_pair(std::string("/faces/next.svgml"), kEngineLoad)),
            g_seen.end());
  EXPECT_EQ(glueGetTopmostSVGML(ctx), next);
  EXPECT_EQ(Views(), 2);

  // Unloaded, it finishes at its deadline and leaves the stack.
  // Unloaded, it hears "unload", finishes in the entry's pending work (no
  // animation holds it) and leaves the stack.
  g_seen.clear();
  ASSERT_EQ(InEntry([&] { return unload_svgml_view(next, 0); }), 0);
  EXPECT_EQ(Views(), 1);
  // It heard "unload", then "finish"; the view below it came back with
  // "reload".
  auto at = [](const std::string& path, int event) {
    auto it = std::find(g_seen.begin(), g_seen.end(), std::make_pair(path, event));
    return it == g_seen.end() ? -1 : static_cast<int>(it - g_seen.begin());
  };
  int unload = at("/faces/next.svgml", map_xml_event_to_pruli_event(36));
  int finish = at("/faces/next.svgml", map_xml_event_to_pruli_event(34));
  int reload = at("/faces/base.svgml", map_xml_event_to_pruli_event(37));
  EXPECT_GE(unload, 0);
  EXPECT_GT(finish, unload);
  EXPECT_GT(reload, finish);
  EXPECT_EQ(glueGetTopmostSVGML(ctx), base);
}

TEST_F(ViewLoopTest, ATroveWriteReachesABoundElementThroughTheTroveSignal) {
  svgml* base = Base("<svg id='face'><var id='steps' data-binding='steps' value='3'/></svg>");
  ASSERT_NE(base, nullptr);
  auto* store = static_cast<trove*>(glueGetTrove(ctx));
  trove_value_block block{};
  ASSERT_EQ(get_trove_value(store, "steps", &block), 0);  // registered on load

  int32_t nine = 9;
  block = trove_value_block{};
  block.type = kTroveS32;
  std::memcpy(block.value, &nine, 4);
  host.signals.clear();
  ASSERT_EQ(
      InEntry([&] { return set_and_send_trove_value(ctx, "steps", &block, kTroveSetIfChanged); }),
      0);
  ASSERT_EQ(host.signals, std::vector<int>{kTroveSignal});
  ASSERT_EQ(signal_event_callback(ctx, host.monotonic_ms, kTroveSignal), 0);

  int32_t value = 0;
  ASSERT_EQ(InEntry([&] {
              uint32_t var = find_svgml_elem(base, 0, 0, 0, 0, "steps");
              uint32_t handle = get_xml_elem_handle(base, var);
              void* stored = nullptr;
              uint32_t size = 0;
              int result = get_xml_elem_attribute(base, handle, 0x376, &stored, &size, nullptr);
              if (result == 0) std::memcpy(&value, stored, 4);
              return result;
            }),
            0);
  EXPECT_EQ(value, 9);
}

TEST_F(ViewLoopTest, ALoadEventStartsAFadeThatThePendingWorkAdvancesOnTheEngineClock) {
  int64_t t0 = host.monotonic_ms;
  svgml* base = Base(
      "<svg><rect id='r'><animate attributeName='opacity' begin='load' from='0' to='1' dur='1s'/>"
      "</rect></svg>");
  ASSERT_NE(base, nullptr);
  auto opacity = [&] {
    uint16_t value = 0xFFFF;
    InEntry([&] {
      const auto* rect = reinterpret_cast<const uint8_t*>(
          get_svgml_elem(base, find_svgml_elem(base, 0, 0, 0, 0, "r"), 0));
      if (rect == nullptr) return 22;
      std::memcpy(&value, rect + 66, 2);  // shortfixed 8.8
      return 0;
    });
    return value;
  };
  EXPECT_EQ(opacity(), 0x0000);
  // The host fires the animation timer whenever it asked for one.
  while (host.monotonic_ms < t0 + 500) {
    host.Advance(10);
    glueTimerEvent(ctx);
  }
  EXPECT_EQ(opacity(), 0x0080);  // 0.5
  while (host.monotonic_ms < t0 + 1200) {
    host.Advance(10);
    glueTimerEvent(ctx);
  }
  EXPECT_EQ(opacity(), 0x0100);             // frozen at 1
  EXPECT_EQ(base->next_animation_time, 0);  // nothing more to run
}

}  // namespace

namespace {

TEST_F(ViewLoopTest, AChangeOfGraphicsEngineMakesTheEngineAgain) {
  void* fonts = glueGetFontManager(ctx);
  void* math = glueGetMath(ctx);
  ASSERT_NE(fonts, nullptr);
  ASSERT_NE(math, nullptr);
  ASSERT_EQ(glueSetGraphicsEngine(ctx, kGlueGraphicsNone), 0);
  EXPECT_EQ(glueGetGfx(ctx), nullptr);
  EXPECT_TRUE(host.Logged("Tivro Graphics: none"));
  // Fonts and math stay with the engine kind they serve.
  EXPECT_EQ(glueGetFontManager(ctx), fonts);
  EXPECT_EQ(glueGetMath(ctx), math);

  ASSERT_EQ(glueSetGraphicsEngine(ctx, kGlueGraphicsSkia), 0);
  void* engine = glueGetGfx(ctx);
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(gfxGetId(engine), GfxIdSkia);
  EXPECT_TRUE(host.Logged(std::string("Tivro Graphics: ") + gfxGetName(engine)));
}

}  // namespace

namespace {

// A scripted host session: each display event the host sends renders one
// frame of the views and presents it. The GL context is current before the
// engine starts, as on the device.
class FrameLoopTest : public ViewLoopTest {
 protected:
  static constexpr int kWidth = 64, kHeight = 48;
  static constexpr uint32_t kRed = 0xFF0000FF, kBlue = 0x0000FFFF, kWhite = 0xFFFFFFFF;

  // A view of the window's size, read and loaded inside an entry.
  svgml* Face(const char* markup, int width = kWidth, int height = kHeight) {
    Write("face.svgml", markup);
    svgml* view = nullptr;
    InEntry([&] {
      view =
          construct_svgml(nullptr, ctx, "/faces/face.svgml", width, height, SVGML_LOAD_PERSISTENT,
                          nullptr, ViewCallback, nullptr, post_event_handler);
      return view != nullptr ? read_svgml_view(view, kReadInitial) : 22;
    });
    return view;
  }
  // The framebuffer as RGBA rows from the top.
  std::vector<uint8_t> Framebuffer() { return egl.FramebufferFromTop(); }
  // Sets an attribute of the element with the id inside an entry.
  int SetAttribute(svgml* view, const char* id, const char* name, const char* value) {
    return InEntry([&] {
      uint32_t element = get_xml_elem_handle(view, find_svgml_elem(view, 0, 0, 0, 0, id));
      uint32_t handle = create_xml_elem_attribute_handle_from_string(
          view, element, name, static_cast<int>(strlen(name)));
      int result = parse_and_set_xml_elem_attribute(view, element, handle, value,
                                                    static_cast<int>(strlen(value)));
      delete_xml_elem_handle(view, element);
      return result;
    });
  }
  // A framebuffer pixel expected at a place.
  struct Probe {
    int x, y;
    uint32_t rgba;
    const char* what;
  };
  template <size_t N>
  void ExpectPixels(const Probe (&probes)[N]) {
    for (const Probe& p : probes) EXPECT_EQ(egl.PixelFromTop(p.x, p.y), p.rgba) << p.what;
  }
  std::vector<int> PartialArea() {
    int x = -1, y = -1, w = -1, h = -1;
    EXPECT_EQ(glueGetPartialArea(ctx, &x, &y, &w, &h), 0);
    return {x, y, w, h};
  }

  void SetUp() override {
    ViewLoopTest::SetUp();
    glueSetValue(ctx, GLUE_WINDOW_WIDTH, kWidth);
    glueSetValue(ctx, GLUE_WINDOW_HEIGHT, kHeight);
  }

  skia_testing::EglContext egl{kWidth, kHeight};
};

TEST_F(FrameLoopTest, EachDisplayEventRendersOneFrame) {
  ASSERT_TRUE(egl.ok()) << "no EGL pbuffer context on Mesa's surfaceless platform";
  ASSERT_NE(glueGetGfx(ctx), nullptr);

  const int swaps_before = host.swaps;
  for (int frame = 1; frame <= 3; ++frame) {
    host.monotonic_ms += 16;
    ASSERT_EQ(glueDisplayEvent(ctx, host.monotonic_ms), 0) << frame;
    EXPECT_EQ(host.swaps - swaps_before, frame);
  }
  // No display event, no frame: pending work alone presents nothing.
  ASSERT_EQ(InEntry([] { return 0; }), 0);
  EXPECT_EQ(host.swaps - swaps_before, 3);
}

}  // namespace

namespace {

constexpr const char* kRedRectFace =
    "<svg id='face' viewport-fill='white'>"
    "<rect id='red' x='8' y='6' width='20' height='10' fill='red'/>"
    "<rect id='blue' x='40' y='30' width='12' height='8' fill='blue'/>"
    "</svg>";

TEST_F(FrameLoopTest, EachDisplayEventDrawsTheViewIntoTheFramebuffer) {
  ASSERT_TRUE(egl.ok()) << "no EGL pbuffer context on Mesa's surfaceless platform";
  svgml* face = Face(kRedRectFace);
  ASSERT_NE(face, nullptr);

  const int swaps_before = host.swaps;
  for (int frame = 1; frame <= 2; ++frame) {
    host.monotonic_ms += 16;
    ASSERT_EQ(glueDisplayEvent(ctx, host.monotonic_ms), 0) << frame;
    EXPECT_EQ(host.swaps - swaps_before, frame);
  }
  EXPECT_EQ(egl.PixelFromTop(8, 6), kRed);  // the red rectangle's corners
  EXPECT_EQ(egl.PixelFromTop(27, 15), kRed);
  EXPECT_EQ(egl.PixelFromTop(28, 16), kWhite);  // just outside it
  EXPECT_EQ(egl.PixelFromTop(7, 6), kWhite);
  EXPECT_EQ(egl.PixelFromTop(45, 34), kBlue);
  EXPECT_EQ(egl.PixelFromTop(60, 2), kWhite);  // the background

  // A draw error of an earlier frame does not fail the next one.
  glueSetDrawError(ctx, 22);
  ASSERT_EQ(glueDisplayEvent(ctx, host.monotonic_ms += 16), 0);
  EXPECT_EQ(glueGetDrawError(ctx), 0);

  // A moved element shows where it went in the next frame.
  ASSERT_EQ(SetAttribute(face, "red", "x", "30"), 0);
  host.monotonic_ms += 16;
  ASSERT_EQ(glueDisplayEvent(ctx, host.monotonic_ms), 0);
  EXPECT_EQ(egl.PixelFromTop(8, 6), kWhite);
  EXPECT_EQ(egl.PixelFromTop(30, 6), kRed);
}

TEST_F(FrameLoopTest, ASnapshotEqualsTheFramebuffer) {
  ASSERT_TRUE(egl.ok()) << "no EGL pbuffer context on Mesa's surfaceless platform";
  ASSERT_NE(Face(kRedRectFace), nullptr);
  ASSERT_EQ(glueDisplayEvent(ctx, host.monotonic_ms += 16), 0);
  std::vector<uint8_t> frame = Framebuffer();

  std::vector<uint8_t> shot(kWidth * kHeight * 4, 0x5A);
  ASSERT_EQ(glueTakeScreenshot(ctx, 0, 0, kWidth, kHeight, kWidth * 4, GfxColorFormatRGBA32,
                               GfxAlphaFormatDirect, 0xFF000000u, 0, shot.data()),
            0);
  EXPECT_EQ(shot, frame);
  const uint8_t* red = &shot[(6 * kWidth + 8) * 4];
  EXPECT_EQ((std::vector<uint8_t>{red[0], red[1], red[2], red[3]}),
            (std::vector<uint8_t>{0xFF, 0, 0, 0xFF}));
}

TEST_F(FrameLoopTest, ThePartialAreaAfterAChangeCoversTheChangedElementOnly) {
  ASSERT_TRUE(egl.ok()) << "no EGL pbuffer context on Mesa's surfaceless platform";
  svgml* face = Face(kRedRectFace);
  ASSERT_NE(face, nullptr);
  glueEnable(ctx, 41, 1);  // partial updates
  // Everything is new once: the frame draws it all and tracks it.
  ASSERT_EQ(glueDisplayEvent(ctx, host.monotonic_ms += 16), 0);
  EXPECT_EQ(PartialArea(), (std::vector<int>{0, 0, 0, 0}));

  // The blue rectangle moves 4 to the right: its old and new places.
  ASSERT_EQ(SetAttribute(face, "blue", "x", "44"), 0);
  EXPECT_EQ(PartialArea(), (std::vector<int>{40, 30, 16, 8}));
  EXPECT_EQ(PartialArea(), (std::vector<int>{0, 0, 0, 0}));

  // Hidden, it leaves its last place once.
  ASSERT_EQ(SetAttribute(face, "red", "display", "none"), 0);
  EXPECT_EQ(PartialArea(), (std::vector<int>{8, 6, 20, 10}));
  EXPECT_EQ(PartialArea(), (std::vector<int>{0, 0, 0, 0}));

  // Past the window's edge the area is clipped.
  ASSERT_EQ(SetAttribute(face, "blue", "x", "60"), 0);
  EXPECT_EQ(PartialArea(), (std::vector<int>{44, 30, kWidth - 44, 8}));

  // A view to be repainted whole gives the whole canvas once.
  face->state_flags |= SVGML_STATE_SECTION_MOVED;
  EXPECT_EQ(PartialArea(), (std::vector<int>{0, 0, kWidth, kHeight}));
  EXPECT_EQ(PartialArea(), (std::vector<int>{0, 0, 0, 0}));
  // With the markup inspector on, every change repaints the window.
  glueEnable(ctx, 19, 1);
  ASSERT_EQ(SetAttribute(face, "blue", "x", "50"), 0);
  EXPECT_EQ(PartialArea(), (std::vector<int>{0, 0, kWidth, kHeight}));
}

TEST_F(FrameLoopTest, AMovedSectionGivesTheOldAndNewPlacesOfItsContent) {
  ASSERT_TRUE(egl.ok()) << "no EGL pbuffer context on Mesa's surfaceless platform";
  svgml* face = Face(
      "<svg viewport-fill='white'>"
      "<section id='panel' x='0' y='4' width='20' height='20'>"
      "<rect x='2' y='2' width='10' height='6' fill='red'/>"
      "<rect x='2' y='10' width='4' height='4' fill='blue'/>"
      "</section>"
      "<rect x='50' y='40' width='4' height='4' fill='blue'/>"
      "</svg>");
  ASSERT_NE(face, nullptr);
  glueEnable(ctx, 41, 1);  // partial updates
  PartialArea();
  ASSERT_EQ(PartialArea(), (std::vector<int>{0, 0, 0, 0}));
  ASSERT_EQ(SetAttribute(face, "panel", "x", "30"), 0);
  // Old content (2, 6)-(12, 18), new content (32, 6)-(42, 18).
  EXPECT_EQ(PartialArea(), (std::vector<int>{2, 6, 40, 12}));
}

TEST_F(FrameLoopTest, APortraitViewOnALandscapeCanvasIsTurned) {
  ASSERT_TRUE(egl.ok()) << "no EGL pbuffer context on Mesa's surfaceless platform";
  ASSERT_NE(Face("<svg viewport-fill='white'><rect width='10' height='10' fill='red'/></svg>",
                 kHeight, kWidth),
            nullptr);
  ASSERT_EQ(glueDisplayEvent(ctx, host.monotonic_ms += 16), 0);
  // The view's top-left corner lands at the canvas's bottom-left corner.
  EXPECT_EQ(egl.PixelFromTop(5, kHeight - 5), kRed);
  EXPECT_EQ(egl.PixelFromTop(5, 5), kWhite);
  EXPECT_EQ(egl.PixelFromTop(kWidth - 5, kHeight - 5), kWhite);
}

}  // namespace

namespace {

TEST_F(FrameLoopTest, ShapesGroupsLayersAndOpacityReachThePixels) {
  ASSERT_TRUE(egl.ok()) << "no EGL pbuffer context on Mesa's surfaceless platform";
  ASSERT_NE(Face("<svg viewport-fill='white'>"
                 "<rect x='0' y='0' width='8' height='8' fill='red' display='none'/>"
                 "<g transform='translate(2, 30)'><rect width='6' height='6' fill='blue'/></g>"
                 "<circle cx='20' cy='35' r='6' fill='#00FF00'/>"
                 "<line x1='30' y1='40' x2='60' y2='40' stroke='red' stroke-width='4'/>"
                 "<path d='M 40 2 L 60 2 L 60 12 Z' fill='blue'/>"
                 "<rect x='10' y='0' width='10' height='10' fill='red' layer='2'/>"
                 "<rect x='10' y='0' width='10' height='10' fill='blue'/>"
                 "<rect x='30' y='20' width='6' height='6' fill='red' opacity='0.5'/>"
                 "</svg>"),
            nullptr);
  ASSERT_EQ(glueDisplayEvent(ctx, host.monotonic_ms += 16), 0);
  const Probe probes[] = {
      {2, 2, kWhite, "a rectangle displayed as none"},
      {4, 32, kBlue, "a rectangle moved by its group"},
      {1, 29, kWhite, "the group's origin stays free"},
      {20, 35, 0x00FF00FF, "the circle's centre"},
      {20, 27, kWhite, "outside the circle"},
      {45, 40, kRed, "the line's stroke"},
      {45, 44, kWhite, "past the stroke's half width"},
      {57, 5, kBlue, "inside the path"},
      {42, 10, kWhite, "outside the path"},
      {15, 5, kRed, "layer 2 is drawn after the elements of layer 0"},
  };
  ExpectPixels(probes);
  // Half opaque red over white.
  uint32_t blended = egl.PixelFromTop(33, 23);
  EXPECT_EQ(blended >> 24, 0xFFu);
  EXPECT_NEAR(static_cast<int>(blended >> 16 & 0xFF), 0x80, 2);
  EXPECT_NEAR(static_cast<int>(blended >> 8 & 0xFF), 0x80, 2);
}

}  // namespace

namespace {

TEST_F(FrameLoopTest, TheLayoutGridIsDrawnOverTheViews) {
  ASSERT_TRUE(egl.ok()) << "no EGL pbuffer context on Mesa's surfaceless platform";
  ASSERT_NE(Face("<svg viewport-fill='white'/>"), nullptr);
  glueEnable(ctx, 18, 1);
  ASSERT_EQ(glueDisplayEvent(ctx, host.monotonic_ms += 16), 0);
  auto red = [&](int x) { return static_cast<int>(egl.PixelFromTop(x, 20) >> 24); };
  // Green lines tint the white around x = 8 and x = 32, the latter stronger.
  EXPECT_LT(std::min(red(7), red(8)), 0xFF);
  EXPECT_LT(std::min(red(31), red(32)), std::min(red(7), red(8)));
  EXPECT_EQ(egl.PixelFromTop(12, 20), kWhite);
}

}  // namespace

namespace {

TEST_F(FrameLoopTest, AGradientRectangleRunsFromItsFirstStopToItsSecond) {
  ASSERT_TRUE(egl.ok()) << "no EGL pbuffer context on Mesa's surfaceless platform";
  ASSERT_NE(Face("<svg viewport-fill='white'>"
                 "<gradientRect x='10' y='10' width='40' height='10' gradient-color1='red' "
                 "gradient-color2='blue'"
                 " gradient-y2='0'/>"
                 "<gradientRect x='10' y='30' width='40' height='10' gradient-color1='red' "
                 "gradient-color2='red'/>"
                 "</svg>"),
            nullptr);
  ASSERT_EQ(glueDisplayEvent(ctx, host.monotonic_ms += 16), 0);
  auto channel = [&](int x, int y, int shift) {
    return static_cast<int>(egl.PixelFromTop(x, y) >> shift & 0xFF);
  };
  EXPECT_GT(channel(11, 15, 24), 0xE0);  // red at the start
  EXPECT_LT(channel(11, 15, 8), 0x20);
  EXPECT_GT(channel(48, 15, 8), 0xE0);  // blue at the end
  EXPECT_LT(channel(48, 15, 24), 0x20);
  EXPECT_EQ(egl.PixelFromTop(30, 35), kRed);  // equal stops: one colour
}

}  // namespace

namespace {

TEST_F(FrameLoopTest, TextIsShapedAndPaintedAndATooWideLineIsLoggedOnly) {
  ASSERT_TRUE(egl.ok()) << "no EGL pbuffer context on Mesa's surfaceless platform";
  ASSERT_NE(Face("<svg viewport-fill='white'>"
                 "<text id='hello' x='2' y='2' font-size='20' fill='red'>HHHH</text>"
                 "<text id='wide' x='2' y='30' max-width='10' text-overflow='error' "
                 "font-size='12'>too wide</text>"
                 "</svg>"),
            nullptr);
  ASSERT_EQ(glueDisplayEvent(ctx, host.monotonic_ms += 16), 0);
  int red = 0;
  for (int y = 2; y < 24; ++y) {
    for (int x = 2; x < kWidth; ++x) red += egl.PixelFromTop(x, y) == kRed ? 1 : 0;
  }
  EXPECT_GT(red, 20) << "the glyphs are painted in the text's fill";
  EXPECT_TRUE(host.Logged("Too wide text"));
}

TEST_F(FrameLoopTest, AShorterTextRepaintsWhereTheLongerOneWasThenNothing) {
  ASSERT_TRUE(egl.ok()) << "no EGL pbuffer context on Mesa's surfaceless platform";
  svgml* view = Face(
      "<svg viewport-fill='white'><text id='t' x='4' y='4' font-size='12'>HHHHHH</text></svg>");
  ASSERT_NE(view, nullptr);
  glueEnable(ctx, 41, 1);  // partial updates
  PartialArea();
  ASSERT_EQ(PartialArea(), (std::vector<int>{0, 0, 0, 0}));
  ASSERT_EQ(SetAttribute(view, "t", "text-buffer", "HHH"), 0);
  std::vector<int> shorter = PartialArea();
  EXPECT_EQ(PartialArea(), (std::vector<int>{0, 0, 0, 0}));
  ASSERT_EQ(SetAttribute(view, "t", "text-buffer", "HHHHHH"), 0);
  std::vector<int> longer = PartialArea();
  // Both changes repaint the place of the longer text, which holds the
  // shorter one.
  EXPECT_EQ(shorter, longer);
  EXPECT_GT(shorter[2], 20);
  EXPECT_LT(shorter[0], 8);
  EXPECT_EQ(PartialArea(), (std::vector<int>{0, 0, 0, 0}));
}

TEST_F(FrameLoopTest, ArcsAreBandsAlongTheirBox) {
  ASSERT_TRUE(egl.ok()) << "no EGL pbuffer context on Mesa's surfaceless platform";
  ASSERT_NE(
      Face(
          "<svg viewport-fill='white'>"
          "<arc x='4' y='10' width='20' height='20' arc-width='4' fill='red'/>"
          "<arc x='30' y='4' width='30' height='20' arc-width='6' start-angle='0' sweep-angle='180'"
          " fill='blue' stroke='red' stroke-width='1'/>"
          "<gradientArc x='34' y='28' width='20' height='20' arc-width='4' gradient-color1='red'"
          " gradient-color2='blue' gradient-y2='0'/>"
          "</svg>"),
      nullptr);
  ASSERT_EQ(glueDisplayEvent(ctx, host.monotonic_ms += 16), 0);
  const Probe probes[] = {
      {6, 20, kRed, "the ring's left side"},
      {14, 28, kRed, "the ring's bottom"},
      {14, 20, kWhite, "inside the ring"},
      // Angles run clockwise from 12 o'clock: 0 to 180 is the right half.
      {57, 14, kBlue, "the right of the half band"},
      {33, 14, kWhite, "the half band stops at 180 degrees"},
      {45, 14, kWhite, "inside the half band"},
  };
  ExpectPixels(probes);
  // The gradient ring runs from red on its left to blue on its right.
  uint32_t left = egl.PixelFromTop(36, 38), right = egl.PixelFromTop(52, 38);
  EXPECT_GT(left >> 24, left >> 8 & 0xFF);
  EXPECT_GT(right >> 8 & 0xFF, right >> 24);
  EXPECT_EQ(egl.PixelFromTop(44, 38), kWhite);
}

}  // namespace
