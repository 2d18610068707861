#pragma once

// What the engine context uses of the public API: the running application's
// record and its app context.

#include <stdint.h>

#include "glue/glue.h"

#ifdef __cplusplus
extern "C" {
#endif

// Width, height and depth of an application; PRULI_UNDEFINED when not given.
typedef struct pruli_app_definition {
  int32_t width;
  int32_t height;
  int32_t depth;
} pruli_app_definition;

typedef struct pruli_application {
  pruli_app_definition* definition;
  glue_app_start_callback start_callback;
  glue_app_exit_callback exit_callback;
  void* app_context;
} pruli_application;

// The application the engine starts: registered by the application
// framework (null: none, the engine then runs without one).
void register_initial_application(const pruli_application* application);

int pruliGetApp(glueviewcontext* view, int ignored, pruli_application* out);
int pruliSetApplicationContext(glueviewcontext* view, void* app_context);

#ifdef __cplusplus
}
#endif
