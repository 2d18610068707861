#pragma once

// An engine context with handles, holding the engine lock, for the markup
// fuzz targets; it deletes every view left when it goes.

#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "svgml/svgml.h"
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

}  // namespace svgml_fuzz
