#pragma once

// What the engine uses of the public API: the running application's record
// and its app context, and the API's error log.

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

// Logs an error line of the public API: "PRULI: <file>:<line>: Error <code>
// <message> '<argument>' in <argument2>" (the parts given); returns the code.
int pruliLogError(const char* source_path, int line, int code, const char* message, const char* argument,
                  const char* argument2);

int pruliGetApp(glueviewcontext* view, int ignored, pruli_application* out);
int pruliSetApplicationContext(glueviewcontext* view, void* app_context);

#ifdef __cplusplus
}
#endif
