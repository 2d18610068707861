// A watch face with the built-in widgets drawn as the engine shows it, at
// the fixed time 10:08:30: clock hands, two complications (an arc and a
// straight one), an aligned row and a sprite. The frame is kept as a PNG
// beside the test and compared with the checked-in reference.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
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
#include "vfs/vfs.h"
#include "view/view_lifecycle.h"
#include "view/view_state.h"
#include "widget/widget_complication.h"
#include "widget/widget_protocol.h"

namespace {

// Loads a watch face into a headless engine whose wall clock is pinned, renders one frame and
// compares it with the stored reference. The order matters: the view is built and read, its load
// event is sent, the complications get their data, and then the display event draws the frame. The
// PNG is saved through a vfs_file whose write callback appends to a byte vector, so encoding needs
// no real file system. Those bytes are then written beside the test and read back for the
// comparison.
constexpr int kSize = 240;
constexpr int kTolerance = 8;
// 2026-12-20 10:08:30 UTC.
constexpr int64_t kFaceTimeMs = 1797761310000LL;

// Collects the encoded image. The vfs_file points here through its native field, so this object
// must outlive the save call.
struct MemoryFile {
  std::vector<uint8_t> bytes;
};

// Returns the number of items, not bytes, as fwrite does. The size is widened before the
// multiplication so that the product is formed in size_t. Data is appended in call order, with no
// notion of a file position.
int MemoryWrite(vfs_file* file, const void* data, int size, int count) {
  auto* memory = static_cast<MemoryFile*>(file->native);
  const auto* p = static_cast<const uint8_t*>(data);
  memory->bytes.insert(memory->bytes.end(), p, p + static_cast<size_t>(size) * count);
  return count;
}

// The view needs a handler, but the test reacts to none of its events, so each one is answered
// with 0.
int NoViewEvents(svgml*, uint32_t, void*, int64_t, int, int32_t, intptr_t, intptr_t) { return 0; }

// Fills a complication record by byte offset: the type name at 0, then value, minimum and maximum
// at 140, 144 and 148. Clearing the record first terminates the name, which is copied without its
// null byte, and lets one buffer serve for several records.
void Record(uint8_t* record, const char* type, float value, float maximum) {
  std::memset(record, 0, pruli_widgets::kComplicationRecordSize);
  std::memcpy(record, type, std::strlen(type));
  float minimum = 0;
  std::memcpy(record + 140, &value, 4);
  std::memcpy(record + 144, &minimum, 4);
  std::memcpy(record + 148, &maximum, 4);
  uint32_t undefined = pruli_widgets::kColorUndefined;
  // The eight colours take bytes 192 to 223. They are set explicitly because the zeros left by the
  // memset would differ from the undefined marker.
  for (int i = 0; i < 8; i++) std::memcpy(record + 192 + 4 * i, &undefined, 4);
}

TEST(WidgetPicture, AWatchFaceAtTenPastTen) {
  ASSERT_EQ(bind_builtin_widgets(), 0);
  const std::filesystem::path face = std::filesystem::path(WIDGET_TESTDATA) / "watch_face.svgml";
  skia_testing::EglContext egl{kSize, kSize};
  if (!egl.ok()) GTEST_SKIP() << "no EGL pbuffer context on Mesa's surfaceless platform";
  std::error_code error;
  const std::filesystem::path before = std::filesystem::current_path();
  // The face is opened by its bare file name, so the working directory moves to its folder until
  // the end of the test.
  std::filesystem::current_path(face.parent_path(), error);
  ASSERT_FALSE(error);
  {
    vek::pathroot::ScopedRoot root(face.parent_path().string());
    pruli::testing::FakeHost host;
    host.epoch_ms = kFaceTimeMs;
    gluecontext* ctx = glueCreate(&host);
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(glue_main_init(ctx, 0, nullptr), 0);
    glueSetValue(ctx, GLUE_WINDOW_WIDTH, kSize);
    glueSetValue(ctx, GLUE_WINDOW_HEIGHT, kSize);
    svgml* view = nullptr;
    ASSERT_EQ(pruli::testing::InEntry(ctx, host.monotonic_ms,
                                      [&] {
                                        // A null view yields 22 instead of being read, so a failed
                                        // construction shows up as a failed assertion.
                                        view = construct_svgml(nullptr, ctx, "watch_face.svgml", kSize, kSize,
                                                               SVGML_LOAD_PERSISTENT, nullptr, NoViewEvents, nullptr,
                                                               post_event_handler);
                                        return view != nullptr ? read_svgml_view(view, kReadInitial) : 22;
                                      }),
              0);
    // The view's load reaches every element, both passes.
    ASSERT_EQ(pruli::testing::InEntry(ctx, host.monotonic_ms,
                                      [&] {
                                        return send_system_event(view, view->first_offset, EVENT_TIME_NOW, kMarkupLoad,
                                                                 PRULI_UNDEFINED, PRULI_UNDEFINED, PRULI_UNDEFINED, 0);
                                      }),
              0);
    ASSERT_EQ(pruli::testing::InEntry(ctx, host.monotonic_ms,
                                      [&] {
                                        uint8_t record[pruli_widgets::kComplicationRecordSize];
                                        // With a minimum of 0 this stands at 75 percent of its
                                        // range, and the goal below at 40 percent, so the two
                                        // drawings can't be mistaken for each other.
                                        Record(record, "ranged-value", 75, 100);
                                        pruliSetWidgetData(view, pruliGetElementById(view, 0, "ranged", "*"),
                                                           pruli_widgets::kSetDataRecord, record, sizeof(record));
                                        Record(record, "goal-progress", 40, 100);
                                        pruliSetWidgetData(view, pruliGetElementById(view, 0, "straight", "*"),
                                                           pruli_widgets::kSetDataRecord, record, sizeof(record));
                                        return 0;
                                      }),
              0);
    // The hands at 10:08:30: the hour hand at 304 degrees, the minute hand at 48.
    float hour = NAN, minute = NAN;
    pruli::testing::InEntry(ctx, host.monotonic_ms, [&] {
      pruliGetFloatAttributeValue(view, pruliGetElementById(view, 0, "hour", "*"),
                                  pruliGetAttribute(view, pruliGetElementById(view, 0, "hour", "*"), "angle"), &hour);
      pruliGetFloatAttributeValue(view, pruliGetElementById(view, 0, "minute", "*"),
                                  pruliGetAttribute(view, pruliGetElementById(view, 0, "minute", "*"), "angle"),
                                  &minute);
      return 0;
    });
    // Ten hours give 300 degrees and eight minutes add 4. Counting the 30 seconds too would give
    // 304.25, still within the tolerance. Both variables start as NaN, so an angle that was never
    // read fails here.
    EXPECT_NEAR(hour, 304, 0.5);
    // Eight minutes at 6 degrees each. The tolerance rules out a hand that creeps with the
    // seconds, which would stand at 51.
    EXPECT_NEAR(minute, 48, 0.5);
    // The monotonic clock moves on by 16 ms for the frame while epoch_ms stays put, so the face
    // still shows 10:08:30.
    ASSERT_EQ(glueDisplayEvent(ctx, host.monotonic_ms += 16), 0);
    MemoryFile out;
    vfs_filesystem fs{};
    fs.write = MemoryWrite;
    vfs_file file{ctx, &out, 0, 0, &fs};
    // The image is taken while the context and its graphics still exist, hence before the close
    // event and glueDelete.
    ASSERT_EQ(save_graphics_image(glueGetGraphics(ctx), &file, 0, 0, 0, 0), 0);
    glueCloseEvent(ctx, host.monotonic_ms);
    glueDelete(ctx);
    const std::string png = std::string(WIDGET_PICTURE_DIR) + "/watch_face.png";
    FILE* f = fopen(png.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(out.bytes.data(), 1, out.bytes.size(), f), out.bytes.size());
    fclose(f);
    std::vector<uint8_t> got, want;
    // The new frame is decoded from the file just written, so both images pass through the same
    // PNG reader. The file is already on disk if the comparison fails.
    ASSERT_TRUE(gfx_testing::ReadFramePng(png, &got, kSize, kSize));
    ASSERT_TRUE(gfx_testing::ReadFramePng((face.parent_path() / "watch_face.png").string(), &want, kSize, kSize))
        << "reference missing";
    int compared = 0;
    int differing = gfx_testing::CountFrameDifferences(got, want, kTolerance, &compared, kSize, kSize);
    EXPECT_EQ(differing, 0) << "of " << compared << " pixels; the frame is " << png;
    // At least 28800 of the 57600 pixels must have been compared, or zero differences would prove
    // little.
    EXPECT_GE(compared, kSize * kSize / 2);
  }
  std::filesystem::current_path(before, error);
  unbind_builtin_widgets();
}

}  // namespace
