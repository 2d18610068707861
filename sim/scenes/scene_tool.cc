// The scenes' tool: "scene_tool check FILE" reads a scene as the simulated
// watch does and says what it holds, or prints the first fault with its
// line and exits 2; "scene_tool truth FILE" prints the truth the scene
// states (what the watch writes beside the run).

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>

#include "sim_devices/sim_scene.h"

int main(int argc, char** argv) {
  using vek::device::palvine::host::ParseScene;
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::printf("usage: scene_tool check|truth FILE\n");
    return 0;
  }
  if (argc != 3 || (std::strcmp(argv[1], "check") != 0 && std::strcmp(argv[1], "truth") != 0)) {
    std::fprintf(stderr, "usage: scene_tool check|truth FILE\n");
    return 2;
  }
  std::ifstream file(argv[2]);
  if (!file) {
    std::fprintf(stderr, "scene %s: cannot be read\n", argv[2]);
    return 2;
  }
  const auto parse = ParseScene(file);
  if (!parse.scene.has_value()) {
    std::fprintf(stderr, "scene %s: line %d: %s\n", argv[2], parse.error.line,
                 parse.error.reason.c_str());
    return 2;
  }
  if (std::strcmp(argv[1], "truth") == 0) {
    parse.scene->WriteTruth(std::cout);
    return std::cout ? 0 : 1;
  }
  std::printf("scene %s (%s): %zu segments, %.0f s\n", argv[2], parse.scene->name.c_str(),
              parse.scene->segments.size(), parse.scene->duration_s());
  return 0;
}
