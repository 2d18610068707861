// Watch faces that link other files, read from a resource folder held in
// memory: the input is up to six markup files separated by NUL bytes, laid
// out as /faces/f0.svgml (the face) .. /faces/f5.svgml under a path root on
// a memory file system. Beside them lies /private/secret.svgml, which no
// face may bring in. Checks: the tree is sound, the secret never joins it,
// the parse keeps within its import limits, and no element handle is left.
#include <android/log_capture.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pathroot/pathroot.h"
#include "svgml/svgml.h"
#include "svgml/svgml_fuzz_engine.h"
#include "svgml/svgml_parser.h"
#include "svgml/svgml_reader.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 6;

// The folder to remove at exit (kept apart from Root's static, which is
// gone by then).
const fs::path* g_made = nullptr;

void RemoveRoot() {
  std::error_code ignored;
  if (g_made != nullptr) fs::remove_all(*g_made, ignored);
}

// The resource folder: on the memory file system when there is one; it goes
// when the process ends.
const fs::path& Root() {
  static const fs::path root = [] {
    fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    fs::path dir = base / ("pruli_import_fuzz_" + std::to_string(getpid()));
    fs::create_directories(dir / "faces");
    fs::create_directories(dir / "private");
    std::ofstream(dir / "private" / "secret.svgml") << "<g id='secret'><rect id='secret-rect'/></g>";
    static vek::pathroot::ScopedRoot scoped(dir.string());
    g_made = new fs::path(dir);
    std::atexit(RemoveRoot);
    return dir;
  }();
  return root;
}

void Lay(const uint8_t* data, size_t size, bool* mentions_secret) {
  std::vector<std::string> files(1);
  for (size_t i = 0; i < size; i++) {
    if (data[i] == 0) {
      if (files.size() == kFiles) break;
      files.emplace_back();
    } else {
      files.back() += static_cast<char>(data[i]);
    }
  }
  *mentions_secret = false;
  for (int i = 0; i < kFiles; i++) {
    fs::path path = Root() / "faces" / ("f" + std::to_string(i) + ".svgml");
    if (i < static_cast<int>(files.size())) {
      if (files[i].find("secret") != std::string::npos) *mentions_secret = true;
      std::ofstream(path, std::ios::binary | std::ios::trunc) << files[i];
    } else {
      std::error_code ignored;
      fs::remove(path, ignored);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static vek::android_log::ScopedCapture* mute = new vek::android_log::ScopedCapture(true);
  mute->Clear();
  bool mentions_secret = false;
  Lay(data, size, &mentions_secret);
  svgml_fuzz::Engine engine;
  svgml* view = create_svgml(engine.ctx, "/faces/f0.svgml", 400, 400, 0, nullptr, nullptr, nullptr, nullptr);
  if (view == nullptr) return 0;
  if (create_parser(view) != 0) return 0;
  auto* parser = static_cast<svgml_parser*>(view->record->parser);
  int result = read_and_parse_svgml_file(view);
  if (parser->import_files > static_cast<uint32_t>(kSvgmlParserMaxImportFiles) ||
      parser->import_bytes > static_cast<uint32_t>(kSvgmlParserMaxImportBytes) || parser->import_chain_length != 0) {
    __builtin_trap();
  }
  if (result == 0) result = parse_svgml_finish(view);
  delete_parser(view);
  if (std::strcmp(view->record->path, "/faces/f0.svgml") != 0) __builtin_trap();
  svgml_fuzz::CheckTree(view, view->first_offset, view->end_offset);
  if (!mentions_secret && view->first_offset < view->end_offset &&
      find_svgml_elem(view, 0, 0, 0, 0, "secret-rect") != SVGML_NO_OFFSET) {
    __builtin_trap();
  }
  // A view opened from the face by a path of its markup stays in its folder.
  svgml* opened = nullptr;
  if (size > 0) {
    std::string path(reinterpret_cast<const char*>(data),
                     strnlen(reinterpret_cast<const char*>(data), size > 64 ? 64 : size));
    opened = load_svgml(view, engine.ctx, path.c_str(), 400, 400, SVGML_LOAD_CONSTRUCT_ONLY, nullptr, nullptr, nullptr,
                        nullptr);
    if (opened != nullptr && std::strncmp(opened->record->path, "/faces/", 7) != 0) __builtin_trap();
  }
  if (opened != nullptr) delete_svgml(opened);
  delete_svgml(view);
  delete_temporary_handles(engine.ctx);
  if (engine.handles->used != 0) __builtin_trap();  // a persistent handle left behind
  return 0;
}
