// svgml_render: draws a view file the way the engine shows it, on a GL ES
// pbuffer of Mesa's software driver, and writes frames as PNGs taken with
// save_graphics_image.
//
// Usage: svgml_render [--at MS[,MS...]] [--epoch MS] [--log] <view file>
//                     <width> <height> <png path> [<reference png>]
//        svgml_render --help
//   The view is read from its folder, which becomes the engine's file root
//   (images, animations and other files it names are looked up there), and
//   the engine's event loop runs from its load. --at draws a frame at each
//   of these times (milliseconds after the load, not decreasing; default
//   0); with more than one time each frame's file is the PNG path with
//   "_<ms>" before its extension. --epoch sets the wall-clock time the
//   engine reads at the load (milliseconds since 1970 UTC; default a fixed
//   time, 2023-11-14 22:13:20 UTC). --log prints the engine's log to standard
//   error. With a reference (one time only) the frame is also compared with
//   it per channel (tolerance 8, anti-aliased edges left out). Prints
//   "frame written" per frame (and "frame matches") and exits 0; prints what
//   failed, with the engine's error by name, and exits 1; 2 for a usage
//   error.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gl/testing/everything_frame.h"
#include "gl/testing/view_frames.h"
#include "glue/glue_types.h"

namespace {

constexpr int kTolerance = 8;
constexpr char kUsage[] =
    "usage: svgml_render [--at MS[,MS...]] [--epoch MS] [--log] <view file> <width> <height> "
    "<png path> [<reference png>]\n"
    "       svgml_render --help\n";

// The engine's result codes by name.
std::string ErrorName(int code) {
  struct Name {
    int code;
    const char* name;
  } static const kNames[] = {
      {kPruliNotFound, "not found"},
      {kPruliTooBig, "too big"},
      {kPruliEventRingFull, "stopped"},
      {kPruliNoMemory, "out of memory"},
      {kPruliNotPermitted, "not permitted"},
      {kPruliInvalidPost, "missing element"},
      {kPruliBusy, "busy"},
      {kPruliAlreadySet, "already exists"},
      {kPruliGpuLost, "graphics lost"},
      {kPruliInvalid, "invalid"},
      {kPruliNoData, "stored record missing"},
      {kPruliTooLarge, "overflow"},
      {kPruliNotSupported, "not supported"},
  };
  for (const Name& n : kNames) {
    if (n.code == code) return std::string(n.name) + " (" + std::to_string(code) + ")";
  }
  return "error " + std::to_string(code);
}

bool ParseTimes(const char* text, std::vector<int64_t>* times) {
  times->clear();
  for (const char* at = text;;) {
    char* end = nullptr;
    long long ms = strtoll(at, &end, 10);
    if (end == at || ms < 0 || (!times->empty() && ms < times->back())) return false;
    times->push_back(ms);
    if (*end == '\0') return true;
    if (*end != ',') return false;
    at = end + 1;
  }
}

std::string FramePath(const std::string& png, int64_t ms, bool several) {
  if (!several) return png;
  std::filesystem::path path(png);
  std::filesystem::path named =
      path.parent_path() / (path.stem().string() + "_" + std::to_string(ms));
  return named.string() + path.extension().string();
}

int Compare(const std::string& written, const char* reference, int width, int height) {
  std::vector<uint8_t> got, want;
  if (!gfx_testing::ReadFramePng(written, &got, width, height) ||
      !gfx_testing::ReadFramePng(reference, &want, width, height) || got.size() != want.size()) {
    printf("cannot compare with %s\n", reference);
    return 1;
  }
  int compared = 0;
  int differing =
      gfx_testing::CountFrameDifferences(got, want, kTolerance, &compared, width, height);
  if (differing != 0 || compared < width * height / 2) {
    printf("frame differs from %s in %d of %d pixels\n", reference, differing, compared);
    return 1;
  }
  printf("frame matches\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int64_t> times{0};
  bool log = false;
  gfx_testing::FrameOptions options;
  std::vector<const char*> args;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--help") == 0) {
      fputs(kUsage, stdout);
      return 0;
    } else if (strcmp(argv[i], "--log") == 0) {
      log = true;
    } else if (strcmp(argv[i], "--at") == 0 && i + 1 < argc) {
      if (!ParseTimes(argv[++i], &times)) {
        fprintf(stderr,
                "svgml_render: bad times %s (milliseconds, comma-separated, not decreasing)\n",
                argv[i]);
        return 2;
      }
    } else if (strcmp(argv[i], "--epoch") == 0 && i + 1 < argc) {
      char* end = nullptr;
      options.epoch_ms = strtoll(argv[++i], &end, 10);
      if (end == argv[i] || *end != '\0' || options.epoch_ms < 0) {
        fprintf(stderr, "svgml_render: bad epoch time %s (milliseconds since 1970)\n", argv[i]);
        return 2;
      }
    } else if (strncmp(argv[i], "--", 2) == 0) {
      fprintf(stderr, "svgml_render: unknown option %s\n%s", argv[i], kUsage);
      return 2;
    } else {
      args.push_back(argv[i]);
    }
  }
  if (args.size() != 4 && args.size() != 5) {
    fputs(kUsage, stderr);
    return 2;
  }
  int width = atoi(args[1]), height = atoi(args[2]);
  if (width <= 0 || height <= 0 || width > 4096 || height > 4096) {
    fprintf(stderr, "svgml_render: bad size %s x %s\n", args[1], args[2]);
    return 2;
  }
  const char* reference = args.size() == 5 ? args[4] : nullptr;
  if (reference != nullptr && times.size() != 1) {
    fprintf(stderr, "svgml_render: a reference compares one frame only\n");
    return 2;
  }
  // Paths of the output are taken before the engine enters the view's folder.
  std::error_code error;
  std::string png = std::filesystem::absolute(args[3], error).string();
  std::string reference_path =
      reference != nullptr ? std::filesystem::absolute(reference, error).string() : "";
  gfx_testing::ViewFrames frames;
  int result = gfx_testing::DrawViewFrames(args[0], width, height, times, log, options, &frames);
  for (size_t i = 0; i < frames.png.size(); ++i) {
    std::string path = FramePath(png, times[i], times.size() > 1);
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr ||
        fwrite(frames.png[i].data(), 1, frames.png[i].size(), f) != frames.png[i].size()) {
      if (f != nullptr) fclose(f);
      printf("cannot write %s\n", path.c_str());
      return 1;
    }
    fclose(f);
    printf("frame written: %s\n", path.c_str());
  }
  if (result != 0) {
    printf("%s%s%s\n", frames.error.c_str(), result > 0 ? ": " : "",
           result > 0 ? ErrorName(result).c_str() : "");
    return 1;
  }
  return reference != nullptr ? Compare(png, reference_path.c_str(), width, height) : 0;
}
