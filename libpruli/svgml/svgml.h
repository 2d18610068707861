#pragma once

// What the engine context uses of the markup model: the element handle
// context, the inspector, view deletion and the event numbering.

#include <stdint.h>

#include "glue/glue_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// A loaded view: the engine context reads its path (for the window title)
// and the link to the next view.
typedef struct svgml svgml;
struct svgml {
  gluecontext* ctx;
  svgml* next;
  const char* path;
};

void* create_handle_context(gluecontext* ctx);
void delete_handle_context(void* handles);
void* create_inspector(gluecontext* ctx);
int enable_inspector(gluecontext* ctx, int on);
int is_inspector_enabled(gluecontext* ctx);
void delete_inspector(gluecontext* ctx, void* inspector);
// Unloads a view and unlinks it from the context's views.
int delete_svgml(svgml* view);
// Markup event code (0-69, custom 224-255) to engine event number.
int map_xml_event_to_pruli_event(int event);

#ifdef __cplusplus
}
#endif
