// A view file drawn by a started engine at chosen times.
#include "gl/testing/view_frames.h"

#include <GLES2/gl2.h>

#include <filesystem>

#include "egl_context.h"
#include "event/event_context.h"
#include "gl/gfx_engine_skia.h"
#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "graphics/graphics.h"
#include "include/gpu/GrDirectContext.h"
#include "pathroot/pathroot.h"
#include "svgml/svgml.h"
#include "testing/engine_entry.h"
#include "testing/fake_host.h"
#include "vfs/vfs.h"
#include "view/view_lifecycle.h"
#include "view/view_state.h"
#include "widget/widget_protocol.h"

namespace gfx_testing {
namespace {

// The longest move of the clock between two dispatches, so a timer runs at most this much later
// than it fell due. A wait that is no multiple of it ends in a shorter step: 25 ms go as 10, 10
// and 5.
constexpr int64_t kStepMs = 10;

// Write hook of the file that SaveFrame builds: `native` holds the vector that grows with each
// call. It returns items, not bytes, as fwrite does, and the product is taken in size_t so that it
// cannot overflow an int.
int MemoryWrite(vfs_file* file, const void* data, int size, int count) {
  auto* bytes = static_cast<std::vector<uint8_t>*>(file->native);
  const auto* p = static_cast<const uint8_t*>(data);
  bytes->insert(bytes->end(), p, p + static_cast<size_t>(size) * count);
  return count;
}

int NoViewEvents(svgml*, uint32_t, void*, int64_t, int, int32_t, intptr_t, intptr_t) { return 0; }

// Restores the working folder the view's folder replaced.
class ScopedFolder {
 public:
  explicit ScopedFolder(const std::filesystem::path& folder) {
    std::error_code error;
    before_ = std::filesystem::current_path(error);
    std::filesystem::current_path(folder, error);
    ok_ = !error;
  }
  // Runs on every return of DrawViewFrames once the folder was built. The error_code overload is
  // used because an exception leaving a destructor would end the program.
  ~ScopedFolder() {
    std::error_code error;
    std::filesystem::current_path(before_, error);
  }
  bool ok() const { return ok_; }

 private:
  std::filesystem::path before_;
  bool ok_ = false;
};

// `seen` is the caller's position in the host's log, which returns all its entries at each call.
// With 3 seen of 5, entries 3 and 4 are taken and `seen` becomes 5, so no line is taken twice.
void TakeLog(pruli::testing::FakeHost& host, size_t* seen, bool echo, ViewFrames* out) {
  std::vector<vek::android_log::Entry> entries = host.log().Entries();
  for (; *seen < entries.size(); ++*seen) {
    const std::string& text = entries[*seen].text;
    out->log.push_back(text);
    if (echo) fprintf(stderr, "%s%s", text.c_str(), !text.empty() && text.back() == '\n' ? "" : "\n");
  }
}

// What the engine's GPU context has sent so far: uploads and rows.
std::pair<int, int64_t> Sent(gluecontext* ctx) {
  // The slot is an untyped pointer, so the engine's id is checked before the cast to the Skia
  // class. Without such an engine or its context both counts are 0, and so are the differences
  // taken per frame.
  auto* engine = static_cast<gfxengine*>(glueGetGfx(ctx));
  auto* skia = engine != nullptr && engine->getId() == GfxIdSkia ? static_cast<GfxEngineSkia*>(engine) : nullptr;
  GrDirectContext* gpu = skia != nullptr ? skia->getGrContext() : nullptr;
  return gpu != nullptr ? std::make_pair(gpu->uploadCount(), gpu->uploadedRowCount()) : std::make_pair(0, int64_t{0});
}

// What the frames left in the framebuffer the host shows.
std::vector<uint8_t> Shown(int width, int height) {
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
  // An RGBA row is a multiple of 4 bytes, so this alignment adds no padding and the vector's size
  // is exact.
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  // glReadPixels reads whichever framebuffer is bound, and drawing may have left another one
  // bound.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  return rgba;
}

// Only the write hook is set, and both the file and its filesystem live on this stack frame, so
// they serve for this one call.
int SaveFrame(gluecontext* ctx, std::vector<uint8_t>* png) {
  vfs_filesystem fs{};
  fs.write = MemoryWrite;
  vfs_file file{ctx, png, 0, 0, &fs};
  return save_graphics_image(glueGetGraphics(ctx), &file, 0, 0, 0, 0);
}

}  // namespace

int DrawViewFrames(const std::string& view_file, int width, int height, const std::vector<int64_t>& times_ms,
                   bool echo_log, ViewFrames* out) {
  return DrawViewFrames(view_file, width, height, times_ms, echo_log, FrameOptions{}, out);
}

int DrawViewFrames(const std::string& view_file, int width, int height, const std::vector<int64_t>& times_ms,
                   bool echo_log, const FrameOptions& options, ViewFrames* out) {
  std::error_code error;
  // Made absolute before the working folder changes; a relative path would afterwards be looked up
  // from the view's own folder.
  std::filesystem::path absolute = std::filesystem::absolute(view_file, error);
  if (error || !std::filesystem::exists(absolute)) {
    out->error = "no view file " + view_file;
    return -1;
  }
  skia_testing::EglContext egl{width, height};
  if (!egl.ok()) {
    out->error = "no EGL pbuffer context on Mesa's surfaceless platform";
    return -1;
  }
  ScopedFolder folder(absolute.parent_path());
  if (!folder.ok()) {
    out->error = "cannot enter " + absolute.parent_path().string();
    return -1;
  }
  vek::pathroot::ScopedRoot root(absolute.parent_path().string());
  // The engine's built-in widgets, as libostel (which links them) has them.
  if (bind_builtin_widgets() != 0) {
    out->error = "the built-in widgets did not bind";
    return -1;
  }
  pruli::testing::FakeHost host;
  // Set before the engine is created, so that its start already sees this time. 0 is a valid time;
  // only negative values keep the host's own.
  if (options.epoch_ms >= 0) host.epoch_ms = options.epoch_ms;
  size_t seen = 0;
  gluecontext* ctx = glueCreate(&host);
  if (ctx == nullptr || glue_main_init(ctx, 0, nullptr) != 0) {
    // The log is taken before the return because it may tell why the start failed; the host and
    // its entries end with this function.
    TakeLog(host, &seen, echo_log, out);
    out->error = "the engine did not start";
    if (ctx != nullptr) glueDelete(ctx);
    return -1;
  }
  glueSetValue(ctx, GLUE_WINDOW_WIDTH, width);
  glueSetValue(ctx, GLUE_WINDOW_HEIGHT, height);
  // Flag 41 is kGlueFeaturePartialUpdate. It is written in both cases, so the run does not depend
  // on the engine's default.
  glueEnable(ctx, 41, options.partial ? 1 : 0);
  std::string path = absolute.filename().string();
  svgml* view = nullptr;
  int result = pruli::testing::InEntry(ctx, host.monotonic_ms, [&] {
    view = construct_svgml(nullptr, ctx, path.c_str(), width, height, SVGML_LOAD_PERSISTENT, nullptr, NoViewEvents,
                           nullptr, post_event_handler);
    return view != nullptr ? read_svgml_view(view, kReadInitial) : 22;
  });
  // There is no return here: the loop below does not start with a failed result, and control still
  // reaches the close and delete at the end.
  if (result != 0) out->error = "reading " + view_file + " failed";
  TakeLog(host, &seen, echo_log, out);
  const int64_t loaded = host.monotonic_ms;
  // Requests made while loading are left out of the first frame's count by starting from here.
  int redisplays = host.redisplays;
  for (size_t i = 0; result == 0 && i < times_ms.size(); ++i) {
    const int64_t due = loaded + times_ms[i];
    // A frame time of 0 dispatches no timers, as the clock already stands at `due`.
    while (host.monotonic_ms < due) {
      host.Advance(std::min(kStepMs, due - host.monotonic_ms));
      glueDispatchTimerEvents(ctx);
    }
    // The change comes after the timers and before the count below, so the redisplays it asks for
    // belong to this frame. If it fails, nothing is recorded for the frame.
    if (options.change) {
      result = pruli::testing::InEntry(ctx, host.monotonic_ms, [&] { return options.change(ctx, view, i); });
      if (result != 0) {
        out->error = "the change before frame " + std::to_string(i) + " failed";
        break;
      }
    }
    out->redisplays.push_back(host.redisplays - redisplays);
    // The two readings enclose only the display event, which keeps the PNG and the whole redraw
    // out of the counts. From (7, 300) to (9, 340) the frame sent 2 uploads and 40 rows. These are
    // stored even when the draw fails, so `uploads` and `rows` can be one longer than `png`.
    std::pair<int, int64_t> before = Sent(ctx);
    result = glueDisplayEvent(ctx, host.monotonic_ms);
    std::pair<int, int64_t> after = Sent(ctx);
    out->uploads.push_back(after.first - before.first);
    out->rows.push_back(after.second - before.second);
    if (result == 0) out->shown.push_back(Shown(width, height));
    std::vector<uint8_t> png;
    if (result == 0) result = SaveFrame(ctx, &png);
    // Drawn last, when the frame's own pixels and PNG are already kept. The clock has not moved
    // and no timers were dispatched in between, so both draws are made at the same time.
    if (result == 0 && options.whole_after) {
      glueSetDirty(ctx);
      result = glueDisplayEvent(ctx, host.monotonic_ms);
      if (result == 0) out->whole.push_back(Shown(width, height));
    }
    // Redisplays asked for during the drawing itself are dropped from the next frame's count.
    redisplays = host.redisplays;
    TakeLog(host, &seen, echo_log, out);
    if (result != 0) {
      out->error = "drawing " + view_file + " at " + std::to_string(times_ms[i]) + " ms failed";
      break;
    }
    out->png.push_back(std::move(png));
  }
  // Reached after failures too. The engine is deleted while the GL context, the folder and the
  // host still exist, and the results of both calls are ignored so that the first failure is what
  // the caller gets.
  glueCloseEvent(ctx, host.monotonic_ms);
  glueDelete(ctx);
  TakeLog(host, &seen, echo_log, out);
  return result;
}

}  // namespace gfx_testing
