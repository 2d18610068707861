// svgml_render: draws a view file the way the engine shows it, on a GL ES
// pbuffer of Mesa's software driver, and writes the frame as a PNG taken
// with save_graphics_image.
//
// Usage: svgml_render <view file> <width> <height> <png path> [<reference png>]
//   The view is read from its folder, which becomes the engine's file root
//   (images and other files it names are looked up there). With a reference
//   the frame is also compared with it per channel (tolerance 8,
//   anti-aliased edges left out). Prints "frame written" (and "frame
//   matches") and exits 0; prints what failed and exits 1; 2 for a usage
//   error.
#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "egl_context.h"
#include "event/event_context.h"
#include "gl/testing/everything_frame.h"
#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "graphics/graphics.h"
#include "pathroot/pathroot.h"
#include "svgml/svgml.h"
#include "testing/engine_entry.h"
#include "testing/fake_host.h"
#include "view/view_lifecycle.h"
#include "view/view_state.h"
#include "vfs/vfs.h"

namespace {

constexpr int kTolerance = 8;

struct MemoryFile {
  std::vector<uint8_t> bytes;
};

int MemoryWrite(vfs_file* file, const void* data, int size, int count) {
  auto* memory = static_cast<MemoryFile*>(file->native);
  const auto* p = static_cast<const uint8_t*>(data);
  memory->bytes.insert(memory->bytes.end(), p, p + static_cast<size_t>(size) * count);
  return count;
}

int NoViewEvents(svgml*, uint32_t, void*, int64_t, int, int32_t, intptr_t, intptr_t) { return 0; }

int Run(const std::filesystem::path& view_file, int width, int height, const std::string& png,
        const char* reference) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(view_file, error);
  if (error || !std::filesystem::exists(absolute)) {
    printf("no view file %s\n", view_file.c_str());
    return 1;
  }
  skia_testing::EglContext egl{width, height};
  if (!egl.ok()) {
    printf("no EGL pbuffer context on Mesa's surfaceless platform\n");
    return 1;
  }
  // The engine reads the view and the files it names relative to the
  // view's folder.
  std::string out_path = std::filesystem::absolute(png, error).string();
  std::string reference_path = reference != nullptr ? std::filesystem::absolute(reference, error).string() : "";
  std::filesystem::current_path(absolute.parent_path(), error);
  if (error) {
    printf("cannot enter %s\n", absolute.parent_path().c_str());
    return 1;
  }
  vek::pathroot::ScopedRoot root(absolute.parent_path().string());
  pruli::testing::FakeHost host;
  gluecontext* ctx = glueCreate(&host);
  if (ctx == nullptr || glue_main_init(ctx, 0, nullptr) != 0) {
    printf("the engine did not start\n");
    return 1;
  }
  glueSetValue(ctx, GLUE_WINDOW_WIDTH, width);
  glueSetValue(ctx, GLUE_WINDOW_HEIGHT, height);
  std::string path = absolute.filename().string();
  svgml* view = nullptr;
  int result = pruli::testing::InEntry(ctx, host.monotonic_ms, [&] {
    view = construct_svgml(nullptr, ctx, path.c_str(), width, height, SVGML_LOAD_PERSISTENT, nullptr, NoViewEvents,
                           nullptr, post_event_handler);
    return view != nullptr ? read_svgml_view(view, kReadInitial) : 22;
  });
  if (result == 0) result = glueDisplayEvent(ctx, host.monotonic_ms += 16);
  MemoryFile out;
  if (result == 0) {
    vfs_filesystem fs{};
    fs.write = MemoryWrite;
    vfs_file file{ctx, &out, 0, 0, &fs};
    result = save_graphics_image(glueGetGraphics(ctx), &file, 0, 0, 0, 0);
  }
  glueCloseEvent(ctx, host.monotonic_ms);
  glueDelete(ctx);
  if (result != 0) {
    printf("drawing %s failed (%d)\n", view_file.c_str(), result);
    return 1;
  }
  FILE* f = fopen(out_path.c_str(), "wb");
  if (f == nullptr || fwrite(out.bytes.data(), 1, out.bytes.size(), f) != out.bytes.size()) {
    if (f != nullptr) fclose(f);
    printf("cannot write %s\n", png.c_str());
    return 1;
  }
  fclose(f);
  printf("frame written\n");
  if (reference == nullptr) return 0;
  std::vector<uint8_t> got, want;
  if (!gfx_testing::ReadFramePng(out_path, &got, width, height) ||
      !gfx_testing::ReadFramePng(reference_path, &want, width, height) ||
      got.size() != want.size()) {
    printf("cannot compare with %s\n", reference);
    return 1;
  }
  int compared = 0;
  int differing = gfx_testing::CountFrameDifferences(got, want, kTolerance, &compared, width, height);
  if (differing != 0 || compared < width * height / 2) {
    printf("frame differs from %s in %d of %d pixels\n", reference, differing, compared);
    return 1;
  }
  printf("frame matches\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) {
    fprintf(stderr, "usage: svgml_render <view file> <width> <height> <png path> [<reference png>]\n");
    return 2;
  }
  int width = atoi(argv[2]), height = atoi(argv[3]);
  if (width <= 0 || height <= 0 || width > 4096 || height > 4096) {
    fprintf(stderr, "svgml_render: bad size %s x %s\n", argv[2], argv[3]);
    return 2;
  }
  return Run(argv[1], width, height, argv[4], argc == 6 ? argv[5] : nullptr);
}
