// The live space drawn as the engine shows it: an item expanded along the
// arc, then collapsed to its icon, each frame taken at a fixed time of its
// animation's end and compared with the checked-in reference PNG.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "egl_context.h"
#include "event/event_context.h"
#include "event/event_loop.h"
#include "gl/testing/everything_frame.h"
#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "graphics/graphics.h"
#include "pathroot/pathroot.h"
#include "pruliapi/pruliapi.h"
#include "svgml/svgml.h"
#include "testing/engine_entry.h"
#include "testing/fake_host.h"
#include "tivro/widgets/sysui/live_space.h"
#include "tivro/widgets/sysui/live_space_test_face.h"
#include "tivro/widgets/zandrelface/vendor_app.h"
#include "vfs/vfs.h"
#include "view/view_lifecycle.h"
#include "view/view_state.h"
#include "widget/widget_protocol.h"

namespace {

// Both dimensions of the EGL surface, the window, the view and the PNGs read back. The face's
// markup spells out 400 by itself, so changing this number alone would no longer match the face or
// the reference pictures.
constexpr int kSize = 400;
constexpr int kTolerance = 8;

struct MemoryFile {
  std::vector<uint8_t> bytes;
};

// Appends size times count bytes to the MemoryFile behind file->native and returns the number of
// items, not bytes, as fwrite does. Widening size before the multiplication keeps the product out
// of int arithmetic.
int MemoryWrite(vfs_file* file, const void* data, int size, int count) {
  auto* memory = static_cast<MemoryFile*>(file->native);
  const auto* p = static_cast<const uint8_t*>(data);
  memory->bytes.insert(memory->bytes.end(), p, p + static_cast<size_t>(size) * count);
  return count;
}

int NoViewEvents(svgml*, uint32_t, void*, int64_t, int, int32_t, intptr_t, intptr_t) { return 0; }

// The test body, not SetUp, creates ctx and view, so the helpers work only after that. A failed
// ASSERT inside Compare or Command leaves just that helper, and the test body goes on.
class LiveSpacePicture : public ::testing::Test {
 protected:
  // Draws a frame, keeps it beside the test and compares it with the
  // reference of the name.
  void Compare(const char* name) {
    // The assignment yields the new time, so the clock moves 16 ms on and the display event gets
    // that same value.
    ASSERT_EQ(glueDisplayEvent(ctx, host.monotonic_ms += 16), 0);
    MemoryFile out;
    vfs_filesystem fs{};
    fs.write = MemoryWrite;
    vfs_file file{ctx, &out, 0, 0, &fs};
    ASSERT_EQ(save_graphics_image(glueGetGraphics(ctx), &file, 0, 0, 0, 0), 0);
    // The frame goes to disk before the comparison, so a missing or differing reference still
    // leaves a PNG to look at. Reading it back also puts both images through the same decoder.
    const std::string png = std::string(LIVE_SPACE_PICTURE_DIR) + "/" + name + ".png";
    FILE* f = fopen(png.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(out.bytes.data(), 1, out.bytes.size(), f), out.bytes.size());
    fclose(f);
    std::vector<uint8_t> got, want;
    ASSERT_TRUE(gfx_testing::ReadFramePng(png, &got, kSize, kSize));
    ASSERT_TRUE(gfx_testing::ReadFramePng(std::string(LIVE_SPACE_TESTDATA) + "/" + name + ".png",
                                          &want, kSize, kSize))
        << "reference missing; the frame is " << png;
    int compared = 0;
    const int differing =
        gfx_testing::CountFrameDifferences(got, want, kTolerance, &compared, kSize, kSize);
    EXPECT_EQ(differing, 0) << "of " << compared << " pixels; the frame is " << png;
  }
  int Work(std::function<int()> work) {
    return pruli::testing::InEntry(ctx, host.monotonic_ms, std::move(work));
  }
  // Frames of the live space's animation, 10 ms apart, up to a stable state.
  void Animate() {
    // At most 200 steps, which is 2000 ms of host time. Running out returns without a failure, so
    // the test asserts State() after each call. The state is checked after the step, so one frame
    // runs even from a stable state.
    for (int i = 0; i < 200; i++) {
      host.monotonic_ms += 10;
      Work([&] {
        const uint32_t ls = pruliGetElementById(view, 0, "ls", "*");
        gSysUiLiveSpace.callback(view, ls, ls, host.monotonic_ms, PRULI_EVENT_TIMER, 0, 0, 0);
        return 0;
      });
      if (State() == "collapsed" || State() == "expanded" || State() == "idle") return;
    }
  }
  // The buffer starts empty, so a read that writes nothing gives a string that equals none of the
  // state names. The read's result code is dropped.
  std::string State() {
    char buffer[32] = "";
    Work([&] {
      return pruliGetElementAttributeValue(view, pruliGetElementById(view, 0, "ls", "*"),
                                           "SysUI_LiveSpace.state", buffer, sizeof(buffer));
    });
    return buffer;
  }
  void Command(const char* command) {
    ASSERT_EQ(Work([&] {
                return pruliSetElementAttributeValue(view, pruliGetElementById(view, 0, "ls", "*"),
                                                     "SysUI_LiveSpace.command", command);
              }),
              0);
  }
  pruli::testing::FakeHost host;
  gluecontext* ctx = nullptr;
  svgml* view = nullptr;
};

TEST_F(LiveSpacePicture, ExpandedAndCollapsed) {
  skia_testing::EglContext egl{kSize, kSize};
  if (!egl.ok()) GTEST_SKIP() << "no EGL pbuffer context on Mesa's surfaceless platform";
  const std::filesystem::path dir = std::filesystem::path(LIVE_SPACE_PICTURE_DIR) / "face";
  std::filesystem::create_directories(dir);
  // The temporary stream closes at the end of this statement, so the markup is complete on disk
  // before construct_svgml is given its bare name.
  std::ofstream(dir / "live_space.svgml") << sysui_testing::LiveSpaceFace();
  std::error_code error;
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir, error);
  ASSERT_FALSE(error);
  {
    vek::pathroot::ScopedRoot root(dir.string());
    ctx = glueCreate(&host);
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(glue_main_init(ctx, 0, nullptr), 0);
    glueSetValue(ctx, GLUE_WINDOW_WIDTH, kSize);
    glueSetValue(ctx, GLUE_WINDOW_HEIGHT, kSize);
    ASSERT_EQ(glueSetCustomEvents(ctx, tivro_vendor_custom_events_list(),
                                  tivro_vendor_custom_events_count()),
              0);
    // A null view becomes 22, so the assertion stops the test before the view is used.
    // Construction and the initial read share one engine entry.
    ASSERT_EQ(Work([&] {
                view = construct_svgml(nullptr, ctx, "live_space.svgml", kSize, kSize,
                                       SVGML_LOAD_PERSISTENT, nullptr, NoViewEvents, nullptr,
                                       post_event_handler);
                return view != nullptr ? read_svgml_view(view, kReadInitial) : 22;
              }),
              0);
    ASSERT_EQ(Work([&] {
                return send_system_event(view, view->first_offset, EVENT_TIME_NOW, kMarkupLoad,
                                         PRULI_UNDEFINED, PRULI_UNDEFINED, PRULI_UNDEFINED, 0);
              }),
              0);
    std::string lines;
    for (const auto& entry : host.log().Entries()) lines += entry.text + "\n";
    ASSERT_EQ(State(), "idle") << lines;
    ASSERT_EQ(Work([&] {
                // Keys and values alternate, and the size passed is in bytes: six pointers, 48
                // bytes where a pointer takes 8.
                const char* pairs[] = {"text",      "Timer 12:30", "icon.href",
                                       "timer.png", "target",      "active"};
                return pruliSetWidgetData(view, pruliGetElementById(view, 0, "ls", "*"),
                                          sysui::kSetDataKeyValue, pairs, sizeof(pairs));
              }),
              0);
    Command("intro-expand");
    Animate();
    ASSERT_EQ(State(), "expanded");
    Compare("live_space_expanded");
    Command("collapse");
    Animate();
    ASSERT_EQ(State(), "collapsed");
    Compare("live_space_collapsed");
    // Teardown runs while the EGL context and the scoped root still exist: the custom events are
    // taken away, the close event is sent, and only then is the context deleted.
    glueSetCustomEvents(ctx, nullptr, 0);
    glueCloseEvent(ctx, host.monotonic_ms);
    glueDelete(ctx);
  }
  std::filesystem::current_path(before, error);
}

}  // namespace
