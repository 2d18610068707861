// pruli_view_tool: reads one view the way the engine does and prints its
// element tree (tags, ids, element numbers and the names of the view).
//
// usage: pruli_view_tool <compiled-dir> <markup-path> [--compiled-only]
//
// Compiled markup is on: a view read from its markup leaves its compiled
// file in <compiled-dir> ("parsed" is printed first); with --compiled-only
// the markup is never parsed and the view comes from its compiled file alone
// ("loaded"), or the tool fails with 2. Paths are engine paths (under the
// path root, VEK_SIM_ROOT). Exit status: 0, or the engine's code.
#include <cstdio>
#include <cstring>
#include <string>

#include "android/glue_host.h"
#include "cache/cache.h"
#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "svgml/svgml.h"
#include "svgml/svgml_compiled.h"
#include "svgml/svgml_elem.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_names.h"

namespace {

const char* g_directory = nullptr;

int Checksum(gluecontext*, uint32_t* out) {
  *out = 0x5EED;
  return 0;
}

std::string Tree(svgml* view, uint32_t from, uint32_t to) {
  std::string out;
  for (uint32_t at = from; at < to;) {
    svgelement* element = get_svgml_elem(view, at, 0);
    if (element == nullptr) return out + "<broken>";
    if (!out.empty()) out += " ";
    const char* tag = xml_elem_tag_type_to_tag_name(element->type & 0xFFFFF);
    out += tag != nullptr ? tag : "?";
    if (element->id > 1) out += std::string("#") + get_svgml_name(view, element->id);
    out += "/" + std::to_string(element->number);
    if (element->subtree_size > element->own_size) {
      out += "(" + Tree(view, at + element->own_size, at + element->subtree_size) + ")";
    }
    at += element->subtree_size;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4 || (argc == 4 && std::strcmp(argv[3], "--compiled-only") != 0)) {
    std::fprintf(stderr, "usage: %s <compiled-dir> <markup-path> [--compiled-only]\n", argv[0]);
    return 22;
  }
  g_directory = argv[1];
  glue_host host{};
  host.compiled_xml_directory = [](void*) { return g_directory; };
  glue_host_attach(&host);
  gluecontext* ctx = glueCreate(nullptr);
  glueInitMultithreadingMutex(ctx);
  glueLockMultithreadingMutex(ctx);
  svgml_handle_context* handles = create_handle_context(ctx);
  glueSetHandleContext(ctx, handles);
  glueSetWidgetSetChecksumCallback(ctx, Checksum);
  auto* cache = static_cast<cachecontext*>(create_cache(ctx));
  glueSetCacheContext(ctx, cache);
  glueEnable(ctx, kGlueFeatureCacheFiles, 1);

  svgml* view = create_svgml(ctx, argv[2], 400, 400, 0, nullptr, nullptr, nullptr, nullptr);
  int result;
  if (argc == 4) {
    char compiled[512];
    result = make_svgml_compiled_path(view, compiled, sizeof(compiled));
    if (result == 0) result = load_disk_cache_file(view, compiled);
    if (result == 0) std::printf("loaded\n");
  } else {
    result = read_svgml(view, 0);
    if (result == 0) std::printf("parsed\n");
  }
  if (result == 0) {
    std::printf("%s\n", Tree(view, view->first_offset, view->end_offset).c_str());
    std::printf("next %u\n", view->next_element_number);
  } else {
    std::fprintf(stderr, "view not read: %d\n", result);
  }
  delete_svgml(view);
  delete_temporary_handles(ctx);
  delete_handle_context(handles);
  glueSetHandleContext(ctx, nullptr);
  delete_cache(cache);
  glueUnlockMultithreadingMutex(ctx);
  glueDelete(ctx);
  return result;
}
