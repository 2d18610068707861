#pragma once

// What the event loop calls of the markup renderer, the view lifecycle, the
// data bindings, the frame renderer and the canvas. view_services.cc holds
// stand-ins for those that are not built yet; each goes away when its module
// provides the function.

#include <stdint.h>

#include "glue/glue.h"
#include "svgml/svgml_types.h"
#include "trove/trove.h"

#ifdef __cplusplus
extern "C" {
#endif

// Markup rendering.
svgml* find_topmost_visible_svgml(svgml* view);
int animate_one_svgml(svgml* view, int64_t time, uint32_t first, uint32_t end);
int draw_svgml(svgml* views);
int collect_svgml_aria_labels(svgml* views);
int get_svgml_partial_area(svgml* views, int* x, int* y, int* width, int* height);
int start_svgml_animation(svgml* view, uint32_t element, uint32_t time_low, uint32_t time_high, uint32_t event,
                          int animation_flag);

// View lifecycle.
int read_svgml_view(svgml* view, int mode);
int finish_svgml_view_implementation(svgml* view, int send_finish);

// Data bindings.
int process_trove_changes_callback(trove* store, const char* name, int id, const trove_value* value, int reserved,
                                   int64_t time, void* user);
int propagate_trove_changes_to_svgml_expressions(svgml* view, const trove_id_set* changed);
int set_data_binding_callback(trove* store, const char* name, int id, const trove_value* value, int reserved,
                              int64_t time, void* user);

// Frame rendering.
int glueRequestRedraw(gluecontext* ctx);
int gluePostRedraw(gluecontext* ctx);
int glueResetRedraw(gluecontext* ctx, int64_t* out_posted_time, int* out_count);

// Canvas.
int begin_canvas_drawing(void* canvas);
int end_canvas_drawing(void* canvas);
int set_canvas_viewport(void* canvas, int width, int height, int32_t a, int32_t b, int32_t c);

#ifdef __cplusplus
}
#endif
