#pragma once

// The offload link's context as the engine context creates and deletes it.

#include "glue/glue_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct offload_context {
  gluecontext* ctx;
  // Called with its user value after the engine's time offset changed.
  void (*time_change_callback)(void* user);
  void* time_change_user;
} offload_context;

int offload_create(gluecontext* ctx);
int offload_delete(gluecontext* ctx);

#ifdef __cplusplus
}
#endif
