// gfx_frame_tool: draws the frame of every drawing of the Skia engine (see
// testing/everything_frame.h) as the application processor does, on a GL
// ES pbuffer of Mesa's software driver, and writes it as a PNG file.
//
// Usage: gfx_frame_tool <png path>
//   The path is a system path, placed under the simulation root
//   (VEK_SIM_ROOT) when one is set. Prints "frame written" and exits 0, or
//   prints what failed and exits 1 (2 for a usage error).
#include <stdio.h>

#include <string>
#include <vector>

#include "gl/testing/everything_frame.h"
#include "pathroot/pathroot.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: gfx_frame_tool <png path>\n");
    return 2;
  }
  std::vector<uint8_t> rgba;
  std::string error;
  int result = gfx_testing::DrawEverythingFrame(&rgba, &error);
  if (result != 0) {
    printf("drawing failed: %s (%d)\n", error.c_str(), result);
    return 1;
  }
  if (!gfx_testing::WriteFramePng(vek::pathroot::Resolve(argv[1]), rgba)) {
    printf("cannot write %s\n", argv[1]);
    return 1;
  }
  printf("frame written\n");
  return 0;
}
