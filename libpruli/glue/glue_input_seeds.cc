// Writes the seed corpus of pruli_glue_input_fuzz: command lines as the
// engine's hosts pass them (entries separated by NUL bytes), holding every
// option the engine reads, and resource paths and font names as markup
// names them, each checked here to be accepted by the engine.
//
// Regenerate (from a host build):
//   build/host/libpruli/glue/pruli_glue_input_seeds libpruli/glue/fuzz_corpus
// It writes gen-* and leaves the other files (regression inputs) alone.
#include <cstdio>
#include <string>
#include <vector>

#include "glue/glue.h"
#include "prulilib/prulilib.h"

namespace {

const std::vector<std::string> kCommandLines[] = {
    {"--partial-update", "--premultiply-alpha", "--align-rom-files-16-pixels", "--lopower"},
    {"--full-update", "--benchmark", "--create-view-info", "--use-xml-inspector", "--use-cache-files"},
    {"--voice-over", "--offload-disabled", "--graphics=skia", "--graphics=none", "--graphics=default"},
    {"--remote", "--offload=12"},
    {"--autotest", "--ci-test", "--bounding-box=1", "--bounding-box-elem=2", "--create-romfs", "--use-romfs",
     "--use-zipfs", "--create-zipfs-for-vglite", "--use-flashfs", "--use-tvs-debugger"},
};
const char* const kAssetPaths[] = {"$ASSETS/img/a.png", "$ASSETS/fonts/x.ttf", "faces/main.svgml",
                                   "$ASSETS/sounds/tick.ogg"};
const char* const kFontNames[] = {"Roboto-Regular", "icons"};

bool Write(const std::string& path, const std::vector<std::string>& entries) {
  std::string bytes;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) bytes += '\0';
    bytes += entries[i];
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <glue/fuzz_corpus>\n", argv[0]);
    return 2;
  }
  std::string root = argv[1];
  gluecontext* ctx = glueCreate(nullptr);
  int n = 0;
  for (const auto& line : kCommandLines) {
    std::vector<std::string> entries = line;
    std::vector<char*> args;
    for (auto& e : entries) args.push_back(e.data());
    int count = static_cast<int>(args.size());
    if (glueParseCommandLine(ctx, &count, args.data()) != 0) return 1;
    if (!Write(root + "/gen-options-" + std::to_string(n++), line)) return 1;
  }
  std::vector<std::string> paths;
  for (const char* path : kAssetPaths) {
    char out[128];
    if (make_assets_path(ctx, path, out, sizeof(out)) != 0) return 1;
    paths.push_back(path);
  }
  for (const char* font : kFontNames) {
    char out[128];
    if (make_font_path(ctx, font, out, sizeof(out)) != 0) return 1;
    paths.push_back(font);
  }
  if (!Write(root + "/gen-paths", paths)) return 1;
  glueDelete(ctx);
  std::printf("wrote %d seeds under %s\n", n + 1, root.c_str());
  return 0;
}
