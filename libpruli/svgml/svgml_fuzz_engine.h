#pragma once

// An engine context with handles, holding the engine lock, for the markup
// fuzz targets; it deletes every view left when it goes. And the check of
// the element tree the targets share.

#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "svgml/svgml.h"
#include "svgml/svgml_buffer.h"
#include "svgml/svgml_handles.h"

namespace svgml_fuzz {

struct Engine {
  gluecontext* ctx;
  svgml_handle_context* handles;

  Engine() : ctx(glueCreate(nullptr)), handles(nullptr) {
    glueInitMultithreadingMutex(ctx);
    glueLockMultithreadingMutex(ctx);
    handles = create_handle_context(ctx);
    glueSetHandleContext(ctx, handles);
  }
  ~Engine() {
    while (glueGetSVGML(ctx) != nullptr) {
      if (delete_svgml(static_cast<svgml*>(glueGetSVGML(ctx))) != 0) break;
    }
    delete_temporary_handles(ctx);
    delete_handle_context(handles);
    glueUnlockMultithreadingMutex(ctx);
    glueDelete(ctx);
  }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
};

// Walks the tree: every record readable, subtrees nested within their
// parent; `each` (when given) checks every record further. Traps on a fault.
inline void CheckTree(svgml* view, uint32_t from, uint32_t to, void (*each)(svgml*, svgelement*) = nullptr) {
  for (uint32_t at = from; at < to;) {
    svgelement* element = get_svgml_elem(view, at, 0);
    if (element == nullptr || element->own_size == 0 || element->subtree_size < element->own_size ||
        element->subtree_size > to - at) {
      __builtin_trap();
    }
    if (each != nullptr) each(view, element);
    CheckTree(view, at + element->own_size, at + element->subtree_size, each);
    at += element->subtree_size;
  }
}

}  // namespace svgml_fuzz
