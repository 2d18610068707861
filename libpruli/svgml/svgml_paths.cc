// The folder check of paths named by files and views.
#include "svgml/svgml_paths.h"

#include <string.h>

#include "glue/glue_host_bridge.h"
#include "glue/glue_types.h"

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Whether a path climbs with a ".." segment (either separator).
bool Climbs(const char* path) {
  const char* segment = path;
  for (const char* p = path;; ++p) {
    if (IsSeparator(*p) || *p == '\0' || *p == '#') {
      if (p - segment == 2 && segment[0] == '.' && segment[1] == '.') return true;
      if (*p == '\0' || *p == '#') return false;
      segment = p + 1;
    }
  }
}

// Whether a path names its place on its own: from the root, a drive, a
// mount or a scheme ("/x", "\x", "c:x", "disk://x", "http://x").
bool Rooted(const char* path) {
  if (IsSeparator(path[0])) return true;
  size_t first = strcspn(path, "/\\#");
  return memchr(path, ':', first) != nullptr;
}

}  // namespace

extern "C" {

int is_svgml_path_in_folder(const char* base, const char* path) {
  if (base == nullptr || path == nullptr) return 0;
  if (path[0] == '\0') return 1;
  if (Climbs(path)) return 0;
  size_t folder = strcspn(base, "#");
  while (folder > 0 && !IsSeparator(base[folder - 1])) folder--;
  if (folder == 0) return Rooted(path) ? 0 : 1;
  if (strncmp(base, path, folder) != 0) return 0;
  return IsSeparator(path[folder]) ? 0 : 1;
}

int check_svgml_path_in_folder(const char* base, const char* path) {
  if (is_svgml_path_in_folder(base, path) != 0) return 0;
  glueWriteLogEntry(base != nullptr ? base : "(null)", 0, kPruliNotPermitted, "Path outside the resource folder",
                    path != nullptr ? path : "(null)", nullptr);
  return kPruliNotPermitted;
}

}  // extern "C"
