// pruli_expr_tool: reads one view the way the engine does, sets trove values,
// delivers the change notification to the view's expressions and prints the
// text of every text element with an id, one "id=text" line each, after a
// line with the size of the view's bytecode block.
//
// usage: pruli_expr_tool <compiled-dir> <markup-path> [--compiled-only] [name=value...]
//
// Compiled markup is on: a view read from its markup leaves its compiled
// file in <compiled-dir> ("parsed" is printed first); with --compiled-only
// the markup is never parsed and the view comes from its compiled file alone
// ("loaded"), or the tool fails with 2. Values are unsigned 32-bit trove
// values. Paths are engine paths (under the path root, VEK_SIM_ROOT). Exit
// status: 0, or the engine's code.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "android/glue_host.h"
#include "cache/cache.h"
#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "svgml/svgml.h"
#include "svgml/svgml_attr.h"
#include "svgml/svgml_attr_value.h"
#include "svgml/svgml_compiled.h"
#include "svgml/svgml_elem.h"
#include "svgml/svgml_expressions.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_names.h"
#include "trove/trove.h"

namespace {

constexpr uint32_t kTextType = SVGML_TYPE_TEXT;
const char* g_directory = nullptr;

int Checksum(gluecontext*, uint32_t* out) {
  *out = 0x5EED;
  return 0;
}

void PrintTexts(svgml* view) {
  uint32_t text_buffer = parse_standard_attribute_type("text-buffer", 11);
  for (uint32_t at = view->first_offset; at < view->end_offset;) {
    svgelement* element = get_svgml_elem(view, at, 0);
    if (element == nullptr) return;
    if ((element->type & SVGML_ELEM_TYPE_MASK) == kTextType && element->id > SVGML_NAME_NONE) {
      uint32_t handle = get_xml_elem_handle(view, at);
      char buffer[256];
      if (get_xml_elem_attribute_as_string(view, handle, text_buffer, buffer, sizeof(buffer)) == 0) {
        std::printf("%s=%s\n", get_svgml_name(view, element->id), buffer);
      }
      delete_xml_elem_handle(view, handle);
    }
    at += element->own_size;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <compiled-dir> <markup-path> [--compiled-only] [name=value...]\n", argv[0]);
    return 22;
  }
  g_directory = argv[1];
  bool compiled_only = argc > 3 && std::strcmp(argv[3], "--compiled-only") == 0;
  glue_host host{};
  host.compiled_xml_directory = [](void*) { return g_directory; };
  // Trove writes wake the host's main thread, which delivers the batch; the
  // tool delivers it itself below.
  host.signal_main_thread = [](void*, gluecontext*, int) { return 0; };
  glue_host_attach(&host);
  gluecontext* ctx = glueCreate(nullptr);
  glueInitMultithreadingMutex(ctx);
  glueLockMultithreadingMutex(ctx);
  svgml_handle_context* handles = create_handle_context(ctx);
  glueSetHandleContext(ctx, handles);
  glueSetWidgetSetChecksumCallback(ctx, Checksum);
  auto* cache = static_cast<cachecontext*>(create_cache(ctx));
  glueSetCacheContext(ctx, cache);
  trove* store = create_trove(ctx);
  glueSetTrove(ctx, store);
  glueEnable(ctx, kGlueFeatureCacheFiles, 1);

  svgml* view = create_svgml(ctx, argv[2], 400, 400, 0, nullptr, nullptr, nullptr, nullptr);
  int result;
  if (compiled_only) {
    char compiled[512];
    result = make_svgml_compiled_path(view, compiled, sizeof(compiled));
    if (result == 0) result = load_disk_cache_file(view, compiled);
    if (result == 0) result = activate_svgml_expressions(view);
    if (result == 0) std::printf("loaded\n");
  } else {
    result = read_svgml(view, 0);
    if (result == 0) std::printf("parsed\n");
  }
  if (result == 0) {
    std::printf("bytecode %u\n", static_cast<unsigned>(view->record->bytecode_size));
    trove_id_set changed{};
    for (int i = compiled_only ? 4 : 3; i < argc; ++i) {
      const char* equals = std::strchr(argv[i], '=');
      if (equals == nullptr) continue;
      std::string name(argv[i], static_cast<size_t>(equals - argv[i]));
      uint32_t value = static_cast<uint32_t>(std::strtoul(equals + 1, nullptr, 10));
      trove_value_block block{};
      std::memcpy(block.value, &value, 4);
      block.type = kTroveU32;
      int id = -1;
      if (register_trove_value(store, name.c_str(), nullptr, &id) == 0 &&
          set_trove_value(store, name.c_str(), &block, kTroveSetAlways, nullptr) == 0) {
        trove_enable_id(&changed, id, 1);
      }
    }
    // The change notification of the batch.
    result = propagate_trove_changes_to_svgml_expressions(view, &changed);
    PrintTexts(view);
  } else {
    std::fprintf(stderr, "view not read: %d\n", result);
  }
  delete_svgml(view);
  glueSetTrove(ctx, nullptr);
  delete_trove(store);
  delete_temporary_handles(ctx);
  delete_handle_context(handles);
  glueSetHandleContext(ctx, nullptr);
  delete_cache(cache);
  glueUnlockMultithreadingMutex(ctx);
  glueDelete(ctx);
  return result;
}
